// A whole JPEG series recorded in the real main window: the save dialog, the quality
// dialog, clipboard pictures and the end button; each frame file judged byte for byte
// against what cjpeg writes for the frame's rectangle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/Pikrova_mainunit.h"
#include "jpeg/JPEGQualityunit.h"
#include "tests/gui/jpeg_quality_driver.h"
#include "tests/gui/main_form_fixture.h"
#include "tests/support/cjpeg.h"
#include "tests/support/test_frames.h"

namespace {

// The fixed start of the window title; the tests append the state and the file path to it.
const QString kTitle = QStringLiteral("「ピクロヴァ」(Pikrova) Version 1.0e-35：");

// Adds the quality dialog and a private settings file to the main window's fixture. The dialog is
// created after the base SetUp and destroyed before the base TearDown.
class JpegRecordingTest : public MainFormTest {
  protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // The settings file of this run lies in the test's folder, not beside the binary.
        MainUnit().IniFileName = Path(QStringLiteral("pikrova.ini")).toStdString();
        // This global is reset so that no quality carries over from an earlier test.
        JpegQuality = 0;
        dialog_ = std::make_unique<TJPEGQualityForm>();
    }

    void TearDown() override {
        dialog_.reset();
        MainFormTest::TearDown();
    }

    // Starts a series into name (in the folder when relative), the user doing what
    // quality says in the quality dialog.
    void startSeries(const QString& name, QualityChoice quality) {
        // Both steps are queued before the click that opens the windows, in the order they appear:
        // the save dialog, then the quality dialog.
        modals_->Then(SaveAs(Path(name)));
        modals_->Then(ChooseJpegQuality(quality));
        Click(form_->Go);
    }

    void store(const QByteArray& settings) {
        QFile file(QString::fromStdString(MainUnit().IniFileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }

    QByteArray read(const QString& name) const {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    }

    QStringList files() const { return QDir(dir_.path()).entryList(QDir::Files); }

    std::unique_ptr<TJPEGQualityForm> dialog_;

    static constexpr int kPictureWidth = 80;
    static constexpr int kPictureHeight = 60;
    // The rectangle cut from every picture: odd position and size.
    static constexpr int kXs = 5, kYs = 7, kXe = 49, kYe = 37;
};

// What cjpeg writes for frame k's rectangle.
QByteArray expectedFile(int k, int quality) {
    // The typed corners are both inside the rectangle: 5 to 49 is 49 - 5 + 1 = 45 pixels wide, and
    // 7 to 37 is 31 high.
    return CjpegOf(DetailedFrame(80, 60, k).copy(5, 7, 45, 31), quality);
}

TEST_F(JpegRecordingTest, EveryPictureBecomesOneJpegFileAtTheChosenQuality) {
    if (!CjpegAvailable())
        GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) is not installed";
    TypeRectangle(kXs, kYs, kXe, kYe);
    startSeries(QStringLiteral("shot.jpg"), {.moveTo = 40});
    ASSERT_EQ(RecordingState(), "recording");
    EXPECT_EQ(Title(),
              kTitle + QStringLiteral("ムービー出力中：") + Path(QStringLiteral("shot.jpg")));
    EXPECT_EQ(JpegQuality, 40);

    for (int k = 0; k < 3; ++k) {
        CopyImage(DetailedFrame(kPictureWidth, kPictureHeight, k));
        // Waits for each frame to be counted before the next picture is copied, so that no copy
        // replaces one not yet recorded.
        ASSERT_TRUE(WaitForFrameNo(k + 1)) << "frame " << k;
        // The index is padded to three digits before the extension: frame 0 of shot.jpg goes to
        // shot000.jpg.
        const QString name = QStringLiteral("shot%1.jpg").arg(k, 3, 10, QLatin1Char('0'));
        EXPECT_EQ(Title(), kTitle + QStringLiteral("連番画像出力中：") + Path(name));
        EXPECT_TRUE(read(name) == expectedFile(k, 40)) << name.toStdString();
    }
    // The label shows the index of the last frame written, 2, although three frames have been
    // counted.
    EXPECT_EQ(form_->frames->text(), QStringLiteral("fno:2"));
    Click(form_->Ende);
    EXPECT_EQ(RecordingState(), "idle");
    EXPECT_EQ(read(QStringLiteral("pikrova.ini")), "[JPEG_OUTPUT]\nJPEGQuality=40\n");
    // The exact list also proves that no file named shot.jpg, the name chosen in the save dialog,
    // is left behind.
    EXPECT_EQ(files(), (QStringList{"pikrova.ini", "shot000.jpg", "shot001.jpg", "shot002.jpg"}));
}

TEST_F(JpegRecordingTest, ACancelledQualityDialogRecordsAtTheStoredQuality) {
    if (!CjpegAvailable())
        GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) is not installed";
    store("[JPEG_OUTPUT]\nJPEGQuality=10\n");
    // A file of an older series is replaced without a question.
    ASSERT_TRUE(QFile(Path(QStringLiteral("shot001.jpg"))).open(QIODevice::WriteOnly));
    TypeRectangle(kXs, kYs, kXe, kYe);
    // The bar is moved to 90 before Cancel, so frames at quality 10 show that the position was
    // dropped and the stored value used.
    startSeries(QStringLiteral("shot.jpg"), {.moveTo = 90, .close = QualityChoice::Cancel});
    ASSERT_EQ(RecordingState(), "recording");
    for (int k = 0; k < 2; ++k) {
        CopyImage(DetailedFrame(kPictureWidth, kPictureHeight, k));
        ASSERT_TRUE(WaitForFrameNo(k + 1)) << "frame " << k;
    }
    Click(form_->Ende);
    EXPECT_TRUE(read(QStringLiteral("shot000.jpg")) == expectedFile(0, 10));
    EXPECT_TRUE(read(QStringLiteral("shot001.jpg")) == expectedFile(1, 10));
    EXPECT_EQ(read(QStringLiteral("pikrova.ini")), "[JPEG_OUTPUT]\nJPEGQuality=10\n");
}

