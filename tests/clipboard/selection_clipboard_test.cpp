// The selection backends against real servers: the X11 one under the X server of DISPLAY
// (./test starts Xvfb) with xclip, the Wayland one under the compositor of WAYLAND_DISPLAY
// (a headless sway, tests/e2e/compositor_session.py) with wl-copy, and the two together
// (bridged_selection.h) under sway and its XWayland, with copies by either. Pictures of every
// format, large ones (INCR on X11), an owner that never answers, a copy made between our read and
// our clear, and a clipboard manager that would put pictures back; owners that fail in every way
// a program can (slow, gone, cut short, mislabelled, too large). Rows of a window system
// that is not there are skipped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>

#include "platform/clipboard/bridged_selection.h"
#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/clipboard_picture.h"
#include "platform/clipboard/selection_clipboard.h"
#include "platform/clipboard/system_clipboard.h"
#include "platform/clipboard/transfer_limit.h"
#include "platform/clipboard/wayland_selection.h"
#include "platform/clipboard/x11_selection.h"
#include "platform/errors/error.h"
#include "tests/support/clipboard_pictures.h"

namespace {

using namespace std::chrono_literals;

// Polls the condition every 20 ms until it holds or 10 s have passed.
bool Eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

// Asks the X11 clipboard's owner for text, as a clipboard manager does, on the connection
// returned, which the caller keeps until the owner has seen the request: the X server drops
// what a client sent last when it finds the client's connection closed before it read it.
// The answer is not waited for: an owner that quits at once may have its answer dropped so.
// (Not xclip, which then waits for ever.)
XcbConnectionPtr AskForText() {
    XcbConnectionPtr connection(xcb_connect(nullptr, nullptr));
    xcb_connection_t* c = connection.get();
    const auto atom = [c](const char* name) {
        const XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : XCB_NONE;
    };
    const xcb_atom_t text = atom("UTF8_STRING");
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window,
                      xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(c, window, atom("CLIPBOARD"), text, text, XCB_CURRENT_TIME);
    xcb_flush(c);
    return connection;
}

// A process started for a test, killed at the end of it with all it started (a script's
// loops, xclip's owner), which may wait on our clipboard meanwhile: it has a process group
// of its own.
class Child {
  public:
    // The input file, when given, is the program's standard input.
    Child(const QString& program, const QStringList& arguments, const QString& input = {}) {
        if (!input.isEmpty()) {
            process_.setStandardInputFile(input);
        }
        process_.setProgram(program);
        process_.setArguments(arguments);
        process_.setChildProcessModifier([] { setpgid(0, 0); });
        process_.start();
        EXPECT_TRUE(process_.waitForStarted()) << program.toStdString();
    }
    ~Child() {
        if (process_.processId() > 0) {
            kill(-static_cast<pid_t>(process_.processId()), SIGKILL);
        }
        process_.waitForFinished();
    }
    QProcess& process() { return process_; }
    // (The end may have been seen already, while a wait of the backend processed events.)
    bool Ended() {
        return process_.state() == QProcess::NotRunning || process_.waitForFinished(5000);
    }

  private:
    QProcess process_;
};

// The source watched, and the side of the test's copies: under a compositor that bridges its
// clipboard with its XWayland's, copies made on either side (with no X11 window focused, so
// an X11 copy stays on X11 alone).
enum class WindowSystem { X11, Wayland, BridgedX11, BridgedWayland };

std::unique_ptr<SelectionSource> Source(WindowSystem system) {
    switch (system) {
        case WindowSystem::X11:
            return std::make_unique<X11Selection>();
        case WindowSystem::Wayland:
            return std::make_unique<WaylandSelection>();
        default:
            return std::make_unique<BridgedSelection>();
    }
}

class SelectionClipboardTest : public testing::TestWithParam<WindowSystem> {
  protected:
    void SetUp() override {
        const bool needs[] = {GetParam() != WindowSystem::Wayland, GetParam() != WindowSystem::X11};
        const char* sessions[] = {"DISPLAY", "WAYLAND_DISPLAY"};
        for (int k = 0; k < 2; ++k) {
            if (needs[k] && qEnvironmentVariableIsEmpty(sessions[k])) {
                GTEST_SKIP() << sessions[k] << " is not set";
            }
        }
        ASSERT_TRUE(folder_.isValid());
        clipboard_ = std::make_unique<SelectionClipboard>(Source(GetParam()));
        EmptyTheClipboard();
    }
    void TearDown() override {
        if (clipboard_) {
            EmptyTheClipboard();
        }
    }
    // Whether the copies are made on X11.
    bool x11() const {
        return GetParam() == WindowSystem::X11 || GetParam() == WindowSystem::BridgedX11;
    }
    // Whether the X11 source is watched alone.
    bool x11Alone() const { return GetParam() == WindowSystem::X11; }

