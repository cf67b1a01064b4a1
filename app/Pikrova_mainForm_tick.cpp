// The clipboard watcher: one frame of each picture copied to the clipboard.

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "app/Pikrova_mainForm.h"
#include "app/Pikrova_mainunit.h"
#include "app/capture_rectangle.h"
#include "app/frame_names.h"
#include "app/view_box.h"
#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/fd_wait.h"
#include "platform/errors/error.h"
#include "platform/errors/guard.h"
#include "platform/text/int_conversion.h"
#include "util/Pixe2.h"

void TPikrova_mainForm::Clipbord_peeperTimer() {
    if (ticking_) {
        // The timer of a recording started while a tick waits: that tick goes on, and this
        // recording checks again after the full interval (a copy noticed may have set it to 0).
        Clipbord_peeper->start(kFrameCheckInterval);
        return;
    }
    const Marked ticking(*this, &TPikrova_mainForm::ticking_);
    Cadence.Begin(*Clipbord_peeper);
    // The clipboard steps may wait for another program while the window keeps answering;
    // the timer stays off until the tick is done, so that no tick runs inside another, and
    // a copy noticed meanwhile brings the next check at once (CopyNoticed).
    Clipbord_peeper->stop();
    copyNoticed_ = false;
    if (recording_ && recording_->WriteEnded()) {
        TakeFrameWrite();
    }

    // Anything may run while the clipboard is waited for, the picture decoded or the frame
    // cut, or pending events are processed: the end of this recording, the start of another,
    // the window closed. The frame is dropped then (an error of that step with it), the timer
    // left as those handlers set it, and the state label as it was before the tick.
    const QPointer<TPikrova_mainForm> alive(this);
    const uint64_t recording = recordingNumber_;
    const auto ended = [&] { return alive.isNull() || recordingNumber_ != recording; };
    const auto answeringStep = [&](const auto& step) {
        try {
            step();
        } catch (const Error&) {
            if (!ended()) {
                throw;
            }
        }
        return !ended();
    };
    const auto clipboardStep = [&](const auto& step) {
        const Marked inClipboardStep(*this, &TPikrova_mainForm::clipboardTick_);
        return answeringStep(step);
    };
    bool offered = false;
    if (!clipboardStep([&] { offered = ClipboardHasBitmap(); })) {
        return;
    }
    if (!offered) {
        ShowReplacedCopies();
        NextCheck();
        return;
    }
    const QString stateBefore = State->text();
    const uint64_t writtenBefore = framesWritten_;
    State->setText(QStringLiteral("処理中"));
    const auto dropFrame = [&] {
        if (alive.isNull()) {
            return;
        }
        // No frame is being made any more; the last one may have been written meanwhile (the
        // end of the recording takes its write).
        State->setText(framesWritten_ != writtenBefore ? QStringLiteral("完 了") : stateBefore);
    };

    QCoreApplication::processEvents();
    QImage picture;
    if (ended() || !clipboardStep([&] { picture = ReadClipboardBitmap(); })) {
        dropFrame();
        return;
    }
    ShowReplacedCopies();
    if (picture.isNull()) {
        // Replaced while it was read by a copy that is no picture: nothing to take.
        dropFrame();
        NextCheck();
        return;
    }

    MainUnitState& unit = MainUnit();
    unit.ClipImage = picture;  // shared; the cut below reads it through picture
    View->SetPicture(unit.ClipImage);
    // The last frame is on disk (or in the movie) before this copy is taken.
    TakeFrameWrite();
    State->setText(QStringLiteral("処理中"));
    if (!clipboardStep([] { EmptyClipboard(); })) {
        dropFrame();
        return;
    }

    const int32_t ye = StrictIntConversion(YE->text().toStdString());
    const int32_t xe = StrictIntConversion(XE->text().toStdString());
    const int32_t ys = StrictIntConversion(YS->text().toStdString());
    const int32_t xs = StrictIntConversion(XS->text().toStdString());
    // The boxes may have been edited since the start of the recording: a drag under way has
    // its corners in any order, and a block of another size is scaled to the frame.
    const CutBlock block = BlockBetween(xs, ys, xe, ye);
    RequireFrameSize(RectangleExtent(block.xs, block.xe), RectangleExtent(block.ys, block.ye));
    // A frame of the largest picture takes seconds to cut: the window answers meanwhile. The
    // frame is out of the shared state for that time, so that a recording started meanwhile
    // has one of its own; when this one ended, the copy, already emptied, makes no frame.
    const int32_t width = unit.FrameWidth;
    const int32_t height = unit.FrameHeight;
    QImage frame = std::move(unit.FrameImage);
    if (!answeringStep([&] {
            WaitForWork([&] {
                CutFrame(picture, block, width, height, frame);
                MakeDib24(frame);
            });
        })) {
        dropFrame();
        return;
    }
    unit.FrameImage = std::move(frame);

    // The frame is written while the next copy is read and decoded; the copy after it is
    // taken only once this frame is written (TakeFrameWrite).
    writtenFrameName_ = MakeFrameFileName(unit.OutFileName, unit.FrameNo);
    recording_->StartWrite(writtenFrameName_, [form = this, recording](uint64_t write) {
        QMetaObject::invokeMethod(
            form, [=] { Guarded([=] { form->FrameWriteEnded(recording, write); }); },
            Qt::QueuedConnection);
    });
    NextCheck();
}

void TPikrova_mainForm::FrameWriteEnded(uint64_t recording, uint64_t write) {
    // A tick in progress takes it before it takes its copy.
    if (!ticking_ && recording == recordingNumber_ && recording_ &&
        recording_->LastWrite() == write) {
        TakeFrameWrite();
    }
}

void TPikrova_mainForm::TakeFrameWrite() {
    if (!recording_ || !recording_->Writing()) {
        return;
    }
    try {
        recording_->TakeWrite();
    } catch (...) {
        Clipbord_peeper->stop();  // the recording stalls on the frame it could not write
        throw;
    }
    MainUnitState& unit = MainUnit();
    if (unit.OutputKind != okAvi) {
        ShowSequenceTitle(writtenFrameName_);
    }
    SetLabelText(frames, QStringLiteral("fno:%1").arg(unit.FrameNo));
    ++unit.FrameNo;
    ++framesWritten_;
    State->setText(QStringLiteral("完 了"));
}

void TPikrova_mainForm::NextCheck() {
    if (copyNoticed_) {
        Clipbord_peeper->start(0);
    } else {
        Cadence.Restart(*Clipbord_peeper);
    }
}

void TPikrova_mainForm::CopyNoticed() {
    if (Clipbord_peeper->isActive()) {
        Clipbord_peeper->start(0);
    } else {
        copyNoticed_ = true;
    }
}

void TPikrova_mainForm::ShowReplacedCopies() {
    const uint64_t now = ClipboardReplacedCopies();
    const uint64_t count = now > replacedAtStart_ ? now - replacedAtStart_ : 0;
    if (count == 0) {
        return;
    }
    ReplacedCopies->setText(QStringLiteral("上書きで見逃したコピー：%1").arg(count));
    ReplacedCopies->show();
}

TPikrova_mainForm::Marked::Marked(TPikrova_mainForm& form, bool TPikrova_mainForm::*flag)
    : form_(&form), flag_(flag) {
    form.*flag_ = true;
}

TPikrova_mainForm::Marked::~Marked() {
    if (!form_.isNull()) {
        form_.data()->*flag_ = false;
    }
}
