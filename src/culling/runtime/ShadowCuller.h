#pragma once

#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityQuery.h"
#include "culling/runtime/VisibilityResult.h"

#include <cstdint>

struct OcclusionBuffer;
struct QueryWorkArea;

constexpr uint32_t kShadowCullerBlockBytes = 0xD000;
constexpr int32_t kShadowMapSize = 128;
// Room of the camera-visible object bits; data with more objects keeps none.
constexpr int32_t kShadowObjectBitCapacity = 58752;
constexpr int32_t kShadowObjectBitWords = kShadowObjectBitCapacity / 32;
// A shadow distance at or beyond this counts as unlimited.
constexpr float kShadowUnboundedDistance = 1.0e30f;

// The texels x0 .. x1 - 1, y0 .. y1 - 1 a light clip box covers and the
// quantised depth of its far side plus one.
struct ShadowTexels
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t depth = 0;
};

// The shadow-caster culler of one light with parallel rays: the camera's
// frustum extruded towards the light, a light-space map of the deepest
// receiver the camera sees per texel, and the camera-visible objects. A
// culler without planes and without a map keeps every box.
struct alignas(16) ShadowCuller
{
    // World to light clip space by rows (x, y in -1 .. 1 across the map,
    // z 0 .. 1 from the nearest to the farthest receiver bound), and its transpose.
    alignas(16) float lightClip[16];
    alignas(16) float lightClipTransposed[16];
    alignas(16) float mapScale[4];
    alignas(16) float mapLimit[4];
    alignas(16) float depthScale[4];
    // Row y (the light y texel) of 128 texels; 0 no receiver, else one more
    // than the truncated deepest receiver depth (0 .. 65535).
    alignas(16) uint16_t map[kShadowMapSize * kShadowMapSize];
    // The far plane the build used (normal towards the camera) and its sign masks.
    alignas(16) float farPlane[4];
    alignas(16) uint32_t farMasks[4];
    ViewState casterVolume;
    float cameraPosition[3];
    // As the build got it: the direction the light's rays travel.
    float lightDirection[3];
    uint8_t mapValid;
    uint8_t distanceLimited;
    uint8_t objectBitsValid;
    uint32_t objectBits[kShadowObjectBitWords];

    ShadowCuller() { Reset(); }
    void Reset();
    void ResetMapPart();
    const uint32_t* ObjectBits() const { return objectBitsValid ? objectBits : nullptr; }

    // The receiver map from the camera's depth image: four light-space boxes
    // per visible 4 x 4 block of samples, each slab of its pyramid from the
    // near plane to min(block depth, zlim). Stores the light clip matrix.
    void RasterizeReceivers(const float inverseCamera[16], const float light[16], const OcclusionBuffer& buffer,
                            float zlim);
    // Raises the texels under the world box; true when any were written.
    bool AddReceiverBox(const float minimum[3], const float maximum[3]);
    // True to keep the box: inside the caster volume and, with a map, in
    // front of the deepest receiver under it.
    bool TestBox(const float minimum[3], const float maximum[3]) const;
    // The caster-volume part of TestBox over the listed planes only.
    bool PlaneTest(const float minimum[3], const float maximum[3], const PlaneList& planes) const;
    // The map part of TestBox (the map must be valid).
    bool MapTest(const float minimum[3], const float maximum[3]) const;

    // Rows 0 to 2 of light applied to the box: its light clip box.
    static void TransformBox(const float light[16], const float minimum[3], const float maximum[3], float low[3],
                             float high[3]);
    static bool BoxTexels(const float low[3], const float high[3], ShadowTexels& out);
    static bool RaiseTexels(uint16_t* map, const float low[3], const float high[3]);
};
static_assert(sizeof(ShadowCuller) + 15 <= kShadowCullerBlockBytes, "the culler fits its block");

// A block of kShadowCullerBlockBytes (category 1, alignment 16) with a reset
// culler at its first 16-byte boundary; the raw block, null without memory.
void* CreateShadowCuller();
void FreeShadowCuller(void* block);
ShadowCuller* ShadowCullerOf(void* block);

// The receiver boxes of a build: six floats each (minimum, maximum). With
// indices, entry i is box indices[i], and indices outside 0 .. boxCount - 1
// are passed over.
struct ShadowReceiverBoxes
{
    const float* boxes = nullptr;
    int32_t count = 0;
    const int32_t* indices = nullptr;
    int32_t boxCount = 0;

    const float* Box(int32_t i) const;
};

// Builds the culler (reset first) for a light whose rays travel along
// lightDirection from the camera's finished result. The data, gates and
// listener come from parameters. Status 6 without data, 7 without a usable
// depth image or result, 3 for an unusable light or projection, 2 without
// work memory: all leave the culler reset, keeping every box.
QueryStatus BuildShadowCuller(void* culler, const VisibilityResult* result, const SceneCullInputs& parameters,
                              const float lightDirection[3], const ShadowReceiverBoxes& receivers);
QueryStatus RunShadowCullerBuild(QueryWorkArea& area, const VisibilityResult* result, ShadowCuller* culler,
                                 const float lightDirection[3], const ShadowReceiverBoxes& receivers);

// A part [first, first + count) of a whole cut into parts.
struct SplitPart
{
    int32_t first = 0;
    int32_t count = 0;
};
// Part j of n over d items in shares of multiples of granularity a; the
// remainder of d by a goes to the last part that gets any.
SplitPart SplitRange(int32_t a, int32_t n, int32_t j, int32_t d);

// An optional reference point for the static collection's distance ranges.
struct ShadowCasterReference
{
    float point[3] = {};
    float scale = 1.0f;
    uint8_t usePoint = 0;
};

// Writes into out the data objects of job j of n that may cast a shadow into
// what the camera sees. Status 6 without data, 3 for a job outside 0 .. n - 1,
// 2 when out filled up (its count is then its capacity + 1).
QueryStatus CollectStaticCasters(QueryWorkArea& area, const ShadowCuller& culler, VisibilityIndexList& out,
                                 const ShadowCasterReference* reference, int32_t job, int32_t jobCount);
// The same over the objects [first, first + count) of the data.
QueryStatus CollectStaticCastersInRange(QueryWorkArea& area, const ShadowCuller& culler, VisibilityIndexList& out,
                                        const ShadowCasterReference* reference, int32_t first, int32_t count);

struct ShadowCasterJob
{
    // The camera's data, gates and listener, for list 0.
    const SceneCullInputs* parameters = nullptr;
    void* culler = nullptr;
    // 0: the data's objects; else the caller's list of boxes (centre and
    // half extents, six floats each).
    int32_t listIndex = 0;
    const float* boxes = nullptr;
    // Entries are written from output[0] on.
    int32_t* output = nullptr;
};
struct ShadowCasterRange
{
    int32_t start = 0;
    int32_t count = 0;
    int32_t jobCount = 1;
    // List 0: the objects start .. start + count - 1 instead of the job's share.
    uint8_t objectsInRange = 0;
};

// One job's share of a light's caster query: the entries of the range that
// may cast into what the camera sees; how many were written (at most count).
int32_t CullShadowCasters(const ShadowCasterJob& job, const ShadowCasterRange& range, int32_t jobIndex);
