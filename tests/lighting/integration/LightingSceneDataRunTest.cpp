// A scene with one system in one 64 x 64 lightmap and one probe set, its data
// laid out by the lighting data writer as the sample generator writes it,
// loaded through the runtime's own update manager and stepped frame by frame.
#include "LightingSceneFixture.h"

#include "core/containers/EventCallbackLists.h"
#include "files/FileSystem.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingDataFileNames.h"
#include "lighting/integration/LightingDataFiles.h"
#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/integration/LightingRuntimeUpdateManager.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/kernels/OutputCompose.h"
#include "lighting/integration/LightingRealtimeLights.h"
#include "math/Quaternion.h"
#include "lighting/runtime/objects/LightingOutputBuffers.h"
#include "lighting/runtime/objects/LightingSurfaceSet.h"
#include "lighting/runtime/objects/LightingSystem.h"
#include "lighting/writer/LoadableLightingData.h"
#include "resources/Scene.h"
#include "resources/SceneManager.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "support/LogCapture.h"
#include "support/OpenGLTestDevice.h"
#include "support/TempDir.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace scene_data_run_test
{
Hash128 RunHash(uint8_t seed)
{
    Hash128 h;
    for (int i = 0; i < 16; ++i)
        h.m_Bytes[i] = uint8_t(i == 0 ? seed : 0x60 + i);
    return h;
}

const Hash128 kSystemId = RunHash(0x11);
const Hash128 kSystemKey = RunHash(0x12);
const Hash128 kLightmapId = RunHash(0x13);
const Hash128 kProbeSetKey = RunHash(0x14);
const Hash128 kProbeSetId = RunHash(0x15);
constexpr int32_t kLightmapSide = 64;
constexpr int32_t kProbes = 2;
// Reading a device texture back: its colour attachment, RGBA8.
constexpr uint32_t kRunColorAttachment = 0x8CE0;
constexpr uint32_t kRunReadRgba = 0x1908;
// Straight down, about the x axis.
constexpr float kRunHalfPi = 1.57079632679f;

int g_RunProbeEvents = 0;
void CountRunProbeEvent()
{
    ++g_RunProbeEvents;
}

bool QuietRunReports(int32_t, int32_t, const char*)
{
    return true;
}

class LightingSceneDataRunTest : public LightingSceneFixture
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
        RegisterReportHandler(QuietRunReports, 0xFF);
        InstallRuntimeLightingUpdateManager();
        InstallLightingRuntimeDataHooks();
        g_RunProbeEvents = 0;
        GetEventCallbackLists().lists[kLightProbeDataChangedEvent].Register(&CountRunProbeEvent, nullptr);

        settings = Make<BakedLightingSettings>();
        SetManager(kBakedLightingSettingsSlot, settings);
        settings->GetLightingParameters().flagB = true;
        settings->SetUpdateShare(25);
        ground = Make<RigidMeshRenderer>();
        PrecomputedLightingMap& map = settings->GetPrecomputedLightingMap();
        PrecomputedLightingRendererRecord renderer;
        renderer.renderer = ground->GetInstanceId();
        renderer.scaleOffset = Vector4(1, 1, 0, 0);
        map.renderers.PushBack(renderer);
        PrecomputedLightingSystemRecord system;
        system.rendererCount = 1;
        system.firstHash = kSystemId;
        system.secondHash = kSystemKey;
        map.systems.PushBack(system);
        map.atlases.PushBack(PrecomputedLightingAtlasRecord{uint32_t(kLightmapSide), kLightmapId, 0});
        map.hashes.PushBack(kProbeSetKey);
        ASSERT_TRUE(map.IndicesHold());

        probes = Make<LightProbeData>();
        ProbeCellData& cells = probes->GetCells();
        for (int i = 0; i < kProbes; ++i)
        {
            cells.mesh.positions.PushBack(Vector3(float(i), 1, 0));
            cells.mesh.hullNormals.PushBack(Vector3(0, 1, 0));
            probes->GetCoefficients().PushBack(SphericalHarmonics9{});
            probes->GetOcclusion().PushBack(ProbeOcclusion{});
        }
        cells.groups.PushBack(ProbeGroupRecord{kProbeSetKey, 0, kProbes});
        ASSERT_TRUE(probes->Validate());
        settings->SetLightProbeData(probes);

        const std::filesystem::path scenePath = dir.Path() / "Scenes" / "Main.scene";
        dataFolder = MakeSceneLightingDataPath(String(scenePath.string().c_str())).c_str();
        WriteData();
        scene = GetSceneManager()->CreateEmptyScene();
        scene->SetPath(scenePath.string().c_str(), Hash128{});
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
        settings->SetLightProbeData(nullptr);
        SetManager(kBakedLightingSettingsSlot, nullptr);
        GetEventCallbackLists().lists[kLightProbeDataChangedEvent].Unregister(&CountRunProbeEvent);
        SetLightingUpdateManagerClass(nullptr);
        SetLightingWorldFactory(nullptr);
        UnregisterReportHandler(QuietRunReports, 0xFF);
        SetLightingRuntimeAllocator(nullptr);
        DestroyFileSystem();
        LightingSceneFixture::TearDown();
    }

    void WriteFile(const Hash128& key, const char* extension, bool suffixed, const std::vector<uint8_t>& bytes)
    {
        const String name = MakeLightingDataFileName(
            key, LightingDataFileExtension(extension, suffixed, kRegisteredLightingDataVariant));
        const std::filesystem::path path = dataFolder / name.c_str();
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void WriteData()
    {
        namespace loadable = loadable_lighting_data;
        const loadable::SystemFileSet system =
            loadable::SystemFiles(kSystemId.m_Bytes, uint16_t(kLightmapSide), uint16_t(kLightmapSide));
        WriteFile(kSystemKey, kSystemInputExtension, true, system.input);
        WriteFile(kSystemKey, kRadiosityExtension, true, system.radiosity);
        WriteFile(kSystemKey, kMaterialExtension, false, system.material);
        WriteFile(kSystemKey, kRawLightingBlobExtension, false, system.rawBlob);
        WriteFile(kSystemKey, kRuntimeObjectExtension, false, system.runtimeObject);
        WriteFile(kSystemKey, kValueTableExtension, false, system.valueGrid);
        const loadable::ProbeSetFileSet probeSet = loadable::ProbeSetFiles(kProbeSetId.m_Bytes, kProbes, kSystemId.m_Bytes);
        WriteFile(kProbeSetKey, kProbeSetExtension, true, probeSet.probeSet);
        WriteFile(kProbeSetKey, kProbeRecordsExtension, false, probeSet.records);
    }
    // A sun shining straight down on the ground, then 30 frames and the last
    // results committed.
    void RunLitFrames()
    {
        Entity* sunEntity = nullptr;
        Light* sun = MakeLight(kLightDirectional, Vector3(0, 10, 0), &sunEntity);
        sun->GetSettings().bakeMode = kRealtimeLightModeMask;
        sun->SetIndirectFactor(1.0f);
        sun->SetIntensity(1.0f);
        TransformOf(sunEntity)->SetLocalRotation(EulerToQuaternion(Vector3(kRunHalfPi, 0, 0)));
        ASSERT_TRUE(manager->LoadSceneLightingData(scene->GetHandle()));
        for (int frame = 0; frame < 30; ++frame)
            manager->Update();
        manager->updater->FinishPendingWork();
        manager->Update();
    }
    static std::vector<std::string> Errors()
    {
        std::vector<std::string> errors;
        for (const LogCapture::Record& record : LogCapture::Records())
            if (record.mode & 1)
                errors.push_back(record.message);
        return errors;
    }

    HeapLightingAllocator heap;
    TempDir dir;
    std::filesystem::path dataFolder;
    BakedLightingSettings* settings = nullptr;
    LightProbeData* probes = nullptr;
    RigidMeshRenderer* ground = nullptr;
    Scene* scene = nullptr;
    LightingManager* manager = nullptr;
};

