/*
 * Follows the lights of one camera from collection through sphere culling to the finished table of
 * active lights. The fixture's Cull runs the steps in their required order, and the tests compare
 * the resulting entries, counts and rectangles with values worked out by hand. Directional lights
 * lead the table, then come the spots and points of a first pass, then those of a second pass that
 * are fading or have no screen rectangle. Table entries hold references to the light records, so
 * reference counts are checked as well. The last test runs the same culling on the job queue and
 * expects identical tables.
 */
#include "LightTestSupport.h"

#include "app/GlobalJobQueue.h"
#include "core/containers/EventCallbackLists.h"
#include "support/CullingModuleDouble.h"

#include <cmath>

namespace
{

constexpr float kNear = 0.5f;
constexpr float kFar = 100.0f;
// Used in two ways: it turns a distance from a 45 degree side plane into a shift along x, and it
// is 1 / cos(45), the factor from range to sphere radius for a 90 degree spot.
const float kRoot2 = std::sqrt(2.0f);

// A camera at the origin looking down -z with a 90 degree view.
CameraCullInputs MakeCamera()
{
    CameraCullInputs camera;
    // The normals point inward, and a point p is inside a plane when dot(normal, p) + distance is
    // not negative. The order is left, right, bottom, top, near, far. For (0, 0, -10) the left
    // plane gives 10h, about 7.07, the near plane 9.5 and the far plane 90.
    const float h = 1.0f / kRoot2;
    camera.cullingPlanes[0] = Plane(Vector3(h, 0, -h), 0);
    camera.cullingPlanes[1] = Plane(Vector3(-h, 0, -h), 0);
    camera.cullingPlanes[2] = Plane(Vector3(0, h, -h), 0);
    camera.cullingPlanes[3] = Plane(Vector3(0, -h, -h), 0);
    camera.cullingPlanes[4] = Plane(Vector3(0, 0, -1), -kNear);
    camera.cullingPlanes[5] = Plane(Vector3(0, 0, 1), kFar);
    camera.cullingPlaneCount = 6;
    camera.eyeViewProjection[0].SetPerspective(90, 1, kNear, kFar);
    // Both eyes share one matrix until a test gives the second its own.
    camera.eyeViewProjection[1] = camera.eyeViewProjection[0];
    camera.forward = Vector3(0, 0, -1);
    camera.nearClip = kNear;
    camera.farClip = kFar;
    camera.shadowDistance = 50;
    return camera;
}

class LightCullingTest : public LightFixture
{
protected:
    struct Culled
    {
        // The locals, spheres and shadow flags run in parallel: index i means the same light in
        // all three.
        LightPointerArray directionals{MemoryCategory::Default};
        LightPointerArray locals{MemoryCategory::Default};
        DynamicArray<LightCullSphere> spheres{MemoryCategory::Default};
        DynamicArray<uint8_t> shadowFlags{MemoryCategory::Default};
        LightCullBuffers buffers;
        // Keeps a reference to each light's record for as long as it exists, so the scope of a
        // Culled decides when the counts drop again.
        ActiveLightTable table;
    };
    // The whole calling order for one camera, the culling on this thread.
    void Cull(Culled& out, const CameraCullInputs& camera)
    {
        CollectCameraLights(out.directionals, out.locals, out.spheres, out.shadowFlags, camera);
        out.table.Reserve(out.directionals.size() + out.locals.size());
        // Has to come before the local lights, because the table's localStart marks where the
        // directional entries end.
        AddDirectionalActiveLights(out.directionals.data(), int32_t(out.directionals.size()), out.table);
        // The buffers are sized for the collected lights before culling writes its results into
        // them.
        out.buffers.Prepare(out.locals.size());
        CullLightsSerially(camera, out.spheres, out.buffers, out.locals);
        BuildLocalActiveLights(nullptr, camera, out.locals, out.spheres, out.buffers, out.table);
    }
};

TEST_F(LightCullingTest, CollectingKeepsRealtimeLightsOnTheCamerasLayersAndSortsThem)
{
    Light* directional = MakeLight(kLightDirectional);
    Light* spot = MakeLight(kLightSpot, Vector3(1, 2, 3));
    spot->SetConeAngle(90);
    spot->SetShadowKind(1);
    Light* point = MakeLight(kLightPoint, Vector3(4, 5, 6));
    // From here on come lights that must be left out: an area light, a baked one, one on another
    // layer, one with no intensity and one with no range. The exception is the baked light whose
    // mode is set to realtime, which stays.
    MakeLight(kLightArea);
    MakeLight(kLightPoint)->SetBakedLightId(2);
    Light* bakedRealtime = MakeLight(kLightPoint);
    bakedRealtime->SetBakedLightId(2);
    bakedRealtime->GetSettings().bakeMode = kLightBakeRealtime;
    // The camera's mask below is 0x0F, and 0x10 & 0x0F is 0, so the light shares no layer with the
    // camera.
    MakeLight(kLightPoint)->GetSettings().affectedLayers = 0x10;
    MakeLight(kLightPoint)->SetIntensity(0);
    MakeLight(kLightPoint)->GetSettings().range = 0;

    Culled out;
    CameraCullInputs camera = MakeCamera();
    camera.cullingMask = 0x0F;
    LogCapture log;
    Light* odd = MakeLight(kLightSpot);
    // A type the collector does not know: it is skipped, and the log record names the light as its
    // context.
    odd->GetSettings().type = 7;
    CollectCameraLights(out.directionals, out.locals, out.spheres, out.shadowFlags, camera);
    ASSERT_EQ(out.directionals.size(), 1u);
    EXPECT_EQ(out.directionals[0], directional);
    ASSERT_EQ(out.locals.size(), 3u);
    EXPECT_EQ(out.locals[0], spot);
    EXPECT_EQ(out.locals[1], point);
    EXPECT_EQ(out.locals[2], bakedRealtime);
    ExpectNear(out.spheres[0].center, Vector3(1, 2, 3));
    // The sphere is centred on the spot's tip and must reach the corners of its base, so its
    // radius is range / cos(half angle). With a 90 degree cone that is range times the root of 2,
    // while a point light uses its range as it is.
    EXPECT_NEAR(out.spheres[0].radius, kDefaultLightRange * kRoot2, 1e-4f);
    EXPECT_EQ(out.spheres[1].radius, kDefaultLightRange);
    EXPECT_EQ(out.shadowFlags[0], 1);
    EXPECT_EQ(out.shadowFlags[1], 0);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].line, kUnknownLightTypeLine);
    EXPECT_EQ(log.Records()[0].context, odd);
}

