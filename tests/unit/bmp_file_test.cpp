#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <functional>

#include "app/bmp_file.h"
#include "platform/errors/error.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/unit/pil_image.h"

namespace {

// A frame whose every pixel differs from its neighbours, with Qt's row padding filled
// with 0xAB so that a writer copying it would be caught.
QImage PatternFrame(int w, int h) {
    QImage frame(w, h, QImage::Format_BGR888);
    std::memset(frame.bits(), 0xAB, static_cast<size_t>(frame.sizeInBytes()));
    for (int y = 0; y < h; ++y) {
        uchar* row = frame.scanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x + 0] = static_cast<uchar>(x * 7 + y);        // blue
            row[3 * x + 1] = static_cast<uchar>(y * 13 + 1);       // green
            row[3 * x + 2] = static_cast<uchar>(200 - x - 3 * y);  // red
        }
    }
    return frame;
}

std::string ReadFile(const QString& path) {
    return ReadFileBytes(path.toStdString());
}

TEST(WriteBmpFile, WritesTheHeadersAndBottomUpPaddedRowsByteForByte) {
    const struct {
        int w, h, rowSize, fileSize;
    } cases[] = {
        {1, 1, 4, 58},  {10, 1, 32, 86}, {2, 3, 8, 78},
        {3, 2, 12, 78}, {4, 4, 12, 102}, {5, 3, 16, 102},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const QString path = dir.filePath(QStringLiteral("f%1x%2.bmp").arg(c.w).arg(c.h));
        const QImage frame = PatternFrame(c.w, c.h);
        WriteBmpFile(path.toStdString(), frame);
        const std::string bytes = ReadFile(path);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(c.fileSize));

        const struct {
            int offset, size;
            uint32_t value;
        } fields[] = {
            {0, 2, 0x4D42},
            {2, 4, static_cast<uint32_t>(c.fileSize)},
            {6, 2, 0},
            {8, 2, 0},
            {10, 4, 54},
            {14, 4, 40},
            {18, 4, static_cast<uint32_t>(c.w)},
            {22, 4, static_cast<uint32_t>(c.h)},
            {26, 2, 1},
            {28, 2, 24},
            {30, 4, 0},
            {34, 4, static_cast<uint32_t>(c.rowSize * c.h)},
            {38, 4, 0},
            {42, 4, 0},
            {46, 4, 0},
            {50, 4, 0},
        };
        for (const auto& f : fields) {
            EXPECT_EQ(Le(bytes, f.offset, f.size), f.value) << "offset " << f.offset;
        }
        for (int row = 0; row < c.h; ++row) {
            const int y = c.h - 1 - row;  // the bottom row comes first
            const char* stored = bytes.data() + 54 + row * c.rowSize;
            EXPECT_EQ(std::memcmp(stored, frame.constScanLine(y), 3 * c.w), 0) << "row " << y;
            for (int pad = 3 * c.w; pad < c.rowSize; ++pad) {
                EXPECT_EQ(stored[pad], 0) << "padding of row " << y;
            }
        }

        const PilPicture read = PilRead(path);
        ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        EXPECT_EQ(read.format, "BMP");
        ASSERT_EQ(read.width, c.w);
        ASSERT_EQ(read.height, c.h);
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                const uchar* bgr = frame.constScanLine(y) + 3 * x;
                const char* rgb = read.rgb.constData() + 3 * (y * c.w + x);
                EXPECT_EQ(static_cast<uchar>(rgb[0]), bgr[2]) << x << "," << y;
                EXPECT_EQ(static_cast<uchar>(rgb[1]), bgr[1]) << x << "," << y;
                EXPECT_EQ(static_cast<uchar>(rgb[2]), bgr[0]) << x << "," << y;
            }
        }
    }
}

TEST(WriteBmpFile, OverwritesALongerFileWholly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shot000.bmp"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(1000, 'x'));
    old.close();
    WriteBmpFile(path.toStdString(), PatternFrame(1, 1));
    EXPECT_EQ(ReadFile(path).size(), 58u);
}

