#pragma once

#include "platform/window/WindowSystem.h"

#include "support/VirtualDisplay.h"

#include <cstdlib>

// One virtual X server for every windowed test of the program: the window
// system keeps its first display connection, so all of them must use the
// same server. False when there is none.
inline bool OpenTestDisplay()
{
    static VirtualDisplay server;
    static const bool started = server.Start();
    if (!started)
        return false;
    setenv("DISPLAY", server.GetName().c_str(), 1);
    return OpenWindowDisplay();
}
