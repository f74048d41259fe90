/*
 * Bounds-checked updates of one channel's coefficients, singly or as a scaled sum.
 */
#include "lighting/runtime/base/SHChannel9.h"

bool SHChannel9::Set(uint32_t index, float value)
{
    if (index >= uint32_t(kCount))
        return false;
    coefficients[index] = value;
    return true;
}

bool SHChannel9::Add(uint32_t index, float value)
{
    if (index >= uint32_t(kCount))
        return false;
    coefficients[index] += value;
    return true;
}

void SHChannel9::Clear()
{
    for (float& c : coefficients)
        c = 0.0f;
}

int32_t SHChannel9::AddScaled(const float* source, int32_t count, float factor)
{
    if (!source)
        return 0;
    int32_t visited = 0;
    for (; visited < count; ++visited)
    {
        // Source values past the ninth are counted but not added: a count of 12 changes nine
        // coefficients and returns 12.
        if (visited < kCount)
            coefficients[visited] += source[visited] * factor;
    }
    return visited;
}
