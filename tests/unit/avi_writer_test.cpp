// The movie writer: the frame buffer, creation and its failures, what closing releases,
// and movies that end badly (a killed writer, a full disk).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "avi/AVIHaLobster.h"
#include "platform/avifile/codec_table.h"
#include "platform/errors/error.h"
#include "tests/support/avi_fixture.h"
#include "tests/support/avi_movie.h"
#include "tests/support/child_process.h"
#include "tests/support/media_tools.h"
#include "tests/support/test_frames.h"

namespace {

const FOURCC kDib = kFccUncompressed;

// Options is not looked at, so a record that still carries codec settings counts as empty as long
// as it holds no file, stream or stream header and is not marked open.
bool recordIsEmpty(const TAviMovie& m) {
    return !m.AviFile && !m.RawStream && !m.SpareStream && !m.CompressedStream && !m.StreamInfo &&
           !m.SpareStreamInfo && !m.Opened;
}

// A symbolic link is followed here: for a link whose target is missing the answer is false,
// although the link itself is there.
bool exists(const std::string& path) {
    return QFileInfo::exists(QString::fromStdString(path));
}

class AviWriterTest : public AviModuleTest {
  protected:
    // Each test starts with the uncompressed codec in the settings file, and AviCreate takes its
    // codec from there, not from an argument. A test that needs another codec has to store it
    // before it creates the movie.
    void SetUp() override {
        AviModuleTest::SetUp();
        StoreCompressOptions(ini_, OptionsFor(kDib));
    }
};

TEST_F(AviWriterTest, RowsArePaddedToFourBytes) {
    // A row takes three bytes a pixel, rounded up to a multiple of four. Width 1 needs 3 bytes and
    // gets 4, width 5 needs 15 and gets 16, while widths 4 and 320 (12 and 960 bytes) come out
    // even and get no padding.
    const struct {
        int width;
        int rowBytes;
    } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {320, 960}};
    for (const auto& c : cases) {
        // A movie that cannot be opened still gets its frame buffer.
        AviCreate(path("missing/x.avi"), c.width, 7, false, movie_);
        EXPECT_EQ(FrameRowBytes, c.rowBytes) << c.width;
        EXPECT_EQ(FrameRows, 7);
        EXPECT_NE(FrameBuffer, nullptr);
        // The buffer and its measures are globals that outlive the failed creation, so each round
        // closes before the next one makes a buffer of another width.
        AviClose(movie_);
    }
}

TEST_F(AviWriterTest, TheStreamHeaderAndFrameFormatOfAMovie) {
    AviCreate(path("m.avi"), 640, 480, false, movie_);
    ASSERT_TRUE(movie_.Opened) << AviErrorText;
    const AVISTREAMINFO& info = *movie_.StreamInfo;
    EXPECT_EQ(info.fccType, streamtypeVIDEO);
    EXPECT_EQ(info.dwRate, 30u);
    EXPECT_EQ(info.dwScale, 1u);
    EXPECT_EQ(info.rcFrame.left, 0);
    EXPECT_EQ(info.rcFrame.top, 0);
    EXPECT_EQ(info.rcFrame.right, 640);
    EXPECT_EQ(info.rcFrame.bottom, 480);
    // The fields are joined with OR, which gives zero only if every one of them is zero. A failure
    // therefore says that some field is set, but not which.
    EXPECT_EQ(info.fccHandler | info.dwFlags | info.dwCaps | info.wPriority | info.wLanguage |
                  info.dwStart | info.dwLength | info.dwInitialFrames | info.dwSuggestedBufferSize |
                  info.dwQuality | info.dwSampleSize | info.dwEditCount | info.dwFormatChangeCount,
              0u);
    EXPECT_EQ(info.szName[0], '\0');
    AviClose(movie_);

    // The same record and the same file name serve again once the first movie is closed.
    AviCreate(path("m.avi"), 320, 240, false, movie_);
    ASSERT_TRUE(movie_.Opened) << AviErrorText;
    // Width 320 needs no padding, so this is 320 * 3 = 960 bytes a row times 240 rows. The same
    // number has to appear as biSizeImage below.
    EXPECT_EQ(FrameRowBytes * FrameRows, 230400);
    EXPECT_EQ(FrameFormat.biSize, 40u);
    EXPECT_EQ(FrameFormat.biWidth, 320);
    EXPECT_EQ(FrameFormat.biHeight, 240);
    EXPECT_EQ(FrameFormat.biPlanes, 1);
    EXPECT_EQ(FrameFormat.biBitCount, 24);
    EXPECT_EQ(FrameFormat.biCompression, BI_RGB);
    EXPECT_EQ(FrameFormat.biSizeImage, 230400u);
    EXPECT_EQ(FrameFormat.biXPelsPerMeter, 2048);
    EXPECT_EQ(FrameFormat.biYPelsPerMeter, 2048);
    EXPECT_EQ(FrameFormat.biClrUsed | FrameFormat.biClrImportant, 0u);
}

