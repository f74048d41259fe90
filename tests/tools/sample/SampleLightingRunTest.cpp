// The sample scene's precomputed lighting as the generator writes it (its
// baked-lighting settings, its probe data and its lighting data files), lit
// by a sun placed as the sample's: loaded through the lighting manager and
// stepped for 30 frames, every texel of the ground's lightmap holds the sun's
// light on the ground, less behind the cubes, and the probes hold the light
// the ground sends up to them.
#include "lighting/integration/LightingSceneFixture.h"

#include "files/FileSystem.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingRealtimeLights.h"
#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/integration/LightingRuntimeUpdateManager.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/runtime/base/LightingReport.h"
#include "math/Quaternion.h"
#include "resources/Scene.h"
#include "resources/SceneManager.h"
#include "support/TempDir.h"
#include "tools/builtin/WrittenObjects.h"
#include "tools/sample/SampleLighting.h"
#include "tools/sample/SampleScene.h"
#include "tools/sample/SampleSceneObjects.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

bool QuietSampleLightingReports(int32_t, int32_t, const char*)
{
    return true;
}

class SampleLightingRunTest : public LightingSceneFixture
{
protected:
    void RegisterMoreClasses() override
    {
        LightingSceneFixture::RegisterMoreClasses();
        RegisterBakedLightingSettingsClass();
        RegisterLightProbeDataClass();
    }
    void SetUp() override
    {
        LightingSceneFixture::SetUp();
        CreateFileSystem();
        SetLightingRuntimeAllocator(&heap);
        RegisterReportHandler(QuietSampleLightingReports, 0xFF);
        InstallRuntimeLightingUpdateManager();
        InstallLightingRuntimeDataHooks();
        scenePath = (dir.Path() / "Assets" / "Cubes.scene").string();
        scene = GetSceneManager()->CreateEmptyScene();
        scene->SetPath(scenePath.c_str(), Hash128{});
        manager = new LightingManager;
    }
    void TearDown() override
    {
        delete manager;
        if (scene)
        {
            scene->DestroySceneManagers();
            GetSceneManager()->RemoveScene(scene);
            DestroySceneManager();
        }
        if (settings)
            settings->SetLightProbeData(nullptr);
        SetManager(kBakedLightingSettingsSlot, nullptr);
        SetLightingUpdateManagerClass(nullptr);
        SetLightingWorldFactory(nullptr);
        UnregisterReportHandler(QuietSampleLightingReports, 0xFF);
        SetLightingRuntimeAllocator(nullptr);
        DestroyFileSystem();
        LightingSceneFixture::TearDown();
    }

    HeapLightingAllocator heap;
    TempDir dir;
    std::string scenePath;
    BakedLightingSettings* settings = nullptr;
    Scene* scene = nullptr;
    LightingManager* manager = nullptr;
};

