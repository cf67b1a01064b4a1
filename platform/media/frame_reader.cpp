/*
 * Runs one thread that works through the newest request in small steps. The GUI thread stores a
 * request under the mutex with a new id; run sees the id change, starts a fresh Work from a copy
 * and looks again after each step, so a request waits for one step at most. Results pass through
 * deliver into the queue that Take empties. Once the thread runs, it alone uses movie_, so
 * decoding goes on without the lock.
 */
#include "platform/media/frame_reader.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace {

// What is told of a failure that came as no std::exception, whose cause nothing names.
const char* const kUnknownFailure = "動画を再生できません: 原因のわからない失敗です";

}  // namespace

// Members are initialised in the order the class declares them, so movie_ is filled before
// frameCount_ asks it.
FrameReader::FrameReader(std::unique_ptr<MovieDecoder> movie, std::function<void()> ready)
    : movie_(std::move(movie)),
      frameCount_(movie_->FrameCount()),
      ready_(std::move(ready)),
      thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

// The thread is destroyed first: std::jthread requests a stop, which also ends the wait in run,
// and then joins.
FrameReader::~FrameReader() = default;

void FrameReader::replace(const Request& request) {
    {
        std::lock_guard lock(mutex_);
        // The caller's request carries id 0, so the count goes on from the stored one. The first
        // request gets 1, which differs from the 0 of the reader's initial Work and wakes it.
        const uint64_t id = request_.id + 1;
        request_ = request;
        request_.id = id;
        deliveries_.clear();
    }
    wake_.notify_all();
}

void FrameReader::Show(int64_t n) {
    Request request;
    request.kind = Request::kShow;
    request.frame = n;
    replace(request);
}

void FrameReader::Play(int64_t first, Clock::time_point start, int64_t startFrame, double rate) {
    Request request;
    request.kind = Request::kPlay;
    request.frame = first;
    request.start = start;
    request.startFrame = startFrame;
    request.rate = rate;
    replace(request);
}

void FrameReader::Rest(int64_t inView) {
    Request request;
    request.kind = Request::kRest;
    request.frame = inView;
    replace(request);
}

// The lock is released before Rest, because replace takes the same mutex, which is not recursive.
void FrameReader::EndPlay(int64_t inView) {
    {
        std::lock_guard lock(mutex_);
        if (request_.kind != Request::kPlay)
            return;
    }
    Rest(inView);
}

std::vector<FrameReader::Delivery> FrameReader::Take(int64_t upTo) {
    std::vector<Delivery> taken;
    {
        std::lock_guard lock(mutex_);
        // With 10, 11 and 12 queued, upTo 11 takes 10 and 11 and leaves 12 for a later call.
        while (!deliveries_.empty() && deliveries_.front().number <= upTo) {
            taken.push_back(std::move(deliveries_.front()));
            deliveries_.pop_front();
        }
    }
    // Playback stops making pictures while kPicturesAhead of them wait, so the room made here may
    // give the reader a step.
    if (!taken.empty())
        wake_.notify_all();
    return taken;
}

bool FrameReader::WaitFor(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return delivered_.wait_for(lock, bound, [this] { return !deliveries_.empty(); });
}

void FrameReader::deliver(const Work& work, Delivery delivery) {
    {
        std::lock_guard lock(mutex_);
        // The request may have been replaced during the step; its result is then dropped and
        // ready_ is not called.
        if (request_.id != work.request.id)
            return;
        deliveries_.push_back(std::move(delivery));
    }
    delivered_.notify_all();
    // Called with the mutex free, so that the callback may itself call Take.
    ready_();
}

void FrameReader::run(std::stop_token stop) {
    Work work;
    for (;;) {
        size_t waiting = 0;
        bool fresh = false;
        {
            std::unique_lock lock(mutex_);
            // This wait also returns on a stop request with the condition still false, hence the
            // check after it.
            wake_.wait(lock, stop, [&] {
                return request_.id != work.request.id || hasStep(work, deliveries_.size());
            });
            if (stop.stop_requested())
                return;
            if (request_.id != work.request.id) {
                work = Work{};
                work.request = request_;
                fresh = true;
            }
            waiting = deliveries_.size();
        }
        std::optional<std::string> failure;
        try {
            if (fresh)
                begin(work);
            step(work, waiting);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = kUnknownFailure;
        }
        if (!failure)
            continue;
        // The reader rests on this request; only what was asked for is reported, the
        // neighbours were not.
        work.failed = true;
        const bool asked = work.request.kind == Request::kPlay ||
                           (work.request.kind == Request::kShow && !work.shown);
        if (asked)
            deliver(work, Delivery{work.next, QImage(), *std::move(failure)});
    }
}

void FrameReader::begin(Work& work) {
    // Set before the calls on movie_, since run reports a failure under this number.
    work.next = work.request.frame;
    work.aheadLimit = frameCount_;
    movie_->SetFocus(work.request.frame);
    movie_->SetPlayback(work.request.kind == Request::kPlay);
    if (work.request.kind == Request::kRest)
        work.neighbours = movie_->Neighbours(work.request.frame, true);
}

