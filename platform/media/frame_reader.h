#pragma once

#include <QImage>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/movie_decoder.h"

// Decodes a movie's frames on a thread of its own and hands their pictures to the GUI
// thread, so that the GUI thread waits for a decode only as long as it chooses to.
//
// The GUI thread asks for one frame (Show) or for the frames of playback (Play); a request
// replaces the one before it, and what came for that one and was not taken is dropped.
// `ready` is called on the reader's thread whenever something has come to Take. Between
// requests the reader decodes the neighbours of the frame in view (MovieDecoder::Neighbours),
// so that a step either way, or a seek close by, finds its frame decoded: the group of
// pictures behind only after a move back or a pause in playback, where steps back are
// likely, not after every seek.
//
// A failure to read the movie (Error) comes as a delivery carrying its text, any other
// failure as one carrying a text of its own; the reader then rests until the next request.
// The delivery is made, and `ready` called, outside any handler of the failure.
class FrameReader {
  public:
    using Clock = std::chrono::steady_clock;
    // Pictures of playback made ahead of their time, at most.
    static constexpr size_t kPicturesAhead = 2;
    // Frames of playback decoded ahead of the next picture, at most.
    static constexpr int64_t kDecodedAhead = 4;

    // Takes the open movie and starts the thread.
    FrameReader(std::unique_ptr<MovieDecoder> movie, std::function<void()> ready);
    // Stops the thread once the frame it is decoding is done: waits at most for one
    // frame's decode.
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    int64_t FrameCount() const { return frameCount_; }

    struct Delivery {
        int64_t number = -1;
        QImage picture;     // null where the frame cannot be decoded or read
        std::string error;  // where the movie cannot be read any more: Error's text
    };

    // Asks for the picture of frame n (0 <= n < FrameCount()).
    void Show(int64_t n);
    // Asks for the pictures of the frames from `first` on, in order, frame k being due at
    // start + (k - startFrame) / rate seconds. Behind the clock, the reader catches up: it
    // goes on from the last key frame that is due where there is one ahead (every frame of
    // an intra codec), and a frame whose successor is due already gets no picture unless
    // none has been made for a frame period (so that the picture moves on however slow the
    // decoding is).
    void Play(int64_t first, Clock::time_point start, int64_t startFrame, double rate);
    // Replaces the request: the reader decodes the neighbours of frame inView.
    void Rest(int64_t inView);
    // Rest, where the request is Play; nothing otherwise (a Show not yet delivered stays).
    void EndPlay(int64_t inView);
    // What has come for the current request, up to frame upTo, in order.
    std::vector<Delivery> Take(int64_t upTo);
    // Waits at most `bound` until something has come for the current request.
    bool WaitFor(std::chrono::milliseconds bound);

  private:
    struct Request {
        enum Kind { kShow, kPlay, kRest } kind = kRest;
        uint64_t id = 0;
        int64_t frame = 0;  // kShow: the frame; kPlay: the first; kRest: the one in view
        Clock::time_point start{};
        int64_t startFrame = 0;
        double rate = 30;
    };
    // The reader's own progress on the request it works on.
    struct Work {
        Request request;
        bool failed = false;
        bool shown = false;               // kShow: delivered
        std::vector<int64_t> neighbours;  // to decode, nearest first
        size_t neighbour = 0;
        int64_t next = 0;          // kPlay: the next frame to hand on
        int64_t aheadLimit = 0;    // kPlay: no decoding ahead from here on (a lost frame)
        Clock::time_point made{};  // kPlay: when the last picture was made
    };

    void run(std::stop_token stop);
    void replace(const Request& request);
    // Whether the work has a step to take, with `waiting` deliveries not yet taken.
    bool hasStep(const Work& work, size_t waiting) const;
    // Sets the work up for its request.
    void begin(Work& work);
    // The first frame of playback ahead that is not decoded yet; -1 where none is due.
    int64_t toDecodeAhead(const Work& work) const;
    // One step of the work: one frame decoded, or one picture made.
    void step(Work& work, size_t waiting);
    void stepShow(Work& work);
    void stepNeighbours(Work& work);
    void stepPlay(Work& work, size_t waiting);
    void deliver(const Work& work, Delivery delivery);

    std::unique_ptr<MovieDecoder> movie_;  // the reader thread's alone
    int64_t lastShown_ = 0;                // the reader thread's alone: the last Show's frame
    const int64_t frameCount_;
    const std::function<void()> ready_;
    std::mutex mutex_;
    std::condition_variable_any wake_;   // the reader: a request, a delivery taken
    std::condition_variable delivered_;  // the GUI thread: a delivery
    Request request_;                    // under mutex_
    std::deque<Delivery> deliveries_;    // under mutex_, for request_
    std::jthread thread_;  // last: started after, and stopped before, everything above
};
