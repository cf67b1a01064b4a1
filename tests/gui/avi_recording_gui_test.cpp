// A whole movie recording in the real main window: the save dialog, the compression dialog
// of the codec set-up, clipboard pictures, the end button (which shows the movie in the
// preview until its stop button closes it) or the window closed (no preview); the movie
// judged by ffprobe and ffmpeg, the choice by the settings file; movies damaged or deleted
// between the end of the recording and the preview.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

#include "app/Pikrova_mainForm.h"
#include "app/Pikrova_mainunit.h"
#include "avi/AVIHaLobster.h"
#include "platform/avifile/codec_table.h"
#include "platform/errors/error_box.h"
#include "platform/ini/ini_file.h"
#include "tests/gui/compress_dialog_driver.h"
#include "tests/gui/main_form_fixture.h"
#include "tests/gui/preview_driver.h"
#include "tests/support/avi_movie.h"
#include "tests/support/media_tools.h"
#include "tests/support/test_frames.h"

namespace {

const FOURCC kFfv1 = mmioFOURCC('F', 'F', 'V', '1');
const FOURCC kMpeg4 = mmioFOURCC('F', 'M', 'P', '4');

class AviRecordingTest : public MainFormTest {
  protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // The settings file of this run lies in the test's folder, not beside the binary.
        MainUnit().IniFileName = Path(QStringLiteral("pikrova.ini")).toStdString();
    }

    std::string ahl(const char* key) const {
        return TIniFile(MainUnit().IniFileName).ReadString("AHL", key, "<missing>");
    }

    // Starts a movie recording into name, choosing the codec in the compression dialog;
    // then answers a message box when one is given.
    void startMovie(const QString& name, FOURCC codec, MessageSeen* error = nullptr) {
        modals_->Then(SaveAs(Path(name)));
        modals_->Then(ChooseCompression({.codec = QString::fromUtf8(FindCodec(codec)->name)}));
        if (error != nullptr)
            modals_->Then(ClickInMessageBox(error, QStringLiteral("OK")));
        Click(form_->Go);
    }

    // Copies picture k and waits for its frame.
    void recordFrame(int k) {
        CopyImage(DetailedFrame(kPictureWidth, kPictureHeight, k));
        ASSERT_TRUE(WaitForFrameNo(k + 1)) << "frame " << k;
    }

    QStringList files() const { return QDir(dir_.path()).entryList(QDir::Files); }

    static constexpr int kPictureWidth = 80;
    static constexpr int kPictureHeight = 60;
    // The rectangle cut from every picture: odd position and size.
    static constexpr int kXs = 5, kYs = 7, kXe = 49, kYe = 37;
};

QByteArray expectedFrame(int k) {
    const QImage picture = DetailedFrame(80, 60, k);
    return RgbBytes(picture.copy(5, 7, 45, 31));
}

