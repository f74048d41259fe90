#pragma once

#include "app/JobQueue.h"
#include "app/ParallelJobs.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/camera/culling/CullingFilters.h"

#include <cstdint>

// The parallel culling work of one camera: the scene cull of the five
// renderer lists into the scope's visible-index arrays, the culling module's
// occlusion query, and the shadow-caster culls of each shadowed light.

// Least work per job.
constexpr int32_t kSceneCullMinimumPerJob = 256;
constexpr int32_t kCasterCullMinimumPerJob = 4096;
// The occlusion query is split only with this many workers.
constexpr int32_t kOcclusionQueryMinimumWorkers = 3;
constexpr int32_t kOcclusionQueryParts = 6;
// The near plane of a spot light's caster frustum.
constexpr float kSpotCasterFrustumNear = 0.01f;

int32_t CountNonEmptyLists(const int32_t counts[kRendererListCount]);
// Moves the survivors of each range (its count, from its start) directly
// behind those of the ranges before it; range 0 stays. The total.
int32_t CompactJobRanges(const JobRange* ranges, int32_t rangeCount, int32_t* indices);

// Narrows every non-empty list to its visible indices in visible[list]; an
// empty list's count stays 0. With the parameters' occlusion byte, list 0 is
// the occlusion query's result (occlusionQuery), filtered by layer, level of
// detail and distance once the query is done. occlusionUsable, when given,
// replaces that byte as the jobs read it when they run: a query that failed
// clears it, and the lists then get the frustum cull.
void ScheduleSceneCulling(JobGroup& fence, JobGroup dependency, const RendererListDescriptor* lists,
                          const CullingParameters& parameters, IndexArray* visible, uint32_t occlusionQuery,
                          const uint8_t* occlusionUsable = nullptr);
// The scope's lists, parameters and arrays into the scope's scene-cull fence;
// the occlusion result is used only when the scope's query succeeded.
void ScheduleSceneCulling(CameraRenderScope& scope, JobGroup dependency);

// What the visibility data culled since start-up: the renderers that the
// frustum, layer and distance filters alone would have kept, summed over the
// camera culls that used the data, and the number of those culls (one per
// camera cull whose query succeeded).
struct OcclusionCullTotals
{
    uint64_t culledRenderers = 0;
    uint64_t culls = 0;
};
OcclusionCullTotals GetOcclusionCullTotals();

// The query in one part with fewer than three workers (or when the parameters
// ask for one job), else in six. succeeded, when given, is cleared when a part
// reports a non-zero status.
void ScheduleOcclusionQuery(JobGroup& fence, uint32_t query, const CullingParameters& parameters,
                            uint8_t* succeeded);

// The bake mode of a light for the caster tests: 2 for an area light, 0
// without a lightmap index, 1 for bake type 1, else 2.
int32_t ComputeLightBakeMode(int32_t lightType, bool hasLightmapIndex, int32_t bakeType);

// The record's caster arrays sized from the camera's lists, the light's
// caster planes, and the record's copy of the camera's culling parameters
// with those planes.
void SetupShadowCullData(const VisibleLightRecord& light, const CameraLightCullData& camera,
                         const CullingParameters& cameraCulling, const RendererListDescriptor* lists,
                         ShadowCasterRecord& record);
void CopyCullingParametersWithLists(ShadowCasterRecord& target, const CullingParameters& source,
                                    const RendererListDescriptor* lists);

// The first count shadow records of the scope belong to directional lights.
void ScheduleDirectionalShadowCasterCulling(int32_t count, const RendererListDescriptor* lists,
                                            CameraRenderScope& scope);
// Records [first, end) of the scope belong to spot and point lights.
void ScheduleLocalShadowCasterCulling(int32_t first, int32_t end, CameraRenderScope& scope);