TEST_F(AviWriterTest, APictureGoesIntoTheBufferBottomUpAsBlueGreenRed) {
    AviCreate(path("m.avi"), 2, 2, false, movie_);
    ASSERT_TRUE(movie_.Opened) << AviErrorText;
    QImage picture(2, 2, QImage::Format_BGR888);
    picture.fill(Qt::black);
    picture.setPixelColor(0, 0, Qt::red);
    ASSERT_TRUE(BitmapToFrameBuffer(picture));
    ASSERT_EQ(FrameRowBytes, 8);
    // Two rows of 8 bytes, each with 6 bytes of pixels and 2 of padding. The bottom row comes
    // first and is black, so it is all zero. The top row starts at byte 8 with the red pixel as
    // blue 0, green 0, red 255, which puts the 255 at index 10.
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(FrameBuffer.get(), FrameBuffer.get() + 16), expected);
}

TEST_F(AviWriterTest, APictureThatDoesNotFitTheMovieIsRefused) {
    AviCreate(path("m.avi"), 3, 2, false, movie_);
    ASSERT_TRUE(movie_.Opened) << AviErrorText;
    // One picture is too wide and one too high; the third has the right size but 32 bits a pixel,
    // so comparing the sizes alone would let it through.
    const QImage misfits[] = {DetailedFrame(4, 2, 0), DetailedFrame(3, 3, 0),
                              DetailedFrame(3, 2, 0).convertToFormat(QImage::Format_RGB32)};
    for (const QImage& picture : misfits) {
        EXPECT_FALSE(BitmapToFrameBuffer(picture));
        AviWriteFrame(movie_, picture, 0);
        EXPECT_EQ(AviResult, AVIERR_BADFORMAT);
        EXPECT_NE(AviErrorText.find("合いません"), std::string::npos) << AviErrorText;
    }
    // The 24 bytes are the whole buffer: 3 pixels take 9 bytes, padded to 12, times 2 rows. They
    // are still zero, so a refused picture is turned away before any of it is copied.
    EXPECT_TRUE(
        std::all_of(FrameBuffer.get(), FrameBuffer.get() + 24, [](uint8_t b) { return b == 0; }));
    // Position 0 is still free although three writes to it were refused: only a frame that went in
    // uses up its position. The probe then has to find exactly this one frame.
    AviWriteFrame(movie_, DetailedFrame(3, 2, 0), 0);  // a fitting one still goes in
    EXPECT_EQ(AviResult, AVIERR_OK);
    AviClose(movie_);
    EXPECT_EQ(ProbeMovie(QString::fromStdString(path("m.avi"))).decodedFrames, 1);
}

TEST_F(AviWriterTest, ClosingReleasesEverythingAndLeavesARecordClosed) {
    AviCreate(path("m.avi"), 32, 16, false, movie_);
    ASSERT_TRUE(movie_.Opened);
    EXPECT_EQ(AVIOpenHandleCount(), 3);  // the file, its stream and the compressing stream
    for (int k = 0; k < 10; ++k)
        AviWriteFrame(movie_, DetailedFrame(32, 16, k), k);
    // AviResult tells of the latest call, so this checks the tenth write alone. The nine before it
    // are covered by the count of decoded frames at the end.
    EXPECT_EQ(AviResult, AVIERR_OK);
    AviClose(movie_);
    EXPECT_EQ(AviResult, 0);
    EXPECT_TRUE(AviErrorText.empty());
    EXPECT_TRUE(recordIsEmpty(movie_));
    EXPECT_EQ(AVIOpenHandleCount(), 0);
    EXPECT_EQ(FrameBuffer, nullptr);
    EXPECT_EQ(FrameRowBytes, 0);
    EXPECT_EQ(FrameRows, 0);
    AviClose(movie_);  // a closed record: nothing happens
    EXPECT_EQ(AviResult, 0);
    // The record no longer has a stream to write to, so the call must fail without touching the
    // finished file; an eleventh frame would show in the count below.
    AviWriteFrame(movie_, DetailedFrame(32, 16, 0), 10);
    EXPECT_EQ(AviResult, AVIERR_BADHANDLE);
    EXPECT_FALSE(AviErrorText.empty());
    // The ten frames at positions 0 to 9.
    EXPECT_EQ(ProbeMovie(QString::fromStdString(path("m.avi"))).decodedFrames, 10);
}