TEST_F(JpegRecordingTest, AFrameFileThatCannotBeWrittenStallsTheRecording) {
    // Each case spoils the second frame's file in its own way and names the message expected for
    // it: one fails when the file is created, the other when data is written.
    const struct {
        const char* what;
        std::function<void(const QString& folder)> cause;
        std::function<QString(const QString& folder)> message;
    } cases[] = {
        {"the folder is gone",
         [](const QString& folder) { std::filesystem::remove_all(folder.toStdString()); },
         [](const QString& folder) {
             return QStringLiteral("ファイル %1/shot001.jpg を作成できません.").arg(folder);
         }},
        {"a full disk",
         [](const QString& folder) {
             // The frame's name becomes a link to a device that can be opened but refuses every
             // write for lack of space, which acts as a full disk.
             ASSERT_EQ(::symlink("/dev/full", (folder + "/shot001.jpg").toUtf8().constData()), 0);
         },
         [](const QString&) { return QStringLiteral("ストリームへの書き込みエラー."); }},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a folder of its own, so that removing the first does not disturb the
        // second.
        const QString subfolder = QString::number(++number);
        const QString folder = Path(subfolder);
        ASSERT_TRUE(QDir().mkpath(folder));
        TypeRectangle(0, 0, 3, 2);
        startSeries(subfolder + QStringLiteral("/shot.jpg"), {});
        CopyImage(DetailedFrame(8, 8, 0));
        ASSERT_TRUE(WaitForFrameNo(1));

        MessageSeen error;
        // Queued before the failing copy, because the error box needs someone to press OK when it
        // appears.
        modals_->Then(ClickInMessageBox(&error, QStringLiteral("OK")));
        c.cause(folder);
        CopyImage(DetailedFrame(8, 8, 1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return error.shown; }, 10000));
        // Lets pending events run before the state is checked.
        QTest::qWait(0);
        EXPECT_EQ(error.text, c.message(folder));
        EXPECT_EQ(RecordingState(), "stalled");
        // The first frame stays counted and the failed one is not.
        EXPECT_EQ(MainUnit().FrameNo, 1);
        // The status of the link itself is taken. Following it would find the device, which exists
        // whether or not the link was removed.
        EXPECT_FALSE(std::filesystem::exists(
            std::filesystem::symlink_status((folder + "/shot001.jpg").toStdString())))
            << "no file of the failed frame is left";
        Click(form_->Ende);
        EXPECT_EQ(RecordingState(), "idle");
    }
}

}  // namespace
