#pragma once

#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <cstdlib>

// The runtime's allocator on the C heap for the benchmarks of this program,
// installed once (by whichever benchmark asks first) for the whole run.
class BenchLightingAllocator : public LightingRuntimeAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment, const char*, int32_t, const char*) override
    {
        void* block = nullptr;
        if (posix_memalign(&block, alignment < 16 ? 16 : alignment, size ? size : 1) != 0)
            return nullptr;
        return block;
    }
    void Free(void* block, bool, const char*, int32_t, const char*) override { std::free(block); }
    void* Reallocate(void* block, uint32_t size, uint32_t, const char*, int32_t, const char*) override
    {
        return std::realloc(block, size);
    }
};

inline void EnsureBenchLightingAllocator()
{
    static BenchLightingAllocator allocator;
    if (!GetLightingRuntimeAllocator())
        SetLightingRuntimeAllocator(&allocator);
}
