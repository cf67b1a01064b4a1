/*
 * Builds pixel-sized fonts and registers substitute families for the two Japanese names.
 */
#include "platform/fonts/japanese_fonts.h"

#include <QStringList>

const QString kPGothic = QStringLiteral("ＭＳ Ｐゴシック");
const QString kGothic = QStringLiteral("ＭＳ ゴシック");

void AddJapaneseFontSubstitutes() {
    // insertSubstitutions extends a family's existing list, so clearing it first leaves exactly
    // the names below, in this order.
    QFont::removeSubstitutions(kPGothic);
    QFont::removeSubstitutions(kGothic);
    QFont::insertSubstitutions(kPGothic,
                               {QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"),
                                QStringLiteral("IPAexGothic")});
    QFont::insertSubstitutions(kGothic, {QStringLiteral("MS Gothic"), QStringLiteral("IPAGothic")});
}

QFont PixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}
