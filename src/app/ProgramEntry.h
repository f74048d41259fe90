#pragma once

// Process-wide state of the application shell.
struct ShellState
{
    // Set by StartCoreServices, cleared by ShutdownCoreServices.
    bool coreServicesStarted = false;
};

ShellState& GetShellState();

// Once per process, on the main thread and before any other thread exists:
// records the main thread's id, activates the memory manager, then runs the
// start-up callback table. A second call does nothing.
void StartCoreServices();

// The start-up of the object model and the modules that rest on it: records the
// main thread, registers every class, numbers the class tree, then runs the
// per-class init hooks. Always true.
bool InitCoreModules();

// After the graphics device and the managers exist: the post-init hooks, then the
// message registry's handler bits, before which no message may be sent.
void InitGraphicsAndManagers();