TEST_F(AviWriterTest, APositionAlreadyWrittenIsRefused) {
    AviCreate(path("m.avi"), 8, 8, false, movie_);
    ASSERT_TRUE(movie_.Opened);
    AviWriteFrame(movie_, DetailedFrame(8, 8, 0), 0);
    AviWriteFrame(movie_, DetailedFrame(8, 8, 1), 1);
    // The picture differs from the one before, so it is the repeated position 1 that is refused
    // and not a repeated image.
    AviWriteFrame(movie_, DetailedFrame(8, 8, 2), 1);
    EXPECT_EQ(AviResult, AVIERR_BADPARAM);
    EXPECT_NE(AviErrorText.find("m.avi"), std::string::npos) << AviErrorText;
}

// A creation that fails and the close after it, told in text: what the record, the frame
// buffer and the handles are after each, then the error text. A row that must run as
// another user runs it in a child process (RunAsNobody) and tells it the same way.
std::string failedCreation(const std::string& file, int width, int height, TAviMovie& movie) {
    AviCreate(file, width, height, false, movie);
    std::ostringstream told;
    told << "result " << AviResult << ", record empty " << recordIsEmpty(movie) << ", frame rows "
         << FrameRows;
    // The text is copied before the close because AviClose sets the error text anew, and after a
    // good close it is empty. Without the copy the cause of the failed creation would be lost.
    const std::string errorText = AviErrorText;
    AviClose(movie);
    told << "; closed: buffer freed " << (FrameBuffer == nullptr) << ", open handles "
         << AVIOpenHandleCount() << "\n"
         << errorText;
    return told.str();
}

