#pragma once

#include <string>

// The JPEG series output of a recording (okJpeg), one function per step. Each works on the
// shared state of Pikrova_mainunit and lets the Error of its step pass.

// Start of a recording, before FrameImage is given the frame size: refuses a frame wider or
// taller than a JPEG file can be (Error "取り込み範囲 <w>x<h> は JPEG にできません（幅と
// 高さは 65500 まで）", before any dialog); otherwise shows the quality dialog with the
// settings file IniFileName, which keeps JpegQuality. Cancelling the dialog does not stop
// the recording.
void PrepareJpegOutput();

// A tick: JpegImage takes FrameImage, is compressed at JpegQuality and saved as the file
// fileName (created, or replaced without asking). Throws what TJPEGImage's Compress and
// SaveToFile throw; no file is written when the compression fails, and none is left when
// writing it fails.
void WriteJpegFrame(const std::string& fileName);
