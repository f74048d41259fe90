// A scene with one system in one 64 x 64 lightmap and one probe set, its data
// laid out by the lighting data writer as the sample generator writes it,
// loaded through the runtime's own update manager and stepped frame by frame.
#include "LightingSceneFixture.h"
#include "../../gfx/shaders/RuntimeShaderFixture.h"
#include "../../gfx/shaders/ShaderFileFixture.h"
#include "app/SharedOperations.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "tools/builtin/BuiltinVulkanPrograms.h"
#include "tools/builtin/GLSLShaderFile.h"

#include "core/containers/EventCallbackLists.h"
#include "files/FileSystem.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingDataFileNames.h"
#include "lighting/integration/LightingDataFiles.h"
#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/integration/LightingRuntimeInstanceHooks.h"
#include "lighting/integration/LightingRuntimeUpdateManager.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/kernels/OutputCompose.h"
#include "lighting/integration/LightingRealtimeLights.h"
#include "lighting/integration/LightingRuntimeCalls.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/kernels/SystemInputBuffers.h"
#include "lighting/kernels/TexelCodecs.h"
#include "lighting/runtime/kernels/LightingOutputArrays.h"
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
#include "core/memory/NewTagged.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "lighting/debug/LightingDebugViews.h"
#include "lighting/integration/LightingDebugView.h"
#include "platform/vulkan/VulkanLoader.h"
#include "support/FixedDisplay.h"
#include "support/VulkanTestEnvironment.h"

