/*
 * Follows an instance's cube map from stored bytes to solved faces in three stages, each with its
 * own fixture. The reader tests parse files made in memory and refuse damaged ones, the load test
 * goes through the registry and real files, and the step test lets a world solve the cube map from
 * the light of a system. The stages share one small file, made by GoodFile, whose cube block names
 * kSystem; the step test gives its system the same id so that the reference resolves.
 */
#include "../LightSceneFixtures.h"
#include "../runtime/objects/RecordingHooks.h"
#include "SystemCoreLayout.h"

#include "files/FileSystem.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingDataFiles.h"
#include "lighting/integration/LightingDataReaders.h"
#include "lighting/integration/LightingInstanceDirectHooks.h"
#include "lighting/integration/LightingRegistry.h"
#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/integration/LightingRuntimeInstanceHooks.h"
#include "lighting/kernels/KernelProfiling.h"
#include "lighting/kernels/TexelCodecs.h"
#include "lighting/runtime/data/LightingDataValidation.h"
#include "lighting/runtime/kernels/OutputCompose.h"
#include "lighting/runtime/objects/LightingHostSurface.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"
#include "lighting/writer/InstanceCubeMapWriter.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// An instance's cube map as it is stored and read, and solved through the
// world's direct instance path with the integration's hooks.
namespace instance_cube_map_test
{

using light_scene_fixtures::V;
namespace writer = instance_cube_map_writer;

// A face has 4 x 4 texels, so the six faces together have 96.
constexpr int32_t kFace = 4;
const SystemId kSystem{7, 8};
const uint8_t kInstanceId[16] = {0x57, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The writer takes ids as raw bytes, so the 16 bytes of kSystem are copied as they lie in memory.
std::vector<uint8_t> SystemBytes()
{
    std::vector<uint8_t> id(16);
    std::memcpy(id.data(), &kSystem, 16);
    return id;
}

std::vector<uint8_t> GoodFile()
{
    return writer::LitGroundInstanceCubeMapFile(kInstanceId, SystemBytes().data(), kFace);
}

// The block on its own, so that a case can damage it or wrap it in a file head that says something
// else.
std::vector<uint8_t> CubeBlock()
{
    return loadable_lighting_data::BytesOf(writer::LitGroundCubeBlock(SystemBytes().data(), kFace));
}

// References the one system that the cube block names as its input.
std::vector<uint8_t> IndexBlock()
{
    return writer::ReferencingIndexBlock({SystemBytes()});
}

// A few hundred bytes that claim faces of the size given: one texel of one
// sample.
std::vector<uint8_t> OneTexelFile(int32_t face)
{
    // One record with one sample of weight 1, at column 0 and row 0. The face size is merely
    // claimed; the amount of data stays the same whatever it says.
    lighting_data_builder::GatherRecordPlan record;
    record.sampleWeight = {1};
    record.texelIndex = {0};
    record.inputSampleCount = {1};
    record.weights = {1};
    record.columns = {0};
    record.rows = {0};
    lighting_data_builder::Block block =
        lighting_data_builder::BuildCubemapGatherData(face, {record}, {SystemBytes()}, {3}, {3});
    // With magic and version in place the block gets past the checks of its head, so that the
    // refusal comes from the face size or the texels.
    lighting_data_builder::Put(block, 0, kCubeMapBlockMagic);
    lighting_data_builder::Put(block, 4, kCubeMapBlockVersion);
    return writer::InstanceCubeMapFile(kInstanceId, face, loadable_lighting_data::BytesOf(block), IndexBlock());
}

// The cube-map solves the kernels' entry points open.
std::atomic<int> g_Solves{0};
// Its address serves as a non-null scope token; the value is not read.
int g_Marker = 0;
// Installed as the profiling begin hook. Scopes with another description, or with none, get the
// token without being counted.
void* CountSolves(const char* description)
{
    if (description && std::strcmp(description, "SolveCubeMap") == 0)
        ++g_Solves;
    return &g_Marker;
}
void EndScope(void*)
{
}

class InstanceCubeMapReaderTest : public LightingRuntimeTest
{
protected:
    // The result is null on refusal, otherwise the caller frees it with FreeInstanceCubeMap. Tests
    // pass temporary vectors and use the cube map after they are gone, so it must not point into
    // the bytes.
    CubeMapCore* Read(const std::vector<uint8_t>& bytes)
    {
        LightingMemoryReadStream stream(bytes.data(), bytes.size());
        return ReadInstanceCubeMap(stream);
    }
};

TEST_F(InstanceCubeMapReaderTest, AWholeFileReadsAsTheCubeMapThatNamesItsSystem)
{
    CubeMapCore* cube = Read(GoodFile());
    ASSERT_NE(nullptr, cube);
    EXPECT_EQ(0, std::memcmp(&cube->id, kInstanceId, 16));
    EXPECT_EQ(kFace, cube->faceSize);
    EXPECT_TRUE(ValidateCubeMapCore(cube, true, "test"));
    EXPECT_EQ(0, RecordedReports::Count(16));
    FreeInstanceCubeMap(cube);
    // With the cube map freed, no block of the reader may be left, neither its own nor a temporary
    // one.
    EXPECT_EQ(0, allocator.LiveBlocks());
}

TEST_F(InstanceCubeMapReaderTest, TheWritersFilesOfEachFaceSizeRead)
{
    // Up to 128, where a leaf's record of three faces still counts its
    // texels in 16 bits.
    for (int32_t face : {1, 2, 8, 32, 128})
    {
        SCOPED_TRACE(face);
        // Reports pile up in a shared list, so it is emptied to count those of one face size.
        RecordedReports::All().clear();
        CubeMapCore* cube = Read(writer::LitGroundInstanceCubeMapFile(kInstanceId, SystemBytes().data(), face));
        ASSERT_NE(nullptr, cube);
        EXPECT_EQ(face, cube->faceSize);
        EXPECT_EQ(0, RecordedReports::Count(16));
        FreeInstanceCubeMap(cube);
        EXPECT_EQ(0, allocator.LiveBlocks());
    }
}

TEST_F(InstanceCubeMapReaderTest, DamagedFilesAreRefusedWithOneReportAndNothingKept)
{
    struct Case
    {
        std::string name;
        std::vector<uint8_t> bytes;
        // Where a reason is given, the report's text must contain it, which proves that the
        // intended check refused the file and not an earlier one.
        std::string reason = "";
    };
    const std::vector<uint8_t> good = GoodFile();
    std::vector<Case> cases;
    // Cut 6 ends inside the version word, 36 after the cube block's type, 44 after the block's
    // magic, and the last one lacks a single byte.
    for (size_t cut : {size_t(0), size_t(6), size_t(20), size_t(36), size_t(44), size_t(200), good.size() - 1})
        cases.push_back({"cut at " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + long(cut))});
    // Works on a copy with one 32-bit word replaced, so a case differs from the good file in that
    // word alone.
    const auto changed = [&](size_t at, uint32_t word) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + at, &word, 4);
        return bytes;
    };
    cases.push_back({"wrong magic", changed(0, 0xad105175u)});
    cases.push_back({"another version", changed(4, 2)});
    cases.push_back({"face size 3", writer::InstanceCubeMapFile(kInstanceId, 3, CubeBlock(), IndexBlock())});
    cases.push_back({"face size 0", writer::InstanceCubeMapFile(kInstanceId, 0, CubeBlock(), IndexBlock())});
    // 8 is a size that reads well elsewhere; here it is refused for disagreeing with the block,
    // which says 4.
    cases.push_back({"face size of another block", writer::InstanceCubeMapFile(kInstanceId, 8, CubeBlock(), IndexBlock())});
    cases.push_back({"negative extra count", writer::InstanceCubeMapFile(kInstanceId, kFace, CubeBlock(), IndexBlock(), -1)});
    // The cube block's head starts at byte 32: type, variant, size.
    cases.push_back({"cube block of type 11", changed(32, 11)});
    // As a signed size this is -16. The next case's 0x7FFFFFF0 is 2147483632, so adding the
    // block's start at byte 40 in signed 32-bit arithmetic would pass 2147483647 and overflow.
    cases.push_back({"cube block of a negative size", changed(36, 0xFFFFFFF0u)});
    cases.push_back({"cube block beyond the file", changed(36, 0x7FFFFFF0u)});
    cases.push_back({"cube block without its magic", changed(40, 0)});
    // The input count is the block's word 3, at 40 + 12.
    cases.push_back({"65 inputs", changed(52, 65), "inputs"});
    {
        // The first record's data offset (at 16 in the record) leads past the block.
        std::vector<uint8_t> block = CubeBlock();
        // Four times the block's size lies beyond its end, whether the offset counts from the
        // block or from the record at byte 32.
        const int32_t outside = int32_t(block.size()) * 4;
        std::memcpy(block.data() + 32 + 16, &outside, 4);
        cases.push_back({"a record outside its block", writer::InstanceCubeMapFile(kInstanceId, kFace, block, IndexBlock())});
    }
    {
        std::vector<uint8_t> index = IndexBlock();
        // The block holds one id, so a count of 1000 reaches far past its end.
        const uint32_t many = 1000;
        std::memcpy(index.data() + 44, &many, 4);
        cases.push_back({"referenced ids outside the index block", writer::InstanceCubeMapFile(kInstanceId, kFace, CubeBlock(), index)});
        // Built afresh, so the damaged count does not get in the way of the magic check.
        index = IndexBlock();
        // Inverting the whole byte makes it differ from the right one whatever that is.
        index[32] ^= 0xFF;
        cases.push_back({"index block without its magic", writer::InstanceCubeMapFile(kInstanceId, kFace, CubeBlock(), index)});
    }
    {
        // One texel of a 1 x 1 cube gathering 64 samples: more than the
        // solve's work space holds.
        lighting_data_builder::GatherRecordPlan record;
        // One texel takes all 64 samples: the per-sample lists get 64 entries, the per-texel lists
        // a single one.
        record.sampleWeight.assign(64, 1);
        record.texelIndex.assign(64, 0);
        record.inputSampleCount = {64};
        record.weights.assign(64, 1);
        record.columns = {0};
        record.rows = {0};
        lighting_data_builder::Block block =
            lighting_data_builder::BuildCubemapGatherData(1, {record}, {SystemBytes()}, {3}, {3});
        lighting_data_builder::Put(block, 0, kCubeMapBlockMagic);
        lighting_data_builder::Put(block, 4, kCubeMapBlockVersion);
        cases.push_back({"more samples than the work space holds",
                         writer::InstanceCubeMapFile(kInstanceId, 1, loadable_lighting_data::BytesOf(block), IndexBlock()),
                         "work space"});
    }
    {
        // A few hundred bytes claiming large faces: one texel of one sample,
        // at a face size past the ceiling and at one under it.
        cases.push_back({"face size 4096 over one texel", OneTexelFile(4096), "largest"});
        // 128 is below the ceiling, so the count of texels has to catch it: six faces would need 6
        // * 128 * 128 = 98304 texels and the record brings one.
        cases.push_back({"face size 128 over one texel", OneTexelFile(128), "do not cover its faces"});
        // The writer's records of face size 4 under a block that says 8.
        std::vector<uint8_t> block = CubeBlock();
        // Byte 16 of the block is its face size. File head and block now agree on 8, which leaves
        // the coverage as the fault: 6 * 64 = 384 texels are needed and 96 are there.
        const int32_t eight = 8;
        std::memcpy(block.data() + 16, &eight, 4);
        cases.push_back({"a face of 8 over the texels of 4", writer::InstanceCubeMapFile(kInstanceId, 8, block, IndexBlock()),
                         "do not cover its faces"});
    }
    {
        std::vector<uint8_t> trailing = good;
        trailing.push_back(0);
        cases.push_back({"a byte behind the blocks", trailing});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordedReports::All().clear();
        EXPECT_EQ(nullptr, Read(c.bytes));
        EXPECT_EQ(1, RecordedReports::Count(16));
        // The count above is checked without ending the test, so an empty list must be ruled out
        // before back() is called.
        if (!c.reason.empty() && !RecordedReports::All().empty())
        {
            EXPECT_NE(std::string::npos, RecordedReports::All().back().text.find(c.reason))
                << RecordedReports::All().back().text;
        }
        // A refusal late in the file must also give back what was allocated for the parts already
        // read.
        EXPECT_EQ(0, allocator.LiveBlocks());
    }
}

