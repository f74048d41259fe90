#pragma once

#include "platform/windows/WindowMessages.h"

#include <cstdint>

// The input back end of the main window: it turns window messages, raw mouse
// input and controller reports into the input manager's per-frame state. The
// shell reaches it only through these module-level operations; each does
// nothing while no back end has been created.

void CreatePlatformInput(void* window);
void DestroyPlatformInput();
bool HasPlatformInput();
void SetInputWindow(void* window, bool fullScreen);
void RebindInputWindow(void* window);

// Bracket one run of the frame hooks.
void PlatformInputBeginFrame();
void PlatformInputEndFrame();

void DiscardPendingInput();
void SetInputFocus(bool active);

// The window procedure's first step for every message; consumed tells the
// procedure to return the result without its own handling.
intptr_t HandleInputMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam, bool& consumed);
// True when the cursor code has handled the message.
bool HandleCursorMessage(uint32_t message);
// Every message the main loop removes from the queue goes here instead of
// being dispatched by the loop itself; true when it was dispatched.
bool DispatchWindowMessage(const WindowMessage& message);
