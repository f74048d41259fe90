#pragma once

#include "lighting/runtime/kernels/LightList.h"

#include <cstdint>

// The direct light of one system: every cell's records lit by the world's
// lights through a root, group (32 cells) and cell culling hierarchy, one
// colour per cell written into a LightingOutputBuffer.

// The output of one system or instance and output key: a 16-byte header, then
// the elements (format 0: four floats, 1: four halves, other: no storage).
struct LightingOutputBuffer
{
    uint32_t elementCount;
    // The input hash that the last skipped solve confirmed.
    uint32_t confirmedHash;
    // The input hash of the last solve that ran.
    uint32_t latestHash;
    int32_t format;

    unsigned char* Elements() { return reinterpret_cast<unsigned char*>(this + 1); }
};
static_assert(sizeof(LightingOutputBuffer) == 16);

// The integration's data objects; the solve reaches them only through the hooks.
struct LightingSystemData;
struct LightingInstanceData;

// The system-data services of the integration that the solve needs, filled at
// start-up; until then the least bodies refuse (no layout, size -1).
struct SystemDirectLightHooks
{
    // The system's SystemLightingLayout block, null when it has none.
    const unsigned char* (*systemLayout)(const LightingSystemData* system);
    // SystemDataSize: kind 0 gives the bytes of one light's visibility mask.
    int32_t (*systemDataSize)(const LightingSystemData* system, uint32_t kind);
    // The instance data's sample set (an InstanceSampleData block) and its
    // byte size; null when the data has none.
    const unsigned char* (*instanceSampleSet)(const LightingInstanceData* data, uint32_t* size);
};
// Null restores the least bodies.
void SetSystemDirectLightHooks(const SystemDirectLightHooks* hooks);
const SystemDirectLightHooks& GetSystemDirectLightHooks();

struct DirectLightingInput
{
    const LightingSystemData* system;
    const LightingInstanceData* instanceData;
    // One handle (a light descriptor, starting with its kind word) per world light.
    const RuntimeLight* const* lights;
    uint32_t lightCount;
    LightingOutputBuffer* output;
    // Four columns of four floats, or null.
    const float* transform;
    // Parallel to lights: kLightLeftOutOfSolve leaves a light out, null is the
    // shared all-visible mask, anything else the light's mask for this output
    // (carrying one byte after the last one addressed).
    const void* const* visibility;
    // The solved object's visibility description words of the first lights
    // (registry A): light i's working copy takes word i instead of its
    // descriptor's, so the shared descriptors are never written.
    const uint32_t* descriptionWords = nullptr;
    uint32_t descriptionWordCount = 0;
};

// Layout of a SystemLightingLayout block (byte offsets from its start).
struct SystemLightingLayoutOffsets
{
    static constexpr uint32_t kRootMin = 0;
    static constexpr uint32_t kRootMax = 16;
    static constexpr uint32_t kVisibilityBitCount = 36;
    static constexpr uint32_t kCellCount = 40;
    static constexpr uint32_t kSampleRecords = 48;
    static constexpr uint32_t kCellBounds = 52;
    static constexpr uint32_t kGroupBounds = 56;
    static constexpr uint32_t kCellRanges = 64;
};
constexpr uint32_t kPackedBoundsSize = 32;
constexpr uint32_t kPackedSampleQuadSize = 16;
constexpr uint32_t kCellsPerGroup = 32;

// The work buffer a solve over these lights needs: the light copies and three
// lists (root, group, cell) with their alignment.
uint32_t DirectLightingWorkBufferSize(const RuntimeLight* const* lights, uint32_t lightCount);

// Validates the input, runs the plain or the transformed computation and
// writes the elapsed time in whole microseconds (-1 beyond 32 bits). Refused
// with one error report and false, everything left untouched: a missing
// input, a system without layout, a layout whose cell count differs from the
// output's element count or whose record ranges do not rise from 0, and a
// work buffer smaller than DirectLightingWorkBufferSize.
bool SolveSystemDirectLight(const DirectLightingInput& input, void* workBuffer, uint32_t workBufferSize,
                            int32_t& elapsed);

// The computations behind it; they rely on its checks and always return true.
bool ComputeSystemDirectLight(const DirectLightingInput& input, void* workBuffer);
bool ComputeSystemDirectLightTransformed(const DirectLightingInput& input, void* workBuffer, const float* transform);
