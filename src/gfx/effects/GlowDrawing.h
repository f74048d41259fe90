#pragma once

#include "gfx/device/DeviceTypes.h"
#include "math/Matrix4x4.h"
#include "scene/effects/GlowRegistry.h"

#include <cstdint>

class GraphicsDevice;
class StaticVertexFormatHandle;

// The glows' material is the one of built-in shader kind 6.
constexpr int32_t kGlowShaderKind = 6;

// The 24-byte position, colour, texture-coordinate vertex.
struct GlowVertex
{
    float x, y, z;
    uint8_t color[4];
    float u, v;
};
static_assert(sizeof(GlowVertex) == 24, "the glow vertex is the 24-byte position-colour-uv vertex");

// One vertex job's input: copies of up to 64 glows.
struct GlowBatch
{
    GlowRecord records[kGlowBatchCapacity];
    Vector3 cameraPosition;
    int32_t count;
    uint8_t worldSpace;
};

// One allocation per pass: the header every job gets (its records, one per
// batch), then the batches.
struct GlowJobData
{
    DynamicGeometryJobData header;
    GlowBatch* batches;
    int32_t batchCount;
};

// The centre, then L, BL, B, BR, R, TR, T, TL.
void BuildGlowFanView(const Vector3& viewPosition, float radius, Vector3 out[9]);
void BuildGlowFanWorld(const Vector3& worldPosition, const Vector3& cameraPosition, float radius, Vector3 out[9]);
// The glow's colour faded by closeness, in the device's colour space and byte order.
void FadeGlowColor(PackedColor color, float z, float radius, uint8_t out[4]);
// Writes the 21-vertex strips of one batch (data: the job header).
void GlowVertexJob(void* data, uint32_t batchIndex);
StaticVertexFormatHandle& GetGlowVertexFormat();
void ForgetGlowMaterial();

// What the glow and flare passes share around their draws. The vertex jobs
// run under a new job handle, read before they start because their combine
// step frees the data that holds it, and are finished before the chunk is drawn.
void RunScreenGeometryJobs(GraphicsDevice& device, JobIterationFunction function, JobFunction combine,
                           DynamicGeometryJobData& data, int32_t count, int32_t topology, DynamicVertexChunk& mapped);
// The vertices are in view space, or in world space for a stereo camera whose
// eyes keep their own view matrices: identity world, and identity view unless
// stereo. The matrices replaced, put back by RestoreScreenDrawMatrices.
struct ScreenDrawMatrices
{
    Matrix4x4 view;
    Matrix4x4 world;
    bool stereo;
};
ScreenDrawMatrices BeginScreenDrawMatrices(GraphicsDevice& device, bool stereo);
void RestoreScreenDrawMatrices(GraphicsDevice& device, const ScreenDrawMatrices& saved);
