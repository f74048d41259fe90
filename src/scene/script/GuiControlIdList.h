#pragma once

#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

// The ids one GUI layer (a behaviour or a window) handed out, kept for the
// life of the layer so that a control asking again in the same order gets the
// same id, and the keyboard-focus bookkeeping of the current key press.
constexpr MemoryCategory kControlIdListCategory = MemoryCategory(68);
// What a new entry's rect holds until a control stores its own.
constexpr float kControlIdEntryUnsetRect = -1.0f;

struct ControlIdEntry
{
    int32_t hint;
    int32_t id;
    uint8_t focusable;
    float rect[4];
};

struct ControlIdList
{
    // 1 = still looking for the focused control, 2 = just met it, 3 = done.
    int32_t focusSearchState = 1;
    int32_t firstFocusable = -1;
    int32_t lastFocusable = -1;
    int32_t previousFocusable = -1;
    int32_t nextFocusable = -1;
    uint8_t focusedSeen = 0;
    DynamicArray<ControlIdEntry> entries{kControlIdListCategory};
    int32_t cursor = 0;

    // At the start of every GUI call: everything but the entries.
    void Rewind()
    {
        focusSearchState = 1;
        firstFocusable = lastFocusable = previousFocusable = nextFocusable = -1;
        focusedSeen = 0;
        cursor = 0;
    }
};
