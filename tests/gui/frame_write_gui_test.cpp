// A frame is written on a thread of its own while the next copy is read: that copy is taken
// (the clipboard emptied) only once the frame before it is written. A frame file may be a
// FIFO, written through to its reader.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QTest>
#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "app/Pikrova_mainunit.h"
#include "platform/clipboard/clipboard.h"
#include "tests/gui/main_form_fixture.h"
#include "tests/gui/modal_driver.h"
#include "tests/support/clipboard_pictures.h"
#include "tests/support/file_bytes.h"

namespace {

// A clipboard of pictures copied by the test; each empty notes whether the frame the test
// holds back had begun to reach its file by then.
class NotingClipboard : public ClipboardBackend {
  public:
    explicit NotingClipboard(const std::atomic<bool>& frameGoing) : frameGoing_(frameGoing) {}
    void Copy(const QImage& picture) { held_ = picture; }
    bool HasBitmap() override { return !held_.isNull(); }
    QImage ReadBitmap() override { return held_; }
    void Empty() override {
        held_ = QImage();
        frameGoingAtEmpty.push_back(frameGoing_.load());
    }
    std::vector<bool> frameGoingAtEmpty;

  private:
    const std::atomic<bool>& frameGoing_;
    QImage held_;
};

// The bytes that come out of the FIFO until its writer closes it.
std::string Drain(int fd) {
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

}  // namespace

// The second frame's file is a FIFO, whose reader starts reading only a while after the third
// copy came: the frame (larger than a pipe holds) is not written until then, and the third
// copy must stay on the clipboard meanwhile.
TEST_F(MainFormTest, TheNextCopyIsTakenOnlyOnceTheFrameBeforeItIsWritten) {
    const std::string fifo = Path(QStringLiteral("shot001.bmp")).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> frameGoing = false;
    auto owned = std::make_unique<NotingClipboard>(frameGoing);
    NotingClipboard& clipboard = *owned;
    SetClipboardBackend(std::move(owned));
    const QImage picture = PatternPicture(160, 160);  // a 75 KB frame
    TypeRectangle(0, 0, 159, 159);
    StartRecording(QStringLiteral("shot.bmp"));

    clipboard.Copy(picture);
    ASSERT_TRUE(WaitForFrameNo(1));
    clipboard.Copy(picture);  // its write waits for the FIFO's reader
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.frameGoingAtEmpty.size() == 2; }, 10000));

    std::string through;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // Time for the checks to find the third copy; the frame is not written meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        frameGoing = true;
        through = Drain(fd);
        ::close(fd);
    });
    clipboard.Copy(PatternPicture(160, 160).mirrored());
    const bool thirdFrame = WaitForFrameNo(3);
    reader.join();
    ASSERT_TRUE(thirdFrame);
    ASSERT_EQ(clipboard.frameGoingAtEmpty.size(), 3u);
    EXPECT_TRUE(clipboard.frameGoingAtEmpty[2]) << "the third copy was taken before the frame "
                                                   "before it was written";
    EXPECT_EQ(through, ReadFileBytes(Path(QStringLiteral("shot000.bmp")).toStdString()));
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("shot002.bmp"))));
    Click(form_->Ende);
}

// A frame file that is a FIFO whose reader quits before the frame is through: the write
// fails as on a full disk, and the recording stalls; the program goes on.
TEST_F(MainFormTest, AFrameWrittenIntoAFifoWhoseReaderQuitsStallsTheRecording) {
    const std::string fifo = Path(QStringLiteral("shot001.bmp")).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TypeRectangle(0, 0, 159, 159);
    StartRecording(QStringLiteral("shot.bmp"));
    CopyImage(PatternPicture(160, 160));
    ASSERT_TRUE(WaitForFrameNo(1));

    // The reader is gone before the 75 KB frame fits into the pipe.
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
    });
    MessageSeen error;
    modals_->Then(ClickInMessageBox(&error, QStringLiteral("OK")));
    CopyImage(PatternPicture(160, 160));
    const bool shown = QTest::qWaitFor([&] { return error.shown; }, 10000);
    reader.join();
    ASSERT_TRUE(shown);
    QTest::qWait(0);
    EXPECT_EQ(error.text, QStringLiteral("ストリームへの書き込みエラー."));
    EXPECT_EQ(RecordingState(), "stalled");
    EXPECT_EQ(MainUnit().FrameNo, 1);
    Click(form_->Ende);
    EXPECT_EQ(RecordingState(), "idle");
}
