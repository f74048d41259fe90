/*
 * Checks the rules that decide whether shadows are drawn, how large their maps are, how the work
 * and the view distance are divided, and what reaches the job, the device and the shader state.
 * These rules read global capabilities, manager slots and the thread's device, so the fixture puts
 * known values there before each test and restores or clears them afterwards. A test then changes
 * one input at a time and looks at the result. The upload tests read back what the null device and
 * the global shader state have stored.
 */
#include "gfx/camera/shadows/ShadowSettings.h"

#include "app/FeatureSettingsManager.h"
#include "gfx/camera/shadows/CameraLightCullData.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "app/quality/QualityLevels.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "object/ManagerTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Capabilities and quality levels the shadow rules read, put back afterwards.
class ShadowSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        // The order of these five flags is the order in which TearDown puts them back by index;
        // change both together.
        const bool current[5] = {caps.supportsShadowSampling, caps.supportsCubeRenderTextures,
                                 caps.nativeShadowMapRenderTexture, caps.usesReversedDepth, caps.featureLevel9Limits};
        std::copy(current, current + 5, saved);
        savedMemory = caps.videoMemoryMB;
        savedTexture = caps.maxTextureSize;
        savedCube = caps.maxCubemapSize;
        // Starting with everything supported lets a test switch off one capability and know that
        // it alone caused the change.
        caps.supportsShadowSampling = caps.supportsCubeRenderTextures = caps.nativeShadowMapRenderTexture = true;
        caps.usesReversedDepth = false;
        caps.featureLevel9Limits = false;
        // Level() returns element 0, so the list must have an element before the first call.
        // Assigning a fresh QualityLevel then clears the fields that are not set below.
        levels.GetLevels().resize(1);
        Level() = QualityLevel();
        Level().shadowMode = 2;
        Level().shadowDistance = 50.0f;
        Level().shadowCascadeCount = 4;
        Level().shadowTwoSplit = 0.3f;
        Level().shadowFourSplits = Vector3(0.1f, 0.25f, 0.5f);
        Level().shadowSizeClass = 2;
        SetManager(kQualityLevelsSlot, &levels);
        SetThreadGraphicsDevice(&device);
        InitShaderPropertyNames();
    }
    void TearDown() override
    {
        // Undone in the reverse of SetUp's order: property names, then the device, then the
        // manager slots.
        CleanupShaderPropertyNames();
        SetThreadGraphicsDevice(nullptr);
        SetManager(kQualityLevelsSlot, nullptr);
        // SetUp never fills this slot, but a test may put a local object there. That object is
        // gone by now, so the pointer must not stay for the next test.
        SetManager(kFeatureSettingsSlot, nullptr);
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.supportsShadowSampling = saved[0];
        caps.supportsCubeRenderTextures = saved[1];
        caps.nativeShadowMapRenderTexture = saved[2];
        caps.usesReversedDepth = saved[3];
        caps.featureLevel9Limits = saved[4];
        caps.videoMemoryMB = savedMemory;
        caps.maxTextureSize = savedTexture;
        caps.maxCubemapSize = savedCube;
    }
    QualityLevel& Level() { return levels.GetLevels()[0]; }

    QualityLevels levels{MemoryCategory::Default, 0};
    NullGraphicsDevice device;
    bool saved[5] = {};
    float savedMemory = 0.0f;
    int32_t savedTexture = 0;
    int32_t savedCube = 0;
};

} // namespace

TEST_F(ShadowSettingsTest, ShadowsNeedTheFeatureEveryDeviceByteAModeAndWhenAskedADistance)
{
    // No feature manager is registered yet, and shadows count as enabled without one.
    EXPECT_TRUE(AreShadowsEnabled(true));
    EXPECT_TRUE(DeviceSupportsShadows());

    // Each capability is turned off alone and back on before the next, which shows that a single
    // missing one is enough to rule shadows out.
    bool GraphicsCaps::*bytes[] = {&GraphicsCaps::supportsShadowSampling, &GraphicsCaps::supportsCubeRenderTextures,
                                   &GraphicsCaps::nativeShadowMapRenderTexture};
    for (bool GraphicsCaps::*byte : bytes)
    {
        GetGraphicsCaps().*byte = false;
        EXPECT_FALSE(DeviceSupportsShadows());
        EXPECT_FALSE(AreShadowsEnabled(false));
        GetGraphicsCaps().*byte = true;
    }

    Level().shadowMode = 0;
    EXPECT_FALSE(AreShadowsEnabled(false));
    // Any distance will do unless the caller asks for one: with mode 1 and distance 0, the
    // argument false gives shadows and true gives none.
    Level().shadowMode = 1;
    Level().shadowDistance = 0.0f;
    EXPECT_TRUE(AreShadowsEnabled(false));
    EXPECT_FALSE(AreShadowsEnabled(true)) << "no distance when one is needed";

    FeatureSettingsManager features(MemoryCategory::Default, 0);
    // The switch is read on each call, so changing it from 0 to 1 takes effect without registering
    // the manager again.
    features.SetSwitchByte(kShadowFeatureSwitch, 0);
    SetManager(kFeatureSettingsSlot, &features);
    EXPECT_FALSE(AreShadowsEnabled(false));
    features.SetSwitchByte(kShadowFeatureSwitch, 1);
    EXPECT_TRUE(AreShadowsEnabled(false));
}

