/*
 * Two tables of sample paths pin down how the helpers cut text: one for stripping a short
 * extension, one for splitting into directory, name and extension. The expectations are non-fatal,
 * so one failing row does not hide the others.
 */
#include <gtest/gtest.h>

#include "util/Token.h"

namespace {

// The last dot within the final four characters cuts: movie.jpeg has its dot fifth from the end
// and stays whole, while /x.y/a becomes /x, because a slash is no barrier.
TEST(StripExtension, LooksOnlyAtTheLastFourCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"a.b", "a"},
        {"abc.", "abc"},
        {".ini", ""},
        {"movie.jpeg", "movie.jpeg"},
        {"/x.y/ab", "/x.y/ab"},
        {"/x.y/a", "/x"},
        {"", ""},
        {"ab", "ab"},
        {".", ""},
        {"a.", "a"},
        {"a.bcd", "a"},
        {"a.b.c", "a.b"},
        {"/tools/capture", "/tools/capture"},
        {"/tools/capture.bin", "/tools/capture"},
        {"新規.avi", "新規"},
        {"x:y.z", "x:y"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(StripExtension(text), expected) << "text: " << text;
    }
}

// The directory keeps its slash and the extension its dot; a colon separates nothing.
TEST(PathParts, SplitOnTheLastSlashAndTheLastDotOfTheName) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    };
    const Case cases[] = {
        {"/out/shot.bmp", "/out/", "shot.bmp", ".bmp"},
        {"/out/a.b.bmp", "/out/", "a.b.bmp", ".bmp"},
        {"/a.bmp/shot", "/a.bmp/", "shot", ""},
        {"shot", "", "shot", ""},
        {"/out/SHOT.JPG", "/out/", "SHOT.JPG", ".JPG"},
        {"c:shot.bmp", "", "c:shot.bmp", ".bmp"},
        {"/出力/新規.avi", "/出力/", "新規.avi", ".avi"},
        {"/out/", "/out/", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DirectoryPart(c.path), c.dir);
        EXPECT_EQ(NamePart(c.path), c.name);
        EXPECT_EQ(ExtensionPart(c.path), c.ext);
    }
}

}  // namespace