// Through the registry: an absent file is no fault, a damaged one is one log
// line naming the file and leaves the system without an instance.
class InstanceCubeMapLoadTest : public ::testing::Test
{
protected:
    // Answers true to whatever is reported. TearDown has to unregister it with the same function
    // and mask.
    static bool Quiet(int32_t, int32_t, const char*) { return true; }
    void SetUp() override
    {
        CreateFileSystem();
        SetLightingRuntimeAllocator(&heap);
        RegisterReportHandler(Quiet, 0xFF);
        for (int i = 0; i < 16; ++i)
            key.m_Bytes[i] = uint8_t(0x30 + i);
        folder = String(dir.Path().string().c_str());
    }
    void TearDown() override
    {
        // Goes first, while the heap that the loaded data came from is still the runtime's
        // allocator.
        registry.UnloadAll();
        UnregisterReportHandler(Quiet, 0xFF);
        SetLightingRuntimeAllocator(nullptr);
        DestroyFileSystem();
    }
    // The returned string copies the characters before the temporary name they belong to is
    // destroyed.
    std::string Name()
    {
        return MakeLightingDataFileName(
                   key, LightingDataFileExtension(kInstanceCubeMapExtension, false, kRegisteredLightingDataVariant))
            .c_str();
    }
    void Write(const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path path = dir.Path() / Name();
        // The name may contain a folder, which has to exist before the file can be opened.
        // Truncating lets one test write several files in turn under the same name.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    HeapLightingAllocator heap;
    TempDir dir;
    String folder;
    Hash128 key;
    LightingRegistry registry;
};

TEST_F(InstanceCubeMapLoadTest, AbsentWholeAndDamagedFiles)
{
    // The entry has to exist first: FindSystem's result is dereferenced below without a null
    // check.
    registry.systems.try_emplace(key);
    {
        LogCapture log;
        // With no file written yet, the load succeeds, logs nothing and leaves the instance null.
        EXPECT_TRUE(registry.LoadSystemInstance(folder, key));
        EXPECT_EQ(nullptr, registry.FindSystem(key)->instance);
        EXPECT_TRUE(LogCapture::Records().empty());
    }
    std::vector<uint8_t> cut = GoodFile();
    cut.resize(cut.size() / 2);
    // One file that ends too early and two that are whole in form but claim faces their texels do
    // not fill.
    for (const std::vector<uint8_t>& damaged : {cut, OneTexelFile(4096), OneTexelFile(128)})
    {
        Write(damaged);
        LogCapture log;
        EXPECT_FALSE(registry.LoadSystemInstance(folder, key));
        EXPECT_EQ(nullptr, registry.FindSystem(key)->instance);
        ASSERT_EQ(1u, LogCapture::Records().size());
        EXPECT_NE(std::string::npos, LogCapture::Records()[0].message.find("'" + Name() + "'"))
            << LogCapture::Records()[0].message;
    }
    // The same key loads after three refusals, so a failed load leaves nothing behind that blocks
    // a later one.
    Write(GoodFile());
    {
        LogCapture log;
        EXPECT_TRUE(registry.LoadSystemInstance(folder, key));
        ASSERT_NE(nullptr, registry.FindSystem(key)->instance);
        EXPECT_EQ(kFace, registry.FindSystem(key)->instance->faceSize);
        EXPECT_TRUE(LogCapture::Records().empty());
    }
}

using system_core_layout::TwoUpFacingLeaves;

// Sets up a world with one directional light and the integration's hooks. A test then calls
// AddSystem before AddInstance, since the instance refers to the system by id.
class InstanceDirectStepTest : public LightingObjectsTest
{
protected:
    void SetUp() override
    {
        LightingObjectsTest::SetUp();
        InstallLightingRuntimeDataHooks();
        InstallLightingRuntimeInstanceHooks();
        InstallLightingInstanceDirectHooks();
        // The counter is global and would otherwise carry over solves from an earlier test.
        g_Solves = 0;
        g_KernelProfileBegin = &CountSolves;
        g_KernelProfileEnd = &EndScope;
        world = CreateLightingObject<RuntimeLightingWorld>(__FILE__, __LINE__, "test", LightingWorldCreation{});
        ASSERT_NE(world, nullptr);
        lights.Directional(V(0.2f, 0, -1));
        // The entry and its descriptor are separate blocks from the runtime's allocator, and
        // TearDown does not free them itself. The descriptor is a copy, so the light set keeps its
        // own.
        auto* entry = static_cast<LightingLightEntry*>(
            LightingRuntimeAllocate(sizeof(LightingLightEntry), 8, __FILE__, __LINE__, "test"));
        entry->handle = LightingRuntimeAllocate(sizeof(DirectionalLightDescriptor), 16, __FILE__, __LINE__, "test");
        std::memcpy(entry->handle, lights.handles[0], sizeof(DirectionalLightDescriptor));
        entry->key = 0;
        entry->layerMask = 1;
        entry->changed = 0;
        world->Map(LightingWorld::kLightMapC).Insert(LightingObjectId::FromWords(1, 0, 0, 0), entry);
        // The handle array is sized after the light is in the map, and gathering then fills it.
        world->SizeLightHandleArray();
        world->GatherLightHandles();
        block = static_cast<LightingWorkerBlock*>(
            LightingRuntimeAllocate(sizeof(LightingWorkerBlock), 16, __FILE__, __LINE__, "test"));
        *block = LightingWorkerBlock{nullptr, nullptr};
    }
    void TearDown() override
    {
        g_KernelProfileBegin = nullptr;
        g_KernelProfileEnd = nullptr;
        // The two arrays hang off the worker block, so they go before it.
        FreeCountedArray(block->first, __FILE__, __LINE__, "test");
        FreeCountedArray(block->second, __FILE__, __LINE__, "test");
        LightingRuntimeFree(block, __FILE__, __LINE__, "test");
        // Instance and system are released before the world is destroyed, and the cube map goes
        // after the instance bound to it. The hooks stay installed until these objects are gone
        // and are then removed in reverse order.
        LightingObject::Release(instance);
        LightingObject::Release(system);
        RuntimeLightingWorld::Destroy(world);
        FreeInstanceCubeMap(cube);
        UninstallLightingInstanceDirectHooks();
        UninstallLightingRuntimeInstanceHooks();
        UninstallLightingRuntimeDataHooks();
        LightingObjectsTest::TearDown();
    }

