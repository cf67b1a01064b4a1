#pragma once

#include <QFont>
#include <QString>

// The windows ask for their fonts by the names their layouts give them. Where those fonts
// are missing, Japanese fonts with the same metrics stand in (the proportional one for the
// proportional font, so that the texts keep their widths), then whatever fontconfig finds.
extern const QString kPGothic;  // "ＭＳ Ｐゴシック", proportional
extern const QString kGothic;   // "ＭＳ ゴシック", fixed width

// Registers the stand-ins with Qt; calling it again changes nothing.
void AddJapaneseFontSubstitutes();

// The font of the given family at a size in pixels, as the layouts give them.
QFont PixelFont(const QString& family, int pixels);
