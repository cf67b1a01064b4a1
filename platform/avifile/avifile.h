#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class QWidget;

// Our AVI file interface: the calls and structures the movie writer speaks, built on
// libavformat's AVI muxer (OpenDML, so files may pass 1 GiB and 4 GiB) and libavcodec's
// encoders. Every declaration here is our own.
//
// One file holds one video stream. The stream made by AVIFileCreateStream takes the stream
// header; AVIMakeCompressedStream puts a compressing stream over it, chosen by the
// compression options (codec_table.h); AVIStreamSetFormat on the compressing stream takes
// the 24-bit bottom-up frame format, opens the encoder and writes the file's header;
// AVIStreamWrite then puts one frame at a time into the file.
//
// Files and streams are reference-counted: each handle comes with one reference, a stream
// holds one on its file and a compressing stream one on the stream under it. The file is
// finished (index and trailer written, data flushed to disk) when its last reference is
// released. A file released before AVIStreamSetFormat is left as it was before
// AVIFileOpen: removed if AVIFileOpen created it, untouched otherwise. AVIStreamSetFormat
// empties an existing file before it writes the header; a file whose header could not be
// written is removed on release, whether it existed before or not.
//
// Every call returns a result code; a failing call also leaves its cause, in the user's
// words, for AVIGetErrorText(). One thread: the calls are not thread-safe.

using DWORD = uint32_t;
using LONG = int32_t;
using WORD = uint16_t;
using UINT = uint32_t;
using FOURCC = uint32_t;
using HRESULT = int32_t;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
    return static_cast<FOURCC>(static_cast<uint8_t>(a)) |
           static_cast<FOURCC>(static_cast<uint8_t>(b)) << 8 |
           static_cast<FOURCC>(static_cast<uint8_t>(c)) << 16 |
           static_cast<FOURCC>(static_cast<uint8_t>(d)) << 24;
}

constexpr FOURCC streamtypeVIDEO = mmioFOURCC('v', 'i', 'd', 's');

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

// The header of a stream, handed to AVIFileCreateStream.
struct AVISTREAMINFO {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwCaps;
    WORD wPriority;
    WORD wLanguage;
    DWORD dwScale;
    DWORD dwRate;  // dwRate / dwScale frames per second
    DWORD dwStart;
    DWORD dwLength;
    DWORD dwInitialFrames;
    DWORD dwSuggestedBufferSize;
    DWORD dwQuality;
    DWORD dwSampleSize;
    RECT rcFrame;
    DWORD dwEditCount;
    DWORD dwFormatChangeCount;
    char szName[64];
};

// The compression options of a stream. What fccHandler, dwQuality, dwKeyFrameEvery,
// dwBytesPerSecond and dwFlags do to each codec is told in codec_table.h.
struct AVICOMPRESSOPTIONS {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwKeyFrameEvery;
    DWORD dwQuality;  // 0 (smallest) to 10000 (best)
    DWORD dwBytesPerSecond;
    DWORD dwFlags;  // AVICOMPRESSF_*
    void* lpFormat;
    DWORD cbFormat;
    void* lpParms;
    DWORD cbParms;
    DWORD dwInterleaveEvery;
};

// Which of the options apply (dwFlags).
constexpr DWORD AVICOMPRESSF_QUALITY = 0x0001;    // dwQuality
constexpr DWORD AVICOMPRESSF_DATARATE = 0x0002;   // dwBytesPerSecond
constexpr DWORD AVICOMPRESSF_KEYFRAMES = 0x0004;  // dwKeyFrameEvery

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: rows bottom-up
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
constexpr DWORD BI_RGB = 0;

// AVIFileOpen modes: the only one taken is OF_CREATE | OF_WRITE.
constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_CREATE = 0x1000;

// AVIStreamWrite flags.
constexpr DWORD AVIIF_KEYFRAME = 0x0010;

// AVISaveOptions flags: offer the key-frame interval, the data rate.
constexpr UINT ICMF_CHOOSE_KEYFRAME = 0x0001;
constexpr UINT ICMF_CHOOSE_DATARATE = 0x0002;

// Result codes: 0 is success, failures are negative.
constexpr HRESULT AviErrorCode(int n) {
    return static_cast<HRESULT>(0x80044000u | static_cast<uint32_t>(n));
}
constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_UNSUPPORTED = AviErrorCode(101);  // not a call this interface takes
constexpr HRESULT AVIERR_BADFORMAT = AviErrorCode(102);    // a frame format it cannot take
constexpr HRESULT AVIERR_MEMORY = AviErrorCode(103);
constexpr HRESULT AVIERR_INTERNAL = AviErrorCode(104);  // the encoder or muxer failed
constexpr HRESULT AVIERR_BADFLAGS = AviErrorCode(105);
constexpr HRESULT AVIERR_BADPARAM = AviErrorCode(106);
constexpr HRESULT AVIERR_BADSIZE = AviErrorCode(107);  // a frame size the codec cannot take
constexpr HRESULT AVIERR_BADHANDLE = AviErrorCode(108);
constexpr HRESULT AVIERR_FILEWRITE = AviErrorCode(111);
constexpr HRESULT AVIERR_FILEOPEN = AviErrorCode(112);
constexpr HRESULT AVIERR_NOCOMPRESSOR = AviErrorCode(113);  // codec unknown or not installed

struct AviFileObject;
struct AviStreamObject;
using PAVIFILE = AviFileObject*;
using PAVISTREAM = AviStreamObject*;