TEST_F(AviWriterTest, AMovieThatCannotBeCreatedSaysWhyAndLeavesNoFile) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("locked"));
    // Others get the same rights as the owner, to read and enter but not to write, because the
    // child that runs as nobody reaches this folder as one of the others.
    ASSERT_TRUE(QFile::setPermissions(dir_.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner |
                                                                   QFile::ReadOther |
                                                                   QFile::ExeOther));
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.avi"));
    ASSERT_EQ(::mkfifo(path("fifo.avi").c_str(), 0666), 0);  // opening it must not wait
    // The cause is a piece of the message that has to occur somewhere in it. Several sizes lie
    // just past a limit. 8192 x 4368 is 512 x 273 = 139776 macroblocks, one row of 512 above
    // 139264. 8192 x 4097 is one row of pixels above 33554432. For 16384 x 16129 the product 16512
    // x 16257 is 268435584, which is 128 above the bound, while a height of 16128 would stay below
    // it.
    const struct {
        const char* name;
        FOURCC codec;
        int width;
        int height;
        HRESULT result;
        const char* cause;
        bool unprivileged;
    } cases[] = {
        {"missing/m.avi", kDib, 8, 8, AVIERR_FILEOPEN, "フォルダーがありません", false},
        {"locked/m.avi", kDib, 8, 8, AVIERR_FILEOPEN, "書き込む権限がありません", true},
        {"folder.avi", kDib, 8, 8, AVIERR_FILEOPEN, "同じ名前のフォルダーがあります", false},
        {"fifo.avi", kDib, 8, 8, AVIERR_FILEOPEN, "通常のファイルではありません", false},
        {"m.avi", mmioFOURCC('Z', 'Z', 'Z', 'Z'), 8, 8, AVIERR_NOCOMPRESSOR,
         "コーデック ZZZZ はありません", false},
        {"m.avi", mmioFOURCC('F', 'M', 'P', '4'), 8192, 2, AVIERR_BADSIZE,
         "「MPEG-4 Part 2」で扱える画像の大きさは 幅 8190", false},
        {"m.avi", mmioFOURCC('F', 'M', 'P', '4'), 321, 241, AVIERR_BADSIZE,
         "未満で、幅も高さも偶数に限ります (この動画は 321 x 241)", false},
        {"m.avi", mmioFOURCC('H', '2', '6', '4'), 2, 16385, AVIERR_BADSIZE,
         "「H.264 (x264)」で扱える画像の大きさは 幅 16384、高さ 16384", false},
        {"m.avi", mmioFOURCC('H', '2', '6', '4'), 8192, 4368, AVIERR_BADSIZE,
         "合わせて 139264 マクロブロック (16 x 16 画素) までです (この動画は 8192 x 4368)", false},
        {"m.avi", mmioFOURCC('M', 'J', 'P', 'G'), 8192, 4097, AVIERR_BADSIZE,
         "「Motion JPEG」で扱える画像の大きさは 幅 65500、高さ 65500、合わせて 33554432 "
         "画素までです (この動画は 8192 x 4097)",
         false},
        {"m.avi", kDib, 16384, 16129, AVIERR_BADSIZE,
         "幅 65535、高さ 65535 まで、(幅 + 128) x (高さ + 128) が 268435456 未満です (この動画は "
         "16384 x 16129)",
         false},
        {"m.avi", kDib, 0, 5, AVIERR_BADSIZE, "画像の大きさ 0 x 5 は扱えません", false},
        {"m.avi", kDib, 4, -3, AVIERR_BADSIZE, "画像の大きさ 4 x -3 は扱えません", false},
    };
    for (const auto& c : cases) {
        // This has to come before the creation, which reads the codec from the settings; otherwise
        // a row would run with the codec of the row before it.
        StoreCompressOptions(ini_, OptionsFor(c.codec));
        const std::string file = path(c.name);
        // Root may write anywhere: the row without the right to write runs as nobody.
        const auto create = [&] { return failedCreation(file, c.width, c.height, movie_); };
        const std::string told =
            c.unprivileged && ::geteuid() == 0 ? RunAsNobody(create) : create();
        // The buffer is there for every size that some codec takes (each within libavcodec's).
        const bool someCodecTakes =
            c.width > 0 && c.height > 0 && LibavcodecTakesSize(c.width, c.height);
        // The frame rows expected depend on the size and not on the failure: 8 x 8 in a missing
        // folder still gives 8 rows, while 0 x 5 and 4 x -3 give none. After the close the buffer
        // and the handles must be gone in every row.
        std::ostringstream want;
        want << "result " << c.result << ", record empty 1, frame rows "
             << (someCodecTakes ? c.height : 0)
             << "; closed: buffer freed 1, open handles 0\n動画ファイル " << file
             << " を作成できません: ";
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the report begins with the expected text. What follows the colon is the cause, looked
        // for separately.
        EXPECT_EQ(told.rfind(want.str(), 0), 0u) << c.name << "\n" << told;
        EXPECT_NE(told.find(c.cause), std::string::npos) << told;
        // The folder and the FIFO were put there by the test itself, so they are expected to stay.
        // For every other row the name must be unused afterwards, also where the codec or the size
        // was the reason.
        if (std::string(c.name) != "folder.avi" && std::string(c.name) != "fifo.avi") {
            EXPECT_FALSE(exists(file)) << c.name;
        }
    }
}

TEST_F(AviWriterTest, AFailedCreationLeavesAnExistingFileAsItWas) {
    const std::string file = path("m.avi");
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before the creation looks at it.
    std::ofstream(file) << "an older movie";
    StoreCompressOptions(ini_, OptionsFor(mmioFOURCC('Z', 'Z', 'Z', 'Z')));
    AviCreate(file, 8, 8, false, movie_);
    EXPECT_FALSE(movie_.Opened);
    AviClose(movie_);
    // The text is read back after both the creation and the close, so neither of them may have
    // emptied, replaced or removed the file.
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "an older movie");

    StoreCompressOptions(ini_, OptionsFor(kDib));  // a movie that gets made replaces it
    AviCreate(file, 8, 8, false, movie_);
    ASSERT_TRUE(movie_.Opened);
    AviClose(movie_);
    EXPECT_TRUE(ProbeMovie(QString::fromStdString(file)).ok);
}

