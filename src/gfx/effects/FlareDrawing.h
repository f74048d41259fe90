#pragma once

#include "gfx/device/DeviceTypes.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Vector2.h"
#include "scene/effects/FlareDefinition.h"
#include "scene/effects/FlareRegistry.h"
#include "gfx/effects/GlowDrawing.h"

#include <cstdint>

// The flares' material is the one of built-in shader kind 7.
constexpr int32_t kFlareShaderKind = 7;
// The main-texture property the flare pass sets on the global pass context.
inline constexpr const char* kFlareMainTextureName = "_MainTex";
// An infinitely distant flare is tested for occluders this far along its direction.
constexpr float kFlareInfiniteRayDistance = 10000.0f;
// An element's half extent per unit of square size and of view depth.
constexpr float kFlareElementSizeFactor = 0.01f;
// Scales the half extents of an element turned along the flare line, so that
// the turned square keeps the size of an unturned one (whose corners lie a
// factor of root two farther out than its half extent).
constexpr float kFlareAlignRotationFactor = 1.41421356f;
// A flare this close to the view axis takes the x axis as its line.
constexpr float kFlareAxisEpsilon = 1e-5f;
// Flares per visibility job.
constexpr int32_t kFlareVisibilityBatchCapacity = 10;
constexpr int32_t kFlareVerticesPerElement = 4;

// The flares' vertex is the glows' 24-byte position, colour, texture-coordinate one.
using FlareVertex = GlowVertex;

// One visibility job's input; the job frees it.
struct FlareVisibilityBatch
{
    FlareRecord* records[kFlareVisibilityBatchCapacity];
    float* fades[kFlareVisibilityBatchCapacity];
    Vector3 viewportPoints[kFlareVisibilityBatchCapacity];
    int32_t count;
    float farClip;
    Vector3 cameraPosition;
    // The fade step of this frame, read once on the main thread: the frame
    // time while the world runs, else 1.
    float step;
};

// What one vertex job knows of its flare; its definition's elements follow it.
struct FlareDrawRecord
{
    Matrix4x4 worldToView;
    Matrix4x4 viewToWorld;
    // The camera's fade for the flare times the flare's intensity.
    float brightness;
    Color tint;
    int32_t sheetLayout;
    float fogDensity;
    // Where an infinitely distant flare is drawn: twice the near clip distance.
    float infinityDepth;
    uint8_t infiniteDistance;
    uint8_t fogAttenuates;
    Vector3 location;
    Vector2 halfTexel;
    int32_t elementCount;
    // Quads in world space, facing the eye (the camera renders both eyes at once).
    uint8_t worldSpace;

    FlareElement* Elements() { return reinterpret_cast<FlareElement*>(this + 1); }
    const FlareElement* Elements() const { return reinterpret_cast<const FlareElement*>(this + 1); }
};
static_assert(sizeof(FlareDrawRecord) % alignof(FlareElement) == 0,
              "the elements follow the record directly");

// The one allocation of a flare pass: the header every vertex job gets (its
// draw records, one per visible flare), then the per-flare data: one byte
// offset per flare (from the start of that data), then each flare's record
// and element copies.
struct FlareJobData
{
    DynamicGeometryJobData header;
    uint8_t* flareData;
    int32_t flareCount;
};

// The bytes one flare of that many elements takes in the per-flare data: its
// record and one element more than it has, kept aligned for the next record.
uint32_t FlareDataBytes(int32_t elementCount);

// The fade one frame on towards the target (1 seen, 0 hidden or occluded):
// up by fadeRate x step, down by half of that, within 0..1.
float StepFlareFade(float fade, float target, float fadeRate, float step);
// One visibility job: every flare of the batch, then the batch is freed.
void FlareVisibilityJob(void* batch);
// The element colour as the vertex stores it: quantised, in the device's
// colour space and byte order.
void QuantizeFlareColor(const Color& color, uint8_t out[4]);
// The same with the colour space and byte order given.
void QuantizeFlareColor(const Color& color, bool linear, bool blueFirst, uint8_t out[4]);
// One vertex job: the quads of flare index (data: the job header).
void FlareVertexJob(void* data, uint32_t index);
// One world-space quad facing the eye (out: its four vertices).
void BuildCameraFacingQuad(FlareVertex* out, Vector2 halfExtents, Vector2 uvMin, Vector2 uvMax,
                           const uint8_t color[4], const Matrix4x4& viewToWorld, const Vector3& worldCenter,
                           bool alignToLine);
