// The settings file as it may be found on a user's disk, for each section the program
// keeps there: read-only, a folder or a FIFO at its path, binary junk, a line of 10 MB,
// repeated sections and keys. Each section is read and written through its own public
// functions, each case in a child process (a hang or a crash fails only that case):
// a read gives the stored value or the default, a write succeeds or says which file it
// cannot write, and no byte of what was there is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "avi/AVIHaLobster.h"
#include "jpeg/JPEGQualityunit.h"
#include "platform/errors/error.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"

namespace fs = std::filesystem;

namespace {

// A section of the settings file through the functions the program uses, told as text:
// "quality N" for what a read gives, "nothing loaded" when there is nothing to read.
struct Section {
    const char* name;
    const char* key;  // a key of the section that holds a number
    int32_t defaultRead;
    std::function<std::string(const std::string& file)> read;
    std::function<void(const std::string& file, int32_t value)> write;
};

std::string Quality(int64_t value) {
    return "quality " + std::to_string(value);
}

const Section kSections[] = {
    {"AHL", "Quality", 0,
     [](const std::string& file) {
         AhlIniFileName = file;
         AVICOMPRESSOPTIONS options{};
         return LoadCompressOptions(options) ? Quality(options.dwQuality)
                                             : std::string("nothing loaded");
     },
     [](const std::string& file, int32_t value) {
         AhlIniFileName = file;
         AVICOMPRESSOPTIONS options{};
         options.dwQuality = static_cast<uint32_t>(value);
         SaveCompressOptions(options);
     }},
    {"JPEG_OUTPUT", "JPEGQuality", 75,
     [](const std::string& file) { return Quality(ReadJpegQualitySetting(file)); },
     [](const std::string& file, int32_t value) { WriteJpegQualitySetting(file, value); }},
};

constexpr int32_t kStored = 60;   // the value in the files of the cases
constexpr int32_t kWritten = 42;  // the value the cases write

std::string Entry(const Section& s, const std::string& value) {
    return std::string("[") + s.name + "]\n" + s.key + "=" + value + "\n";
}

std::string Junk(size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(random());
    }
    return bytes;
}

// What is at the settings path: the file's bytes, or the kind of thing that is there.
std::string WhatIsAt(const fs::path& path) {
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_directory(status)) {
        return "a folder holding " + std::to_string(std::distance(fs::directory_iterator(path),
                                                                  fs::directory_iterator()));
    }
    if (fs::is_fifo(status)) {
        return "a FIFO";
    }
    return ReadFileBytes(path);
}

struct Fault {
    const char* what;
    // Puts the fault at the path; returns the bytes of the settings it holds ("" for none).
    std::function<std::string(const Section&, const fs::path&)> make;
    bool asNobody;       // root may write anything: the case runs as the user nobody
    bool stored;         // a read gives kStored (else the section's default or nothing)
    bool writable;       // the write succeeds (else "<path> に書き込めません")
    bool keepsAllBytes;  // after the write, the file still holds every byte it held before
                         // (the key's line aside)
};

const Fault kFaults[] = {
    {"read-only file",
     [](const Section& s, const fs::path& p) {
         WriteFileBytes(p, Entry(s, std::to_string(kStored)));
         fs::permissions(p, static_cast<fs::perms>(0644));  // root's, not nobody's
         return ReadFileBytes(p);
     },
     true, true, false, false},
    {"folder",
     [](const Section&, const fs::path& p) {
         fs::create_directory(p);
         return std::string();
     },
     false, false, false, false},
    {"FIFO",
     [](const Section&, const fs::path& p) {
         EXPECT_EQ(::mkfifo(p.c_str(), 0666), 0);
         return std::string();
     },
     false, false, false, false},
    {"binary junk",
     [](const Section&, const fs::path& p) {
         WriteFileBytes(p, Junk(64 << 10));
         return ReadFileBytes(p);
     },
     false, false, true, true},
    {"binary junk around the section",
     [](const Section& s, const fs::path& p) {
         WriteFileBytes(p, Junk(4096) + "\n" + Entry(s, std::to_string(kStored)) + Junk(4096));
         return ReadFileBytes(p);
     },
     false, true, true, true},
    {"a line of 10 MB before the section",
     [](const Section& s, const fs::path& p) {
         WriteFileBytes(p, std::string(10 << 20, 'x') + "\n" + Entry(s, std::to_string(kStored)));
         return ReadFileBytes(p);
     },
     false, true, true, true},
    {"a value of 10 MB",
     [](const Section& s, const fs::path& p) {
         WriteFileBytes(p, Entry(s, std::string(10 << 20, '7')));
         return ReadFileBytes(p);
     },
     false, false, true, false},
    {"repeated sections and keys",
     [](const Section& s, const fs::path& p) {
         WriteFileBytes(p, Entry(s, std::to_string(kStored)) + s.key + "=1\n" + Entry(s, "2"));
         return ReadFileBytes(p);
     },
     false, true, true, true},
};

// The bytes of before that are not in after, as a short report ("" when none).
std::string LostBytes(const std::string& before, const std::string& after, const Section& s) {
    // Every line of before but the first line of the key must be in after, in order.
    std::istringstream lines(before);
    std::string line;
    size_t at = 0;
    bool keyLineSeen = false;
    while (std::getline(lines, line)) {
        if (!keyLineSeen && line.starts_with(std::string(s.key) + "=")) {
            keyLineSeen = true;
            continue;
        }
        const size_t found = after.find(line, at);
        if (found == std::string::npos) {
            return "lost a line of " + std::to_string(line.size()) + " bytes";
        }
        at = found + line.size();
    }
    return "";
}

TEST(SettingsFileFaults, ReadsGiveTheStoredValueOrTheDefaultAndWritesLoseNothing) {
    const bool root = ::geteuid() == 0;
    for (const Section& section : kSections) {
        for (const Fault& fault : kFaults) {
            SCOPED_TRACE(std::string(section.name) + ": " + fault.what);
            if (fault.asNobody && !root) {
                continue;  // without root the file's own permissions are the test's
            }
            const fs::path folder =
                fs::temp_directory_path() / ("pikrova-faults-" + std::to_string(::getpid()));
            fs::remove_all(folder);
            fs::create_directories(folder);
            fs::permissions(folder, static_cast<fs::perms>(0755));
            const fs::path file = folder / "pikrova.ini";
            const std::string before = fault.make(section, file);
            const std::string atBefore = WhatIsAt(file);

            const auto work = [&] {
                std::string report = "read: " + section.read(file.string());
                try {
                    section.write(file.string(), kWritten);
                    report += "\nwrite: done\nread back: " + section.read(file.string());
                } catch (const Error& e) {
                    report += std::string("\nwrite: ") + e.what();
                }
                return report;
            };
            const std::string report = fault.asNobody ? RunAsNobody(work) : RunInChild(work);

            const std::string read = fault.stored ? Quality(kStored)
                                     : fs::is_regular_file(file) || section.defaultRead != 0
                                         ? Quality(section.defaultRead)
                                         : std::string("nothing loaded");
            const std::string expected = "read: " + read + "\nwrite: " +
                                         (fault.writable ? "done\nread back: " + Quality(kWritten)
                                                         : file.string() + " に書き込めません");
            EXPECT_EQ(report, expected);
            if (!fault.writable) {
                EXPECT_EQ(WhatIsAt(file), atBefore) << "what was there is left alone";
            } else if (fault.keepsAllBytes) {
                EXPECT_EQ(LostBytes(before, ReadFileBytes(file), section), "");
            }
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
                << "no temporary file is left";
            fs::remove_all(folder);
        }
    }
}

}  // namespace
