// The sample scene's lighting instance as the generator writes it (a cube
// map named by the sample's lighting system, gathering that system's
// result): loaded through the lighting manager with the hooks the lighting
// module installs and stepped frame by frame under a sun placed as the
// sample's, the instance is composed from its cube map on every frame its
// input changed and skipped once the system's result holds still, and its
// six faces hold the ground's light.
#include "lighting/integration/LightingSceneFixture.h"

#include "files/FileSystem.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingInstanceDirectHooks.h"
#include "lighting/integration/LightingRuntimeCalls.h"
#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/integration/LightingRuntimeInstanceHooks.h"
#include "lighting/integration/LightingRuntimeUpdateManager.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/kernels/KernelProfiling.h"
#include "lighting/kernels/TexelCodecs.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/objects/LightingHostSurface.h"
#include "math/Color.h"
#include "math/Quaternion.h"
#include "resources/Scene.h"
#include "resources/SceneManager.h"
#include "support/TempDir.h"
#include "tools/builtin/WrittenObjects.h"
#include "tools/sample/SampleLighting.h"
#include "tools/sample/SampleLightingInstance.h"
#include "tools/sample/SampleScene.h"
#include "tools/sample/SampleSceneObjects.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

bool QuietInstanceRunReports(int32_t, int32_t, const char*)
{
    return true;
}

// The cube-map solves the kernels' entry points open, from any worker.
std::atomic<int> g_CubeMapSolves{0};
int g_SolveMarker = 0;

void* CountCubeMapSolves(const char* description)
{
    if (description && std::strcmp(description, "SolveCubeMap") == 0)
        g_CubeMapSolves.fetch_add(1);
    return &g_SolveMarker;
}

void EndProfileScope(void*)
{
}

class SampleLightingInstanceRunTest : public LightingSceneFixture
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
        RegisterReportHandler(QuietInstanceRunReports, 0xFF);
        InstallRuntimeLightingUpdateManager();
        InstallLightingRuntimeDataHooks();
        InstallLightingRuntimeInstanceHooks();
        InstallLightingInstanceDirectHooks();
        g_CubeMapSolves = 0;
        g_KernelProfileBegin = &CountCubeMapSolves;
        g_KernelProfileEnd = &EndProfileScope;
        scenePath = (dir.Path() / "Assets" / "Cubes.scene").string();
        scene = GetSceneManager()->CreateEmptyScene();
        scene->SetPath(scenePath.c_str(), Hash128{});
        manager = new LightingManager;
    }
    void TearDown() override
    {
        delete manager;
        g_KernelProfileBegin = nullptr;
        g_KernelProfileEnd = nullptr;
        if (scene)
        {
            scene->DestroySceneManagers();
            GetSceneManager()->RemoveScene(scene);
            DestroySceneManager();
        }
        if (settings)
            settings->SetLightProbeData(nullptr);
        SetManager(kBakedLightingSettingsSlot, nullptr);
        UninstallLightingInstanceDirectHooks();
        UninstallLightingRuntimeInstanceHooks();
        UninstallLightingRuntimeDataHooks();
        SetLightingUpdateManagerClass(nullptr);
        SetLightingWorldFactory(nullptr);
        UnregisterReportHandler(QuietInstanceRunReports, 0xFF);
        SetLightingRuntimeAllocator(nullptr);
        DestroyFileSystem();
        LightingSceneFixture::TearDown();
    }

    // One frame of the player's lighting, its work finished.
    int SolvesOfOneFrame()
    {
        const int before = g_CubeMapSolves.load();
        manager->Update();
        manager->updater->FinishPendingWork();
        return g_CubeMapSolves.load() - before;
    }

    // The instance's six faces as the surface holds them: four halves a texel.
    std::vector<float> FaceValues()
    {
        auto* runtime = dynamic_cast<RuntimeLightingUpdateManager*>(manager->updater);
        LightingHostSurface* surface =
            runtime ? runtime->Context()->InstanceSurface(ToLightingObjectId(SampleLightingInstanceId())) : nullptr;
        if (!surface)
            return {};
        const auto* texels = static_cast<const uint16_t*>(surface->Accessor()->LevelTexels(0));
        std::vector<float> values(size_t(6 * 4 * kSampleInstanceFaceSize * kSampleInstanceFaceSize));
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = HalfBitsToFloat(texels[i]);
        return values;
    }

    void ExpectFacesHold(float light, const std::string& perFrame)
    {
        const std::vector<float> faces = FaceValues();
        ASSERT_FALSE(faces.empty()) << "the instance has no surface";
        size_t plausible = 0;
        for (size_t texel = 0; texel < faces.size() / 4; ++texel)
        {
            bool near = true;
            for (int channel = 0; channel < 3; ++channel)
                near = near && std::fabs(faces[4 * texel + channel] - light) < 0.01f;
            plausible += near ? 1 : 0;
        }
        EXPECT_EQ(faces.size() / 4, plausible) << "the first texel holds " << faces[0] << " " << faces[1] << " "
                                               << faces[2] << ", not " << light << "; solves per frame: " << perFrame;
    }

    HeapLightingAllocator heap;
    TempDir dir;
    std::string scenePath;
    BakedLightingSettings* settings = nullptr;
    Scene* scene = nullptr;
    LightingManager* manager = nullptr;
};