TEST_F(ShadowSettingsTest, SoftShadowPathsNeedBothFlagsCascadesAndADistance)
{
    // Each following line spoils one condition. Two cascades are the least that pass, and a
    // distance of 0 fails even with four.
    EXPECT_TRUE(CheckShadowPathConditions(true, true, 2, 10.0f));
    EXPECT_FALSE(CheckShadowPathConditions(false, true, 2, 10.0f));
    EXPECT_FALSE(CheckShadowPathConditions(true, false, 2, 10.0f));
    EXPECT_FALSE(CheckShadowPathConditions(true, true, 1, 10.0f));
    EXPECT_FALSE(CheckShadowPathConditions(true, true, 4, 0.0f));
    // The device limit overrides arguments that would otherwise pass.
    GetGraphicsCaps().featureLevel9Limits = true;
    EXPECT_FALSE(CheckShadowPathConditions(true, true, 4, 10.0f));
}

TEST_F(ShadowSettingsTest, MapSizesFollowTheLightTypeTheViewportAndTheDeviceLimits)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.videoMemoryMB = kLargeVideoMemoryMB;
    caps.maxTextureSize = 8192;
    caps.maxCubemapSize = 8192;
    CameraLightCullData camera;
    camera.viewportWidth = 800.0f;
    camera.viewportHeight = 600.0f;

    // A light that covers almost nothing still gets a usable map.
    EXPECT_EQ(ComputeShadowMapSize(camera, kLightPoint, 0.001f, 0.001f, 3, 0), 16);
    EXPECT_EQ(ComputeShadowMapSize(camera, kLightSpot, 0.001f, 0.001f, 3, 0), 16);
    camera.viewportWidth = camera.viewportHeight = 1.0f;
    EXPECT_EQ(ComputeShadowMapSize(camera, kLightDirectional, 1.0f, 1.0f, 3, 0), 32);
    camera.viewportWidth = 800.0f;
    camera.viewportHeight = 600.0f;

    // An explicit size is its next power of two, without the shift, within the type's limit.
    EXPECT_EQ(ComputeShadowMapSize(camera, kLightDirectional, 1.0f, 1.0f, 3, 3000), 4096);
    EXPECT_EQ(ComputeShadowMapSize(camera, kLightSpot, 1.0f, 1.0f, 3, 3000), 2048);
    EXPECT_EQ(ComputeShadowMapSize(camera, kLightPoint, 1.0f, 1.0f, 3, 3000), 1024);
    // Now the device's texture limit is the smallest bound and cuts 4096 to 2048.
    caps.maxTextureSize = 2048;
    EXPECT_EQ(ComputeShadowMapSize(camera, kLightDirectional, 1.0f, 1.0f, 3, 3000), 2048);
    // Just under the large-memory threshold, with the texture limit raised again so that memory
    // alone explains the drop. The limits halve: directional from 4096 to 2048, point from 1024 to
    // 512.
    caps.videoMemoryMB = kLargeVideoMemoryMB - 1.0f;
    caps.maxTextureSize = 8192;
    EXPECT_EQ(ComputeShadowMapSize(camera, kLightDirectional, 1.0f, 1.0f, 0, 3000), 2048);
    EXPECT_EQ(ComputeShadowMapSize(camera, kLightPoint, 1.0f, 1.0f, 0, 3000), 512);

    // From the viewport: spot 2 x 400 -> 1024 >> 1; directional 800 x 1.9 -> 2048 >> 2; point 400 -> 512 >> 1.
    EXPECT_EQ(ComputeShadowMapSize(camera, kLightSpot, 0.5f, 0.5f, 1, 0), 512);
    EXPECT_EQ(ComputeShadowMapSize(camera, kLightDirectional, 1.0f, 1.0f, 2, 0), 512);
    EXPECT_EQ(ComputeShadowMapSize(camera, kLightPoint, 0.5f, 0.5f, 1, 0), 256);
    EXPECT_EQ(ComputeShadowMapSize(camera, kLightArea, 1.0f, 1.0f, 0, 0), 128);
}

