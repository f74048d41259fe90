#include "gfx/d3d/D3DFeatureLevels.h"

namespace
{

// The published limits of each level: level 9.1 samples 2x anisotropy and
// 2048-texel textures with one target, 9.3 4096 texels and four targets, 10.x
// 8192 texels, 11.x 16384.
constexpr D3DFeatureLevelLimits kLimits[kD3DFeatureLevelLimitCount] = {
    {20, 2, 2048, 512, 1},     {20, 16, 2048, 512, 1},    {30, 16, 4096, 4096, 4},   {40, 16, 8192, 8192, 8},
    {41, 16, 8192, 8192, 8},   {50, 16, 16384, 16384, 8}, {50, 16, 16384, 16384, 8},
    {50, 16, 16384, 16384, 8}, {50, 16, 16384, 16384, 8},
};

} // namespace

int32_t GetD3DFeatureLevelIndex(uint32_t level)
{
    for (int32_t i = 0; i < kD3DFeatureLevelCount; ++i)
        if (kD3DFeatureLevelCodes[i] == level)
            return i;
    return 0;
}

const D3DFeatureLevelLimits& GetD3DFeatureLevelLimits(int32_t index)
{
    return kLimits[index >= 0 && index < kD3DFeatureLevelLimitCount ? index : 0];
}