    // Empties it as any program could: what we read last plays no part.
    void EmptyTheClipboard() { SelectionClipboard(Source(GetParam())).Empty(); }

    QString Save(const QByteArray& bytes, const QString& name) {
        const QString path = folder_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // xclip or wl-copy serving the bytes as the type until another program takes the
    // clipboard or empties it; returned once the clipboard offers a picture (or after
    // 10 s).
    std::unique_ptr<Child> Copy(const QByteArray& bytes, const QString& type, bool picture = true) {
        const QString path = Save(bytes, QStringLiteral("copy%1").arg(copies_++));
        auto copier = x11() ? std::make_unique<Child>(
                                  "xclip", QStringList{"-quiet", "-selection", "clipboard", "-t",
                                                       type, "-i", path})
                            : std::make_unique<Child>(
                                  "wl-copy", QStringList{"--foreground", "--type", type}, path);
        if (picture) {
            EXPECT_TRUE(Eventually([&] { return clipboard_->HasBitmap(); })) << "not offered";
        }
        return copier;
    }

    // The misbehaving owner (tests/support/hung_owner.cpp) with the behaviour's arguments,
    // returned once it owns the clipboard.
    std::unique_ptr<Child> Owner(const QStringList& behaviour) {
        auto owner =
            std::make_unique<Child>(HUNG_OWNER, QStringList{x11() ? "x11" : "wayland"} + behaviour);
        EXPECT_TRUE(owner->process().waitForReadyRead(5000));
        EXPECT_EQ(owner->process().readLine().trimmed(), "owner");
        return owner;
    }

    // The message of the Error the read throws, or "a picture was read".
    std::string ReadError() {
        try {
            clipboard_->ReadBitmap();
        } catch (const Error& e) {
            return e.what();
        }
        return "a picture was read";
    }

    // After a fault, once its owner is gone, the next copy is read as ever.
    void ExpectTheNextCopyRead() {
        ASSERT_TRUE(Eventually([&] { return !clipboard_->HasBitmap(); }));
        const QImage picture = PatternPicture(9, 7);
        const auto copier = Copy(EncodedPicture(picture, "PNG"), "image/png");
        EXPECT_TRUE(SamePixels(clipboard_->ReadBitmap(), picture));
        clipboard_->Empty();
    }

    QTemporaryDir folder_;
    std::unique_ptr<SelectionClipboard> clipboard_;
    int copies_ = 0;
};

std::string Name(const testing::TestParamInfo<WindowSystem>& info) {
    constexpr const char* kNames[] = {"X11", "Wayland", "BridgedX11", "BridgedWayland"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(, SelectionClipboardTest,
                         testing::Values(WindowSystem::X11, WindowSystem::Wayland,
                                         WindowSystem::BridgedX11, WindowSystem::BridgedWayland),
                         Name);

TEST_P(SelectionClipboardTest, TakesPicturesOfEveryFormatAndDepthAndEmptiesTheClipboard) {
    for (const ClipboardPictureCase& c : PictureCases()) {
        SCOPED_TRACE(c.what);
        const auto copier = Copy(c.bytes, c.mimeType);
        const QImage got = clipboard_->ReadBitmap();
        EXPECT_TRUE(SamePixels(got, c.expected));
        EXPECT_TRUE(clipboard_->HasBitmap()) << "reading leaves the picture there";
        clipboard_->Empty();
        EXPECT_TRUE(copier->Ended()) << "the copying program lost the clipboard";
        EXPECT_FALSE(clipboard_->HasBitmap());
    }
}

TEST_P(SelectionClipboardTest, OffersNothingForTextAndReportsBytesThatAreNoPicture) {
    const auto text = Copy("テキスト", "UTF8_STRING", false);
    QThread::msleep(300);
    EXPECT_FALSE(clipboard_->HasBitmap());
    EXPECT_THROW(clipboard_->ReadBitmap(), Error);

    const auto broken = Copy("not a picture", "image/png");
    try {
        clipboard_->ReadBitmap();
        ADD_FAILURE() << "a picture was read";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), kClipboardUnsupported);
    }
}

TEST_P(SelectionClipboardTest, TakesA4kPictureWhole) {
    const QImage picture = NoisePicture(3840, 2160, 7);
    const QByteArray png = EncodedPicture(picture, "PNG");
    ASSERT_GT(png.size(), 16 << 20) << "large enough for INCR on X11";
    const auto copier = Copy(png, "image/png");
    EXPECT_TRUE(SamePixels(clipboard_->ReadBitmap(), picture));
    clipboard_->Empty();
    EXPECT_TRUE(copier->Ended());
}

// The program waits kOwnerAnswerTime for an owner, and no longer.
TEST_P(SelectionClipboardTest, AnOwnerThatNeverAnswersHoldsTheClipboardForTheAnswerTime) {
    Child owner(HUNG_OWNER, {x11() ? "x11" : "wayland"});
    ASSERT_TRUE(owner.process().waitForReadyRead(5000));
    ASSERT_EQ(owner.process().readLine().trimmed(), "owner");

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Eventually([&] { return clipboard_->HasBitmap(); }))
        << "a held clipboard is reported by the read";
    try {
        clipboard_->ReadBitmap();
        ADD_FAILURE() << "a picture was read";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), kClipboardUnavailable);
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, kOwnerAnswerTime + 2s) << "the waits are bounded";

    owner.process().kill();
    EXPECT_TRUE(Eventually([&] { return !clipboard_->HasBitmap(); })) << "the owner is gone";
}

