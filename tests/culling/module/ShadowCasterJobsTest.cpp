// The camera's directional shadow-caster jobs over the real culling module:
// the casters they keep with the camera's visibility data are a part of those
// the frustum alone keeps, and hold every object whose shadow can fall on
// what the camera sees.

#include "culling/module/CullingModule.h"

#include "../../gfx/camera/culling/CullingTestSupport.h"
#include "app/GlobalJobQueue.h"
#include "culling/runtime/VisibilityData.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/camera/culling/CullingJobs.h"
#include "gfx/lighting/LightSettings.h"
#include "math/Quaternion.h"
#include "culling/writer/VisibilityDataBuilder.h"
#include "culling/writer/VisibilityRooms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace casterjobs
{

// 90 degrees both ways, near 1, far 100, looking down -z from the origin.
Matrix4x4 CasterJobsProjection()
{
    Matrix4x4 projection;
    projection.SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
    return projection;
}

// Rooms along -z: A (the camera's), B through an opening, C behind a solid
// wall; objects on the floors and in the air of each, one behind the camera.
VisibilityRooms CasterJobsRooms()
{
    VisibilityRooms s;
    const float lo[3] = {-8, -8, -30}, hi[3] = {8, 8, 8};
    std::copy(lo, lo + 3, s.tileLo);
    std::copy(hi, hi + 3, s.tileHi);
    std::copy(lo, lo + 3, s.dataLo);
    std::copy(hi, hi + 3, s.dataHi);
    s.rooms = {{{-8, -8, -10}, {8, 8, 8}, 0, {}}, {{-8, -8, -20}, {8, 8, -10}, 1, {}}, {{-8, -8, -30}, {8, 8, -20}, 2, {}}};
    s.clusterCount = 3;
    s.openings = {{0, 1, 2, -10, {-3, -8, 0}, {3, 3, 0}, -1}, {1, 0, 2, -10, {-3, -8, 0}, {3, 3, 0}, -1}};
    for (int32_t room = 0; room < 3; ++room)
        for (int32_t k = 0; k < 4; ++k)
        {
            const float x = -6.0f + 4.0f * float(k), z = -4.0f - 10.0f * float(room) - float(k % 2) * 3.0f;
            const float y = k % 2 ? -8.0f : 2.0f;
            s.objects.push_back({{x - 0.5f, y, z - 0.5f}, {x + 0.5f, y + 1.0f, z + 0.5f}, room});
        }
    s.objects.push_back({{-0.5f, -0.5f, 4}, {0.5f, 0.5f, 5}, 0});
    return s;
}

struct CasterJobsQueue
{
    CasterJobsQueue() { StartBackgroundJobQueue("caster jobs", "cull worker", 4); }
    ~CasterJobsQueue() { ShutdownDefaultJobQueue(); }
};

// The casters of list 0 that the camera's jobs keep for a sun along direction.
std::set<int32_t> CasterJobsKept(void* data, const CullTestScene& objects, const Vector3& sunTravel, bool occlusion)
{
    CameraRenderScope scope;
    CameraRenderScope::Begin(scope);
    scope.lists[0] = objects.List();
    SetTestCameraPlanes(scope.culling);
    const FrustumPlanes planes = [] {
        FrustumPlanes p;
        ExtractFrustumPlanes(CasterJobsProjection(), p);
        return p;
    }();
    SetCullingPlanes(scope.culling, CullingCameraData{}, ~0u, planes.planes, 6);
    // The query reads clip depth 0 .. w.
    const float a = 100.0f / 99.0f;
    const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -a, -a, 0, 0, -1, 0};
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            scope.culling.cullingMatrix.m_Data[4 * c + r] = rows[4 * r + c];
    scope.culling.position = Vector3(0, 0, 0);
    scope.culling.occlusion = occlusion ? 1 : 0;
    if (occlusion)
    {
        PrepareOcclusionIndexArray(scope, data);
        scope.occlusionData = data;
    }
    AllocateVisibleIndexArrays(scope, scope.lists);
    CameraLightCullData camera;
    const Matrix4x4 projection = CasterJobsProjection();
    projection.Invert(camera.clipToWorld);
    camera.cullingViewProjection = projection;
    camera.frustumPlanes = planes;
    camera.forward = Vector3(0, 0, -1);
    camera.cullingMask = ~0u;
    camera.projectionNear = camera.nearClip = 1.0f;
    camera.projectionFar = camera.farClip = 100.0f;
    camera.shadowDistance = 100.0f;
    camera.shadowRangeFraction = 1.0f;
    camera.fieldOfView = 90.0f;
    camera.aspect = 1.0f;
    scope.lightCullData = &camera;

    LightSettings* light = LightSettings::Create(MemoryCategory(52));
    light->type = kLightDirectional;
    Quaternion rotation = Quaternion::Identity();
    // The light shines along its pose's z axis.
    rotation = FromToRotation(Vector3(0, 0, 1), Normalize(sunTravel));
    light->worldPose.SetTR(Vector3(), rotation);
    light->worldPose.InvertAffine(light->inverseWorldPose);
    light->Retain();
    scope.visibleLights.Append().settings = light;
    ShadowCasterRecord record;
    InitShadowCasterRecord(record);
    record.lightIndex = 0;
    scope.shadowRecords.PushBack(record);

    if (occlusion)
        ScheduleOcclusionQuery(scope.cullFence, scope.occlusionQuery, scope.culling, &scope.occlusionQuerySucceeded);
    ScheduleSceneCulling(scope, scope.cullFence);
    ScheduleDirectionalShadowCasterCulling(1, scope.lists, scope);
    CameraRenderScope::WaitForJobs(scope);
    WaitForJobGroup(scope.sceneCullFence);
    WaitForJobGroup(scope.shadowRecords[0].fence);
    const IndexArray& casters = scope.shadowRecords[0].casters[0];
    std::set<int32_t> kept(casters.indices, casters.indices + casters.count);
    scope.lightCullData = nullptr;
    CameraRenderScope::End(scope);
    // The scope's end released the visible light's reference.
    light->Release();
    return kept;
}

} // namespace casterjobs

