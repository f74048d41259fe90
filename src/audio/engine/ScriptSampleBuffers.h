#pragma once

#include "core/script/ScriptRuntimeTypes.h"
#include "core/sync/CriticalSection.h"

#include <cstdint>

// The most floats one read of a script-fed clip covers: the capacity of the
// clip array.
constexpr uint32_t kClipArrayCapacity = 4096;

// The manager's reusable managed float arrays for script filters and
// script-fed clips; made on first use and remade after a script domain
// reload. No managed array is made per block: the visible length of an array
// is rewritten in place, never beyond its capacity.
class ScriptSampleBuffers
{
public:
    ScriptSampleBuffers();
    ~ScriptSampleBuffers();
    static ScriptSampleBuffers* Create();
    static void Destroy(ScriptSampleBuffers* buffers);
    // Makes both arrays anew (nothing while audio is disabled or without a
    // script runtime); both locks are held meanwhile.
    void Allocate();
    // The array with its visible length set to count (at most its capacity),
    // or null when there is none. Callers hold the matching lock.
    ScriptObject* GetClipArray(uint32_t count);
    ScriptObject* GetFilterArray(uint32_t count);
    CriticalSection& ClipLock() { return clipLock; }
    CriticalSection& FilterLock() { return filterLock; }
    uint32_t FilterArrayCapacity() const { return filterArrayCapacity; }
    uint32_t ClipArrayCapacity() const { return clipArrayCapacity; }
    int allocations = 0;

private:
    ScriptObject* clipArray = nullptr;
    ScriptHandle clipArrayHandle = kNullScriptHandle;
    uint32_t clipArrayCapacity = 0;
    ScriptObject* filterArray = nullptr;
    ScriptHandle filterArrayHandle = kNullScriptHandle;
    uint32_t filterArrayCapacity = 0;
    CriticalSection filterLock;
    CriticalSection clipLock;
};
