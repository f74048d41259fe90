/*
 * Runs a LightingManager over real files in a temporary folder and checks the runtime calls, the
 * manager's maps and the published textures that result. SetUp builds two matching sides: the
 * scene settings name keys, and files under those keys carry the ids the runtime knows the objects
 * by. A test then changes one side, or the runtime's answers, and loads again. Most tests give the
 * manager a recorder in place of the runtime, so the order of its calls can be compared as text;
 * one near the end uses the real runtime update manager and a scene path.
 */
#include "LightingSceneFixture.h"
#include "RecordingLightingUpdateManager.h"

#include "core/text/PathUtilities.h"
#include "files/FileSystem.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "lighting/LightingStoredDataBuilder.h"
#include "lighting/LoadableLightingData.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingDataFiles.h"
#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/integration/LightingRuntimeUpdateManager.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingStream.h"
#include "resources/Scene.h"
#include "resources/SceneManager.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace data_loading_test
{
namespace stored = lighting_stored_data;

// Only byte 0 depends on the seed; bytes 1 to 15 are 0x51 to 0x5F for every hash. Two hashes with
// different seeds therefore differ in one byte, so a comparison that passes over the first byte
// would take them for equal.
Hash128 TestHash(uint8_t seed)
{
    Hash128 h;
    for (int i = 0; i < 16; ++i)
        h.m_Bytes[i] = uint8_t(i == 0 ? seed : 0x50 + i);
    return h;
}

// Drops the text of a report. Registration and removal both name this function together with the
// mask 0xFF, so the two calls in SetUp and TearDown have to stay in step.
bool QuietReports(int32_t, int32_t, const char*)
{
    return true;
}

// Systems 0 and 1 share lightmap 0 (16 texels, designated by system 0) at
// (0, 0) and (8, 0), each with a 4 x 4 output; system 2 is wanted only when a
// test adds it. The probe set covers probes 2 to 4 of six.
const Hash128 kSystemIds[3] = {TestHash(0x10), TestHash(0x11), TestHash(0x12)};
// A key names the files and the map's records, while an id is stored inside the files and handed
// to the runtime. The two use different seeds, so mixing them up in a lookup fails a test instead
// of passing by luck.
const Hash128 kSystemKeys[3] = {TestHash(0x20), TestHash(0x21), TestHash(0x22)};
const Hash128 kLightmapId = TestHash(0x30);
const Hash128 kProbeSetKey = TestHash(0x40);
const Hash128 kProbeSetId = TestHash(0x41);
constexpr int32_t kOutputSize = 4;
constexpr int32_t kProbeCount = 6;
// 2 + 3 = 5 stays within the six probes. Moving the first probe to 4 gives 4 + 3 = 7, which is the
// overrun a later test uses.
constexpr int32_t kFirstProbe = 2;
constexpr uint32_t kProbeSetProbes = 3;

// The manager is held by a plain pointer and deleted in TearDown. The recorder, the heap and the
// folder are members, so they are destroyed only after TearDown has run and outlive the manager.
class LightingDataLoadingTest : public LightingSceneFixture
{
protected:
    void RegisterMoreClasses() override
    {
        LightingSceneFixture::RegisterMoreClasses();
        RegisterBakedLightingSettingsClass();
        RegisterLightProbeDataClass();
    }
    // The file system, the runtime allocator and the settings are in place before the manager
    // exists, and TearDown takes them away after it is gone.
    void SetUp() override
    {
        LightingSceneFixture::SetUp();
        CreateFileSystem();
        // Stays installed until the manager has been deleted, so blocks taken from the runtime
        // allocator while it is set are given back to the same heap.
        SetLightingRuntimeAllocator(&heap);
        RegisterReportHandler(QuietReports, 0xFF);
        root = dir.Path();
        folder = root.string();
        settings = Make<BakedLightingSettings>();
        SetManager(kBakedLightingSettingsSlot, settings);
        PrecomputedLightingMap& map = settings->GetPrecomputedLightingMap();
        // Only systems 0 and 1 get a record in the map. Files are written for all three, so
        // AddSystem(2) alone is enough to make the third wanted.
        for (int i = 0; i < 2; ++i)
            AddSystem(i);
        map.atlases.PushBack(PrecomputedLightingAtlasRecord{16, kLightmapId, 0});
        map.hashes.PushBack(kProbeSetKey);
        probes = MakeProbes(kProbeCount);
        settings->SetLightProbeData(probes);
        // The third system's files lie in the folder without a record naming them. The first test
        // relies on that to show that a load follows the map and not the folder's contents.
        for (int i = 0; i < 3; ++i)
            WriteSystem(kSystemKeys[i], kSystemIds[i]);
        WriteProbeSet(kProbeSetKey, kProbeSetId, kProbeSetProbes);
        manager = new LightingManager;
        manager->updater = &updater;
    }
    // Undoes SetUp from the end: the manager goes first, while the settings, the allocator and the
    // file system it may still use are there.
    void TearDown() override
    {
        delete manager;
        settings->SetLightProbeData(nullptr);
        SetManager(kBakedLightingSettingsSlot, nullptr);
        UnregisterReportHandler(QuietReports, 0xFF);
        SetLightingRuntimeAllocator(nullptr);
        DestroyFileSystem();
        LightingSceneFixture::TearDown();
    }

    // The first hash of a record is the runtime id and the second is the file key, the same
    // pairing WriteSystem puts on disk. The x position is 8 x i, so system 1 starts at texel 8 of
    // the lightmap's rows.
    void AddSystem(int i)
    {
        PrecomputedLightingSystemRecord system;
        system.atlasIndex = 0;
        system.value4 = uint32_t(8 * i);
        system.value5 = 0;
        system.firstHash = kSystemIds[i];
        system.secondHash = kSystemKeys[i];
        settings->GetPrecomputedLightingMap().systems.PushBack(system);
    }
    // Builds probes on a line with one tetrahedron over vertices 0 to 3, whatever the count. The
    // count must be at least 5, because the group below covers probes 2 to 4. Positions, normals,
    // coefficients and occlusion get one entry per probe, so the arrays stay equally long.
    LightProbeData* MakeProbes(int count)
    {
        auto* data = Make<LightProbeData>();
        ProbeCellData& cells = data->GetCells();
        ProbeTetrahedron cell{};
        for (int i = 0; i < 4; ++i)
        {
            cell.vertices[i] = i;
            // -1 marks a side without a neighbour, which holds for all four sides of the only
            // cell.
            cell.neighbours[i] = -1;
        }
        cells.mesh.tetrahedra.PushBack(cell);
        for (int i = 0; i < count; ++i)
        {
            cells.mesh.positions.PushBack(Vector3(float(i), 0, 0));
            cells.mesh.hullNormals.PushBack(Vector3(0, 1, 0));
            data->GetCoefficients().PushBack(SphericalHarmonics9{});
            data->GetOcclusion().PushBack(ProbeOcclusion{});
        }
        // This record ties the probe set's file key to its range of probes. Tests break the link
        // by changing the key, or the range by changing the first probe.
        cells.groups.PushBack(ProbeGroupRecord{kProbeSetKey, kFirstProbe, int32_t(kProbeSetProbes)});
        // EXPECT and not ASSERT, since an ASSERT returns without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_TRUE(data->Validate());
        return data;
    }

    // The file name comes from the key and the extension, with the suffix for -1 joined to the
    // extension when asked for. A file already there under that name is overwritten, so a test can
    // write a system again to repair it.
    void WriteKind(const Hash128& key, const char* extension, bool suffixed, const std::vector<uint8_t>& bytes)
    {
        String ext(extension);
        if (suffixed)
            ext = JoinWithSeparator(ext, String(LightingDataSuffix(-1)));
        const std::filesystem::path path = root / MakeLightingDataFileName(key, ext).c_str();
        // The folder may not exist yet: MakeSceneWithData points root at a new folder before the
        // first file is written there.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Builds the name without a suffix, so it reaches just the kinds that WriteKind stored without
    // one. The tests use it for the runtime object and the value table.
    void RemoveKind(const Hash128& key, const char* extension)
    {
        const std::filesystem::path path = root / MakeLightingDataFileName(key, String(extension)).c_str();
        std::filesystem::remove(path);
    }
    // Lets the texture object write itself, so the bytes follow its own format instead of a copy
    // of it kept here. They are copied out of the stream, which goes away on return.
    static std::vector<uint8_t> RuntimeObjectBytes()
    {
        LightingTextureData* texture = LightingTextureData::Create();
        EXPECT_TRUE(texture->SetSize(2, 2));
        LightingMemoryStream out;
        EXPECT_TRUE(texture->WriteTo(out));
        LightingTextureData::Release(texture);
        return std::vector<uint8_t>(out.Bytes().Begin(), out.Bytes().Begin() + out.Bytes().Count());
    }
    // Every file of a system whose radiosity data carries the runtime id and
    // the output size.
    void WriteSystem(const Hash128& key, const Hash128& systemId)
    {
        namespace loadable = loadable_lighting_data;
        // Input and radiosity files are written with the suffix, the other four kinds without it.
        // The key only chooses the names; the system id goes into the input, radiosity and
        // material files.
        WriteKind(key, kSystemInputExtension, true, loadable::SystemInputFile(systemId.m_Bytes));
        // The size given here comes back as the width and height of the output descriptors, which
        // the first test compares with kOutputSize.
        WriteKind(key, kRadiosityExtension, true,
                  loadable::RadiosityFile(systemId.m_Bytes, uint16_t(kOutputSize), uint16_t(kOutputSize)));
        WriteKind(key, kMaterialExtension, false, loadable::MaterialFile(systemId.m_Bytes));
        WriteKind(key, kRawLightingBlobExtension, false, loadable::VisibilityBlobFile());
        WriteKind(key, kRuntimeObjectExtension, false, RuntimeObjectBytes());
        WriteKind(key, kValueTableExtension, false, stored::ValueGridFile(2, 1, {11, 12}));
    }
    // Writes two files under one key: the probe set itself and its records.
    void WriteProbeSet(const Hash128& key, const Hash128& id, uint32_t recordCount)
    {
        // Nine coefficients per channel, as the manager asks of the runtime.
        WriteKind(key, kProbeSetExtension, true, loadable_lighting_data::ProbeSetFile(id.m_Bytes, 9));
        std::vector<uint8_t> records;
        // The records file is a count followed by 16 bytes for each record. Three records give 48
        // bytes, counting up from 9.
        stored::Append(records, recordCount);
        const std::vector<uint8_t> body = stored::Counting(16 * recordCount, 9);
        records.insert(records.end(), body.begin(), body.end());
        WriteKind(key, kProbeRecordsExtension, false, records);
    }

    // The result is false when a wanted system could not be loaded, but it stays true when a probe
    // set is skipped.
    bool Load() { return manager->LoadLightingData(folder.c_str()); }
    // A scene at <folder>/Scenes/Main.scene with the data beside it, outside
    // the build list.
    Scene* MakeSceneWithData()
    {
        const std::filesystem::path scenes = root / "Scenes";
        // From here on WriteKind writes beside the scene, while folder still names the old place.
        // Load() would go on reading the first folder, so a test of scene data has to load through
        // the scene's handle.
        root = scenes / kSceneLightingDataFolder / "Main";
        for (int i = 0; i < 2; ++i)
            WriteSystem(kSystemKeys[i], kSystemIds[i]);
        WriteProbeSet(kProbeSetKey, kProbeSetId, kProbeSetProbes);
        Scene* scene = GetSceneManager()->CreateEmptyScene();
        // The scene's path is what leads to the data: for Scenes/Main.scene the folder is the data
        // folder in Scenes, then Main.
        scene->SetPath((scenes / "Main.scene").string().c_str(), Hash128{});
        return scene;
    }
    // Works from the inside out: the scene's own managers, then the scene, then the scene manager
    // that held it.
    static void DropScene(Scene* scene)
    {
        scene->DestroySceneManagers();
        GetSceneManager()->RemoveScene(scene);
        DestroySceneManager();
    }
    bool Registered(const Hash128& key) { return manager->systems.Find(key) != manager->systems.End(); }
    bool ProbeSetRegistered() { return manager->probeSets.Find(kProbeSetKey) != manager->probeSets.End(); }
    // The queue holds runtime ids, so callers pass an id here and a key to Registered.
    bool RebuildQueued(const Hash128& id)
    {
        return std::find(manager->pendingInputRebuild.begin, manager->pendingInputRebuild.end, id) !=
               manager->pendingInputRebuild.end;
    }
    // The logged messages naming the key (and holding the text).
    static size_t LogsNaming(const Hash128& key, const char* text = "")
    {
        size_t n = 0;
        // The key is sought with its parentheses, and a message counts once however often it
        // repeats the key. Both conditions must hold in the same message.
        for (const auto& record : LogCapture::Records())
            n += record.message.find("(" + key.ToText() + ")") != std::string::npos &&
                 record.message.find(text) != std::string::npos;
        return n;
    }

    HeapLightingAllocator heap;
    TempDir dir;
    // Root is where files are written and folder is where Load() reads. They name the same place
    // until MakeSceneWithData moves root.
    std::filesystem::path root;
    std::string folder;
    BakedLightingSettings* settings = nullptr;
    LightProbeData* probes = nullptr;
    RecordingLightingUpdateManager updater;
    LightingManager* manager = nullptr;
};

TEST_F(LightingDataLoadingTest, AFirstLoadRegistersEveryWantedSystemAndProbeSetInOrder)
{
    ASSERT_TRUE(Load());

    // Finished work first; the two systems, each created, added and given its
    // output object, then one full update; the probe set likewise.
    const std::vector<std::string> expected = {
        "FinishPendingWork",    "FinishPendingWork", "CreateSystem 1", "AddSystem",
        "CreateOutputObject 6", "CreateSystem 1",    "AddSystem",      "CreateOutputObject 6",
        "RequestFullUpdate -1", "CreateProbeSet 0 3 9", "AddProbeSet", "RequestFullUpdate -1"};
    // The whole list is compared, so an extra or a missing call fails just as a changed order
    // does.
    EXPECT_EQ(expected, updater.calls);

    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(Registered(kSystemKeys[i])) << i;
        // The maps have to agree in both directions: systems leads from the key to the id, and
        // GetSystemKey from the id back to the key.
        EXPECT_EQ(kSystemIds[i], manager->systems.Find(kSystemKeys[i])->systemId);
        EXPECT_EQ(kSystemKeys[i], manager->GetSystemKey(kSystemIds[i]));
        // Checked before the lookup below, because operator[] on a standard map would add an empty
        // entry for a missing id.
        ASSERT_EQ(1u, manager->systemById.count(kSystemIds[i]));
        EXPECT_EQ(&updater.outputObject, manager->systemById[kSystemIds[i]]->OutputObject());
        EXPECT_TRUE(RebuildQueued(kSystemIds[i]));
        EXPECT_TRUE(manager->IsSystemInUse(kSystemKeys[i]));
    }
    EXPECT_FALSE(manager->IsSystemInUse(kSystemKeys[2]));

    // Both outputs of both systems point into the lightmap, rows of 16 texels.
    ASSERT_EQ(4u, updater.descriptors.size());
    // Each system contributes two descriptors in a row, so d % 2 is the output's index and
    // descriptors 0 and 2 are the first outputs of systems 0 and 1.
    for (size_t d = 0; d < updater.descriptors.size(); ++d)
    {
        const LightingOutputDescriptor& descriptor = updater.descriptors[d];
        EXPECT_EQ(3, descriptor.kind);
        EXPECT_EQ(5, descriptor.encoding);
        // A row of 16 texels at 4 bytes each is 64 bytes. It is the lightmap's row and not the
        // output's, which would be 4 x 4 = 16 bytes.
        EXPECT_EQ(64, descriptor.rowBytes);
        EXPECT_EQ(kOutputSize, descriptor.width);
        EXPECT_EQ(kOutputSize, descriptor.height);
        EXPECT_EQ(int32_t(d % 2), descriptor.index);
        EXPECT_NE(nullptr, descriptor.pixels);
    }
    // System 1 sits at (8, 0), so its first texel lies 8 x 4 = 32 bytes behind that of system 0 in
    // the same row.
    EXPECT_EQ(static_cast<uint8_t*>(updater.descriptors[0].pixels) + 8 * 4, updater.descriptors[2].pixels);
    EXPECT_EQ(1u, manager->textureSetByLightmapId.size());

    // The probe set writes into the scene's coefficients from its first probe,
    // and the probes read them.
    ASSERT_TRUE(ProbeSetRegistered());
    EXPECT_EQ(kProbeSetId, manager->probeSets.Find(kProbeSetKey)->probeSetId);
    ASSERT_EQ(uint32_t(kProbeCount), manager->probeCoefficients.size());
    ASSERT_EQ(1u, updater.probeOutputs.size());
    // The runtime gets a raw address inside the manager's array: its start plus two entries. That
    // address holds only as long as the array does not move, which the test with more probes is
    // about.
    EXPECT_EQ(manager->probeCoefficients.data() + kFirstProbe, updater.probeOutputs[0]);
    EXPECT_EQ(1u, manager->probeSetById.count(kProbeSetId));

    // The data set holds exactly the wanted keys; the lightmap's textures are published.
    EXPECT_EQ(2u, manager->dataSet.systemKeys.Size());
    EXPECT_EQ(1u, manager->dataSet.probeSetKeys.Size());
    EXPECT_EQ(6, manager->GetSystemTexelCount(kSystemIds[0])) << "the points of the input's core block";
    const DynamicArray<AtlasTextureTriple>& published = settings->GetTextureTable().atlasTextures;
    ASSERT_EQ(1u, published.size());
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_NE(0, published[0].textures[slot]) << slot;
    // Sixteen 0xFF bytes are what this load leaves as the environment key. A later test clears the
    // key and looks for a change to see whether a load set it again.
    Hash128 allOnes;
    std::memset(allOnes.m_Bytes, 0xFF, 16);
    EXPECT_EQ(allOnes, manager->environmentKey);
}

TEST_F(LightingDataLoadingTest, TheSameSceneLoadedAgainChangesNothingButRepublishesAndRequeues)
{
    // Requeued whenever realtime lighting is on, whether or not the
    // environment lights the scene in real time (the mode and first switch).
    struct Case
    {
        bool realtime;
        int32_t mode;
        bool firstSwitch;
    };
    // Mode and first switch vary, but the expected results below depend on the realtime flag
    // alone: two queued systems with it, none without.
    for (const Case c : {Case{true, 0, true}, Case{false, 0, true}, Case{true, 1, true}, Case{false, 1, false}})
    {
        const bool realtime = c.realtime;
        settings->GetLightingParameters().flagB = realtime;
        settings->GetLightingParameters().mode = c.mode;
        settings->GetLightingParameters().flagA = c.firstSwitch;
        // This load brings the manager up to date with the new parameters. Everything a load may
        // fill is then emptied, so whatever is found after the second load came from that one.
        ASSERT_TRUE(Load());
        updater.calls.clear();
        manager->pendingInputRebuild.Clear();
        manager->environmentKey.Clear();
        settings->GetTextureTable().atlasTextures.ResizeUninitialized(0);

        ASSERT_TRUE(Load());
        // Pending work is finished even when nothing changed, but no system or probe set is made,
        // removed or given a full update.
        EXPECT_EQ(std::vector<std::string>{"FinishPendingWork"}, updater.calls) << realtime;
        EXPECT_EQ(1u, settings->GetTextureTable().atlasTextures.size());
        EXPECT_EQ(realtime ? 2u : 0u, manager->pendingInputRebuild.Size());
        EXPECT_EQ(realtime, Hash128::NotEqual(manager->environmentKey, Hash128{}));
    }
}

TEST_F(LightingDataLoadingTest, AWantedSystemWithoutDataIsLoggedOnEveryLoadAndStaysOut)
{
    AddSystem(2);
    // The other files of system 2 stay in the folder, so this is a system with part of its data.
    // It must be refused as a whole and not registered with what is there.
    for (const char* extension : {kRuntimeObjectExtension, kValueTableExtension})
        RemoveKind(kSystemKeys[2], extension);
    // A fresh capture for each round shows that the failure is reported once per load and that the
    // key is tried again, not remembered as bad.
    for (int load = 0; load < 2; ++load)
    {
        LogCapture log;
        EXPECT_FALSE(Load());
        EXPECT_EQ(1u, LogsNaming(kSystemKeys[2], "could not be loaded")) << load;
        EXPECT_FALSE(Registered(kSystemKeys[2]));
        EXPECT_EQ(nullptr, manager->dataSet.FindSystemRecord(kSystemKeys[2]));
        EXPECT_TRUE(Registered(kSystemKeys[0]) && Registered(kSystemKeys[1]));
        // Captures waiting for the lighting go on waiting.
        EXPECT_FALSE(manager->AllObjectsReady());
    }

    // Once its data is there, the next load registers it.
    WriteSystem(kSystemKeys[2], kSystemIds[2]);
    updater.calls.clear();
    EXPECT_TRUE(Load());
    EXPECT_TRUE(manager->AllObjectsReady());
    EXPECT_TRUE(Registered(kSystemKeys[2]));
    // One new system and no removal: the two that were registered already are left alone when the
    // third arrives.
    EXPECT_EQ(1u, updater.CountCalls("CreateSystem"));
    EXPECT_EQ(0u, updater.CountCalls("RemoveSystem"));
}

TEST_F(LightingDataLoadingTest, ProbeSetsTheProbesDoNotIndexOrOverrunAreSkipped)
{
    struct Case
    {
        const char* name;
        int32_t first;
        bool logged;
    };
    // Not indexed: skipped quietly. Three probes from 4 of six: refused with an error.
    const Case cases[] = {{"not indexed", -1, false}, {"past the probes", 4, true}};
    for (const Case& c : cases)
    {
        // A manager of its own for each case, so a probe set registered by an earlier load cannot
        // hide that this one was skipped.
        LightingManager fresh;
        RecordingLightingUpdateManager freshUpdater;
        fresh.updater = &freshUpdater;
        // -1 only selects the first case and is not written as a probe number. That case gives the
        // group a different key, so no group names the wanted set.
        if (c.first < 0)
            probes->GetCells().groups[0].key = TestHash(0x77);
        else
            probes->GetCells().groups[0].firstProbe = c.first;
        LogCapture log;
        EXPECT_TRUE(fresh.LoadLightingData(folder.c_str())) << c.name;
        EXPECT_EQ(fresh.probeSets.Find(kProbeSetKey), fresh.probeSets.End()) << c.name;
        EXPECT_EQ(0u, freshUpdater.CountCalls("CreateProbeSet")) << c.name;
        EXPECT_EQ(c.logged, LogsNaming(kProbeSetKey) > 0) << c.name;
        // Puts the group back, so the second case changes the range of a group whose key is right.
        probes->GetCells().groups[0] = ProbeGroupRecord{kProbeSetKey, kFirstProbe, int32_t(kProbeSetProbes)};
        // The recorder is declared after the manager and so destroyed before it. The pointer has
        // to be cleared before the scope ends, or the manager would hold the address of a dead
        // object.
        fresh.updater = nullptr;
        fresh.ReconcileWithNothing(true);
    }
}

TEST_F(LightingDataLoadingTest, ObjectLightingDataNamingNothingRemovesEverythingAndItsData)
{
    ASSERT_TRUE(Load());
    updater.calls.clear();
    // All three lists are emptied, so the settings name nothing although every file is still on
    // disk. The removals below can only come from the settings.
    settings->GetPrecomputedLightingMap().systems.ResizeUninitialized(0);
    settings->GetPrecomputedLightingMap().atlases.ResizeUninitialized(0);
    settings->GetPrecomputedLightingMap().hashes.ResizeUninitialized(0);

    ASSERT_TRUE(Load());
    // Each system's output object goes to the runtime for a later release, one object per call,
    // and the system itself is removed as well.
    EXPECT_EQ(2u, updater.CountCalls("ReleaseObjectsLater 1"));
    EXPECT_EQ(2u, updater.CountCalls("RemoveSystem 0"));
    EXPECT_EQ(1u, updater.CountCalls("RemoveProbeSet 0"));
    // The recorder's own sets are checked too, because a right number of calls would not show that
    // the right objects were removed.
    EXPECT_TRUE(updater.heldSystems.empty());
    EXPECT_TRUE(updater.heldProbeSets.empty());
    EXPECT_EQ(0u, manager->systems.Size());
    EXPECT_EQ(0u, manager->probeSets.Size());
    EXPECT_TRUE(manager->systemById.empty());
    EXPECT_TRUE(manager->probeSetById.empty());
    EXPECT_TRUE(manager->systemKeyBySystemId.empty());
    EXPECT_TRUE(manager->dataSet.registry.systems.empty());
    EXPECT_TRUE(manager->dataSet.registry.probeSets.empty());
    EXPECT_EQ(0u, manager->dataSet.systemKeys.Size());
}

// The runtime's error reports, in order.
std::vector<std::string>& RuntimeErrors()
{
    // A report handler is a plain function without a context pointer, so the texts go to a static
    // list. It lives across tests, which is why the test clears it before use.
    static std::vector<std::string> errors;
    return errors;
}
bool RecordRuntimeError(int32_t, int32_t, const char* text)
{
    // The text is copied into a string, so the list does not depend on how long the caller's text
    // lives.
    RuntimeErrors().emplace_back(text);
    return true;
}

// The heap, except for the one-element arrays in which a removed system's
// output goes to the runtime for a later release.
class NoReleaseArrayAllocator : public HeapLightingAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char* label) override
    {
        // A label may be null, so it is tested before a string is made from it. Only this one
        // label fails; other requests reach the heap as usual.
        if (label && std::string(label) == "LightingReleaseArray")
            return nullptr;
        return HeapLightingAllocator::Allocate(size, alignment, file, line, label);
    }
};

