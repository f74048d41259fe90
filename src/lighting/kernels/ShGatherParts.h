#pragma once

#include "lighting/kernels/EntryDataQueries.h"
#include "lighting/kernels/TexelCodecs.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

// The entry section as the gathers walk it; shared by the plain and fast kernels.
namespace sh_gather_parts
{
struct ShSectionView
{
    explicit ShSectionView(const uint8_t* payload)
        : section(payload), entries(reinterpret_cast<const ShSectionHeader*>(payload)->entryCount),
          inputs(reinterpret_cast<const ShSectionHeader*>(payload)->inputCount),
          slots(payload + entry_data::SlotsOffset(entries, inputs))
    {
    }
    const LightingBuffer* Slot(uint32_t k) const
    {
        const LightingBuffer* b;
        std::memcpy(&b, slots + entry_data::kSlotBytes * k, sizeof(b));
        return b;
    }
    const ShEntryRecord& Record(int32_t entry) const
    {
        return reinterpret_cast<const ShEntryRecord*>(section)[entry + 1];
    }
    const uint8_t* section;
    int32_t entries;
    uint32_t inputs;
    const uint8_t* slots;
};

// The arrays of one entry's data block.
struct ShEntryView
{
    explicit ShEntryView(const ShEntryRecord& r)
    {
        const uint8_t* block = reinterpret_cast<const uint8_t*>(&r) + r.dataPosition;
        const uint32_t a = r.itemCount, b = r.weightsPerItem, c = r.storedCount;
        weights = block;
        scales = reinterpret_cast<const uint16_t*>(block + entry_data::ScalesOffset(a, b));
        indices = reinterpret_cast<const uint32_t*>(block + entry_data::TexelIndicesOffset(a, b, c));
        counts = reinterpret_cast<const uint16_t*>(block + entry_data::ItemCountsOffset(a, b, c));
    }
    const uint8_t* weights;
    const uint16_t* scales;
    const uint32_t* indices;
    const uint16_t* counts;
};

// A texel as four floats: format 0 four floats, 1 four binary16 values
// (exact), any other format zero.
inline __m128 ShLoadTexel(const LightingBuffer* input, uint32_t index)
{
    const uint8_t* texels = input->Texels();
    if (input->texelFormat == 0)
        return _mm_loadu_ps(reinterpret_cast<const float*>(texels + 16 * size_t(index)));
    if (input->texelFormat == 1)
    {
        uint16_t h[4];
        std::memcpy(h, texels + 8 * size_t(index), 8);
        return _mm_setr_ps(HalfBitsToFloat(h[0]), HalfBitsToFloat(h[1]), HalfBitsToFloat(h[2]),
                           HalfBitsToFloat(h[3]));
    }
    return _mm_setzero_ps();
}

// v clamped to lo..hi with a NaN ending as lo.
inline float ShClamp(float v, float lo, float hi)
{
    v = v > lo ? v : lo;
    return v < hi ? v : hi;
}
} // namespace sh_gather_parts
