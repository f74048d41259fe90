#pragma once

#include "lighting/runtime/base/LightingRuntimeAllocator.h"

// The lighting runtime's allocator on the C run-time heap: aligned blocks for a
// non-zero alignment, plain ones for 0; both kinds go back with free.
class HeapLightingAllocator : public LightingRuntimeAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char* label) override;
    void Free(void* block, bool aligned, const char* file, int32_t line, const char* label) override;
    // Alignment ignored: the plain reallocation.
    void* Reallocate(void* block, uint32_t size, uint32_t alignment, const char* file, int32_t line,
                     const char* label) override;
};

// Installs a heap allocator for the lighting runtime (memory category 79);
// when it cannot be had the runtime stays without one and every runtime
// allocation answers null.
void StartLightingIntegration();
// Removes the runtime's allocator, destroys it and returns its memory.
void StopLightingIntegration();

// Lets a test give (or refuse) the allocator's own block; such blocks stay the test's.
using LightingIntegrationBlockSource = void* (*)(uint32_t size, uint32_t alignment);
void SetLightingIntegrationBlockSourceForTesting(LightingIntegrationBlockSource source);
