#include "platform/media/movie_decoder.h"

#include <algorithm>

#include "platform/errors/error.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& cause) {
    throw Error(path + " を再生できません: " + cause);
}

// libswscale's SIMD converters store whole blocks of pixels: a row of a narrow picture is
// written past its width (8 pixels at least, whatever the width), and the last row past
// the end of a plainly sized picture. The scaler's picture has rows of whole 64-byte
// blocks and a spare block after the last row.
constexpr qsizetype kScalerRowAlign = 64;
constexpr qsizetype kScalerTail = 64;

qsizetype ScalerStride(const QSize& size) {
    const qsizetype row = qsizetype{size.width()} * 4;
    return (row + kScalerRowAlign - 1) / kScalerRowAlign * kScalerRowAlign;
}

QImage ScalerTarget(const QSize& size) {
    const qsizetype stride = ScalerStride(size);
    const auto bytes = static_cast<size_t>(stride * size.height() + kScalerTail);
    auto* data = static_cast<uchar*>(av_malloc(bytes));
    if (data == nullptr)
        return QImage();
    return QImage(
        data, size.width(), size.height(), stride, QImage::Format_RGB32,
        [](void* block) { av_free(block); }, data);
}

// The picture can take the scaler's output in place: of the size, with the padded rows,
// and not shared (writing to a shared picture would copy it into plain rows first).
bool ScalerCanWrite(QImage& picture, const QSize& size) {
    return picture.size() == size && picture.bytesPerLine() == ScalerStride(size) &&
           picture.isDetached();
}

}  // namespace

MovieDecoder::MovieDecoder(const std::string& path)
    : path_(path), packet_(av_packet_alloc()), frame_(av_frame_alloc()) {
    if (!packet_ || !frame_)
        fail(path_, AvErrorText(AVERROR(ENOMEM)));
    Input input = openInput();
    format_ = std::move(input.format);
    stream_ = input.stream;
    indexed_ = input.indexed;
    const AVStream* stream = format_->streams[stream_];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr)
        fail(path_, "この映像の形式を読めるデコーダーがありません");
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_)
        fail(path_, AvErrorText(AVERROR(ENOMEM)));
    int result = avcodec_parameters_to_context(codec_.get(), stream->codecpar);
    if (result >= 0) {
        // Slice threads where the decoder has them: a frame in gives its picture at once.
        // Frame threads for the others (FFVHuff, MPEG-4): the pictures come a few packets
        // late, which the decoding loop takes in its stride, but playback keeps up.
        codec_->thread_count = 0;
        codec_->thread_type = (decoder->capabilities & AV_CODEC_CAP_SLICE_THREADS) != 0
                                  ? FF_THREAD_SLICE
                                  : FF_THREAD_FRAME;
        result = avcodec_open2(codec_.get(), decoder, nullptr);
    }
    if (result < 0)
        fail(path_, AvErrorText(result));
    const AVRational rate = av_guess_frame_rate(format_.get(), format_->streams[stream_], nullptr);
    if (rate.num > 0 && rate.den > 0)
        frameRate_ = av_q2d(rate);
    size_ = QSize(codec_->width, codec_->height);
    if (size_.isEmpty())
        fail(path_, "映像の大きさがわかりません");
    listFrames();
}

MovieDecoder::~MovieDecoder() = default;

MovieDecoder::Input MovieDecoder::openInput() const {
    // Our movies are AVI files: no other demuxer reads the file, whatever its bytes say.
    const AVInputFormat* avi = av_find_input_format("avi");
    if (avi == nullptr)
        fail(path_, "AVI を読めるライブラリがありません");
    AVFormatContext* raw = nullptr;
    int result = avformat_open_input(&raw, path_.c_str(), avi, nullptr);
    if (result < 0)
        fail(path_, AvErrorText(result));
    Input input{AvInputContextPtr(raw), -1, false};
    // What the file's own index lists; the demuxer adds the packets it reads later (while
    // the stream's details are looked for) to the same list.
    std::vector<bool> listed;
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        listed.push_back(avformat_index_get_entries_count(raw->streams[i]) > 0);
    result = avformat_find_stream_info(raw, nullptr);
    if (result < 0)
        fail(path_, AvErrorText(result));
    input.stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (input.stream < 0)
        fail(path_, "映像がありません");
    input.indexed = static_cast<size_t>(input.stream) < listed.size() &&
                    listed[static_cast<size_t>(input.stream)];
    return input;
}