TEST(WriteBmpFile, PutsAFrameUnderItsNameOnlyWhole) {
    // The frame is written beside its name and renamed over it, so that no file under the
    // name is ever a frame in part (as after a kill in the middle of the writing): the old
    // file is replaced, not written over, and nothing else is left in the folder.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shot000.bmp"));
    const QString kept = dir.filePath(QStringLiteral("kept"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old frame");
    old.close();
    ASSERT_EQ(::link(path.toUtf8().constData(), kept.toUtf8().constData()), 0);
    WriteBmpFile(path.toStdString(), PatternFrame(1, 1));
    EXPECT_EQ(ReadFile(path).size(), 58u);
    EXPECT_EQ(ReadFile(kept), "old frame");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("kept"), QStringLiteral("shot000.bmp")}));
}

TEST(WriteBmpFile, ReportsWhatFails) {
    QTemporaryDir dir;
    const std::string missingFolder =
        dir.filePath(QStringLiteral("gone/shot000.bmp")).toStdString();
    const std::string full = dir.filePath(QStringLiteral("full000.bmp")).toStdString();
    ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);

    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {missingFolder, "ファイル " + missingFolder + " を作成できません"},
        {full, "ストリームへの書き込みエラー"},
    };
    for (const auto& c : cases) {
        try {
            WriteBmpFile(c.path, PatternFrame(3, 2));
            ADD_FAILURE() << c.path << " written";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // Nothing that looks like a frame is left; a link is removed, not what it points to.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(c.path))) << c.path;
    }
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

// A frame that cannot be written under a name that holds an old frame leaves that frame as
// it was, and nothing else in the folder: a full disk (a 64 KiB tmpfs of its own, and a
// frame that needs more), and a frame file the user may not write in a folder they may
// (which the rename alone would replace).
TEST(WriteBmpFile, AFrameThatCannotBeWrittenLeavesTheOldOneAsItWas) {
    QTemporaryDir dir;
    std::filesystem::permissions(dir.path().toStdString(), std::filesystem::perms::all);
    const QString folder = dir.filePath(QStringLiteral("frames"));
    ASSERT_TRUE(QDir().mkdir(folder));
    std::filesystem::permissions(folder.toStdString(), std::filesystem::perms::all);
    const std::string file = (folder + QStringLiteral("/shot000.bmp")).toStdString();
    namespace fs = std::filesystem;
    const auto makeOldFrame = [&](fs::perms mode) {
        QFile old(QString::fromStdString(file));
        const bool made = old.open(QIODevice::WriteOnly) && old.write("old frame") == 9;
        old.close();
        fs::permissions(file, mode);
        return made;
    };
    // Writes a frame of that width; the error and what the folder then holds.
    const auto writeFrame = [&](int width) {
        std::string error;
        try {
            WriteBmpFile(file, PatternFrame(width, 200));
        } catch (const Error& e) {
            error = e.what();
        }
        const QStringList entries =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        return "error: " + error + "\nentries: " + entries.join(u' ').toStdString() +
               "\nold frame: " + ReadFileBytes(file);
    };
    const struct {
        const char* name;
        std::function<std::string()> run;
        std::string message;
    } cases[] = {
        {"full disk",
         [&] {
             return RunOnSmallDisk(folder.toStdString(), "64k", [&] {
                 makeOldFrame(fs::perms::owner_read | fs::perms::owner_write);
                 return writeFrame(200);
             });
         },
         "ストリームへの書き込みエラー"},
        {"read-only frame file",
         [&] {
             // Made by the test's user; written by another.
             makeOldFrame(fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             return RunAsNobody([&] { return writeFrame(1); });
         },
         "ファイル " + file + " を作成できません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = c.run();
        if (report.starts_with("skip: "))
            GTEST_SKIP() << report;
        EXPECT_EQ(report, "error: " + c.message + "\nentries: shot000.bmp\nold frame: old frame");
        QFile::remove(QString::fromStdString(file));
    }
}

TEST(WriteBmpFile, TakesOnly24BitFrames) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("x.bmp")).toStdString();
    EXPECT_THROW(WriteBmpFile(path, QImage(2, 2, QImage::Format_RGB32)), std::invalid_argument);
    EXPECT_THROW(WriteBmpFile(path, QImage()), std::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