// This must agree with step: if it were true where step had nothing to do, run would loop without
// sleeping. After a failure it stays false until a new request brings a fresh Work.
bool FrameReader::hasStep(const Work& work, size_t waiting) const {
    if (work.failed)
        return false;
    switch (work.request.kind) {
        case Request::kShow:
            return !work.shown || work.neighbour < work.neighbours.size();
        case Request::kRest:
            return work.neighbour < work.neighbours.size();
        case Request::kPlay:
            return (waiting < kPicturesAhead && work.next < frameCount_ &&
                    movie_->Kept(work.next)) ||
                   toDecodeAhead(work) >= 0;
    }
    return false;
}

void FrameReader::step(Work& work, size_t waiting) {
    switch (work.request.kind) {
        case Request::kShow:
            if (!work.shown)
                stepShow(work);
            else
                stepNeighbours(work);
            break;
        case Request::kRest:
            stepNeighbours(work);
            break;
        case Request::kPlay:
            stepPlay(work, waiting);
            break;
    }
}

void FrameReader::stepShow(Work& work) {
    const int64_t n = work.request.frame;
    // One call may not reach the frame. Leaving shown false then brings run back here, unless a
    // newer request has come meanwhile.
    const MovieDecoder::Progress progress = movie_->DecodeToward(n);
    if (progress == MovieDecoder::Progress::kOnTheWay)
        return;
    Delivery delivery{n, QImage(), ""};
    if (progress == MovieDecoder::Progress::kThere && movie_->MakePicture(n))
        delivery.picture = movie_->Picture();
    work.shown = true;
    // Compared before lastShown_ is updated: after Show(20), Show(19) passes true and Show(25)
    // false.
    work.neighbours = movie_->Neighbours(n, n < lastShown_);
    lastShown_ = n;
    deliver(work, std::move(delivery));
}

void FrameReader::stepNeighbours(Work& work) {
    if (work.neighbour >= work.neighbours.size())
        return;
    const int64_t k = work.neighbours[work.neighbour];
    // A neighbour that cannot be reached is passed over like one that is there; only one still on
    // the way is tried again.
    if (movie_->DecodeToward(k) != MovieDecoder::Progress::kOnTheWay)
        ++work.neighbour;
}

int64_t FrameReader::toDecodeAhead(const Work& work) const {
    // Only as far ahead as the budget keeps those frames beside the ones behind, so that
    // what is decoded ahead is not dropped again at once.
    const int64_t reach = std::clamp<int64_t>((movie_->Capacity() - 1) / 2, 0, kDecodedAhead);
    // A capacity of 7 gives a reach of 3, so with next at 10 the frames 10 to 13 are looked at. A
    // capacity of 0 or 1 gives 0, which leaves the next frame alone.
    const int64_t end = std::min({work.next + reach + 1, work.aheadLimit, frameCount_});
    for (int64_t k = work.next; k < end; ++k) {
        // A frame ahead that was dropped after all comes when it is the next.
        if (!movie_->Kept(k) && (k == work.next || movie_->GoesOnTo(k)))
            return k;
    }
    return -1;
}

// Each call either hands on or skips the next frame, when it is decoded and the queue has room, or
// decodes toward one frame ahead.
void FrameReader::stepPlay(Work& work, size_t waiting) {
    const Request& play = work.request;
    // At rate 30 with startFrame 0, frame 15 is due half a second after start.
    const auto dueAt = [&play](int64_t k) {
        const double seconds = static_cast<double>(k - play.startFrame) / play.rate;
        return play.start +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - play.start).count();
    const int64_t dueNow =
        std::min(frameCount_ - 1, play.startFrame + static_cast<int64_t>(elapsed * play.rate));
    // Behind the clock with the next frame still to decode: on from the last key frame due,
    // where there is one ahead. (A frame decoded already is handed on first.)
    if (dueNow > work.next && !movie_->Kept(work.next)) {
        const int64_t key = movie_->KeyFrameBefore(dueNow);
        // With next at 10, frame 40 due and a key frame at 36, playback goes on from 36; a key
        // frame at 8 would lead backward and is ignored.
        if (key > work.next && key < work.aheadLimit)
            work.next = key;  // the frames before it would all come too late
    }
    const int64_t n = work.next;
    if (waiting < kPicturesAhead && n < frameCount_ && movie_->Kept(n)) {
        const bool late = n + 1 < frameCount_ && now >= dueAt(n + 1);
        // At 25 frames per second the period is 40 ms: a late frame still gets its picture if the
        // last was made 50 ms ago, but not if 10 ms ago.
        const bool stale = now - work.made >= dueAt(1) - dueAt(0);
        if ((!late || stale) && movie_->MakePicture(n)) {
            work.made = now;
            deliver(work, Delivery{n, movie_->Picture(), ""});
        }
        // The frame counts as done even when no picture was made, so a skipped one leaves a gap in
        // the numbers delivered.
        work.next = n + 1;
        movie_->SetFocus(work.next);
        return;
    }
    const int64_t k = toDecodeAhead(work);
    if (k < 0)
        return;
    movie_->SetFocus(n);
    // Whether k is there or still on the way, the next round finds out through Kept and carries
    // on.
    if (movie_->DecodeToward(k) != MovieDecoder::Progress::kUnreachable)
        return;
    // A frame that cannot be decoded: playback goes past it; decoding ahead stops short of it.
    if (k == n)
        work.next = n + 1;
    else
        work.aheadLimit = k;
}