    void AddSystem(const SystemInputData& input)
    {
        system = LightingSystem::Create(0);
        system->Bind(&input, 0, 0);
        // Copied from the input's id, which is how the instance's reference to kSystem finds this
        // system in the world.
        LightingObjectId id;
        id.first = input.id.first;
        id.second = input.id.second;
        system->SetId(id);
        // Matches the layer mask 1 of the light entry made in SetUp; the two masks select which
        // lights reach the system.
        system->LightTables().layerMask = 1;
        ASSERT_TRUE(world->AddSystem(system));
        // The block has to be created before the next line can hand it over as the light to
        // compose with.
        system->CreateAuxiliaryBlock();
        system->SetComposeLight(system->AuxiliaryBlock());
        std::memset(colour, 255, sizeof(colour));
        // Written after the fill, which would overwrite it. The array is a 32-byte head with the
        // cell count at byte 16, then three cells of four bytes, 44 bytes in all.
        const uint32_t cells = 3;
        std::memcpy(colour + 16, &cells, 4);
        system->CreateOutputBuffers()->SetSource({nullptr, nullptr, colour, nullptr, nullptr, 0}, &input);
        system->SetIntensity(1.0f);
    }
    // The instance of the stored cube map, its six faces of half texels in
    // one memory surface, as the lighting manager registers it.
    void AddInstance()
    {
        // The bytes and the stream end with this function, while the cube map read from them lives
        // on until TearDown.
        const std::vector<uint8_t> bytes = GoodFile();
        LightingMemoryReadStream stream(bytes.data(), bytes.size());
        cube = ReadInstanceCubeMap(stream);
        ASSERT_NE(nullptr, cube);
        instance = LightingInstance::Create();
        instance->BindData(cube);
        instance->SetId(LightingDataId(cube));
        // The faces lie one after another in a single row of 6 * 4 * 4 = 96 texels.
        instance->SetSurface(MemoryLightingSurface::Create(6 * kFace * kFace, 1, 1, 1, kLightingSurfaceFormatWide));
        ASSERT_TRUE(world->AddInstance(instance));
    }
    // A texel is four halves, so texel 3, lane 1 is the half at index 13 of its face.
    float Face(int face, int texel, int lane)
    {
        const auto* halves = static_cast<const uint16_t*>(instance->FaceTexels(face));
        return HalfBitsToFloat(halves[4 * texel + lane]);
    }

