/*
 * Drives a whole recording through the real main form by typed fields, mouse clicks and queued
 * dialog answers, with the clipboard as the picture source. The calls go Start, then Record with k
 * counting up from 0, then End. Dialog answers are handed to the modal driver before the click
 * that opens the dialogs. Start, Record and End each turn the event loop until work done off the
 * window's thread has reported back. Progress is read from the program's own state: the frame
 * number and output name in MainUnit and the form's controls.
 */
#include "tests/support/long_recording.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/Pikrova_mainForm.h"
#include "app/Pikrova_mainunit.h"
#include "app/frame_names.h"
#include "app/modules.h"
#include "jpeg/JPEGQualityunit.h"
#include "platform/clipboard/clipboard.h"
#include "preview/AVIViewSrc.h"
#include "tests/gui/compress_dialog_driver.h"
#include "tests/gui/jpeg_quality_driver.h"
#include "tests/gui/modal_driver.h"
#include "tests/gui/preview_driver.h"
#include "tests/support/soak_pictures.h"

namespace {

const SoakOutput kOutputs[] = {
    {"AviMotionJpeg", "soak.avi", "Motion JPEG", "mjpeg"},
    {"AviMpeg4", "soak.avi", "MPEG-4 Part 2", "mpeg4"},
    {"Bmp", "soak.bmp", "", ""},
    {"Jpeg", "soak.jpg", "", ""},
};

// No data object and one without formats both count as empty.
bool ClipboardEmpty() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data == nullptr || data->formats().isEmpty();
}

}  // namespace

std::span<const SoakOutput> SoakOutputs() {
    return kOutputs;
}

LongRecording::LongRecording(const QString& folder) : folder_(folder) {
    StartModules(ProgramModules());
    MainUnit().IniFileName = (folder + QStringLiteral("/pikrova.ini")).toStdString();
    QGuiApplication::clipboard()->clear();
    modals_ = std::make_unique<ModalDriver>();
    form_ = std::make_unique<TPikrova_mainForm>();
    preview_ = std::make_unique<TAVIView>();
    // The global only borrows the window; preview_ owns it, and the destructor nulls the global
    // once the window is gone.
    AVIView = preview_.get();
    quality_ = std::make_unique<TJPEGQualityForm>();
    form_->show();
    shown_ = QTest::qWaitForWindowExposed(form_.get());
}

// The windows are deleted by hand because member destructors run only after this body, which would
// be after StopModules. The modal driver goes after them, so it is still there for a dialog that
// closing the form may open.
LongRecording::~LongRecording() {
    form_->close();
    form_.reset();
    quality_.reset();
    preview_.reset();
    AVIView = nullptr;
    modals_.reset();
    QGuiApplication::clipboard()->clear();
    StopModules(ProgramModules());
}

bool LongRecording::Start(const SoakOutput& output, QSize frameSize) {
    form_->XS->setText(QStringLiteral("0"));
    form_->YS->setText(QStringLiteral("0"));
    // The end coordinates are inclusive: a width of 1920 from 0 ends at 1919.
    form_->XE->setText(QString::number(frameSize.width() - 1));
    form_->YE->setText(QString::number(frameSize.height() - 1));
    modals_->Then(SaveAs(folder_ + u'/' + QString::fromUtf8(output.fileName)));
    // Steps are queued in the order the dialogs come. A movie adds the compression dialog and a
    // JPEG series the quality dialog; a BMP series adds nothing after the save dialog.
    if (*output.codec != '\0') {
        modals_->Then(ChooseCompression({.codec = QString::fromUtf8(output.codec)}));
    } else if (OutputKindOf(output.fileName) == okJpeg) {
        modals_->Then(ChooseJpegQuality({}));
    }
    QTest::mouseClick(form_->Go, Qt::LeftButton);
    while (form_->Starting()) {  // the output is opened off the window's thread
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return shown_ && modals_->Pending() == 0 && form_->Ende->isEnabled() &&
           form_->Clipbord_peeper->isActive();
}

bool LongRecording::Record(int k) {
    QGuiApplication::clipboard()->setImage(pictures_.Picture(k));
    form_->Clipbord_peeperTimer();
    // The frame is written on a thread of its own, whose end comes to the window as an event:
    // waited for in the event loop, at most 10 s.
    bool late = false;
    // The timeout is itself an event, so it wakes WaitForMoreEvents, which could otherwise sleep
    // on if no frame came.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&late] { late = true; });
    deadline.start(10000);
    while (MainUnit().FrameNo != k + 1 && !late) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The frame number decides, not late: a frame that arrives together with the timeout still
    // counts.
    return MainUnit().FrameNo == k + 1 && ClipboardEmpty();
}

void LongRecording::End() {
    if (MainUnit().OutputKind == okAvi) {
        // Queued before the click, since the preview opens by itself once the movie is finished.
        modals_->Then(StopPreview());
    }
    QTest::mouseClick(form_->Ende, Qt::LeftButton);
    // The output is finished off the window's thread (and a movie then previewed).
    while (form_->Finishing()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

QString LongRecording::OutputFile() const {
    return QString::fromStdString(MainUnit().OutFileName);
}

QString LongRecording::FrameFile(int k) const {
    return QString::fromStdString(MakeFrameFileName(MainUnit().OutFileName, k));
}

QStringList LongRecording::Problems() const {
    QStringList problems = modals_->Unexpected();
    if (modals_->Pending() > 0) {
        problems << QStringLiteral("%1 expected dialogs never came").arg(modals_->Pending());
    }
    return problems;
}
