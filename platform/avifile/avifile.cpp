/*
 * Turns calls on raw handles into one AVI movie. A file and its plain stream only record settings;
 * the format call on a compressing stream builds the coder, then the muxer, which writes the
 * header, and from then on frames pass from the stream's coder to the file's muxer. Two maps own
 * the live objects, and a handle is looked up there before it is followed. Inner code throws, and
 * one wrapper turns exceptions into result codes. Releases run down the chain from compressing
 * stream to plain stream to file.
 */
#include "platform/avifile/avifile.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <new>

#include "platform/avifile/avi_muxer.h"
#include "platform/avifile/codec_table.h"
#include "platform/avifile/failure.h"
#include "platform/avifile/frame_coder.h"
#include "platform/avifile/output_file.h"
#include "platform/bitmap/dib.h"

extern "C" {
#include <libavutil/log.h>
}

// AVIStreamSetFormat compares cbFormat and biSize with this sizeof, so padding in the struct would
// make it refuse a 40-byte header.
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct AviFileObject {
    LONG references = 1;
    std::unique_ptr<OutputFile> output;
    // Declared after output, so destroyed before it: the muxer writes through the file.
    std::unique_ptr<AviMuxer> muxer;  // from the header on
    // Stays true after the stream is released: a file takes one stream in its whole life.
    bool hasStream = false;
};

// Exactly one of file and source is set once the stream is registered. A coder exists only on a
// compressing stream, and only while the file's muxer exists too.
struct AviStreamObject {
    LONG references = 1;
    AviFileObject* file = nullptr;      // a stream made by AVIFileCreateStream holds a reference
    AviStreamObject* source = nullptr;  // a compressing stream holds one on the stream under it
    AVISTREAMINFO info{};
    AVRational timeBase{1, 1};
    const CodecRow* codec = nullptr;  // compressing streams
    AVICOMPRESSOPTIONS options{};
    std::unique_ptr<FrameCoder> coder;  // from the frame format on
    // One row with its padding, kept from the frame format to check the size of every buffer
    // written.
    int rowBytes = 0;
    // The lowest position the next frame may take; 64 bits, so that the one after the largest LONG
    // still fits.
    int64_t nextPosition = 0;

    int Width() const { return info.rcFrame.right - info.rcFrame.left; }
    int Height() const { return info.rcFrame.bottom - info.rcFrame.top; }
    // One step down at most, since AVIMakeCompressedStream refuses to stack compressing streams.
    AviFileObject& File() { return source != nullptr ? source->File() : *file; }
};

