// The X11 clipboard backend against a real X server (DISPLAY; ./test starts Xvfb): pictures
// copied by xclip, large ones through INCR, an owner that never answers, a copy made
// between our read and our clear, and a clipboard manager that puts pictures back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <functional>

#include "platform/clipboard/selection_clipboard.h"
#include "platform/clipboard/x11_selection.h"
#include "platform/errors/error.h"
#include "tests/support/clipboard_pictures.h"

namespace {

using namespace std::chrono_literals;

// Polls the condition every 20 ms until it holds or 10 s have passed.
bool Eventually(const std::function<bool()>& condition) {
    // The deadline is looked at only between calls, so a condition that itself blocks can run past
    // it; the steady clock keeps wall-clock changes out of the count.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

// A process started for a test, killed at the end of it if still running.
class Child {
  public:
    Child(const QString& program, const QStringList& arguments) {
        process_.setProgram(program);
        process_.setArguments(arguments);
        process_.start();
        // The fatal ASSERT macros cannot be used in a constructor, so a failed start is recorded
        // and the test goes on.
        EXPECT_TRUE(process_.waitForStarted()) << program.toStdString();
    }
    ~Child() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    QProcess& process() { return process_; }
    // To be asked once per child: QProcess answers false, not true, for a process it already knows
    // to have finished.
    bool Ended() { return process_.waitForFinished(5000); }

  private:
    QProcess process_;
};

class X11ClipboardTest : public testing::Test {
  protected:
    void SetUp() override {
        // A skip here bypasses the test body but not TearDown, which therefore checks clipboard_
        // for null.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "no X server (DISPLAY is not set)";
        }
        ASSERT_TRUE(folder_.isValid());
        clipboard_ = std::make_unique<SelectionClipboard>(std::make_unique<X11Selection>());
        EmptyTheClipboard();
    }
    void TearDown() override {
        if (clipboard_) {
            EmptyTheClipboard();
        }
    }

    // Empties it as any program could: what we read last plays no part.
    static void EmptyTheClipboard() {
        SelectionClipboard(std::make_unique<X11Selection>()).Empty();
    }

    QString Save(const QByteArray& bytes, const QString& name) {
        const QString path = folder_.filePath(name);
        // Closed and flushed when the function returns, so xclip finds the whole content.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // xclip serving the bytes as the type until another program takes the clipboard or
    // empties it; returned once the clipboard offers a picture (or after 10 s).
    std::unique_ptr<Child> Copy(const QByteArray& bytes, const QString& type, bool picture = true) {
        // A fresh name for each copy: an earlier xclip may still be running, and its file stays
        // untouched.
        const QString path = Save(bytes, QStringLiteral("copy%1").arg(copies_++));
        // With -quiet xclip stays in the foreground; otherwise it would fork, and the Child would
        // watch a parent that exits at once instead of the process owning the clipboard.
        auto xclip = std::make_unique<Child>(
            "xclip", QStringList{"-quiet", "-selection", "clipboard", "-t", type, "-i", path});
        if (picture) {
            EXPECT_TRUE(Eventually([&] { return clipboard_->HasBitmap(); })) << "not offered";
        }
        return xclip;
    }

    QTemporaryDir folder_;
    std::unique_ptr<SelectionClipboard> clipboard_;
    int copies_ = 0;
};

TEST_F(X11ClipboardTest, TakesPicturesOfEveryFormatAndDepthAndEmptiesTheClipboard) {
    for (const ClipboardPictureCase& c : PictureCases()) {
        SCOPED_TRACE(c.what);
        // Named, not discarded: destroying the Child would kill the owner before the read.
        const auto xclip = Copy(c.bytes, c.mimeType);
        const QImage got = clipboard_->ReadBitmap();
        EXPECT_TRUE(SamePixels(got, c.expected));
        EXPECT_TRUE(clipboard_->HasBitmap()) << "reading leaves the picture there";
        clipboard_->Empty();
        // xclip exits when it loses the selection, so its end shows that the clearing reached the
        // X server.
        EXPECT_TRUE(xclip->Ended()) << "xclip lost the clipboard";
        EXPECT_FALSE(clipboard_->HasBitmap());
    }
}

TEST_F(X11ClipboardTest, OffersNothingForTextAndReportsBytesThatAreNoPicture) {
    const auto text = Copy("テキスト", "UTF8_STRING", false);
    // Text never makes HasBitmap true, so there is nothing to poll for; the pause gives xclip time
    // to take the clipboard, or the check could pass on an empty one.
    QThread::msleep(300);
    EXPECT_FALSE(clipboard_->HasBitmap());
    EXPECT_THROW(clipboard_->ReadBitmap(), Error);

    // The offered type alone satisfies the wait in Copy; the bytes are found out only when they
    // are decoded.
    const auto broken = Copy("not a picture", "image/png");
    try {
        clipboard_->ReadBitmap();
        ADD_FAILURE() << "a picture was read";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), kClipboardUnsupported);
    }
}

