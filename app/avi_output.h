#pragma once

// The movie output of a recording (okAvi), one function per step, over the movie writer
// of AVIHaLobster. Each works on the shared state of Pikrova_mainunit and throws Error
// with the writer's message (naming the file and the cause) when its step fails.

// The codec set-up button: lets the user choose the compression and stores it in the
// settings file IniFileName.
void SetupAviCodec();

// Start of a recording, before FrameImage is given the frame size: sets up the codec
// (offering those that take FrameWidth x FrameHeight), then refuses a frame size that the
// chosen codec cannot take (Error CodecSizeRefusal, naming the size and the codec's limits),
// before anything of that size is allocated.
void ChooseAviOutput();

// Then, once FrameImage has the frame size: creates the movie OutFileName of FrameWidth x
// FrameHeight into MovieWriter. A movie that cannot be created is released and removed
// again before the error is thrown, so the recording does not start.
void CreateAviOutput();

// A tick: appends FrameImage to the movie as frame number FrameNo; the frame is in the
// file when it returns.
void WriteAviFrame();

// End of a recording (the end button, or the window closed during a recording):
// finishes and closes the movie. Throws when the index or trailer could not be written.
void FinishAviOutput();
