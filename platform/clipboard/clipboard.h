#pragma once

#include <QImage>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class QObject;

// The system clipboard, as the program uses it: is a picture offered, take it, empty it.
// One backend serves the whole process; Qt's is used unless another is installed.

// Messages of the errors the backends throw (Error, platform/errors/error.h).
// The clipboard cannot be used now: the window system cannot be reached, or the owner of
// a copy does not answer in time or sends without end.
inline constexpr const char* kClipboardUnavailable = "クリップボードを開くことができません";
inline constexpr const char* kClipboardUnsupported = "未対応のクリップボード データです";

class ClipboardBackend {
  public:
    virtual ~ClipboardBackend() = default;

    // True when the clipboard offers a picture in a format that ReadBitmap can take.
    // Looks only at the list of offered formats: the picture itself is never fetched.
    // Never throws; a clipboard that cannot be asked counts as offering nothing.
    virtual bool HasBitmap() = 0;

    // The offered picture, at its own width, height and colours, whatever format it came
    // in. The clipboard keeps its content. A copy replaced by a newer one while it is read is
    // no error: the newer one is read instead, and a null image returned when that is no
    // picture; so is a copy whose owner quit (the clipboard is then empty). Throws Error
    // kClipboardUnavailable when the clipboard cannot be reached, kClipboardUnsupported when
    // no picture can be read from it (its data does not decode or ends before the picture
    // does), and
    // PictureTooLargeMessage (clipboard_picture.h) for a picture beyond kMostPicturePixels.
    virtual QImage ReadBitmap() = 0;

    // Removes every format from the clipboard, so that the next copy of the same picture
    // counts as a new one. Backends that can tell copies apart empty it only if it still
    // holds what ReadBitmap read last: a copy made since stays for the next read. Throws
    // Error kClipboardUnavailable when the clipboard could not be emptied.
    virtual void Empty() = 0;

    // How many copies that may have been pictures were replaced on the clipboard by a newer
    // one before they could be read, since the backend was made; 0 where the backend cannot
    // tell.
    virtual uint64_t ReplacedCopies() const { return 0; }
};

// The backend in use on the windows' thread (one installed there, else Qt's).
ClipboardBackend& Clipboard();

// Installs a backend that runs on the windows' thread (nullptr: Qt's again), ending the
// clipboard thread if one runs, and returns the one it replaces there, or nullptr when that
// was Qt's. The caller keeps the backend installed until no handler can run.
std::unique_ptr<ClipboardBackend> SetClipboardBackend(std::unique_ptr<ClipboardBackend> backend);

// Makes a backend on a thread of its own (clipboard_thread.h) and uses it from then on, for
// the backends that talk to the window system on connections of their own; false, and the
// backend in use stays, when make gives none. SetClipboardBackend ends it.
bool InstallClipboardThread(const std::function<std::unique_ptr<ClipboardBackend>()>& make);

// The operations as the windows use them: each runs where the backend runs and hands its
// outcome to done on the receiver's thread, or not at all once the receiver is gone. With
// the clipboard thread, the operations run there one after another in the order asked, and
// done comes later through the receiver's event loop; the windows never wait. A backend of
// the windows' thread runs at once, and done is called before the call returns; one that
// waits there (Qt's, for a picture's decode) keeps the windows answering (fd_wait.h), and a
// handler run meanwhile finds the clipboard busy: HasBitmap says no, the others fail with
// Error kClipboardUnavailable. A failure is the Error the backend threw.
void ClipboardHasBitmapThen(QObject* receiver, std::function<void(bool offered)> done);
void ReadClipboardBitmapThen(QObject* receiver,
                             std::function<void(QImage picture, std::exception_ptr)> done);
void EmptyClipboardThen(QObject* receiver, std::function<void(std::exception_ptr)> done);

// The same operations waited for (tools and tests): they throw the backend's Error.
bool ClipboardHasBitmap();
QImage ReadClipboardBitmap();
void EmptyClipboard();

// The backend's count of replaced copies (ReplacedCopies); from the clipboard thread, as it
// stood after its last operation or the last copy it learnt of.
uint64_t ClipboardReplacedCopies();

// Ends the wait for another program of the operation in progress at once (the owner is
// reported as not answering): for a handler that made its result pointless.
void AbandonClipboardWait();

// Called on the windows' thread whenever a backend that is told of copies learns of a new
// one (the X11 and Wayland ones; Qt's is not), also from the event loop between the
// operations above. From the clipboard thread, the copies it learns of while the windows
// have not yet been told come as one. The listener is kept until replaced (an empty one:
// none).
void SetClipboardCopyListener(std::function<void()> listener);
// What the backends call for each new copy, on the thread they run on.
void NoticeClipboardCopy();