TEST_P(SelectionClipboardTest, TakesAPictureOfOnePixel) {
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.setPixel(0, 0, qRgb(200, 30, 90));
    // The same picture twice at once: two copies.
    for (const char* format : {"PNG", "BMP"}) {
        SCOPED_TRACE(format);
        const auto copier =
            Copy(EncodedPicture(dot, format), QStringLiteral("image/") + QString(format).toLower());
        EXPECT_TRUE(SamePixels(clipboard_->ReadBitmap(), dot));
        clipboard_->Empty();
    }
}

// The bytes decide what a picture is: a mislabelled picture is read, bytes that end before
// the picture does are refused, and the next copy is read as ever.
TEST_P(SelectionClipboardTest, PicturesCutShortAreRefusedAndMislabelledOnesRead) {
    const QImage picture = NoisePicture(40, 30, 3);
    for (const char* format : {"PNG", "BMP"}) {
        SCOPED_TRACE(format);
        const QByteArray bytes = EncodedPicture(picture, format);
        {
            const auto cut = Copy(bytes.left(bytes.size() / 2), "image/png");
            EXPECT_EQ(ReadError(), kClipboardUnsupported);
        }
        ASSERT_TRUE(Eventually([&] { return !clipboard_->HasBitmap(); })) << "the cut one gone";
        const auto mislabelled =
            Copy(bytes, format == std::string("PNG") ? "image/bmp" : "image/png");
        EXPECT_TRUE(SamePixels(clipboard_->ReadBitmap(), picture));
        clipboard_->Empty();
    }
    ExpectTheNextCopyRead();
}

// An owner that quits at any moment of the read ends the read at once: before the read, right
// after telling its formats (a copier that serves one request, `xclip -loops 1`), after
// refusing another reader's request for text (a clipboard manager's, which was that
// copier's one request), when the picture is asked for, or in the middle of an INCR
// transfer. The copy is gone: no picture, no error, and it counts among the copies replaced
// before they could be read. The next copy is read as ever.
TEST_P(SelectionClipboardTest, AnOwnerThatQuitsAtAnyMomentOfTheReadEndsItAtOnce) {
    const QString png = Save(EncodedPicture(NoisePicture(64, 48, 2), "PNG"), "cut.png");
    ASSERT_GT(QFile(png).size(), 4096) << "more than one piece";
    struct Case {
        const char* what;
        QStringList behaviour;  // of the owner (hung_owner); empty: xclip, killed
        bool x11Only;           // a moment that only X11 has
    };
    const Case cases[] = {
        {"killed before the read", {}, false},
        {"right after telling its formats", {"told"}, false},
        {"after refusing a request for text", {"refused"}, true},
        {"when the picture is asked for", {"vanish"}, false},
        {"in the middle of an INCR transfer", {"cut", png, "4096"}, true},
    };
    for (const Case& c : cases) {
        if (c.x11Only && !x11()) {
            continue;
        }
        SCOPED_TRACE(c.what);
        const uint64_t replacedBefore = clipboard_->ReplacedCopies();
        std::unique_ptr<Child> owner;
        if (c.behaviour.isEmpty()) {
            owner = Copy(EncodedPicture(PatternPicture(8, 8), "PNG"), "image/png");
            owner->process().kill();
        } else {
            owner = Owner(c.behaviour);
            // The check asks its formats (the owner told quits then).
            clipboard_->HasBitmap();
        }
        if (c.behaviour == QStringList{"refused"}) {
            const XcbConnectionPtr manager = AskForText();
            ASSERT_TRUE(owner->Ended());
        }
        const auto start = std::chrono::steady_clock::now();
        QImage picture;
        EXPECT_NO_THROW(picture = clipboard_->ReadBitmap());
        EXPECT_TRUE(picture.isNull());
        EXPECT_LT(std::chrono::steady_clock::now() - start, kOwnerAnswerTime)
            << "no wait for an owner that is gone";
        EXPECT_EQ(clipboard_->ReplacedCopies() - replacedBefore, 1U);
        EXPECT_TRUE(owner->Ended());
        EXPECT_FALSE(clipboard_->HasBitmap());
    }
    ExpectTheNextCopyRead();
}

