#pragma once

// AVIHaLobster: the compression options of a movie (section "AHL" of the settings file),
// the codec set-up, and the writer of a recording's AVI movie.
//
// How the main window uses it (all on the GUI thread, between AviStartup and AviShutdown):
//
//   Start of an okAvi recording (GoClick), once FrameImage has the frame size:
//       SetupCodec(IniFileName, FrameWidth, FrameHeight);  // the compression dialog, once
//       AviCreate(OutFileName, FrameWidth, FrameHeight, false, MovieWriter);
//       if (!MovieWriter.Opened) {                  // not created: stay idle
//           const std::string message = AviErrorText;
//           AviClose(MovieWriter);                  // frees what the failed creation kept
//           throw Error(message);                   // names the file and the cause
//       }
//     Both calls may also throw Error (the settings file cannot be written); nothing is
//     left open or on disk then, and the recording must not start. A frame size beyond
//     the chosen codec's limits is a failed creation like any other (the message names
//     the codec and its limits).
//
//   Every tick of an okAvi recording, once FrameImage holds the frame (MakeDib24):
//       AviWriteFrame(MovieWriter, FrameImage, FrameNo);
//       if (AviResult != AVIERR_OK)                 // e.g. a full disk
//           throw Error(AviErrorText);              // the tick stalls; frames before stay
//     The frame is in the file when the call returns.
//
//   End of an okAvi recording (EndeClick), and closing the main window while one runs
//   (so that the movie is finished, not left without its index):
//       AviClose(MovieWriter);
//       if (!AviErrorText.empty())                  // the index or trailer could not be
//           throw Error(AviErrorText);              // written: no preview of the file
//     AviClose is safe on a closed record (it does nothing to the file then).
//
// The functions raise no error of their own apart from the settings file's: each failure
// of the AVI file interface is kept in AviResult and, in the user's words, in AviErrorText.

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/avifile/avifile.h"
#include "platform/ini/settings_table.h"

struct AviFileReleaser {
    void operator()(AviFileObject* file) const noexcept { AVIFileRelease(file); }
};
struct AviStreamReleaser {
    void operator()(AviStreamObject* stream) const noexcept { AVIStreamRelease(stream); }
};
using AviFileRef = std::unique_ptr<AviFileObject, AviFileReleaser>;
using AviStreamRef = std::unique_ptr<AviStreamObject, AviStreamReleaser>;

// The record of one movie. Every member empty and Opened false: a closed movie. The
// references are released by AviClose; a record dropped without it releases them too
// (which finishes the file).
struct TAviMovie {
    AviFileRef AviFile;
    AviStreamRef RawStream;
    AviStreamRef SpareStream;  // never filled; kept on purpose: AviClose releases it if set
    AviStreamRef CompressedStream;
    std::unique_ptr<AVISTREAMINFO> StreamInfo;
    std::unique_ptr<AVISTREAMINFO> SpareStreamInfo;  // never filled; kept as SpareStream
    AVICOMPRESSOPTIONS Options{};
    bool Opened = false;
};

// Module-level state; the frame buffer and its geometry belong to the movie created last.

// What the last call of the AVI file interface returned (0 = AVIERR_OK); after AviClose,
// the references its last release left, or the negative code of a failed finish.
extern int32_t AviResult;
// Empty after AviCreate, AviWriteFrame or AviClose succeeded; after one failed, what went
// wrong in the user's words, naming the movie's file and the cause.
extern std::string AviErrorText;
// The settings file that section "AHL" is read from and written to.
extern std::string AhlIniFileName;
// The frame size the compression dialog offers codecs for while SetupCodec runs (the
// recording's); 0 x 0 otherwise, when it offers those that take the movie's own size.
extern int32_t CodecDialogWidth;
extern int32_t CodecDialogHeight;
// The current frame: FrameRows rows of FrameRowBytes bytes, bottom-up, blue-green-red,
// rows padded with zeros to a multiple of 4 bytes.
extern std::unique_ptr<uint8_t[]> FrameBuffer;
extern int32_t FrameRowBytes;
extern int32_t FrameRows;
extern BITMAPINFOHEADER FrameFormat;

// Compression options ------------------------------------------------------------------

// The keys of section "AHL": the five stored members of the options, their forms in the
// file and their defaults, in the order they are written.
extern const TSettingsSection<AVICOMPRESSOPTIONS> AhlSettings;