TEST_F(LightCullingTest, TheBrightestDirectionalLightLeadsTheTable)
{
    Light* first = MakeLight(kLightDirectional);
    Light* second = MakeLight(kLightDirectional);
    Light* never = MakeLight(kLightDirectional);
    // The strongest light by far, yet its priority puts it behind the two ordinary ones.
    never->SetIntensity(kMaxLightIntensity);
    never->GetSettings().lightingPriority = kLightPriorityNeverMain;
    {
        Culled out;
        Cull(out, MakeCamera());
        ASSERT_EQ(out.table.entries.size(), 3u);
        EXPECT_EQ(out.table.hasMainLight, 1);
        // The first two lights are equally bright, and the one made first stays in front.
        EXPECT_EQ(out.table.entries[0].settings, &first->GetSettings());
        EXPECT_EQ(out.table.entries[1].settings, &second->GetSettings());
        EXPECT_EQ(out.table.entries[2].settings, &never->GetSettings());
        EXPECT_EQ(out.table.localStart, 3);
        EXPECT_EQ(out.table.anyDirectionalShadows, 0);
        const ActiveLight& entry = out.table.entries[0];
        EXPECT_EQ(entry.shadowSlot, -1);
        EXPECT_EQ(entry.castsShadowsHere, 1);
        EXPECT_EQ(entry.hasScissor, 1);
        EXPECT_EQ(entry.fade, 1.0f);
        // A directional light reaches everywhere, so its bounds are infinite and its rectangle
        // covers the whole view.
        EXPECT_TRUE(std::isinf(entry.bounds.m_Extent.x));
        EXPECT_EQ(entry.scissor[1].width, 1.0f);
        EXPECT_NEAR(entry.brightness, kLuminanceWeightRed + kLuminanceWeightGreen + kLuminanceWeightBlue, 1e-6f);
        // Each entry holds a reference to the record.
        EXPECT_EQ(first->GetSettings().GetRefCount(), 2);
    }
    EXPECT_EQ(first->GetSettings().GetRefCount(), 1);

    // A shadowed light counts brighter; any shadows set the table's byte.
    second->SetShadowKind(1);
    // Half the intensity of the other light, but with shadows it still has to win, and the
    // separate search for the main light must agree with the table.
    second->SetIntensity(0.5f);
    Culled out;
    Cull(out, MakeCamera());
    EXPECT_EQ(out.table.entries[0].settings, &second->GetSettings());
    EXPECT_EQ(out.table.anyDirectionalShadows, 1);
    EXPECT_EQ(FindMainDirectionalLight(true), second);

    // Only the never-main light: an entry, but no main light.
    first->SetEnabled(false);
    // Disabled lights are not collected at all, which leaves the never-main one alone.
    second->SetEnabled(false);
    Culled alone;
    Cull(alone, MakeCamera());
    EXPECT_EQ(alone.table.hasMainLight, 0);
    EXPECT_EQ(alone.table.entries.size(), 1u);
}

