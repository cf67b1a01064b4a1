#pragma once

#include <string>

#include "app/Pikrova_mainunit.h"

// The output of a recording, by its kind: the steps that the start, every tick and the end
// of a recording take. They work on the shared state of Pikrova_mainunit and let the
// writers' Error pass.

// Start of a recording, once FrameWidth and FrameHeight hold the frame size and before
// FrameImage is given it: the codec set-up (okAvi) or the quality dialog (okJpeg), and the
// refusal of a size that the chosen codec or JPEG cannot take; nothing for okBmp.
void ChooseOutput(TOutputKind kind);

// Then, once FrameImage has the frame size: creates the movie (okAvi); nothing for the
// image series, whose files are made by each tick.
void OpenOutput(TOutputKind kind);

// A tick: writes FrameImage as frame FrameNo: into the movie (okAvi), or as the file
// frameFileName (okBmp, okJpeg).
void WriteFrameOutput(TOutputKind kind, const std::string& frameFileName);

// End of a recording: closes the movie (okAvi); nothing for the image series, whose
// files are complete after each tick.
void FinishOutput(TOutputKind kind);