TEST_F(AviRecordingTest, EveryPictureBecomesOneFrameOfTheChosenCodec) {
    if (!CodecInstalled(*FindCodec(kFfv1)))
        GTEST_SKIP() << "libavcodec has no FFV1 encoder";
    TypeRectangle(kXs, kYs, kXe, kYe);
    startMovie(QStringLiteral("shot.avi"), kFfv1);
    ASSERT_EQ(RecordingState(), "recording");
    const QString movie = Path(QStringLiteral("shot.avi"));
    EXPECT_EQ(Title(),
              QStringLiteral("「ピクロヴァ」(Pikrova) Version 1.0e-35：ムービー出力中：") + movie);

    for (int k = 0; k < 4; ++k)
        recordFrame(k);
    PreviewSeen preview;
    modals_->Then(StopPreview(&preview));
    Click(form_->Ende);
    EXPECT_EQ(RecordingState(), "idle");
    ASSERT_TRUE(preview.shown);
    EXPECT_EQ(preview.title, movie);
    EXPECT_EQ(preview.clientSize, QSize(45 + 23, 31 + 24));
    EXPECT_TRUE(preview.played);
    EXPECT_FALSE(AVIView->isVisible());
    EXPECT_FALSE(AVIView->MediaPlayer->DeviceOpen());

    const MovieProbe probe = ProbeMovie(movie);
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    EXPECT_EQ(probe.videoStreams, 1);
    EXPECT_EQ(probe.codecName, "ffv1");
    EXPECT_EQ(probe.frameRate, "30/1");
    EXPECT_EQ(probe.width, 45);
    EXPECT_EQ(probe.height, 31);
    EXPECT_EQ(probe.decodedFrames, 4);
    const std::vector<QByteArray> frames = DecodeRgb(movie, 45, 31);
    ASSERT_EQ(frames.size(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(frames[k] == expectedFrame(k)) << "frame " << k << " differs";

    // The choice is kept, and the codec set-up's throw-away movie is gone.
    EXPECT_EQ(ahl("Handler"), "$31564646");
    EXPECT_EQ(files(), (QStringList{"pikrova.ini", "shot.avi"}));
}

// The window closed during a recording, or destroyed without being closed (as the program's
// end destroys it), finishes the movie at once, its last frame in it.
TEST_F(AviRecordingTest, ClosingTheWindowFinishesTheMovie) {
    if (!CodecInstalled(*FindCodec(kFfv1)))
        GTEST_SKIP() << "libavcodec has no FFV1 encoder";
    struct Case {
        const char* movie;
        void (*end)(std::unique_ptr<TPikrova_mainForm>& form);
    };
    const Case cases[] = {
        {"closed.avi",
         [](std::unique_ptr<TPikrova_mainForm>& form) {
             // The window stays until the movie is finished, then closes itself.
             form->close();
             EXPECT_TRUE(QTest::qWaitFor([&form] { return !form->isVisible(); }, 10000));
         }},
        {"destroyed.avi", [](std::unique_ptr<TPikrova_mainForm>& form) { form.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        if (!form_ || !form_->isVisible()) {  // a fresh window after the case before
            form_ = std::make_unique<TPikrova_mainForm>();
            form_->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        }
        TypeRectangle(kXs, kYs, kXe, kYe);
        startMovie(QString::fromUtf8(c.movie), kFfv1);
        for (int k = 0; k < 2; ++k)
            recordFrame(k);
        c.end(form_);

        const QString movie = Path(QString::fromUtf8(c.movie));
        const MovieProbe probe = ProbeMovie(movie);
        ASSERT_TRUE(probe.ok) << probe.error.toStdString();
        EXPECT_EQ(probe.decodedFrames, 2);
        EXPECT_EQ(probe.packets, 2);
        EXPECT_EQ(AVIOpenHandleCount(), 0);
    }
}

TEST_F(AviRecordingTest, AMovieBeyondTheCodecsLimitsIsRefusedAndNothingIsLeft) {
    if (!CodecInstalled(*FindCodec(kMpeg4)))
        GTEST_SKIP() << "libavcodec has no MPEG-4 encoder";
    TypeRectangle(0, 0, 8999, 9);
    // MPEG-4, chosen for an earlier recording, is not offered for this size; the set-up
    // cancelled keeps it.
    StoreCompressOptions(MainUnit().IniFileName, OptionsFor(kMpeg4));
    CompressionDialogSeen offered;
    MessageSeen error;
    modals_->Then(SaveAs(Path(QStringLiteral("wide.avi"))));
    modals_->Then(ChooseCompression({.accept = false}, &offered));
    modals_->Then(ClickInMessageBox(&error, QStringLiteral("OK")));
    Click(form_->Go);
    ASSERT_TRUE(error.shown);
    EXPECT_FALSE(offered.codecs.contains(QString::fromUtf8(FindCodec(kMpeg4)->name)));

    // Refused once the codec is chosen, before the frame is allocated or the movie created;
    // the message names the codec, its limits and the size.
    EXPECT_EQ(RecordingState(), "idle");
    EXPECT_EQ(error.text.toStdString(), CodecSizeRefusal(*FindCodec(kMpeg4), 9000, 10));
    EXPECT_TRUE(error.text.contains(QStringLiteral("MPEG-4 Part 2"))) << error.text.toStdString();
    EXPECT_TRUE(MainUnit().FrameImage.isNull());
    EXPECT_FALSE(MainUnit().MovieWriter->Opened);
    EXPECT_EQ(files(), QStringList{"pikrova.ini"});
}

// A movie damaged or deleted after the recording ended, before or while the preview opens
// it, as the end button does (SetFileName, then exec): a movie that still holds frames
// plays them, one that cannot be opened gives one error, and the window always closes with
// its stop button.
TEST_F(AviRecordingTest, AMovieDamagedOrGoneBeforeThePreviewGivesOneErrorAndCloses) {
    if (!CodecInstalled(*FindCodec(kFfv1)))
        GTEST_SKIP() << "libavcodec has no FFV1 encoder";
    struct Case {
        const char* what;
        std::function<void(const QString& movie)> damage;
        bool playable;
    };
    const Case cases[] = {
        {"cut in half",
         [](const QString& movie) {
             QFile f(movie);
             ASSERT_TRUE(f.resize(f.size() / 2));
         },
         true},
        {"header zeroed",
         [](const QString& movie) {
             QFile f(movie);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.write(QByteArray(4096, '\0'));
         },
         false},
        {"deleted", [](const QString& movie) { ASSERT_TRUE(QFile::remove(movie)); }, false},
    };
    TypeRectangle(kXs, kYs, kXe, kYe);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("damaged.avi");
        QFile::remove(Path(name));
        startMovie(name, kFfv1);
        for (int k = 0; k < 8; ++k)
            recordFrame(k);
        modals_->Then(StopPreview());
        Click(form_->Ende);
        ASSERT_EQ(RecordingState(), "idle");

        const QString movie = Path(name);
        ASSERT_TRUE(AVIView->SetFileName(movie.toStdString()));
        c.damage(movie);
        MessageSeen error;
        if (!c.playable)
            modals_->Then(ClickInMessageBox(&error, QStringLiteral("OK")));
        PreviewSeen preview;
        modals_->Then(StopPreview(&preview));
        AVIView->exec();
        EXPECT_TRUE(preview.shown);
        EXPECT_EQ(preview.played, c.playable);
        EXPECT_EQ(error.shown, !c.playable);
        if (!c.playable) {
            EXPECT_TRUE(error.text.contains(QStringLiteral("damaged.avi")))
                << error.text.toStdString();
        }
        EXPECT_FALSE(AVIView->isVisible());
        EXPECT_FALSE(AVIView->MediaPlayer->DeviceOpen());
        EXPECT_EQ(modals_->Pending(), 0u);
    }
}

}  // namespace
