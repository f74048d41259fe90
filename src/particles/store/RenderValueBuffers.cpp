/*
 * Carves a geometry job's per-particle render arrays out of one tagged allocation, so a single
 * free returns them all.
 */
#include "particles/store/RenderValueBuffers.h"

#include "core/memory/Allocation.h"

bool RenderValueBuffers::Allocate(uint32_t count, bool withFrames, bool withAxisSizes, bool withExtra)
{
    // An earlier block goes first, so an empty or failed request leaves every pointer null.
    Free();
    if (count == 0)
        return true;
    // Rounds up to four: 5 particles get 8 slots. In 64 bits the sum cannot wrap before the limit
    // below is tested.
    const uint64_t n = (uint64_t(count) + 3u) & ~uint64_t(3);
    // Every array is a whole number of 16-byte groups: n is a multiple of 4.
    const uint64_t colorBytes = n * sizeof(PackedColor);
    const uint64_t floatBytes = n * sizeof(float);
    const uint64_t bytes = colorBytes + floatBytes * (withAxisSizes ? 3u : 1u) + (withFrames ? floatBytes : 0u) +
                           (withExtra ? n * sizeof(ParticleSortEntry) : 0u);
    if (bytes > 0xFFFFFFF0u)
        return false;
    auto* base = static_cast<uint8_t*>(AllocateTagged(uint32_t(bytes), kRenderValueCategory, 16, __FILE__, __LINE__));
    if (!base)
        return false;
    block = base;
    colors = reinterpret_cast<PackedColor*>(base);
    base += colorBytes;
    sizeX = reinterpret_cast<float*>(base);
    base += floatBytes;
    // Without per-axis sizes the three pointers alias, so a write through one changes all.
    sizeY = sizeZ = sizeX;
    if (withAxisSizes)
    {
        sizeY = reinterpret_cast<float*>(base);
        base += floatBytes;
        sizeZ = reinterpret_cast<float*>(base);
        base += floatBytes;
    }
    if (withFrames)
    {
        frames = reinterpret_cast<float*>(base);
        base += floatBytes;
    }
    if (withExtra)
        extra = reinterpret_cast<ParticleSortEntry*>(base);
    return true;
}

void RenderValueBuffers::Free()
{
    if (block)
        FreeTagged(block, kRenderValueCategory);
    *this = RenderValueBuffers();
}
