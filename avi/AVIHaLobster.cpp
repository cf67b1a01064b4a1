/*
 * Creates, fills and finishes an AVI movie, reporting through AviResult and AviErrorText instead
 * of return values. AviCreate acquires file, raw stream, options and compressed stream in turn,
 * each step running only if the one before succeeded; AviWriteFrame appends frames, and AviClose
 * releases the references in reverse. The movie's name, the frame buffer and the error state
 * belong to the module, not to the record, so only one movie can be in progress at a time.
 * SetupCodec takes the same path with a temporary file, just to have the compression dialog shown.
 */
#include "avi/AVIHaLobster.h"

#include <unistd.h>

#include <exception>

#include "avi/frame_buffer.h"
#include "platform/avifile/codec_table.h"
#include "platform/bitmap/dib.h"
#include "util/Token.h"

int32_t AviResult = 0;
std::string AviErrorText;
std::string AhlIniFileName;
int32_t CodecDialogWidth = 0;
int32_t CodecDialogHeight = 0;
BITMAPINFOHEADER FrameFormat{};

namespace {

// The file of the movie created last, for messages.
std::string movieFileName;

constexpr int32_t kFramesPerSecond = 30;

// Reads movieFileName, so AviCreate sets that name before its first step that can fail.
void noteCreateFailure(const std::string& cause) {
    AviErrorText = "動画ファイル " + movieFileName + " を作成できません: " + cause;
}

// Runs AviShutdown, removes a file and forgets the dialog's frame size when the scope
// ends, however it ends.
class SetupScope {
  public:
    explicit SetupScope(std::string tempName) : tempName_(std::move(tempName)) {}
    SetupScope(const SetupScope&) = delete;
    SetupScope& operator=(const SetupScope&) = delete;
    ~SetupScope() {
        CodecDialogWidth = 0;
        CodecDialogHeight = 0;
        AviShutdown();
        ::unlink(tempName_.c_str());  // its outcome does not matter
    }

  private:
    std::string tempName_;
};

}  // namespace

void AviStartup(const std::string& SettingsPath) {
    AVIFileInit();
    AviResult = 0;
    AhlIniFileName = SettingsPath;
}

void AviShutdown() {
    AVIFileExit();
}

void SetFrameFormat(TAviMovie& M, int32_t Width, int32_t Height) {
    FrameFormat = BITMAPINFOHEADER{};
    FrameFormat.biSize = sizeof(BITMAPINFOHEADER);
    FrameFormat.biWidth = Width;
    FrameFormat.biHeight = Height;
    FrameFormat.biPlanes = 1;
    FrameFormat.biBitCount = 24;
    FrameFormat.biCompression = BI_RGB;
    // The int64_t factor makes the product 64 bits wide before it is narrowed to DWORD. For 320 x
    // 240 it is 960 * 240 = 230400 bytes.
    FrameFormat.biSizeImage = static_cast<DWORD>(DibRowBytes(Width) * int64_t{Height});
    FrameFormat.biXPelsPerMeter = 2048;
    FrameFormat.biYPelsPerMeter = 2048;
    AviResult = AVIStreamSetFormat(M.CompressedStream.get(), 0, &FrameFormat,
                                   static_cast<LONG>(sizeof FrameFormat));
}

void AviCreate(const std::string& FileName, int32_t Width, int32_t Height, bool ForceDialog,
               TAviMovie& Movie) {
    // A failed allocation is not reported here; it shows as an empty FrameBuffer, tested only
    // after the stream has accepted the format, so a codec's refusal of the size is reported
    // first.
    AllocateFrameBuffer(Width, Height);
    movieFileName = FileName;
    AviErrorText.clear();
    // Built up in a local record so that an exception from ChooseCompressOptions leaves the
    // caller's Movie untouched.
    TAviMovie M;

    PAVIFILE file = nullptr;
    AviResult = AVIFileOpen(&file, FileName, OF_CREATE | OF_WRITE, nullptr);
    M.AviFile.reset(file);
    if (AviResult == AVIERR_OK) {
        M.StreamInfo = std::make_unique<AVISTREAMINFO>();
        AVISTREAMINFO& info = *M.StreamInfo;
        info.fccType = streamtypeVIDEO;
        // Rate divided by scale is the frame rate: 30 / 1, so the frame at position 90 starts at 3
        // seconds.
        info.dwScale = 1;
        info.dwRate = kFramesPerSecond;
        info.rcFrame = RECT{0, 0, Width, Height};
        PAVISTREAM raw = nullptr;
        AviResult = AVIFileCreateStream(M.AviFile.get(), &raw, M.StreamInfo.get());
        M.RawStream.reset(raw);
        if (AviResult != AVIERR_OK)
            M.AviFile.reset();
    }
    if (AviResult == AVIERR_OK) {
        try {
            ChooseCompressOptions(M, ForceDialog);
        } catch (const std::exception& error) {
            // M releases the stream and the file on the way out, which removes the file:
            // it never got its header.
            FreeFrameBuffer();
            AviErrorText = error.what();
            throw;
        }
        PAVISTREAM compressed = nullptr;
        AviResult = AVIMakeCompressedStream(&compressed, M.RawStream.get(), &M.Options, nullptr);
        M.CompressedStream.reset(compressed);
        if (AviResult != AVIERR_OK) {
            M.RawStream.reset();
            M.AviFile.reset();
        }
    }
    if (AviResult == AVIERR_OK)
        SetFrameFormat(M, Width, Height);

    if (AviResult != AVIERR_OK) {
        noteCreateFailure(AVIGetErrorText());
        M.StreamInfo.reset();
    } else if (!FrameBuffer) {
        // The stream took a size the frame buffer cannot hold.
        AviResult = AVIERR_MEMORY;
        noteCreateFailure("メモリが足りません");
        M.StreamInfo.reset();
    } else {
        M.Opened = true;
    }
    // A failed record is handed over as well: when SetFrameFormat fails it still owns the file and
    // both streams, and the caller's AviClose has to release them.
    Movie = std::move(M);
}

