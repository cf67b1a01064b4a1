#pragma once

#include <QString>

#include "tests/gui/modal_driver.h"

// Plays the user in the JPEG quality dialog "JPEG圧縮率の指定".

struct QualityChoice {
    enum Close { Ok, Enter, Cancel, Escape, CloseBox };
    int moveTo = -1;  // 0..100: moves the bar there with the keyboard; -1: leaves it
    // Before closing: makes another window active and comes back to the dialog, as a user
    // who looks at another program does.
    bool leaveAndComeBack = false;
    Close close = Ok;
};

struct QualityDialogSeen {
    bool shown = false;
    QString title;
    int openedAt = -1;   // the bar's position once the dialog was active
    QString openedText;  // QualityText then
    int closedAt = -1;   // the bar's position just before closing
    QString closedText;
};

ModalDriver::Step ChooseJpegQuality(QualityChoice choice, QualityDialogSeen* seen = nullptr);