TEST_F(X11ClipboardTest, TakesA4kPictureThroughAnIncrementalTransfer) {
    const QImage picture = NoisePicture(3840, 2160, 7);
    const QByteArray png = EncodedPicture(picture, "PNG");
    // Fatal, because a PNG of 16,777,216 bytes or less might go over in one piece and the test
    // would pass without covering INCR.
    ASSERT_GT(png.size(), 16 << 20) << "large enough for INCR";
    const auto xclip = Copy(png, "image/png");
    EXPECT_TRUE(SamePixels(clipboard_->ReadBitmap(), picture));
    clipboard_->Empty();
    EXPECT_TRUE(xclip->Ended());
}

TEST_F(X11ClipboardTest, AnOwnerThatNeverAnswersHoldsTheClipboardForAboutASecond) {
    Child owner(HUNG_OWNER, {});
    // The owner prints a line when it is ready; waiting for it keeps its start-up out of the time
    // measured below.
    ASSERT_TRUE(owner.process().waitForReadyRead(5000));
    ASSERT_EQ(owner.process().readLine().trimmed(), "owner");

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(clipboard_->HasBitmap()) << "a held clipboard is reported by the read";
    try {
        clipboard_->ReadBitmap();
        ADD_FAILURE() << "a picture was read";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), kClipboardCannotOpen);
    }
    // Covers HasBitmap and ReadBitmap together; the limit leaves slack for a slow machine.
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, 5s) << "the waits are bounded";

    // Death closes the owner's X connection, and the server then drops its selection; that happens
    // asynchronously, hence the polling.
    owner.process().kill();
    EXPECT_TRUE(Eventually([&] { return !clipboard_->HasBitmap(); })) << "the owner is gone";
}

TEST_F(X11ClipboardTest, ACopyMadeBetweenTheReadAndTheClearSurvivesIt) {
    const QImage first = PatternPicture(30, 20);
    const QImage second = NoisePicture(30, 20, 1);
    const auto xclipFirst = Copy(EncodedPicture(first, "PNG"), "image/png");
    EXPECT_TRUE(SamePixels(clipboard_->ReadBitmap(), first));

    const auto xclipSecond = Copy(EncodedPicture(second, "PNG"), "image/png");
    // Copy returns as soon as any picture is offered, which the first one may still be; only the
    // end of the first xclip proves that the second has taken over.
    EXPECT_TRUE(xclipFirst->Ended()) << "the second copy took the clipboard";
    // Empty goes by the picture last read, here the first, so it must leave the second alone;
    // after the second is read, the same call clears it.
    clipboard_->Empty();
    ASSERT_TRUE(clipboard_->HasBitmap()) << "the clear left the newer copy";
    EXPECT_TRUE(SamePixels(clipboard_->ReadBitmap(), second));
    clipboard_->Empty();
    EXPECT_TRUE(xclipSecond->Ended());
}

TEST_F(X11ClipboardTest, APictureAManagerPutsBackIsNoCopyButTheUsersSecondCopyIs) {
    const QByteArray png = EncodedPicture(PatternPicture(40, 30), "PNG");
    const QString remembered = folder_.filePath("remembered.png");
    // The manager shares the test's folder, where its remembered.png shows how far it has got.
    Child manager(QStringLiteral(PIKROVA_SOURCE_DIR "/tests/support/restoring_manager_x11.sh"),
                  {folder_.path()});

    int frames = 0;
    for (int userCopy = 0; userCopy < 2; ++userCopy) {
        SCOPED_TRACE(userCopy);
        // Both rounds copy the same bytes, so a file left from the first round would satisfy the
        // wait below before the manager had seen the second copy.
        QFile::remove(remembered);
        // In the second round this wait also checks that a user's copy of identical bytes is
        // offered again, although the restored picture was not.
        const auto xclip = Copy(png, "image/png");
        ASSERT_TRUE(Eventually([&] { return QFile(remembered).size() == png.size(); }))
            << "the manager remembers the picture";
        clipboard_->ReadBitmap();
        ++frames;
        clipboard_->Empty();
        ASSERT_TRUE(xclip->Ended());
        // The manager puts the picture back at once; that is no new copy.
        ASSERT_TRUE(Eventually([&] {
            // Asks through a separate xclip, since clipboard_ is expected to deny the restored
            // picture and could not tell it from an empty clipboard.
            QProcess targets;
            targets.start("xclip", {"-o", "-selection", "clipboard", "-t", "TARGETS"});
            targets.waitForFinished();
            return targets.exitCode() == 0 && targets.readAll().contains("image/png");
        })) << "the manager restored the picture";
        // Repeated over about half a second, so that the restored picture is not merely ignored
        // once and then taken for new.
        for (int tick = 0; tick < 5; ++tick) {
            EXPECT_FALSE(clipboard_->HasBitmap()) << "tick " << tick;
            QThread::msleep(100);
        }
    }
    EXPECT_EQ(frames, 2);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
