// The sample scene's precomputed lighting as the generator writes it, loaded
// through the lighting manager with the player's runtime hooks and stepped
// for 30 frames: the light volume the manager lays over the probe set's box
// is baked, its first cell holding the light of the probes round it. The
// player itself, on the null device, says so with "-log-light-volumes".
#include "lighting/integration/LightingSceneFixture.h"

#include "files/FileSystem.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingRuntimeCalls.h"
#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/integration/LightingRuntimeInstanceHooks.h"
#include "lighting/integration/LightingRuntimeUpdateManager.h"
#include "lighting/integration/LightingRuntimeVolumeHooks.h"
#include "lighting/integration/LightingUpdateManagerSetup.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/kernels/ProbeOctree.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "math/Quaternion.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "resources/Scene.h"
#include "resources/SceneManager.h"
#include "support/TempDir.h"
#include "tools/builtin/WrittenObjects.h"
#include "tools/sample/SampleLighting.h"
#include "tools/sample/SampleProject.h"
#include "tools/sample/SampleScene.h"
#include "tools/sample/SampleSceneObjects.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{

// Checks the baked light volume at two levels. The first fixture builds the lighting runtime in
// the test process, steps the manager over generated lighting data and recomputes the volume's
// first cell from the probes' own coefficients. The second runs a copy of the player as a separate
// process and parses the line it logs about the volume. The first depends on order: allocator and
// hooks are in place before the manager is made, and the manager is gone before they are removed.
int g_VolumeRunErrors = 0;
// The handler is a plain function with no fixture to reach, so its count is a global, which SetUp
// zeroes before registering it.
bool CountVolumeRunErrors(int32_t, int32_t, const char*)
{
    ++g_VolumeRunErrors;
    return true;
}

class SampleLightVolumeRunTest : public LightingSceneFixture
{
protected:
    // The base's classes stay registered, and the two added here are those of the stored objects
    // the test looks for.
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
        // The allocator is set before the hooks and the manager can need it. The heap is a fixture
        // member, so it outlives the TearDown that clears this pointer.
        SetLightingRuntimeAllocator(&heap);
        g_VolumeRunErrors = 0;
        RegisterReportHandler(CountVolumeRunErrors, 8 | 16);
        // The hooks the lighting module installs at start-up.
        InstallRuntimeLightingUpdateManager();
        InstallLightingRuntimeDataHooks();
        InstallLightingRuntimeInstanceHooks();
        InstallLightingRuntimeVolumeHooks();
        scenePath = (dir.Path() / "Assets" / "Cubes.scene").string();
        scene = GetSceneManager()->CreateEmptyScene();
        scene->SetPath(scenePath.c_str(), Hash128{});
        // Made last, with the hooks already installed: the test expects the manager's updater to
        // be the runtime one set up above.
        manager = new LightingManager;
    }
    void TearDown() override
    {
        // The manager goes first, while the hooks and the allocator it worked with are still
        // installed. After a complete test it is already null, and deleting null does nothing.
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
        // The hooks come off in the reverse of the order SetUp installed them.
        UninstallLightingRuntimeVolumeHooks();
        UninstallLightingRuntimeInstanceHooks();
        UninstallLightingRuntimeDataHooks();
        UnregisterReportHandler(CountVolumeRunErrors, 8 | 16);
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

TEST_F(SampleLightVolumeRunTest, TheProbeSetsLightVolumeIsBakedFromItsProbes)
{
    WrittenObjects made;
    std::vector<SceneObject*> stored;
    std::string error;
    RigidMeshRenderer* ground = Make<RigidMeshRenderer>();
    ASSERT_TRUE(AddSampleLighting(made, stored, *ground, kSampleProbeColor, error)) << error;
    ASSERT_TRUE(WriteSampleLightingData("", scenePath, error)) << error;
    LightProbeData* probes = nullptr;
    // The two objects are picked out by type, not by position; were there several of one type, the
    // last would be kept.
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
    // kSampleDegrees turns degrees into radians, so the 55 degree pitch becomes about 0.96.
    TransformOf(sunEntity)->SetLocalRotation(EulerToQuaternion(Vector3(55.0f, -35.0f, 0.0f) * kSampleDegrees));

    ASSERT_TRUE(manager->LoadSceneLightingData(scene->GetHandle()));
    for (int frame = 0; frame < 30; ++frame)
        manager->Update();
    // Pending work is finished once, after the last of the 30 updates and before any result is
    // read.
    manager->updater->FinishPendingWork();

    auto* runtime = dynamic_cast<RuntimeLightingUpdateManager*>(manager->updater);
    ASSERT_NE(nullptr, runtime);
    HostLightingContext* context = runtime->Context();
    ASSERT_NE(nullptr, context);
    const LightingObjectId id = ToLightingObjectId(SampleProbeSetId());
    ASSERT_TRUE(context->HasVolume(id));
    // The box spans the four light probes round the probe-lit cube.
    const auto* volume = static_cast<const LightingVolume*>(context->Volumes().Find(id));
    ASSERT_NE(nullptr, volume);
    EXPECT_FLOAT_EQ(kSampleProbeLitPosition[0] - 1.5f, volume->BoxMinimum()[0]);
    EXPECT_FLOAT_EQ(kSampleProbeLitPosition[1] + 1.5f, volume->BoxMaximum()[1]);
    // Each channel has room for nine coefficients, though only the first four are compared with
    // the probes.
    float r[9], g[9], b[9];
    ASSERT_TRUE(context->VolumeCoefficients(id, r, g, b));
    // The cell takes the first four coefficients a channel of the runtime's
    // two probes, as the runtime solved them, mixed by the weights its
    // records hold for them.
    const LightingVolumeCell* cell = volume->Cells();
    ASSERT_NE(nullptr, cell);
    ASSERT_GT(cell->recordCount, 0);
    const auto* records = reinterpret_cast<const ProbeInterpolationEntry*>(cell->records);
    float mixed[3][4] = {};
    for (uint8_t i = 0; i < cell->recordCount; ++i)
    {
        // Stops the test before an index outside the two probes could read past their
        // coefficients.
        ASSERT_LT(records[i].probeIndex, 2u);
        // A probe is read as 27 floats, nine for red, then green, then blue, so channel 1,
        // coefficient 2 is float 11. Records add up by weight: 0.4 at weight 0.25 and 0.8 at 0.75
        // mix to 0.7.
        const float* probe = reinterpret_cast<const float*>(&manager->probeCoefficients[records[i].probeIndex]);
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 4; ++k)
                mixed[c][k] += records[i].weight * probe[9 * c + k];
    }
    // Without this, a volume and probes that were all zero would agree and pass.
    EXPECT_NE(0.0f, r[0]);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(mixed[0][k], r[k], 1e-6f) << k;
        EXPECT_NEAR(mixed[1][k], g[k], 1e-6f) << k;
        EXPECT_NEAR(mixed[2][k], b[k], 1e-6f) << k;
    }
    // The cell stores four coefficients a channel, so the fifth comes back as zero.
    EXPECT_EQ(0.0f, r[4]);
    EXPECT_EQ(0, g_VolumeRunErrors);

    // Cleared here while the test's local objects still exist; the nulled pointers make TearDown
    // skip both.
    delete manager;
    manager = nullptr;
    settings->SetLightProbeData(nullptr);
    SetManager(kBakedLightingSettingsSlot, nullptr);
    settings = nullptr;
}

