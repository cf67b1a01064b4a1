#include "jpeg/JPEGQualityunit.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

#include "platform/errors/guard.h"
#include "platform/fonts/japanese_fonts.h"

uint8_t JpegQuality = 0;
std::string JqIniFileName;
TJPEGQualityForm* JPEGQualityForm = nullptr;

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, QRect geometry, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, QRect geometry, const QString& caption,
                        QStyle::StandardPixmap glyph) {
    auto* button = new QPushButton(parent->style()->standardIcon(glyph), caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    return button;
}

}  // namespace

TJPEGQualityForm::TJPEGQualityForm(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("JPEGQualityForm"));
    setWindowTitle(QStringLiteral("JPEG圧縮率の指定"));
    AddJapaneseFontSubstitutes();
    setFont(PixelFont(kPGothic, 12));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setFixedSize(335, 74);
    CreateControls();
    ConnectHandlers();
    JPEGQualityForm = this;
}

TJPEGQualityForm::~TJPEGQualityForm() {
    if (JPEGQualityForm == this)
        JPEGQualityForm = nullptr;
}

void TJPEGQualityForm::CreateControls() {
    Quality = new QScrollBar(Qt::Horizontal, this);
    Quality->setObjectName(QStringLiteral("Quality"));
    Quality->setGeometry(8, 24, 325, 21);
    Quality->setRange(0, 100);
    Quality->setValue(0);
    Quality->setSingleStep(1);
    Quality->setPageStep(1);
    Quality->setToolTip(QStringLiteral("圧縮率と品質のトレードオフを指定します。"));
    // The keyboard moves the bar while it has the focus, which Tab gives it.
    Quality->setFocusPolicy(Qt::StrongFocus);
    Quality->installEventFilter(this);

    Label1 = MakeLabel(this, "Label1", {4, 8, 118, 12}, QStringLiteral("低品質高圧縮省サイズ"));
    Label2 = MakeLabel(this, "Label2", {212, 8, 118, 12}, QStringLiteral("高品質低圧縮大サイズ"));
    BitBtn1 = MakeButton(this, "BitBtn1", {144, 52, 93, 21}, QStringLiteral("OK"),
                         QStyle::SP_DialogOkButton);
    BitBtn1->setDefault(true);
    BitBtn2 = MakeButton(this, "BitBtn2", {240, 52, 93, 21}, QStringLiteral("キャンセル"),
                         QStyle::SP_DialogCancelButton);
    // The label grows to the right with its text, as the position changes.
    QualityText = MakeLabel(this, "QualityText", {8, 52, 20, 19}, QString());
    QualityText->setFont(PixelFont(kPGothic, 19));
    QualityText->setText(QStringLiteral("0%"));
    QualityText->adjustSize();

    setTabOrder(Quality, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
}

void TJPEGQualityForm::ConnectHandlers() {
    connect(Quality, &QScrollBar::valueChanged, this,
            [this] { Guarded([this] { QualityChange(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        // The result is OK before the handler runs; a failing handler does not keep the
        // dialog open.
        setResult(QDialog::Accepted);
        Guarded([this] { BitBtn1Click(); });
        accept();
    });
    // Escape and the close box reject the dialog too.
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

bool TJPEGQualityForm::eventFilter(QObject* watched, QEvent* event) {
    // Qt's scroll bar steps the other way on the left and right arrow keys than on the
    // screen (it inverts its keys so that up and down scroll like a page); here right
    // moves the thumb right, to a higher quality, as the labels above the ends promise.
    if (watched == Quality && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier &&
            (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
            Quality->triggerAction(key->key() == Qt::Key_Right
                                       ? QAbstractSlider::SliderSingleStepAdd
                                       : QAbstractSlider::SliderSingleStepSub);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TJPEGQualityForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    Guarded([this] { FormShow(); });
    activatePending_ = true;
    if (isActiveWindow()) {
        RunPendingActivate();
    } else {
        // A window manager may keep a new window from becoming active (focus stealing
        // prevention); the bar must still show the stored quality before the user acts.
        QTimer::singleShot(0, this, [this] { RunPendingActivate(); });
    }
}

void TJPEGQualityForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        RunPendingActivate();
}

void TJPEGQualityForm::RunPendingActivate() {
    if (!activatePending_ || !isVisible())
        return;
    activatePending_ = false;
    Guarded([this] { FormActivate(); });
}

void TJPEGQualityForm::FormShow() {
    // Only the low 8 bits of the stored number, on purpose: a number beyond 255 written
    // into the settings file by hand wraps, and the bar keeps what comes within 0..100.
    JpegQuality = static_cast<uint8_t>(ReadJpegQualitySetting(JqIniFileName));
}

void TJPEGQualityForm::FormActivate() {
    // The bar keeps its position within 0..100, and reports only a real change.
    Quality->setValue(JpegQuality);
}

void TJPEGQualityForm::QualityChange() {
    QualityText->setText(QString::number(Quality->value()) + u'%');
    QualityText->adjustSize();
}

void TJPEGQualityForm::BitBtn1Click() {
    JpegQuality = static_cast<uint8_t>(Quality->value());
    WriteJpegQualitySetting(JqIniFileName, JpegQuality);
}

void TJPEGQualityForm::JqSetQuality(const std::string& path) {
    JqIniFileName = path;
    exec();
}

void JPEGQualityunit_Startup() {}

void JPEGQualityunit_Shutdown() {
    JqIniFileName.clear();
}
