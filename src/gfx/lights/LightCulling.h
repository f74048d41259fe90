#pragma once

#include "app/JobQueue.h"
#include "core/memory/DynamicArray.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/lighting/TextureSlotBinding.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Plane.h"
#include "math/Rect.h"
#include "math/Vector3.h"

#include <cstdint>

class Light;

// The event list through which other producers add frame light entries. Its
// listeners take (void* renderContext, const CameraCullInputs*, ActiveLightTable*,
// int32_t* count, int32_t type): they may append entries of that type and
// raise the count by as many.
constexpr int kLightEntryProducersEvent = 48;

// Fixed values of the light selection.
constexpr float kLuminanceWeightRed = 0.3f;
constexpr float kLuminanceWeightGreen = 0.59f;
constexpr float kLuminanceWeightBlue = 0.11f;
// A directional light must be brighter than this to be the main light.
constexpr float kBrightestLightThreshold = -1.0f;
// Shadowed directional lights count as this much brighter.
constexpr float kShadowedLightBrightnessFactor = 16.0f;
constexpr float kMinRealtimeLightIntensity = 0.001f;
// Depth tests of the local entries against the near and far planes.
constexpr float kLightDepthSpreadFactor = 1.0f;
constexpr float kLightNearPlaneFactor = 1.001f;
constexpr float kLightFarPlaneFactor = 0.999f;
// How far behind the near plane the scissor projection still clips.
constexpr float kLightScissorClipFactor = 0.001f;
// The culling jobs: at least this many lights each, at most this many jobs.
constexpr int32_t kLightsPerCullJob = 16;
constexpr int32_t kMaxLightCullJobs = 16;
constexpr int32_t kMaxCullingPlanes = 10;

// Centre and radius of a spot or point light.
struct LightCullSphere
{
    Vector3 center;
    float radius;
};

// What the light code reads of a camera's culling parameters.
struct CameraCullInputs
{
    Plane cullingPlanes[kMaxCullingPlanes];
    int32_t cullingPlaneCount = 0;
    uint8_t stereo = 0;
    Matrix4x4 eyeViewProjection[2];
    Vector3 forward{0.0f, 0.0f, 1.0f};
    Vector3 position;
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    float shadowDistance = 0.0f;
    Vector3 shadowSphereCenter;
    float shadowSphereRadius = 0.0f;
    uint8_t hasShadowSphere = 0;
    uint32_t cullingMask = 0xFFFFFFFFu;
    // The shadow region without a sphere: boxes outside these planes cast nothing here.
    Plane shadowCasterPlanes[kMaxCullingPlanes];
    int32_t shadowCasterPlaneCount = 0;
    // The camera's visibility query (0: none) and whether it succeeded: the
    // culling module culls the visible lights against its depth image.
    uint32_t occlusionQuery = 0;
    const uint8_t* occlusionUsable = nullptr;

    bool IsInShadowCasterBounds(const AABB& box) const;
};

// The view summary the local entries are tested against.
struct CameraLightView
{
    Vector3 forward;
    // forward · p + offset is the depth of p.
    float offset;
    float farClip;
    uint8_t shadowsInRange;
    uint32_t cullingMask;

    static CameraLightView FromInputs(const CameraCullInputs& inputs);
};

// One light as one camera uses it this frame. Holds a reference to the settings.
struct ActiveLight
{
    LightSettings* settings;
    int32_t shadowSlot;
    uint8_t castsShadowsHere;
    uint8_t hasScissor;
    int32_t bakeState;
    uint32_t cullingMask;
    uint8_t nearPlane;
    uint8_t farPlane;
    AABB bounds;
    Rect scissor[2];
    uint8_t stereo;
    uint8_t hasCookie;
    TextureSlotBinding cookie;
    int32_t renderMode;
    int32_t type;
    LightCullSphere sphere;
    Vector3 position;
    float range;
    float brightness;
    uint8_t skipInFilteredLists;
    float fade;
};

// The frame light table of one camera: directional entries first (the main
// light first of all), then first-pass spot and point entries, then the
// second-pass (fading) ones.
struct ActiveLightTable
{
    enum Count
    {
        kFirstSpot,
        kFirstPoint,
        kSecondSpot,
        kSecondPoint
    };

    DynamicArray<ActiveLight> entries{MemoryCategory(2)};
    uint8_t hasMainLight = 0;
    int32_t localStart = 0;
    int32_t counts[4] = {0, 0, 0, 0};
    uint8_t anyDirectionalShadows = 0;

    ActiveLightTable() = default;
    ActiveLightTable(const ActiveLightTable&) = delete;
    ActiveLightTable& operator=(const ActiveLightTable&) = delete;
    ~ActiveLightTable() { Clear(); }

