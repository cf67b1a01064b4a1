#include "app/Pikrova_mainForm.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "app/Pikrova_mainunit.h"
#include "app/avi_output.h"
#include "app/capture_rectangle.h"
#include "app/frame_names.h"
#include "app/frame_output.h"
#include "app/view_box.h"
#include "platform/clipboard/clipboard.h"
#include "platform/errors/guard.h"
#include "platform/fonts/japanese_fonts.h"
#include "platform/process/hand_over.h"
#include "platform/text/int_conversion.h"
#include "preview/AVIViewSrc.h"
#include "util/Pixe2.h"

namespace {

const QString kTitlePrefix = QStringLiteral("「ピクロヴァ」(Pikrova) Version 1.0e-35：");

// The client area that the window's outer size of 519 x 390 leaves inside a classic
// Windows frame (4-pixel borders, 19-pixel caption); the window manager adds its own frame.
constexpr int kClientWidth = 511;
constexpr int kClientHeight = 363;

// Where the frame counter stands, and the least gap it keeps to the size display.
constexpr int kFramesLeft = 420;
constexpr int kLabelGap = 8;
// The least gap between the end of the top row and the window's right edge.
constexpr int kRowMargin = 6;

// View's place in the window at its first size.
const QRect kViewPlace(112, 52, 393, 305);

QPushButton* MakeButton(QWidget* parent, const char* name, QRect geometry, const QString& caption,
                        const QString& hint) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setToolTip(hint);
    return button;
}

// An edit box of the capture rectangle: lime on black, starting at "0".
QLineEdit* MakeBox(QWidget* parent, const char* name, int left) {
    auto* box = new QLineEdit(QStringLiteral("0"), parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(left, 4, 49, 20);
    QPalette colours = box->palette();
    colours.setColor(QPalette::Base, Qt::black);
    colours.setColor(QPalette::Text, QColor(0, 255, 0));
    box->setPalette(colours);
    return box;
}

QLabel* MakeLabel(QWidget* parent, const char* name, QPoint position, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->move(position);
    label->adjustSize();
    return label;
}

}  // namespace

TPikrova_mainForm::TPikrova_mainForm(QWidget* parent) : QWidget(parent), AviSaveDialog(this) {
    setObjectName(QStringLiteral("Pikrova_mainForm"));
    setWindowTitle(QStringLiteral("「ピクロヴァ」"));
    AddJapaneseFontSubstitutes();
    setFont(PixelFont(kPGothic, 12));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    resize(kClientWidth, kClientHeight);
    CreateControls();
    ConnectHandlers();
    SetClipboardCopyListener([form = QPointer<TPikrova_mainForm>(this)] {
        if (!form.isNull()) {
            form->CopyNoticed();
        }
    });
}

TPikrova_mainForm::~TPikrova_mainForm() = default;

void TPikrova_mainForm::CreateControls() {
    Capture = MakeButton(this, "Capture", {4, 8, 101, 41}, QStringLiteral("1,仮キャプチャ"),
                         QStringLiteral("取り込み領域を決めるための仮キャプチャです。"));
    Go = MakeButton(this, "Go", {4, 56, 101, 45}, QStringLiteral("3,出力開始"),
                    QStringLiteral("注意：これを押した瞬間にクリップボードに入っている画像は"
                                   "最初のフレームとして取り込まれます。"));
    Ende = MakeButton(this, "Ende", {4, 104, 101, 21}, QStringLiteral("4,出力終了"), QString());
    Ende->setEnabled(false);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(4, 128, 105, 41);
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);  // lowered outside, raised inside
    State = new QLabel(Panel1);
    State->setObjectName(QStringLiteral("State"));
    State->setGeometry(4, 4, 97, 33);
    State->setAlignment(Qt::AlignCenter);
    State->setFont(PixelFont(kGothic, 32));
    QPalette red = State->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    State->setPalette(red);

    AVISetUp = MakeButton(this, "AVISetUp", {4, 332, 101, 21}, QStringLiteral("コーデックの設定"),
                          QStringLiteral("AVI圧縮形式などの設定"));
    AVISetUp->hide();

    XS = MakeBox(this, "XS", 112);
    YS = MakeBox(this, "YS", 164);
    Label1 = MakeLabel(this, "Label1", {220, 8}, QStringLiteral("-"));
    XE = MakeBox(this, "XE", 232);
    YE = MakeBox(this, "YE", 284);
    SizeDisp = MakeLabel(this, "SizeDisp", {340, 4}, QString());
    SizeDisp->setFont(PixelFont(kPGothic, 19));
    SetLabelText(SizeDisp, QStringLiteral("1x1"));
    frames = MakeLabel(this, "frames", {kFramesLeft, 4}, QString());
    frames->setFont(PixelFont(kPGothic, 19));
    SetLabelText(frames, QStringLiteral("fno:0"));
    DruggMess = MakeLabel(
        this, "DruggMess", {120, 32},
        QStringLiteral("2,必要に応じて矩形ドラッグで範囲指定、上の数値ボックスにキー入力も可"));

    // Below the state panel, in the column of the buttons.
    ReplacedCopies = new QLabel(this);
    ReplacedCopies->setObjectName(QStringLiteral("ReplacedCopies"));
    ReplacedCopies->setGeometry(4, 174, 105, 40);
    ReplacedCopies->setWordWrap(true);
    ReplacedCopies->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ReplacedCopies->hide();

    ViewArea = new QScrollArea(this);
    ViewArea->setObjectName(QStringLiteral("ViewArea"));
    ViewArea->setGeometry(kViewPlace);
    ViewArea->setFrameShape(QFrame::NoFrame);
    ViewArea->setFocusPolicy(Qt::NoFocus);
    View = new TViewBox;
    View->setObjectName(QStringLiteral("View"));
    View->setToolTip(QStringLiteral("仮キャプチャ後ドラッグして取り込み範囲を設定できます。"));
    ViewArea->setWidget(View);

    Clipbord_peeper = new QTimer(this);
    Clipbord_peeper->setObjectName(QStringLiteral("Clipbord_peeper"));
    Clipbord_peeper->setInterval(100);

    // Tab order: AVISetUp, XS, YS, XE, YE, Go, Capture, Ende.
    QWidget* const order[] = {AVISetUp, XS, YS, XE, YE, Go, Capture, Ende};
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
}