TEST_F(ShadowSettingsTest, CasterJobCountsFollowCastersAndWorkers)
{
    struct Case
    {
        int32_t type, casters, workers, jobs;
    };
    // A point light's counts all divide its six faces: 1, 2, 3 or 6. They step up once the casters
    // exceed 256, 384 and 768, so 769 gives 6 jobs, but only 3 with five workers because 6 would
    // be too many. The other lights get casters / 128 + 1, at most one per worker: 300 gives 3,
    // and 1000 gives 8, cut to 4. No casters or no workers still means one job.
    const Case cases[] = {
        {kLightPoint, 256, 8, 1},        {kLightPoint, 257, 8, 2},        {kLightPoint, 384, 8, 2},
        {kLightPoint, 385, 8, 3},        {kLightPoint, 768, 8, 3},        {kLightPoint, 769, 8, 6},
        {kLightPoint, 769, 5, 3},        {kLightPoint, 500, 1, 1},        {kLightPoint, 500, 2, 2},
        {kLightDirectional, 0, 4, 1},    {kLightDirectional, 127, 4, 1},  {kLightDirectional, 128, 4, 2},
        {kLightDirectional, 1000, 4, 4}, {kLightSpot, 300, 8, 3},         {kLightSpot, 300, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeShadowCasterJobCount(c.type, c.casters, c.workers), c.jobs)
            << c.type << " " << c.casters << " " << c.workers;
}

TEST_F(ShadowSettingsTest, CascadeSplitsSpreadBetweenNearAndFar)
{
    float fractions[5] = {};
    float distances[5] = {};
    // A distance is near + fraction x (far - near), so 0.25 gives 1 + 0.25 x 100 = 26. Four
    // cascades take their three inner bounds from the vector and ignore the 0.3.
    ComputeCascadeSplits(fractions, 4, 1.0f, 101.0f, distances, 0.3f, Vector3(0.1f, 0.25f, 0.5f));
    const float expectedFractions[5] = {0.0f, 0.1f, 0.25f, 0.5f, 1.0f};
    const float expectedDistances[5] = {1.0f, 11.0f, 26.0f, 51.0f, 101.0f};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(fractions[i], expectedFractions[i]) << i;
        EXPECT_FLOAT_EQ(distances[i], expectedDistances[i]) << i;
    }
    // With two cascades the single split value is used and the vector is ignored. Only the first
    // three elements belong to this result.
    ComputeCascadeSplits(fractions, 2, 1.0f, 101.0f, distances, 0.3f, Vector3());
    EXPECT_FLOAT_EQ(fractions[1], 0.3f);
    EXPECT_FLOAT_EQ(distances[1], 31.0f);
    EXPECT_FLOAT_EQ(distances[2], 101.0f);
}