TEST_F(AviWriterTest, ALinkToNothingGetsItsTargetCreated) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("movies"));
    const std::string link = path("link.avi");
    const std::string target = path("movies/target.avi");
    // The link holds a relative path, which is resolved from the folder of the link and not from
    // the working directory of the test.
    ASSERT_EQ(::symlink("movies/target.avi", link.c_str()), 0);
    AviCreate(link, 8, 8, false, movie_);
    ASSERT_TRUE(movie_.Opened) << AviErrorText;
    AviWriteFrame(movie_, DetailedFrame(8, 8, 0), 0);
    AviClose(movie_);
    EXPECT_TRUE(AviErrorText.empty()) << AviErrorText;
    // It is still a link, so the movie was written through it to the target and did not take the
    // place of the link.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(link)).isSymLink());
    EXPECT_EQ(ProbeMovie(QString::fromStdString(target)).decodedFrames, 1);

    // A movie that is not made takes away the target it created, not the link.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(target)));
    // The target has just been removed, so the link leads nowhere again. With a target in place
    // this would be the case of an existing file, which a failed creation leaves alone.
    StoreCompressOptions(ini_, OptionsFor(mmioFOURCC('Z', 'Z', 'Z', 'Z')));
    AviCreate(link, 8, 8, false, movie_);
    EXPECT_FALSE(movie_.Opened);
    AviClose(movie_);
    EXPECT_FALSE(exists(target));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(link)).isSymLink());
}

TEST_F(AviWriterTest, AMovieDeletedDuringTheRecordingFailsItsNextFrame) {
    // The lambdas capture nothing, which lets them convert to the plain function pointers of the
    // table.
    const struct {
        const char* what;
        void (*remove)(const std::string& folder);
    } cases[] = {
        {"the file", [](const std::string& folder) { std::filesystem::remove(folder + "/m.avi"); }},
        {"its folder", [](const std::string& folder) { std::filesystem::remove_all(folder); }},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a numbered folder of its own ("1", then "2"), so that removing the whole
        // folder takes nothing else with it.
        const std::string folder = path(std::to_string(++number).c_str());
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        AviCreate(folder + "/m.avi", 16, 8, false, movie_);
        ASSERT_TRUE(movie_.Opened) << AviErrorText;
        for (int k = 0; k < 3; ++k)
            AviWriteFrame(movie_, DetailedFrame(16, 8, k), k);
        ASSERT_EQ(AviResult, AVIERR_OK) << AviErrorText;
        // On Linux a file that is removed while open can still be written through its descriptor
        // without an error. The write below therefore fails only if the writer itself looks
        // whether the file still has a name.
        c.remove(folder);
        AviWriteFrame(movie_, DetailedFrame(16, 8, 3), 3);
        EXPECT_EQ(AviResult, AVIERR_FILEWRITE);
        EXPECT_EQ(AviErrorText,
                  "動画ファイル " + folder +
                      "/m.avi にフレーム 3 を書き込めません: ファイルが削除されました");
        // The close has to report the deletion too. An empty error text here would tell the caller
        // that a movie was finished.
        AviClose(movie_);
        EXPECT_NE(AviErrorText.find("ファイルが削除されました"), std::string::npos) << AviErrorText;
    }
}

TEST_F(AviWriterTest, AFormatThatCannotBeSetKeepsTheReferencesUntilClosing) {
    // The header cannot be written into a file held to 1000 bytes.
    const std::string file = path("m.avi");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // A write past the limit raises SIGXFSZ, which by default ends the process and the whole test
    // run with it. With the signal ignored, the write fails with an error that the writer can
    // report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, since a process without
    // privileges could not raise it again afterwards.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    AviCreate(file, 64, 64, false, movie_);
    // Limit and handler are put back right after the creation and before the first check, so that
    // nothing else this process writes runs into the 1000 bytes.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(AviResult, AVIERR_FILEWRITE);
    EXPECT_NE(AviErrorText.find("ファイルが大きすぎます"), std::string::npos) << AviErrorText;
    EXPECT_FALSE(movie_.Opened);
    // In the creations that fail earlier the record is empty at once. Here the file and both
    // streams were already open, so they stay in the record, and the three handles counted below
    // are theirs until AviClose gives them back.
    EXPECT_TRUE(movie_.AviFile && movie_.RawStream && movie_.CompressedStream);
    EXPECT_FALSE(movie_.StreamInfo);
    EXPECT_EQ(AVIOpenHandleCount(), 3);
    AviClose(movie_);
    EXPECT_TRUE(recordIsEmpty(movie_));
    EXPECT_EQ(AVIOpenHandleCount(), 0);
    EXPECT_FALSE(exists(file));
}

