#pragma once

#include <QByteArray>
#include <QImage>

// The picture in bytes taken from the clipboard (DecodeClipboardPicture), decoded on a thread
// of its own while the caller waits with the windows answering (WaitForWork, fd_wait.h): the
// largest picture takes seconds. Throws what DecodeClipboardPicture throws, and Error
// kClipboardUnavailable when the wait was abandoned meanwhile, as for an owner that does not
// answer (the picture is dropped then).
QImage DecodeWhileAnswering(const QByteArray& bytes);