void TPikrova_mainForm::ConnectHandlers() {
    const auto guarded = [this](void (TPikrova_mainForm::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(Go, &QPushButton::clicked, this, guarded(&TPikrova_mainForm::GoClick));
    connect(Ende, &QPushButton::clicked, this, guarded(&TPikrova_mainForm::EndeClick));
    connect(AVISetUp, &QPushButton::clicked, this, guarded(&TPikrova_mainForm::AVISetUpClick));
    connect(Clipbord_peeper, &QTimer::timeout, this,
            guarded(&TPikrova_mainForm::Clipbord_peeperTimer));
    connect(Capture, &QPushButton::clicked, this, guarded(&TPikrova_mainForm::CaptureClick));
    connect(XS, &QLineEdit::textChanged, this, guarded(&TPikrova_mainForm::XSChange));
    connect(YS, &QLineEdit::textChanged, this, guarded(&TPikrova_mainForm::YSChange));
    connect(XE, &QLineEdit::textChanged, this, guarded(&TPikrova_mainForm::XEChange));
    connect(YE, &QLineEdit::textChanged, this, guarded(&TPikrova_mainForm::YEChange));
    connect(View, &TViewBox::MousePressed, this,
            [this](int x, int y) { Guarded([=, this] { ViewMouseDown(x, y); }); });
    connect(View, &TViewBox::MouseMoved, this,
            [this](int x, int y) { Guarded([=, this] { ViewMouseMove(x, y); }); });
    connect(View, &TViewBox::MouseReleased, this, guarded(&TPikrova_mainForm::ViewMouseUp));
}

void TPikrova_mainForm::SetLabelText(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
    // A long size ("1920x1080") would run into the frame counter: the counter keeps clear
    // of it, and returns to its place when the size is short again.
    if (frames != nullptr && SizeDisp != nullptr) {
        frames->move(std::max(kFramesLeft, SizeDisp->geometry().right() + 1 + kLabelGap),
                     frames->y());
        // Nor may the window be narrower than that row: a large frame size with a long count
        // ("1920x1080", "fno:1000") would push the counter out of the window's first width.
        setMinimumWidth(frames->geometry().right() + 1 + kRowMargin);
    }
}

void TPikrova_mainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a show by the program: restoring a minimised window must not reset the title.
    if (!event->spontaneous()) {
        Guarded([this] { FormShow(); });
    }
}

void TPikrova_mainForm::closeEvent(QCloseEvent* event) {
    Guarded([this] { FormClose(); });
    // A recording being finished keeps the window until its output is finished; then the
    // window closes itself.
    if (starting_ || finishing_) {
        afterFinish_ = AfterFinish::kClose;
        event->ignore();
    } else {
        event->accept();
    }
}

void TPikrova_mainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int rightMargin = kClientWidth - kViewPlace.right() - 1;
    const int bottomMargin = kClientHeight - kViewPlace.bottom() - 1;
    ViewArea->resize(std::max(0, width() - kViewPlace.left() - rightMargin),
                     std::max(0, height() - kViewPlace.top() - bottomMargin));
}

void TPikrova_mainForm::FormShow() {
    ShowIdleTitle();
}

void TPikrova_mainForm::FormClose() {
    ++recordingNumber_;  // a recording about to start does not
    if (Ende->isEnabled()) {
        EndRecording(AfterFinish::kClose);
    }
}