TEST_F(SampleLightingInstanceRunTest, TheInstanceIsComposedWhileItsSystemChangesAndHoldsTheGroundsLight)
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
    settings->SetLightProbeData(probes);
    SetManager(kBakedLightingSettingsSlot, settings);
    Entity* sunEntity = nullptr;
    Light* sun = MakeLight(kLightDirectional, Vector3(0, 10, 0), &sunEntity);
    sun->SetIntensity(1.0f);
    sun->SetIndirectFactor(1.0f);
    TransformOf(sunEntity)->SetLocalRotation(EulerToQuaternion(Vector3(55.0f, -35.0f, 0.0f) * kSampleDegrees));

    ASSERT_TRUE(manager->LoadSceneLightingData(scene->GetHandle()));
    std::vector<int> solves;
    for (int frame = 0; frame < 30; ++frame)
        solves.push_back(SolvesOfOneFrame());
    std::string perFrame;
    for (int n : solves)
        perFrame += std::to_string(n) + " ";
    // Added pending, the instance is solved on its first frame; each frame
    // solves it at most once (its update interval is 1), and once the
    // system's result holds still it is skipped.
    EXPECT_EQ(1, solves.front()) << perFrame;
    for (int n : solves)
        EXPECT_LE(n, 1) << perFrame;
    EXPECT_EQ(0, solves.back()) << perFrame;

    // Every texel holds its leaf's light: a white sun of intensity 1 falling
    // at 55 degrees gives sin 55 degrees in each channel.
    ExpectFacesHold(std::sin(55.0f * kSampleDegrees), perFrame);

    // A dimmer sun changes the system's result: the instance is due again,
    // solved, and skipped once more when the result holds still.
    sun->SetIntensity(0.5f);
    solves.clear();
    perFrame.clear();
    for (int frame = 0; frame < 30; ++frame)
        solves.push_back(SolvesOfOneFrame());
    int total = 0;
    for (int n : solves)
    {
        perFrame += std::to_string(n) + " ";
        total += n;
        EXPECT_LE(n, 1) << perFrame;
    }
    EXPECT_GE(total, 1) << perFrame;
    EXPECT_EQ(0, solves.back()) << perFrame;
    // The intensity is a gamma-space factor of the light's colour.
    ExpectFacesHold(SrgbToLinear(0.5f) * std::sin(55.0f * kSampleDegrees), perFrame);

    delete manager;
    manager = nullptr;
    settings->SetLightProbeData(nullptr);
    SetManager(kBakedLightingSettingsSlot, nullptr);
    settings = nullptr;
}

} // namespace
