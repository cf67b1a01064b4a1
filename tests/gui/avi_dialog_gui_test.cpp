// The compression dialog and the codec set-up, driven as a user drives them, and a movie
// recorded with the codec chosen there.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <functional>

#include "avi/AVIHaLobster.h"
#include "platform/avifile/codec_table.h"
#include "platform/errors/error.h"
#include "platform/files/unique_fd.h"
#include "platform/ini/ini_file.h"
#include "tests/gui/compress_dialog_driver.h"
#include "tests/support/avi_fixture.h"
#include "tests/support/avi_movie.h"
#include "tests/support/media_tools.h"
#include "tests/support/test_frames.h"

namespace {

// The code must be one that FindCodec knows, as its result is dereferenced unchecked.
QString nameOf(FOURCC fcc) {
    return QString::fromUtf8(FindCodec(fcc)->name);
}

// Counts the times a file is put under its name in its folder (a rename over it, as every
// atomic replacement of the settings file ends), as the kernel reports them.
class FileReplacements {
  public:
    // The folder is watched, not the file: the file may not exist yet, and a watch on it would
    // stay with the old inode after a rename. Only replacements made after construction are
    // counted. IN_NONBLOCK lets Take find the queue empty and return instead of waiting for an
    // event.
    explicit FileReplacements(const QString& path)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(QFileInfo(path).fileName()) {
        EXPECT_GE(
            inotify_add_watch(fd_.Get(), QFileInfo(path).path().toUtf8().constData(), IN_MOVED_TO),
            0);
    }
    // The replacements since the last call.
    int Take() {
        int count = 0;
        // The buffer is read through inotify_event pointers, so it needs that type's alignment.
        alignas(inotify_event) char buffer[4096];
        // One read can deliver several events, and the queue can hold more than one buffer, so
        // reading goes on until nothing is left.
        for (ssize_t n; (n = ::read(fd_.Get(), buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Other files renamed into the folder are reported too and must not count. The
                // name is padded with null bytes, at the first of which fromUtf8 stops.
                if (event->len > 0 && QString::fromUtf8(event->name) == name_)
                    ++count;
                // Records vary in length: len covers the name with its padding, so header plus len
                // leads to the next one.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

  private:
    UniqueFd fd_;
    QString name_;
};

// mmioFOURCC puts the first character into the lowest byte, so the settings show the codes
// reversed: 'F', 'F', 'V', '1' is 46 46 56 31 in memory and $31564646 as a number.
const FOURCC kH264 = mmioFOURCC('H', '2', '6', '4');
const FOURCC kMjpeg = mmioFOURCC('M', 'J', 'P', 'G');
const FOURCC kFfv1 = mmioFOURCC('F', 'F', 'V', '1');
const FOURCC kMpeg4 = mmioFOURCC('F', 'M', 'P', '4');

// Adds to the module's fixture a driver that is given its answers before a modal dialog opens, and
// a file and stream for calling the dialog directly.
class CompressionDialogTest : public AviModuleTest {
  protected:
    void SetUp() override {
        AviModuleTest::SetUp();
        // Taken after the base set-up, so that tests can check that SetupCodec gives back each
        // initialisation it makes.
        initCount_ = AVIFileInitCount();
    }
    void TearDown() override {
        // The stream goes before the file it belongs to. Tests that never call streamOf pass null
        // pointers here.
        AVIStreamRelease(stream_);
        AVIFileRelease(file_);
        // A queued answer that no dialog took up fails the test, as does a dialog nobody expected.
        EXPECT_EQ(driver_.Pending(), 0u);
        EXPECT_TRUE(driver_.Unexpected().isEmpty())
            << driver_.Unexpected().join(", ").toStdString();
        AviModuleTest::TearDown();
    }

    // A stream of frames of that size, for the dialog to offer the codecs that take it.
    PAVISTREAM streamOf(int width, int height) {
        // The pointers go into the fixture for TearDown to release. Call this at most once in a
        // test: a second call would overwrite them and leave the first pair unreleased.
        EXPECT_EQ(AVIFileOpen(&file_, dir_.filePath("stream.avi").toStdString(),
                              OF_CREATE | OF_WRITE, nullptr),
                  AVIERR_OK);
        AVISTREAMINFO info{};
        info.fccType = streamtypeVIDEO;
        info.dwScale = 1;
        info.dwRate = 30;
        info.rcFrame = RECT{0, 0, width, height};
        EXPECT_EQ(AVIFileCreateStream(file_, &stream_, &info), AVIERR_OK);
        return stream_;
    }

    // Blocks until the dialog is closed, so the driver must have its answer beforehand. Returns
    // what AVISaveOptions does: 1 after OK, 0 after Cancel.
    intptr_t showDialog(AVICOMPRESSOPTIONS& options, int width = 320, int height = 240) {
        PAVISTREAM streams[1] = {streamOf(width, height)};
        AVICOMPRESSOPTIONS* list[1] = {&options};
        return AVISaveOptions(nullptr, ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE, 1, streams,
                              list);
    }

    // QDir::System is needed to list FIFOs and links to devices, which some tests put in place of
    // the settings file; hidden entries and folders are included so that leftovers of any kind
    // show up.
    QStringList filesInDir() const {
        return QDir(dir_.path())
            .entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden |
                       QDir::NoDotAndDotDot);
    }

    // The default "?" tells a missing key from a stored "0".
    std::string ahl(const char* key) const { return TIniFile(ini_).ReadString("AHL", key, "?"); }

    int initCount_ = 0;
    ModalDriver driver_;
    PAVIFILE file_ = nullptr;
    PAVISTREAM stream_ = nullptr;
};

TEST_F(CompressionDialogTest, ZeroOptionsOpenOnTheUncompressedEntryWhichOKKeeps) {
    CompressionDialogSeen seen;
    driver_.Then(ChooseCompression({}, &seen));
    AVICOMPRESSOPTIONS options{};
    EXPECT_EQ(showDialog(options), 1);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, "ビデオの圧縮");
    QStringList offered;
    for (const CodecRow* row : OfferedCodecs())
        offered << QString::fromUtf8(row->name);
    EXPECT_EQ(seen.codecs, offered);
    // A handler of zero matches the uncompressed entry here, and OK then writes that entry's code
    // into the options.
    EXPECT_EQ(seen.openedCodec, nameOf(kFccUncompressed));
    EXPECT_FALSE(seen.qualityEnabled);
    EXPECT_FALSE(seen.keyFramesEnabled);
    EXPECT_FALSE(seen.dataRateEnabled);
    EXPECT_EQ(options.fccType, streamtypeVIDEO);
    EXPECT_EQ(options.fccHandler, kFccUncompressed);
    EXPECT_EQ(options.dwFlags, 0u);
}

TEST_F(CompressionDialogTest, CancelLeavesTheOptionsUntouched) {
    CompressionDialogSeen seen;
    // The driver changes codec and quality before cancelling, so a dialog that wrote its controls
    // back too early would be caught by the comparison below.
    driver_.Then(
        ChooseCompression({.codec = nameOf(kFfv1), .quality = 10, .accept = false}, &seen));
    int marker = 0;
    AVICOMPRESSOPTIONS options{};
    options.fccHandler = kMjpeg;
    options.dwQuality = 5000;
    options.dwFlags = AVICOMPRESSF_QUALITY;
    options.lpFormat = &marker;
    const AVICOMPRESSOPTIONS before = options;
    EXPECT_EQ(showDialog(options), 0);
    EXPECT_EQ(seen.openedCodec, nameOf(kMjpeg));
    // The options count quality in hundredths of a percent, the dialog in percent: 5000 opens as
    // 50.
    EXPECT_EQ(seen.openedQuality, 50);
    EXPECT_EQ(0, std::memcmp(&options, &before, sizeof options));
}

TEST_F(CompressionDialogTest, TheChoiceGoesIntoTheOptions) {
    if (!CodecInstalled(*FindCodec(kH264)))
        GTEST_SKIP() << "libavcodec has no encoder libx264";
    CompressionDialogSeen seen;
    driver_.Then(ChooseCompression(
        {.codec = nameOf(kH264), .quality = 70, .keyFrameEvery = 15, .kilobytesPerSecond = 500},
        &seen));
    // Values the dialog has no control for; the marker's address only has to come back unchanged.
    int marker = 0;
    AVICOMPRESSOPTIONS options{};
    options.lpParms = &marker;
    options.cbParms = 4;
    options.dwInterleaveEvery = 3;
    EXPECT_EQ(showDialog(options), 1);
    EXPECT_TRUE(seen.qualityEnabled);
    EXPECT_TRUE(seen.keyFramesEnabled);
    EXPECT_TRUE(seen.dataRateEnabled);
    EXPECT_EQ(options.fccType, streamtypeVIDEO);
    EXPECT_EQ(options.fccHandler, kH264);
    // The reverse scaling of the quality: 70 in the dialog is stored as 7000.
    EXPECT_EQ(options.dwQuality, 7000u);
    EXPECT_EQ(options.dwKeyFrameEvery, 15u);
    // The dialog's kilobyte is 1024 bytes, so 500 becomes 512000 bytes per second.
    EXPECT_EQ(options.dwBytesPerSecond, 500u * 1024);
    EXPECT_EQ(options.dwFlags,
              AVICOMPRESSF_QUALITY | AVICOMPRESSF_KEYFRAMES | AVICOMPRESSF_DATARATE);
    EXPECT_EQ(options.lpParms, &marker);  // what the dialog does not choose stays
    EXPECT_EQ(options.cbParms, 4u);
    EXPECT_EQ(options.dwInterleaveEvery, 3u);
}

// The codec set-up at the start of a recording offers only the codecs that take the
// recording's frame size, over its throw-away movie of 320 x 240; without a size (the
// set-up button), those that take that movie's.
TEST_F(CompressionDialogTest, TheSetupOffersOnlyTheCodecsThatTakeTheRecordingsFrameSize) {
    // The odd size must drop MPEG-4 from the list, the two even ones must keep it, and 0 x 0
    // stands for the call without a size.
    const struct {
        int width;
        int height;
        bool mpeg4;  // MPEG-4 takes only even sizes
    } cases[] = {{321, 241, false}, {64, 48, true}, {320, 240, true}, {0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        CompressionDialogSeen seen;
        driver_.Then(ChooseCompression({.accept = false}, &seen));
        if (c.width == 0)
            SetupCodec(ini_);
        else
            SetupCodec(ini_, c.width, c.height);
        // Without a size the expected list is worked out for the throw-away movie's 320 x 240.
        const int width = c.width == 0 ? 320 : c.width;
        const int height = c.height == 0 ? 240 : c.height;
        QStringList taking;
        // Filtered in the table's own order, so the comparison checks the order of the entries as
        // well as their presence.
        for (const CodecRow* row : OfferedCodecs()) {
            if (CodecTakesSize(*row, width, height))
                taking << QString::fromUtf8(row->name);
        }
        EXPECT_EQ(seen.codecs, taking);
        EXPECT_TRUE(seen.codecs.contains(nameOf(kFccUncompressed)));
        // Where the encoder is not installed, its absence from the list would say nothing about
        // the size.
        if (CodecInstalled(*FindCodec(kMpeg4))) {
            EXPECT_EQ(seen.codecs.contains(nameOf(kMpeg4)), c.mpeg4);
        }
        // Only the settings file may remain: the throw-away movie has to be gone even though the
        // dialog was cancelled.
        EXPECT_EQ(filesInDir(), QStringList{"pikrova.ini"});
        // These globals must be back at 0 after each set-up, so that one recording's size does not
        // narrow the list of a later set-up made without one.
        EXPECT_EQ(CodecDialogWidth, 0);
        EXPECT_EQ(CodecDialogHeight, 0);
    }
}

TEST_F(CompressionDialogTest, SetupCodecStoresTheChoiceAndLeavesNoFileBehind) {
    CompressionDialogSeen seen;
    driver_.Then(ChooseCompression({.codec = nameOf(kFfv1)}, &seen));
    SetupCodec(ini_);
    EXPECT_EQ(seen.openedCodec, nameOf(kFccUncompressed));  // no settings yet
    EXPECT_EQ(filesInDir(), QStringList{"pikrova.ini"});
    EXPECT_EQ(ahl("Handler"), "$31564646");
    EXPECT_EQ(ahl("Quality"), "0");
    EXPECT_EQ(ahl("Flags"), "0");
    EXPECT_EQ(FrameBuffer, nullptr);
    EXPECT_EQ(FrameRowBytes, 0);
    EXPECT_EQ(FrameRows, 0);
    // The set-up has to balance its AVIFile initialisations, or the library would stay in use
    // after it.
    EXPECT_EQ(AVIFileInitCount(), initCount_);

    // The next set-up opens on the stored choice; Cancel leaves it as it was.
    driver_.Then(ChooseCompression({.accept = false}, &seen));
    // The same record is filled again, so openedCodec now tells what the second dialog opened on.
    SetupCodec(ini_);
    EXPECT_EQ(seen.openedCodec, nameOf(kFfv1));
    EXPECT_EQ(ahl("Handler"), "$31564646");
    EXPECT_EQ(filesInDir(), QStringList{"pikrova.ini"});
}

TEST_F(CompressionDialogTest, ACancelledSetupStillWritesTheSection) {
    driver_.Then(ChooseCompression({.codec = nameOf(kMjpeg), .accept = false}));
    SetupCodec(ini_);
    // The codec picked before Cancel must not get through: the section is written, but with zeros.
    // The "?" default would show up here if a key had not been written at all.
    EXPECT_EQ(ahl("Handler"), "$0");
    EXPECT_EQ(ahl("KeyFrameEvery"), "0");
    EXPECT_EQ(ahl("Quality"), "0");
    EXPECT_EQ(ahl("BytesPerSecond"), "0");
    EXPECT_EQ(ahl("Flags"), "0");
    EXPECT_EQ(filesInDir(), QStringList{"pikrova.ini"});
}

TEST_F(CompressionDialogTest, ASetupWhoseSettingsCannotBeWrittenLeavesNothingBehind) {
    const QString ini = QString::fromStdString(ini_);
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a read-only file",
         [&] {
             // Opening creates the file, and the temporary QFile closes it at the end of the
             // statement, before write permission is taken away.
             QFile(ini).open(QIODevice::WriteOnly);
             ASSERT_TRUE(QFile::setPermissions(ini, QFile::ReadOwner));
         }},
        // Neither may hold the program up: a FIFO nobody writes to, a device without end.
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(ini_.c_str(), 0666), 0); }},
        {"a link to a device", [&] { ASSERT_EQ(::symlink("/dev/zero", ini_.c_str()), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        driver_.Then(ChooseCompression({.codec = nameOf(kMjpeg)}));
        try {
            SetupCodec(ini_);
            // Reached only if SetupCodec returned normally, which would hide from the user that
            // the choice was not stored.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), ini_ + " に書き込めません");
        }
        // The one entry left is the obstacle itself, still under the settings file's name; a
        // temporary file or the throw-away movie would appear beside it.
        EXPECT_EQ(filesInDir(), QStringList{"pikrova.ini"});
        // The clean-up must also happen on the way out through the exception.
        EXPECT_EQ(AVIFileInitCount(), initCount_);
        EXPECT_EQ(FrameBuffer, nullptr);
        // Each case makes its own obstacle under this name, and mkfifo and symlink fail if it
        // exists. For the link, this removes the link and not the device.
        ASSERT_TRUE(QFile::remove(ini));
    }
}

TEST_F(CompressionDialogTest, TheSectionIsSavedInOneReplacementOfTheFile) {
    // The order matters: the first pass creates the file that the second one writes over.
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over a stored section" : "a new file");
        // A new watch for each pass starts from an empty queue, so the expected count is 1 both
        // times.
        FileReplacements replacements(QString::fromStdString(ini_));
        StoreCompressOptions(ini_, OptionsFor(existing ? kMjpeg : kFfv1));
        EXPECT_EQ(replacements.Take(), 1);
    }
    // MJPG from the second pass has replaced the FFV1 of the first: 4D 4A 50 47 read from the
    // lowest byte up.
    EXPECT_EQ(ahl("Handler"), "$47504A4D");
}

// The start of a recording: the codec set-up, then the recording's own movie from the
// stored choice. The settings file is replaced once for a choice made with OK, and not at
// all when the stored choice stays; a first set-up cancelled stores the zero options once,
// so that the recording does not ask again.
TEST_F(CompressionDialogTest, AMovieStartWritesTheSettingsFileAtMostOnce) {
    const struct {
        const char* name;
        bool stored;  // a choice of FFV1 stored before
        bool accept;
        int replacements;
        const char* handler;  // stored afterwards
    } cases[] = {
        {"first start, OK", false, true, 1, "$47504A4D"},
        {"first start, Cancel", false, false, 1, "$0"},
        {"stored, OK", true, true, 1, "$47504A4D"},
        {"stored, Cancel", true, false, 0, "$31564646"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left, so that a first start really finds no settings. On the
        // first pass there may be nothing to remove, and the result is ignored.
        QFile::remove(QString::fromStdString(ini_));
        if (c.stored)
            StoreCompressOptions(ini_, OptionsFor(kFfv1));
        // Created only after the stored choice was written, so that this preparation is not
        // counted as a replacement.
        FileReplacements replacements(QString::fromStdString(ini_));
        driver_.Then(ChooseCompression({.codec = nameOf(kMjpeg), .accept = c.accept}));
        SetupCodec(ini_);
        TAviMovie writer;
        AviCreate(dir_.filePath("shot.avi").toStdString(), 64, 48, false, writer);
        // The movie has to open in every case, including the one where the set-up was cancelled
        // and only zero options are stored.
        EXPECT_TRUE(writer.Opened) << AviErrorText;
        AviClose(writer);
        // Asked after AviClose, so the count covers the set-up and the whole life of the movie,
        // not just the dialog.
        EXPECT_EQ(replacements.Take(), c.replacements);
        EXPECT_EQ(ahl("Handler"), c.handler);
    }
}

TEST_F(CompressionDialogTest, ARecordingUsesTheCodecChosenInTheSetup) {
    if (!CodecInstalled(*FindCodec(kH264)))
        GTEST_SKIP() << "libavcodec has no encoder libx264";
    // Only one answer is queued, for the set-up. A second dialog from AviCreate would be
    // unexpected and fail in TearDown.
    driver_.Then(ChooseCompression({.codec = nameOf(kH264), .keyFrameEvery = 10}));
    SetupCodec(ini_);
    EXPECT_EQ(ahl("Handler"), "$34363248");
    EXPECT_EQ(ahl("KeyFrameEvery"), "10");

    // The recording's own movie takes the stored choice without asking again.
    const QString movie = dir_.filePath("shot.avi");
    TAviMovie writer;
    AviCreate(movie.toStdString(), 64, 48, false, writer);
    ASSERT_TRUE(writer.Opened) << AviErrorText;
    for (int k = 0; k < 30; ++k)
        AviWriteFrame(writer, SmoothFrame(64, 48, k), k);
    // Checked once after the loop and before AviClose, so that a failed write is not mistaken for
    // a failure to close.
    EXPECT_EQ(AviResult, AVIERR_OK);
    AviClose(writer);
    EXPECT_TRUE(AviErrorText.empty());

    const MovieProbe probe = ProbeMovie(movie);
    EXPECT_EQ(probe.codecName, "h264");
    EXPECT_EQ(probe.decodedFrames, 30);
    const std::vector<bool> keys = IndexKeyFlags(movie);
    // An assertion, not an expectation, because keys[0] is read next and an empty list would be
    // read out of bounds.
    ASSERT_EQ(keys.size(), 30u);
    // Decoding starts at the first frame, so it must be a key frame; fewer than 30 key frames in
    // all shows that later frames are stored as differences and not each on its own.
    EXPECT_TRUE(keys[0]);
    EXPECT_LT(std::count(keys.begin(), keys.end(), true), 30);
}

}  // namespace
