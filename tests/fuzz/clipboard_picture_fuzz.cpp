// The decoding of clipboard pictures: arbitrary bytes, as a program may offer them under
// any picture type (PNG first, bitmaps with and without their file header, the others Qt
// reads).

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/clipboard/clipboard_picture.h"
#include "platform/errors/error.h"

namespace {

constexpr int64_t kMostCheckedPixels = int64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const QImage picture = DecodeClipboardPicture(bytes);
        if (!picture.isNull() && int64_t{picture.width()} * picture.height() > kMostPicturePixels) {
            std::abort();  // larger than the program takes
        }
        // Every pixel is read, so that one the decoder left unwritten would show (of the
        // pictures that a few bytes can declare, up to a size that keeps each run quick).
        if (int64_t{picture.width()} * picture.height() > kMostCheckedPixels) {
            return 0;
        }
        const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
        volatile uint32_t sum = 0;
        for (int y = 0; y < argb.height(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x) {
                sum = sum + row[x];
            }
        }
    } catch (const Error&) {
        // a picture larger than the limit: refused with its message
    }
    return 0;
}
