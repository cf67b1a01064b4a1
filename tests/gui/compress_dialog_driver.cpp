/*
 * Builds a step that plays the user in a modal compression dialog. The step finds the controls by
 * object name, waits until the dialog is the active window, records what it offers, then applies
 * the choice with real clicks and keys and presses OK or Cancel. It returns false if a needed
 * control or the codec is not found, or if the dialog does not become active.
 */
#include "tests/gui/compress_dialog_driver.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

namespace {

// Selecting all first makes the typed digits replace the old number instead of joining it.
void typeInto(QSpinBox* box, int value) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
}

// A click toggles the box, so one that is already ticked is left alone.
void tick(QCheckBox* box) {
    if (!box->isChecked())
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
}

}  // namespace

ModalDriver::Step ChooseCompression(CompressionChoice choice, CompressionDialogSeen* seen) {
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        auto* list = modal->findChild<QListWidget*>(QStringLiteral("codecList"));
        auto* quality = modal->findChild<QSlider*>(QStringLiteral("qualitySlider"));
        auto* keyCheck = modal->findChild<QCheckBox*>(QStringLiteral("keyFrameCheck"));
        auto* keyEvery = modal->findChild<QSpinBox*>(QStringLiteral("keyFrameEvery"));
        auto* rateCheck = modal->findChild<QCheckBox*>(QStringLiteral("dataRateCheck"));
        auto* rate = modal->findChild<QSpinBox*>(QStringLiteral("dataRate"));
        auto* buttons = modal->findChild<QDialogButtonBox*>();
        if (dialog == nullptr || list == nullptr || quality == nullptr || buttons == nullptr)
            return false;
        dialog->activateWindow();
        if (!QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }))
            return false;
        CompressionDialogSeen shown;
        shown.shown = true;
        shown.title = dialog->windowTitle();
        for (int i = 0; i < list->count(); ++i)
            shown.codecs << list->item(i)->text();
        shown.openedCodec = list->currentItem() != nullptr ? list->currentItem()->text() : "";
        shown.openedQuality = quality->value();

        if (!choice.codec.isEmpty()) {
            const auto found = list->findItems(choice.codec, Qt::MatchExactly);
            if (found.isEmpty())
                return false;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(found.front()).center());
        }
        // Read after the codec click and before any setting is changed, so the flags belong to the
        // chosen codec.
        shown.qualityEnabled = quality->isEnabled();
        shown.keyFramesEnabled = keyCheck->isEnabled();
        shown.dataRateEnabled = rateCheck->isEnabled();
        if (choice.quality >= 0) {
            quality->setFocus();
            // Home goes to the slider's minimum, and each Right moves one step: 30 takes 30
            // presses when the range starts at 0 with steps of 1.
            QTest::keyClick(quality, Qt::Key_Home);
            for (int i = 0; i < choice.quality; ++i)
                QTest::keyClick(quality, Qt::Key_Right);
        }
        if (choice.keyFrameEvery > 0) {
            tick(keyCheck);
            typeInto(keyEvery, choice.keyFrameEvery);
        }
        if (choice.kilobytesPerSecond > 0) {
            tick(rateCheck);
            typeInto(rate, choice.kilobytesPerSecond);
        }
        // Copied before the closing click; a step that returned false earlier leaves the caller's
        // struct untouched.
        if (seen != nullptr)
            *seen = shown;
        QTest::mouseClick(
            buttons->button(choice.accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
            Qt::LeftButton);
        return true;
    };
}
