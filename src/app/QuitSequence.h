#pragma once

// Asks the program to quit. A request that is not forced can be refused by
// the project's scripts, and the program then runs on; an accepted request
// tears the engine down. Returns whether the quit was accepted.
bool RequestQuit(bool forced);

// Destroys the graphics device at the end of the program. Runs at most once,
// also after a refused quit.
void ShutdownEngine();

// Undoes StartCoreServices at the very end of the program; the memory manager's
// final frame maintenance and its teardown are its last steps. Runs at most once.
void ShutdownCoreServices();