TEST_F(LightingSceneDataRunTest, TheWrittenDataLoadsIntoTheRuntimeAndItsFramesRunWithoutALightingError)
{
    LogCapture log;
    ASSERT_TRUE(manager->LoadSceneLightingData(scene->GetHandle()));
    EXPECT_EQ(std::vector<std::string>{}, Errors());

    // The runtime holds the system with its output in the lightmap, and the
    // probe set writing into the scene's two probes.
    ASSERT_NE(nullptr, manager->updater);
    ASSERT_EQ(1u, manager->systemById.count(kSystemId));
    EXPECT_NE(nullptr, manager->systemById[kSystemId]);
    // Its texels are the input's sample points.
    EXPECT_LT(0, manager->GetSystemTexelCount(kSystemId));
    EXPECT_EQ(1u, manager->probeSetById.count(kProbeSetId));
    EXPECT_EQ(uint32_t(kProbes), manager->probeCoefficients.size());
    ASSERT_EQ(1u, manager->textureSetByLightmapId.size());
    const DynamicArray<AtlasTextureTriple>& published = settings->GetTextureTable().atlasTextures;
    ASSERT_EQ(1u, published.size());
    EXPECT_NE(0, published[0].textures[0]);

    // The probe set's first results are announced on the probe event list
    // within a few frames (the runtime works on its own threads meanwhile).
    for (int frame = 0; frame < 400 && g_RunProbeEvents == 0; ++frame)
    {
        manager->Update();
        if (g_RunProbeEvents == 0)
            manager->updater->FinishPendingWork();
    }
    EXPECT_EQ(1, g_RunProbeEvents);
    for (int frame = 0; frame < 30; ++frame)
        manager->Update();
    manager->updater->FinishPendingWork();
    EXPECT_EQ(std::vector<std::string>{}, Errors());
    EXPECT_EQ(1u, manager->systemById.count(kSystemId));
    EXPECT_EQ(1u, manager->probeSetById.count(kProbeSetId));

    // The update manager keeps the system due on every cycle, with the
    // colour its compose reads and the surface its lightmap solve writes.
    LightingSystem* system = manager->systemById[kSystemId];
    ASSERT_NE(nullptr, system);
    EXPECT_NE(0, system->LightTables().pendingUpdates);
    ASSERT_NE(nullptr, system->OutputBuffers());
    EXPECT_NE(nullptr, system->OutputBuffers()->ColourArray());
    ASSERT_NE(nullptr, system->ActiveSurfaceSet());
    EXPECT_NE(nullptr, system->ComposeLight());
}

