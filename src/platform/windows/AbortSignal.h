#pragma once

// A line written when the process aborts, before the abort goes on to the
// handler that was installed before (the crash reporter's) or to the default
// action. The handler only calls write(2): an abort raised inside the allocator
// or with a lock of the log held must not deadlock.

// Installs the handler for the abort signal; line is copied now (at most 255
// bytes are kept), fd is where it goes. A second call replaces the line and
// keeps the first call's previous handler.
void InstallAbortLine(int fd, const char* line);
