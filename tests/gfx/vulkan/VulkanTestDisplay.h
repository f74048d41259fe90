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

// A shown window of the test display, of its own window class; null when
// there is no display.
inline void* OpenTestWindow(const char* className, int32_t width, int32_t height)
{
    if (!OpenTestDisplay())
        return nullptr;
    WindowClassDescription description;
    description.name = className;
    description.procedure = DefaultWindowProcedure;
    RegisterWindowClass(description);
    WindowCreation creation;
    creation.className = className;
    creation.width = width;
    creation.height = height;
    creation.onDisplay = true;
    void* window = CreateNativeWindow(creation);
    if (window)
        ShowNativeWindow(window, 1);
    return window;
}

inline void CloseTestWindow(void* window, const char* className)
{
    if (!window)
        return;
    DestroyNativeWindow(window);
    UnregisterWindowClass(className, nullptr);
}