TEST_F(ShadowSettingsTest, ConfiguringAJobTakesResolutionCascadesAndQualityCopies)
{
    LightSettings light(MemoryCategory::Default);
    light.type = kLightDirectional;
    light.shadows.customMapResolution = 700;
    // A negative resolution leaves the choice to the quality level, whose size class 2 then gives
    // a shift of 3 - 2 = 1.
    light.shadows.mapResolution = -1;
    CameraLightCullData camera;
    camera.nearClip = 1.0f;
    camera.farClip = 200.0f;
    camera.position = Vector3(1, 2, 3);
    camera.projectionNear = 0.5f;
    camera.projectionFar = 300.0f;
    // Deliberately different from the level's 50, so the checks below can tell which of the two
    // distances was used.
    camera.shadowDistance = 45.0f;
    Level().shadowAuxDistance = 7.0f;

    ShadowMapJob* job = ShadowMapJob::Create(light);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(light.GetRefCount(), 2) << "the job holds the settings";
    job->ConfigureFromSettings(camera, Level(), true);
    // The size is stored as given; it is not rounded to a power of two at this point.
    EXPECT_EQ(job->explicitSize, 700);
    EXPECT_EQ(job->resolutionShift, 1) << "3 - the level's size class";
    EXPECT_EQ(job->cascadeCount, 4);
    // The cascades end where the camera's shadows do (the level's 50 cut to
    // what the camera's cull data holds), not at the level's distance.
    EXPECT_FLOAT_EQ(job->camera.splitDistances[4], 45.0f);
    // Fraction 0.25 of the 44 units between near 1 and shadow distance 45, plus the near distance:
    // 12.
    EXPECT_FLOAT_EQ(job->camera.splitDistances[2], 0.25f * 44.0f + 1.0f);
    EXPECT_FLOAT_EQ(job->camera.shadowDistance, 45.0f);
    // A negative w marks a sphere that no cascade has filled yet; computing the views gives used
    // cascades a positive one.
    for (const Vector4& sphere : job->cascadeSpheres)
        EXPECT_LT(sphere.w, 0.0f);
    EXPECT_EQ(job->shadowMode, 2);
    // The job holds both distances: the level's 50 here and the camera's 45 in its camera part.
    EXPECT_FLOAT_EQ(job->shadowDistance, 50.0f);
    EXPECT_FLOAT_EQ(job->shadowAuxDistance, 7.0f);
    EXPECT_EQ(job->cascadesAllowed, 1);
    // What the cascades' caster planes are rebuilt from.
    EXPECT_EQ(job->camera.position, Vector3(1, 2, 3));
    EXPECT_FLOAT_EQ(job->camera.projectionNear, 0.5f);
    EXPECT_FLOAT_EQ(job->camera.projectionFar, 300.0f);
    EXPECT_FLOAT_EQ(job->camera.planesFarDistance, 45.0f);

    // A tier without cascades gives one; the values past it are extended.
    job->ConfigureFromSettings(camera, Level(), false);
    EXPECT_EQ(job->cascadeCount, 1);
    EXPECT_FLOAT_EQ(job->camera.splitFractions[1], 1.0f);
    EXPECT_FLOAT_EQ(job->camera.splitFractions[2], kCascadeSplitExtension);
    EXPECT_FLOAT_EQ(job->camera.splitDistances[2], 45.0f * kCascadeSplitExtension);
    EXPECT_FLOAT_EQ(job->camera.splitDistances[3], 45.0f * kCascadeSplitExtension * kCascadeSplitExtension);

    // Orthographic cameras and other lights get one cascade too.
    camera.orthographic = 1;
    job->ConfigureFromSettings(camera, Level(), true);
    EXPECT_EQ(job->cascadeCount, 1);
    job->ReleaseJob();
    // Releasing the job gives its reference back, leaving the one the test's own light started
    // with.
    EXPECT_EQ(light.GetRefCount(), 1);
}

TEST_F(ShadowSettingsTest, TheLightGoesToTheDeviceByType)
{
    LightSettings light(MemoryCategory::Default);
    light.type = kLightPoint;
    // 1 / range (0.125) and the bias (0.75) differ, so a swap of the two shows.
    light.range = 8.0f;
    light.shadows.depthBias = 0.75f;
    light.worldPose.SetTranslate(Vector3(1, 2, 3));
    ShadowMapJob* job = ShadowMapJob::Create(light);
    // A reference to the device's storage, so each check below sees the latest upload.
    BuiltinShaderValues& values = device.GetBuiltinValues();
    UploadShadowLightToDevice(*job, device);
    EXPECT_EQ(values.vectors[kShadowLightVector], Vector4(1, 2, 3, 0.125f));
    EXPECT_EQ(values.vectors[kShadowLightPositionVector], Vector4(1, 2, 3, 1));
    EXPECT_EQ(values.vectors[kShadowBiasVector], Vector4(0.75f, 0, 0, 0));
    // The capability is read at upload time: the same job gives the opposite bias without being
    // created again. With reversed depth, larger values are nearer, so the push has to go the
    // other way.
    GetGraphicsCaps().usesReversedDepth = true;
    UploadShadowLightToDevice(*job, device);
    EXPECT_EQ(values.vectors[kShadowBiasVector], Vector4(-0.75f, 0, 0, 0)) << "reversed depth negates the bias";
    job->ReleaseJob();

    light.type = kLightDirectional;
    // The light still stands at (1, 2, 3), but only its direction counts now. The pose has no
    // rotation, so forward is +z, and w = 0 marks a direction where w = 1 marks a position.
    job = ShadowMapJob::Create(light);
    UploadShadowLightToDevice(*job, device);
    EXPECT_EQ(values.vectors[kShadowLightPositionVector], Vector4(0, 0, 1, 0)) << "the forward axis, w 0";
    job->ReleaseJob();
    light.type = kLightSpot;
    job = ShadowMapJob::Create(light);
    UploadShadowLightToDevice(*job, device);
    EXPECT_EQ(values.vectors[kShadowLightPositionVector], Vector4(1, 2, 3, 1));
    job->ReleaseJob();
}

