#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "platform/avifile/av_handles.h"

// Decoded frames kept by number within a budget of bytes, so that going back to a frame
// decoded a moment ago costs no decoding. The frames nearest the focus (the frame in view)
// stay: when the budget is exceeded, the farthest goes first, the one ahead of the focus on
// a tie (frames ahead come again by decoding on, those behind only from their key frame).
// The frame at the focus stays whatever the budget.
class DecodedFrames {
  public:
    explicit DecodedFrames(size_t budget) : budget_(budget) {}

    // Frame n, or null when it is not kept.
    const AVFrame* Find(int64_t n) const;
    void SetFocus(int64_t n);
    int64_t Focus() const { return focus_; }
    // Keeps the frame as frame n (in place of one kept under that number) and drops what no
    // longer fits the budget, the frame itself too when it is the farthest.
    void Keep(int64_t n, AvFramePtr frame);
    // How many frames of the size of the last one kept fit the budget (at least 1); 0
    // before the first.
    int64_t Capacity() const;
    size_t Bytes() const { return bytes_; }

  private:
    struct Kept {
        AvFramePtr frame;
        size_t bytes;
    };
    void fitBudget();

    size_t budget_;
    int64_t focus_ = 0;
    std::map<int64_t, Kept> frames_;
    size_t bytes_ = 0;
    size_t lastBytes_ = 0;
};