TEST_F(LightingDataLoadingTest, AReleaseArrayThatCannotBeHadIsARuntimeAllocationFailureAndTheSystemStillGoes)
{
    ASSERT_TRUE(Load());
    updater.calls.clear();
    // Installed only after the load has succeeded, so the failure hits nothing but the removal.
    NoReleaseArrayAllocator failing;
    SetLightingRuntimeAllocator(&failing);
    RuntimeErrors().clear();
    RegisterReportHandler(RecordRuntimeError, uint32_t(ReportSeverity::Error));
    LogCapture log;
    manager->ReconcileWithNothing(false);
    UnregisterReportHandler(RecordRuntimeError, uint32_t(ReportSeverity::Error));
    // The heap must be back before the failing allocator goes out of scope, since TearDown still
    // deletes the manager and would otherwise run with a dead allocator.
    SetLightingRuntimeAllocator(&heap);

    // The call still says one object, but its array is null. The removal on the next line must
    // happen all the same.
    EXPECT_EQ(2u, updater.CountCalls("ReleaseObjectsLater 1 null"));
    EXPECT_EQ(2u, updater.CountCalls("RemoveSystem 0"));
    EXPECT_EQ(0u, manager->systems.Size());
    // One report per system through the runtime's channel, naming the block
    // that could not be had; nothing of it in the log.
    ASSERT_EQ(2u, RuntimeErrors().size());
    for (const std::string& error : RuntimeErrors())
    {
        EXPECT_NE(std::string::npos, error.find("LightingReleaseArray")) << error;
        // The array holds one pointer, so with 8-byte pointers the text contains "8 bytes for 1 ".
        EXPECT_NE(std::string::npos, error.find(std::to_string(sizeof(void*)) + " bytes for 1 ")) << error;
    }
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(0u, LogsNaming(kSystemKeys[i])) << i;
}

