#pragma once

#include "core/sync/CriticalSection.h"

#include <cstdint>

class ScriptObject;

// The most floats one read of a script-fed clip covers: the capacity of the
// clip array.
constexpr uint32_t kClipArrayCapacity = 4096;

// The manager's reusable managed float arrays for script filters and
// script-fed clips; made on first use and remade after a script domain reload.
class ScriptSampleBuffers
{
public:
    static ScriptSampleBuffers* Create();
    static void Destroy(ScriptSampleBuffers* buffers);
    // Re-creates the script arrays; none exist yet.
    void Allocate();
    // The clip array with its visible length set to count (at most the
    // capacity); held under the clip lock. No script arrays exist yet: null.
    ScriptObject* GetClipArray(uint32_t count);
    CriticalSection& ClipLock() { return clipLock; }
    int allocations = 0;

private:
    CriticalSection clipLock;
};