namespace {

// The library's state. Never destroyed: a handle may be released by a static object's
// destructor at the end of the process, after the exit handler below finished every file.
struct Library {
    int initCount = 0;
    std::string lastErrorText;
    // Keyed by the address given out as the handle: being in the map is what makes a handle valid.
    std::map<AviFileObject*, std::unique_ptr<AviFileObject>> liveFiles;
    std::map<AviStreamObject*, std::unique_ptr<AviStreamObject>> liveStreams;
};
Library& library = *new Library;
int& initCount = library.initCount;
std::string& lastErrorText = library.lastErrorText;
auto& liveFiles = library.liveFiles;
auto& liveStreams = library.liveStreams;

// Runs the body of a call and maps what it throws to a result code. bad_alloc is caught ahead of
// std::exception, its base, or it would come back as AVIERR_INTERNAL.
template <class Step>
HRESULT run(const Step& step) {
    try {
        step();
        return AVIERR_OK;
    } catch (const AviFailure& failure) {
        lastErrorText = failure.cause;
        return failure.code;
    } catch (const std::bad_alloc&) {
        lastErrorText = "メモリが足りません";
        return AVIERR_MEMORY;
    } catch (const std::exception& e) {  // e.g. no thread for the background sync
        lastErrorText = e.what();
        return AVIERR_INTERNAL;
    }
}

// Searches the map by address before following the pointer, so a handle that is no longer
// registered is refused without reading its memory.
AviFileObject& fileOf(PAVIFILE pfile) {
    if (pfile == nullptr || !liveFiles.contains(pfile))
        Fail(AVIERR_BADHANDLE, "AVI ファイルのハンドルが正しくありません");
    return *pfile;
}

AviStreamObject& streamOf(PAVISTREAM pavi) {
    if (pavi == nullptr || !liveStreams.contains(pavi))
        Fail(AVIERR_BADHANDLE, "AVI ストリームのハンドルが正しくありません");
    return *pavi;
}

std::string sizeText(int64_t width, int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The last reference of the file is gone: finish the movie, or leave no trace of one that
// never got its header.
LONG finishFile(std::unique_ptr<AviFileObject> file) {
    // The muxer is assigned only after its constructor has written the header, so null covers both
    // a format never set and a header that failed.
    if (!file->muxer) {
        file->output->Abandon();
        return 0;
    }
    const HRESULT result = run([&] { file->muxer->Finish(); });
    // Any failure becomes this one negative code, which cannot be mistaken for a count of
    // references; the exact cause stays in lastErrorText.
    return result == AVIERR_OK ? 0 : AVIERR_FILEWRITE;
}

LONG releaseFile(AviFileObject* pfile) {
    if (pfile == nullptr || !liveFiles.contains(pfile))
        return 0;
    if (--pfile->references > 0)
        return pfile->references;
    // The object leaves the map before the movie is finished, so the handle is spent even when the
    // finish fails.
    auto owned = std::move(liveFiles.extract(pfile).mapped());
    return finishFile(std::move(owned));
}

LONG releaseStream(AviStreamObject* pavi) {
    if (pavi == nullptr || !liveStreams.contains(pavi))
        return 0;
    if (--pavi->references > 0)
        return pavi->references;
    auto owned = std::move(liveStreams.extract(pavi).mapped());
    LONG flushed = 0;
    // The coder is finished while the source and the file are still held: it writes through the
    // file's muxer, and File() walks the source to reach it.
    if (owned->coder) {
        const HRESULT result = run([&] { owned->coder->Finish(*owned->File().muxer); });
        flushed = result == AVIERR_OK ? 0 : AVIERR_FILEWRITE;
        owned->coder.reset();
    }
    // Either release may be the last of the file and report its finish.
    const LONG below = owned->source != nullptr ? releaseStream(owned->source) : 0;
    const LONG file = owned->file != nullptr ? releaseFile(owned->file) : 0;
    // The failure nearest the top wins. A positive count from below is dropped, because this
    // stream itself is gone: if the caller still holds the source, below is 1 and the result is 0.
    return flushed < 0 ? flushed : below < 0 ? below : (file < 0 ? file : 0);
}

// Releases every reference still held, from the top down as their holders would:
// compressing streams, the streams under them, then the files, which are finished.
void releaseEverything() {
    for (const bool compressing : {true, false}) {
        // The search starts over after each release, which may erase streams and so invalidate
        // iterators. A stream with two references is simply found twice.
        for (;;) {
            const auto held = std::find_if(liveStreams.begin(), liveStreams.end(), [&](auto& s) {
                return (s.second->source != nullptr) == compressing;
            });
            if (held == liveStreams.end())
                break;
            releaseStream(held->first);
        }
    }
    // No stream is left to hold a file here, so each round drops one of the callers' own
    // references until the last one finishes the file.
    while (!liveFiles.empty())
        releaseFile(liveFiles.begin()->first);
}

}  // namespace

void AVIFileInit() {
    // The level is only ever lowered: a program that already chose a quieter one keeps it.
    if (initCount++ == 0 && av_log_get_level() > AV_LOG_ERROR) {
        // Encoders report their set-up on every movie; keep FFmpeg to its errors.
        av_log_set_level(AV_LOG_ERROR);
    }
    // A movie still open when exit() ends the process is finished before static objects
    // are destroyed. Objects made before this registration are destroyed after the
    // handler runs: the codec table is made here for that.
    static const bool finishAtExit = (AllCodecs(), std::atexit(releaseEverything) == 0);
    // The static exists for its initializer, which runs once however often the library is opened.
    static_cast<void>(finishAtExit);
}

// Closes nothing. At a count of 0 AVIFileOpen refuses, but handles still open can be written and
// released; surplus calls are ignored.
void AVIFileExit() {
    if (initCount > 0)
        --initCount;
}

int AVIFileInitCount() {
    return initCount;
}

std::string AVIGetErrorText() {
    return lastErrorText;
}

HRESULT AVIFileOpen(PAVIFILE* ppfile, const std::string& fileName, UINT mode, void* handler) {
    return run([&] {
        if (ppfile == nullptr)
            Fail(AVIERR_BADPARAM, "AVI ファイルの置き場所がありません");
        *ppfile = nullptr;
        if (initCount == 0)
            Fail(AVIERR_INTERNAL, "AVI ファイルのライブラリーが開かれていません");
        if (mode != (OF_CREATE | OF_WRITE))
            Fail(AVIERR_BADFLAGS, "AVI ファイルは新しく書くことだけができます");
        if (handler != nullptr)
            Fail(AVIERR_BADPARAM, "AVI ファイルのハンドラーは選べません");
        auto file = std::make_unique<AviFileObject>();
        file->output = OutputFile::Open(fileName);
        // Taken before the move below empties file. The output was opened first, so when that
        // throws no handle has been registered.
        AviFileObject* handle = file.get();
        liveFiles.emplace(handle, std::move(file));
        *ppfile = handle;
    });
}

HRESULT AVIFileCreateStream(PAVIFILE pfile, PAVISTREAM* ppavi, const AVISTREAMINFO* psi) {
    return run([&] {
        if (ppavi == nullptr || psi == nullptr)
            Fail(AVIERR_BADPARAM, "ストリームの情報がありません");
        *ppavi = nullptr;
        AviFileObject& file = fileOf(pfile);
        if (file.hasStream)
            Fail(AVIERR_UNSUPPORTED, "AVI ファイルに置けるストリームは一つだけです");
        if (psi->fccType != streamtypeVIDEO)
            Fail(AVIERR_UNSUPPORTED, "映像以外のストリームは扱えません");
        // With both values within INT32_MAX, av_reduce can store the ratio exactly instead of
        // approximating it.
        if (psi->dwScale == 0 || psi->dwRate == 0 || psi->dwScale > INT32_MAX ||
            psi->dwRate > INT32_MAX)
            Fail(AVIERR_BADFORMAT, "フレームレートが正しくありません");
        // Subtracted in 64 bits, since edges at -2147483648 and 2147483647 lie 4294967295 apart,
        // beyond a LONG. After the check below, Width() and Height() can subtract in int without
        // overflow.
        const int64_t width = int64_t{psi->rcFrame.right} - psi->rcFrame.left;
        const int64_t height = int64_t{psi->rcFrame.bottom} - psi->rcFrame.top;
        if (width < 1 || height < 1 || width > INT32_MAX / 4 || height > INT32_MAX / 4)
            Fail(AVIERR_BADSIZE, "画像の大きさ " + sizeText(width, height) + " は扱えません");
        auto stream = std::make_unique<AviStreamObject>();
        stream->file = &file;
        stream->info = *psi;
        // The time base is seconds per frame, the inverse of the rate: dwRate 50 with dwScale 2
        // gives 1/25.
        av_reduce(&stream->timeBase.num, &stream->timeBase.den, psi->dwScale, psi->dwRate,
                  INT32_MAX);
        // Given back by releaseFile in releaseStream, so the file outlives its stream even if the
        // caller releases the file first.
        ++file.references;
        file.hasStream = true;
        AviStreamObject* handle = stream.get();
        liveStreams.emplace(handle, std::move(stream));
        *ppavi = handle;
    });
}

HRESULT AVIMakeCompressedStream(PAVISTREAM* ppsCompressed, PAVISTREAM psSource,
                                const AVICOMPRESSOPTIONS* lpOptions, void* handler) {
    return run([&] {
        if (ppsCompressed == nullptr || lpOptions == nullptr)
            Fail(AVIERR_BADPARAM, "圧縮の設定がありません");
        *ppsCompressed = nullptr;
        AviStreamObject& source = streamOf(psSource);
        if (source.source != nullptr || handler != nullptr)
            Fail(AVIERR_UNSUPPORTED, "圧縮するストリームの上には置けません");
        if (lpOptions->fccType != 0 && lpOptions->fccType != streamtypeVIDEO)
            Fail(AVIERR_UNSUPPORTED, "映像以外の圧縮は扱えません");
        const CodecRow* codec = FindCodec(lpOptions->fccHandler);
        if (codec == nullptr)
            Fail(AVIERR_NOCOMPRESSOR,
                 "コーデック " + FourccText(lpOptions->fccHandler) + " はありません");
        // A codec in the table may still lack its encoder in the FFmpeg in use, so this is asked
        // apart from the lookup.
        if (!CodecInstalled(*codec))
            Fail(AVIERR_NOCOMPRESSOR, std::string("コーデック「") + codec->name +
                                          "」は使えません (FFmpeg にエンコーダー " +
                                          codec->encoder + " がありません)");
        if (!CodecTakesSize(*codec, source.Width(), source.Height()))
            Fail(AVIERR_BADSIZE, CodecSizeRefusal(*codec, source.Width(), source.Height()));
        auto stream = std::make_unique<AviStreamObject>();
        stream->source = &source;
        stream->info = source.info;
        stream->info.fccHandler = codec->fcc;
        stream->timeBase = source.timeBase;
        stream->codec = codec;
        // Copied because the coder is built only in AVIStreamSetFormat; the pointers inside are
        // copied as pointers, not what they point to.
        stream->options = *lpOptions;
        ++source.references;
        AviStreamObject* handle = stream.get();
        liveStreams.emplace(handle, std::move(stream));
        *ppsCompressed = handle;
    });
}

HRESULT AVIStreamSetFormat(PAVISTREAM pavi, LONG lPos, const void* lpFormat, LONG cbFormat) {
    return run([&] {
        AviStreamObject& stream = streamOf(pavi);
        if (stream.source == nullptr)
            Fail(AVIERR_UNSUPPORTED, "フレーム形式は圧縮するストリームに設定します");
        // The coder is set as the last step of a successful call, so it marks the format as taken.
        if (stream.coder || lPos != 0)
            Fail(AVIERR_UNSUPPORTED, "フレーム形式は最初に一度だけ設定できます");
        if (lpFormat == nullptr || cbFormat != static_cast<LONG>(sizeof(BITMAPINFOHEADER)))
            Fail(AVIERR_BADFORMAT, "フレーム形式の大きさが正しくありません");
        const auto& format = *static_cast<const BITMAPINFOHEADER*>(lpFormat);
        const int width = stream.Width();
        const int height = stream.Height();
        // Rows are padded to 4 bytes: 5 pixels take 15 bytes, padded to 16, so a 5 x 3 frame must
        // give biSizeImage as 48 or leave it 0.
        const int64_t rowBytes = DibRowBytes(width);
        if (format.biSize != sizeof(BITMAPINFOHEADER) || format.biPlanes != 1 ||
            format.biBitCount != 24 || format.biCompression != BI_RGB ||
            (format.biSizeImage != 0 && format.biSizeImage != rowBytes * height))
            Fail(AVIERR_BADFORMAT, "フレーム形式は 24 ビットの非圧縮 RGB だけを扱えます");
        // A negative biHeight, the mark of top-down rows, fails here too, since Height() is at
        // least 1.
        if (format.biWidth != width || format.biHeight != height)
            Fail(AVIERR_BADFORMAT, "フレームの大きさ " + sizeText(format.biWidth, format.biHeight) +
                                       " がストリームの大きさ " + sizeText(width, height) +
                                       " と違います");
        AviFileObject& file = stream.File();
        // The coder comes first: the muxer needs its parameters, and creating the muxer is what
        // begins the file, so a coder that cannot be made leaves an existing file's bytes alone.
        auto coder = MakeFrameCoder(*stream.codec, stream.options, width, height, stream.timeBase);
        file.muxer = std::make_unique<AviMuxer>(*file.output, coder->Parameters(), stream.timeBase,
                                                coder->StoresBitmaps());
        // Set only now, because AVIStreamWrite and releaseStream take a coder as proof that the
        // muxer is there.
        stream.coder = std::move(coder);
        stream.rowBytes = static_cast<int>(rowBytes);
    });
}

namespace {

// Puts a frame whose top row lies at topRow, each next row rowStride bytes further.
void putFrame(AviStreamObject& stream, LONG lStart, const uint8_t* topRow, ptrdiff_t rowStride) {
    // Negative positions are refused here as well, since nextPosition starts at 0.
    if (lStart < stream.nextPosition)
        Fail(AVIERR_BADPARAM,
             "フレーム " + std::to_string(lStart) + " の位置にはもう書いてあります");
    stream.coder->Put(topRow, rowStride, lStart, *stream.File().muxer);
    // Reached only when Put did not throw. After frames at 0 and 5 this is 6, and positions 1 to 4
    // can no longer be filled.
    stream.nextPosition = int64_t{lStart} + 1;
}

}  // namespace

HRESULT AVIStreamWrite(PAVISTREAM pavi, LONG lStart, LONG lSamples, const void* lpBuffer,
                       LONG cbBuffer, DWORD dwFlags, LONG* plSampWritten, LONG* plBytesWritten) {
    return run([&] {
        AviStreamObject& stream = streamOf(pavi);
        if (!stream.coder)
            Fail(AVIERR_UNSUPPORTED, "フレーム形式が設定されていません");
        if ((dwFlags & ~AVIIF_KEYFRAME) != 0)
            Fail(AVIERR_BADFLAGS, "フレームの書き込みフラグが正しくありません");
        if (lSamples != 1 || lpBuffer == nullptr ||
            int64_t{cbBuffer} != int64_t{stream.rowBytes} * stream.Height())
            Fail(AVIERR_BADSIZE, "フレームは一度に一枚、フレーム形式どおりの大きさで書きます");
        const auto* buffer = static_cast<const uint8_t*>(lpBuffer);
        // The buffer starts with the bottom row, so the top row is its last: with 16-byte rows and
        // a height of 3 it starts at byte 32, and the stride is -16.
        const ptrdiff_t lastRow = static_cast<ptrdiff_t>(stream.Height() - 1) * stream.rowBytes;
        putFrame(stream, lStart, buffer + lastRow, -stream.rowBytes);
        if (plSampWritten != nullptr)
            *plSampWritten = 1;
        if (plBytesWritten != nullptr)
            *plBytesWritten = cbBuffer;
    });
}

HRESULT AVIStreamWriteRows(PAVISTREAM pavi, LONG lStart, const uint8_t* topRow,
                           ptrdiff_t rowStride) {
    return run([&] {
        AviStreamObject& stream = streamOf(pavi);
        if (!stream.coder)
            Fail(AVIERR_UNSUPPORTED, "フレーム形式が設定されていません");
        // Only pixel bytes count, without padding: 5 pixels need a stride of at least 15 or at
        // most -15, and 0 is refused. No buffer length is passed, so the caller must make sure
        // that Height() rows can be read.
        const int64_t rowLength = int64_t{stream.Width()} * 3;
        if (topRow == nullptr || (rowStride < rowLength && -rowStride < rowLength))
            Fail(AVIERR_BADSIZE, "フレームの行が重なっています");
        putFrame(stream, lStart, topRow, rowStride);
    });
}

LONG AVIStreamRelease(PAVISTREAM pavi) {
    return releaseStream(pavi);
}

LONG AVIFileRelease(PAVIFILE pfile) {
    return releaseFile(pfile);
}

int AVIOpenHandleCount() {
    // Counts objects, not references: a compressed movie in progress gives 3, the file and its two
    // streams.
    return static_cast<int>(liveFiles.size() + liveStreams.size());
}

void AVIStreamFrameSize(PAVISTREAM pavi, int* width, int* height) {
    // A handle already released gives 0 x 0, as null does. Both results are written in either
    // case, so neither pointer may be null.
    const bool live = pavi != nullptr && liveStreams.contains(pavi);
    *width = live ? pavi->Width() : 0;
    *height = live ? pavi->Height() : 0;
}
