#pragma once

#include <QString>
#include <QStringList>

#include "tests/gui/modal_driver.h"

// Plays the user in the compression dialog "ビデオの圧縮" (AVISaveOptions).

struct CompressionChoice {
    QString codec{};             // the entry to click; empty: leave the one shown
    int quality = -1;            // 0..100, set with the keyboard on the slider; -1: leave it
    int keyFrameEvery = 0;       // > 0: tick the key-frame box and type the interval
    int kilobytesPerSecond = 0;  // > 0: tick the data-rate box and type the rate
    bool accept = true;          // OK; false: Cancel
};

struct CompressionDialogSeen {
    bool shown = false;
    QString title;
    QStringList codecs;
    QString openedCodec;
    int openedQuality = -1;
    // After the codec was chosen:
    bool qualityEnabled = false;
    bool keyFramesEnabled = false;
    bool dataRateEnabled = false;
};

ModalDriver::Step ChooseCompression(CompressionChoice choice,
                                    CompressionDialogSeen* seen = nullptr);
