#pragma once

#include "lighting/kernels/LightingBuffers.h"
#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <cstdint>
#include <immintrin.h>

// What the light visibility kernels read of a light.
struct alignas(16) VisibilityLight
{
    // Light space to world space, column-major.
    float transform[16];
    // Written into covered points, clamped to [0, 1] and scaled to 0..255.
    float value;
    float reserved0[3];
    float reserved1[4];
    // Sphere: the radius in x. Box: the whole box size along x, y and z.
    float extent[4];
};
static_assert(sizeof(VisibilityLight) == 112);

// The 64-byte head of a light visibility set; the areas follow at its offsets.
struct LightVisibilitySet
{
    SystemId systemId;
    int32_t clusterCount;
    int32_t clusterCountAgain;
    int32_t precision;
    // Cluster test points (16 bytes each).
    uint32_t testPointOffset;
    // Per-light cluster records (12 bytes each), written by the update code.
    uint32_t lightRecordOffset;
    int32_t lightCount;
    // C cluster bytes, then one byte per group of four sample points.
    uint32_t clusterByteOffset;
    uint32_t groupByteOffset;
    float lastTestOffset;
    // The nested ClusterByteBuffer of C cluster visibility bytes.
    uint32_t clusterBufferOffset;
    uint8_t reserved[8];

    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
    ClusterByteBuffer* ClusterBuffer()
    {
        return reinterpret_cast<ClusterByteBuffer*>(Bytes() + clusterBufferOffset);
    }
    uint8_t* GroupBytes() { return Bytes() + groupByteOffset; }
    float* TestPoints() { return reinterpret_cast<float*>(Bytes() + testPointOffset); }
};
static_assert(sizeof(LightVisibilitySet) == 64);

namespace light_visibility
{
constexpr uint32_t kSetHeaderBytes = 64;
constexpr uint32_t kEntryStride = 16;
constexpr uint32_t kLightRecordBytes = 12;
// Sample point and node bytes per unit of their box.
constexpr float kPointByteScale = 1.0f / 255.0f;
// Node normal bytes: 1 - 2 x byte / 255.
constexpr float kNodeNormalScale = 2.0f / 255.0f;
constexpr uint32_t kNodeRecordBytes = 16;
// The index block's header, before its node records.
constexpr uint32_t kIndexHeaderBytes = 80;
} // namespace light_visibility

// The cluster vectors of a system: its third or fourth block of type 22 as
// 16-byte vectors, element i + 1 belonging to cluster i. Null without one.
const float* GetClusterVectors(const SystemInputData& input, int32_t* outCount);

// Lays out and clears a set for the input's clusters and sample points and
// lightCount lights in memory of GetLightVisibilitySetSize bytes (16-byte
// aligned). Null after a report.
LightVisibilitySet* CreateLightVisibilitySet(void* memory, const SystemInputData* input, int32_t lightCount);
bool UpdateClusterTestPoints(const SystemInputData* input, LightVisibilitySet* set, float offset, bool force);
bool FillClusterVisibility(const SystemInputData* input, LightVisibilitySet* set, float value);

// Four points against the light's volume in light space: 1 inside, 0 outside.
void TestPointsInSphere(const VisibilityLight& light, float out[4], __m128 xs, __m128 ys, __m128 zs,
                        const float worldToLight[16]);
void TestPointsInBox(const VisibilityLight& light, float out[4], __m128 xs, __m128 ys, __m128 zs,
                     const float worldToLight[16]);

void UpdateClusterVisibilitySphere(const SystemInputData& input, LightVisibilitySet& set,
                                   const VisibilityLight& light);
void UpdateClusterVisibilityBox(const SystemInputData& input, LightVisibilitySet& set,
                                const VisibilityLight& light);

// One byte per node of the cube map's index block.
void UpdateNodeVisibilitySphere(const CubeMapCore& cubeMap, uint8_t* nodeBytes, const VisibilityLight& light);
void UpdateNodeVisibilityBox(const CubeMapCore& cubeMap, uint8_t* nodeBytes, const VisibilityLight& light);

// Six four-lane vectors (x, y, z positions inside the box, then the normal's
// x, y, z) of four node records from firstIndex, and firstIndex in word 24.
// box: minimum as four floats, then maximum as four floats.
void DecodeNodePoints(float out[28], const uint8_t* nodeRecords, int32_t firstIndex, const float box[8]);

// Four 32-bit values, then a copy of the matrix.
void InitMatrixRecord(void* record, uint32_t a, uint32_t b, uint32_t c, uint32_t d, const float matrix[16]);