TEST_F(LightCullingTest, LightsNearTheFrustumFadeAndFartherOnesAreDropped)
{
    const float r = 2.0f;
    // Outside the left plane only, by the given number of radii.
    auto outside = [&](float radii) { return Vector3(-50.0f - radii * r * kRoot2, 0, -50.0f); };
    Light* inside = MakeLight(kLightPoint, Vector3(0, 0, -10));
    Light* near = MakeLight(kLightPoint, outside(1.5f));
    Light* far = MakeLight(kLightPoint, outside(2.0f));
    for (Light* light : {inside, near, far})
        light->GetSettings().range = r;
    Culled out;
    Cull(out, MakeCamera());
    EXPECT_EQ(out.table.counts[ActiveLightTable::kFirstPoint], 1);
    EXPECT_EQ(out.table.counts[ActiveLightTable::kSecondPoint], 1);
    ASSERT_EQ(out.table.entries.size(), 2u);
    const ActiveLight& first = out.table.entries[0];
    EXPECT_EQ(first.settings, &inside->GetSettings());
    EXPECT_EQ(first.fade, 1.0f);
    EXPECT_EQ(first.hasScissor, 1);
    EXPECT_EQ(first.skipInFilteredLists, 0);
    EXPECT_GT(first.scissor[0].width, 0.0f);
    ExpectNear(first.bounds.m_Center, Vector3(0, 0, -10));
    ExpectNear(first.bounds.m_Extent, Vector3(r, r, r));
    ExpectNear(first.position, Vector3(0, 0, -10));
    EXPECT_EQ(first.range, r);
    const ActiveLight& second = out.table.entries[1];
    EXPECT_EQ(second.settings, &near->GetSettings());
    // The centre is 3 outside and the radius is 2, so the sphere misses the plane by 1, half a
    // radius, and half the fade is left. At two radii, the distance of the far light, nothing is
    // left and the light gets no entry.
    EXPECT_NEAR(second.fade, 0.5f, 1e-4f);
    EXPECT_EQ(second.hasScissor, 0);
    EXPECT_EQ(second.skipInFilteredLists, 1);
    // A fading light has no part inside the view, so it gets an empty rectangle and is marked to
    // be skipped in filtered lists.
    EXPECT_EQ(second.scissor[0].width, 0.0f);
}

