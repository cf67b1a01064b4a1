/*
 * Builds a step that plays the user in the JPEG quality dialog. The step activates the dialog,
 * notes its opening state, moves the bar by keyboard, optionally switches to another window and
 * back, and notes the closing state. The closing itself is only scheduled, so the step returns
 * while the dialog is still open.
 */
#include "tests/gui/jpeg_quality_driver.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "jpeg/JPEGQualityunit.h"

namespace {

// Activation may arrive later through the event loop, so this waits for it and returns false if it
// does not come in time.
bool activate(QWidget* window) {
    window->activateWindow();
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

void closeDialog(TJPEGQualityForm* dialog, QualityChoice::Close close) {
    switch (close) {
        case QualityChoice::Ok:
            QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
            break;
        case QualityChoice::Enter:
            // The key goes to the bar, not to the button, so this exercises the dialog's own
            // handling of Enter.
            QTest::keyClick(dialog->Quality, Qt::Key_Return);
            break;
        case QualityChoice::Cancel:
            QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
            break;
        case QualityChoice::Escape:
            QTest::keyClick(dialog->Quality, Qt::Key_Escape);
            break;
        case QualityChoice::CloseBox:
            dialog->close();
            break;
    }
}

}  // namespace

ModalDriver::Step ChooseJpegQuality(QualityChoice choice, QualityDialogSeen* seen) {
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<TJPEGQualityForm*>(modal);
        if (dialog == nullptr || !activate(dialog))
            return false;
        QualityDialogSeen shown;
        shown.shown = true;
        shown.title = dialog->windowTitle();
        shown.openedAt = dialog->Quality->value();
        shown.openedText = dialog->QualityText->text();

        if (choice.moveTo >= 0) {
            dialog->Quality->setFocus();
            // Home gives a known start at 0, so moveTo = 40 takes 40 presses of Right at one step
            // each.
            QTest::keyClick(dialog->Quality, Qt::Key_Home);
            for (int i = 0; i < choice.moveTo; ++i)
                QTest::keyClick(dialog->Quality, Qt::Key_Right);
        }
        if (choice.leaveAndComeBack) {
            // A window of its own that the modal dialog does not block.
            QWidget other(dialog, Qt::Window);
            other.setWindowTitle(QStringLiteral("another program"));
            other.show();
            // Both switches must really happen; otherwise the test would pass without the dialog
            // ever losing activation.
            if (!activate(&other) || !activate(dialog))
                return false;
        }
        shown.closedAt = dialog->Quality->value();
        shown.closedText = dialog->QualityText->text();
        if (seen != nullptr)
            *seen = shown;

        // The dialog is closed from the event loop after this step, so that a window the
        // closing opens (an error box) is met by the next step.
        QTimer::singleShot(0, dialog,
                           [dialog, close = choice.close] { closeDialog(dialog, close); });
        return true;
    };
}
