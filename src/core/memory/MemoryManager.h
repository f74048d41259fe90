#pragma once

#include "core/memory/Allocation.h"

// Routes every allocation of the process by memory category.
class MemoryManager
{
public:
    // Called on every thread that uses the manager; the main thread's first call activates it.
    void RegisterThread(uint32_t stackSize);
    // Called by every thread as it ends, and by the main thread at shutdown.
    void ThreadExit();
    void FrameEnd(bool final);
};

MemoryManager* GetMemoryManager();
