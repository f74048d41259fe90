#pragma once

#include <cstdint>

// Every block of the precomputed-lighting runtime comes from an allocator the
// host installs; with none installed every allocation answers null. Each call
// names its source file, line and a label for what it allocates.
class LightingRuntimeAllocator
{
public:
    virtual ~LightingRuntimeAllocator() = default;
    // alignment 0: no alignment demand.
    virtual void* Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line,
                           const char* label) = 0;
    // aligned: the block was obtained with a non-zero alignment.
    virtual void Free(void* block, bool aligned, const char* file, int32_t line, const char* label) = 0;
    virtual void* Reallocate(void* block, uint32_t size, uint32_t alignment, const char* file, int32_t line,
                             const char* label) = 0;
};

// Null removes the allocator.
void SetLightingRuntimeAllocator(LightingRuntimeAllocator* allocator);
LightingRuntimeAllocator* GetLightingRuntimeAllocator();

void* LightingRuntimeAllocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char* label);
void* LightingRuntimeAllocateUnaligned(uint32_t size, const char* file, int32_t line, const char* label);
// Nothing without an allocator or for null. LightingRuntimeFree returns a block
// made with a non-zero alignment (aligned flag set); LightingRuntimeFreeUnaligned
// one made by LightingRuntimeAllocateUnaligned (flag clear), since an allocator
// may keep the two kinds in different heaps.
void LightingRuntimeFree(void* block, const char* file, int32_t line, const char* label);
void LightingRuntimeFreeUnaligned(void* block, const char* file, int32_t line, const char* label);