    // Doubles the array (at least 1) when full; the new entry is zero-filled.
    ActiveLight& Append();
    // Room for at least count entries; storage the table does not own is
    // copied into an owned block first, whatever its size.
    bool Reserve(uint32_t count);
    // Drops every entry's settings reference and clears the counts.
    void Clear();
    // The entries of source, bytewise (no references taken).
    void Assign(const ActiveLightTable& source);
    // Assign, the counts and flags, and one more reference on each entry's settings.
    static void CopyShared(const ActiveLightTable& source, ActiveLightTable& target);
    // Drops every entry's settings reference and frees owned storage.
    void ReleaseAll();
    // The directional count and the four local counts.
    void ClearCounters();
};
// The camera scope's name for the table and its entries.
using VisibleLightArray = ActiveLightTable;
using VisibleLightRecord = ActiveLight;

// Indices into the local light list and what the culling found for them.
struct LightCullBuffers
{
    DynamicArray<int32_t> visible{MemoryCategory(2)};
    DynamicArray<int32_t> fading{MemoryCategory(2)};
    DynamicArray<float> fades{MemoryCategory(2)};
    // Two per light, one per eye.
    DynamicArray<Rect> rects{MemoryCategory(2)};
    DynamicArray<uint8_t> rectFlags{MemoryCategory(2)};
    int32_t visibleCount = 0;
    int32_t fadingCount = 0;

    // Every array sized once for n lights.
    void Prepare(uint32_t n);
};

using LightPointerArray = DynamicArray<Light*>;

bool IsLightRealtimeForLayers(const Light& light, uint32_t layerMask);
float ComputeLightBrightness(const LightSettings& settings);
void CollectCameraLights(LightPointerArray& directionals, LightPointerArray& locals,
                         DynamicArray<LightCullSphere>& spheres, DynamicArray<uint8_t>& shadowFlags,
                         const CameraCullInputs& parameters);
int32_t FindBrightestDirectionalLight(Light* const* lights, int32_t count);
Light* FindMainDirectionalLight(bool filtered);
void AddDirectionalActiveLights(Light* const* directionals, int32_t count, ActiveLightTable& table);
// Nothing to schedule without local lights. The buffers must stay until the
// group was waited for.
void ScheduleLightCulling(JobGroup& jobGroup, JobGroup dependency, const CameraCullInputs& parameters,
                          const DynamicArray<LightCullSphere>& spheres, LightCullBuffers& buffers,
                          const LightPointerArray& lights);
// The same work on the calling thread.
void CullLightsSerially(const CameraCullInputs& parameters, const DynamicArray<LightCullSphere>& spheres,
                        LightCullBuffers& buffers, const LightPointerArray& lights);
void BuildLocalActiveLights(void* renderContext, const CameraCullInputs& parameters,
                            const LightPointerArray& lights, const DynamicArray<LightCullSphere>& spheres,
                            LightCullBuffers& buffers, ActiveLightTable& table);
void ComputeLightScissorRects(const CameraCullInputs& parameters, const LightSettings& settings, Rect rects[2],
                              uint8_t& flags);
void FillDirectionalActiveLight(const Light& light, ActiveLight& entry);
void FillLocalActiveLight(const Light& light, const CameraLightView& view, const CameraCullInputs& parameters,
                          const LightCullSphere& sphere, const Rect* rects, uint8_t stereo, bool hasScissor,
                          float fade, ActiveLight& entry);
// The same for a record no Light holds (a particle's light), with its own range.
void FillLocalActiveLight(LightSettings& settings, const CameraLightView& view, const CameraCullInputs& parameters,
                          const LightCullSphere& sphere, const Rect* rects, uint8_t stereo, bool hasScissor,
                          float fade, ActiveLight& entry);
// A spot or point record that no Light holds, culled against the camera as
// the scene's lights are; a visible one is appended to the table as a first
// pass entry (with one more reference on the record). True when it was.
bool AddGatheredLight(LightSettings& settings, const CameraCullInputs& parameters, ActiveLightTable& table);
AABB MinMaxBoxToAABB(const BoxMinMax& box);
// The apex and the four far corners of a spot light's bounding pyramid.
void SpotPyramidCorners(const LightSettings& settings, Vector3 out[5]);

// The culling job's record, visible to the culling module's light operation.
struct LightCullJobRecord
{
    const CameraCullInputs* parameters;
    const LightCullSphere* spheres;
    const LightPointerArray* lights;
    LightCullBuffers* buffers;
    int32_t rangeCount;
    struct Range
    {
        int32_t first;
        int32_t count;
        int32_t spare;
    } ranges[kMaxLightCullJobs];
    int32_t fadingCounts[kMaxLightCullJobs];
};
// One job's share; the merge afterwards.
void LightCullJob(LightCullJobRecord& record, int32_t job);
void MergeLightCullResults(LightCullJobRecord& record);

// The frame's global active-light list, made and destroyed with the scene
// render options class; null outside that time.
void CreateActiveLightList();
void DestroyActiveLightList();
ActiveLightTable* GetActiveLightList();
