/*
 * Prepares the parameter blocks of the cube-map and compose stages and computes their work sizes,
 * with -1 as the refusal value.
 */
#include "lighting/runtime/kernels/InstanceComposeBlocks.h"

#include "lighting/runtime/base/LightingIntegrationHooks.h"

#include <cstring>

namespace instance_compose_blocks_detail
{

bool IsPowerOfTwo(int32_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

constexpr uint64_t kCubemapBytesPerTexel = 192;
constexpr uint64_t kComposeBytesPerQuad = 96;
constexpr uint64_t kComposeBytesPerEntry = 8;
constexpr uint64_t kComposeBytesPerItem = 16;

} // namespace instance_compose_blocks_detail

void InitComposeBlock(LightingComposeBlock& block)
{
    // Clearing comes first, since it would wipe the defaults set below.
    std::memset(&block, 0, sizeof(block));
    block.intensity = kComposeBlockDefaultIntensity;
    for (float& lane : block.composeFloat)
        lane = kComposeBlockDefaultFloat;
}

void InitCubemapBlock(LightingCubemapBlock& block)
{
    std::memset(&block, 0, sizeof(block));
    // Steps of 5 hit the diagonal of the 4 x 4 matrix: elements 0, 5, 10 and 15.
    for (int i = 0; i < 4; ++i)
        block.transform[5 * i] = 1.0f;
}

int32_t CubemapWorkSize(const LightingCubemapBlock& block)
{
    using namespace instance_compose_blocks_detail;
    if (!IsPowerOfTwo(block.faceSize) || !IsPowerOfTwo(block.cubeFaceSize))
        return -1;
    // A face size of 64 with a cube face size of 128 gives 192 * 128 * 128 = 3145728 bytes.
    const uint64_t larger = uint64_t(block.faceSize > block.cubeFaceSize ? block.faceSize : block.cubeFaceSize);
    const uint64_t bytes = kCubemapBytesPerTexel * larger * larger;
    return bytes > 0x7FFFFFFFu ? -1 : int32_t(bytes);
}

int32_t ComposeWorkSize(const void* instanceData)
{
    using namespace instance_compose_blocks_detail;
    int32_t resolution = 0, entries = 0, items = 0;
    // The null test short-circuits before the hook is called. Negative facts are refused because
    // the unsigned casts below would make them huge.
    if (!instanceData ||
        !GetLightingIntegrationHooks().instanceComposeFacts(instanceData, &resolution, &entries, &items) ||
        resolution < 0 || entries < 0 || items < 0)
        return -1;
    const uint64_t quads = uint64_t(resolution) * uint64_t(resolution) / 4;
    // Resolution 64, 3 entries and 2 items give 98304 + 32 + 32 = 98368 bytes; resolution 0 still
    // reserves one quad.
    uint64_t bytes = kComposeBytesPerQuad * (quads > 1 ? quads : 1);
    bytes += (kComposeBytesPerEntry * uint64_t(entries) + 15) & ~uint64_t(15);
    bytes += kComposeBytesPerItem * uint64_t(items);
    return bytes > 0x7FFFFFFFu ? -1 : int32_t(bytes);
}
