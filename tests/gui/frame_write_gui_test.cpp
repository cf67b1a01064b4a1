// A frame is written on a thread of its own while the next copy is read: that copy is taken
// (the clipboard emptied) only once the frame before it is written. A frame file may be a
// FIFO, written through to its reader; one that has no reader is never waited for.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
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

// Opens the reading end of the FIFO without waiting for a writer; reads from it then wait.
int OpenReader(const std::string& fifo) {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return fd;
}

}  // namespace

// The second frame's file is a FIFO, whose reader, there from the start, begins reading only a
// while after the third copy came: the frame (larger than a pipe holds) is not written until
// then, and the third copy must stay on the clipboard meanwhile.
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
    const int fd = OpenReader(fifo);
    ASSERT_GE(fd, 0);
    clipboard.Copy(picture);  // its write waits for the FIFO's reader
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.frameGoingAtEmpty.size() == 2; }, 10000));

    std::string through;
    std::thread reader([&] {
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

// A frame file that is a FIFO which cannot take the frame: the write fails at once with the
// message of its cause, as on a full disk, and the recording stalls; the program goes on.
TEST_F(MainFormTest, AFrameFileThatIsAFifoWithoutAReaderStallsTheRecording) {
    struct Case {
        const char* series;
        // Runs beside the frame's write, given the reading end it opened (or -1).
        void (*reader)(int fd);
        // The error box's text, given the FIFO's name.
        QString (*error)(const QString& fifo);
    };
    const Case cases[] = {
        // Nobody reads: the frame is refused as a file that cannot be created, without
        // waiting for a reader to come.
        {"alone", nullptr,
         [](const QString& fifo) {
             return QStringLiteral("ファイル ") + fifo + QStringLiteral(" を作成できません.");
         }},
        // The reader is gone once the frame has begun to come, before the 75 KB fit into the
        // pipe.
        {"quitting",
         [](int fd) {
             pollfd data{fd, POLLIN, 0};
             ::poll(&data, 1, 10000);
             ::close(fd);
         },
         [](const QString&) { return QStringLiteral("ストリームへの書き込みエラー."); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.series);
        const QString series = QString::fromUtf8(c.series);
        const std::string fifo = Path(series + QStringLiteral("001.bmp")).toStdString();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        TypeRectangle(0, 0, 159, 159);
        StartRecording(series + QStringLiteral(".bmp"));
        CopyImage(PatternPicture(160, 160));
        ASSERT_TRUE(WaitForFrameNo(1));

        std::thread reader;
        if (c.reader != nullptr) {
            const int fd = OpenReader(fifo);
            ASSERT_GE(fd, 0);
            reader = std::thread(c.reader, fd);
        }
        MessageSeen error;
        modals_->Then(ClickInMessageBox(&error, QStringLiteral("OK")));
        CopyImage(PatternPicture(160, 160));
        const bool shown = QTest::qWaitFor([&] { return error.shown; }, 10000);
        if (reader.joinable()) {
            reader.join();
        }
        ASSERT_TRUE(shown);
        QTest::qWait(0);
        EXPECT_EQ(error.text, c.error(QString::fromStdString(fifo)));
        EXPECT_EQ(RecordingState(), "stalled");
        EXPECT_EQ(MainUnit().FrameNo, 1);
        Click(form_->Ende);
        EXPECT_EQ(RecordingState(), "idle");
    }
}
