/*
 * Checks the title and the text of the error box, and the guard that turns an uncaught Error into
 * one call of the presenter. The last test puts its own presenter in place to record what would be
 * shown, and takes it out again before it checks the record.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/errors/error.h"
#include "platform/errors/error_box.h"
#include "platform/errors/guard.h"
#include "platform/process/executable_path.h"

namespace {

TEST(ErrorBox, TitleIsTheFileNameUpToItsFirstDotWithTheRestInLowerCase) {
    const std::pair<std::string, std::string> cases[] = {
        {"pikrova", "pikrova"},
        {"PIKROVA.EXE", "Pikrova"},
        {"Capture.Tool.exe", "Capture"},
        {"pIKROVA", "pikrova"},
        {".hidden", ""},
        {"X", "X"},
        {"ÄBCD.bin", "Äbcd"},
    };
    for (const auto& [file, title] : cases) {
        EXPECT_EQ(ApplicationTitleFor(file), title) << file;
    }
}

TEST(ErrorBox, AddsAFullStopUnlessTheLastCharacterSortsAtOrBeforeIt) {
    // The full stop is 0x2E: a blank, "!" and "-" sort before it and get none, while "/" is 0x2F
    // and gets one.
    const std::pair<std::string, std::string> cases[] = {
        {"ストリームへの書き込みエラー", "ストリームへの書き込みエラー."},
        {"done.", "done."},
        {"done!", "done!"},
        {"a-", "a-"},
        {"a ", "a "},
        {"x/", "x/."},
        {"", ""},
        {"'1.5' は整数ではありません", "'1.5' は整数ではありません."},
    };
    for (const auto& [message, text] : cases) {
        EXPECT_EQ(ErrorBoxText(message), text) << message;
    }
}

TEST(ErrorBox, GuardShowsAnUncaughtErrorAndStopsTheHandlerThere) {
    std::vector<std::pair<std::string, std::string>> shown;
    SetErrorBoxPresenter([&](const std::string& title, const std::string& text) {
        shown.emplace_back(title, text);
    });
    int stepsRun = 0;
    Guarded([&] {
        ++stepsRun;
        throw Error("ファイル /x/<b>.bmp を作成できません");
        ++stepsRun;
    });
    Guarded([&] { ++stepsRun; });
    // The presenter refers to shown, a local of this test, so it must not stay set after the test
    // ends.
    SetErrorBoxPresenter({});

    EXPECT_EQ(stepsRun, 2);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, ApplicationTitleFor(ExecutablePath().filename().string()));
    EXPECT_EQ(shown[0].second, "ファイル /x/<b>.bmp を作成できません.");
}

}  // namespace