// An owner that serves slowly, but each piece in time, is waited for; one whose trickle
// never ends is given up after the bound of a whole transfer.
TEST_P(SelectionClipboardTest, ASlowOwnerIsWaitedForWithinTheBoundOfATransfer) {
    const QImage picture = NoisePicture(24, 24, 5);
    const QString png = Save(EncodedPicture(picture, "PNG"), "slow.png");
    ASSERT_GT(QFile(png).size(), 3 * 512) << "served in several pieces";
    {
        const auto owner = Owner({"slow", png, "512", "300"});
        ASSERT_TRUE(Eventually([&] { return clipboard_->HasBitmap(); }));
        EXPECT_TRUE(SamePixels(clipboard_->ReadBitmap(), picture));
        clipboard_->Empty();
    }
    {
        // The check and the read together wait no longer than one transfer.
        const auto start = std::chrono::steady_clock::now();
        const auto owner = Owner({"endless", "1000", "300"});
        ASSERT_TRUE(Eventually([&] { return clipboard_->HasBitmap(); }));
        EXPECT_EQ(ReadError(), kClipboardUnavailable);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, kTransferTime - 1s);
        EXPECT_LT(waited, kTransferTime + 3s);
    }
    ExpectTheNextCopyRead();
}

// A picture larger than the program holds is refused with its size, before its pixels are
// made; an owner that sends more bytes than a picture of the limit takes is refused too.
TEST_P(SelectionClipboardTest, APictureTooLargeToHoldIsRefusedWithItsSize) {
    QByteArray bitmap = EncodedPicture(PatternPicture(1, 1), "BMP");
    qToLittleEndian<int32_t>(20000, bitmap.data() + 18);  // the width in the info header
    qToLittleEndian<int32_t>(20000, bitmap.data() + 22);  // the height
    {
        const auto copier = Copy(bitmap, "image/bmp");
        EXPECT_EQ(ReadError(), PictureTooLargeMessage(20000, 20000));
    }
    {
        // Pieces of 256 KiB as fast as the owner can: refused once the data could be no
        // picture of the limit, or when the time of a transfer is over, whichever comes
        // first on this machine. The memory holds at most the limit and the half of it that
        // the data filled before it last grew.
        const auto owner = Owner({"endless", "262144", "0"});
        ASSERT_TRUE(Eventually([&] { return clipboard_->HasBitmap(); }));
        const auto start = std::chrono::steady_clock::now();
        const std::string error = ReadError();
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(error == TransferTooLargeMessage() || error == kClipboardUnavailable) << error;
        EXPECT_LT(waited, kTransferTime + 2s);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        EXPECT_LT(int64_t{usage.ru_maxrss} * 1024, kMostTransferBytes * 7 / 4);
        std::cout << "an endless owner: \"" << error << "\" after " << waited / 1ms
                  << " ms, at most " << usage.ru_maxrss / 1024 << " MiB resident\n";
    }
    ExpectTheNextCopyRead();
}

TEST_P(SelectionClipboardTest, ACopyMadeBetweenTheReadAndTheClearSurvivesIt) {
    const QImage first = PatternPicture(30, 20);
    const QImage second = NoisePicture(30, 20, 1);
    const auto firstCopier = Copy(EncodedPicture(first, "PNG"), "image/png");
    EXPECT_TRUE(SamePixels(clipboard_->ReadBitmap(), first));

    const auto secondCopier = Copy(EncodedPicture(second, "PNG"), "image/png");
    EXPECT_TRUE(firstCopier->Ended()) << "the second copy took the clipboard";
    clipboard_->Empty();
    ASSERT_TRUE(clipboard_->HasBitmap()) << "the clear left the newer copy";
    EXPECT_TRUE(SamePixels(clipboard_->ReadBitmap(), second));
    clipboard_->Empty();
    EXPECT_TRUE(secondCopier->Ended());
}

