/*
 * Answers modal windows while the test itself is held in exec(). A 20 ms timer looks for a modal
 * window not yet answered and gives it the oldest queued step; when the step returns false, or
 * none is left, the window is noted and closed. The functions further down build such steps as
 * closures, which write what they saw through pointers kept from the test, so those records must
 * outlive the steps.
 */
#include "tests/gui/modal_driver.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

ModalDriver::ModalDriver() {
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start();
}

void ModalDriver::Then(Step step) {
    steps_.push_back(std::move(step));
}

void ModalDriver::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // One showing gets one step, even if the window stays open over many ticks. handled_ is a
    // QPointer, so it turns null when its window is destroyed.
    if (modal == nullptr || modal == handled_ || !modal->isVisible()) {
        return;
    }
    handled_ = modal;
    modal->installEventFilter(this);
    bool done = false;
    if (!steps_.empty()) {
        // Taken off the queue before the call: a step that returns false is used up and is not
        // tried on the next window.
        Step step = std::move(steps_.front());
        steps_.pop_front();
        done = step(modal);
    }
    if (!done) {
        const auto* box = qobject_cast<QMessageBox*>(modal);
        // The class and text are read before the window is closed, as closing may destroy it.
        unexpected_ << QString::fromLatin1(modal->metaObject()->className()) + u' ' +
                           (box != nullptr ? box->text() : modal->windowTitle());
        QTest::keyClick(modal, Qt::Key_Escape);
        // A window that Escape does not close (the movie preview) is closed as its close
        // box would.
        if (modal->isVisible()) {
            modal->close();
        }
    }
}

bool ModalDriver::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched == handled_) {
        handled_->removeEventFilter(this);
        handled_ = nullptr;
    }
    return false;
}

ModalDriver::Step SaveAs(const QString& name, int fileType, SaveDialogSeen* seen) {
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) {
            return false;
        }
        // Keys reach the dialog as they reach the window the user works in.
        dialog->activateWindow();
        // The wait runs the event loop, for five seconds at most by default; a dialog still
        // inactive then goes back to poll() as unexpected.
        if (!QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; })) {
            return false;
        }
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        // Read before any key is sent, so the record holds the state the dialog opened with.
        if (seen != nullptr) {
            QStringList shownTypes;
            for (int i = 0; i < types->count(); ++i) {
                shownTypes << types->itemText(i);
            }
            *seen = {true, shownTypes, types->currentText(), dialog->directory().absolutePath(),
                     dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text()};
        }
        if (fileType > 0) {
            types->setFocus();
            // currentIndex() counts from 0 and fileType from 1: from index 0, fileType 3 takes two
            // Down keys. fileType must lie within the list, since the loops end only on reaching
            // it.
            while (types->currentIndex() + 1 < fileType) {
                QTest::keyClick(types, Qt::Key_Down);
            }
            while (types->currentIndex() + 1 > fileType) {
                QTest::keyClick(types, Qt::Key_Up);
            }
        }
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        nameBox->setFocus();
        if (!nameBox->hasFocus()) {
            return false;
        }
        nameBox->selectAll();
        QTest::keyClick(nameBox, Qt::Key_Delete);
        QTest::keyClicks(nameBox, name);
        // The list of matching names that opens while typing is closed first.
        if (QCompleter* completer = nameBox->completer();
            completer != nullptr && completer->popup()->isVisible()) {
            QTest::keyClick(completer->popup(), Qt::Key_Escape);
        }
        QTest::keyClick(nameBox, Qt::Key_Return);
        return true;
    };
}

ModalDriver::Step PressEscape() {
    return [](QWidget* modal) {
        QTest::keyClick(modal, Qt::Key_Escape);
        return true;
    };
}

ModalDriver::Step ClickInMessageBox(MessageSeen* seen, const QString& button) {
    return [=](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            return false;
        }
        if (seen != nullptr) {
            *seen = {true, box->windowTitle(), box->text(), static_cast<int>(box->icon())};
        }
        // The texts are compared with their mnemonic ampersand, so "&Yes" does not match "Yes".
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == button) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        }
        return false;
    };
}