TEST_F(LightingDataLoadingTest, RuntimeRefusalsAreLoggedAndLeaveTheKeyForTheNextLoad)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*refuse)(RecordingLightingUpdateManager&);
        const char* followUp;
        // The probe set's, and the systems' of both passes when the runtime
        // holds them without output.
        size_t fullUpdates;
    };
    // Each case stops at a different step: no system is made, a system is made but not taken, or a
    // system is taken but gets no output. The last needs three full updates: two for the systems'
    // passes and one for the probe set.
    const Case cases[] = {
        {"no system", [](RecordingLightingUpdateManager& u) { u.refuseSystems = true; }, nullptr, 1},
        {"system refused", [](RecordingLightingUpdateManager& u) { u.acceptSystems = false; }, "RemoveSystem 0", 1},
        {"no output", [](RecordingLightingUpdateManager& u) { u.refuseOutputs = true; }, "CreateOutputObject 6", 3},
    };
    for (const Case& c : cases)
    {
        LightingManager fresh;
        RecordingLightingUpdateManager freshUpdater;
        c.refuse(freshUpdater);
        fresh.updater = &freshUpdater;
        LogCapture log;
        fresh.LoadLightingData(folder.c_str());
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ(fresh.systems.Find(kSystemKeys[i]), fresh.systems.End()) << c.name;
            // At least one message and not exactly one, because a key may be tried, and reported,
            // in more than one pass.
            EXPECT_GE(LogsNaming(kSystemKeys[i]), 1u) << c.name;
        }
        if (c.followUp)
        {
            // Every system the runtime made is followed up.
            EXPECT_EQ(freshUpdater.CountCalls("AddSystem"), freshUpdater.CountCalls(c.followUp)) << c.name;
        }
        EXPECT_TRUE(fresh.systemById.empty()) << c.name;
        EXPECT_EQ(c.fullUpdates, freshUpdater.CountCalls("RequestFullUpdate")) << c.name;
        // The probe set is independent of the systems.
        EXPECT_NE(fresh.probeSets.Find(kProbeSetKey), fresh.probeSets.End()) << c.name;
        // Done while the recorder is still attached, so objects the manager holds can be taken out
        // of it. The pointer is cleared only afterwards, before the recorder is destroyed.
        fresh.ReconcileWithNothing(true);
        fresh.updater = nullptr;
    }

    // A refused probe set is destroyed and logged.
    LightingManager fresh;
    RecordingLightingUpdateManager freshUpdater;
    freshUpdater.acceptProbeSets = false;
    fresh.updater = &freshUpdater;
    LogCapture log;
    fresh.LoadLightingData(folder.c_str());
    EXPECT_EQ(fresh.probeSets.Find(kProbeSetKey), fresh.probeSets.End());
    EXPECT_GE(LogsNaming(kProbeSetKey), 1u);
    EXPECT_TRUE(freshUpdater.heldProbeSets.empty());
    EXPECT_TRUE(fresh.probeSetById.empty());
    fresh.ReconcileWithNothing(true);
    fresh.updater = nullptr;
}