// A light shining down on the ground: its clusters are lit, the lightmap
// solve gathers them into the system's surface and the frame update commits
// that into the lightmap's pixels.
TEST_F(LightingSceneDataRunTest, ALightOnTheGroundReachesTheLightmapsPixels)
{
    RunLitFrames();

    LightingSystem* system = manager->systemById[kSystemId];
    ASSERT_NE(nullptr, system);
    const void* front = system->FrontResult();
    ASSERT_NE(nullptr, front);
    const float* cells = reinterpret_cast<const float*>(static_cast<const uint8_t*>(front) + kComposeArrayHeaderSize);
    EXPECT_GT(cells[0], 0.0f);
    EXPECT_GT(cells[4], 0.0f);

    ASSERT_EQ(1u, manager->textureSetByLightmapId.size());
    const LightmapTextureSet* set = manager->textureSetByLightmapId.begin()->second;
    auto* lightmap = static_cast<Texture2D*>(FindLiveObject(set->textureIds[0]));
    ASSERT_NE(nullptr, lightmap);
    std::vector<PackedColor> pixels(size_t(kLightmapSide * kLightmapSide));
    ASSERT_TRUE(lightmap->GetPixels32(0, pixels.data(), int32_t(pixels.size())));
    size_t lit = 0;
    for (const PackedColor& p : pixels)
        lit += (p.r | p.g | p.b) != 0 ? 1 : 0;
    EXPECT_EQ(pixels.size(), lit);

    // The probes gather the same clusters: the first holds light, the second
    // (an empty entry) none.
    ASSERT_EQ(size_t(kProbes), size_t(manager->probeCoefficients.size()));
    const float* first = reinterpret_cast<const float*>(&manager->probeCoefficients[0]);
    float sum = 0.0f;
    for (size_t i = 0; i < sizeof(SphericalHarmonics9) / sizeof(float); ++i)
        sum += std::fabs(first[i]);
    EXPECT_GT(sum, 0.0f);
}

// The same lit lightmap uploaded to the OpenGL device (llvmpipe) and read
// back from the device texture: every texel holds light.
TEST_F(LightingSceneDataRunTest, TheLitLightmapReadsBackFromTheOpenGLDeviceNotBlack)
{
    if (const std::string why = OpenGLUnavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    CreateTextureIdMap();
    BeginOpenGLDeviceTest();
    OpenGLDevice* gl = MakeOpenGLTestDevice();
    ASSERT_NE(nullptr, gl);
    SetMainGraphicsDevice(gl);
    SetThreadGraphicsDevice(gl);
    RunLitFrames();

    std::vector<uint8_t> rgba;
    ASSERT_EQ(1u, manager->textureSetByLightmapId.size());
    const LightmapTextureSet* set = manager->textureSetByLightmapId.begin()->second;
    if (const auto* lightmap = static_cast<Texture2D*>(FindLiveObject(set->textureIds[0])))
        if (const auto name = GLuint(uintptr_t(gl->GetNativeTexturePointer(lightmap->GetTextureId()))))
        {
            rgba.assign(size_t(kLightmapSide) * kLightmapSide * 4, 0);
            GLApi& api = gl->GetApi();
            GLContextName framebuffer = api.GenFramebuffer();
            api.BindFramebuffer(1, framebuffer);
            api.gl.glFramebufferTexture2D(gl::kReadFramebuffer, kRunColorAttachment, gl::kTexture2D, name, 0);
            api.gl.glReadPixels(0, 0, kLightmapSide, kLightmapSide, kRunReadRgba, gl::kUnsignedByte, rgba.data());
            api.DeleteFramebuffer(framebuffer, {0, uintptr_t(-1)});
        }
    size_t lit = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        lit += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0 ? 1 : 0;
    EXPECT_EQ(size_t(kLightmapSide * kLightmapSide), lit);

    // The textures go before the device that holds them.
    delete manager;
    manager = nullptr;
    SetThreadGraphicsDevice(nullptr);
    SetMainGraphicsDevice(&device);
    DestroyOpenGLTestDevice(gl);
    EndOpenGLDeviceTest();
    DestroyTextureIdMap();
}
} // namespace scene_data_run_test