#include <array>
#include <cmath>
#include <cstring>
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
        Shader::Register();
        GraphicsOptions::Register();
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
    // skyEntries above 0: the lightmap and the first probe gather the sky too.
    void WriteData(int32_t skyEntries = 0)
    {
        namespace loadable = loadable_lighting_data;
        const loadable::SystemFileSet system =
            loadable::SystemFiles(kSystemId.m_Bytes, uint16_t(kLightmapSide), uint16_t(kLightmapSide), skyEntries);
        WriteFile(kSystemKey, kSystemInputExtension, true, system.input);
        WriteFile(kSystemKey, kRadiosityExtension, true, system.radiosity);
        WriteFile(kSystemKey, kMaterialExtension, false, system.material);
        WriteFile(kSystemKey, kRawLightingBlobExtension, false, system.rawBlob);
        WriteFile(kSystemKey, kRuntimeObjectExtension, false, system.runtimeObject);
        WriteFile(kSystemKey, kValueTableExtension, false, system.valueGrid);
        const loadable::ProbeSetFileSet probeSet =
            loadable::ProbeSetFiles(kProbeSetId.m_Bytes, kProbes, kSystemId.m_Bytes, skyEntries);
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
    // The debug view's shader of that name with the player's own Vulkan
    // programs, listed in the project's shader table.
    void ListVulkanDebugShader(GraphicsOptions& options, const char* name, const VulkanPassPrograms& programs,
                               uint32_t channels, const std::vector<StoredProperty>& properties)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        std::string error;
        ASSERT_TRUE(WriteGLSLShaderBytes(bytes, name,
                                         {{ShaderTagRegistry::Intern("Always"), kPositionOnlyGLSLProgram, channels,
                                           GLSLBlend::Copy, &programs}},
                                         properties, true, error))
            << error;
        Shader* shader = MakeShader();
        shader->SetName(name);
        ReadShader(*shader, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        shader->EnsureBuilt();
        debugShaders.push_back(shader->GetInstanceId());
        options.GetShaderTable().entries[shader->GetInstanceId()] = String(name);
        options.GetShaderTable().RebuildNameIndex();
    }
    // The lightmap's pixels as the manager last uploaded them.
    std::vector<PackedColor> LightmapPixels()
    {
        std::vector<PackedColor> pixels(size_t(kLightmapSide * kLightmapSide));
        const LightmapTextureSet* set = manager->textureSetByLightmapId.begin()->second;
        auto* lightmap = static_cast<Texture2D*>(FindLiveObject(set->textureIds[0]));
        EXPECT_TRUE(lightmap && lightmap->GetPixels32(0, pixels.data(), int32_t(pixels.size())));
        return pixels;
    }
    // A lightmap texel's shared-exponent word, channel c's (0 red, 1 green,
    // 2 blue) nine mantissa bits scaled by its five exponent bits.
    static float TexelChannel(const PackedColor& p, int c)
    {
        const uint32_t word = uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16 | uint32_t(p.a) << 24;
        return float((word >> (9 * c)) & 0x1FFu) * std::ldexp(1.0f, int(word >> 27) - 24);
    }
    // The sum of the first probe's blue coefficients.
    float FirstProbeBlue() const
    {
        const float* first = reinterpret_cast<const float*>(&manager->probeCoefficients[0]);
        float sum = 0.0f;
        for (int i = 0; i < 9; ++i)
            sum += std::fabs(first[18 + i]);
        return sum;
    }
    void RunFrames(int frames)
    {
        for (int frame = 0; frame < frames; ++frame)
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
    std::vector<InstanceId> debugShaders;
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

// A system parameter set through the world the manager made weighs every
// cluster's output by its byte: half-way gives half the light (through the
// neutral white colour), and the lightmap follows; 0 brings it back.
TEST_F(LightingSceneDataRunTest, ASystemParameterWeighsTheSystemsOutputAndItsLightmap)
{
    // The parameter's value is written into the state through these.
    InstallLightingRuntimeInstanceHooks();
    RunLitFrames();
    LightingSystem* system = manager->systemById[kSystemId];
    ASSERT_NE(nullptr, system);
    ASSERT_NE(nullptr, system->ParameterState());
    const auto firstCell = [system]
    {
        const void* front = system->FrontResult();
        return front ? reinterpret_cast<const float*>(static_cast<const uint8_t*>(front) + kComposeArrayHeaderSize)[0]
                     : -1.0f;
    };
    const auto lightmapRed = [this] { return TexelChannel(LightmapPixels()[0], 0); };
    class ParameterCall : public LightingCommand
    {
    public:
        explicit ParameterCall(float value) : m_Value(value) {}
        bool Execute(LightingWorldOperations& world) override
        {
            if (auto* target = dynamic_cast<LightingWorld*>(&world))
                target->SetSystemParameter(ToLightingObjectId(kSystemId), m_Value);
            return true;
        }

    private:
        float m_Value;
    };
    const float full = firstCell();
    const float fullRed = lightmapRed();
    ASSERT_GT(full, 0.0f);
    ASSERT_GT(fullRed, 0.0f);

    ParameterCall half(0.5f);
    PostRuntimeCall(*manager->updater->GetWorld(), half);
    RunFrames(30);
    EXPECT_EQ(127, static_cast<const ClusterByteBuffer*>(system->ParameterState())->Data()[0]);
    EXPECT_NEAR(full * (1.0f - 127.0f / 255.0f), firstCell(), full * 0.01f);
    EXPECT_LT(lightmapRed(), fullRed);

    ParameterCall none(0.0f);
    PostRuntimeCall(*manager->updater->GetWorld(), none);
    RunFrames(30);
    EXPECT_NEAR(full, firstCell(), full * 0.01f);
    EXPECT_EQ(std::vector<std::string>{}, Errors());
    delete manager;
    manager = nullptr;
    UninstallLightingRuntimeInstanceHooks();
}

// A scene lit only by a flat blue sky: the ground's lightmap and the probe
// that sees the sky take its blue within some frames, and lose it again once
// the sky is taken away.
TEST_F(LightingSceneDataRunTest, AFlatBlueSkyLightsTheLightmapAndTheProbeUntilItIsCleared)
{
    LogCapture log;
    // The world's cube maps update their environment buffers through these.
    InstallLightingRuntimeInstanceHooks();
    WriteData(loadable_lighting_data::SkyEntryCount(manager->environmentResolution));
    options->SetAmbientMode(kAmbientFlat);
    options->SetAmbientSkyColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
    ASSERT_TRUE(manager->LoadSceneLightingData(scene->GetHandle()));
    RunFrames(30);
    EXPECT_EQ(std::vector<std::string>{}, Errors());

    size_t blue = 0, other = 0;
    for (const PackedColor& p : LightmapPixels())
    {
        blue += TexelChannel(p, 2) > 0.0f ? 1 : 0;
        other += TexelChannel(p, 0) > 0.0f || TexelChannel(p, 1) > 0.0f ? 1 : 0;
    }
    EXPECT_EQ(size_t(kLightmapSide * kLightmapSide), blue);
    EXPECT_EQ(0u, other) << "nothing but the blue sky lights the ground";
    ASSERT_EQ(size_t(kProbes), size_t(manager->probeCoefficients.size()));
    EXPECT_GT(FirstProbeBlue(), 0.0f);

    manager->updater->ClearEnvironment(manager->environmentId);
    RunFrames(30);
    size_t stillBlue = 0;
    for (const PackedColor& p : LightmapPixels())
        stillBlue += TexelChannel(p, 2) > 0.0f ? 1 : 0;
    EXPECT_EQ(0u, stillBlue);
    EXPECT_EQ(0.0f, FirstProbeBlue());
    EXPECT_EQ(std::vector<std::string>{}, Errors());
    delete manager;
    manager = nullptr;
    UninstallLightingRuntimeInstanceHooks();
}

// Once nothing it reads changes, a system's lightmap solve is skipped: its
// solve count stays; a light that changes has it solved again.
TEST_F(LightingSceneDataRunTest, AnUnchangedSystemIsNotSolvedAgainAndAChangedOneIs)
{
    Entity* sunEntity = nullptr;
    Light* sun = MakeLight(kLightDirectional, Vector3(0, 10, 0), &sunEntity);
    sun->GetSettings().bakeMode = kRealtimeLightModeMask;
    sun->SetIndirectFactor(1.0f);
    sun->SetIntensity(1.0f);
    TransformOf(sunEntity)->SetLocalRotation(EulerToQuaternion(Vector3(kRunHalfPi, 0, 0)));
    ASSERT_TRUE(manager->LoadSceneLightingData(scene->GetHandle()));
    LightingSystem* system = manager->systemById[kSystemId];
    ASSERT_NE(nullptr, system);
    ASSERT_NE(nullptr, system->SolverState()) << "the system keeps its gather's state";
    RunFrames(60);
    const uint64_t settled = system->SolveCount();
    EXPECT_GT(settled, 0u);
    RunFrames(5);
    EXPECT_EQ(settled, system->SolveCount());

    sun->SetIntensity(0.25f);
    RunFrames(5);
    EXPECT_GT(system->SolveCount(), settled);
}

// The albedo captured for the system's clusters, handed over to the
// runtime, is what the clusters reflect: a grey ground gives back less of the
// sun than the neutral white it starts with, and the lightmap follows.
TEST_F(LightingSceneDataRunTest, TheHandedOverAlbedoIsWhatTheClustersReflect)
{
    RunLitFrames();
    LightingSystem* system = manager->systemById[kSystemId];
    ASSERT_NE(nullptr, system);
    const auto firstCell = [system]
    {
        const void* front = system->FrontResult();
        return front ? reinterpret_cast<const float*>(static_cast<const uint8_t*>(front) + kComposeArrayHeaderSize)[0]
                     : -1.0f;
    };
    const auto lightmapRed = [this]
    {
        const LightmapTextureSet* set = manager->textureSetByLightmapId.begin()->second;
        auto* lightmap = static_cast<Texture2D*>(FindLiveObject(set->textureIds[0]));
        std::vector<PackedColor> pixels(size_t(kLightmapSide * kLightmapSide));
        EXPECT_TRUE(lightmap && lightmap->GetPixels32(0, pixels.data(), int32_t(pixels.size())));
        return TexelChannel(pixels[0], 0);
    };
    const float white = firstCell();
    const float whiteRed = lightmapRed();
    EXPECT_GT(whiteRed, 0.0f);
    ASSERT_GT(white, 0.0f);

    // The input buffers as the rebuild fills them, one texel per cluster:
    // half-way grey in the albedo's square-root coding, a quarter of the light.
    ASSERT_NE(nullptr, system->OutputBuffers());
    ASSERT_NE(nullptr, system->OutputBuffers()->ColourArray());
    const auto clusters = uint32_t(OutputArrayCount(system->OutputBuffers()->ColourArray()));
    ASSERT_GT(clusters, 0u);
    std::vector<uint64_t> albedoWords(AlbedoInputBufferBytes(clusters) / 8 + 1);
    std::vector<uint64_t> emissionWords(EmissionInputBufferBytes(clusters) / 8 + 1);
    void* albedo = InitAlbedoInputBuffer(1, 2, clusters, albedoWords.data());
    void* emission = InitEmissionInputBuffer(1, 2, clusters, emissionWords.data());
    for (uint32_t t = 0; t < clusters; ++t)
    {
        const uint8_t grey[4] = {128, 128, 128, 255};
        std::memcpy(static_cast<uint8_t*>(albedo) + kInputBufferHeaderBytes + size_t(t) * 4, grey, 4);
    }
    // A buffer that does not hold one texel per cluster is not taken.
    std::vector<uint64_t> shortWords(AlbedoInputBufferBytes(clusters - 1) / 8 + 1);
    void* shortAlbedo = InitAlbedoInputBuffer(1, 2, clusters - 1, shortWords.data());
    for (void* handed : {shortAlbedo, albedo})
    {
        SystemCall24 call(kSystemId, {0, reinterpret_cast<uint64_t>(handed), reinterpret_cast<uint64_t>(emission)},
                          &LightingSystem::HandOverInput);
        PostRuntimeCall(*manager->updater->GetWorld(), call);
        manager->updater->FinishPendingWork();
        if (handed == shortAlbedo)
        {
            EXPECT_NE(shortAlbedo, system->OutputBuffers()->Source().colour);
        }
    }
    for (int frame = 0; frame < 30; ++frame)
        manager->Update();
    manager->updater->FinishPendingWork();
    manager->Update();

    ASSERT_NE(nullptr, system->OutputBuffers());
    const uint8_t* colour = static_cast<const uint8_t*>(system->OutputBuffers()->ColourArray());
    ASSERT_NE(nullptr, colour);
    EXPECT_EQ(128, colour[32]) << "the clusters' colour is the captured albedo";
    const float grey = firstCell();
    EXPECT_GT(grey, 0.0f);
    EXPECT_LT(grey, white * 0.5f);
    EXPECT_LT(lightmapRed(), whiteRed);
    // The runtime reads the buffers until the system goes.
    delete manager;
    manager = nullptr;
}

// Buffers of one texel per sample point (the ground's eight, four to each of
// its two leaves) handed over as the rebuild hands them: each leaf reflects
// the mean colour of its four texels, so its solved light takes that colour's
// ratio. Pairing data that does not add up (a leaf byte counting more groups
// than the ground has points) is said once and leaves the clusters white.
TEST_F(LightingSceneDataRunTest, TexelsOfEverySamplePointAreReflectedAsTheirLeafsMeanColour)
{
    LogCapture log;
    RunLitFrames();
    LightingSystem* system = manager->systemById[kSystemId];
    ASSERT_NE(nullptr, system);
    ASSERT_NE(nullptr, system->OutputBuffers());
    const auto cell = [system](int32_t index)
    {
        std::array<float, 3> rgb{-1.0f, -1.0f, -1.0f};
        const auto* front = static_cast<const uint8_t*>(system->FrontResult());
        if (!front)
            return rgb;
        const uint8_t* entries = front + kComposeArrayHeaderSize;
        for (size_t k = 0; k < 3; ++k)
        {
            if (ComposeArrayFormat(front) == 1)
            {
                uint16_t half;
                std::memcpy(&half, entries + 8 * size_t(index) + 2 * k, 2);
                rgb[k] = HalfBitsToFloat(half);
            }
            else
                std::memcpy(&rgb[k], entries + 16 * size_t(index) + 4 * k, 4);
        }
        return rgb;
    };
    const auto clusterColour = [system](int32_t index)
    {
        std::array<uint8_t, 4> bytes{};
        std::memcpy(bytes.data(), OutputArrayElements(system->OutputBuffers()->ColourArray()) + 4 * index, 4);
        return bytes;
    };
    const std::array<float, 3> white = cell(0);
    ASSERT_GT(white[0], 0.0f);
    EXPECT_FLOAT_EQ(white[0], white[1]);

    constexpr uint32_t kPoints = loadable_lighting_data::kLitPointCount;
    std::vector<uint64_t> albedoWords(AlbedoInputBufferBytes(kPoints) / 8 + 1);
    std::vector<uint64_t> emissionWords(EmissionInputBufferBytes(kPoints) / 8 + 1);
    void* albedo = InitAlbedoInputBuffer(1, 2, kPoints, albedoWords.data());
    void* emission = InitEmissionInputBuffer(1, 2, kPoints, emissionWords.data());
    // The first leaf's texels red, half of them with half of green in
    // linear light (its square-root code 181): the mean holds a quarter of
    // green, code 128. The second leaf's texels blue.
    for (uint32_t t = 0; t < kPoints; ++t)
    {
        const uint8_t first[4] = {255, uint8_t(t % 2 ? 181 : 0), 0, 255};
        const uint8_t second[4] = {0, 0, 255, 255};
        std::memcpy(static_cast<uint8_t*>(albedo) + kInputBufferHeaderBytes + 4 * t, t < 4 ? first : second, 4);
    }
    const auto handOver = [&]
    {
        SystemCall24 call(kSystemId, {0, reinterpret_cast<uint64_t>(albedo), reinterpret_cast<uint64_t>(emission)},
                          &LightingSystem::HandOverInput);
        PostRuntimeCall(*manager->updater->GetWorld(), call);
        manager->updater->FinishPendingWork();
    };

    auto* core = static_cast<uint8_t*>(static_cast<const SystemInputData*>(system->Data())->core.data);
    uint32_t table;
    std::memcpy(&table, core + 68, 4);
    uint8_t& firstLeafGroups = core[table + 16];
    ASSERT_EQ(1, firstLeafGroups);
    firstLeafGroups = 2;
    handOver();
    handOver();
    RunFrames(30);
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find("keep reflecting white")) << errors[0];
    EXPECT_EQ((std::array<uint8_t, 4>{255, 255, 255, 255}), clusterColour(0));
    EXPECT_EQ(white, cell(0));

    firstLeafGroups = 1;
    handOver();
    RunFrames(30);
    EXPECT_EQ(1u, Errors().size());
    EXPECT_EQ((std::array<uint8_t, 4>{255, 128, 0, 255}), clusterColour(0));
    EXPECT_EQ((std::array<uint8_t, 4>{0, 0, 255, 255}), clusterColour(1));
    const std::array<float, 3> reddish = cell(0);
    const std::array<float, 3> blue = cell(1);
    EXPECT_NEAR(white[0], reddish[0], white[0] * 0.02f);
    EXPECT_NEAR(0.25f, reddish[1] / reddish[0], 0.01f);
    EXPECT_EQ(0.0f, reddish[2]);
    EXPECT_EQ(0.0f, blue[0]);
    EXPECT_EQ(0.0f, blue[1]);
    EXPECT_GT(blue[2], 0.0f);
    // The runtime reads the buffers until the system goes.
    delete manager;
    manager = nullptr;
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
// The debug view of the lit lightmap previewed with the player's own debug
// shader programs through the Vulkan device on lavapipe: the picture inside the frame
// holds light in every pixel.
TEST_F(LightingSceneDataRunTest, TheLitLightmapsDebugViewPreviewReadsBackFromTheVulkanDeviceNotBlack)
{
    GANNET_REQUIRE_LAVAPIPE();
    constexpr int32_t kSurface = kLightmapSide + 2 * (kPreviewBorder + kPreviewMargin);
    FixedDisplay screen{kSurface, kSurface};
    SetDisplayManager(&screen);
    CreateTextureIdMap();
    VertexFormatCache::Destroy();
    InstallVulkanDeviceCreators();
    auto* vk = static_cast<VulkanGraphicsDevice*>(CreateVulkanGraphicsDevice());
    ASSERT_NE(nullptr, vk);
    SetMainGraphicsDevice(vk);
    SetThreadGraphicsDevice(vk);
    BindBackBufferAsTarget(*vk);
    RenderSurface* target =
        vk->CreateRenderColorSurface(vk->CreateTextureId(nullptr), kSurface, kSurface, 1, 1, kTexDim2D, 0, 0);
    ASSERT_NE(nullptr, target);
    auto* options = static_cast<GraphicsOptions*>(
        CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ASSERT_NE(nullptr, options);
    SetManager(kGraphicsOptionsSlot, options);
    ListVulkanDebugShader(*options, kLightingPreviewShaderName, LightingPreviewVulkanPrograms(), (1u << 0) | (1u << 3),
                          {MakeShaderProperty(kLightingPreviewTextureProperty, 4),
                           MakeShaderProperty(kLightingPreviewDecodeProperty, 2),
                           MakeShaderProperty(kLightingPreviewExposureProperty, 1),
                           MakeShaderProperty(kLightingPreviewGammaProperty, 2)});
    ListVulkanDebugShader(*options, kLightingSolidColourShaderName, LightingSolidColourVulkanPrograms(), 1u << 0,
                          {MakeShaderProperty(kLightingDebugColourProperty, 0, 1.0f, 1.0f, 1.0f, 1.0f)});
    ForgetLightingDebugMaterials();
    RunLitFrames();

    Texture2D* view = manager->CreateDebugTexture(kSystemId, kDebugModeOutput0);
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(kLightmapSide, view->GetDataWidth());
    vk->SetRenderTargets(target, nullptr);
    vk->SetViewport(RectInt{0, 0, kSurface, kSurface});
    vk->Clear(kClearColor | kClearDepth, Color(0, 0, 0, 1), 1.0f, 0);
    DrawLightingDebugView(view, 0, nullptr, 0, 0.0f);
    std::vector<uint8_t> pixels(size_t(kSurface) * kSurface * 4, 0);
    vk->SetRenderTargets(target, nullptr);
    ASSERT_TRUE(vk->ReadPixelsToBytes(0, 0, kSurface, kSurface, pixels.data()));
    constexpr int32_t kInner = kPreviewBorder + kPreviewMargin;
    size_t lit = 0;
    for (int32_t y = kInner; y < kInner + kLightmapSide; ++y)
        for (int32_t x = kInner; x < kInner + kLightmapSide; ++x)
        {
            const uint8_t* p = &pixels[(size_t(y) * kSurface + size_t(x)) * 4];
            lit += (p[0] | p[1] | p[2]) != 0 ? 1 : 0;
        }
    EXPECT_EQ(size_t(kLightmapSide * kLightmapSide), lit);

    // The textures and the shaders' programs go before the device.
    DestroySceneObject(view);
    delete manager;
    manager = nullptr;
    ForgetLightingDebugMaterials();
    for (InstanceId id : debugShaders)
        RemoveShaderPasses(id);
    SetManager(kGraphicsOptionsSlot, nullptr);
    DestroySceneObject(options);
    vk->DestroyRenderSurface(target);
    VertexFormatCache::Destroy();
    SetThreadGraphicsDevice(nullptr);
    SetMainGraphicsDevice(&device);
    DeleteTagged(vk, kGraphicsDeviceCategory);
    DestroyTextureIdMap();
    ShutdownVulkanContext();
    SetVulkanLibraryName(nullptr);
    SetDisplayManager(nullptr);
}
} // namespace scene_data_run_test