TEST_F(SampleLightingRunTest, TheGroundsLightmapHoldsLightAfterFrame30)
{
    WrittenObjects made;
    std::vector<SceneObject*> stored;
    std::string error;
    RigidMeshRenderer* ground = Make<RigidMeshRenderer>();
    ASSERT_TRUE(AddSampleLighting(made, stored, *ground, kSampleProbeColor, error)) << error;
    ASSERT_TRUE(WriteSampleLightingData("", scenePath, error)) << error;
    LightProbeData* probes = nullptr;
    for (SceneObject* object : stored)
    {
        if (auto* baked = dynamic_cast<BakedLightingSettings*>(object))
            settings = baked;
        if (auto* data = dynamic_cast<LightProbeData*>(object))
            probes = data;
    }
    ASSERT_NE(nullptr, settings);
    ASSERT_NE(nullptr, probes);
    ASSERT_TRUE(probes->Validate());
    // The probe-lit cube's centre lies inside the probes' one cell.
    int32_t cell = -1;
    float weights[4] = {}, t = 0.0f;
    ASSERT_TRUE(probes->FindProbeCell(
        Vector3(kSampleProbeLitPosition[0], kSampleProbeLitPosition[1], kSampleProbeLitPosition[2]), cell, weights, t));
    EXPECT_EQ(0, cell);
    float sum = 0.0f;
    for (float w : weights)
    {
        EXPECT_GT(w, 0.0f);
        sum += w;
    }
    EXPECT_NEAR(1.0f, sum, 1e-5f);
    settings->SetLightProbeData(probes);
    SetManager(kBakedLightingSettingsSlot, settings);

    // The sample's sun.
    Entity* sunEntity = nullptr;
    Light* sun = MakeLight(kLightDirectional, Vector3(0, 10, 0), &sunEntity);
    sun->SetIntensity(1.0f);
    sun->SetIndirectFactor(1.0f);
    TransformOf(sunEntity)->SetLocalRotation(
        EulerToQuaternion(Vector3(55.0f, -35.0f, 0.0f) * kSampleDegrees));

    ASSERT_TRUE(manager->LoadSceneLightingData(scene->GetHandle()));
    for (int frame = 0; frame < 30; ++frame)
        manager->Update();
    manager->updater->FinishPendingWork();
    manager->Update();

    ASSERT_EQ(1u, manager->textureSetByLightmapId.size());
    const LightmapTextureSet* set = manager->textureSetByLightmapId.begin()->second;
    auto* lightmap = static_cast<Texture2D*>(FindLiveObject(set->textureIds[0]));
    ASSERT_NE(nullptr, lightmap);
    std::vector<PackedColor> pixels(size_t(kSampleLightmapSize) * kSampleLightmapSize);
    ASSERT_TRUE(lightmap->GetPixels32(0, pixels.data(), int32_t(pixels.size())));
    // Each texel is one shared-exponent word (nine bits of mantissa a channel,
    // five of exponent) holding the sun's light on the ground: a white sun of
    // intensity 1 falling at 55 degrees gives sin 55 degrees in each channel
    // in the open, and less where the stored visibility puts the cubes
    // between the sun and the ground. The lightmap lies over the ground's 8 x 8
    // units, eight texels a unit, its first row at the front edge (z = -4).
    const float open = std::sin(55.0f * kSampleDegrees);
    const auto light = [&pixels](int x, int y, int channel)
    {
        const PackedColor& p = pixels[size_t(y) * kSampleLightmapSize + size_t(x)];
        const uint32_t word = uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16 | uint32_t(p.a) << 24;
        return float((word >> (9 * channel)) & 0x1FFu) * std::ldexp(1.0f, int(word >> 27) - 24);
    };
    size_t grey = 0, front = 0, behind = 0;
    for (int y = 0; y < kSampleLightmapSize; ++y)
        for (int x = 0; x < kSampleLightmapSize; ++x)
        {
            const float red = light(x, y, 0);
            grey += red > 0.0f && red < open + 0.01f && std::fabs(light(x, y, 1) - red) < 0.01f &&
                            std::fabs(light(x, y, 2) - red) < 0.01f
                        ? 1
                        : 0;
            // The front row of units, before any cube; the unit behind the
            // front middle cube (x -1 to 0, z -2 to -1), in its shadow.
            front += y < 8 && std::fabs(red - open) < 0.01f ? 1 : 0;
            behind += y >= 16 && y < 24 && x >= 24 && x < 32 && red < 0.1f * open ? 1 : 0;
        }
    EXPECT_EQ(pixels.size(), grey) << "the first texel's bytes are " << int(pixels[0].r) << " " << int(pixels[0].g)
                                   << " " << int(pixels[0].b) << " " << int(pixels[0].a);
    EXPECT_EQ(size_t(8 * kSampleLightmapSize), front);
    EXPECT_EQ(64u, behind);

    ASSERT_EQ(size_t(kSampleLightProbeCount), size_t(manager->probeCoefficients.size()));
    const float* first = reinterpret_cast<const float*>(&manager->probeCoefficients[0]);
    float solved = 0.0f;
    for (size_t i = 0; i < sizeof(SphericalHarmonics9) / sizeof(float); ++i)
        solved += std::fabs(first[i]);
    EXPECT_GT(solved, 0.0f);
    // The probe set's two probes see the lit ground below them: its light
    // adds to their constant terms and comes from below (a negative y term).
    for (size_t probe = 0; probe < 2; ++probe)
        for (int channel = 0; channel < 3; ++channel)
        {
            const SphericalHarmonics9& sh = manager->probeCoefficients[probe];
            EXPECT_GT(sh.Get(channel, 0), 0.0f) << "probe " << probe << " channel " << channel;
            EXPECT_LT(sh.Get(channel, 1), 0.0f) << "probe " << probe << " channel " << channel;
        }
    // The written objects go with this scope: the manager and the settings'
    // links to them first.
    delete manager;
    manager = nullptr;
    settings->SetLightProbeData(nullptr);
    SetManager(kBakedLightingSettingsSlot, nullptr);
    settings = nullptr;
}

} // namespace
