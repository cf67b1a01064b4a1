#pragma once

// The movie output of a recording (okAvi), one function per step. Each works on the
// shared state of Pikrova_mainunit. Until the movie writer is joined to them, each step
// throws Error "AVI 出力はまだ使えません", so a recording of a movie never starts.

// The codec set-up button: lets the user choose the compression and stores it in the
// settings file IniFileName.
void SetupAviCodec();

// Start of a recording: sets up the codec and creates the movie OutFileName of
// FrameWidth x FrameHeight.
void PrepareAviOutput();

// A tick: appends FrameImage to the movie as frame number FrameNo.
void WriteAviFrame();

// End of a recording (the end button, or the window closed during a recording):
// finishes and closes the movie.
void FinishAviOutput();
