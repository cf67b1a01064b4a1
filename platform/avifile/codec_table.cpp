#include "platform/avifile/codec_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Size limits found by encoding frames of growing size with the installed encoders and
// decoding them back: Motion JPEG stops at 65500 a side, MPEG-4 Part 2 at 8190 (13-bit
// fields, even sizes), x264 at 16384; the others are held to 65535. Every codec is held to
// 8192 x 8192 pixels in all, which keeps a frame within what libavcodec accepts and within
// memory (an uncompressed frame of that size is 192 MiB).
constexpr int64_t kMaxPixels = int64_t{8192} * 8192;

const std::vector<CodecRow>& table() {
    static const std::vector<CodecRow> rows = {
        {kFccUncompressed,
         "非圧縮 (フルフレーム)",
         "rawvideo",
         "bgr24",
         nullptr,
         65535,
         65535,
         kMaxPixels,
         true,
         false,
         0,
         false,
         false,
         false,
         false,
         {},
         {}},
        {mmioFOURCC('M', 'J', 'P', 'G'),
         "Motion JPEG",
         "mjpeg",
         "yuvj444p",
         nullptr,
         65500,
         65500,
         kMaxPixels,
         false,
         true,
         9000,
         false,
         false,
         true,
         false,
         {},
         {}},
        {mmioFOURCC('U', 'L', 'R', 'G'),
         "Ut Video RGB (可逆圧縮)",
         "utvideo",
         "gbrp",
         nullptr,
         65535,
         65535,
         kMaxPixels,
         true,
         false,
         0,
         false,
         false,
         false,
         false,
         {},
         {}},
        {mmioFOURCC('F', 'F', 'V', '1'),
         "FFV1 (可逆圧縮)",
         "ffv1",
         "bgr0",
         nullptr,
         65535,
         65535,
         kMaxPixels,
         true,
         false,
         0,
         false,
         false,
         true,
         false,
         {},
         {{"level", "3"}}},
        // libavcodec 59's MPEG-4 encoder loses the last chroma column and row of a frame
        // of odd width or height (and reads outside the frame for a width or height of 1),
        // and the format has no 4:4:4: even sizes only.
        {mmioFOURCC('F', 'M', 'P', '4'),
         "MPEG-4 Part 2",
         "mpeg4",
         "yuv420p",
         nullptr,
         8190,
         8190,
         kMaxPixels,
         false,
         true,
         9000,
         true,
         true,
         true,
         true,
         {},
         {}},
        {mmioFOURCC('H', '2', '6', '4'),
         "H.264 (x264)",
         "libx264",
         "yuv420p",
         "yuv444p",
         16384,
         16384,
         kMaxPixels,
         false,
         true,
         5500,
         true,
         true,
         true,
         false,
         {{"preset", "veryfast"}, {"tune", "zerolatency"}},
         {}},
    };
    return rows;
}

FOURCC upperCase(FOURCC fcc) {
    FOURCC out = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = static_cast<int>((fcc >> (8 * i)) & 0xFF);
        out |= static_cast<FOURCC>(std::toupper(c)) << (8 * i);
    }
    return out;
}

int sliceThreadCount(int height) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Encoders that slice by macroblock rows cannot use more threads than rows.
    const int rows = (height + 15) / 16;
    return std::clamp(std::min(cores, 16), 1, std::max(rows, 1));
}

}  // namespace

std::span<const CodecRow> AllCodecs() {
    return table();
}

bool CodecInstalled(const CodecRow& row) {
    return row.fcc == kFccUncompressed || avcodec_find_encoder_by_name(row.encoder) != nullptr;
}

std::vector<const CodecRow*> OfferedCodecs() {
    std::vector<const CodecRow*> offered;
    for (const CodecRow& row : table()) {
        if (CodecInstalled(row))
            offered.push_back(&row);
    }
    return offered;
}

const CodecRow* FindCodec(FOURCC fccHandler) {
    if (fccHandler == 0)
        fccHandler = kFccUncompressed;
    for (const CodecRow& row : table()) {
        if (upperCase(row.fcc) == upperCase(fccHandler))
            return &row;
    }
    return nullptr;
}

bool CodecTakesSize(const CodecRow& row, int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= row.maxWidth && height <= row.maxHeight &&
           width * height <= row.maxPixels &&
           (!row.evenSizesOnly || (width % 2 == 0 && height % 2 == 0));
}

const char* PixelFormatFor(const CodecRow& row, int width, int height) {
    if (row.oddPixelFormat != nullptr && (width % 2 != 0 || height % 2 != 0))
        return row.oddPixelFormat;
    return row.pixelFormat;
}

EncoderSettings SettingsFor(const CodecRow& row, const AVICOMPRESSOPTIONS& options, int width,
                            int height) {
    EncoderSettings s;
    s.encoder = row.encoder;
    s.pixelFormat = PixelFormatFor(row, width, height);
    s.threads = row.sliceThreads ? sliceThreadCount(height) : 1;
    s.fullRange = s.pixelFormat.starts_with("yuvj");
    s.privateOptions = row.privateOptions;
    if (width >= kMinSlicedSide && height >= kMinSlicedSide)
        s.privateOptions.insert(s.privateOptions.end(), row.slicedOptions.begin(),
                                row.slicedOptions.end());

    s.keyFrameEvery = 1;
    if (row.usesKeyFrames) {
        s.keyFrameEvery = kDefaultKeyFrameEvery;
        if ((options.dwFlags & AVICOMPRESSF_KEYFRAMES) != 0 && options.dwKeyFrameEvery != 0)
            s.keyFrameEvery = static_cast<int>(
                std::min<DWORD>(options.dwKeyFrameEvery, static_cast<DWORD>(kMaxKeyFrameEvery)));
    }

    if (row.usesDataRate && (options.dwFlags & AVICOMPRESSF_DATARATE) != 0 &&
        options.dwBytesPerSecond != 0) {
        s.bitRate = 8 * std::clamp<int64_t>(options.dwBytesPerSecond, kMinBytesPerSecond,
                                            kMaxBytesPerSecond);
        return s;
    }
    if (row.usesQuality) {
        const DWORD quality = (options.dwFlags & AVICOMPRESSF_QUALITY) != 0
                                  ? std::min<DWORD>(options.dwQuality, 10000)
                                  : static_cast<DWORD>(row.defaultQuality);
        const double f = quality / 10000.0;
        if (std::string_view(row.encoder) == "libx264")
            s.crf = 51.0 - 51.0 * f;
        else
            s.qscale = static_cast<int>(std::lround(31.0 - 29.0 * f));
    }
    return s;
}

std::string FourccText(FOURCC fcc) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((fcc >> (8 * i)) & 0xFF);
        if (c < 0x20 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "$%X", fcc);
            return hex;
        }
        text += c;
    }
    return text;
}
