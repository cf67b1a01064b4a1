#pragma once

#include <string>

// The JPEG series output of a recording (okJpeg), one function per step. Until the JPEG
// encoder is joined to them, each step throws Error "JPEG 出力はまだ使えません", so a
// recording of a JPEG series never starts.

// Start of a recording: shows the quality dialog (settings file IniFileName).
void PrepareJpegOutput();

// A tick: writes FrameImage as the JPEG file fileName.
void WriteJpegFrame(const std::string& fileName);
