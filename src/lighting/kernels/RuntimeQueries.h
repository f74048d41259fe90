#pragma once

#include "lighting/kernels/LightingBuffers.h"
#include "lighting/runtime/data/LightingDataObjects.h"

#include <cstdint>

// The runtime's sizing interface: sizes and counts of the buffers its callers
// allocate, each computed in 64 bits. A refused object (one report) or a
// size beyond the 32-bit result (one report) gives -1.
int32_t GetLightingBufferSize(const SystemInputData* input, int32_t precision);
int32_t GetValueBufferSize(const SystemInputData* input, int32_t precision);
// A null input gives -1 without a report.
int32_t GetClusterVectorBufferSize(const SystemInputData* input);
int32_t GetClusterPairBufferSize(const SystemInputData* input);
int32_t GetClusterByteBufferSize(const SystemInputData* input);
// (12 n + 34) x clusterCount + pointCount / 4 + 112.
int32_t GetLightVisibilitySetSize(const SystemInputData* input, int32_t lightCount);
// Kinds 0, 1, 4, 5: the point bit words; kind 2: clusterCount rounded up to
// 32; any other kind 0 without looking at the object.
int32_t GetWorkspaceSize(const SystemInputData* input, int32_t kind);
// Leaf + parent clusters + 1 entries.
int32_t GetClusterLightingBufferSize(const SystemInputData* input, int32_t precision);
// Kind -1: clusterCount rounded up to 32; kind 0: the point bit words; else 0.
int32_t GetInputWorkspaceSize(const SystemInputData* input, int32_t kind);
int32_t GetClusterRecordTableSize(const SystemInputData* input, int32_t recordsPerCluster);
int32_t GetPointCount(const SystemInputData* input);
int32_t GetRadiosityEntryTableSize(const RadiosityCore* radiosity);
// 8 x the extension block's record count (extension required).
int32_t GetMaterialExtensionSize(const MaterialData* material);
// 112 x materialCount + 32.
int32_t GetMaterialColoursSize(const MaterialData* material);

// width >> mip and height >> mip; -1 in both and false when refused.
bool GetOutputSize(const RadiosityCore* layout, int32_t mip, int32_t* outWidth, int32_t* outHeight);

// Point i of the input; an index outside 0 .. pointCount - 1 reports.
bool GetSamplePoint(const SystemInputData* input, LightingSamplePoint* outPoint, int32_t i);
// The point and its colour from the buffer (0 without one).
bool GetSamplePointLighting(const SystemInputData* input, LightingSamplePoint* outPoint, int32_t i,
                            const LightingBuffer* buffer);

// A growable array of 128-bit ids in runtime allocator storage.
struct IdArray
{
    static constexpr uint32_t kMaxElements = 100000000;

    SystemId* begin = nullptr;
    SystemId* capacityEnd = nullptr;
    SystemId* end = nullptr;

    size_t Size() const { return size_t(end - begin); }
    size_t Capacity() const { return size_t(capacityEnd - begin); }
    // Storage for exactly n ids, the elements kept in order; false (array
    // unchanged) below the size, above kMaxElements or when allocation fails.
    bool Reserve(int64_t n);
};
// Empties the array and frees its storage.
void ReleaseIdArrayStorage(IdArray& array);

// The manager's 16 falloff samples (what FalloffTable::Build takes): 0, 0,
// the 13 default falloff values (last first), 1.
struct FalloffSampleTable
{
    float values[16];
};
constexpr float kDefaultFalloffCurve[13] = {1.0f,  0.92f, 0.84f, 0.75f, 0.66f, 0.57f, 0.48f,
                                            0.39f, 0.3f,  0.22f, 0.14f, 0.07f, 0.02f};
FalloffSampleTable* InitFalloffTable(FalloffSampleTable* table);

// The update operations' constants: the change threshold and the blend of a
// step (c1, c2), and the extra block's weight (c3).
constexpr float kUpdateChangeThreshold = 1.0e-3f;
constexpr float kUpdateBlendWeight = 1.0f;
constexpr float kExtraUpdateWeight = 0.5f;

// The default parameter blocks of the update operations; the first field
// carries the object the update works on.
struct ProbeUpdateParams
{
    const void* object;
    uint32_t words[4];
    int32_t stepCount;
    uint32_t flags;
    uint32_t unset;
    float changeThreshold;
    float blendWeight;
};
struct RadiosityUpdateParams
{
    const void* object;
    uint32_t words[5];
    uint32_t flags;
    float scale;
    uint32_t moreWords[2];
    float changeThreshold;
    float blendWeight;
    uint32_t tailWords[5];
};
struct CubeMapUpdateParams
{
    const void* object;
    uint32_t words[4];
    uint32_t flags;
    float scale;
    uint32_t moreWords[6];
    float changeThreshold;
    float blendWeight;
    uint8_t mode;
};
struct ExtraUpdateParams
{
    uint32_t words[4];
    uint32_t flags;
    float weight;
    uint32_t more;
    float bias;
};
ProbeUpdateParams* InitProbeUpdateParams(ProbeUpdateParams* params);
RadiosityUpdateParams* InitRadiosityUpdateParams(RadiosityUpdateParams* params);
CubeMapUpdateParams* InitCubeMapUpdateParams(CubeMapUpdateParams* params);
ExtraUpdateParams* InitExtraUpdateParams(ExtraUpdateParams* params);

// Walks items from position: the first whose state is negative (or NaN) and
// whose range [ranges[i], ranges[i + 1]) is not empty gets state 0, the
// position stays on it and the result is true; the end gives false.
struct PendingCursor
{
    const int32_t* ranges;
    float* states;
    int32_t position;
    int32_t count;
};
bool NextPendingRange(PendingCursor* cursor);
