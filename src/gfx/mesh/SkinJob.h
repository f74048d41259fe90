#pragma once

#include "app/JobQueue.h"
#include "core/memory/Allocation.h"
#include "math/Matrix4x4.h"

#include <cstdint>

struct BlendShapeData;
class MeshSharedData;
struct DeviceBuffer;

// Skin jobs and the blocks of the skinned renderer's passes.
constexpr MemoryCategory kSkinJobCategory = MemoryCategory(2);
constexpr uint32_t kSkinJobAlignment = 64;

// One deformation of a mesh on the processor: blend shapes, then linear blend
// skinning with 1, 2 or 4 influences, from interleaved source vertices into an
// output buffer. One block holds this header, then the bone matrices, then the
// channel weights. The skinned renderer fills the fields; the job reads the
// mesh only through the retained shared data, which holds the blend shapes
// too, so that nothing it reads goes away before it ran.
struct SkinJob
{
    // When set at execution, replaces outputVertices (the device maps the
    // output buffer only when it runs the request).
    void* outputOverride;
    // Skinned by the graphics device instead of here, from the mesh's device
    // skin buffer of the chosen influence count.
    uint8_t deviceSkinning;
    DeviceBuffer* deviceSkinBuffer;
    // 1, 2 or 4; any other value skips skinning.
    int32_t bonesPerVertex;
    // Per vertex: a uint32 bone index, a BoneWeights2 or a BoneWeights4.
    const void* influences;
    int32_t boneCount;
    const uint8_t* sourceVertices;
    uint8_t* outputVertices;
    int32_t sourceStride;
    int32_t outputStride;
    int32_t normalOffset;
    int32_t tangentOffset;
    uint8_t hasNormals;
    uint8_t hasTangents;
    int32_t vertexCount;
    int32_t reserved;
    Matrix4x4* boneMatrices;
    float* channelWeights;
    int32_t channelCount;
    const BlendShapeData* blendShapes;
    JobGroup dependency;
    uint8_t freeAfterRun;
    MeshSharedData* sharedData;

    // Room for one matrix comes with forceOneMatrix when boneCount is 0.
    // Running out of memory is fatal (the allocator reports it).
    static SkinJob* Create(int32_t boneCount, int32_t channelCount, bool forceOneMatrix);
    // Waits for the dependency, releases the retained shared data, frees.
    static void Destroy(SkinJob* job);
    static void Run(SkinJob* job);
    // Job entry: output override, run, and destroy when freeAfterRun is set.
    static void Execute(void* job);
    // The skinning step alone.
    static void Dispatch(SkinJob* job);

    // The bytes of one block: header rounded to the alignment, matrices, weights.
    static uint32_t BlockSize(int32_t matrixCount, int32_t channelCount);
};

// out[i] = m * bones[i] * bindPoses[i]; out may be bones.
void ComputeSkinMatrices(const Matrix4x4& m, const Matrix4x4* bones, const Matrix4x4* bindPoses, Matrix4x4* out,
                         int32_t n);
