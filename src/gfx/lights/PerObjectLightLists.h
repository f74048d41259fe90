#pragma once

#include "app/JobQueue.h"
#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Vector3.h"
#include "gfx/lights/ObjectLightList.h"

#include <cstdint>

struct ActiveLight;
struct ActiveLightTable;
struct DrawNode;
struct DrawNodeQueue;
class LightSettings;
class RuntimeShader;

// The lights that touch each draw node of a camera's frame, most important
// first, in one flat array: node i's are pairs[offsets[i] & mask] up to
// pairs[offsets[i + 1] & mask]. Bit 31 of offsets[i] says that node i took a
// light of the second (fading) spot or point group. The last offset holds the
// total. Owned by the caller; BuildLightLists fills it in jobs, so nothing may
// read it before its job group was waited for.
struct PerObjectLightLists
{
    JobGroup jobGroup;
    DynamicArray<LightCandidate> pairs{MemoryCategory(2)};
    DynamicArray<uint32_t> offsets{MemoryCategory(2)};

    PerObjectLightLists() = default;
    PerObjectLightLists(const PerObjectLightLists&) = delete;
    PerObjectLightLists& operator=(const PerObjectLightLists&) = delete;
    // Waits for a build still running: its merge writes here.
    ~PerObjectLightLists();

    // True when the lists cover nodeCount nodes (a build for that queue ran).
    bool Covers(uint32_t nodeCount) const { return offsets.size() == nodeCount + 1; }
};
constexpr uint32_t kNodeLightsFadingGroupBit = 0x80000000u;
constexpr uint32_t kNodeLightsOffsetMask = 0x7FFFFFFFu;

// Memory of the build's job data and of its per-job arrays.
constexpr MemoryCategory kLightListJobCategory = MemoryCategory(2);
// A job handles about this many node-light pairs.
constexpr uint32_t kLightListPairsPerJob = 500;
// Room per node that each job's pair array starts with.
constexpr uint32_t kLightListReservePerNode = 5;
constexpr int32_t kMaxLightListJobs = 16;
// Queues above this one are drawn forward whatever the camera's path.
constexpr int32_t kLightListForwardQueueAbove = 2500;
// The pass groups whose absence makes a node fall back to forward lighting on
// the light pre-pass path and on the deferred shading path.
constexpr int32_t kLightListPrePassGroup = 1;
constexpr int32_t kLightListDeferredGroup = 2;

// Values of the lighting model for ordering the lights.
// Shadow-casting directional lights count as this much more important.
constexpr float kShadowedDirectionalImportanceFactor = 16.0f;
// The cone test's near distance: range × factor, or the fixed value when that
// is not above the minimum.
constexpr float kSpotConeNearFactor = 0.01f;
constexpr float kSpotConeMinimumNear = 0.0001f;
constexpr float kSpotConeFixedNear = 0.0001f;

// Starts the build of the lists of every node of the queue for the camera's
// effective render path (0 to 3). Returns at once with the output's job group
// set; with no node or no light nothing is scheduled and the output is left as
// it was. The queue and the table must stay unchanged until the group is done.
// Without a running job queue the build runs here.
void BuildLightLists(int32_t renderPath, const DrawNodeQueue& queue, const ActiveLightTable& lights,
                     PerObjectLightLists& output);

// The least number of nodes per job for n nodes and a table of totalLights:
// about kLightListPairsPerJob pairs a job, at least 1. Counted in 64 bits: the
// product of the two passes 32 bits in large scenes.
int32_t ComputeLightListJobMinimum(uint32_t n, uint32_t totalLights);

// Whether a node drawn on a path of the given pass group still needs its own
// lights: a material slot of a queue above 2500, or whose shader has no pass
// of that group. Reads the materials: main thread only.
bool NeedsPerObjectLights(const DrawNode& node, int32_t passGroup);
// The test of one slot: its queue (negative: the shader's) and its shader's run-time form (null: none).
bool SlotNeedsPerObjectLights(int32_t slotQueue, const RuntimeShader* runtime, int32_t passGroup);

// True when the node's local bounds lie outside the spot light's cone.
bool IsBoxOutsideSpotLight(const ActiveLight& light, const AABB& localBounds, const DrawNode& node);

// How much the light matters at position: base for directional lights (times
// the shadowed factor when they cast shadows), base times the attenuation at
// the distance otherwise.
float LightImportance(const LightSettings& settings, const Vector3& position, float base);

// Appends the node's lights (skipping baked lights when skipBaked) sorted by
// importance, largest first. True when one of the fading groups gave a light.
bool CollectNodeLights(DynamicArray<LightCandidate>& pairs, const ActiveLightTable& lights, const DrawNode& node,
                       uint32_t layerBit, bool skipBaked);
