// The JPEG image object judged by independent programs: libjpeg-turbo's own cjpeg must
// write the same bytes from the same picture, PIL must decode the true colours.
#include <gtest/gtest.h>
#include <jerror.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/errors/error.h"
#include "platform/jpegimage/jpegimage.h"
#include "tests/support/child_process.h"
#include "tests/support/cjpeg.h"
#include "tests/support/test_frames.h"
#include "tests/unit/pil_image.h"

namespace {

namespace fs = std::filesystem;

// An unreadable file gives a marker text and not an empty array, so it cannot pass for an empty
// file in a comparison.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// True only when the file opened and the write took every byte, so a test can assert its own
// preparation.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// BGR888 is a format that Assign accepts; RGB32, for one, is refused with std::invalid_argument.
QImage filled(int width, int height, QRgb colour) {
    QImage frame(width, height, QImage::Format_BGR888);
    frame.fill(QColor::fromRgb(colour));
    return frame;
}

// The message of the Error that run throws, or "no error".
std::string errorOf(const std::function<void()>& run) {
    // Only Error becomes text. Another exception leaves this helper and fails the test, so the
    // checks for std::logic_error and std::invalid_argument use EXPECT_THROW instead.
    try {
        run();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

// Compresses the frame at the quality and writes it to the path.
void encode(TJPEGImage& image, const QImage& frame, int quality, const std::string& path) {
    // The order matters: Compress works on the frame and quality set before it, and SaveToFile
    // writes what Compress made.
    image.Assign(frame);
    // The cast keeps 0 to 255 as they are, which lets 150 and 255 reach the library; 256 would
    // wrap to 0.
    image.CompressionQuality = static_cast<uint8_t>(quality);
    image.Compress();
    image.SaveToFile(path);
}

std::string entriesOf(const QString& folder) {
    // The System flag also lists broken links and special files, so an empty result rules out such
    // leftovers too.
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
        .join(u' ')
        .toStdString();
}

// Each test gets a fresh fixture, so no compressed picture or file carries over between tests.
// Within one test the same image_ is used again for case after case, which also checks that a new
// frame replaces the one before.
class JpegImageTest : public testing::Test {
  protected:
    // A fatal failure here keeps the test body from running without a usable folder.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    TJPEGImage image_;
};

// Byte for byte what cjpeg makes: the settings, the markers and the colours at once.
// Qualities beyond 0..100 are clamped by the library, so 150 and 255 write what 100 does.
TEST_F(JpegImageTest, WritesWhatCjpegWritesForTheSamePicture) {
    if (!CjpegAvailable())
        GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) is not installed";
    // 37 x 23 is no multiple of the 8-pixel JPEG block in either direction, so the edge blocks
    // must be filled up the way cjpeg does it; 64 x 48 divides evenly. The single row and column
    // take that filling to its extreme.
    const struct {
        const char* what;
        QImage frame;
    } frames[] = {
        {"noise, odd size", DetailedFrame(37, 23, 1)},
        {"gradients", SmoothFrame(64, 48, 2)},
        {"one row", DetailedFrame(40, 1, 3)},
        {"one column", DetailedFrame(1, 40, 4)},
    };
    // The first number is given to the image object, the second to cjpeg; they differ only where
    // ours lies above 100.
    const struct {
        int ours;
        int cjpeg;
    } qualities[] = {{0, 0}, {1, 1}, {50, 50}, {75, 75}, {100, 100}, {150, 100}, {255, 100}};
    for (const auto& f : frames) {
        for (const auto& q : qualities) {
            SCOPED_TRACE(std::string(f.what) + ", quality " + std::to_string(q.ours));
            const QString ours = path(QStringLiteral("ours.jpg"));
            encode(image_, f.frame, q.ours, ours.toStdString());
            const QByteArray theirs = CjpegOf(f.frame, q.cjpeg);
            ASSERT_FALSE(theirs.isEmpty());
            const QByteArray got = readFile(ours);
            // Comparing inside EXPECT_TRUE keeps a failure down to the two sizes, where EXPECT_EQ
            // would print the whole files.
            EXPECT_TRUE(got == theirs)
                << "ours " << got.size() << " bytes, cjpeg " << theirs.size() << " bytes";
        }
    }
}

// Pure colours come back as themselves through PIL, also in frames of one row or column.
TEST_F(JpegImageTest, KeepsTheTrueColours) {
    const struct {
        int width, height;
        QRgb colour;
    } cases[] = {
        {16, 16, qRgb(255, 0, 0)},
        {40, 1, qRgb(255, 0, 0)},
        {1, 40, qRgb(0, 0, 255)},
        {1, 1, qRgb(0, 255, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const QString file = path(QStringLiteral("colour.jpg"));
        encode(image_, filled(c.width, c.height, c.colour), 75, file.toStdString());
        const PilPicture read = PilRead(file);
        ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        EXPECT_EQ(read.format, "JPEG");
        EXPECT_EQ(read.mode, "RGB");
        ASSERT_EQ(read.width, c.width);
        ASSERT_EQ(read.height, c.height);
        // PIL's bytes come as red, green, blue for each pixel, so i % 3 picks the channel: byte 4
        // is the green of the second pixel.
        const int want[3] = {qRed(c.colour), qGreen(c.colour), qBlue(c.colour)};
        for (qsizetype i = 0; i < read.rgb.size(); ++i) {
            // JPEG is lossy, hence the tolerance of 4. Without the cast, a signed char would read
            // 255 as -1.
            ASSERT_NEAR(static_cast<uchar>(read.rgb[i]), want[i % 3], 4) << "byte " << i;
        }
    }
}

TEST_F(JpegImageTest, TheLargestWidthIsEncodedAndOneMoreIsRefused) {
    const QString file = path(QStringLiteral("wide.jpg"));
    encode(image_, filled(TJPEGImage::MaxDimension, 1, qRgb(9, 9, 9)), 75, file.toStdString());
    EXPECT_EQ(PilRead(file).width, TJPEGImage::MaxDimension);

    // Assign takes the frame that is too wide; the refusal comes only from Compress, and the
    // message carries libjpeg's own error number.
    image_.Assign(filled(TJPEGImage::MaxDimension + 1, 1, qRgb(9, 9, 9)));
    EXPECT_EQ(errorOf([&] { image_.Compress(); }),
              "JPEG エラー #" + std::to_string(JERR_IMAGE_TOO_BIG));
    // The file of the picture before is not written again under a new name.
    EXPECT_THROW(image_.SaveToFile(path(QStringLiteral("x.jpg")).toStdString()), std::logic_error);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.jpg"))));
}

TEST_F(JpegImageTest, RefusesAFrameWithoutPixelsAndOtherFormats) {
    // Both frames pass Assign without an exception and fail in Compress, which must leave Size at
    // 0.
    for (const QImage& empty : {QImage(), QImage(0, 5, QImage::Format_BGR888)}) {
        image_.Assign(empty);
        EXPECT_EQ(errorOf([&] { image_.Compress(); }), "画素のないフレームは JPEG にできません");
        EXPECT_EQ(image_.Size(), 0u);
    }
    // A wrong pixel format is refused at once by Assign, and not with an Error.
    EXPECT_THROW(image_.Assign(QImage(2, 2, QImage::Format_RGB32)), std::invalid_argument);
}

TEST_F(JpegImageTest, TakesTheFramesPixelsAsTheyAreWhenAssigned) {
    QImage frame = filled(8, 8, qRgb(255, 0, 0));
    image_.Assign(frame);
    frame.fill(QColor(0, 0, 255));  // the next frame, cut into the same bitmap
    image_.Compress();
    const QString file = path(QStringLiteral("red.jpg"));
    image_.SaveToFile(file.toStdString());
    const PilPicture read = PilRead(file);
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    // Red first and almost no blue means the frame as assigned; had the later fill come through,
    // the two values would be swapped.
    EXPECT_GT(static_cast<uchar>(read.rgb[0]), 250);
    EXPECT_LT(static_cast<uchar>(read.rgb[2]), 5);
}

TEST_F(JpegImageTest, ReplacesAnOlderLongerFileWholly) {
    const QString file = path(QStringLiteral("shot000.jpg"));
    // The old file is far longer than a 4 x 4 JPEG. If it were overwritten without being
    // shortened, the size would be wrong and the end would still be x.
    ASSERT_TRUE(writeFile(file, QByteArray(100000, 'x')));
    image_.Assign(filled(4, 4, qRgb(1, 2, 3)));
    image_.Compress();
    image_.SaveToFile(file.toStdString());
    const QByteArray written = readFile(file);
    EXPECT_EQ(static_cast<size_t>(written.size()), image_.Size());
    // FF D8 opens a JPEG stream and FF D9 closes it.
    EXPECT_TRUE(written.startsWith("\xFF\xD8") && written.endsWith("\xFF\xD9"));
}

TEST_F(JpegImageTest, ReportsWhatFailsAndLeavesNoFile) {
    ASSERT_TRUE(writeFile(path(QStringLiteral("plain")), "a file"));
    const std::string full = path(QStringLiteral("full000.jpg")).toStdString();
    // /dev/full can be opened, but each write to it fails for lack of space. This reaches the
    // write error, where the two other paths already fail at creating the file.
    ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
    const std::string missing = path(QStringLiteral("gone/shot000.jpg")).toStdString();
    const std::string underAFile = path(QStringLiteral("plain/shot000.jpg")).toStdString();
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {missing, "ファイル " + missing + " を作成できません"},
        {underAFile, "ファイル " + underAFile + " を作成できません"},
        {full, "ストリームへの書き込みエラー"},
    };
    image_.Assign(DetailedFrame(16, 16, 0));
    image_.Compress();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(errorOf([&] { image_.SaveToFile(c.file); }), c.message);
        // Nothing that looks like a frame: a link is removed, not what it points to.
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.file)));
    }
    EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST_F(JpegImageTest, AFolderTheUserCannotWriteIsReported) {
    // A temporary folder is open to its owner alone. Other users need to pass through it, or the
    // save would fail here and not at the locked folder.
    fs::permissions(dir_.path().toStdString(), static_cast<fs::perms>(0755));
    const QString folder = path(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Reading and entering stay allowed, writing does not, so creating the file is the step that
    // fails.
    fs::permissions(folder.toStdString(), static_cast<fs::perms>(0555));
    const std::string file = (folder + QStringLiteral("/shot000.jpg")).toStdString();
    image_.Assign(DetailedFrame(8, 8, 0));
    // Compressing is done beforehand, so only the saving runs as the other user. Root would not be
    // stopped by the folder's permissions.
    image_.Compress();
    const std::string report =
        RunAsNobody([&] { return errorOf([&] { image_.SaveToFile(file); }); });
    if (report.starts_with("skip: "))
        GTEST_SKIP() << report;
    EXPECT_EQ(report, "ファイル " + file + " を作成できません");
    EXPECT_EQ(entriesOf(folder), "");
}

// A really full disk: a 64 KiB tmpfs of its own, and a frame of noise whose file needs more.
TEST_F(JpegImageTest, AFullDiskIsReportedAndLeavesNoFile) {
    const QString disk = path(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkdir(disk));
    const std::string file = (disk + QStringLiteral("/shot000.jpg")).toStdString();
    image_.Assign(DetailedFrame(256, 256, 0));
    image_.CompressionQuality = 100;
    image_.Compress();
    // Makes sure the file cannot fit: 64 * 1024 is 65536 bytes, the whole disk. A smaller file
    // could be saved and the test would prove nothing.
    ASSERT_GT(image_.Size(), 64u * 1024);
    const std::string report = RunOnSmallDisk(disk.toStdString(), "64k", [&] {
        const std::string error = errorOf([&] { image_.SaveToFile(file); });
        struct statvfs info {};
        ::statvfs(disk.toUtf8().constData(), &info);
        // The folder is listed inside the callback, while the small disk is mounted. Blocks times
        // block size, such as 16 * 4096 = 65536, shows that the write went to that disk and not to
        // the one beneath.
        return "error: " + error + "\nentries: " + entriesOf(disk) +
               "\ndisk bytes: " + std::to_string(info.f_blocks * info.f_frsize);
    });
    if (report.starts_with("skip: "))
        GTEST_SKIP() << report;
    EXPECT_EQ(report, "error: ストリームへの書き込みエラー\nentries: \ndisk bytes: 65536");
    EXPECT_EQ(entriesOf(disk), "") << "the tmpfs must vanish with the child";
}

}  // namespace
