#include "platform/media/movie_decoder.h"

#include <algorithm>

namespace {

constexpr int64_t kAhead = 2;
constexpr int64_t kLeastBehind = 2;

}  // namespace

MovieDecoder::MovieDecoder(const std::string& path, size_t keptBytes)
    : stream_(path), kept_(keptBytes), pictures_(stream_.Size()) {}

bool MovieDecoder::Fetch(int64_t n) {
    if (n < 0 || n >= FrameCount())
        return false;
    if (n == pictureNumber_)
        return true;
    SetFocus(n);
    Progress progress = Progress::kOnTheWay;
    while (progress == Progress::kOnTheWay)
        progress = DecodeToward(n);
    return progress == Progress::kThere && MakePicture(n);
}

bool MovieDecoder::GoesOnTo(int64_t n) const {
    return stream_.NextNumber() >= stream_.KeyFrameBefore(n) && stream_.NextNumber() <= n;
}

MovieDecoder::Progress MovieDecoder::DecodeToward(int64_t n) {
    if (n != target_) {
        target_ = n;
        restarted_ = false;
    }
    const Progress progress = step(n);
    if (progress != Progress::kOnTheWay)
        target_ = -1;
    return progress;
}

MovieDecoder::Progress MovieDecoder::step(int64_t n) {
    if (Kept(n))
        return Progress::kThere;
    if (!GoesOnTo(n)) {
        // From the key frame before n, decoding only goes on toward n; a stream that would
        // need going back again (frames whose time stamps lie before that key frame, in a
        // damaged file) does not reach n.
        if (restarted_)
            return Progress::kUnreachable;
        stream_.RestartAt(stream_.KeyFrameBefore(n));
        restarted_ = true;
    }
    MovieStream::Decoded decoded = stream_.Next();
    if (!decoded.frame || decoded.number > n)
        return Progress::kUnreachable;
    kept_.Keep(decoded.number, std::move(decoded.frame));
    if (decoded.number < n)
        return Progress::kOnTheWay;
    return Kept(n) ? Progress::kThere : Progress::kUnreachable;
}

bool MovieDecoder::MakePicture(int64_t n) {
    const AVFrame* frame = kept_.Find(n);
    if (frame == nullptr)
        return false;
    QImage picture = pictures_.Make(*frame);
    if (picture.isNull())
        return false;
    picture_ = std::move(picture);
    pictureNumber_ = n;
    return true;
}

std::vector<int64_t> MovieDecoder::Neighbours(int64_t n, bool goingBack) const {
    std::vector<int64_t> frames;
    const int64_t last = FrameCount() - 1;
    if (n < 0 || n > last)
        return frames;
    const int64_t room = kept_.Capacity() - 1;
    for (int64_t k = n + 1; k <= std::min(n + kAhead, last) && std::ssize(frames) < room; ++k)
        frames.push_back(k);
    const int64_t groupStart = stream_.KeyFrameBefore(n);
    const int64_t groupBefore = groupStart > 0 ? stream_.KeyFrameBefore(groupStart - 1) : 0;
    const int64_t behind = goingBack ? std::max(n - groupBefore, kLeastBehind) : kLeastBehind;
    for (int64_t k = n - 1; k >= std::max<int64_t>(0, n - behind) && std::ssize(frames) < room; --k)
        frames.push_back(k);
    return frames;
}
