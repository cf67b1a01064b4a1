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

// Size limits found by encoding frames of growing size (noise, the worst case for the bit
// budget) with the installed encoders and decoding them back: JPEG stops at 65500 a side,
// MPEG-4 Part 2 at 8190 (13-bit fields, even sizes), x264 at 16384; the others are held to
// 65535. Beyond about 40 million pixels libavcodec 59's Motion JPEG and FFVHuff encoders
// crash or write broken frames: those two are held to 8192 x 4096 pixels in all (8K UHD
// fits). Motion JPEG keeps that limit with libjpeg-turbo's frames: libavcodec decodes them in
// the preview, and larger ones were not tried. So is FFV1, whose frame of 16384 x 16128 pixels of
// noise ffmpeg did not read back. x264 is held to the frame size of H.264's highest levels (6
// to 6.2): larger frames are written, but out of every level. The other codecs go up to
// libavcodec's own limit (LibavcodecTakesSize).
constexpr int64_t kCrashFreePixels = int64_t{8192} * 4096;
constexpr int64_t kLevel62Macroblocks = 139264;

const std::vector<CodecRow>& table() {
    static const std::vector<CodecRow> rows = {
        {.fcc = kFccUncompressed,
         .name = "非圧縮 (フルフレーム)",
         .encoder = "rawvideo",
         .pixelFormat = "bgr24",
         .maxWidth = 65535,
         .maxHeight = 65535,
         .lossless = true},
        {.fcc = mmioFOURCC('M', 'J', 'P', 'G'),
         .name = "Motion JPEG",
         .encoder = "mjpeg",
         .libjpeg = true,
         .pixelFormat = "yuvj444p",
         .maxWidth = 65500,
         .maxHeight = 65500,
         .maxPixels = kCrashFreePixels,
         .usesQuality = true,
         .defaultQuality = 9000},
        // Ut Video would compress as well, but libavcodec 59 writes frames of odd width and
        // height that its own decoder rejects ("Incorrect slice size").
        {.fcc = mmioFOURCC('F', 'F', 'V', 'H'),
         .name = "FFVHuff RGB (可逆圧縮)",
         .encoder = "ffvhuff",
         .pixelFormat = "gbrp",
         .maxWidth = 65535,
         .maxHeight = 65535,
         .maxPixels = kCrashFreePixels,
         .lossless = true,
         .privateOptions = {{"pred", "median"}, {"context", "1"}}},
        {.fcc = mmioFOURCC('F', 'F', 'V', '1'),
         .name = "FFV1 (可逆圧縮)",
         .encoder = "ffv1",
         .pixelFormat = "bgr0",
         .maxWidth = 65535,
         .maxHeight = 65535,
         .maxPixels = kCrashFreePixels,
         .lossless = true,
         .sliceThreads = true,
         // Level 3 cuts each frame into slices (2 x 2 at every size that takes them), which
         // decoders take on threads of their own.
         .slicedOptions = {{"level", "3"}}},
        // libavcodec 59's MPEG-4 encoder loses the last chroma column and row of a frame of
        // odd width or height (and reads outside the frame for a width or height of 1), and
        // the format has no 4:4:4: even sizes only.
        {.fcc = mmioFOURCC('F', 'M', 'P', '4'),
         .name = "MPEG-4 Part 2",
         .encoder = "mpeg4",
         .pixelFormat = "yuv420p",
         .maxWidth = 8190,
         .maxHeight = 8190,
         .evenSizesOnly = true,
         .usesQuality = true,
         .defaultQuality = 9300,
         .usesKeyFrames = true,
         .usesDataRate = true,
         .sliceThreads = true},
        {.fcc = mmioFOURCC('H', '2', '6', '4'),
         .name = "H.264 (x264)",
         .encoder = "libx264",
         .pixelFormat = "yuv420p",
         .oddPixelFormat = "yuv444p",
         .maxWidth = 16384,
         .maxHeight = 16384,
         .maxMacroblocks = kLevel62Macroblocks,
         .usesQuality = true,
         .defaultQuality = 6500,
         .qualityByCrf = true,
         .usesKeyFrames = true,
         .usesDataRate = true,
         .sliceThreads = true,
         .privateOptions = {{"preset", "veryfast"}, {"tune", "zerolatency"}}},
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

int64_t macroblocks(int64_t side) {
    return (side + 15) / 16;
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
    return row.fcc == kFccUncompressed || row.libjpeg ||
           avcodec_find_encoder_by_name(row.encoder) != nullptr;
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

bool LibavcodecTakesSize(int64_t width, int64_t height) {
    return (width + 128) * (height + 128) < kLibavcodecPictureLimit;
}

bool CodecTakesSize(const CodecRow& row, int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= row.maxWidth && height <= row.maxHeight &&
           (row.maxPixels == 0 || width * height <= row.maxPixels) &&
           (row.maxMacroblocks == 0 ||
            macroblocks(width) * macroblocks(height) <= row.maxMacroblocks) &&
           (!row.evenSizesOnly || (width % 2 == 0 && height % 2 == 0)) &&
           LibavcodecTakesSize(width, height);
}

std::string CodecSizeLimitText(const CodecRow& row) {
    const std::string sides =
        "幅 " + std::to_string(row.maxWidth) + "、高さ " + std::to_string(row.maxHeight);
    if (row.maxPixels != 0)
        return sides + "、合わせて " + std::to_string(row.maxPixels) + " 画素まで";
    if (row.maxMacroblocks != 0)
        return sides + "、合わせて " + std::to_string(row.maxMacroblocks) +
               " マクロブロック (16 x 16 画素) まで";
    return sides + " まで、(幅 + 128) x (高さ + 128) が " +
           std::to_string(kLibavcodecPictureLimit) + " 未満";
}

std::string CodecSizeRefusal(const CodecRow& row, int64_t width, int64_t height) {
    return std::string("「") + row.name + "」で扱える画像の大きさは " + CodecSizeLimitText(row) +
           (row.evenSizesOnly ? "で、幅も高さも偶数に限ります" : "です") + " (この動画は " +
           std::to_string(width) + " x " + std::to_string(height) + ")";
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
    // Into YUV the conversion computes every pixel and gains from threads; into planar or
    // padded RGB it only moves bytes, which one thread does as fast as two for less CPU.
    s.conversionThreads = s.pixelFormat.starts_with("yuv") ? sliceThreadCount(height) : 1;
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
        if (row.qualityByCrf)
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
