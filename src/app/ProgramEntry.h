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