void TPikrova_mainForm::GoClick() {
    if (finishing_) {
        goAfterFinish_ = true;  // the next output may open only once the last is finished
        return;
    }
    MainUnitState& unit = MainUnit();
    AviSaveDialog.FileName = unit.OutFileName;
    if (!AviSaveDialog.Execute()) {
        return;
    }
    unit.OutFileName = AviSaveDialog.FileName;
    unit.OutputKind = OutputKindOf(unit.OutFileName);
    const int32_t xe = StrictIntConversion(XE->text().toStdString());
    const int32_t xs = StrictIntConversion(XS->text().toStdString());
    const int32_t ye = StrictIntConversion(YE->text().toStdString());
    const int32_t ys = StrictIntConversion(YS->text().toStdString());
    const int64_t width = RectangleExtent(xs, xe);
    const int64_t height = RectangleExtent(ys, ye);
    RequireFrameSize(width, height);
    RequireFrameWithinPictureLimit(width, height);
    unit.FrameWidth = static_cast<int32_t>(width);
    unit.FrameHeight = static_cast<int32_t>(height);
    // Every limit of the output is checked before the frame's memory is asked for.
    const uint64_t recording = recordingNumber_;
    ChooseOutput(unit.OutputKind);
    if (recordingNumber_ != recording) {
        return;  // the window was closed while a dialog was open: no recording starts
    }
    // The frame's memory (768 MB at the largest, cleared) and the output's opening (an encoder
    // for 8K frames takes a while) are made off the window's thread, frame first; the
    // recording starts once both are.
    Go->setEnabled(false);
    starting_ = true;
    cutter_.Run<Start>(
        this,
        [kind = unit.OutputKind, width = unit.FrameWidth, height = unit.FrameHeight] {
            Start start;
            start.frame = NewDib24(width, height);
            start.recording = std::make_shared<Recording>(kind);
            return start;
        },
        [this, recording](Start start, std::exception_ptr failure) {
            Guarded([&] { Started(recording, std::move(start), failure); });
        });
}

void TPikrova_mainForm::Started(uint64_t recording, Start start, std::exception_ptr failure) {
    starting_ = false;
    if (failure) {
        Go->setEnabled(true);
        std::rethrow_exception(failure);
    }
    MainUnitState& unit = MainUnit();
    unit.FrameImage = std::move(start.frame);
    recording_ = std::move(start.recording);
    Ende->setEnabled(true);
    if (recordingNumber_ != recording) {
        // The window was closed meanwhile: the recording ends as it began.
        EndRecording(AfterFinish::kClose);
        return;
    }
    ++recordingNumber_;
    replacedAtStart_ = ClipboardReplacedCopies();
    ReplacedCopies->hide();
    Clipbord_peeper->start();
    unit.FrameNo = 0;
    // "ムービー出力中" for every output kind, an image series too, on purpose: an image
    // series' title turns to "連番画像出力中" with its first frame (ShowSequenceTitle).
    ShowMovieTitle(unit.OutFileName);
}

void TPikrova_mainForm::EndeClick() {
    // A movie that finished without error is shown in the preview once it is finished.
    EndRecording(AfterFinish::kPreview);
}

void TPikrova_mainForm::EndRecording(AfterFinish after) {
    Ende->setEnabled(false);
    Clipbord_peeper->stop();
    ++recordingNumber_;  // the steps of a tick under way report to nobody
    if (clipboardStep_) {
        AbandonClipboardWait();  // the tick drops its frame: no wait for the owner
    }
    DropFrame();
    ticking_ = clipboardStep_ = holding_ = false;
    // "3,出力開始" answers at once; clicked before the output is finished, it starts the
    // next recording once it is (FinishEnded).
    Go->setEnabled(true);
    finishing_ = std::move(recording_);
    afterFinish_ = after;
    finishing_->StartFinish([form = this, alive = QPointer<QObject>(this)] {
        HandOver(alive, [form] { Guarded([form] { form->FinishEnded(); }); });
    });
}

void TPikrova_mainForm::FinishEnded() {
    if (!finishing_ || !finishing_->FinishEnded()) {
        return;
    }
    const std::shared_ptr<Recording> ended = std::move(finishing_);
    const Recording::Outcome outcome = ended->TakeFinish();
    if (outcome.lastWrite && !outcome.writeFailure) {
        FrameWritten();
    }
    const AfterFinish after = std::exchange(afterFinish_, AfterFinish::kNothing);
    const bool go = std::exchange(goAfterFinish_, false);
    const std::exception_ptr failure =
        outcome.finishFailure ? outcome.finishFailure : outcome.writeFailure;
    if (after == AfterFinish::kClose) {
        // The window closes once its error box, if any, is closed.
        if (failure) {
            Guarded([&] { std::rethrow_exception(failure); });
        }
        close();
        return;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (after == AfterFinish::kPreview && MainUnit().OutputKind == okAvi &&
        AVIView->SetFileName(MainUnit().OutFileName)) {
        AVIView->exec();
    }
    if (go) {
        GoClick();
    }
}

void TPikrova_mainForm::AVISetUpClick() {
    SetupAviCodec();
}

void TPikrova_mainForm::ShowIdleTitle() {
    setWindowTitle(kTitlePrefix + QStringLiteral("まだなにもしてない"));
}

void TPikrova_mainForm::ShowMovieTitle(const std::string& name) {
    setWindowTitle(kTitlePrefix + QStringLiteral("ムービー出力中：") +
                   QString::fromStdString(name));
}

void TPikrova_mainForm::ShowSequenceTitle(const std::string& name) {
    setWindowTitle(kTitlePrefix + QStringLiteral("連番画像出力中：") +
                   QString::fromStdString(name));
}