// Opening and closing of the library; the calls nest, each AVIFileInit matched by one
// AVIFileExit. The other calls work between them. When the process ends by exit() with
// files still open (a library that gives up, such as Qt's on a lost X connection), every
// file is finished as if its last reference were released, before the program's static
// objects go; a handle released after that is taken as released already.
void AVIFileInit();
void AVIFileExit();
// How many AVIFileInit calls are not matched yet.
int AVIFileInitCount();

// Creates the file for writing (mode OF_CREATE | OF_WRITE; handler must be null) and puts
// its handle with one reference into *ppfile (null on failure). An existing file of that
// name keeps its bytes until AVIStreamSetFormat empties it to write the header.
// AVIERR_FILEOPEN when it cannot be opened for writing (no permission, a missing folder, a
// directory of that name).
HRESULT AVIFileOpen(PAVIFILE* ppfile, const std::string& fileName, UINT mode, void* handler);

// Adds the video stream described by *psi (fccType streamtypeVIDEO, a rate and scale above
// 0, rcFrame of at least 1 x 1 pixels) and puts its handle into *ppavi.
// AVIERR_UNSUPPORTED for a second stream, AVIERR_BADFORMAT / AVIERR_BADSIZE for a header
// it cannot take.
HRESULT AVIFileCreateStream(PAVIFILE pfile, PAVISTREAM* ppavi, const AVISTREAMINFO* psi);

// Puts a compressing stream over the stream (the codec and its settings from *lpOptions)
// into *ppsCompressed. AVIERR_NOCOMPRESSOR for a codec that is unknown or not installed,
// AVIERR_BADSIZE for a frame size beyond the codec's limits. handler must be null.
HRESULT AVIMakeCompressedStream(PAVISTREAM* ppsCompressed, PAVISTREAM psSource,
                                const AVICOMPRESSOPTIONS* lpOptions, void* handler);

// Sets the frame format of a compressing stream, once, at position 0: a 40-byte
// BITMAPINFOHEADER of 24-bit BI_RGB bottom-up frames of the stream's size. Opens the
// encoder, empties the file and writes its header; when the header cannot be written, an
// existing file has already lost its bytes, and the release removes it.
HRESULT AVIStreamSetFormat(PAVISTREAM pavi, LONG lPos, const void* lpFormat, LONG cbFormat);

// Puts one frame (lSamples 1, cbBuffer bytes of the format set, rows bottom-up and padded
// to 4 bytes) at position lStart into the file: compressed, written and flushed to the file
// before the call returns, so the frames written survive the end of the process; the data
// reach the disk at least about once a second. Positions only grow; a gap is left as empty
// frames. The frame is indexed as a key frame exactly when the encoder made it one;
// dwFlags (AVIIF_KEYFRAME or 0) is not needed for that. *plSampWritten and
// *plBytesWritten, where given, get 1 and cbBuffer.
// AVIERR_FILEWRITE when the file cannot take the frame (a full disk, or the file was
// deleted): the file then ends with the frame before, and every later write fails the same
// way. Room for the index and trailer is kept with every frame, so a movie whose frame
// found the disk full can still be finished with the frames before (where the file system
// can reserve room, as most can).
HRESULT AVIStreamWrite(PAVISTREAM pavi, LONG lStart, LONG lSamples, const void* lpBuffer,
                       LONG cbBuffer, DWORD dwFlags, LONG* plSampWritten, LONG* plBytesWritten);

// AVIStreamWrite for a frame where it lies, read in place: its top row starts at topRow
// and each next row rowStride bytes further (negative: bottom-up), 3 bytes a pixel, blue,
// green, red; the rows of the file are what AVIStreamWrite would write. AVIERR_BADSIZE
// for rows that overlap.
HRESULT AVIStreamWriteRows(PAVISTREAM pavi, LONG lStart, const uint8_t* topRow,
                           ptrdiff_t rowStride);

// Release one reference; the count of references left, or, when this release finishes the
// file and the finish fails (the index or trailer cannot be written), AVIERR_FILEWRITE.
// A null handle gives 0.
LONG AVIStreamRelease(PAVISTREAM pavi);
LONG AVIFileRelease(PAVIFILE pfile);

// The compression dialog: lets the user choose a codec and its settings for the stream,
// modally, over owner (may be null). uiFlags: ICMF_CHOOSE_KEYFRAME and
// ICMF_CHOOSE_DATARATE offer those settings. Only one stream: nStreams 1, ppavi[0] the
// stream, plpOptions[0] its options, on which the dialog opens (all zero: the uncompressed
// entry). OK leaves the choice there and gives 1; Cancel leaves them untouched and gives 0.
// lpFormat, cbFormat, lpParms, cbParms and dwInterleaveEvery are never touched.
intptr_t AVISaveOptions(QWidget* owner, UINT uiFlags, int nStreams, PAVISTREAM* ppavi,
                        AVICOMPRESSOPTIONS** plpOptions);

// The same dialog for one set of options, offering the codecs that take frames of width x
// height whatever the stream they will be used for (the codec set-up shows it over a
// throw-away movie of its own size for the recording to come).
intptr_t AVISaveOptionsForSize(QWidget* owner, UINT uiFlags, int width, int height,
                               AVICOMPRESSOPTIONS* options);

// The cause of the last failing call, in the user's words (Japanese; FFmpeg's own text
// where the cause came from FFmpeg). Kept until the next failure.
std::string AVIGetErrorText();

// How many files and streams are open (not yet released to their last reference).
int AVIOpenHandleCount();

// The frame size of a stream (rcFrame); 0 x 0 for a null handle.
void AVIStreamFrameSize(PAVISTREAM pavi, int* width, int* height);