// Fills fccType (streamtypeVIDEO), fccHandler, dwKeyFrameEvery, dwQuality,
// dwBytesPerSecond and dwFlags from section "AHL" of AhlIniFileName, and empties
// lpFormat, cbFormat, lpParms, cbParms and dwInterleaveEvery. False, options untouched,
// when there is no settings path or no such file.
bool LoadCompressOptions(AVICOMPRESSOPTIONS& Options);

// Writes the five values into section "AHL" of AhlIniFileName (nothing when it is empty),
// in one replacement of the file. Throws Error "<path> に書き込めません"; the file then
// holds none of the new values.
void SaveCompressOptions(const AVICOMPRESSOPTIONS& Options);

// Loads Movie.Options; shows the compression dialog for Movie.RawStream when ForceDialog
// is set or nothing could be loaded (its choice, or Cancel, is what stays); then saves
// them where they may differ from the file: after OK, or when nothing could be loaded.
// Options loaded and kept (no dialog, or Cancel) leave the file alone, so that a recording's
// start writes it at most once, for the dialog of its codec set-up. Throws what
// SaveCompressOptions throws.
void ChooseCompressOptions(TAviMovie& Movie, bool ForceDialog);

// The movie writer -----------------------------------------------------------------------

// Opens the AVI file library (calls nest: one AviShutdown for each), clears AviResult and
// takes SettingsPath as the settings file.
void AviStartup(const std::string& SettingsPath);
void AviShutdown();

// Creates the movie FileName for frames of Width x Height pixels at 30 frames per second,
// compressed as ChooseCompressOptions decides, and puts its record into Movie. Success:
// AviResult 0 and Movie.Opened. Failure (no write access, a missing folder, an unknown or
// missing codec, a size the codec cannot take, a full disk): Movie.Opened false and
// AviErrorText says why; Movie may still hold references and the frame buffer stays
// allocated until AviClose, after which no file of the failed movie is left. An existing
// file of that name stays as it was when the creation fails before the movie's header is
// begun (the file cannot be opened, no stream, a codec that is missing or cannot take the
// size); once the header is begun it has lost its bytes, and a header that cannot be
// written (a full disk) leaves no file of that name at all.
// Throws Error when the settings file cannot be written: then everything the call opened
// is released, the file it created removed, the frame buffer freed, and Movie untouched.
void AviCreate(const std::string& FileName, int32_t Width, int32_t Height, bool ForceDialog,
               TAviMovie& Movie);

// Fills FrameFormat for 24-bit bottom-up frames of Width x Height and sets it on
// M.CompressedStream (which writes the file's header); the result in AviResult.
void SetFrameFormat(TAviMovie& M, int32_t Width, int32_t Height);

// Copies the picture (Format_BGR888, the movie's frame size) into FrameBuffer, whole rows
// at a time; the padding stays zero. False, nothing copied, for a picture of another
// format or size or when there is no frame buffer.
bool BitmapToFrameBuffer(const QImage& Bitmap);

// Appends Bitmap (Format_BGR888, the movie's frame size) as the frame at position FrameNo
// of the open Movie: uncompressed through FrameBuffer (BitmapToFrameBuffer), for every
// other codec read where it lies, with no copy; compressed, written and flushed to the file before
// it returns. Key frames are flagged as the codec makes them. The result in AviResult and
// AviErrorText; a movie that is not open, or a bitmap that does not fit, is refused without
// touching the file.
void AviWriteFrame(const TAviMovie& Movie, const QImage& Bitmap, int32_t FrameNo);

// Finishes the movie (index and trailer, data synced to disk), releases every reference
// of the record, frees the frame buffer and leaves the record closed. A failed finish
// leaves its negative code in AviResult and its message in AviErrorText; the frames
// written stay in the file.
void AviClose(TAviMovie& Movie);

// A name Dir + "_tmp0000." + Ext ... Dir + "_tmp9999." + Ext under which no file exists
// (a directory does not count); Dir + "_tmp____" + Ext when all exist. Dir is used as
// given, with its trailing "/".
std::string MakeTempFileName(const std::string& Dir, const std::string& Ext);

// Lets the user choose the codec (the dialog shown against a throw-away 320 x 240 movie
// in the settings file's folder, offering the codecs that take frames of FrameWidth x
// FrameHeight, the recording's size) and stores the choice in section "AHL" of
// SettingsPath. Leaves no file behind and the frame buffer freed, also when it throws (the
// settings file cannot be written).
void SetupCodec(const std::string& SettingsPath, int32_t FrameWidth = 320,
                int32_t FrameHeight = 240);

// Module start-up (nothing to do) and shutdown (forgets AhlIniFileName).
void AVIHaLobster_Startup();
void AVIHaLobster_Shutdown();
