#pragma once

#include <QImage>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/decoded_frames.h"
#include "platform/media/frame_pictures.h"
#include "platform/media/movie_stream.h"

// Any frame of a movie as a picture. A frame is decoded from the key frame before it (or
// on from the frame decoded last, where that is on the way), so every frame is exact
// whatever the codec's key-frame interval; the frames decoded on the way are kept as
// decoded (DecodedFrames, in the codec's own pixel format) while they are near the frame in
// view, so that going back to them, or on to the next, costs no decoding.
//
// Memory: at most kKeptBytes of decoded frames (82 frames of 1920 x 1080 in 4:2:0, as
// MPEG-4 and H.264 give them: the group of pictures in view and the one before it at the
// default key frame every 30 frames; 30 such frames in planar RGB, as FFVHuff gives them).
// Used by one thread at a time.
class MovieDecoder {
  public:
    static constexpr size_t kKeptBytes = size_t{256} << 20;

    // Opens the movie as MovieStream does (and throws as it does).
    explicit MovieDecoder(const std::string& path, size_t keptBytes = kKeptBytes);

    int64_t FrameCount() const { return stream_.FrameCount(); }
    double FrameRate() const { return stream_.FrameRate(); }
    QSize Size() const { return stream_.Size(); }

    // Frame n (0 <= n < FrameCount()) as an opaque 32-bit picture of Size(). A frame that
    // cannot be decoded (damaged data) leaves the picture of the last one that could; the
    // result is false then. Throws Error when reaching the frame means opening the file
    // again (a movie without an index, going back) and that fails; the decoder stays
    // usable, the picture stays, and the next Fetch tries the opening again.
    bool Fetch(int64_t n);
    // The picture of the last frame fetched (null before the first).
    const QImage& Picture() const { return picture_; }
    // The number of the frame in Picture(); -1 before the first.
    int64_t PictureNumber() const { return pictureNumber_; }

    // Fetch in steps, for a caller that has other work between them (frame_reader.h).

    // The frame in view: the decoded frames nearest it are kept.
    void SetFocus(int64_t n) { kept_.SetFocus(n); }
    // Decoding for playback, or for single frames (MovieStream::SetPlayback).
    void SetPlayback(bool playback) { stream_.SetPlayback(playback); }
    enum class Progress { kThere, kOnTheWay, kUnreachable };
    // One step toward frame n: a frame decoded, none where n is kept already. kThere once
    // n is kept; kUnreachable where n cannot be decoded. The steps toward one frame in a
    // row go back to a key frame at most once, so they end within one step per frame of
    // the movie, and one more, whatever the file holds. Throws Error as Fetch does.
    Progress DecodeToward(int64_t n);
    // Makes Picture() the kept frame n; false where n is not kept or has no picture.
    bool MakePicture(int64_t n);
    // The frames near n that a step either way or a seek close by asks for next, nearest
    // first: the next two, then two behind, or, going back, those behind back to the start
    // of the group of pictures before n's own (two at least); as far as the budget keeps
    // them beside n.
    std::vector<int64_t> Neighbours(int64_t n, bool goingBack) const;
    bool Kept(int64_t n) const { return kept_.Find(n) != nullptr; }
    // Whether decoding toward frame n goes on from the frame decoded last, without going
    // back to a key frame.
    bool GoesOnTo(int64_t n) const;
    // The key frame at or before frame n (0 <= n < FrameCount()).
    int64_t KeyFrameBefore(int64_t n) const { return stream_.KeyFrameBefore(n); }
    // How many decoded frames the budget keeps (decoded_frames.h).
    int64_t Capacity() const { return kept_.Capacity(); }

  private:
    Progress step(int64_t n);

    MovieStream stream_;
    DecodedFrames kept_;
    FramePictures pictures_;
    QImage picture_;
    int64_t pictureNumber_ = -1;
    // The frame the steps in a row go toward (-1 after the last reached it or gave up),
    // and whether they went back to a key frame for it already.
    int64_t target_ = -1;
    bool restarted_ = false;
};
