#pragma once

// Undoes StartCoreServices at the very end of the program; the memory manager's
// final frame maintenance and its teardown are its last steps. Runs at most once.
void ShutdownCoreServices();
