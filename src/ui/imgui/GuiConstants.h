#pragma once

#include "core/memory/Allocation.h"
#include "text/layout/TextLayouter.h"

#include <cstdint>

// Event types as the immediate-mode GUI tells them apart.
enum GuiEventType : int32_t
{
    kGuiMouseDown = 0,
    kGuiMouseUp = 1,
    kGuiMouseMove = 2,
    kGuiMouseDrag = 3,
    kGuiKeyDown = 4,
    kGuiKeyUp = 5,
    kGuiScrollWheel = 6,
    kGuiRepaint = 7,
    kGuiLayout = 8,
    kGuiPointerEventA = 9,
    kGuiPointerEventB = 10,
    kGuiIgnore = 11,
    kGuiUsed = 12,
    kGuiWindowPointerEvent = 15,
    kGuiPointerEventC = 16,
};

constexpr uint16_t kGuiKeyTab = 9;
constexpr uint16_t kGuiKeyBackTab = 25;
constexpr uint16_t kGuiKeySpace = 32;

// Displays 0 to 7: every per-display table has this many entries.
constexpr int32_t kGuiDisplayCount = 8;
constexpr int32_t kGuiDisplayStackSize = 128;

// The neutral scale and full channel value, shared with the text code.
constexpr float kGuiUnit = kTextUnit;
constexpr float kGuiRounding = kTextRounding;
// Where the mouse is while the cursor is locked: far outside any control.
constexpr float kGuiLockedMousePosition = -10000.0f;

// Memory of the GUI's own records, and its pool of layer-list nodes.
constexpr MemoryCategory kImmediateGuiCategory = MemoryCategory(93);
constexpr uint32_t kImmediateGuiAlignment = 16;
constexpr MemoryCategory kGuiLayerPoolCategory = MemoryCategory(72);
constexpr int32_t kGuiLayerPoolBlockSize = 32768;
// Texts the GUI copies (tooltips).
constexpr MemoryCategory kGuiTextCategory = MemoryCategory(69);

// Log mode of warnings; errors use 1.
constexpr uint32_t kGuiErrorMode = 1;
constexpr uint32_t kGuiWarningMode = 512;

// A GUI rect: x, y, width, height with y down.
struct GuiRect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    // Left and top edges inside, right and bottom outside.
    bool Contains(float px, float py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

struct GuiPoint
{
    float x = 0.0f;
    float y = 0.0f;
};