TEST_F(AviWriterTest, ASettingsFileThatCannotBeWrittenStopsTheCreationCleanly) {
    // A FIFO in the settings file's place: nothing can be loaded from it, so the options are
    // stored, and that fails (a FIFO is never waited for).
    QFile::remove(QString::fromStdString(ini_));
    ASSERT_EQ(::mkfifo(ini_.c_str(), 0666), 0);
    const std::string file = path("m.avi");
    // The value only serves as a mark: if the creation assigned its options to the record before
    // failing, 1234 would be gone.
    movie_.Options.dwQuality = 1234;
    try {
        AviCreate(file, 16, 16, false, movie_);
        // This failure arrives as an exception and not through AviResult, so returning normally is
        // already wrong.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), ini_ + " に書き込めません");
    }
    EXPECT_EQ(movie_.Options.dwQuality, 1234u);  // the record is not assigned
    EXPECT_EQ(AVIOpenHandleCount(), 0);
    // The exception comes before the frame buffer is made, unlike the failures told through
    // AviResult, which leave a buffer for a usable size.
    EXPECT_EQ(FrameBuffer, nullptr);
    EXPECT_FALSE(exists(file));
}

TEST_F(AviWriterTest, TheLibraryOpeningsNest) {
    // The count is compared with what it was at the start, because the fixture may hold openings
    // of its own. Each AviStartup adds one and needs its own AviShutdown.
    const int before = AVIFileInitCount();
    AviStartup(ini_);
    AviStartup(ini_);
    EXPECT_EQ(AVIFileInitCount(), before + 2);
    AviShutdown();
    AviShutdown();
    EXPECT_EQ(AVIFileInitCount(), before);
}

// The writer in a process of its own (tests/support/avi_writer_child.cpp).
QString childProgram() {
    return QStringLiteral(AVI_WRITER_CHILD);
}

// Runs the writer child ("hold" or "cut") for 160 x 120 frames of the codec until it holds
// the movie open, then kills it (SIGKILL: no close, no index, no trailer), or until it ends
// by itself. Returns what it said.
QByteArray runWriterUntilKilled(const QString& mode, const QString& folder, const QString& movie,
                                FOURCC codec, int frames, const QStringList& more = {}) {
    QProcess child;
    // The order of the arguments is fixed: mode, settings file, movie, codec, width, height,
    // number of frames, and then what the mode needs besides, such as the byte limit for "cut".
    child.start(childProgram(), QStringList{mode, folder + "/pikrova.ini", movie,
                                            QString::fromStdString(FourccText(codec)), "160", "120",
                                            QString::number(frames)} +
                                    more);
    // The text returned holds no "written" line, so a caller that looks for one fails and shows
    // it.
    if (!child.waitForStarted())
        return "(not started)";
    QByteArray said;
    // The loop ends when the child says that it holds the movie, or when waiting fails because the
    // child has ended or has said nothing for 30 seconds. The time counts anew for each piece of
    // output, not for the whole run.
    while (!said.contains("holding") && child.waitForReadyRead(30000))
        said += child.readAllStandardOutput();
    // A child that has already ended by itself is not affected by this. Waiting for its end makes
    // sure that it no longer writes when the caller opens the movie.
    child.kill();
    child.waitForFinished();
    return said;
}

