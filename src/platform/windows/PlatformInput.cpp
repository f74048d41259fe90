#include "platform/windows/PlatformInput.h"

// No back end is ever created yet, so every operation answers as it does
// without one.

void CreatePlatformInput(void*) {}
void DestroyPlatformInput() {}
bool HasPlatformInput() { return false; }
void SetInputWindow(void*, bool) {}
void RebindInputWindow(void*) {}
void PlatformInputBeginFrame() {}
void PlatformInputEndFrame() {}
void DiscardPendingInput() {}
void SetInputFocus(bool) {}

intptr_t HandleInputMessage(void*, uint32_t, uintptr_t, intptr_t, bool& consumed)
{
    consumed = false;
    return 0;
}

bool HandleCursorMessage(uint32_t) { return false; }
bool DispatchWindowMessage(const WindowMessage&) { return false; }
