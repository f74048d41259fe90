#pragma once

// The lighting run-time's allocator for the reader harnesses: 16-byte aligned
// blocks (or the alignment asked for, when larger), counted so that a run can
// check every block came back, with the largest request remembered; installed
// once per process together with a report handler that keeps the run quiet.
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <cstdint>
#include <cstdlib>

class LightingRuntimeFuzzAllocator : public LightingRuntimeAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment, const char*, int32_t, const char*) override
    {
        if (size > largest)
            largest = size;
        const size_t a = alignment > 16 ? alignment : 16;
        void* block = std::aligned_alloc(a, (size_t(size) + a) / a * a);
        if (block)
            ++live;
        return block;
    }
    void Free(void* block, bool, const char*, int32_t, const char*) override
    {
        if (!block)
            return;
        --live;
        std::free(block);
    }
    void* Reallocate(void*, uint32_t, uint32_t, const char*, int32_t, const char*) override
    {
        return nullptr;
    }

    int64_t live = 0;
    uint32_t largest = 0;
};

inline bool QuietLightingRuntimeFuzzReport(int32_t, int32_t, const char*)
{
    return true;
}

inline LightingRuntimeFuzzAllocator& InstallLightingRuntimeFuzzAllocator()
{
    static LightingRuntimeFuzzAllocator allocator;
    static bool installed = false;
    if (!installed)
    {
        installed = true;
        SetLightingRuntimeAllocator(&allocator);
        RegisterReportHandler(QuietLightingRuntimeFuzzReport, 0xFF);
    }
    return allocator;
}
