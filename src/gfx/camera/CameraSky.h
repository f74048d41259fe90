#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"

#include <cstdint>

class Camera;
class GraphicsDevice;
class Material;
struct Vector3;

// Constants of the sky shape and its projection.
constexpr float kSkyDistanceFactor = 0.875f;
constexpr float kSkyNearFactor = 1.0f;
// The projection's depth row is replaced so that the sky lies at the far end
// of the depth range whatever the far plane.
constexpr float kSkyFarDepthTerm = -1.0f + 1.0e-6f;
constexpr float kSkyDepthOffsetFactor = -2.0f * (1.0f - 1.0e-6f);
// Half the horizontal field of view of a headset, for the sky's reach there.
constexpr float kVrSkyHalfFieldOfView = 1.1f;
constexpr int32_t kSkyboxVertexCount = 36;
constexpr int32_t kSkyboxVertexStride = 24;
constexpr int32_t kSkySphereVertexStride = 28;
constexpr int32_t kSkyboxPassCount = 6;
// Pass kinds drawn over the sky sphere.
constexpr int32_t kSkyPassKindNormal = 0;
constexpr int32_t kSkyPassKindForward = 1;
constexpr int32_t kSkyPassKindAlways = 4;

// One vertex of the sky sphere: on the unit sphere, white, its normal the
// position.
struct SkySphereVertex
{
    float position[3];
    uint32_t color;
    float normal[3];
};
static_assert(sizeof(SkySphereVertex) == kSkySphereVertexStride);

// The sphere mesh: an octahedron subdivided three times, then refined
// towards the horizon (twice for the sky); three vertices per triangle.
void BuildSkySphere(DynamicArray<SkySphereVertex>& out, int32_t horizonPasses = 2);

// Draws the sky around the camera; nothing without a material.
void DrawSky(Material* material, Camera& camera);
void SetSkyTransform(Camera& camera);
void SetStereoSkyTransform(GraphicsDevice& device, Camera& camera);
// The sky's transform for the camera: the headset's (SetStereoSkyTransform)
// for a stereo camera while a VR module is present and does not skip it,
// else the common one.
void PlaceSky(GraphicsDevice& device, Camera& camera);
void SetSkyLighting(Camera& camera, GraphicsDevice& device);
void DrawSkyboxFace(Material& material, int32_t face);
void DrawSkySphere(Material& material);
// Draws a camera's sky outside the render loop (the script entry).
void DrawSkyForCamera(bool clearDepth, Camera* camera);

// The static device data: made on first use, made again when the device
// reports a buffer lost.
DeviceBuffer* GetSkyboxVertexBuffer();
DeviceBuffer* GetSkySphereVertexBuffer();
int32_t GetSkySphereVertexCount();
const VertexChannelLayout& GetSkySphereVertexFormat();
const VertexChannelLayout& GetSkyboxVertexFormat();
// At shutdown: deletes both buffers while the device exists.
void ReleaseSkyBuffers();
// A program-wide switch that keeps the sun's colour out of the sky's lighting.
void SetSkyIgnoresSunColor(bool ignores);

// Zeroes the eleven words of a draw stream record.
void ClearDrawStreamRecord(uint32_t* record);
// The tag value of a sky shader that wants the sphere whatever its pass count.
inline constexpr const char* kSkyShapeTag = "SkyShape";
inline constexpr const char* kSkyShapeSphere = "Sphere";
