#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/avifile/av_handles.h"

// The frames of the first video stream of a movie file, decoded by libavcodec and turned
// into pictures by libswscale. Any frame can be fetched: the decoder starts again at the
// key frame before it and decodes forward, so every frame is exact whatever the codec's
// key-frame interval; fetching the next frame costs one decode.
//
// A movie without an index (a file cut short) is read through once at open to count its
// frames; its frames are then reached by reading from the start.
class MovieDecoder {
  public:
    // Opens the file with libavformat's AVI demuxer (no other). Throws Error naming the file
    // and the cause when it cannot be read or holds no video stream the installed
    // libavcodec decodes.
    explicit MovieDecoder(const std::string& path);
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    int64_t FrameCount() const { return static_cast<int64_t>(frames_.size()); }
    double FrameRate() const { return frameRate_; }
    QSize Size() const { return size_; }

    // Frame n (0 <= n < FrameCount()) as an opaque 32-bit picture of Size(). A frame that
    // cannot be decoded (damaged data) leaves the picture of the last one that could; the
    // result is false then. Decodes without making pictures of the frames passed on the way.
    // Throws Error as the constructor does when reaching the frame means opening the file
    // again (a movie without an index, going back) and that fails; the decoder stays
    // usable, the picture stays, and the next Fetch tries the opening again.
    bool Fetch(int64_t n);
    // The picture of the last frame fetched (null before the first).
    const QImage& Picture() const { return picture_; }
    // The number of the frame in Picture(); -1 before the first.
    int64_t PictureNumber() const { return pictureNumber_; }

  private:
    struct FrameEntry {
        int64_t timestamp;  // the packet's time stamp in the stream's time base
        bool key;
    };

    struct Input {
        AvInputContextPtr format;
        int stream;    // the video stream
        bool indexed;  // the file's own index lists its frames
    };
    // The file opened for reading, placed at its first packet.
    Input openInput() const;
    void listFrames();
    // Places the demuxer so that the next frame decoded is frame k (a key frame). Throws
    // Error when the file has to be opened again and cannot be.
    void restartAt(int64_t k);
    // Decodes the next frame into frame_; false at the end of the movie.
    bool decodeNext();
    // The number of the frame in frame_.
    int64_t numberOfDecoded(int64_t counted) const;
    // Turns frame_ into Picture() as frame number; false where it cannot.
    bool makePicture(int64_t number);

    std::string path_;
    AvInputContextPtr format_;
    AvCodecContextPtr codec_;
    AvPacketPtr packet_;
    AvFramePtr frame_;
    SwsContextPtr scaler_;
    int stream_ = -1;
    bool indexed_ = false;  // the file's own index lists the frames
    bool drained_ = false;  // the decoder was given the end of the stream
    std::vector<FrameEntry> frames_;
    double frameRate_ = 30;
    QSize size_;
    static constexpr int64_t kUnknownPlace = -1;
    int64_t nextNumber_ = 0;  // number of the frame decodeNext() gives next, or kUnknownPlace
    QImage picture_;
    int64_t pictureNumber_ = -1;
};
