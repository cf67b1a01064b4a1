// Compression options in section "AHL" of the settings file and the temporary file names of
// the codec set-up.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "avi/AVIHaLobster.h"
#include "platform/errors/error.h"
#include "platform/ini/ini_file.h"
#include "tests/support/avi_fixture.h"
#include "tests/support/avi_movie.h"
#include "tests/support/file_bytes.h"

namespace {

using CompressOptionsTest = AviModuleTest;

TEST_F(CompressOptionsTest, EveryStoredValueSurvivesASaveAndALoad) {
    // The cases include values of 0x80000000 and above, which the file holds as negative numbers
    // and a load must turn back into the same unsigned ones.
    const AVICOMPRESSOPTIONS cases[] = {
        OptionsFor(0x6376736D, 0x7, 1, 7500, 1024),
        OptionsFor(0, 0, 0, 0, 0),
        OptionsFor(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
        OptionsFor(mmioFOURCC('H', '2', '6', '4'), 0x80000000, 0x7FFFFFFF, 0x80000000, 1),
    };
    // All cases go through the same file, so each save also has to replace the values of the one
    // before, zeros included.
    for (const auto& saved : cases) {
        SaveCompressOptions(saved);
        AVICOMPRESSOPTIONS loaded{};
        int marker = 0;
        loaded.lpFormat = &marker;  // a load empties what it does not store
        loaded.cbFormat = 4;
        loaded.lpParms = &marker;
        loaded.cbParms = 4;
        loaded.dwInterleaveEvery = 9;
        ASSERT_TRUE(LoadCompressOptions(loaded));
        // Not one of the stored keys: the load sets it to video by itself.
        EXPECT_EQ(loaded.fccType, streamtypeVIDEO);
        EXPECT_EQ(loaded.fccHandler, saved.fccHandler);
        EXPECT_EQ(loaded.dwKeyFrameEvery, saved.dwKeyFrameEvery);
        EXPECT_EQ(loaded.dwQuality, saved.dwQuality);
        EXPECT_EQ(loaded.dwBytesPerSecond, saved.dwBytesPerSecond);
        EXPECT_EQ(loaded.dwFlags, saved.dwFlags);
        EXPECT_EQ(loaded.lpFormat, nullptr);
        EXPECT_EQ(loaded.cbFormat, 0u);
        EXPECT_EQ(loaded.lpParms, nullptr);
        EXPECT_EQ(loaded.cbParms, 0u);
        EXPECT_EQ(loaded.dwInterleaveEvery, 0u);
    }
}

TEST_F(CompressOptionsTest, WritesTheKeysInTheirTextForms) {
    // The handler is written in hexadecimal after a $, the other values as signed 32-bit decimals:
    // 0xFFFFFFFF becomes -1 and 2147483648 becomes -2147483648.
    SaveCompressOptions(OptionsFor(0x6376736D, 0xFFFFFFFF, 30, 0xFFFFFFFF, 2147483648u));
    const TIniFile ini(ini_);
    EXPECT_EQ(ini.ReadString("AHL", "Handler", "?"), "$6376736D");
    EXPECT_EQ(ini.ReadString("AHL", "KeyFrameEvery", "?"), "30");
    EXPECT_EQ(ini.ReadString("AHL", "Quality", "?"), "-1");
    EXPECT_EQ(ini.ReadString("AHL", "BytesPerSecond", "?"), "-2147483648");
    EXPECT_EQ(ini.ReadString("AHL", "Flags", "?"), "-1");
    SaveCompressOptions(OptionsFor(0));
    // The reader was made before the second save and still has to see its value, so it may not
    // keep a copy of the file from its construction.
    EXPECT_EQ(ini.ReadString("AHL", "Handler", "?"), "$0");
    // The keys in the order they are written.
    const std::string text = ReadFileBytes(ini_);
    const size_t handler = text.find("Handler");
    const size_t key = text.find("KeyFrameEvery");
    const size_t quality = text.find("Quality");
    const size_t rate = text.find("BytesPerSecond");
    const size_t flags = text.find("Flags");
    EXPECT_TRUE(handler < key && key < quality && quality < rate && rate < flags) << text;
}

// The settings file is the user's: for the same choices it is written byte for byte as
// earlier versions of the program wrote it, from scratch and over a file kept by hand.
TEST_F(CompressOptionsTest, WritesTheSettingsFileByteForByteAsBefore) {
    // The last case holds the rules for a file edited by hand. Section and key names match in any
    // case and keep their spelling, and a key already there is rewritten in its place without its
    // spaces. Missing keys go to the end of the section, and line ends, comments and the missing
    // last newline stay. The handler reads $34363248 because mmioFOURCC puts the first letter in
    // the lowest byte: 'H' is 48, '4' is 34.
    const struct {
        const char* before;  // nullptr: no settings file yet
        AVICOMPRESSOPTIONS options;
        const char* after;
    } cases[] = {
        {nullptr, OptionsFor(0x6376736D, 0xFFFFFFFF, 30, 0xFFFFFFFF, 2147483648u),
         "[AHL]\nHandler=$6376736D\nKeyFrameEvery=30\nQuality=-1\nBytesPerSecond=-2147483648\n"
         "Flags=-1\n"},
        {nullptr, OptionsFor(0),
         "[AHL]\nHandler=$0\nKeyFrameEvery=0\nQuality=0\nBytesPerSecond=0\nFlags=0\n"},
        {"; mine\r\n[JPEG_OUTPUT]\r\nQuality=80\r\n\r\n[ahl]\r\n Flags = 7 \r\nMine=keep\r\n"
         "handler=1668707181\r\n[Other]\r\nX=1",
         OptionsFor(mmioFOURCC('H', '2', '6', '4'), 2, 1, 7500, 0),
         "; mine\r\n[JPEG_OUTPUT]\r\nQuality=80\r\n\r\n[ahl]\r\nFlags=2\r\nMine=keep\r\n"
         "handler=$34363248\r\nKeyFrameEvery=1\r\nQuality=7500\r\nBytesPerSecond=0\r\n"
         "[Other]\r\nX=1"},
    };
    for (const auto& c : cases) {
        // Each case starts from its own file or from none, not from what the last case saved.
        QFile::remove(QString::fromStdString(ini_));
        if (c.before)
            WriteFileBytes(ini_, c.before);
        SaveCompressOptions(c.options);
        EXPECT_EQ(ReadFileBytes(ini_), c.after);
    }
}

TEST_F(CompressOptionsTest, ReadsTheTextsOfTheKeysLeniently) {
    // Numbers may be decimal or hexadecimal after $, 0x or x: $1D4C is 4096 + 3328 + 64 + 12 =
    // 7500. The two keys treat trailing letters differently: the handler keeps the digits in front
    // (12abc is 12), while a quality that is not a number as a whole reads as 0.
    const struct {
        const char* handler;
        const char* quality;
        uint32_t fcc;
        uint32_t value;
    } cases[] = {
        {"$6376736D", "7500", 0x6376736D, 7500},
        {"0x6376736d", "$1D4C", 0x6376736D, 7500},
        {"1668707181", "7500x", 0x6376736D, 0},
        {"abc", "", 0, 0},
        {"12abc", "x1D4C", 12, 7500},
        {"-1", "-1", 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        WriteFileBytes(
            ini_, std::string("[AHL]\nHandler=") + c.handler + "\nQuality=" + c.quality + "\n");
        AVICOMPRESSOPTIONS o{};
        ASSERT_TRUE(LoadCompressOptions(o));
        EXPECT_EQ(o.fccHandler, c.fcc) << c.handler;
        EXPECT_EQ(o.dwQuality, c.value) << c.quality;
        EXPECT_EQ(o.dwKeyFrameEvery, 0u);  // a missing key reads as 0
    }
}

TEST_F(CompressOptionsTest, AFileWithoutTheSectionLoadsAsZeros) {
    WriteFileBytes(ini_, "[JPEG_OUTPUT]\nQuality=80\n");
    // Filled with fives, so that the zeros below can only come from the load. A file without the
    // section counts as loaded, unlike a missing file, which returns false.
    AVICOMPRESSOPTIONS o = OptionsFor(5, 5, 5, 5, 5);
    ASSERT_TRUE(LoadCompressOptions(o));
    EXPECT_EQ(o.fccType, streamtypeVIDEO);
    EXPECT_EQ(o.fccHandler, 0u);
    EXPECT_EQ(o.dwKeyFrameEvery, 0u);
    EXPECT_EQ(o.dwQuality, 0u);
    EXPECT_EQ(o.dwBytesPerSecond, 0u);
    EXPECT_EQ(o.dwFlags, 0u);
}

TEST_F(CompressOptionsTest, NothingToLoadLeavesTheOptionsUntouched) {
    const AVICOMPRESSOPTIONS before = OptionsFor(5, 6, 7, 8, 9);
    AVICOMPRESSOPTIONS o = before;
    EXPECT_FALSE(LoadCompressOptions(o));  // no settings file yet
    // Puts a directory at the place of the settings file, so that the path exists but cannot be
    // read as a file.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("pikrova.ini"));
    EXPECT_FALSE(LoadCompressOptions(o));  // a directory of that name is no settings file
    // The module takes the path from this global, and an empty one means there are no settings at
    // all.
    AhlIniFileName.clear();
    EXPECT_FALSE(LoadCompressOptions(o));  // no settings path
    SaveCompressOptions(o);                // writes nothing without a path
    // Compares the whole structure, so fields that are not stored in the file must be untouched as
    // well.
    EXPECT_EQ(0, std::memcmp(&o, &before, sizeof o));
}

TEST_F(CompressOptionsTest, OtherKeysAndSectionsStayAsTheyWere) {
    WriteFileBytes(
        ini_,
        "[JPEG_OUTPUT]\nQuality=80\n[AHL]\nMine=keep\nHandler=1668707181\nQuality=$1D4C\n"
        "[Other]\nX=1\n");
    AVICOMPRESSOPTIONS o{};
    ASSERT_TRUE(LoadCompressOptions(o));
    // Only the five keys of the options are rewritten. Quality occurs in two sections, so the save
    // has to find the one under [AHL] and leave the 80 alone.
    SaveCompressOptions(o);
    const TIniFile ini(ini_);
    EXPECT_EQ(ini.ReadString("AHL", "Mine", ""), "keep");
    EXPECT_EQ(ini.ReadString("AHL", "Handler", ""), "$6376736D");  // rewritten in its form
    EXPECT_EQ(ini.ReadString("AHL", "Quality", ""), "7500");
    EXPECT_EQ(ini.ReadString("JPEG_OUTPUT", "Quality", ""), "80");
    EXPECT_EQ(ini.ReadString("Other", "X", ""), "1");
}

TEST_F(CompressOptionsTest, ASettingsFileThatCannotBeWrittenRaisesItsError) {
    // The folder does not exist, so the file cannot be created there.
    AhlIniFileName = dir_.filePath("missing/pikrova.ini").toStdString();
    try {
        SaveCompressOptions(OptionsFor(1));
        // FAIL returns from the test and throws nothing, so the handler below sees only the
        // module's own error.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), AhlIniFileName + " に書き込めません");
    }
}

TEST(MakeTempFileName, GivesTheFirstFreeName) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // The separator belongs to the caller: the function puts the name straight after the folder
    // text.
    const std::string dir = temp.path().toStdString() + "/";
    EXPECT_EQ(MakeTempFileName(dir, "AVI"), dir + "_tmp0000.AVI");
    // The function only names a file and does not create it, so a name stays free until somebody
    // writes the file. An empty file is enough to take it.
    WriteFileBytes(dir + "_tmp0000.AVI", "");
    WriteFileBytes(dir + "_tmp0001.AVI", "");
    EXPECT_EQ(MakeTempFileName(dir, "AVI"), dir + "_tmp0002.AVI");
    ASSERT_TRUE(QDir(temp.path()).mkdir("_tmp0002.AVI"));  // a directory does not count
    EXPECT_EQ(MakeTempFileName(dir, "AVI"), dir + "_tmp0002.AVI");
    ASSERT_TRUE(QFile::link(temp.path() + "/nowhere", temp.path() + "/_tmp0003.avi"));
    // The extension is part of the name, in its own case: the files ending in .AVI do not take the
    // names ending in .avi. This needs a file system that tells the two apart.
    EXPECT_EQ(MakeTempFileName(dir, "avi"), dir + "_tmp0000.avi");
    WriteFileBytes(dir + "_tmp0000.avi", "");
    WriteFileBytes(dir + "_tmp0001.avi", "");
    WriteFileBytes(dir + "_tmp0002.avi", "");
    EXPECT_EQ(MakeTempFileName(dir, "avi"), dir + "_tmp0004.avi");  // a dangling link counts
}

TEST(MakeTempFileName, GivesTheFallbackNameWhenAllTenThousandAreTaken) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string dir = temp.path().toStdString() + "/";
    for (int i = 0; i <= 9999; ++i) {
        char name[32];
        // The precision of 4 pads with zeros, so 7 gives _tmp0007.AVI, the form the function looks
        // for.
        std::snprintf(name, sizeof name, "_tmp%.4d.AVI", i);
        // Opening the stream creates the empty file, and the temporary closes it at the end of the
        // statement, so the loop does not pile up open files.
        std::ofstream(dir + name).flush();
    }
    // Underscores take the place of the digits, and no dot stands before the extension. The name
    // is the same on every call, so it is not promised to be free.
    EXPECT_EQ(MakeTempFileName(dir, "AVI"), dir + "_tmp____AVI");
}

}  // namespace