TEST_F(LightCullingTest, AVisibleLightWithoutAScreenRectangleMovesToTheSecondPass)
{
    // A spot just behind the camera, pointing away: its sphere reaches the
    // near plane, its pyramid lies wholly behind it.
    Light* light = MakeLight(kLightSpot, Vector3(0, 0, 0.1f));
    light->GetSettings().range = 1.0f;
    // The half angle is 30 degrees, so the sphere's radius is 1 / cos(30), about 1.15. Its centre
    // lies 0.6 behind the near plane, and the two therefore overlap.
    light->SetConeAngle(60);
    CameraCullInputs camera = MakeCamera();
    // Only the near plane culls, so the sphere counts as visible.
    camera.cullingPlanes[0] = camera.cullingPlanes[4];
    // Planes beyond the count are ignored, which is why the near plane was copied to the first
    // slot.
    camera.cullingPlaneCount = 1;
    Culled out;
    Cull(out, camera);
    EXPECT_EQ(out.buffers.visibleCount, 1);
    EXPECT_EQ(out.table.counts[ActiveLightTable::kFirstSpot], 0);
    ASSERT_EQ(out.table.counts[ActiveLightTable::kSecondSpot], 1);
    // The fade stays at 1 because the light was moved for its missing rectangle and not for its
    // distance from the view.
    EXPECT_EQ(out.table.entries[0].fade, 1.0f);
    EXPECT_EQ(out.table.entries[0].skipInFilteredLists, 1);
}

TEST_F(LightCullingTest, ScissorRectanglesPerEye)
{
    Light* light = MakeLight(kLightPoint, Vector3(0, 0, -10));
    light->GetSettings().range = 1.0f;
    CameraCullInputs camera = MakeCamera();
    Rect rects[2];
    uint8_t flags = 0;
    ComputeLightScissorRects(camera, light->GetSettings(), rects, flags);
    EXPECT_EQ(flags, 1);
    // The cube's near face at depth 9 spans x and y from -1 to 1: 1/9 of the half view.
    EXPECT_NEAR(rects[0].x, 0.5f - 0.5f / 9.0f, 1e-4f);
    EXPECT_NEAR(rects[0].width, 1.0f / 9.0f, 1e-4f);
    EXPECT_NEAR(rects[0].height, 1.0f / 9.0f, 1e-4f);

    // Two eyes, the second looking away from the light.
    camera.stereo = 1;
    camera.eyeViewProjection[1] = camera.eyeViewProjection[0];
    Matrix4x4 turn;
    turn.SetIdentity();
    // Negating the x and z axes is a half turn about y, so the light at z = -10 lies at z = 10 for
    // the second eye, behind it.
    turn[0] = -1;
    turn[10] = -1;
    Matrix4x4::MultiplySimd(camera.eyeViewProjection[0], turn, camera.eyeViewProjection[1]);
    flags = 0;
    ComputeLightScissorRects(camera, light->GetSettings(), rects, flags);
    // The flag stays 1 because the first eye still sees the light; the second eye's rectangle is
    // cleared to zero.
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(rects[1].width, 0.0f);
    EXPECT_EQ(rects[1].x, 0.0f);

    // Entirely behind the camera: both empty.
    LightSettings behind(MemoryCategory::Default);
    behind.range = 1;
    behind.worldPose.SetIdentity();
    behind.worldPose[14] = 10;
    flags = 0;
    ComputeLightScissorRects(camera, behind, rects, flags);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(rects[0].width, 0.0f);
}

