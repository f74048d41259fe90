#pragma once

#include <cstdint>

// What input needs of the display manager, which sits above it: the view
// size in pixels (mouse positions have their origin at the bottom left,
// event positions at the top left), the display's dots per inch, the offset
// and scale that map window pixels to view pixels, whether the system cursor
// may be set, and the window the view is shown in. The display manager
// installs the queries when it is made; without them (or for a missing
// query) sizes and the dots per inch read 0, the mapping is the identity,
// the cursor is left alone and there is no window.
struct InputDisplayQueries
{
    int32_t (*getHeight)() = nullptr;
    float (*getDotsPerInch)() = nullptr;
    int32_t (*getWidth)() = nullptr;
    void (*getViewOffset)(int32_t& x, int32_t& y) = nullptr;
    void (*getViewScale)(float& x, float& y) = nullptr;
    bool (*shouldApplyCursor)() = nullptr;
    void* (*getWindow)() = nullptr;
};
void SetInputDisplayQueries(const InputDisplayQueries* queries);
int32_t GetInputDisplayHeight();
int32_t GetInputDisplayWidth();
float GetInputDisplayDotsPerInch();
void GetInputDisplayViewOffset(int32_t& x, int32_t& y);
void GetInputDisplayViewScale(float& x, float& y);
bool ShouldApplyInputCursor();
void* GetInputDisplayWindow();
