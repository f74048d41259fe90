#pragma once

#include "lighting/kernels/KernelConstants.h"
#include "lighting/runtime/data/LightingDataObjects.h"

#include <cstdint>

// A lighting system's albedo and emission input buffers, made from rendered
// textures by averaging a precomputed set of weighted texture samples per
// input texel, and the colour table of the entries (surface pieces) whose
// colour may instead be given as a constant.
//
// The sampling data block (all offsets in bytes from its start, little-endian
// words):
//   0 entry count E, 4 input texel count T, 8 sample count S,
//   12 entry key table (E x 8 bytes), 16 group counts (T x u16),
//   20 groups (u16 weight total, u16 entry index), 24 sample coordinates
//   (u16 x, u16 y), 28 sample weights (S x u16).
// A group's samples are those whose weights, added in order, first reach its
// weight total.

namespace lighting_kernels
{
// Bytes per unit of an albedo byte.
constexpr float kAlbedoByteRangeR8 = kByteScaleS8;
// The largest emission value stored (finite in binary16).
constexpr float kEmissionMaxME = kHalfFloatMax;
} // namespace lighting_kernels

constexpr uint32_t kInputSamplingHeaderBytes = 32;
constexpr uint32_t kInputBufferHeaderBytes = 32;
constexpr uint32_t kInputColourTableHeaderBytes = 32;

// Change flag bits of the colour table.
constexpr uint32_t kColourChangeConstant = 1;
constexpr uint32_t kColourChangeFullRequired = 2;

struct InputSamplingHeader
{
    uint32_t entryCount;
    uint32_t texelCount;
    uint32_t sampleCount;
    uint32_t keyTableOffset;
    uint32_t groupCountOffset;
    uint32_t groupTableOffset;
    uint32_t coordinateOffset;
    uint32_t weightOffset;
};
static_assert(sizeof(InputSamplingHeader) == kInputSamplingHeaderBytes);

// 48 bytes: current colour, previous colour, constant flag.
struct InputColourEntry
{
    float current[4];
    float previous[4];
    uint8_t constant;
    uint8_t reserved[15];
};
static_assert(sizeof(InputColourEntry) == 48);

struct InputColourTableHeader
{
    uint32_t entryCount;
    // Byte offsets of the emission entries (48 E + 32) and the third array (96 E + 32).
    uint32_t emissionOffset;
    uint32_t thirdOffset;
    uint32_t albedoFlags;
    uint32_t emissionFlags;
    uint32_t thirdFlags;
    uint32_t reserved[2];
};
static_assert(sizeof(InputColourTableHeader) == kInputColourTableHeaderBytes);

// The header of an input buffer: the system's id, its texel count.
struct InputBufferHeader
{
    uint64_t idLow;
    uint64_t idHigh;
    uint32_t texelCount;
    uint32_t reserved[3];
};
static_assert(sizeof(InputBufferHeader) == kInputBufferHeaderBytes);

// The caller's texture: four bytes per texel, R, G, B, A.
struct InputTextureDescription
{
    const uint8_t* texels;
    int32_t width;
    int32_t height;
    int32_t rowPitch;
};

struct InputTextureView
{
    const uint8_t* texels;
    int32_t width;
    int32_t height;
    int32_t rowPitch;
    // 1: bytes in R, G, B, A order; otherwise B, G, R, A.
    int32_t channelOrder;
    // Emission only: the intensity of a full alpha byte.
    float multiplierScale;
};

// What the structure check learns of a well-formed block.
struct InputSamplingBounds
{
    uint32_t groupCount = 0;
    // The largest sample coordinates of the table (0 without samples).
    uint32_t maxX = 0;
    uint32_t maxY = 0;
};

// The load-time check of a sampling block of byteSize bytes: every table
// inside the block, every entry index below E, and every group's samples
// reaching its weight total within the sample count. False for damaged data.
bool CheckInputSamplingData(const void* block, uint32_t byteSize, InputSamplingBounds* bounds);

// Sizes of the table and the buffers for E entries and T texels.
constexpr uint32_t InputColourTableBytes(uint32_t entryCount)
{
    return 112 * entryCount + kInputColourTableHeaderBytes;
}
constexpr uint32_t AlbedoInputBufferBytes(uint32_t texels)
{
    return 4 * texels + kInputBufferHeaderBytes;
}
constexpr uint32_t EmissionInputBufferBytes(uint32_t texels)
{
    return 8 * texels + kInputBufferHeaderBytes;
}
constexpr uint32_t InputByteBufferBytes(uint32_t texels)
{
    return texels + kInputBufferHeaderBytes;
}

