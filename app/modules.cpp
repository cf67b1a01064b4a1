#include "app/modules.h"

#include <array>

#include "app/Pikrova_mainunit.h"
#include "avi/AVIHaLobster.h"
#include "jpeg/JPEGQualityunit.h"
#include "preview/AVIViewSrc.h"
#include "util/MemoryHunger.h"
#include "util/Pixe2.h"
#include "util/Token.h"

namespace {
// Every module has both steps, in this fixed order, even where a step has nothing to do
// (Token, Pixe2, the start-up of AVIHaLobster and JPEGQualityunit, the shutdown of
// AVIViewSrc): the empty ones are kept on purpose, so that the order is the one place that
// says when each module's state exists.
constexpr std::array kModules{
    ModuleSteps{"Token", Token_Startup, Token_Shutdown},
    ModuleSteps{"AVIHaLobster", AVIHaLobster_Startup, AVIHaLobster_Shutdown},
    ModuleSteps{"AVIViewSrc", AVIViewSrc_Startup, AVIViewSrc_Shutdown},
    ModuleSteps{"Pixe2", Pixe2_Startup, Pixe2_Shutdown},
    ModuleSteps{"JPEGQualityunit", JPEGQualityunit_Startup, JPEGQualityunit_Shutdown},
    ModuleSteps{"Pikrova_mainunit", Pikrova_mainunit_Startup, Pikrova_mainunit_Shutdown},
    ModuleSteps{"MemoryHunger", MemoryHunger_Startup, MemoryHunger_Shutdown},
};
}  // namespace

std::span<const ModuleSteps> ProgramModules() {
    return kModules;
}

void StartModules(std::span<const ModuleSteps> modules) {
    for (const auto& module : modules) {
        module.startup();
    }
}

void StopModules(std::span<const ModuleSteps> modules) {
    // Reverse iterators rather than std::views::reverse, which clang 14 (the sanitizer build)
    // cannot compile over libstdc++ 12's span.
    for (auto module = modules.rbegin(); module != modules.rend(); ++module) {
        module->shutdown();
    }
}