TEST_F(LightingDataLoadingTest, ProbeSetsMoveWithTheCoefficientsWhenTheProbeCountChanges)
{
    ASSERT_TRUE(Load());
    // 46 probes instead of 6, so the coefficient array has to grow and may move. The group still
    // covers probes 2 to 4.
    LightProbeData* more = MakeProbes(kProbeCount + 40);
    settings->SetLightProbeData(more);
    updater.calls.clear();

    ASSERT_TRUE(Load());
    ASSERT_EQ(uint32_t(kProbeCount + 40), manager->probeCoefficients.size());
    // Taken out before the array moved, then made again over the new one.
    EXPECT_EQ(1u, updater.CountCalls("RemoveProbeSet"));
    // Only the call list was cleared, so entry 0 is the address from the first load and entry 1
    // the one made over the new array.
    ASSERT_EQ(2u, updater.probeOutputs.size());
    EXPECT_EQ(manager->probeCoefficients.data() + kFirstProbe, updater.probeOutputs[1]);
    EXPECT_TRUE(ProbeSetRegistered());
    EXPECT_EQ(0u, updater.CountCalls("CreateSystem"));
}

TEST_F(LightingDataLoadingTest, ClearingUnloadsTheSystemsTheRuntimeNoLongerHolds)
{
    ASSERT_TRUE(Load());
    // Makes sure the record is there first; otherwise finding none after Clear() would prove
    // nothing.
    ASSERT_NE(nullptr, manager->dataSet.FindSystemRecord(kSystemKeys[0]));
    manager->Clear();
    EXPECT_EQ(nullptr, manager->dataSet.FindSystemRecord(kSystemKeys[0]));
    EXPECT_EQ(nullptr, manager->dataSet.FindProbeSetRecord(kProbeSetKey));
    EXPECT_EQ(0u, manager->systems.Size());
    EXPECT_TRUE(updater.heldSystems.empty());
}
TEST_F(LightingDataLoadingTest, ASceneOfAnUnknownHandleLoadsNothing)
{
    EXPECT_FALSE(manager->LoadSceneLightingData(987654));
    // Not even FinishPendingWork is called, so the handle is turned down before the runtime is
    // touched.
    EXPECT_TRUE(updater.calls.empty());
    EXPECT_EQ(0u, manager->systems.Size());
}

