#include "platform/clipboard/transfer_limit.h"

#include <algorithm>

#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/selection_source.h"
#include "platform/errors/error.h"

std::string TransferTooLargeMessage() {
    return "クリップボードのデータは大きすぎます: 読み込めるのは " +
           std::to_string(kMostTransferBytes >> 20) + " MiB (16384 x 16384 画素の画像) までです";
}

TransferLimit::TransferLimit() : end_(WaitClock::now() + kTransferTime) {}

void TransferLimit::Append(QByteArray& data, const char* piece, int64_t size) const {
    if (WaitClock::now() > end_) {
        throw Error(kClipboardUnavailable);
    }
    const int64_t needed = data.size() + size;
    if (needed > kMostTransferBytes) {
        throw Error(TransferTooLargeMessage());
    }
    // Grown by doubling as appending would, but straight to the limit once doubling would
    // pass half of it: while the data moves to its larger place, at most one and a half
    // times the limit is held.
    if (needed > data.capacity()) {
        const int64_t doubled = int64_t{data.capacity()} * 2;
        data.reserve(doubled > kMostTransferBytes / 2 ? kMostTransferBytes
                                                      : std::max(needed, doubled));
    }
    data.append(piece, size);
}
