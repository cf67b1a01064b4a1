#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The JPEG image object: one picture and, once compressed, its baseline JFIF file in
// memory. It compresses through libjpeg-turbo's libjpeg interface with fixed settings:
// the library's defaults, CompressionQuality with baseline tables forced (0 counts as 1,
// above 100 as 100), every table written, standard Huffman tables, the integer DCT, Y
// sampled 2 x 2 and Cb, Cr 1 x 1, a JFIF marker of density 1:1 without unit, one scan,
// no other markers. These are the bytes that `cjpeg -baseline -quality Q` writes for the
// same picture. The object is reused: each Assign drops the compressed data of the picture
// before, while the memory it took is kept for the next one.
class TJPEGImage {
  public:
    // The largest width and height a JPEG file can have.
    static constexpr int32_t MaxDimension = 65500;

    // Quality for Compress, 0 to 255.
    uint8_t CompressionQuality = 75;

    // Takes the picture of a 24-bit frame (Format_BGR888, as MakeDib24 makes it): the
    // image keeps the pixels as they are now, whatever later happens to the frame. Drops
    // the compressed data. std::invalid_argument for a picture of another format.
    void Assign(const QImage& frame);

    // Compresses the picture into memory, rows top to bottom, its blue-green-red pixels
    // taken as the colours they are. Throws Error
    //   "JPEG エラー #<code>" with libjpeg's message code when the library fails (a
    //     picture wider or taller than MaxDimension, memory exhausted); no compressed data
    //     is kept then;
    //   "画素のないフレームは JPEG にできません" for a picture without pixels (none
    //     assigned, or 0 wide or high).
    // The library's error exit returns to this function before the error is thrown: it
    // neither ends the process nor lets an exception pass through the library.
    void Compress();

    // The compressed file's bytes; empty before Compress.
    const uint8_t* Data() const { return compressed_.data(); }
    size_t Size() const { return size_; }

    // Writes the compressed bytes to the file, in one piece, creating it or replacing an
    // existing one (a symbolic link is followed). Throws Error
    //   "ファイル <name> を作成できません" when it cannot be created or opened for writing
    //     (nothing written then);
    //   "ストリームへの書き込みエラー" when writing or closing fails (a full disk); the
    //     name is removed then (a link itself, not what it points to), so no truncated
    //     file is left.
    // std::logic_error when there is nothing compressed.
    void SaveToFile(const std::string& fileName) const;

  private:
    QImage picture_;
    // The compressed bytes are the first size_ bytes; the rest is room for the next file.
    std::vector<uint8_t> compressed_;
    size_t size_ = 0;
};
