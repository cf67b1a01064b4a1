/*
 * Feeds the form pictures through the clipboard and measures how deeply its timer checks nest.
 * Each time the clipboard is found empty, the next copy is queued, so Run makes only the first
 * copy itself and then waits until FrameNo reaches its target or the time limit ends the loop.
 */
#include "tests/support/back_to_back.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <algorithm>

#include "app/Pikrova_mainForm.h"
#include "app/Pikrova_mainunit.h"
#include "platform/errors/guard.h"

namespace {

constexpr int64_t kSlowFrameMs = 150;

bool ClipboardEmpty() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data == nullptr || data->formats().isEmpty();
}

}  // namespace

BackToBack::BackToBack(TPikrova_mainForm& form, std::function<QImage(int)> picture)
    : form_(form), picture_(std::move(picture)) {
    // Each reading of this clock is 150 ms after the last, without any real waiting.
    form_.Cadence = CheckCadence([now = int64_t{0}]() mutable { return now += kSlowFrameMs; });
    // The window's own connection is replaced by one that counts how deeply checks nest.
    QObject::disconnect(form_.Clipbord_peeper, &QTimer::timeout, &form_, nullptr);
    tick_ = QObject::connect(form_.Clipbord_peeper, &QTimer::timeout, &form_, [this] {
        ++depth_;
        deepest_ = std::max(deepest_, depth_);
        Guarded([this] { form_.Clipbord_peeperTimer(); });
        --depth_;
        if (afterTick_)
            afterTick_();
    });
    emptied_ =
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &copies_, [this] {
            // Copying from the event loop avoids setting the clipboard inside its own change
            // signal.
            if (ClipboardEmpty())
                QTimer::singleShot(0, &copies_, [this] { copyNext(); });
        });
}

BackToBack::~BackToBack() {
    QObject::disconnect(emptied_);
    QObject::disconnect(tick_);
    // Captures the form and not this object, which the connection outlives.
    QObject::connect(form_.Clipbord_peeper, &QTimer::timeout, &form_,
                     [form = &form_] { Guarded([form] { form->Clipbord_peeperTimer(); }); });
    form_.Cadence = CheckCadence();
}

void BackToBack::copyNext() {
    QGuiApplication::clipboard()->setImage(picture_(copied_++));
}

bool BackToBack::Run(int frames) {
    const int32_t target = MainUnit().FrameNo + frames;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Ten seconds per hundred frames, plus ten: 250 frames get 30 s.
    limit.start(10000 * (frames / 100 + 1));
    afterTick_ = [&] {
        if (MainUnit().FrameNo >= target)
            loop.quit();
    };
    copyNext();
    loop.exec();
    // The lambda refers to locals of this call, so later ticks must not run it.
    afterTick_ = nullptr;
    return MainUnit().FrameNo >= target;
}
