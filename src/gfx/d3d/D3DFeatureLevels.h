#pragma once

#include <cstdint>

// The Direct3D feature levels by index (0 for 9.1, 1 for 9.2, 2 for 9.3, 3
// for 10.0, 4 for 10.1, 5 for 11.0, 6 for 11.1) and the limits of each, which
// the Direct3D 11 and Direct3D 12 capabilities both read.
constexpr int kD3DFeatureLevelCount = 7;
constexpr uint32_t kD3DFeatureLevelCodes[kD3DFeatureLevelCount] = {0x9100, 0x9200, 0x9300, 0xa000,
                                                                    0xa100, 0xb000, 0xb100};

// The indices of the levels the back ends test against.
constexpr int32_t kD3DLevelIndex9_1 = 0;
constexpr int32_t kD3DLevelIndex10_0 = 3;
constexpr int32_t kD3DLevelIndex10_1 = 4;
constexpr int32_t kD3DLevelIndex11_0 = 5;

// The index of a level code; any code outside the table reads as 9.1 (0).
int32_t GetD3DFeatureLevelIndex(uint32_t level);

// Direct3D 12 adds 12.0 (index 7) and 12.1 (index 8) on the same scale;
// their limits are those of level 11.
constexpr int kD3DFeatureLevelLimitCount = 9;

struct D3DFeatureLevelLimits
{
    // Shader model times ten.
    int32_t shaderLevel;
    int32_t maxAnisotropy;
    int32_t maxTextureSize;
    int32_t maxCubemapSize;
    int32_t maxRenderTargets;
};
const D3DFeatureLevelLimits& GetD3DFeatureLevelLimits(int32_t index);