// The complete sample in a player copy of its own, run on the null device
// until its script quits.
class SampleLightVolumePlayerTest : public ::testing::Test
{
protected:
    // Types are registered before the id tables are built from them. The player and its generator
    // library are copied side by side into the temporary folder, where the sample's data is then
    // written for that copy.
    void SetUp() override
    {
        InitObjectSystem();
        RegisterAllTypes();
        RegisterSampleModuleClasses();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        player = dir.Path() / "gannet";
        std::filesystem::copy_file(GANNET_PLAYER_EXECUTABLE, player);
        std::filesystem::copy_file(GANNET_GENERATOR_LIBRARY, player.parent_path() / "libgannet_generator.so");
        log = dir.Path() / "run.log";
    }
    void TearDown() override { ShutdownObjectSystem(); }
    // Its exit code, -1 when it had to be stopped after two minutes.
    int Run(const std::string& options)
    {
        // The shell starts the player in the background and polls it 2400 times, 0.05 seconds
        // apart, which makes the two minutes. A player still alive then is terminated, waited for
        // and reported as 99.
        const std::string command = "'" + player.string() + "' -no-window " + options + " -logFile '" +
                                    log.string() + "' >'" + (dir.Path() / "out.txt").string() +
                                    "' 2>&1 & pid=$!; for i in $(seq 2400); do kill -0 $pid 2>/dev/null || break; "
                                    "sleep 0.05; done; if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; "
                                    "exit 99; fi; wait $pid";
        const int status = std::system(command.c_str());
        // 99 is kept for the timeout, so a player that itself exits with 99 also gives -1. One
        // killed by a signal gives the shell's 128 plus the signal number, such as 139 for a
        // segmentation fault.
        return WIFEXITED(status) && WEXITSTATUS(status) != 99 ? WEXITSTATUS(status) : -1;
    }

    TempDir dir;
    std::filesystem::path player;
    std::filesystem::path log;
};

TEST_F(SampleLightVolumePlayerTest, ThePlayerBakesTheProbeSetsLightVolume)
{
    std::string error;
    ASSERT_TRUE(WriteSampleProject(SampleDataFolderFor(player.string()), GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                   SampleVariant::Complete, error, GANNET_ENGINE_ASSEMBLY,
                                   GANNET_SAMPLE_SCRIPTS_ASSEMBLY))
        << error;
    ASSERT_EQ(Run("-log-light-volumes"), 0) << ReadFileText(log) << ReadFileText(dir.Path() / "out.txt");
    const std::string text = ReadFileText(log);
    const std::string prefix = "Lighting: light volume of ";
    const size_t at = text.find(prefix);
    // Checked before the position is used, since adding to npos would wrap round to a wrong
    // offset.
    ASSERT_NE(std::string::npos, at) << text;
    // Its cells, then the first cell's red, green and blue, four values each.
    std::istringstream fields(text.substr(at + prefix.size()));
    int cells = 0;
    std::string word;
    float red[4] = {}, green[4] = {};
    // After the cell count four words are skipped to reach red's values, and one more comes before
    // green's. Blue is left unread.
    fields >> cells >> word >> word >> word >> word;
    for (float& value : red)
        fields >> value;
    fields >> word;
    for (float& value : green)
        fields >> value;
    // A failed read leaves the stream failed, so this one check covers every field above.
    ASSERT_FALSE(fields.fail()) << text.substr(at);
    // The count is of the whole grid, the cells along one edge cubed.
    EXPECT_EQ(kProbeSetVolumeCells * kProbeSetVolumeCells * kProbeSetVolumeCells, cells);
    EXPECT_NE(0.0f, red[0]) << text.substr(at);
    EXPECT_NE(0.0f, green[0]) << text.substr(at);
    // The switch adds that line only.
    EXPECT_EQ(std::string::npos, text.find(prefix, at + 1));
}

} // namespace
