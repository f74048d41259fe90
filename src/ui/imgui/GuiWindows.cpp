#include "ui/imgui/GuiWindows.h"

#include "ui/imgui/GuiState.h"

void DestroyWindowList(WindowList* list)
{
    DeleteGuiObject(list);
}

bool HasModalWindow(const WindowList* list)
{
    return list != nullptr && list->modalWindowId != -1;
}

ControlIdList* FocusedWindowIdList(WindowList* list)
{
    (void)list;
    return nullptr;
}

int32_t CurrentWindowId(const GuiState& state)
{
    (void)state;
    return -1;
}

void BeginGuiWindows(GuiState& state, bool ignoreModal)
{
    (void)state;
    (void)ignoreModal;
}

void EndGuiWindows(GuiState& state)
{
    (void)state;
}

void DrawModalGuiWindow(GuiState& state)
{
    (void)state;
}

void ReleaseWindowListEventHandles(WindowList* list)
{
    (void)list;
}