TEST_F(LightCullingTest, LocalEntriesTestDepthsShadowsAndBakedLights)
{
    CameraCullInputs camera = MakeCamera();
    const CameraLightView view = CameraLightView::FromInputs(camera);
    const Rect rects[2] = {Rect(0.1f, 0.2f, 0.3f, 0.4f), Rect(0.5f, 0.5f, 0.1f, 0.1f)};

    Light* point = MakeLight(kLightPoint, Vector3(0, 0, -1));
    point->GetSettings().range = 2;
    ActiveLight entry{};
    // The light is 1 deep with a range of 2 and so spans depths -1 to 3. That crosses the near
    // plane at 0.5 but stays far from the far plane at 100.
    FillLocalActiveLight(*point, view, camera, LightCullSphere{Vector3(0, 0, -1), 2}, rects, 1, true, 1, entry);
    EXPECT_EQ(entry.nearPlane, 1);
    EXPECT_EQ(entry.farPlane, 0);
    EXPECT_EQ(entry.castsShadowsHere, 1);
    EXPECT_EQ(entry.scissor[1].x, 0.5f);
    EXPECT_EQ(entry.stereo, 1);
    // Filling an entry takes a reference to the light's record. No table owns this entry, so the
    // test gives the reference back before the entry is filled again.
    entry.settings->Release();

    // A shadow sphere the light does not reach: no shadows here.
    camera.hasShadowSphere = 1;
    // The centres are 39 apart, while the radius of 5 and the range of 2 reach only 7 together.
    camera.shadowSphereCenter = Vector3(0, 0, -40);
    camera.shadowSphereRadius = 5;
    FillLocalActiveLight(*point, view, camera, LightCullSphere{Vector3(0, 0, -1), 2}, rects, 0, true, 1, entry);
    EXPECT_EQ(entry.castsShadowsHere, 0);
    entry.settings->Release();
    // Now the centres are 4 apart, less than 7, so the light reaches the sphere and casts shadows
    // again.
    camera.shadowSphereCenter = Vector3(0, 0, -5);
    FillLocalActiveLight(*point, view, camera, LightCullSphere{Vector3(0, 0, -1), 2}, rects, 0, true, 1, entry);
    EXPECT_EQ(entry.castsShadowsHere, 1);
    entry.settings->Release();

    // A light baked with bake mode 1 that casts no shadows here loses its scissor.
    point->SetBakedLightId(0);
    point->GetSettings().bakeMode = kLightBakeRealtime;
    camera.hasShadowSphere = 0;
    camera.shadowDistance = 0;
    // The view is derived again from the inputs, because the one made at the start was taken while
    // the shadow distance was still 50.
    FillLocalActiveLight(*point, CameraLightView::FromInputs(camera), camera,
                         LightCullSphere{Vector3(0, 0, -1), 2}, rects, 0, true, 1, entry);
    EXPECT_EQ(entry.bakeState, 1);
    EXPECT_EQ(entry.castsShadowsHere, 0);
    // The rectangles and a valid flag were passed in as before, so the empty scissor comes from
    // the baked state together with the missing shadows.
    EXPECT_EQ(entry.hasScissor, 0);
    EXPECT_EQ(entry.scissor[0].width, 0.0f);
    entry.settings->Release();

    // A spot light's bounds enclose its pyramid; the far byte from its deepest corner.
    Light* spot = MakeLight(kLightSpot, Vector3(0, 0, -90));
    // At 45 degrees half angle the pyramid's base is as far from its axis as it is from the tip,
    // so the half width in x equals the range.
    spot->SetConeAngle(90);
    FillLocalActiveLight(*spot, view, MakeCamera(), LightCullSphere{Vector3(0, 0, -90), 14}, rects, 0, true, 1,
                         entry);
    // The tip and the four corners of the base.
    Vector3 corners[5];
    SpotPyramidCorners(spot->GetSettings(), corners);
    for (const Vector3& c : corners)
    {
        EXPECT_LE(std::fabs(c.x - entry.bounds.m_Center.x), entry.bounds.m_Extent.x + 1e-4f);
        EXPECT_LE(std::fabs(c.z - entry.bounds.m_Center.z), entry.bounds.m_Extent.z + 1e-4f);
    }
    EXPECT_NEAR(entry.bounds.m_Extent.x, kDefaultLightRange, 1e-3f);
    EXPECT_EQ(entry.nearPlane, 0);
    entry.settings->Release();
}

