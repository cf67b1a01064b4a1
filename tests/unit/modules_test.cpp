#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Pikrova_mainunit.h"
#include "app/modules.h"
#include "jpeg/JPEGQualityunit.h"
#include "platform/process/executable_path.h"
#include "util/MemoryHunger.h"

namespace {

// Valid only while the test that sets it runs; record and recordStop use it without a null check.
std::vector<std::string>* trace = nullptr;

// The number is a template argument so that each module gets its own plain function, with no
// captured state.
template <int N>
void record() {
    trace->push_back("start " + std::to_string(N));
}
template <int N>
void recordStop() {
    trace->push_back("stop " + std::to_string(N));
}

TEST(Modules, StartInOrderAndStopInReverse) {
    std::vector<std::string> seen;
    trace = &seen;
    const ModuleSteps modules[] = {{"a", record<1>, recordStop<1>},
                                   {"b", record<2>, recordStop<2>},
                                   {"c", record<3>, recordStop<3>}};
    StartModules(modules);
    StopModules(modules);
    // seen is local to this test, so the pointer must not outlive it.
    trace = nullptr;
    EXPECT_EQ(seen, (std::vector<std::string>{"start 1", "start 2", "start 3", "stop 3", "stop 2",
                                              "stop 1"}));
}

TEST(Modules, TheProgramsModulesComeInTheirFixedOrder) {
    // Every module, in the one order they start in (and stop in reverse): a module missing,
    // added or moved fails here.
    std::vector<std::string> names;
    for (const auto& m : ProgramModules())
        names.emplace_back(m.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Token", "AVIHaLobster", "AVIViewSrc", "Pixe2",
                                        "JPEGQualityunit", "Pikrova_mainunit", "MemoryHunger"}));
}

TEST(Modules, StartUpGivesTheSharedStateItsStartValues) {
    StartModules(ProgramModules());
    // Fatal, because the checks below read the main unit's state.
    ASSERT_TRUE(MainUnitStarted());
    ASSERT_NE(MemoryHungerPools(), nullptr);
    const MainUnitState& s = MainUnit();
    const auto exe = ExecutablePath();
    EXPECT_TRUE(s.ClipImage.isNull());
    EXPECT_TRUE(s.FrameImage.isNull());
    EXPECT_EQ(s.JpegImage.Size(), 0u);
    // Adding .ini to the whole file name matches as long as the test program's name has no
    // extension; the table in the next test covers one that has.
    EXPECT_EQ(s.IniFileName, exe.parent_path().string() + "/" + exe.filename().string() + ".ini");
    EXPECT_EQ(s.OutFileName, exe.parent_path().string() + "/新規.avi");
    EXPECT_EQ(s.OutputKind, okAvi);
    EXPECT_EQ(s.FrameWidth, 0);
    EXPECT_EQ(s.FrameHeight, 0);
    EXPECT_EQ(s.FrameNo, 0);
    EXPECT_FALSE(s.Dragging);
    EXPECT_EQ(s.DragStartX, 0);
    EXPECT_EQ(s.DragStartY, 0);
    EXPECT_EQ(JpegQuality, 0);
    EXPECT_EQ(JqIniFileName, "");
    // The name was empty from the start, so only a value set here lets the check after StopModules
    // show that it is cleared.
    JqIniFileName = s.IniFileName;  // as the quality dialog leaves it
    StopModules(ProgramModules());
    EXPECT_FALSE(MainUnitStarted());
    EXPECT_EQ(JqIniFileName, "");
    EXPECT_EQ(MemoryHungerPools(), nullptr);
}

TEST(Modules, SettingsAndOutputNamesComeFromTheExecutablesFolder) {
    // Only an extension of the file name is dropped: capture.bin gives capture.ini, while the dot
    // in the folder a.b stays. A program in the root folder must not get a doubled slash.
    const struct {
        const char* exe;
        const char* ini;
        const char* out;
    } cases[] = {
        {"/tools/capture", "/tools/capture.ini", "/tools/新規.avi"},
        {"/tools/capture.bin", "/tools/capture.ini", "/tools/新規.avi"},
        {"/opt/a.b/pk", "/opt/a.b/pk.ini", "/opt/a.b/新規.avi"},
        {"/opt/c:d/pk", "/opt/c:d/pk.ini", "/opt/c:d/新規.avi"},
        {"/ツール/ピクロヴァ", "/ツール/ピクロヴァ.ini", "/ツール/新規.avi"},
        {"/pikrova", "/pikrova.ini", "/新規.avi"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsPathFor(c.exe), c.ini) << c.exe;
        EXPECT_EQ(DefaultOutFileNameFor(c.exe), c.out) << c.exe;
    }
}

}  // namespace
