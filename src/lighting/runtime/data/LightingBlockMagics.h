#pragma once

#include <cstdint>

// The lighting data blocks' magics: four characters in memory order (the first
// in the lowest byte), all behind the one prefix "QX".
constexpr uint32_t LightingBlockMagic(char third, char fourth)
{
    return uint32_t(uint8_t('Q')) | uint32_t(uint8_t('X')) << 8 | uint32_t(uint8_t(third)) << 16 |
           uint32_t(uint8_t(fourth)) << 24;
}

constexpr uint32_t kRadiosityBlockMagic = LightingBlockMagic('S', 'G');
constexpr uint32_t kProbeSetBlockMagic = LightingBlockMagic('S', 'H');
constexpr uint32_t kCubeMapBlockMagic = LightingBlockMagic('S', 'C');
// At byte 32 of the cube map index block.
constexpr uint32_t kCubeMapIndexMagic = LightingBlockMagic('S', 'I');
// Visibility data records, and visibility buffers at
// kVisibilityBufferMagicOffset.
constexpr uint32_t kVisibilityMagic = LightingBlockMagic('V', 'S');
// A visibility buffer's header holds the slot size and four slot offsets (20
// bytes), the 8-byte pointer to its block, four slot chunks (16 bytes), then
// the magic copy: byte 44 with 64-bit pointers.
constexpr uint32_t kVisibilityBufferMagicOffset = 44;
constexpr uint32_t kTexelSamplingMagic = LightingBlockMagic('R', 'D');
// At byte 32 of the input core block.
constexpr uint32_t kInputCoreMagic = LightingBlockMagic('I', 'W');
// The input extra block's own magic has no prefix.
constexpr uint32_t kInputExtraMagic = 0x83642912u;

constexpr uint32_t kRadiosityBlockVersion = 37;
constexpr uint32_t kProbeSetBlockVersion = 30;
constexpr uint32_t kCubeMapBlockVersion = 10;
constexpr uint32_t kInputExtraVersion = 1;
constexpr uint32_t kVisibilityVersion = 4;
constexpr uint32_t kVisibilityFormat = 8;
constexpr uint32_t kTexelSamplingVersion = 2;

// The block types of a system input's third and fourth blocks: the writer
// may put each member in either slot, and the type it stores says which it
// is. The sampling data and the instance table have no conversion: they are
// written in the machine's order and read in place.
constexpr uint16_t kClusterVectorsBlockType = 22;
constexpr uint16_t kClusterPointsBlockType = 23;
constexpr uint16_t kInputSamplingBlockType = 25;
constexpr uint16_t kInstanceTableBlockType = 26;
