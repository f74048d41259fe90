#pragma once

#include "lighting/runtime/data/LightingBlockMagics.h"
#include "lighting/runtime/data/LightingDataObjects.h"

#include <cstdint>

// The members a system input carries in its third and fourth blocks, found by
// the block type each stores rather than by slot.

// The third or fourth block of the given type that holds data (the third when
// both do); null when neither does.
const DataBlockRef* FindInputBlock(const SystemInputData& input, uint16_t type);

// The vector array (element i + 1 belongs to cluster i).
inline const DataBlockRef* InputClusterVectors(const SystemInputData& input)
{
    return FindInputBlock(input, kClusterVectorsBlockType);
}
// The point count, then from byte 16 a position and a normal per point.
inline const DataBlockRef* InputClusterPoints(const SystemInputData& input)
{
    return FindInputBlock(input, kClusterPointsBlockType);
}
inline const DataBlockRef* InputSamplingBlock(const SystemInputData& input)
{
    return FindInputBlock(input, kInputSamplingBlockType);
}
inline const DataBlockRef* InputInstanceTableBlock(const SystemInputData& input)
{
    return FindInputBlock(input, kInstanceTableBlockType);
}