void MovieDecoder::listFrames() {
    AVStream* stream = format_->streams[stream_];
    if (indexed_) {
        const int count = avformat_index_get_entries_count(stream);
        frames_.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
            frames_.push_back({entry->timestamp, (entry->flags & AVINDEX_KEYFRAME) != 0});
        }
        return;
    }
    // No index: every packet of the stream is one frame; only the first is known to be a
    // key frame.
    while (av_read_frame(format_.get(), packet_.get()) >= 0) {
        if (packet_->stream_index == stream_) {
            const int64_t ts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
            frames_.push_back({ts, frames_.empty()});
        }
        av_packet_unref(packet_.get());
    }
    restartAt(0);
}

void MovieDecoder::restartAt(int64_t k) {
    avcodec_flush_buffers(codec_.get());
    drained_ = false;
    if (indexed_ && av_seek_frame(format_.get(), stream_, frames_[static_cast<size_t>(k)].timestamp,
                                  AVSEEK_FLAG_BACKWARD) >= 0) {
        nextNumber_ = k;
        return;
    }
    // From the start: the file is opened again, which places the demuxer at its first
    // packet. Until that succeeds the place is unknown, so a failed opening (the file gone
    // or cut short) leaves the open file in place and is tried, and reported, again by the
    // next Fetch.
    nextNumber_ = kUnknownPlace;
    Input input = openInput();
    format_ = std::move(input.format);
    stream_ = input.stream;
    nextNumber_ = 0;
}

bool MovieDecoder::decodeNext() {
    for (;;) {
        const int result = avcodec_receive_frame(codec_.get(), frame_.get());
        if (result == 0)
            return true;
        if (result != AVERROR(EAGAIN) || drained_)
            return false;
        if (av_read_frame(format_.get(), packet_.get()) < 0) {
            drained_ = true;
            avcodec_send_packet(codec_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) {
            // A damaged packet gives no frame; the frames after it are numbered by their
            // time stamps.
            avcodec_send_packet(codec_.get(), packet_.get());
        }
        av_packet_unref(packet_.get());
    }
}

int64_t MovieDecoder::numberOfDecoded(int64_t counted) const {
    const int64_t ts = frame_->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
        return counted;
    const auto found =
        std::lower_bound(frames_.begin(), frames_.end(), ts,
                         [](const FrameEntry& entry, int64_t t) { return entry.timestamp < t; });
    if (found == frames_.end() || found->timestamp != ts)
        return counted;
    return found - frames_.begin();
}

bool MovieDecoder::Fetch(int64_t n) {
    if (n < 0 || n >= FrameCount())
        return false;
    if (n == pictureNumber_)
        return true;
    int64_t key = n;
    while (key > 0 && !frames_[static_cast<size_t>(key)].key)
        --key;
    if (nextNumber_ < key || nextNumber_ > n)
        restartAt(key);
    while (decodeNext()) {
        const int64_t number = numberOfDecoded(nextNumber_);
        nextNumber_ = number + 1;
        if (number == n)
            return makePicture(n);
        if (number > n)
            break;
    }
    return false;
}

bool MovieDecoder::makePicture(int64_t number) {
    const auto format = static_cast<AVPixelFormat>(frame_->format);
    const int width = frame_->width;
    const int height = frame_->height;
    // The size stays, so the filter only fills in chroma, and the fast one costs a third.
    // A frame whose own size is not the movie's (a damaged file) is scaled to the movie's.
    scaler_.reset(sws_getCachedContext(scaler_.release(), width, height, format, size_.width(),
                                       size_.height(), AV_PIX_FMT_RGB32, SWS_FAST_BILINEAR, nullptr,
                                       nullptr, nullptr));
    if (!scaler_)
        return false;
    const bool yuv = (av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_RGB) == 0;
    if (yuv) {
        const int* coefficients = sws_getCoefficients(frame_->colorspace);
        const int fullRange = frame_->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        sws_setColorspaceDetails(scaler_.get(), coefficients, fullRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    if (!ScalerCanWrite(picture_, size_))
        picture_ = ScalerTarget(size_);
    if (picture_.isNull())
        return false;
    uint8_t* const target[4] = {picture_.bits(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {static_cast<int>(picture_.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler_.get(), frame_->data, frame_->linesize, 0, height, target, targetStride);
    pictureNumber_ = number;
    return true;
}
