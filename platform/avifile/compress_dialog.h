#pragma once

#include <QDialog>
#include <vector>

#include "platform/avifile/avifile.h"
#include "platform/avifile/codec_table.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QSlider;
class QSpinBox;

// The compression dialog "ビデオの圧縮" (AVISaveOptions): the codecs that can take the
// stream's frame size, the quality, the key-frame interval and the data rate, each usable
// where the chosen codec has it. The controls carry object names for tests: "codecList",
// "qualitySlider", "keyFrameCheck", "keyFrameEvery", "dataRateCheck", "dataRate".
class CompressDialog : public QDialog {
  public:
    // Lists the installed codecs that take frames of that size (all of them where none
    // does). Opens on the options (all zero, or an unknown codec: the uncompressed entry).
    // flags: ICMF_CHOOSE_KEYFRAME and ICMF_CHOOSE_DATARATE offer those settings.
    CompressDialog(QWidget* owner, UINT flags, int frameWidth, int frameHeight,
                   const AVICOMPRESSOPTIONS& options);

    // Writes the choice into the options: fccType, fccHandler, dwQuality, dwKeyFrameEvery,
    // dwBytesPerSecond and dwFlags; nothing else.
    void StoreChoice(AVICOMPRESSOPTIONS& options) const;

  private:
    const CodecRow& chosen() const;
    void codecChanged();

    UINT flags_;
    AVICOMPRESSOPTIONS initial_;
    std::vector<const CodecRow*> codecs_;
    QListWidget* codecList_;
    QSlider* quality_;
    QLabel* qualityValue_;
    QCheckBox* keyFrameCheck_;
    QSpinBox* keyFrameEvery_;
    QCheckBox* dataRateCheck_;
    QSpinBox* dataRate_;
};