    RuntimeLightingWorld* world = nullptr;
    LightingSystem* system = nullptr;
    LightingInstance* instance = nullptr;
    CubeMapCore* cube = nullptr;
    light_scene_fixtures::LightSet lights;
    LightingWorkerBlock* block = nullptr;
    alignas(16) uint8_t colour[32 + 3 * 4];
};

TEST_F(InstanceDirectStepTest, ADueInstanceSolvesItsCubeMapFromItsSystemAndIsSkippedWhileCurrent)
{
    system_core_layout::StoredInput stored(system_core_layout::Write(TwoUpFacingLeaves()), kSystem);
    AddSystem(stored.input);
    // The system is solved first, so there is a front result for the instance to gather from.
    world->UpdateSystemLighting(system, block);
    AddInstance();
    ASSERT_EQ(1, instance->LightTables().referenced.Count());

    // Added pending: solved at once, its faces each the light of its leaf.
    world->UpdateInstance(instance, block);
    EXPECT_EQ(1, g_Solves.load());
    EXPECT_EQ(0, RecordedReports::Count(16));
    const auto* result = reinterpret_cast<const float*>(static_cast<const uint8_t*>(system->FrontResult()) +
                                                        kComposeArrayHeaderSize);
    // Without light here, black faces would pass the comparison that follows.
    ASSERT_GT(result[0], 0.0f);
    // face / 3 picks the leaf: faces 0 to 2 are compared with the first result texel, faces 3 to 5
    // with the second. The faces hold halves and the result floats, hence the tolerance.
    for (int face = 0; face < 6; ++face)
        for (int texel = 0; texel < kFace * kFace; ++texel)
            for (int lane = 0; lane < 3; ++lane)
                ASSERT_NEAR(result[4 * (face / 3) + lane], Face(face, texel, lane), 2e-3f)
                    << face << " " << texel << " " << lane;

    // The system's result still reports its change: the instance stays due.
    ASSERT_FALSE(IsOutputReady(system->FrontResult(), 0));
    // A second update without a new system result still solves again, which brings the count to 2.
    world->UpdateInstance(instance, block);
    EXPECT_EQ(2, g_Solves.load());
    // Once the result holds still, the instance is skipped; the faces stay.
    for (int i = 0; i < 4 && !IsOutputReady(system->FrontResult(), 0); ++i)
        world->UpdateSystemLighting(system, block);
    // The loop above gives up after four rounds, so a system that did not settle is reported here
    // and not as a fault of the instance.
    ASSERT_TRUE(IsOutputReady(system->FrontResult(), 0));
    const float before = Face(5, 3, 1);
    for (int i = 0; i < 3; ++i)
        world->UpdateInstance(instance, block);
    // Three more updates leave the count at 2, and the texel sampled before them keeps its value
    // exactly.
    EXPECT_EQ(2, g_Solves.load());
    EXPECT_EQ(before, Face(5, 3, 1));
    EXPECT_EQ(0, RecordedReports::Count(16));
}

} // namespace instance_cube_map_test