// A Wayland compositor passes Wayland programs' copies on to X11 programs through one window
// of its own (tests/e2e/compositor_owner.py stands in for GNOME's mutter). When the program
// behind a copy quits or is replaced while its picture is asked for, the compositor answers
// late, or with nothing, or from the newer copy that took the window's place (mutter's own copy
// put back). Each time, the picture read is the newer copy's, once: a late answer is no answer
// to the newer copy's question, and one that comes after the newer copy is not the older's.
// A copy replaced before its picture came is counted; one whose program quit is not.
TEST_P(SelectionClipboardTest, WhatTheCompositorAnswersForACopyGoneMeanwhileIsReadOnce) {
    if (GetParam() != WindowSystem::X11) {
        // (Where both clipboards are watched, the compositor's own X11 offers are the mirrors
        // of Wayland copies, which are read on the Wayland side.)
        GTEST_SKIP() << "the X11 clipboard of a compositor without data-control";
    }
    struct Case {
        const char* mode;
        uint64_t replaced;
        int runs;  // "newer" is read as the older copy only when the X server sends the newer
                   // copy's event and the answer together, about every other time
    };
    const Case cases[] = {{"late", 1, 1}, {"empty", 0, 1}, {"newer", 1, 6}};
    const QImage first = PatternPicture(12, 10);
    const QImage second = NoisePicture(12, 10, 3);
    const QString firstFile = Save(EncodedPicture(first, "PNG"), "first.png");
    const QString secondFile = Save(EncodedPicture(second, "PNG"), "second.png");
    for (const Case& c : cases) {
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE(c.mode);
            Child owner(QStringLiteral(PIKROVA_PYTHON3),
                        {QStringLiteral(PIKROVA_SOURCE_DIR "/tests/e2e/compositor_owner.py"),
                         c.mode, "image/png", firstFile, secondFile});
            ASSERT_TRUE(owner.process().waitForReadyRead(5000));
            ASSERT_EQ(owner.process().readLine().trimmed(), "owner");
            ASSERT_TRUE(Eventually([&] { return clipboard_->HasBitmap(); }));
            const uint64_t replacedBefore = clipboard_->ReplacedCopies();
            EXPECT_TRUE(SamePixels(clipboard_->ReadBitmap(), second));
            EXPECT_EQ(clipboard_->ReplacedCopies() - replacedBefore, c.replaced);
            clipboard_->Empty();
            EXPECT_FALSE(clipboard_->HasBitmap()) << "the newer copy offered again";
            EXPECT_TRUE(owner.Ended());
        }
    }
}

// The X server's clipboard is watched whatever Qt draws with, a native Wayland window on a
// compositor without data-control included; Qt's own offscreen platform keeps Qt's.
TEST_P(SelectionClipboardTest, TheXServerIsWatchedAlsoForANativeWaylandWindow) {
    if (!x11Alone()) {
        GTEST_SKIP() << "a question of the X server";
    }
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_NE(SystemClipboardBackend("wayland"), nullptr);
    EXPECT_NE(SystemClipboardBackend("xcb"), nullptr);
    EXPECT_EQ(SystemClipboardBackend("offscreen"), nullptr);
    EXPECT_EQ(UnseenCopiesMessage("wayland", true), "");
    EXPECT_NE(UnseenCopiesMessage("wayland", false), "") << "Qt sees only focused copies there";
    EXPECT_EQ(UnseenCopiesMessage("xcb", false), "") << "Qt sees every copy on X11";
    if (!wayland.isNull()) {
        qputenv("WAYLAND_DISPLAY", wayland);
    }
}