TEST_F(LightingDataLoadingTest, ASceneWithTwoSystemsOfOneLightmapLoadsIntoTheRuntimeAndPublishesTheirTextures)
{
    InstallRuntimeLightingUpdateManager();
    InstallLightingRuntimeDataHooks();
    // Detaches the recorder. With no updater set, the load has to make one of the installed class,
    // which the cast below confirms.
    manager->updater = nullptr;
    Scene* scene = MakeSceneWithData();
    // Loaded from the folder beside the scene: the test's own folder has none.
    folder.clear();
    manager->LoadSceneLightingData(scene->GetHandle());
    // The cast proves the class of the new updater, and the asserts stop the test before a null
    // runtime or world would be used.
    auto* runtime = dynamic_cast<RuntimeLightingUpdateManager*>(manager->updater);
    ASSERT_NE(nullptr, runtime);
    ASSERT_NE(nullptr, runtime->GetWorld());
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(Registered(kSystemKeys[i])) << i;
        EXPECT_TRUE(runtime->IsSystemHeld(kSystemIds[i])) << i;
        ASSERT_EQ(1u, manager->systemById.count(kSystemIds[i]));
        EXPECT_NE(nullptr, manager->systemById[kSystemIds[i]]->OutputObject());
    }
    // The runtime takes the probe set over the scene's coefficients.
    EXPECT_TRUE(ProbeSetRegistered());
    EXPECT_TRUE(runtime->IsProbeSetHeld(kProbeSetId));
    // One lightmap: one record of its three textures, made for the two systems.
    const DynamicArray<AtlasTextureTriple>& published = settings->GetTextureTable().atlasTextures;
    ASSERT_EQ(1u, published.size());
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_NE(0, published[0].textures[slot]) << slot;
    ASSERT_EQ(1u, manager->textureSetByLightmapId.size());
    EXPECT_EQ(4, manager->textureSetByLightmapId.begin()->second->userCount.load());

    // The runtime steps with them, and a second load changes nothing.
    for (int frame = 0; frame < 3; ++frame)
        runtime->Step();
    manager->LoadSceneLightingData(scene->GetHandle());
    // The same pointer shows that a repeated load keeps the update manager and does not make
    // another.
    EXPECT_EQ(runtime, manager->updater);
    EXPECT_TRUE(runtime->IsSystemHeld(kSystemIds[0]));

    // A new update manager gets every system of the data set again.
    manager->RecreateUpdateManager();
    // The earlier pointer is not used from here on. The new manager is not compared with it
    // either, since a new object may be given the old address.
    auto* again = dynamic_cast<RuntimeLightingUpdateManager*>(manager->updater);
    ASSERT_NE(nullptr, again);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(Registered(kSystemKeys[i])) << i;
        EXPECT_TRUE(again->IsSystemHeld(kSystemIds[i])) << i;
    }
    EXPECT_TRUE(again->IsProbeSetHeld(kProbeSetId));
    again->Step();
    // These settings are process-wide and were made by the install calls at the top. Without the
    // reset, later tests in the same process would get the real runtime's hooks.
    SetLightingIntegrationHooks(nullptr);
    SetLightingUpdateManagerClass(nullptr);
    SetLightingWorldFactory(nullptr);
    DropScene(scene);
}

TEST(LightingSceneDataPathTest, TheDataFolderSitsBesideTheSceneUnderItsName)
{
    // Only the last extension is dropped, so one.two.scene gives one.two. A scene without a folder
    // gives a relative path with no slash in front.
    const struct
    {
        const char* scene;
        const char* expected;
    } cases[] = {
        {"Assets/Scenes/Main.scene", "Assets/Scenes/LightingData/Main"},
        {"Main.scene", "LightingData/Main"},
        {"Assets/Levels/one.two.scene", "Assets/Levels/LightingData/one.two"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.expected, MakeSceneLightingDataPath(String(c.scene)).c_str()) << c.scene;
}
} // namespace data_loading_test
