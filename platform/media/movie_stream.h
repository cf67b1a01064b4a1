#pragma once

#include <QSize>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/avifile/av_handles.h"

// The frames of the first video stream of a movie file as libavcodec decodes them: one
// after the other, from a key frame on. Used by one thread at a time.
//
// A movie without an index (a file cut short) is read through once at open to count its
// frames; its frames are then reached by reading from the start.
class MovieStream {
  public:
    // Opens the file with libavformat's AVI demuxer (no other). Throws Error naming the file
    // and the cause when it cannot be read or holds no video stream the installed
    // libavcodec decodes.
    explicit MovieStream(const std::string& path);
    ~MovieStream();
    MovieStream(const MovieStream&) = delete;
    MovieStream& operator=(const MovieStream&) = delete;

    int64_t FrameCount() const { return static_cast<int64_t>(frames_.size()); }
    double FrameRate() const { return frameRate_; }
    QSize Size() const { return size_; }
    // The key frame at or before frame n (0 <= n < FrameCount()).
    int64_t KeyFrameBefore(int64_t n) const;

    static constexpr int64_t kUnknownPlace = -1;
    // The number of the frame Next() gives, or kUnknownPlace.
    int64_t NextNumber() const { return nextNumber_; }
    // Places the stream so that Next() gives key frame k. Throws Error when the file has to
    // be opened again (a movie without an index, going back) and cannot be; the open file
    // then stays, the place is unknown, and the next RestartAt tries the opening again.
    void RestartAt(int64_t k);

    struct Decoded {
        int64_t number = -1;
        AvFramePtr frame;  // null at the end of the movie
    };
    // The next frame the decoder gives, numbered by its time stamp (the frames of a damaged
    // packet, for which the decoder gives none, are passed over).
    Decoded Next();

    // Decoding for playback, or for single frames (the default).
    //
    // Frame threads decode several frames at once, one each, where the decoder has them
    // (all of ours but Motion JPEG and DIB): playback keeps up, and so does the run from a
    // key frame to the frame sought in H.264 or MPEG-4. But the first picture comes only
    // after a frame for each thread, which a seek waits for where the run is short. So a
    // movie of key frames alone (FFVHuff, FFV1), which a decoder can start anywhere, is
    // decoded with slice threads (or one thread, where it has none) for single frames, and
    // with frame threads for playback. The switch places the stream anew: Next() gives no
    // frame before the next RestartAt.
    void SetPlayback(bool playback);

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
    // The decoder with the threads of these kinds (AVCodecContext::thread_type).
    static constexpr int kFrameThreads = FF_THREAD_FRAME | FF_THREAD_SLICE;
    static constexpr int kSliceThreads = FF_THREAD_SLICE;
    void openDecoder(int threadTypes);
    void listFrames();
    // Feeds the decoder until it gives a frame into frame; false at the end of the movie.
    bool receive(AVFrame* frame);
    // The number of the decoded frame, by its time stamp; counted where it has none.
    int64_t numberOf(const AVFrame& frame, int64_t counted) const;
    // The decoder starts anew: nothing given to it or held for it is left.
    void forgetInput();

    std::string path_;
    AvInputContextPtr format_;
    AvCodecContextPtr codec_;
    AvPacketPtr packet_;
    int stream_ = -1;
    bool indexed_ = false;          // the file's own index lists the frames
    bool drained_ = false;          // the decoder was given the end of the stream
    bool held_ = false;             // packet_ waits to be sent again (the decoder was full)
    bool switchesThreads_ = false;  // SetPlayback changes the decoder's threads
    bool playback_ = false;
    std::vector<FrameEntry> frames_;
    std::vector<int64_t> keyFrames_;  // the numbers of the key frames, ascending
    double frameRate_ = 30;
    QSize size_;
    int64_t nextNumber_ = 0;
};