// A program that copies the next picture the instant it is done with the last one: when our
// clear took it away, every copy is offered, read and emptied in turn, none taken for the one
// before it; when we read it, the next copy comes between our read and our clear, and the
// clear never removes it unseen: it is read next, or (where the window system cannot refuse
// our clear, or a copy of the same millisecond on X11) counted as replaced.
TEST_P(SelectionClipboardTest, EveryCopyMadeTheInstantTheLastWasReadOrEmptiedIsTakenOrCounted) {
    constexpr int kCopies = 300;
    std::vector<QImage> pictures;
    QStringList files;
    for (int k = 0; k < kCopies; ++k) {
        pictures.push_back(NoisePicture(6, 4, k));
        files << Save(EncodedPicture(pictures.back(), "PNG"), QStringLiteral("%1.png").arg(k));
    }
    for (const char* mode : {"emptied", "read"}) {
        SCOPED_TRACE(mode);
        const uint64_t replacedBefore = clipboard_->ReplacedCopies();
        Child copier(EAGER_COPIER, QStringList{x11() ? "x11" : "wayland", mode} + files);
        ASSERT_TRUE(copier.process().waitForReadyRead(5000));
        ASSERT_EQ(copier.process().readLine().trimmed(), "owner");
        const auto copierEnded = [&] {
            return copier.process().state() == QProcess::NotRunning ||
                   copier.process().waitForFinished(0);
        };
        int taken = 0;
        size_t last = 0;  // the copy read last, plus one
        while (last < pictures.size()) {
            ASSERT_TRUE(Eventually([&] { return clipboard_->HasBitmap() || copierEnded(); }))
                << "copy " << last << " or a later one is on the clipboard but never offered";
            if (!clipboard_->HasBitmap()) {
                break;  // the last copy was emptied with the one before
            }
            const QImage got = clipboard_->ReadBitmap();
            const auto k =
                std::find_if(pictures.begin() + static_cast<ptrdiff_t>(last), pictures.end(),
                             [&](const QImage& p) { return SamePixels(got, p); });
            ASSERT_NE(k, pictures.end()) << "after copy " << last << ": an earlier one read";
            last = static_cast<size_t>(k - pictures.begin()) + 1;
            ++taken;
            clipboard_->Empty();
        }
        EXPECT_TRUE(copier.Ended()) << "the copier lost its last copy";
        const uint64_t replaced = clipboard_->ReplacedCopies() - replacedBefore;
        EXPECT_EQ(taken + replaced, uint64_t{kCopies});
        if (mode == std::string("emptied")) {
            EXPECT_EQ(replaced, 0U);
        }
        std::cout << "copies made the instant the last was " << mode << ": " << taken << " taken, "
                  << replaced << " replaced\n";
    }
}

// A clipboard manager that puts its last picture back whenever the clipboard is empty
// finds our cleared clipboard owned, never empty: no restore, so no frame that the user did
// not copy; and the same picture copied twice is two copies.
TEST_P(SelectionClipboardTest, AManagerFindsNothingToPutBackAndTheSamePictureTwiceIsTwoCopies) {
    const QByteArray png = EncodedPicture(PatternPicture(40, 30), "PNG");
    const QString remembered = folder_.filePath("remembered.png");
    Child manager(QStringLiteral(PIKROVA_SOURCE_DIR "/tests/support/restoring_manager.sh"),
                  {x11() ? "x11" : "wayland", folder_.path()});

    int frames = 0;
    for (int userCopy = 0; userCopy < 2; ++userCopy) {
        SCOPED_TRACE(userCopy);
        QFile::remove(remembered);
        const auto copier = Copy(png, "image/png");
        ASSERT_TRUE(Eventually([&] { return QFile(remembered).size() == png.size(); }))
            << "the manager remembers the picture";
        clipboard_->ReadBitmap();
        ++frames;
        clipboard_->Empty();
        ASSERT_TRUE(copier->Ended());
        // The manager looks every 50 ms (and is answered by the checks).
        for (int tick = 0; tick < 10; ++tick) {
            EXPECT_FALSE(clipboard_->HasBitmap()) << "tick " << tick;
            QThread::msleep(100);
        }
    }
    EXPECT_EQ(frames, 2);
}

