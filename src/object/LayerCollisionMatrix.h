#pragma once

#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "core/text/TextUtilities.h"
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

// A layer number within 0..31.
inline bool IsLayerIndex(int32_t layer)
{
    return uint32_t(layer) < uint32_t(kLayerCount);
}

// Makes layers a and b (both in range) collide with each other or not, in
// both of their masks.
inline void SetLayerPairCollides(DynamicArray<uint32_t>& masks, uint32_t a, uint32_t b, bool collide)
{
    if (collide)
    {
        masks[a] |= 1u << b;
        masks[b] |= 1u << a;
    }
    else
    {
        masks[a] &= ~(1u << b);
        masks[b] &= ~(1u << a);
    }
}

// Every layer colliding with every layer.
inline void ResetLayerCollisionMatrix(DynamicArray<uint32_t>& masks)
{
    masks.ResizeUninitialized(0);
    FitLayerCollisionMatrix(masks);
}

// Fits the matrix as loaded and, when it held another number of entries than
// one per layer, logs that under the settings' name ("physics", "2D physics")
// and the caller's source line.
inline void RepairLayerCollisionMatrix(DynamicArray<uint32_t>& masks, const char* settingsName,
                                       const char* sourceFile, int sourceLine, const SceneObject* context,
                                       int32_t instanceId)
{
    const uint32_t count = FitLayerCollisionMatrix(masks);
    if (count == uint32_t(kLayerCount))
        return;
    LogMessage(FormatString("The %s settings hold %u layer collision entries instead of 32; missing layers "
                            "collide with every layer.",
                            settingsName, count)
                   .c_str(),
               0, sourceFile, sourceLine, 1, context, instanceId);
}