int s_AddedEntries = 0;
// The producer is called once for each light type. It has to raise the count for each entry it
// appends, since the counts are what divide the table into its groups. Returning early for other
// types keeps the spot out of the points' group.
void AddOneSpotEntry(void*, const CameraCullInputs*, ActiveLightTable* table, int32_t* count, int32_t type)
{
    if (type != kLightSpot)
        return;
    ActiveLight& entry = table->Append();
    entry.type = kLightSpot;
    entry.fade = 0.25f;
    ++*count;
    ++s_AddedEntries;
}

TEST_F(LightCullingTest, FirstPassEntriesAreSpotsThenPointsAndProducersMayAddTheirOwn)
{
    // Made before the spot, so the order in the table shows sorting by type and not the order of
    // creation.
    Light* point = MakeLight(kLightPoint, Vector3(0, 0, -10));
    Light* spot = MakeLight(kLightSpot, Vector3(0, 0, -20));
    // 0.2618 is 15 degrees in radians, half of a 30 degree cone. The sphere's radius is 10 /
    // cos(15), about 10.35, and the centre is placed 1.5 radii outside the left plane, where the
    // light is fading but not dropped.
    Light* fadingSpot = MakeLight(kLightSpot, Vector3(-50.0f - 1.5f * 10 * kRoot2 / std::cos(0.2618f), 0, -50));
    CallbackList& producers = GetEventCallbackLists().lists[kLightEntryProducersEvent];
    producers.Register(&AddOneSpotEntry, nullptr);
    s_AddedEntries = 0;
    Culled out;
    Cull(out, MakeCamera());
    // The list is global, so a callback left in it would add entries to other tests' tables.
    producers.Unregister(&AddOneSpotEntry);
    EXPECT_EQ(s_AddedEntries, 1);
    EXPECT_EQ(out.table.counts[ActiveLightTable::kFirstSpot], 2);
    EXPECT_EQ(out.table.counts[ActiveLightTable::kFirstPoint], 1);
    EXPECT_EQ(out.table.counts[ActiveLightTable::kSecondSpot], 1);
    EXPECT_EQ(out.table.counts[ActiveLightTable::kSecondPoint], 0);
    ASSERT_EQ(out.table.entries.size(), 4u);
    EXPECT_EQ(out.table.entries[0].settings, &spot->GetSettings());
    // The added entry stands after the light's own spot and before the points, still inside the
    // first pass.
    EXPECT_EQ(out.table.entries[1].fade, 0.25f);
    EXPECT_EQ(out.table.entries[2].settings, &point->GetSettings());
    EXPECT_EQ(out.table.entries[3].settings, &fadingSpot->GetSettings());
    EXPECT_EQ(out.table.entries[3].skipInFilteredLists, 1);
}

TEST_F(LightCullingTest, NoLightsAndNoProducersBuildNothing)
{
    Culled out;
    Cull(out, MakeCamera());
    EXPECT_EQ(out.table.entries.size(), 0u);
    EXPECT_EQ(out.table.hasMainLight, 0);
    // The counts have to be written as zero even when no light was collected.
    for (int32_t count : out.table.counts)
        EXPECT_EQ(count, 0);
}

// Shortens every job's visible part by one light.
class LightCullingModule : public CullingModuleDouble
{
public:
    void CullLights(void*, int32_t, int32_t& visibleCount) override
    {
        // The check keeps the count from going below zero.
        if (visibleCount > 0)
            --visibleCount;
        ++calls;
    }
    // Atomic because jobs on several threads may call the module at the same time.
    std::atomic<int> calls{0};
};