// A clipboard manager that puts its last text back whenever it finds the clipboard without a
// text or a picture (KDE's Klipper does, by default): it finds our emptied clipboard so and
// puts the text back, which is no picture and is left alone: never emptied, so the manager
// puts it back at most once per copy taken, and the clipboard then stays still. Under a
// compositor that bridges both clipboards, an X11 copy made with no X11 window focused stays
// on X11: a text on the Wayland side is no part of it and is never emptied.
TEST_P(SelectionClipboardTest, AManagersTextPutBackOnTheEmptiedClipboardIsLeftAlone) {
    const bool managerOnX11 = x11() && !(GetParam() == WindowSystem::BridgedX11);
    const int putBacksPerCopy = GetParam() == WindowSystem::BridgedX11 ? 0 : 1;
    Child manager(QStringLiteral(PIKROVA_SOURCE_DIR "/tests/support/restoring_manager.sh"),
                  {managerOnX11 ? "x11" : "wayland", folder_.path(), "text"});
    ASSERT_TRUE(Eventually([&] { return QFile::exists(folder_.filePath("watching")); }));
    const QString textFile = Save("テキスト", "text");
    const auto text =
        managerOnX11
            ? std::make_unique<Child>("xclip", QStringList{"-quiet", "-selection", "clipboard",
                                                           "-t", "UTF8_STRING", "-i", textFile})
            : std::make_unique<Child>(
                  "wl-copy", QStringList{"--foreground", "--type", "text/plain"}, textFile);
    ASSERT_TRUE(Eventually([&] { return QFile(folder_.filePath("remembered.txt")).size() > 0; }))
        << "the manager remembers the text";
    const auto putBacks = [&] {
        QFile log(folder_.filePath("put.log"));
        return log.open(QIODevice::ReadOnly) ? static_cast<int>(log.readAll().count('\n')) : 0;
    };
    int changes = 0;  // owner changes by other programs, as the source learns of them
    SetClipboardCopyListener([&] { ++changes; });
    for (int copy = 1; copy <= 2; ++copy) {
        SCOPED_TRACE(copy);
        const auto copier = Copy(EncodedPicture(NoisePicture(20, 10, copy), "PNG"), "image/png");
        EXPECT_FALSE(clipboard_->ReadBitmap().isNull());
        clipboard_->Empty();
        ASSERT_TRUE(copier->Ended());
        // The checks answer the manager's questions to our emptied clipboard.
        ASSERT_TRUE(Eventually([&] {
            clipboard_->HasBitmap();
            return putBacks() == copy * putBacksPerCopy;
        }));
        const int settled = changes;
        // The manager looks every 50 ms.
        for (int tick = 0; tick < 10; ++tick) {
            EXPECT_FALSE(clipboard_->HasBitmap()) << "tick " << tick;
            QThread::msleep(100);
        }
        EXPECT_EQ(putBacks(), copy * putBacksPerCopy) << "the text emptied again";
        EXPECT_EQ(changes, settled) << "the clipboard changed again";
    }
    SetClipboardCopyListener(nullptr);
}