// Where the frame chunks ("00dc", "00db") of an AVI file start, and their sizes.
struct FrameChunk {
    // The offset is that of the four-letter id, so the data begins 8 bytes later. The size is the
    // one stored in the chunk, without those 8 bytes and without a padding byte.
    qsizetype at = 0;
    quint32 size = 0;
};
std::vector<FrameChunk> frameChunks(const QByteArray& file) {
    std::vector<FrameChunk> chunks;
    qsizetype at = file.indexOf("movi");
    if (at < 0)
        return chunks;
    // The first chunk follows directly after the four letters of the list type. A further round
    // needs 8 bytes for an id and a size, so a shorter rest ends the walk.
    for (at += 4; at + 8 <= file.size();) {
        const QByteArray id = file.mid(at, 4);
        const auto size = qFromLittleEndian<quint32>(file.constData() + at + 4);
        if (id == "00dc" || id == "00db")
            chunks.push_back({at, size});
        // Chunks start at even distances, so an odd size is followed by one byte of padding that
        // the size does not count. A chunk at 100 with size 7 leads to 100 + 8 + 7 + 1 = 116.
        // Chunks that are not frames are stepped over the same way.
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// The parameter is the code of the codec. The movies are written in a child process, so this
// fixture does not open the movie library in the test's own process.
class KilledWriterTest : public testing::TestWithParam<FOURCC> {
  protected:
    void SetUp() override {
        row_ = FindCodec(GetParam());
        // The row is used in the next check, so an unknown code has to stop here. A failure or a
        // skip in SetUp also keeps the test body from running.
        ASSERT_NE(row_, nullptr);
        if (!CodecInstalled(*row_))
            GTEST_SKIP() << row_->name << ": libavcodec has no encoder " << row_->encoder;
        ASSERT_TRUE(dir_.isValid());
    }

    // The first frames of the movie are frames 0, 1, ... of DetailedFrame (compared where
    // the codec is lossless), and there are that many.
    void expectFrames(const QString& movie, size_t count) {
        const std::vector<QByteArray> frames = DecodeRgb(movie, 160, 120);
        // The count is checked first, so the indexing below stays within the decoded frames. This
        // assertion leaves only this helper, not the test that called it.
        ASSERT_EQ(frames.size(), count);
        if (row_->lossless) {
            for (size_t k = 0; k < count; ++k) {
                EXPECT_EQ(frames[k], RgbBytes(DetailedFrame(160, 120, static_cast<int>(k))))
                    << "frame " << k;
            }
        }
    }

    const CodecRow* row_ = nullptr;
    QTemporaryDir dir_;
};

TEST_P(KilledWriterTest, FramesWrittenBeforeAKillStayDecodable) {
    const QString movie = dir_.filePath("killed.avi");
    const QByteArray said = runWriterUntilKilled("hold", dir_.path(), movie, row_->fcc, 20);
    // The child reports its twentieth frame before it is killed. Without this check a child that
    // stopped early would look like a movie that lost frames.
    ASSERT_TRUE(said.contains("written 20\n")) << said.toStdString();
    const MovieProbe probe = ProbeMovie(movie);
    EXPECT_EQ(probe.decodedFrames, 20) << probe.error.toStdString();
    expectFrames(movie, 20);
}

TEST_P(KilledWriterTest, AFrameCutOffAnywhereIsNoFrameToAReader) {
    // Where the third frame's chunk lies in a movie of three frames.
    const QString whole = dir_.filePath("whole.avi");
    // This movie only serves for measuring. The limits taken from it are applied to other movies,
    // which works because the same codec and the same frames put the third chunk at the same
    // place.
    runWriterUntilKilled("hold", dir_.path(), whole, row_->fcc, 3);
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::vector<FrameChunk> chunks = frameChunks(file.readAll());
    ASSERT_EQ(chunks.size(), 3u);
    const qsizetype at = chunks[2].at;
    // The padding byte belongs to the chunk. With the chunk at 5000 and size 101 the end is 5110,
    // and the limit end - 1 cuts off nothing but the padding; with an even size it cuts the last
    // byte of data. Either way the frame must not count.
    const qsizetype end = at + 8 + chunks[2].size + (chunks[2].size & 1);
    // The writer ends as the file reaches the limit: in the chunk's id, in its size, at the
    // start of the frame's data, in the middle and at the end of it, and after all of it.
    for (const qsizetype limit : {at + 1, at + 3, at + 4, at + 6, at + 8, at + 9,
                                  at + 8 + chunks[2].size / 2, end - 1, end}) {
        SCOPED_TRACE("the file cut at byte " + std::to_string(limit) + " of the chunk at " +
                     std::to_string(at) + " to " + std::to_string(end));
        const QString movie = dir_.filePath(QString("cut%1.avi").arg(limit));
        const QByteArray said =
            runWriterUntilKilled("cut", dir_.path(), movie, row_->fcc, 3, {QString::number(limit)});
        ASSERT_TRUE(said.contains("written 2\n")) << said.toStdString();
        // The child may report the third frame only if the limit leaves room for all of its chunk.
        // One byte less and the write has to fail, which leaves two frames for the reader.
        EXPECT_EQ(said.contains("written 3\n"), limit == end) << said.toStdString();
        expectFrames(movie, limit == end ? 3 : 2);
    }
}

// Both tests run once for each codec code. The names come from a function of their own, since a
// test name may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryCodec, KilledWriterTest, testing::ValuesIn(EveryCodecCode()),
                         [](const auto& info) { return CodecTestName(info.param); });

TEST(FullDisk, AFrameThatDoesNotFitFailsAndTheMovieIsStillFinishedWithTheFramesBefore) {
    // Mounting a file system needs root, and unshare gives the child a mount namespace of its own,
    // so the mount never shows up in the rest of the system.
    if (geteuid() != 0 || !ProgramAvailable("unshare"))
        GTEST_SKIP() << "needs root and unshare for a small file system of its own";
    // The disk stays full until the end, or room is made before it.
    for (const char* spare : {"0", "262144"}) {
        SCOPED_TRACE(std::string("spare bytes freed before the end: ") + spare);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir("disk"));
        // The copy lies outside the small disk. The mount can be seen only by the child and goes
        // away with it, so the child has to copy the movie out for the test to read it.
        const QString copy = dir.filePath("copy.avi");
        // A 1 MiB tmpfs in a private mount namespace; uncompressed 160 x 120 frames of 57600
        // bytes each fill it after some ten frames.
        const ProgramResult r = RunProgram(
            "unshare", {"--mount", "--propagation", "private", "--", childProgram(), "fulldisk",
                        dir.filePath("disk"), "1m", "DIB", "160", "120", copy, spare});
        ASSERT_TRUE(r.finished);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QString said = QString::fromUtf8(r.out);
        int failedAt = -1;
        QString writeError;
        // The start value tells a missing line from an empty message: if the child never reports
        // its close, "(none)" stays and the check for an empty text fails.
        QString closeError = "(none)";
        for (const QString& line : said.split('\n')) {
            if (line.startsWith("failed-at "))
                failedAt = line.mid(10).toInt();
            if (line.startsWith("write-error "))
                writeError = line.mid(12);
            // The prefix is compared without a trailing blank, so a line that carries no message
            // matches too; taking the text from position 12 then gives an empty string.
            if (line.startsWith("close-error"))
                closeError = line.mid(12);
        }
        // Positions count from 0, so a failure at position n means that n frames went in before
        // it. The same number therefore serves below as the count in the header and as the count
        // of decoded frames.
        ASSERT_GT(failedAt, 1) << said.toStdString();
        EXPECT_TRUE(writeError.contains("にフレーム " + QString::number(failedAt) +
                                        " を書き込めません: ディスクの空き容量が足りません"))
            << writeError.toStdString();
        // Closing must succeed even in the round where no room is made, so finishing the movie may
        // not depend on space that the full disk no longer has.
        EXPECT_TRUE(closeError.isEmpty()) << closeError.toStdString();
        // Finished: the header counts the frames.
        const ProgramResult header =
            RunProgram("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=nb_frames", "-of", "default=nw=1:nk=1", copy});
        // The options of ffprobe leave out the section and the key, so the output is a bare
        // number. It comes from the header and is compared apart from the frames that really
        // decode.
        EXPECT_EQ(header.out.trimmed().toInt(), failedAt) << header.out.toStdString();
        const std::vector<QByteArray> frames = DecodeRgb(copy, 160, 120);
        ASSERT_EQ(frames.size(), static_cast<size_t>(failedAt));
        for (int k = 0; k < failedAt; ++k)
            EXPECT_EQ(frames[k], RgbBytes(DetailedFrame(160, 120, k))) << "frame " << k;
    }
}

}  // namespace
