/*
 * Holds decoded frames in a map ordered by number and counts the bytes of their buffers. Keep and
 * SetFocus both end in fitBudget, which may erase entries, so a pointer from Find must not be used
 * after either call.
 */
#include "platform/media/decoded_frames.h"

#include <algorithm>
#include <iterator>

namespace {

// The memory the frame holds: its buffers, whatever part of them the picture uses.
size_t BytesOf(const AVFrame& frame) {
    size_t bytes = 0;
    for (const AVBufferRef* buffer : frame.buf) {
        if (buffer != nullptr)
            bytes += buffer->size;
    }
    for (int i = 0; i < frame.nb_extended_buf; ++i)
        bytes += frame.extended_buf[i]->size;
    return bytes;
}

}  // namespace

const AVFrame* DecodedFrames::Find(int64_t n) const {
    const auto found = frames_.find(n);
    return found != frames_.end() ? found->second.frame.get() : nullptr;
}

void DecodedFrames::SetFocus(int64_t n) {
    focus_ = n;
    fitBudget();
}

void DecodedFrames::Keep(int64_t n, AvFramePtr frame) {
    const size_t bytes = BytesOf(*frame);
    lastBytes_ = bytes;
    Kept& slot = frames_[n];
    // A new slot holds no frame and takes nothing off; a replaced one gives back its bytes first.
    bytes_ = bytes_ - (slot.frame ? slot.bytes : 0) + bytes;
    slot = Kept{std::move(frame), bytes};
    fitBudget();
}

int64_t DecodedFrames::Capacity() const {
    if (lastBytes_ == 0)
        return 0;
    return std::max<int64_t>(1, static_cast<int64_t>(budget_ / lastBytes_));
}

void DecodedFrames::fitBudget() {
    while (bytes_ > budget_ && !frames_.empty()) {
        const auto first = frames_.begin();
        const auto last = std::prev(frames_.end());
        const int64_t behind = focus_ - first->first;
        const int64_t ahead = last->first - focus_;
        const auto farthest = ahead >= behind ? last : first;
        // With focus 5 and frames 3 and 9, ahead is 4 and behind 2, so 9 goes. The focus is chosen
        // only when it is the last one left.
        if (farthest->first == focus_)
            return;
        bytes_ -= farthest->second.bytes;
        frames_.erase(farthest);
    }
}
