/*
 * Checks reading and writing of settings files on real files in temporary folders, comparing whole
 * contents byte by byte where a write must leave the rest alone. TempFolder gives a test its own
 * place, errorOf turns a refused write into text, and entriesOf lists a folder to show that no
 * extra file stays behind. Reads answer with a default when the entry is not found, while writes
 * either change their one entry or fail and leave the old file. The last two tests run their write
 * in a child process, which hands its result back as a string.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "platform/ini/ini_file.h"
#include "platform/ini/private_profile.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"

namespace fs = std::filesystem;

namespace {

// A new folder under the system's temporary folder, removed with its contents.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "pikrova-ini-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so it needs a string of
        // its own that may be changed.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        // This overload reports a failed removal through ec instead of throwing; an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }

    const fs::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

// The names in a folder, sorted, separated by blanks.
std::string entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& name : names)
        joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

std::string replaceOnce(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    // Without this check a mistyped line would leave the fixture as it was, and the test would
    // expect an unchanged file.
    if (at == std::string::npos)
        throw std::logic_error("fixture has no line " + from);
    return text.replace(at, from.size(), to);
}

// The message of the Error that write throws, or "no error".
std::string errorOf(const std::function<void()>& write) {
    // Only Error becomes text; an exception of another type passes on to the caller.
    try {
        write();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

std::string cannotWrite(const std::string& path) {
    return path + " に書き込めません";
}

// A settings file with everything a writer must keep: comments, blank lines, lines no
// reader understands, keys before any section, other sections, a repeated section and key,
// CRLF lines, and a last line without line ending.
const std::string kFixture =
    "; Pikrova settings\n"
    "top=before any section\n"
    "\n"
    "[AHL]\n"
    "Quality=1\n"
    "  Spaced Key  \t=  \tspaced value \t\n"
    "CrLf=crlf\r\n"
    "Equals=a=b\n"
    "Empty=\n"
    "Dup=first\n"
    "Dup=second\n"
    "; Commented=no\n"
    "# Hashed=no\n"
    "no equals sign here\n"
    "=no key\n"
    "[no closing bracket\n"
    "\n"
    "[ Other Section ]  ; trailing words\r\n"
    "Quality=2\r\n"
    "[日本語]\n"
    "キー=値\n"
    "[ahl]\n"
    "Late=a second AHL section does not count\n"
    "[Last]\n"
    "NoNewline=end";

// Stands in no fixture, so a default that came back cannot be taken for a stored value, not even
// for an empty one.
const char* const kDefault = "<default>";

TEST(IniLookup, FindsSectionsAndKeysInAnyCaseWithBlanksAround) {
    TempFolder folder;
    const std::string file = folder.File("pikrova.ini");
    WriteFileBytes(file, kFixture);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // A repeated section or key counts only the first time, so Dup gives first, and Late, in the
    // second ahl section, is not found. A header ends at its closing bracket, which lets Other
    // Section match despite the words after it.
    const Case cases[] = {
        {"AHL", "Quality", "1"},
        {"ahl", "QUALITY", "1"},
        {" AhL\t", " quality ", "1"},
        {"AHL", "spaced key", "spaced value"},
        {"AHL", "CrLf", "crlf"},
        {"AHL", "Equals", "a=b"},
        {"AHL", "Empty", ""},
        {"AHL", "Dup", "first"},
        {"AHL", "Commented", kDefault},
        {"AHL", "# Hashed", kDefault},
        {"AHL", "Hashed", kDefault},
        {"AHL", "no equals sign here", kDefault},
        {"AHL", "top", kDefault},
        {"AHL", "Late", kDefault},
        {"other section", "QUALITY", "2"},
        {"Other", "Quality", kDefault},
        {"no closing bracket", "Quality", kDefault},
        {"日本語", "キー", "値"},
        {"Last", "NoNewline", "end"},
        {"Missing", "Quality", kDefault},
        {"AHL", "Missing", kDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.section + "] " + c.key);
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, kDefault, file), c.expected);
        EXPECT_EQ(TIniFile(file).ReadString(c.section, c.key, kDefault), c.expected);
    }
}

TEST(IniLookup, ReadsOddlyShapedFiles) {
    struct Case {
        const char* text;
        const char* expected;  // of [AHL] Quality
    };
    // The byte order mark and a lone CR at the end are not part of a name or value. The value
    // begins after the first equals sign, so 9 = 10 comes back whole, and a header without its
    // closing bracket opens no section.
    const Case cases[] = {
        {"\xEF\xBB\xBF[AHL]\r\nQuality=9\r\n", "9"},  // byte order mark
        {"[AHL]\nQuality=9\r", "9"},                  // a lone CR at the end
        {"[AHL]\r\nQuality=\r\n", ""},
        {"[AHL]\nQuality = 9 = 10 \n", "9 = 10"},
        {"[AHL]", kDefault},
        {"", kDefault},
        {"Quality=9\n", kDefault},
        {"[AHL\nQuality=9\n", kDefault},
        {"[ＡＨＬ]\nQuality=9\n", kDefault},  // only ASCII letters are folded
    };
    TempFolder folder;
    const std::string file = folder.File("odd.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFileBytes(file, c.text);
        EXPECT_EQ(GetPrivateProfileString("AHL", "Quality", kDefault, file), c.expected);
    }
}

TEST(IniLookup, MissingOrUnreadableFileGivesTheDefaultAndCreatesNothing) {
    TempFolder folder;
    // A folder whose name looks like a settings file exists but cannot be read as one; it has to
    // count as having no entries.
    fs::create_directory(folder.Path() / "folder.ini");
    WriteFileBytes(folder.Path() / "empty.ini", "");
    const std::string paths[] = {
        folder.File("missing.ini"),
        folder.File("no such folder/pikrova.ini"),
        folder.File("folder.ini"),
        folder.File("empty.ini"),
    };
    const std::string before = entriesOf(folder.Path());
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        const TIniFile ini(path);
        EXPECT_EQ(ini.ReadString("AHL", "Handler", "dflt"), "dflt");
        EXPECT_EQ(ini.ReadInteger("JPEG_OUTPUT", "JPEGQuality", 75), 75);
    }
    EXPECT_EQ(entriesOf(folder.Path()), before);
}

TEST(IniReadInteger, TakesTheStrictIntegerOrTheDefault) {
    struct Case {
        const char* stored;
        int32_t expected;
    };
    // No stored text below stands for -7, so getting it back means that the text was refused.
    const int32_t d = -7;
    // Hexadecimal digits may fill all 32 bits, so $FFFFFFFF is -1, while the decimal 2147483648 is
    // one too many and gives the default. A sign before a hexadecimal number, a fraction or
    // trailing letters also give it.
    const Case cases[] = {
        {"42", 42},
        {"\t 42 \t", 42},
        {"$FF", 255},
        {"0x10", 16},
        {"x10", 16},
        {"$FFFFFFFF", -1},
        {"-1", -1},
        {"-2147483648", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"2147483648", d},
        {"12abc", d},
        {"abc", d},
        {"", d},
        {"1.5", d},
        {"-$10", d},
        {"4 2", d},
    };
    TempFolder folder;
    const std::string file = folder.File("pikrova.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("stored: '") + c.stored + "'");
        WriteFileBytes(file, std::string("[JPEG_OUTPUT]\nJPEGQuality=") + c.stored + "\n");
        EXPECT_EQ(TIniFile(file).ReadInteger("jpeg_output", "jpegquality", d), c.expected);
    }
    EXPECT_EQ(TIniFile(file).ReadInteger("JPEG_OUTPUT", "Missing", d), d);
}

TEST(IniRoundTrip, StringsComeBackAndRewritesReuseTheirLines) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        const char* read;
    };
    const Case cases[] = {
        {"AHL", "Handler", "$6376736D", "$6376736D"},
        {"AHL", "Note", "a=b=c", "a=b=c"},
        {"AHL", "Empty", "", ""},
        {"AHL", "Padded", "  x  y \t", "x  y"},  // blanks around a value are not kept
        {"JPEG_OUTPUT", "出力名", "新規 動画.avi", "新規 動画.avi"},
        {"日本語", "キー", "値=あ;#[]", "値=あ;#[]"},
    };
    TempFolder folder;
    const std::string file = folder.File("pikrova.ini");
    TIniFile ini(file);
    for (const auto& c : cases)
        ini.WriteString(c.section, c.key, c.value);
    const std::string afterFirstRound = ReadFileBytes(file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(TIniFile(file).ReadString(c.section, c.key, kDefault), c.read);
    }
    // Writing every key again, spelled in another case, changes values, not the layout.
    for (const auto& c : cases) {
        std::string key = c.key;
        std::transform(key.begin(), key.end(), key.begin(), ::tolower);
        // The leading 2 makes each new value differ from the old one, and c.read has no blanks at
        // its ends, so the value comes back exactly as written.
        ini.WriteString(c.section, key, std::string("2") + c.read);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.ReadString(c.section, c.key, kDefault), std::string("2") + c.read);
    }
    const auto lines = [](const std::string& text) { return std::ranges::count(text, '\n'); };
    // A rewrite that added a line instead of replacing the one with the other spelling would raise
    // the count.
    EXPECT_EQ(lines(ReadFileBytes(file)), lines(afterFirstRound));
    EXPECT_EQ(entriesOf(folder.Path()), "pikrova.ini");
}

TEST(IniRoundTrip, IntegersAreStoredInDecimal) {
    struct Case {
        int32_t value;
        const char* stored;
    };
    const Case cases[] = {
        {0, "0"}, {75, "75"}, {-1, "-1"}, {INT32_MIN, "-2147483648"}, {INT32_MAX, "2147483647"},
    };
    TempFolder folder;
    const std::string file = folder.File("pikrova.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TIniFile(file).WriteInteger("AHL", "Quality", c.value);
        EXPECT_EQ(TIniFile(file).ReadInteger("AHL", "Quality", 12345), c.value);
        // Read as text to see the stored form itself, since ReadInteger would also accept a
        // hexadecimal one.
        EXPECT_EQ(GetPrivateProfileString("AHL", "Quality", kDefault, file), c.stored);
    }
}

TEST(IniWrite, FirstWriteCreatesTheFile) {
    TempFolder folder;
    const std::string file = folder.File("pikrova.ini");
    TIniFile(file).WriteInteger("JPEG_OUTPUT", "JPEGQuality", 75);
    EXPECT_EQ(ReadFileBytes(file), "[JPEG_OUTPUT]\nJPEGQuality=75\n");
    // umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The mode a newly created file normally gets: with a mask of 022 this is 0644, not the
    // narrower mode of a private temporary file.
    EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0666 & ~mask));
    EXPECT_EQ(entriesOf(folder.Path()), "pikrova.ini");
}

TEST(IniWrite, ChangesOnlyTheLineOfItsKey) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        const char* oldLine;
        const char* newLine;
    };
    // The key keeps its spelling from the file and the line keeps its ending, but blanks around
    // key and value go: SPACED KEY set to x gives Spaced Key=x. The last line has no line feed
    // before the write and gets none.
    const Case cases[] = {
        {"AHL", "Quality", "5", "Quality=1\n", "Quality=5\n"},
        {"ahl", "SPACED KEY", "x", "  Spaced Key  \t=  \tspaced value \t\n", "Spaced Key=x\n"},
        {"AHL", "CrLf", "new", "CrLf=crlf\r\n", "CrLf=new\r\n"},
        {"AHL", "Empty", "a=b", "Empty=\n", "Empty=a=b\n"},
        {"AHL", "Dup", "third", "Dup=first\n", "Dup=third\n"},
        {"Other Section", "Quality", "-1", "Quality=2\r\n", "Quality=-1\r\n"},
        {"日本語", "キー", "新規", "キー=値\n", "キー=新規\n"},
        {"LAST", "nonewline", "-2147483648", "NoNewline=end", "NoNewline=-2147483648"},
    };
    TempFolder folder;
    const std::string file = folder.File("pikrova.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.section + "] " + c.key);
        WriteFileBytes(file, kFixture);
        WritePrivateProfileString(c.section, c.key, c.value, file);
        EXPECT_EQ(ReadFileBytes(file), replaceOnce(kFixture, c.oldLine, c.newLine));
        EXPECT_EQ(entriesOf(folder.Path()), "pikrova.ini");
    }
}

TEST(IniWrite, AddsAMissingKeyToItsSectionAndAMissingSectionAtTheEnd) {
    struct Case {
        const char* before;
        const char* section;
        const char* after;  // with the key z=3
    };
    // A new key follows the last key of its section, or the header if there is none, and so stands
    // before blank lines, comments and odd lines. A new section goes to the end. If the file's
    // last line has no line feed it is completed first: x=1 and a lone CR become x=1 and CRLF. In
    // a file of CRLF lines the added lines end in CRLF too.
    const Case cases[] = {
        {"[A]\nx=1\n\n[B]\ny=2\n", "A", "[A]\nx=1\nz=3\n\n[B]\ny=2\n"},
        {"[A]\r\nx=1\r\n; note\r\n\r\n[B]\r\n", "a", "[A]\r\nx=1\r\nz=3\r\n; note\r\n\r\n[B]\r\n"},
        {"[A]\n\n\n", "A", "[A]\nz=3\n\n\n"},
        {"[A]\nx=1", "A", "[A]\nx=1\nz=3\n"},
        {"[A]\nx=1\r", "A", "[A]\nx=1\r\nz=3\n"},
        {"[A]\nx=1\nodd line\n[a]\n", "A", "[A]\nx=1\nz=3\nodd line\n[a]\n"},
        {"\xEF\xBB\xBF[A]\nx=1\n", "A", "\xEF\xBB\xBF[A]\nx=1\nz=3\n"},
        {"[A]\nx=1\n", "B", "[A]\nx=1\n[B]\nz=3\n"},
        {"[A]\nx=1", "B", "[A]\nx=1\n[B]\nz=3\n"},
        {"[A]\r\nx=1\r\n", "B", "[A]\r\nx=1\r\n[B]\r\nz=3\r\n"},
        {"z=0\n; [B]\n", "B", "z=0\n; [B]\n[B]\nz=3\n"},
        {"", "B", "[B]\nz=3\n"},
    };
    TempFolder folder;
    const std::string file = folder.File("pikrova.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        WriteFileBytes(file, c.before);
        TIniFile(file).WriteInteger(c.section, "z", 3);
        EXPECT_EQ(ReadFileBytes(file), c.after);
        EXPECT_EQ(TIniFile(file).ReadInteger(c.section, "Z", 0), 3);
    }
}

TEST(IniWrite, ReplacesTheFileKeepingItsModeAndOwner) {
    TempFolder folder;
    const std::string file = folder.File("pikrova.ini");
    WriteFileBytes(file, "[AHL]\nQuality=1\n");
    // 0604 differs from the 0644 a new file gets under the common mask 022, so a mode that was not
    // carried over shows.
    fs::permissions(file, static_cast<fs::perms>(0604));
    const passwd* nobody = ::getpwnam("nobody");
    // Only root can give a file to another user; without root the owner checks below compare the
    // user's own ids.
    const bool changeOwner = ::geteuid() == 0 && nobody != nullptr;
    if (changeOwner) {
        ASSERT_EQ(::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    TIniFile(file).WriteInteger("AHL", "Quality", 2);

    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(ReadFileBytes(file), "[AHL]\nQuality=2\n");
    // The inode number stays the same when a file is written in place, so a new one proves that
    // another file took over the name.
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place instead of replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(entriesOf(folder.Path()), "pikrova.ini");
}

TEST(IniWrite, WritesThroughASymbolicLinkAndKeepsTheLink) {
    TempFolder folder;
    fs::create_directory(folder.Path() / "real");
    WriteFileBytes(folder.Path() / "real" / "settings.ini", "[AHL]\nQuality=1\n");
    fs::create_symlink("real/settings.ini", folder.Path() / "pikrova.ini");

    TIniFile(folder.File("pikrova.ini")).WriteInteger("AHL", "Quality", 2);

    // Replacing the path as given would put a plain file where the link was, so the replacement
    // has to happen at the link's target.
    EXPECT_TRUE(fs::is_symlink(folder.Path() / "pikrova.ini"));
    EXPECT_EQ(ReadFileBytes(folder.Path() / "real" / "settings.ini"), "[AHL]\nQuality=2\n");
    EXPECT_EQ(entriesOf(folder.Path() / "real"), "settings.ini");
}

const std::string kOldSettings = "; keep me\r\n[AHL]\r\nQuality=1\r\n[JPEG_OUTPUT]\nJPEGQuality=75";

TEST(IniWriteFailure, ReadOnlyFileOrNoFileAtThePathIsLeftAlone) {
    struct Case {
        const char* what;
        const char* name;
        std::function<void(const fs::path&)> prepare;
    };
    const Case cases[] = {
        {"read-only file (also for root)", "pikrova.ini",
         [](const fs::path& p) {
             WriteFileBytes(p, kOldSettings);
             // Root may open even a 0444 file for writing, so when the test runs as root the
             // refusal has to come from the writer looking at the mode.
             fs::permissions(p, static_cast<fs::perms>(0444));
         }},
        {"folder at the path", "pikrova.ini", [](const fs::path& p) { fs::create_directory(p); }},
        {"missing folder", "missing/pikrova.ini", [](const fs::path&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string file = folder.File(c.name);
        c.prepare(file);
        const std::string entries = entriesOf(folder.Path());
        const std::string bytes = fs::is_regular_file(file) ? ReadFileBytes(file) : "";
        EXPECT_EQ(errorOf([&] { TIniFile(file).WriteInteger("AHL", "Quality", 2); }),
                  cannotWrite(file));
        EXPECT_EQ(entriesOf(folder.Path()), entries);
        if (fs::is_regular_file(file)) {
            EXPECT_EQ(ReadFileBytes(file), bytes);
        }
    }
}

TEST(IniWriteFailure, EntriesThatWouldNotReadBackAreRefused) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Written as they are, these entries would read back as something else or not at all. A line
    // break would turn the rest of the value into a line of its own, here a section header; a=b
    // would split at its first equals sign into the key a; ";" and "#" begin comments; "]" ends a
    // section name early; and a CR at the end of a value would pass for part of the line ending.
    const Case cases[] = {
        {"AHL", "Quality", "1\n[Evil]"},
        {"AHL", "Quality", "1\r"},
        {"AHL\n", "Quality", "1"},
        {"A]B", "Quality", "1"},
        {"AHL", "", "1"},
        {"AHL", " \t", "1"},
        {"AHL", "a=b", "1"},
        {"AHL", ";Quality", "1"},
        {"AHL", "#Quality", "1"},
        {"AHL", "[Quality", "1"},
        {"AHL", "Qua\nlity", "1"},
    };
    TempFolder folder;
    const std::string file = folder.File("pikrova.ini");
    WriteFileBytes(file, kOldSettings);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.section + "] " + c.key + "=" + c.value);
        EXPECT_EQ(errorOf([&] { WritePrivateProfileString(c.section, c.key, c.value, file); }),
                  cannotWrite(file));
        EXPECT_EQ(ReadFileBytes(file), kOldSettings);
    }
}

// Root may write any folder and file, so these writes run in a child process that has
// become the unprivileged user "nobody".
TEST(IniWriteFailure, UnprivilegedWriterWithoutTheRightsLeavesTheFileAlone) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the write as the unprivileged user nobody";
    if (::getpwnam("nobody") == nullptr)
        GTEST_SKIP() << "no user nobody";
    struct Case {
        const char* what;
        int folderMode;
        int fileMode;  // the file belongs to root
    };
    // In the first case the file is open to all, but the folder allows no new file beside it. In
    // the other two the folder would let the user replace the file, so the file's own mode must
    // decide. The last one can be written but not read, and its other lines would be lost in a
    // rewrite.
    const Case cases[] = {
        {"folder without write permission", 0555, 0666},
        {"file without write permission in a writable folder", 0777, 0644},
        {"file that cannot be read in a writable folder", 0777, 0222},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder parent;
        // mkdtemp gives the folder mode 0700, which would stop the user nobody on the way in; 0755
        // lets that user pass through to settings.
        fs::permissions(parent.Path(), static_cast<fs::perms>(0755));
        const fs::path folder = parent.Path() / "settings";
        fs::create_directory(folder);
        const std::string file = (folder / "pikrova.ini").string();
        WriteFileBytes(file, kOldSettings);
        fs::permissions(file, static_cast<fs::perms>(c.fileMode));
        fs::permissions(folder, static_cast<fs::perms>(c.folderMode));

        // The child only writes and passes the message back. The expectations run here in the
        // parent, which is still root and can read even the 0222 file.
        const std::string report = RunAsNobody(
            [&] { return errorOf([&] { TIniFile(file).WriteInteger("AHL", "Quality", 2); }); });
        EXPECT_EQ(report, cannotWrite(file));
        EXPECT_EQ(ReadFileBytes(file), kOldSettings);
        EXPECT_EQ(entriesOf(folder), "pikrova.ini");
    }
}

// Fills the file system of the folder: big blocks first, then single bytes.
void fillFileSystem(const fs::path& folder) {
    std::ofstream filler(folder / "filler", std::ios::binary);
    filler.rdbuf()->pubsetbuf(nullptr, 0);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
        ;
    // The failed write leaves the stream in an error state in which put would fail at once. Single
    // bytes then use up what was too little for a whole block.
    filler.clear();
    while (filler.put('x'))
        ;
}

// A write to a really full disk: a 64 KiB tmpfs in a mount namespace of a child process
// (what `unshare -m` does), holding the settings file and a file that fills the rest.
TEST(IniWriteFailure, FullDiskLeavesTheOldFileAndNoTemporaryFile) {
    TempFolder folder;
    const fs::path mountPoint = folder.Path() / "tiny";
    fs::create_directory(mountPoint);
    const std::string file = (mountPoint / "pikrova.ini").string();

    // The lambda runs in the child, where the small disk is mounted; the parent gets only the
    // string it returns, so every finding goes into that text.
    const std::string report = RunOnSmallDisk(mountPoint, "64k", [&] {
        WriteFileBytes(file, kOldSettings);
        fillFileSystem(mountPoint);
        // Asked before the write under test, to prove that no block was free when it started.
        struct statvfs fsInfo {};
        ::statvfs(mountPoint.c_str(), &fsInfo);
        const std::string error =
            errorOf([&] { TIniFile(file).WriteString("AHL", "Handler", "$6376736D"); });
        return "error: " + error + "\nfree blocks: " + std::to_string(fsInfo.f_bavail) +
               "\nold file kept: " + (ReadFileBytes(file) == kOldSettings ? "yes" : "no") +
               "\nentries: " + entriesOf(mountPoint);
    });
    if (report.starts_with("skip: "))
        GTEST_SKIP() << report;
    EXPECT_EQ(report, "error: " + cannotWrite(file) +
                          "\nfree blocks: 0\nold file kept: yes\nentries: filler pikrova.ini");
    EXPECT_EQ(entriesOf(mountPoint), "") << "the tmpfs must vanish with the child";
}

}  // namespace