// The session's clipboard manager (tests/e2e/picture_owner.py --manager, which owns
// CLIPBOARD_MANAGER) puts a picture back when its owner quits. The owner quits after our
// read, before our clear: the manager's picture, whether it comes before our clear (which the
// X server then ignores) or after it, is no second copy. What the manager offers once it asked
// our emptied clipboard for its formats, what another program copies, and what the manager
// offers when no owner quit, are copies.
TEST_P(SelectionClipboardTest, WhatTheClipboardManagerPutsBackAfterTheOwnerQuitIsNoCopy) {
    if (!x11Alone()) {
        GTEST_SKIP() << "a question of the X server";
    }
    enum class Then { kPutBackBeforeClear, kPutBackAfterClear, kAskedThenTaken, kOtherCopy };
    struct Case {
        const char* name;
        bool ownerQuits;  // before our clear
        Then then;
        bool copy;  // whether the clipboard then offers a copy
    };
    const Case cases[] = {
        {"put back before our clear", true, Then::kPutBackBeforeClear, false},
        {"put back after our clear", true, Then::kPutBackAfterClear, false},
        {"taken by the manager after it saw the clear", true, Then::kAskedThenTaken, true},
        {"copied by another program", true, Then::kOtherCopy, true},
        {"taken by the manager, no owner quit", false, Then::kPutBackAfterClear, true},
    };
    const QImage picture = PatternPicture(30, 20);
    const QByteArray png = EncodedPicture(picture, "PNG");
    const QString kept = Save(png, QStringLiteral("kept.png"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child manager(QStringLiteral(PIKROVA_PYTHON3),
                      {QStringLiteral(PIKROVA_SOURCE_DIR "/tests/e2e/picture_owner.py"),
                       "--manager", "image/png=" + kept});
        QByteArray said;
        // Waits for the manager's line; our clipboard answers its questions meanwhile.
        const auto managerSays = [&](const QByteArray& line) {
            return Eventually([&] {
                clipboard_->HasBitmap();
                manager.process().waitForReadyRead(20);
                said += manager.process().readAll();
                return said.split('\n').contains(line);
            });
        };
        const auto tell = [&](const char* command, const QByteArray& answer) {
            said.clear();
            manager.process().write(command);
            return managerSays(answer);
        };
        ASSERT_TRUE(managerSays("manager"));

        auto copier = Copy(png, "image/png");
        ASSERT_TRUE(SamePixels(clipboard_->ReadBitmap(), picture));
        if (c.ownerQuits) {
            copier.reset();
            ASSERT_TRUE(Eventually([&] { return !clipboard_->HasBitmap(); })) << "the quit seen";
        }
        if (c.then == Then::kPutBackBeforeClear) {
            ASSERT_TRUE(tell("take\n", "owner"));
        }
        said.clear();
        clipboard_->Empty();
        if (c.then == Then::kAskedThenTaken) {
            ASSERT_TRUE(tell("ask\n", "asked"));
        }
        if (c.then == Then::kOtherCopy) {
            copier = Copy(png, "image/png");
        } else if (c.then != Then::kPutBackBeforeClear) {
            ASSERT_TRUE(tell("take\n", "owner"));
        }
        if (!c.copy) {
            ASSERT_TRUE(managerSays("lost")) << "emptied";
            EXPECT_FALSE(clipboard_->HasBitmap());
            continue;
        }
        ASSERT_TRUE(Eventually([&] { return clipboard_->HasBitmap(); }));
        EXPECT_TRUE(SamePixels(clipboard_->ReadBitmap(), picture));
        clipboard_->Empty();
    }
}

// On the clipboard thread, the caller's event loop runs on while an owner never answers (a
// timer of 10 ms keeps coming); the end of the wait for it (AbandonClipboardWait, as at the
// end of a recording) ends the step at once, and the next copy is read there as ever.
TEST_P(SelectionClipboardTest, OnItsOwnThreadTheClipboardNeverHoldsUpTheCallersEventLoop) {
    const WindowSystem system = GetParam();
    ASSERT_TRUE(InstallClipboardThread([system]() -> std::unique_ptr<ClipboardBackend> {
        return std::make_unique<SelectionClipboard>(Source(system));
    }));
    struct Uninstall {
        ~Uninstall() { SetClipboardBackend(nullptr); }
    } uninstall;
    QObject receiver;
    const auto pump = [](const std::function<bool()>& until, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!until() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        return until();
    };
    // The look at the offer waits for its formats on X11, the read for its bytes on Wayland:
    // this owner sends neither.
    const auto owner = Owner({});
    std::optional<std::string> outcome;
    ClipboardHasBitmapThen(&receiver, [&](bool offered) {
        if (!offered) {
            outcome = "nothing offered";
            return;
        }
        ReadClipboardBitmapThen(&receiver, [&](const QImage&, std::exception_ptr failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const Error& e) {
                outcome = e.what();
            } catch (...) {
                outcome = "a picture was read";
            }
        });
    });
    QTimer ticks;
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longestGap{};
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        longestGap = std::max(longestGap, now - last);
        last = now;
    });
    ticks.start(10);
    last = std::chrono::steady_clock::now();
    pump([&] { return outcome.has_value(); }, 1s);
    EXPECT_FALSE(outcome.has_value()) << "the owner is still waited for";
    const auto abandoned = std::chrono::steady_clock::now();
    AbandonClipboardWait();
    ASSERT_TRUE(pump([&] { return outcome.has_value(); }, kOwnerAnswerTime + 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - abandoned, kOwnerAnswerTime / 2)
        << "the wait ended at once";
    // An X11 owner asked for its formats is asked again at the next look (the wait was ours
    // to end, not the owner's to fail); a read cut short fails.
    EXPECT_EQ(*outcome, x11() ? "nothing offered" : kClipboardUnavailable);
    EXPECT_LT(longestGap, 250ms) << "the caller's events came throughout";

    owner->process().kill();
    ASSERT_TRUE(owner->Ended());
    const QImage picture = PatternPicture(9, 7);
    const auto copier = Copy(EncodedPicture(picture, "PNG"), "image/png");
    QImage read;
    bool done = false;
    ReadClipboardBitmapThen(&receiver, [&](const QImage& taken, std::exception_ptr failure) {
        EXPECT_FALSE(failure);
        read = taken;
        done = true;
    });
    ASSERT_TRUE(pump([&] { return done; }, 10s));
    EXPECT_TRUE(SamePixels(read, picture));
}

}  // namespace

#ifdef PIKROVA_TSAN
#include "tests/support/tsan_queued_calls.h"

// (ThreadSanitizer's view of the clipboard thread's queued results: tsan_queued_calls.h.)
using Application = TsanQueuedCallsApplication<QCoreApplication>;
#else
using Application = QCoreApplication;
#endif

int main(int argc, char** argv) {
    Application application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
