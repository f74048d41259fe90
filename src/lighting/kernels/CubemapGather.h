#pragma once

#include "lighting/kernels/GatherRecords.h"
#include "lighting/kernels/TexelCodecs.h"

#include <atomic>
#include <cstdint>

// The kind word every cube-map data object starts with.
constexpr uint32_t kCubemapDataObjectKind = 0x5158434Du; // "MCXQ" little-endian

// The runtime's cube-map object, as far as the gather solves read it.
struct CubemapDataObject
{
    uint32_t kind;
    int32_t faceSize;
    // Samples of the largest gather record.
    int32_t maxGatherSamples;
    // Non-zero selects the fast solver.
    uint16_t fastSolveFlag;
    // Null when the cube map has no gather block.
    const void* gatherData;
    // The solve data the cube-map solve walks; null when it has none.
    const void* solveData;
};

struct CubemapGatherTask
{
    const CubemapDataObject* object;
    // Second path: inputs by index, and the one that stands for the null id.
    LightingBuffer* const* inputsByIndex;
    LightingBuffer* defaultInput;
    // First path; null when the runtime has none.
    LightingBuffer* const* inputs;
    uint32_t encoding;
    int32_t channelOrder;
    float outputScale;
    uint8_t* faces[6];
    uint8_t mipFlag;
};

namespace cubemap_gather
{
// A sampleWeight of 65535 weighs 1.
constexpr float kWeightScaleC16 = 1.0f / 65535.0f;
// The 2 x 2 box filter: the plain average.
constexpr float kBoxWeightQ = 0.25f;
// Stands in for a texel of an input that holds none.
constexpr float kFallbackTexel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// Bytes per entry of the input table at the scratch start.
constexpr uint32_t kInputEntryBytes = sizeof(void*);

inline int32_t HeaderRecordCount(const void* data)
{
    return static_cast<const GatherDataHeader*>(data)->recordCount;
}
inline int32_t HeaderInputCount(const void* data)
{
    return static_cast<const GatherDataHeader*>(data)->inputCount;
}
// The 128-bit ids, one per input, after the records.
const uint8_t* InputIds(const void* data);
// Expected texel counts of the second path (count - 1) and of the first path.
const int32_t* SecondPathSizes(const void* data);
const int32_t* FirstPathSizes(const void* data);
// The input table's bytes rounded up to 16: where the solver's scratch begins.
uint32_t InputTableBytes(int32_t inputCount);
} // namespace cubemap_gather

// Fills the six faces (and with mipFlag their mip chains) from the gather
// records. Trusts data and inputs (the block is checked when it is loaded).
bool SolveCubemapGather(const void* data, const CubemapGatherTask* task, void* scratch,
                        LightingBuffer* const* inputs, int32_t* texelCount);
// Blocked form with the same arguments and results.
bool SolveCubemapGatherFast(const void* data, const CubemapGatherTask* task, void* scratch,
                            LightingBuffer* const* inputs, int32_t* texelCount);
// Times the fast solver ran (it forwards to the plain one until it is blocked).
extern std::atomic<int32_t> g_CubemapGatherFastCalls;

bool BuildCubemapGatherInputs(const void* data, const CubemapGatherTask* task, LightingBuffer** table);
// 0 when every input passed, 1 an id mismatch, 2 the default input's size.
int32_t ResolveCubemapGatherInputs(const void* data, const CubemapGatherTask* task, LightingBuffer** table);

bool RunCubemapGather(const CubemapGatherTask* task, void* scratch, int32_t* texelCount);
bool RunCubemapGatherWithDefaultInput(const CubemapGatherTask* task, void* scratch, int32_t* texelCount);

// Scratch bytes a cube-map solve of the object needs; all bits set when the
// object is not a cube-map data object.
uint64_t GetCubeMapWorkSize(const CubemapDataObject* object);
