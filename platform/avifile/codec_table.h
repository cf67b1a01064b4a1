#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/avifile/avifile.h"

// The codecs a movie can be compressed with: one table used by the compression dialog, the
// writer, the tests and the benchmark alike.
//
// How the compression options drive each encoder, with f = min(dwQuality, 10000) / 10000:
//
//   codec          quality              key frames               data rate
//   uncompressed   -                    every frame              -
//   Motion JPEG    qscale 31 - 29 f     every frame              -
//   FFVHuff RGB    - (lossless)         every frame              -
//   FFV1           - (lossless)         every frame              -
//   MPEG-4 Part 2  qscale 31 - 29 f     gop dwKeyFrameEvery      8 x dwBytesPerSecond bit/s
//   H.264 (x264)   crf 51 - 51 f        gop dwKeyFrameEvery      8 x dwBytesPerSecond bit/s
//
// - The quality applies with AVICOMPRESSF_QUALITY in dwFlags, the key-frame interval with
//   AVICOMPRESSF_KEYFRAMES, the data rate with AVICOMPRESSF_DATARATE. Without its flag a
//   setting takes the codec's default: defaultQuality (Motion JPEG 9000, qscale 5; MPEG-4
//   9300, qscale 4; H.264 6500, crf 17.85), a key frame every kDefaultKeyFrameEvery
//   frames, no data rate.
// - qscale (rounded) runs from 2, the finest, to 31; crf from 0, the best, to 51.
// - dwKeyFrameEvery is clamped to 1..kMaxKeyFrameEvery; 0 counts as unset. An encoder may
//   add key frames (x264 at scene changes); it never leaves a longer gap.
// - A data rate (clamped to kMinBytesPerSecond..kMaxBytesPerSecond) replaces the quality:
//   the encoder aims at that average rate.
// - Every codec runs without frame delay and without B-frames: each frame in gives its
//   compressed frame at once. Slice threads only, where the encoder has them.
// - Motion JPEG frames are compressed by libjpeg-turbo (jpeg_frames.h), one baseline JFIF
//   picture each, with the quantisation table libavcodec's Motion JPEG encoder takes for
//   the qscale, colour planes not subsampled.
// - Colours: RGB stays RGB for the lossless codecs; YUV is BT.601, full range for Motion JPEG
//   (JFIF), limited range for MPEG-4 and H.264, marked as such where the format can say it.

// One codec. Names of encoders and pixel formats are libavcodec's and libavutil's.
struct CodecRow {
    FOURCC fcc = 0;         // fccHandler of the options and the code in the file
    const char* name = "";  // shown in the compression dialog
    // libavcodec encoder; the uncompressed row stores frames. Where libjpeg is set, the
    // frames are libjpeg-turbo's and this names ffmpeg's encoder of the same format, which
    // the benchmarks compare against.
    const char* encoder = "";
    bool libjpeg = false;                  // compressed by libjpeg-turbo (jpeg_frames.h)
    const char* pixelFormat = "";          // the encoder's input
    const char* oddPixelFormat = nullptr;  // instead where the width or height is odd
    int maxWidth = 0;
    int maxHeight = 0;
    int64_t maxPixels = 0;       // width x height; 0: no limit of the codec's own
    int64_t maxMacroblocks = 0;  // 16 x 16 blocks, sides rounded up; 0: no such limit
    bool evenSizesOnly = false;
    bool lossless = false;
    bool usesQuality = false;
    int defaultQuality = 0;      // dwQuality the codec takes without AVICOMPRESSF_QUALITY
    bool qualityByCrf = false;   // the quality drives crf (x264), not qscale
    bool usesKeyFrames = false;  // false: every frame is a key frame
    bool usesDataRate = false;
    bool sliceThreads = false;
    std::vector<std::pair<std::string, std::string>> privateOptions{};  // fixed encoder options
    // Added where both sides are at least kMinSlicedSide: libavcodec 59's FFV1 slices
    // break on frames a few pixels wide or high.
    std::vector<std::pair<std::string, std::string>> slicedOptions{};
};

inline constexpr FOURCC kFccUncompressed = mmioFOURCC('D', 'I', 'B', ' ');
inline constexpr int kDefaultKeyFrameEvery = 30;
inline constexpr int kMinSlicedSide = 16;
inline constexpr int kMaxKeyFrameEvery = 30000;
inline constexpr int64_t kMinBytesPerSecond = 1024;
inline constexpr int64_t kMaxBytesPerSecond = 250'000'000;

// Every row of the table, whether its encoder is installed or not.
std::span<const CodecRow> AllCodecs();

// The rows whose encoder the installed libavcodec has, in table order; the uncompressed row
// is always among them.
std::vector<const CodecRow*> OfferedCodecs();

// The row of an fccHandler (0 and "DIB " are the uncompressed row; letters compared without
// regard to case), offered or not; null for an unknown code.
const CodecRow* FindCodec(FOURCC fccHandler);

// Whether the installed libavcodec has the row's encoder.
bool CodecInstalled(const CodecRow& row);

// libavcodec's own limit on a picture, which its every encoder and decoder applies (and
// so the readers of an uncompressed movie): (width + 128) x (height + 128) below 2^28.
inline constexpr int64_t kLibavcodecPictureLimit = int64_t{1} << 28;
bool LibavcodecTakesSize(int64_t width, int64_t height);

// Whether the codec takes frames of width x height: within the row's limits and
// libavcodec's.
bool CodecTakesSize(const CodecRow& row, int64_t width, int64_t height);

// The row's limits in the user's words, to be followed by "です" or "で、...":
// "幅 65500、高さ 65500、合わせて 33554432 画素まで", "幅 16384、高さ 16384、合わせて 139264
// マクロブロック (16 x 16 画素) まで", "幅 65535、高さ 65535 まで、(幅 + 128) x (高さ + 128) が
// 268435456 未満".
std::string CodecSizeLimitText(const CodecRow& row);

// Why the codec does not take frames of width x height, in the user's words:
// "「<name>」で扱える画像の大きさは <CodecSizeLimitText>です (この動画は <w> x <h>)", with
// "で、幅も高さも偶数に限ります" in place of "です" for a codec of even sizes only.
std::string CodecSizeRefusal(const CodecRow& row, int64_t width, int64_t height);

// The pixel format of frames of that size.
const char* PixelFormatFor(const CodecRow& row, int width, int height);

// What the encoder is given for the options and frame size.
struct EncoderSettings {
    std::string encoder;
    std::string pixelFormat;
    int threads = 1;            // the encoder's slice threads
    int conversionThreads = 1;  // slice threads of the conversion into pixelFormat
    int keyFrameEvery = 1;      // gop size
    int64_t bitRate = 0;        // bits per second; 0: by quality
    int qscale = 0;             // 2..31; 0: not by qscale
    double crf = -1;            // 0..51; < 0: not by crf
    bool fullRange = false;     // full-range YUV (only meaningful for YUV)
    std::vector<std::pair<std::string, std::string>> privateOptions;
};
EncoderSettings SettingsFor(const CodecRow& row, const AVICOMPRESSOPTIONS& options, int width,
                            int height);

// The four characters of a code for messages ("MJPG"); "$" and hexadecimal where a
// character is not printable.
std::string FourccText(FOURCC fcc);
