// The clipboard watcher: one frame of each picture copied to the clipboard.
//
// A tick is a chain of steps, each run off the window's thread and each reporting back
// through the event loop: the look at the offered formats, the read of the picture (with its
// decode), the wait for the frame before it to be written, the clipboard emptied, the frame
// cut, and its write started. Every step's outcome names the recording it belongs to: the
// outcome of a recording that ended meanwhile is dropped.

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
#include "platform/errors/guard.h"
#include "platform/process/hand_over.h"
#include "platform/text/int_conversion.h"
#include "util/Pixe2.h"

void TPikrova_mainForm::Clipbord_peeperTimer() {
    Cadence.Begin(*Clipbord_peeper);
    // The timer stays off until the tick's steps are done, so that no tick runs beside
    // another, and a copy noticed meanwhile brings the next check at once (CopyNoticed).
    Clipbord_peeper->stop();
    copyNoticed_ = false;
    ticking_ = true;
    if (recording_ && recording_->WriteEnded()) {
        TakeFrameWrite();
    }
    const uint64_t recording = recordingNumber_;
    clipboardStep_ = true;
    ClipboardHasBitmapThen(
        this, [this, recording](bool offered) { Guarded([&] { Looked(recording, offered); }); });
}

void TPikrova_mainForm::Looked(uint64_t recording, bool offered) {
    if (recording != recordingNumber_) {
        return;
    }
    if (!offered) {
        ShowReplacedCopies();
        EndTick();
        return;
    }
    stateBefore_ = State->text();
    writtenBefore_ = framesWritten_;
    frameInMaking_ = true;
    State->setText(QStringLiteral("処理中"));
    ReadClipboardBitmapThen(this, [this, recording](QImage picture, std::exception_ptr failure) {
        Guarded([&] { PictureRead(recording, std::move(picture), failure); });
    });
}

void TPikrova_mainForm::PictureRead(uint64_t recording, QImage picture,
                                    std::exception_ptr failure) {
    if (recording != recordingNumber_) {
        return;
    }
    clipboardStep_ = false;
    ShowReplacedCopies();
    if (failure) {
        ticking_ = false;  // stalled: the timer stays off
        std::rethrow_exception(failure);
    }
    if (picture.isNull()) {
        // Replaced while it was read by a copy that is no picture, or gone with its owner.
        DropFrame();
        EndTick();
        return;
    }
    MainUnitState& unit = MainUnit();
    unit.ClipImage = std::move(picture);
    View->SetPicture(unit.ClipImage);
    // The copy is taken (emptied) only once the frame before it is on disk or in the movie.
    holding_ = true;
    if (!recording_->Writing() || recording_->WriteEnded()) {
        TakeHeldPicture();
    }
}

void TPikrova_mainForm::TakeHeldPicture() {
    holding_ = false;
    TakeFrameWrite();
    State->setText(QStringLiteral("処理中"));
    const uint64_t recording = recordingNumber_;
    clipboardStep_ = true;
    EmptyClipboardThen(this, [this, recording](std::exception_ptr failure) {
        Guarded([&] { Emptied(recording, failure); });
    });
}

void TPikrova_mainForm::Emptied(uint64_t recording, std::exception_ptr failure) {
    if (recording != recordingNumber_) {
        return;
    }
    clipboardStep_ = false;
    if (failure) {
        ticking_ = false;
        std::rethrow_exception(failure);
    }
    const int32_t ye = StrictIntConversion(YE->text().toStdString());
    const int32_t xe = StrictIntConversion(XE->text().toStdString());
    const int32_t ys = StrictIntConversion(YS->text().toStdString());
    const int32_t xs = StrictIntConversion(XS->text().toStdString());
    // The boxes may have been edited since the start of the recording: a drag under way has
    // its corners in any order, and a block of another size is scaled to the frame.
    const CutBlock block = BlockBetween(xs, ys, xe, ye);
    try {
        RequireFrameSize(RectangleExtent(block.xs, block.xe), RectangleExtent(block.ys, block.ye));
    } catch (...) {
        ticking_ = false;
        throw;
    }
    // A frame of the largest picture takes seconds to cut. The frame is out of the shared
    // state for that time, so that a recording started meanwhile has one of its own.
    MainUnitState& unit = MainUnit();
    cutter_.Run<QImage>(
        this,
        [picture = unit.ClipImage, block, width = unit.FrameWidth, height = unit.FrameHeight,
         frame = std::move(unit.FrameImage)]() mutable {
            CutFrame(picture, block, width, height, frame);
            MakeDib24(frame);
            return std::move(frame);
        },
        [this, recording](QImage frame, std::exception_ptr failure) {
            Guarded([&] { FrameCut(recording, std::move(frame), failure); });
        });
}

void TPikrova_mainForm::FrameCut(uint64_t recording, QImage frame, std::exception_ptr failure) {
    if (recording != recordingNumber_) {
        return;  // the copy, already emptied, makes no frame
    }
    if (failure) {
        ticking_ = false;
        std::rethrow_exception(failure);
    }
    MainUnitState& unit = MainUnit();
    unit.FrameImage = std::move(frame);
    // The frame is written while the next copy is read and decoded; the copy after it is
    // taken only once this frame is written.
    writtenFrameName_ = MakeFrameFileName(unit.OutFileName, unit.FrameNo);
    recording_->StartWrite(writtenFrameName_, [form = this, alive = QPointer<QObject>(this),
                                               recording](uint64_t write) {
        HandOver(alive, [=] { Guarded([=] { form->FrameWriteEnded(recording, write); }); });
    });
    frameInMaking_ = false;
    EndTick();
}

void TPikrova_mainForm::EndTick() {
    ticking_ = false;
    clipboardStep_ = false;
    NextCheck();
}

void TPikrova_mainForm::DropFrame() {
    if (!frameInMaking_) {
        return;
    }
    frameInMaking_ = false;
    // No frame is being made any more; the last one may have been written meanwhile.
    State->setText(framesWritten_ != writtenBefore_ ? QStringLiteral("完 了") : stateBefore_);
}

void TPikrova_mainForm::FrameWriteEnded(uint64_t recording, uint64_t write) {
    if (recording != recordingNumber_ || !recording_ || recording_->LastWrite() != write) {
        return;
    }
    if (holding_) {
        TakeHeldPicture();
    } else if (!ticking_) {
        // (A tick in progress takes it before it takes its copy.)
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
        ticking_ = false;
        throw;
    }
    FrameWritten();
}

void TPikrova_mainForm::FrameWritten() {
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