// A new colour table for the sampling data in the memory: every entry zero,
// every change flag word 2 (a full computation is due). Null for null memory.
void* InitMaterialColours(const void* samplingData, void* memory);
// The header (id, T) and T texels of zero: four zero bytes, four binary16
// zeros, one zero byte. Null for null memory.
void* InitAlbedoInputBuffer(uint64_t idLow, uint64_t idHigh, uint32_t texelCount, void* memory);
void* InitEmissionInputBuffer(uint64_t idLow, uint64_t idHigh, uint32_t texelCount, void* memory);
void* InitInputByteBuffer(uint64_t idLow, uint64_t idHigh, uint32_t texelCount, void* memory);
void FillAlbedoInputZero(void* buffer);
void FillEmissionInputZero(void* buffer);

// One texel of the view as four floats: albedo bytes scaled to [0, 1], the
// colour squared; emission colour x alpha x the multiplier scale, alpha 1.
void ReadAlbedoTexel(const InputTextureView& view, int32_t x, int32_t y, float out[4]);
void ReadEmissionTexel(const InputTextureView& view, int32_t x, int32_t y, float out[4]);

// Whether the texture at the level holds every coordinate the data samples.
bool InputTextureCoversSamples(const void* samplingData, const InputTextureView& view, int32_t level);

// Every input texel from its groups' samples (or constant colours) of a
// checked sampling block; the constant entries' previous colour becomes the
// current one and the change flags 0. True.
bool ComputeAlbedoInput(void* colourTable, const void* samplingData, const InputTextureView& view,
                        int32_t level, void* albedoBuffer);
bool ComputeEmissionInput(void* colourTable, const void* samplingData, const InputTextureView& view,
                          int32_t level, void* emissionBuffer);

// The incremental update: the constant entries' previous contributions taken
// out of each texel and their current ones put in; previous := current and
// bit 0 cleared. True.
bool ApplyAlbedoColours(void* colourTable, const void* samplingData, void* albedoBuffer);
bool ApplyEmissionColours(void* colourTable, const void* samplingData, void* emissionBuffer);

// The entries over a checked sampling block. Null table, description, buffer
// and sampling data are reported (kind 16), in that order, and give false; a
// block without samples gives true at once; a non-positive emission range and
// a texture smaller than the samples need are reported and give false.
bool SetAlbedoInputFromTexture(void* colourTable, const void* samplingData,
                               const InputTextureDescription* description, int32_t level, void* albedoBuffer);
bool SetEmissionInputFromTexture(void* colourTable, const void* samplingData,
                                 const InputTextureDescription* description, float range, int32_t level,
                                 void* emissionBuffer);

// A null table, sampling data or buffer is reported and gives false; with a
// full computation due a warning (kind 8) and false; with constant colours
// changed the incremental update; else true.
bool UpdateAlbedoInputColours(void* colourTable, const void* samplingData, void* albedoBuffer);
bool UpdateEmissionInputColours(void* colourTable, const void* samplingData, void* emissionBuffer);

// The forms over a lighting system's objects. A system input keeps its
// sampling data (type 25) and its instance table (type 26) in its third and
// fourth blocks, in either order, both checked when the object was loaded;
// its core block's sample points are the input texels.

// The sampling data as the block forms take it: null when the input is null,
// has no such block or it is shorter than its header.
const void* GetInputSamplingData(const SystemInputData* input);

// The buffers for the core's id and its pointCount input texels in memory.
// Null for a null core or memory (no report) and for a core its validator
// refuses (it reports).
void* CreateAlbedoInputBuffer(const SystemInputData* core, void* memory);
void* CreateEmissionInputBuffer(const SystemInputData* core, void* memory);
void* CreateInputByteBuffer(const SystemInputData* core, void* memory);

// As the block forms, over the system input's sampling data: after the null
// table, description and buffer, a null input, one its validator refuses, one
// without sampling data, and a table or buffer laid out for other counts than
// the sampling data's are reported and give false, nothing written.
bool SetAlbedoInputFromTexture(void* colourTable, const SystemInputData* input,
                               const InputTextureDescription* description, int32_t level, void* albedoBuffer);
bool SetEmissionInputFromTexture(void* colourTable, const SystemInputData* input,
                                 const InputTextureDescription* description, float range, int32_t level,
                                 void* emissionBuffer);
// The table first, then the input as above, then the buffer.
bool UpdateAlbedoInputColours(void* colourTable, const SystemInputData* input, void* albedoBuffer);
bool UpdateEmissionInputColours(void* colourTable, const SystemInputData* input, void* emissionBuffer);
