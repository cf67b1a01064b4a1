/*
 * Keeps the one MainUnitState of the process behind accessor functions. Start-up creates it and
 * fills in the paths derived from the executable, the output steps then reach it through
 * MainUnit(), and shutdown destroys it.
 */
#include "app/Pikrova_mainunit.h"

#include <cassert>
#include <memory>

#include "avi/AVIHaLobster.h"
#include "platform/process/executable_path.h"
#include "util/Token.h"

namespace {
std::unique_ptr<MainUnitState> state;
}

MainUnitState& MainUnit() {
    assert(state && "MainUnit() used outside the module's lifetime");
    return *state;
}

bool MainUnitStarted() {
    return state != nullptr;
}

std::string SettingsPathFor(const std::filesystem::path& executable) {
    const std::string path = executable.string();
    return DirectoryPart(path) + StripExtension(NamePart(path)) + ".ini";
}

std::string DefaultOutFileNameFor(const std::filesystem::path& executable) {
    return DirectoryPart(executable.string()) + "新規.avi";
}

void Pikrova_mainunit_Startup() {
    state = std::make_unique<MainUnitState>();
    const auto executable = ExecutablePath();
    state->IniFileName = SettingsPathFor(executable);
    state->Dragging = false;
    state->MovieWriter = std::make_unique<TAviMovie>();
    // The AVI writer is given the settings path here, so IniFileName must be set first.
    AviStartup(state->IniFileName);
    state->OutFileName = DefaultOutFileNameFor(executable);
}

void Pikrova_mainunit_Shutdown() {
    // MovieWriter still exists while the AVI writer shuts down; the reset afterwards destroys it.
    AviShutdown();
    state.reset();
}
