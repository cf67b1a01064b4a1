#pragma once

#include <span>

// The start-up and shutdown steps of one of the program's modules.
struct ModuleSteps {
    const char* name;
    void (*startup)();
    void (*shutdown)();
};

// The program's modules in start-up order.
std::span<const ModuleSteps> ProgramModules();

// Runs the start-up steps in the order given.
void StartModules(std::span<const ModuleSteps> modules);

// Runs the shutdown steps in the reverse order.
void StopModules(std::span<const ModuleSteps> modules);