namespace casterjobs
{

TEST(ShadowCasterJobsTest, TheCamerasJobsKeepFewerCastersWithTheDataAndNoneTheyNeed)
{
    CullingModule module;
    CullingModuleInterface* saved = GetCullingModule();
    SetCullingModule(&module);
    CasterJobsQueue queue;
    const VisibilityRooms rooms = CasterJobsRooms();
    const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(rooms.Describe());
    void* data = module.CreateData(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(data, nullptr);
    // List 0 in data order: object k of the data is entry k.
    const std::vector<int32_t> index = rooms.ObjectIndices();
    std::vector<const VisibilityRoomObject*> byData(rooms.objects.size());
    for (size_t o = 0; o < rooms.objects.size(); ++o)
        byData[size_t(index[o])] = &rooms.objects[o];
    CullTestScene objects;
    for (const VisibilityRoomObject* o : byData)
    {
        objects.Add(Vector3(0.5f * (o->lo[0] + o->hi[0]), 0.5f * (o->lo[1] + o->hi[1]), 0.5f * (o->lo[2] + o->hi[2])));
        objects.bounds.back().m_Extent =
            Vector3(0.5f * (o->hi[0] - o->lo[0]), 0.5f * (o->hi[1] - o->lo[1]), 0.5f * (o->hi[2] - o->lo[2]));
    }
    int32_t fewer = 0;
    for (const Vector3& sun : {Vector3(0.2f, -1.0f, -0.3f), Vector3(-0.4f, -1.0f, 0.5f)})
    {
        const std::set<int32_t> plain = CasterJobsKept(data, objects, sun, false);
        const std::set<int32_t> culled = CasterJobsKept(data, objects, sun, true);
        EXPECT_TRUE(std::includes(plain.begin(), plain.end(), culled.begin(), culled.end()));
        EXPECT_FALSE(culled.empty());
        fewer += int32_t(plain.size() - culled.size());
        // The objects on the floor of room C, behind the solid wall, cast
        // into nothing the camera sees (those in the air may shadow B's floor).
        for (size_t o = 0; o < rooms.objects.size(); ++o)
        {
            if (rooms.objects[o].room == 2 && rooms.objects[o].lo[1] == -8.0f)
            {
                EXPECT_FALSE(culled.count(index[o])) << o;
            }
        }
        // Those in the camera's room are kept.
        for (size_t o = 0; o < 4; ++o)
        {
            if (plain.count(index[o]))
            {
                EXPECT_TRUE(culled.count(index[o])) << o;
            }
        }
    }
    EXPECT_GT(fewer, 0);
    module.ReleaseData(data);
    SetCullingModule(saved);
}

} // namespace casterjobs
