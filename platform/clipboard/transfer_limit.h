#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>

#include "platform/clipboard/clipboard_picture.h"
#include "platform/clipboard/fd_wait.h"

// The most bytes one transfer from the clipboard may bring: a picture of kMostPicturePixels
// at 32 bits a pixel, uncompressed (a bitmap, a PNG stored without compression), with room
// for its headers. An owner that sends more is refused before it fills the memory.
inline constexpr int64_t kMostTransferBytes = kMostPicturePixels * 4 + (int64_t{1} << 20);

// "クリップボードのデータは大きすぎます ..." with the limit.
std::string TransferTooLargeMessage();

// The bounds of one transfer as its pieces come in: kTransferTime in all, however quickly
// the pieces come, and kMostTransferBytes.
class TransferLimit {
  public:
    TransferLimit();

    // Adds the piece to the data. Throws Error kClipboardUnavailable when the transfer has
    // taken longer than kTransferTime, Error TransferTooLargeMessage() when the data would
    // grow beyond kMostTransferBytes.
    void Append(QByteArray& data, const char* piece, int64_t size) const;

    // The end of the time the transfer has.
    WaitClock::time_point end() const { return end_; }

  private:
    WaitClock::time_point end_;
};
