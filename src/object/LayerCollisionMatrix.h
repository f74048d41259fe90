#pragma once

#include "core/memory/DynamicArray.h"
#include "object/LayerTagManager.h"

#include <cstdint>

// A layer collision matrix holds, per layer, the mask of the layers it
// collides with. Fitting grows or cuts it to every layer, the layers it gains
// colliding with every layer, and answers how many entries it held before.
inline uint32_t FitLayerCollisionMatrix(DynamicArray<uint32_t>& masks)
{
    const uint32_t count = masks.size();
    if (count == uint32_t(kLayerCount))
        return count;
    masks.ResizeUninitialized(kLayerCount);
    for (uint32_t i = count; i < uint32_t(kLayerCount); ++i)
        masks[i] = 0xFFFFFFFFu;
    return count;
}

// Every layer colliding with every layer.
inline void ResetLayerCollisionMatrix(DynamicArray<uint32_t>& masks)
{
    masks.ResizeUninitialized(0);
    FitLayerCollisionMatrix(masks);
}