void AviWriteFrame(const TAviMovie& Movie, const QImage& Bitmap, int32_t FrameNo) {
    const std::string frame = "フレーム " + std::to_string(FrameNo);
    if (!Movie.Opened || !Movie.CompressedStream) {
        AviResult = AVIERR_BADHANDLE;
        AviErrorText = "動画ファイルが開いていないので、" + frame + " を書き込めません";
        return;
    }
    if (!BitmapFitsFrameBuffer(Bitmap)) {
        AviResult = AVIERR_BADFORMAT;
        AviErrorText = frame + " の画像 (" + std::to_string(Bitmap.width()) + " x " +
                       std::to_string(Bitmap.height()) + ") は動画 " + movieFileName +
                       " のフレーム (" + std::to_string(FrameBufferWidth()) + " x " +
                       std::to_string(FrameRows) + ") に合いません";
        return;
    }
    // Key frames are the ones the codec makes: the stream flags them itself. Uncompressed
    // frames are the bottom-up buffer's rows as they are; every codec reads the picture's
    // own rows, so that no frame is copied just to be read again.
    const CodecRow* codec = FindCodec(Movie.Options.fccHandler);
    // A handler that FindCodec does not know takes the other branch, like any compressing codec.
    if (codec != nullptr && codec->fcc == kFccUncompressed) {
        BitmapToFrameBuffer(Bitmap);
        AviResult = AVIStreamWrite(Movie.CompressedStream.get(), FrameNo, 1, FrameBuffer.get(),
                                   FrameRowBytes * FrameRows, 0, nullptr, nullptr);
    } else {
        AviResult = AVIStreamWriteRows(Movie.CompressedStream.get(), FrameNo, Bitmap.constBits(),
                                       Bitmap.bytesPerLine());
    }
    if (AviResult != AVIERR_OK)
        AviErrorText = "動画ファイル " + movieFileName + " に" + frame +
                       " を書き込めません: " + AVIGetErrorText();
    else
        AviErrorText.clear();
}

void AviClose(TAviMovie& Movie) {
    AviResult = 0;
    // A release returns the references left or a negative error code. Failures are kept apart
    // because a later release overwrites AviResult: with -5 from a stream and 0 from the file,
    // AviResult would end as 0, so the -5 is put back at the end.
    LONG failedFinish = 0;
    const auto keep = [&](LONG result) {
        if (result < 0)
            failedFinish = result;
        return result;
    };
    // Streams go before the file they belong to. Calling release() on the pointer first gives up
    // its ownership, so its deleter does not release the reference a second time and the result
    // can be examined.
    if (Movie.CompressedStream)
        AviResult = keep(AVIStreamRelease(Movie.CompressedStream.release()));
    if (Movie.RawStream)
        AviResult = keep(AVIStreamRelease(Movie.RawStream.release()));
    if (Movie.SpareStream)
        keep(AVIStreamRelease(Movie.SpareStream.release()));
    if (Movie.AviFile)
        AviResult = keep(AVIFileRelease(Movie.AviFile.release()));
    // Runs for an already closed record too, so closing one while another movie is being written
    // would take away that movie's buffer.
    FreeFrameBuffer();
    Movie.StreamInfo.reset();
    Movie.SpareStreamInfo.reset();
    Movie.Opened = false;
    if (failedFinish < 0) {
        AviResult = failedFinish;
        AviErrorText = "動画ファイル " + movieFileName + " を完成できません: " + AVIGetErrorText();
    } else {
        AviErrorText.clear();
    }
}

void SetupCodec(const std::string& SettingsPath, int32_t FrameWidth, int32_t FrameHeight) {
    const std::string tempName = MakeTempFileName(DirectoryPart(SettingsPath), "AVI");
    AviStartup(SettingsPath);
    // Declared before movie and so destroyed after it: if AviCreate throws, movie lets go of its
    // references while the library is still open, and only then come AviShutdown and the removal
    // of the file.
    const SetupScope scope(tempName);
    CodecDialogWidth = FrameWidth;
    CodecDialogHeight = FrameHeight;
    TAviMovie movie;
    // The outcome is not examined, because ChooseCompressOptions stores the user's choice before
    // the compressed stream is made; a codec that then refuses 320 x 240 does not undo it.
    AviCreate(tempName, 320, 240, true, movie);
    AviClose(movie);
}

void AVIHaLobster_Startup() {}

void AVIHaLobster_Shutdown() {
    // With no settings path, LoadCompressOptions finds nothing and SaveCompressOptions writes
    // nothing until the next AviStartup.
    AhlIniFileName.clear();
}
