// The sample scene's precomputed lighting as the generator writes it (its
// baked-lighting settings, its probe data and its lighting data files), lit
// by a sun placed as the sample's: loaded through the lighting manager and
// stepped for 30 frames, the ground's lightmap holds light in every texel and
// the probes hold coefficients.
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
    ASSERT_TRUE(AddSampleLighting(made, stored, *ground, error)) << error;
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
    size_t lit = 0;
    for (const PackedColor& p : pixels)
        lit += (p.r | p.g | p.b) != 0 ? 1 : 0;
    EXPECT_EQ(pixels.size(), lit);

    ASSERT_EQ(size_t(kSampleLightProbeCount), size_t(manager->probeCoefficients.size()));
    const float* first = reinterpret_cast<const float*>(&manager->probeCoefficients[0]);
    float sum = 0.0f;
    for (size_t i = 0; i < sizeof(SphericalHarmonics9) / sizeof(float); ++i)
        sum += std::fabs(first[i]);
    EXPECT_GT(sum, 0.0f);
    // The written objects go with this scope: the manager and the settings'
    // links to them first.
    delete manager;
    manager = nullptr;
    settings->SetLightProbeData(nullptr);
    SetManager(kBakedLightingSettingsSlot, nullptr);
    settings = nullptr;
}

} // namespace
