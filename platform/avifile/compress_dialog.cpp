/*
 * Lets the user pick a codec and its settings in a modal Qt dialog and writes them back into an
 * AVICOMPRESSOPTIONS. The constructor lists codecs that take the frame size and fills the controls
 * from the options handed in; codecChanged then adapts quality and enabled states to the selected
 * codec. AVISaveOptions finds the stream's frame size and passes on to AVISaveOptionsForSize,
 * which calls StoreChoice only once the dialog is accepted, so cancelling leaves the caller's
 * options as they were.
 */
#include "platform/avifile/compress_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/errors/guard.h"

namespace {

constexpr int kDefaultKilobytesPerSecond = 1000;
// Rounded down to 244140, which StoreChoice turns into 249999360 bytes, still within
// kMaxBytesPerSecond.
constexpr int kMaxKilobytesPerSecond = static_cast<int>(kMaxBytesPerSecond / 1024);

}  // namespace

// The controls get their starting values before any signal is connected, so filling them triggers
// no handler; the explicit codecChanged call brings the dependent controls into line.
CompressDialog::CompressDialog(QWidget* owner, UINT flags, int frameWidth, int frameHeight,
                               const AVICOMPRESSOPTIONS& options)
    : QDialog(owner), flags_(flags), initial_(options) {
    setWindowTitle(QStringLiteral("ビデオの圧縮"));

    codecList_ = new QListWidget(this);
    codecList_->setObjectName(QStringLiteral("codecList"));
    for (const CodecRow* row : OfferedCodecs()) {
        if (CodecTakesSize(*row, frameWidth, frameHeight))
            codecs_.push_back(row);
    }
    if (codecs_.empty())  // no codec takes the size: offer them all, the writer will say why
        codecs_ = OfferedCodecs();
    // List rows and codecs_ share their order, which lets chosen() use the list's row number as an
    // index.
    for (const CodecRow* row : codecs_)
        codecList_->addItem(QString::fromUtf8(row->name));
    quality_ = new QSlider(Qt::Horizontal, this);
    quality_->setObjectName(QStringLiteral("qualitySlider"));
    quality_->setRange(0, 100);
    quality_->setPageStep(10);
    qualityValue_ = new QLabel(this);
    qualityValue_->setMinimumWidth(
        qualityValue_->fontMetrics().horizontalAdvance(QStringLiteral("100")));
    keyFrameCheck_ = new QCheckBox(QStringLiteral("キーフレーム(&K):"), this);
    keyFrameCheck_->setObjectName(QStringLiteral("keyFrameCheck"));
    keyFrameEvery_ = new QSpinBox(this);
    keyFrameEvery_->setObjectName(QStringLiteral("keyFrameEvery"));
    keyFrameEvery_->setRange(1, kMaxKeyFrameEvery);
    keyFrameEvery_->setSuffix(QStringLiteral(" フレームごと"));
    dataRateCheck_ = new QCheckBox(QStringLiteral("データレート(&D):"), this);
    dataRateCheck_->setObjectName(QStringLiteral("dataRateCheck"));
    dataRate_ = new QSpinBox(this);
    dataRate_->setObjectName(QStringLiteral("dataRate"));
    dataRate_->setRange(1, kMaxKilobytesPerSecond);
    dataRate_->setSuffix(QStringLiteral(" KB/秒"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));

    auto* codecLabel = new QLabel(QStringLiteral("圧縮プログラム(&C):"), this);
    codecLabel->setBuddy(codecList_);
    auto* qualityLabel = new QLabel(QStringLiteral("圧縮の品質(&Q):"), this);
    qualityLabel->setBuddy(quality_);
    auto* settings = new QGridLayout;
    settings->addWidget(qualityLabel, 0, 0);
    settings->addWidget(quality_, 0, 1);
    settings->addWidget(qualityValue_, 0, 2);
    settings->addWidget(keyFrameCheck_, 1, 0);
    settings->addWidget(keyFrameEvery_, 1, 1, 1, 2);
    settings->addWidget(dataRateCheck_, 2, 0);
    settings->addWidget(dataRate_, 2, 1, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(codecLabel);
    layout->addWidget(codecList_);
    layout->addLayout(settings);
    layout->addWidget(buttons);

    // A value outside the spin box's range is replaced by the default, not clamped: 0 shows 30,
    // and so does 40000.
    keyFrameEvery_->setValue(options.dwKeyFrameEvery >= 1 &&
                                     options.dwKeyFrameEvery <= DWORD{kMaxKeyFrameEvery}
                                 ? static_cast<int>(options.dwKeyFrameEvery)
                                 : kDefaultKeyFrameEvery);
    keyFrameCheck_->setChecked((options.dwFlags & AVICOMPRESSF_KEYFRAMES) != 0);
    // Whole units of 1024 bytes: 1500000 shows as 1464, while anything under 1024 becomes 0 and so
    // takes the default of 1000.
    const DWORD kilobytes = options.dwBytesPerSecond / 1024;
    dataRate_->setValue(kilobytes >= 1 && kilobytes <= DWORD{kMaxKilobytesPerSecond}
                            ? static_cast<int>(kilobytes)
                            : kDefaultKilobytesPerSecond);
    dataRateCheck_->setChecked((options.dwFlags & AVICOMPRESSF_DATARATE) != 0);

    const CodecRow* handedIn = FindCodec(options.fccHandler);
    // Comparing pointers works because FindCodec and OfferedCodecs both point into the same static
    // table. An unknown code gives null and a codec left out for its size is not found; both
    // select the first row.
    const auto at = std::find(codecs_.begin(), codecs_.end(), handedIn);
    codecList_->setCurrentRow(at == codecs_.end() ? 0 : static_cast<int>(at - codecs_.begin()));
    codecChanged();

    connect(codecList_, &QListWidget::currentRowChanged, this,
            [this] { Guarded([this] { codecChanged(); }); });
    connect(quality_, &QSlider::valueChanged, this, [this](int value) {
        Guarded([&] { qualityValue_->setText(QString::number(value)); });
    });
    connect(keyFrameCheck_, &QCheckBox::toggled, keyFrameEvery_, &QWidget::setEnabled);
    connect(dataRateCheck_, &QCheckBox::toggled, dataRate_, &QWidget::setEnabled);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

const CodecRow& CompressDialog::chosen() const {
    // Qt reports row -1 when nothing is selected, which counts as the first codec. The list is
    // never empty, since the uncompressed row is always offered.
    return *codecs_.at(static_cast<size_t>(std::max(codecList_->currentRow(), 0)));
}

// Resets the quality whenever the selection moves: the codec handed in gets its own quality back,
// if the options carried one, and any other codec gets its default. Slider changes made before
// switching codecs are therefore dropped.
void CompressDialog::codecChanged() {
    const CodecRow& row = chosen();
    const bool handedIn =
        FindCodec(initial_.fccHandler) == &row && (initial_.dwFlags & AVICOMPRESSF_QUALITY) != 0;
    const DWORD quality = handedIn ? std::min<DWORD>(initial_.dwQuality, 10000)
                                   : static_cast<DWORD>(row.defaultQuality);
    // Rounds ten-thousandths to the nearest slider step: 6500 gives 65, 9250 gives 93.
    quality_->setValue(static_cast<int>((quality + 50) / 100));
    // Set directly because valueChanged is not emitted when the value stays the same, and is not
    // yet connected during construction.
    qualityValue_->setText(QString::number(quality_->value()));
    quality_->setEnabled(row.usesQuality);
    qualityValue_->setEnabled(row.usesQuality);
    // The codec must support the setting and the caller must have asked for it through the flags.
    // The number field also needs its box ticked.
    const bool keyFrames = row.usesKeyFrames && (flags_ & ICMF_CHOOSE_KEYFRAME) != 0;
    keyFrameCheck_->setEnabled(keyFrames);
    keyFrameEvery_->setEnabled(keyFrames && keyFrameCheck_->isChecked());
    const bool dataRate = row.usesDataRate && (flags_ & ICMF_CHOOSE_DATARATE) != 0;
    dataRateCheck_->setEnabled(dataRate);
    dataRate_->setEnabled(dataRate && dataRateCheck_->isChecked());
}

// Replaces dwFlags entirely. The key-frame interval and data rate are stored even when their flags
// stay clear, and the flags decide whether they apply.
void CompressDialog::StoreChoice(AVICOMPRESSOPTIONS& options) const {
    const CodecRow& row = chosen();
    options.fccType = streamtypeVIDEO;
    options.fccHandler = row.fcc;
    // The slider's step of 1 is 100 here, so a quality handed in as 9250 comes back as 9300 even
    // if untouched.
    options.dwQuality = row.usesQuality ? static_cast<DWORD>(quality_->value()) * 100 : 0;
    options.dwKeyFrameEvery = static_cast<DWORD>(keyFrameEvery_->value());
    options.dwBytesPerSecond = static_cast<DWORD>(dataRate_->value()) * 1024;
    // A box can stay ticked after a switch to a codec without that setting; testing isEnabled as
    // well keeps its flag out.
    options.dwFlags =
        (row.usesQuality ? AVICOMPRESSF_QUALITY : 0) |
        (keyFrameCheck_->isEnabled() && keyFrameCheck_->isChecked() ? AVICOMPRESSF_KEYFRAMES : 0) |
        (dataRateCheck_->isEnabled() && dataRateCheck_->isChecked() ? AVICOMPRESSF_DATARATE : 0);
}

intptr_t AVISaveOptions(QWidget* owner, UINT uiFlags, int nStreams, PAVISTREAM* ppavi,
                        AVICOMPRESSOPTIONS** plpOptions) {
    // Handles exactly one stream. Widgets need a QApplication, so a program without an application
    // object, or with only a QCoreApplication, gets 0 as if the user had cancelled.
    if (nStreams != 1 || ppavi == nullptr || plpOptions == nullptr || plpOptions[0] == nullptr ||
        qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return 0;
    // If both stay 0, no codec takes the size and the dialog falls back to listing every installed
    // one.
    int width = 0;
    int height = 0;
    AVIStreamFrameSize(ppavi[0], &width, &height);
    return AVISaveOptionsForSize(owner, uiFlags, width, height, plpOptions[0]);
}

intptr_t AVISaveOptionsForSize(QWidget* owner, UINT uiFlags, int width, int height,
                               AVICOMPRESSOPTIONS* options) {
    if (options == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return 0;
    CompressDialog dialog(owner, uiFlags, width, height, *options);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    dialog.StoreChoice(*options);
    return 1;
}
