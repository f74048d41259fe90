#pragma once

#include "app/ShellServices.h"

#include <cstdint>

struct MessageDescriptor;

// Sent to every active entity when a quit is requested. A script that wants
// the program to go on clears the input manager's two quit bytes while it
// handles the message.
extern MessageDescriptor kApplicationQuitMessage;
// Invoked once an accepted quit starts tearing the engine down.
constexpr int kQuittingEventList = 26;
// The application state while a quit request is being decided (paused).
constexpr int32_t kQuittingApplicationState = 2;

// Asks every active entity whether the program may quit and, when it may,
// stops audio, networking, the screen's full-screen and cursor state, the
// loader's pending work and unloads every scene. Without application
// settings nothing was loaded and the answer is yes at once. A request that
// is not forced is refused when a handler of the quit message cleared both
// quit bytes of the input manager.
bool PrepareQuit(bool forced);

// Asks the program to quit. A request that is not forced can be refused by
// the project's scripts, and the program then runs on; an accepted request
// tears the engine down. Returns whether the quit was accepted.
bool RequestQuit(bool forced);

// Undoes InitCoreModules in its fixed order: every object and manager, the
// behaviour lists, the message tables and per-class clean-ups, the modules'
// interfaces, the render and graphics tables, the deferred-release thread and
// the job system, the input state and the screen manager.
void ShutdownCoreModules();

// Destroys the graphics device at the end of the program, first asking for a
// quit when none was accepted yet. Runs at most once, and destroys the device
// also after a refused quit.
void ShutdownEngine();

// Undoes StartCoreServices at the very end of the program; the memory manager's
// final frame maintenance and its teardown are its last steps. Runs at most once.
void ShutdownCoreServices();