TEST_F(LightCullingTest, ParallelCullingGivesTheTablesOfASingleThreadedRun)
{
    StartDefaultJobQueue();
    for (int32_t n : {1, 16, 17, 300})
    {
        SCOPED_TRACE(n);
        // Lights of earlier rounds are still listed; disabling them leaves exactly n for this one.
        for (Light* earlier : ListedLights())
            earlier->SetEnabled(false);
        std::vector<Light*> lights;
        for (int32_t i = 0; i < n; ++i)
        {
            // A mix of inside, fading and dropped lights of both kinds.
            const float x = float((i * 37) % 200) - 100.0f;
            Light* light = MakeLight(i % 3 == 0 ? kLightSpot : kLightPoint, Vector3(x, 0, -60));
            light->GetSettings().range = 4 + float(i % 7);
            light->SetConeAngle(60);
            lights.push_back(light);
        }
        const CameraCullInputs camera = MakeCamera();
        Culled serial;
        Cull(serial, camera);

        Culled parallel;
        CollectCameraLights(parallel.directionals, parallel.locals, parallel.spheres, parallel.shadowFlags, camera);
        parallel.buffers.Prepare(parallel.locals.size());
        JobGroup group;
        ScheduleLightCulling(group, JobGroup(), camera, parallel.spheres, parallel.buffers, parallel.locals);
        // The jobs write into the buffers that the next call reads, so the table may be built only
        // after all of them are done.
        WaitForJobGroup(group);
        BuildLocalActiveLights(nullptr, camera, parallel.locals, parallel.spheres, parallel.buffers, parallel.table);

        ASSERT_EQ(parallel.table.entries.size(), serial.table.entries.size());
        for (uint32_t i = 0; i < serial.table.entries.size(); ++i)
        {
            // Settings, fades and rectangles are compared exactly and in order, without a
            // tolerance: splitting the work must change neither the arithmetic nor the order of
            // the lights.
            EXPECT_EQ(parallel.table.entries[i].settings, serial.table.entries[i].settings) << i;
            EXPECT_EQ(parallel.table.entries[i].fade, serial.table.entries[i].fade) << i;
            EXPECT_EQ(std::memcmp(parallel.table.entries[i].scissor, serial.table.entries[i].scissor, sizeof(Rect) * 2), 0);
        }
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(parallel.table.counts[c], serial.table.counts[c]);
        // Each of the two tables holds one reference per entry of a light.
        for (uint32_t i = 0; i < serial.table.entries.size(); ++i)
            EXPECT_EQ(serial.table.entries[i].settings->GetRefCount(), 3);
    }

    // The culling module may shorten each job's visible part.
    LightCullingModule module;
    // The reference run below has to work without a module, so that its count is the unshortened
    // one. The lights are those of the last round, 300 of them.
    SetCullingModule(nullptr);
    Culled shortened;
    const CameraCullInputs camera = MakeCamera();
    CollectCameraLights(shortened.directionals, shortened.locals, shortened.spheres, shortened.shadowFlags, camera);
    shortened.buffers.Prepare(shortened.locals.size());
    Culled full;
    CollectCameraLights(full.directionals, full.locals, full.spheres, full.shadowFlags, camera);
    full.buffers.Prepare(full.locals.size());
    CullLightsSerially(camera, full.spheres, full.buffers, full.locals);
    SetCullingModule(&module);
    JobGroup group;
    ScheduleLightCulling(group, JobGroup(), camera, shortened.spheres, shortened.buffers, shortened.locals);
    WaitForJobGroup(group);
    // Taken out once the jobs are done, while the module object still exists.
    SetCullingModule(nullptr);
    EXPECT_GT(module.calls.load(), 1);
    EXPECT_LE(module.calls.load(), kMaxLightCullJobs);
    // Each call removes one light, so the total falls by the number of calls. This holds as long
    // as every job has at least one visible light, since the module counts a call with none as
    // well.
    EXPECT_EQ(shortened.buffers.visibleCount, full.buffers.visibleCount - module.calls.load());
    ShutdownDefaultJobQueue();
}

} // namespace
