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
#include "app/frame_output.h"
#include "app/view_box.h"
#include "platform/clipboard/clipboard.h"
#include "platform/text/int_conversion.h"
#include "util/Pixe2.h"

void TPikrova_mainForm::Clipbord_peeperTimer() {
    Cadence.Begin(*Clipbord_peeper);
    if (!ClipboardHasBitmap()) {
        return;
    }
    Clipbord_peeper->stop();
    const QString stateBefore = State->text();
    State->setText(QStringLiteral("処理中"));

    // Anything may run while pending events are processed: the end of this recording, the
    // start of another, the window closed. The frame is dropped then, the timer left as
    // those handlers set it, and the state label as it was before the tick.
    const QPointer<TPikrova_mainForm> alive(this);
    const uint64_t recording = recordingNumber_;
    QCoreApplication::processEvents();
    if (alive.isNull()) {
        return;
    }
    if (recordingNumber_ != recording) {
        State->setText(stateBefore);  // no frame is being made any more
        return;
    }

    MainUnitState& unit = MainUnit();
    unit.ClipImage = ReadClipboardBitmap();
    View->SetPicture(unit.ClipImage);
    EmptyClipboard();

    const int32_t ye = StrictIntConversion(YE->text().toStdString());
    const int32_t xe = StrictIntConversion(XE->text().toStdString());
    const int32_t ys = StrictIntConversion(YS->text().toStdString());
    const int32_t xs = StrictIntConversion(XS->text().toStdString());
    // The boxes may have been edited since the start of the recording: a drag under way has
    // its corners in any order, and a block of another size is scaled to the frame.
    const CutBlock block = BlockBetween(xs, ys, xe, ye);
    RequireFrameSize(RectangleExtent(block.xs, block.xe), RectangleExtent(block.ys, block.ye));
    CutFrame(unit.ClipImage, block, unit.FrameWidth, unit.FrameHeight, unit.FrameImage);
    MakeDib24(unit.FrameImage);

    const std::string name = MakeFrameFileName(unit.OutFileName, unit.FrameNo);
    WriteFrameOutput(unit.OutputKind, name);
    if (unit.OutputKind != okAvi) {
        ShowSequenceTitle(name);
    }
    SetLabelText(frames, QStringLiteral("fno:%1").arg(unit.FrameNo));
    ++unit.FrameNo;
    State->setText(QStringLiteral("完 了"));
    // The label is repainted while the timer is still off: after a frame that took the whole
    // interval the next check is due at once, and it must come from the event loop, not
    // from inside this check. The timer is switched on afterwards, unless the recording
    // ended or was replaced meanwhile.
    QCoreApplication::processEvents();
    if (alive.isNull() || recordingNumber_ != recording) {
        return;
    }
    Cadence.Restart(*Clipbord_peeper);
}
