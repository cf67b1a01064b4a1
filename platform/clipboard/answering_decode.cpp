/*
 * Runs the picture decoder through WaitForWork and turns an abandoned wait into an Error.
 */
#include "platform/clipboard/answering_decode.h"

#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/clipboard_picture.h"
#include "platform/clipboard/fd_wait.h"
#include "platform/errors/error.h"

QImage DecodeWhileAnswering(const QByteArray& bytes) {
    QImage picture;
    if (!WaitForWork([&] { picture = DecodeClipboardPicture(bytes); })) {
        throw Error(kClipboardUnavailable);
    }
    // Null when no reader takes the bytes or they end early, which is not thrown as an error.
    return picture;
}