TEST_F(ShadowSettingsTest, CascadeUploadsSetSpheresRatiosAndTheSingleCascadeBit)
{
    ShaderGlobalState state;
    Matrix4x4 matrices[4];
    // X scales of 1, 1/2, 1/3 and 1/4 give every cascade a ratio that can be told apart.
    for (int i = 0; i < 4; ++i)
        matrices[i].SetScale(Vector3(1.0f / float(i + 1), 1, 1));
    const Vector4 spheres[4] = {{1, 0, 0, 4}, {2, 0, 0, 9}, {3, 0, 0, 16}, {4, 0, 0, 25}};
    const Vector4 splits[2] = {{0, 1, 2, 3}, {1, 2, 3, 4}};
    // The count is 1, yet all four matrices and spheres are expected on the device, as the checks
    // of sphere 2 and matrix 3 show. The count only decides the single-cascade bit.
    UploadShadowCascadesToDevice(matrices, 1, spheres, splits, state, device);
    EXPECT_NE(uint32_t(state.value) & kPassSingleCascade, 0u);
    const BuiltinShaderValues& values = device.GetBuiltinValues();
    EXPECT_EQ(values.vectors[kShadowSplitSphereVector0 + 2], spheres[2]);
    EXPECT_EQ(values.vectors[kShadowSplitRadiiVector], Vector4(4, 9, 16, 25));
    EXPECT_EQ(std::memcmp(&values.matrices[kShadowCascadeMatrix0 + 3], &matrices[3], sizeof(Matrix4x4)), 0);
    const int32_t position =
        state.sheet.FindPosition(kPropertyVector, ShaderPropertyName(kShadowCascadeScaleName).index);
    // Stops the test when the property is absent, as a negative position can't be used to read the
    // vector.
    ASSERT_GE(position, 0);
    const Vector4 ratios = state.sheet.GetVector(position);
    EXPECT_FLOAT_EQ(ratios.x, 1.0f);
    // The first cascade's scale over the third's: 1 / (1/3), so about 3. The small term on both
    // sides keeps a scale of 0 from dividing by zero.
    EXPECT_NEAR(ratios.z, (1.0f + kCascadeRatioEpsilon) / (1.0f / 3.0f + kCascadeRatioEpsilon), 1e-4f);
    // Uses the state whose bit was just set, so this shows that several cascades clear it and
    // don't merely leave it unset.
    UploadShadowCascadesToDevice(matrices, 4, spheres, splits, state, device);
    EXPECT_EQ(uint32_t(state.value) & kPassSingleCascade, 0u);
}

TEST_F(ShadowSettingsTest, PassModeBitsAndTheirClear)
{
    struct Case
    {
        int32_t kind, a, b;
        bool c, d;
        uint32_t bits;
    };
    // Soft needs the last flag as well as a 2 in the second column: rows four and five differ only
    // in that flag. The directional flag appears for kind 1 when the second column is not 0.
    const Case cases[] = {
        {0, 0, 0, false, false, kPassKindForward},
        {2, 0, 0, false, false, kPassKindLighting},
        {2, 0, 0, true, false, kPassKindCollect},
        {0, 2, 0, false, true, kPassKindForward | kPassFlagSoft},
        {0, 2, 0, false, false, kPassKindForward},
        {1, 1, 1, false, false, kPassKindForward | kPassFlagDirectional},
        {1, 0, 1, false, false, kPassKindForward},
        {1, 2, 1, true, true, kPassKindCollect | kPassFlagSoft | kPassFlagDirectional},
    };
    for (const Case& c : cases)
    {
        ShaderGlobalState state;
        // All kind bits are set beforehand, so old ones must be removed and not just added to. The
        // single-cascade bit and bit 0 lie outside the pass mode and have to survive.
        state.value = int32_t(kPassKindMask | kPassSingleCascade | 1u);
        RenderStateBlock::SetPassMode(state, c.kind, c.a, c.b, c.c, c.d);
        EXPECT_EQ(uint32_t(state.value), c.bits | kPassSingleCascade | 1u) << c.kind << c.a << c.b << c.c << c.d;
    }
    ShaderGlobalState state;
    state.value = int32_t(0xFFFFu);
    RenderStateBlock::ClearPassMode(state);
    // The mask covers bits 5 to 10. From 0xFFFF, 0xF81F must remain, with the bits on both sides
    // untouched.
    EXPECT_EQ(uint32_t(state.value), 0xFFFFu & ~0x7e0u);
}
