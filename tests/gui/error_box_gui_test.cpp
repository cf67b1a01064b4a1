/*
 * Throws an error inside Guarded and checks the message box that results. The box is inspected and
 * closed by a zero-delay timer, set beforehand because the box holds up the calling code until it
 * is dismissed. The markup in the message must come back literally, with a full stop added at the
 * end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/errors/error.h"
#include "platform/errors/error_box.h"
#include "platform/errors/guard.h"

namespace {

TEST(ErrorBoxWindow, ShowsTheMessageAsPlainTextWithTheStopIconAndOneOkButton) {
    struct Seen {
        bool found = false;
        QString title, text;
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
    } seen;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = {true,        box->windowTitle(),        box->text(), box->textFormat(),
                box->icon(), int(box->buttons().size())};
        // Closes the box so that Guarded can return; the expectations then run on the values saved
        // in seen.
        box->button(QMessageBox::Ok)->click();
    });
    Guarded([] { throw Error("ファイル /tmp/<b>x</b>.bmp を作成できません"); });

    ASSERT_TRUE(seen.found) << "no modal message box was shown";
    EXPECT_EQ(seen.title.toStdString(), ApplicationTitle());
    EXPECT_EQ(seen.text.toStdString(), "ファイル /tmp/<b>x</b>.bmp を作成できません.");
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, 1);
}

}  // namespace
