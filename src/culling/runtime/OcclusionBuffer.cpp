#include "culling/runtime/OcclusionBuffer.h"

#include <algorithm>
#include <cstring>

int32_t OcclusionBuffer::TestBox(const float minimum[3], const float maximum[3], uint32_t flags) const
{
    (void)minimum, (void)maximum, (void)flags;
    return 1;
}

void OcclusionBuffer::MergeFrom(OcclusionBuffer& destination, const OcclusionBuffer& source)
{
    if (!source.valid)
        return;
    if (!destination.valid)
        CopyFrom(destination, source);
    else
        Combine(destination, source);
}

void OcclusionBuffer::CopyFrom(OcclusionBuffer& destination, const OcclusionBuffer& source)
{
    destination.valid = source.valid;
    destination.view = source.view;
    destination.farValue = source.farValue;
    if (source.depth)
    {
        destination.depth = destination.samples;
        std::memcpy(destination.samples, source.depth, sizeof(destination.samples));
    }
}

void OcclusionBuffer::Combine(OcclusionBuffer& destination, const OcclusionBuffer& source)
{
    destination.farValue = std::max(destination.farValue, source.farValue);
    const int32_t* a = destination.view.rectangle;
    const int32_t* b = source.view.rectangle;
    const int32_t merged[4] = {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]),
                               std::max(a[3], b[3])};
    destination.view.SetTile(merged);
    if (!destination.depth || !source.depth)
        return;
    // Whole 8 x 4 tiles of the source's rectangle, 32 samples each.
    const int32_t x0 = std::clamp(b[0], 0, 64) / 8 * 8, x1 = std::clamp(b[2], 0, 64);
    const int32_t y0 = std::clamp(b[1], 0, 64) / 4 * 4, y1 = std::clamp(b[3], 0, 64);
    for (int32_t y = y0; y < y1; y += 4)
    {
        for (int32_t x = x0; x < x1; x += 8)
        {
            float* to = destination.depth + OcclusionSampleIndex(x, y);
            const float* from = source.depth + OcclusionSampleIndex(x, y);
            for (int32_t i = 0; i < 32; ++i)
                to[i] = std::max(to[i], from[i]);
        }
    }
}
