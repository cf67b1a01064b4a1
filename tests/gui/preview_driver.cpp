/*
 * Builds the step that plays the user of the preview window, from the wait for playback to the
 * click that closes it.
 */
#include "tests/gui/preview_driver.h"

#include <QTest>
#include <QToolButton>

#include "preview/AVIViewSrc.h"

ModalDriver::Step StopPreview(PreviewSeen* seen, std::function<void(TAVIView* view)> action) {
    return [=](QWidget* modal) {
        auto* view = dynamic_cast<TAVIView*>(modal);
        if (view == nullptr)
            return false;
        // With a movie open, the first tick starts it within a moment.
        const bool played =
            QTest::qWaitFor([view] { return PlayStarted || !view->MediaPlayer->DeviceOpen(); },
                            5000) &&
            PlayStarted;
        if (action)
            action(view);
        QTest::keyClick(view, Qt::Key_Escape);
        // Read after Escape and before the stop click, so isVisible() tells whether Escape left
        // the window open.
        if (seen != nullptr) {
            *seen = {true, view->windowTitle(), view->size(), view->isVisible(), played};
        }
        QTest::mouseClick(view->MediaPlayer->Button(btStop), Qt::LeftButton);
        return true;
    };
}
