#pragma once

#include <sys/uio.h>

#include <string>
#include <vector>

// Writes one frame file of an image series, made of the pieces in order, creating it or
// replacing what is there. A frame shows under its name only once it is whole: the bytes go
// into a hidden file in the same folder (".pikrova-<process id>.part"), which is renamed over
// the name when all of them are written, so that a program killed while writing leaves no
// partial file under a frame's name. A name that is a symbolic link, a device or a FIFO is
// written through in place instead (a link to nothing gets its target created). Opening it
// never waits: a FIFO that has no reader now, or a device that cannot be opened now, is a
// file that cannot be created; once open, the frame goes at the pace of its reader.
// Throws Error "ファイル <name> を作成できません" when the file cannot be created or put
// under its name, or is a file the caller may not write (also where the folder would allow
// replacing it), and "ストリームへの書き込みエラー" when writing fails (also into a FIFO whose
// reader has gone, which raises no SIGPIPE). After a failure a
// file that was under the name is there as it was, and the hidden file is gone; a name
// written through in place (which loses its bytes as the writing starts) is removed after a
// failed write (a link itself, never its target).
void WriteFrameFile(const std::string& fileName, std::vector<iovec> pieces);
