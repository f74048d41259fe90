/*
 * Writes small lighting data files into a temporary directory, loads them through a
 * LightingRegistry and compares the records, id sets and log lines with what was written. The
 * fixture routes runtime allocations through a counting heap, so heap.live shows whether unloading
 * returned the blocks. Loading a system's outputs or a probe set makes its key pending,
 * CommitPending moves pending keys to the active set, and unloading removes the key from both sets
 * together with the record. Further tests cover the buffers a record makes on first use, the
 * sorted id sets and the record list reader.
 */
#include "lighting/integration/LightingRegistry.h"
#include "lighting/kernels/ClusterMaterialKernels.h"

#include "core/text/PathUtilities.h"
#include "files/FileSystem.h"
#include "lighting/LightingStoredDataBuilder.h"
#include "lighting/LoadableLightingData.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingDataFiles.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingStream.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace stored = lighting_stored_data;

// The heap allocator, counting the blocks it holds.
class CountingLightingHeap : public HeapLightingAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line,
                   const char* label) override
    {
        void* block = HeapLightingAllocator::Allocate(size, alignment, file, line, label);
        // A failed allocation adds nothing, so live follows the blocks really handed out and not
        // the requests.
        live += block != nullptr;
        return block;
    }
    void Free(void* block, bool aligned, const char* file, int32_t line, const char* label) override
    {
        // Freeing null leaves the count alone, matching Allocate, which did not count a null
        // result.
        live -= block != nullptr;
        HeapLightingAllocator::Free(block, aligned, file, line, label);
    }
    void* Reallocate(void* block, uint32_t size, uint32_t alignment, const char* file, int32_t line,
                     const char* label) override
    {
        void* grown = HeapLightingAllocator::Reallocate(block, size, alignment, file, line, label);
        // Only growing from null yields an additional block. Resizing an existing one swaps one
        // live block for another, so a count of 3 stays 3; counting it again would leave live
        // above zero after the blocks were freed.
        live += block == nullptr && grown != nullptr;
        return grown;
    }
    int live = 0;
};

bool QuietRegistryReports(int32_t, int32_t, const char*)
{
    return true;
}

// Byte i is n + 7 * i, so 0x21 gives 0x21, 0x28, 0x2F and so on up to 0x8A. Ids with different n
// differ in their first byte already. For the values used here, up to 0x90, no byte wraps, so the
// ids sort in the order of their n.
Hash128 RegistryTestId(uint8_t n)
{
    Hash128 id;
    for (int i = 0; i < 16; ++i)
        id.m_Bytes[i] = uint8_t(n + 7 * i);
    return id;
}

// The heap and the directory belong to the fixture object and so outlive the registries, which the
// tests create as locals. A registry's destructor can therefore still return its blocks to the
// counting heap before TearDown detaches it.
class LightingRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        // Installed before a test loads anything, because a block has to go back to the heap it
        // came from; switching later would put live out of step with the blocks.
        SetLightingRuntimeAllocator(&heap);
        RegisterReportHandler(QuietRegistryReports, 0xFF);
        root = dir.Path();
        folder = String(root.string().c_str());
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order, with the same handler and mask that were registered.
        UnregisterReportHandler(QuietRegistryReports, 0xFF);
        SetLightingRuntimeAllocator(nullptr);
        DestroyFileSystem();
    }

    // The name comes from MakeLightingDataFileName, so the file lies where the registry looks for
    // this id. With suffixed set, the extension also gets the suffix for -1: the system input,
    // radiosity and probe set files carry it, the other kinds written here do not. A wrong choice
    // would show up as a missing file.
    void WriteKind(const Hash128& id, const char* extension, bool suffixed, const std::vector<uint8_t>& bytes)
    {
        String ext(extension);
        if (suffixed)
            ext = JoinWithSeparator(ext, String(LightingDataSuffix(-1)));
        const std::filesystem::path path = root / MakeLightingDataFileName(id, ext).c_str();
        // The generated name may contain a folder part, and an output stream does not create
        // directories.
        std::filesystem::create_directories(path.parent_path());
        // The stream closes when the function returns, so the bytes are complete before a load
        // opens the file.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Serialises a real 2 x 2 object instead of spelling out its bytes, which is why the load test
    // can expect a width of 2. The checks are EXPECT because a fatal gtest assertion needs a
    // function returning void.
    std::vector<uint8_t> RuntimeObjectBytes()
    {
        LightingTextureData* texture = LightingTextureData::Create();
        EXPECT_TRUE(texture->SetSize(2, 2));
        LightingMemoryStream out;
        EXPECT_TRUE(texture->WriteTo(out));
        // Released before returning, so that the temporary object cannot remain in the live count
        // the tests compare later.
        LightingTextureData::Release(texture);
        return std::vector<uint8_t>(out.Bytes().Begin(), out.Bytes().Begin() + out.Bytes().Count());
    }
    // Every file of a system; skip names one extension not to write.
    void WriteSystem(const Hash128& id, const char* skip = "")
    {
        const auto write = [&](const char* extension, bool suffixed, const std::vector<uint8_t>& bytes)
        {
            // Compares text through std::string, since != on two char pointers would compare
            // addresses.
            if (std::string(extension) != skip)
                WriteKind(id, extension, suffixed, bytes);
        };
        write(kSystemInputExtension, true, loadable_lighting_data::SystemInputFile(id.m_Bytes));
        write(kRadiosityExtension, true, loadable_lighting_data::RadiosityFile(id.m_Bytes));
        write(kMaterialExtension, false, loadable_lighting_data::MaterialFile(id.m_Bytes));
        write(kRawLightingBlobExtension, false, loadable_lighting_data::VisibilityBlobFile());
        write(kRuntimeObjectExtension, false, RuntimeObjectBytes());
        // The second value, 12, is the one the load test reads back as data[1].
        write(kValueTableExtension, false, stored::ValueGridFile(2, 1, {11, 12}));
    }
    // Writes the probe set file and, unless withRecords is false, its record file: a 32-bit count
    // followed by 16 bytes per record. Three records give 4 + 48 bytes, the body counting up from
    // 9. Zero records give the count alone, which still loads.
    void WriteProbeSet(const Hash128& id, uint32_t recordCount, bool withRecords = true)
    {
        WriteKind(id, kProbeSetExtension, true, loadable_lighting_data::ProbeSetFile(id.m_Bytes));
        if (!withRecords)
            return;
        std::vector<uint8_t> records;
        stored::Append(records, recordCount);
        const std::vector<uint8_t> body = stored::Counting(16 * recordCount, 9);
        records.insert(records.end(), body.begin(), body.end());
        WriteKind(id, kProbeRecordsExtension, false, records);
    }

    CountingLightingHeap heap;
    TempDir dir;
    // One test points root at a directory of its own. Since folder holds the same path in the form
    // the registry takes, the two must change together, or files would be written in one place and
    // looked for in another.
    std::filesystem::path root;
    String folder;
};

// Takes one system through its whole life. The four loads fill different pointers of a single
// record, so systems.size() is 1 although four calls were made with the id.
TEST_F(LightingRegistryTest, ASystemLoadsCommitsAndUnloads)
{
    const Hash128 id = RegistryTestId(0x21);
    WriteSystem(id);
    {
        // The inner scope ends the registry before the last heap check, which makes its destructor
        // part of the test.
        LightingRegistry registry;
        LogCapture log;
        ASSERT_TRUE(registry.LoadSystemInput(folder, id));
        ASSERT_TRUE(registry.LoadRawLightingBlob(folder, id));
        ASSERT_TRUE(registry.LoadMaterial(folder, id));
        ASSERT_TRUE(registry.LoadSystemOutputs(folder, id));
        EXPECT_TRUE(LogCapture::Records().empty());
        EXPECT_EQ(registry.systems.size(), 1u);
        LightingSystemRecord* record = registry.FindSystem(id);
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->input, nullptr);
        EXPECT_EQ(record->input->core.byteSize, int32_t(DataBlockFixtures::InputCoreBlock().Size()));
        EXPECT_EQ(record->input->extra.byteSize, int32_t(DataBlockFixtures::IdTableBlock().Size()));
        ASSERT_NE(record->radiosity, nullptr);
        // The texel map is passed over.
        EXPECT_EQ(record->radiosity->samplingBlock.byteSize,
                  int32_t(DataBlockFixtures::TexelSamplingBlock().Size()));
        EXPECT_EQ(record->radiosity->texelMap.data, nullptr);
        ASSERT_NE(record->material, nullptr);
        EXPECT_EQ(record->material->core.blockType, 6);
        ASSERT_NE(record->rawBlob, nullptr);
        const lighting_data_builder::Block visibility = loadable_lighting_data::VisibilityBlock();
        EXPECT_EQ(std::memcmp(record->rawBlob, visibility.data(), visibility.size), 0);
        ASSERT_NE(record->runtimeObject, nullptr);
        EXPECT_EQ(record->runtimeObject->width, 2);
        ASSERT_NE(record->valueTable, nullptr);
        EXPECT_EQ(record->valueTable->data[1], 12u);

        // Only the outputs' load makes the key pending.
        EXPECT_EQ(registry.pendingSystems.Size(), 1u);
        EXPECT_EQ(registry.activeSystems.Size(), 0u);
        registry.CommitPending();
        EXPECT_EQ(registry.pendingSystems.Size(), 0u);
        ASSERT_EQ(registry.activeSystems.Size(), 1u);
        EXPECT_EQ(*registry.activeSystems.Begin(), id);

        // The registry lives on after this call, so the live count of 0 shows that unloading alone
        // freed the six loaded parts, without help from the destructor.
        registry.UnloadSystem(id);
        EXPECT_EQ(registry.FindSystem(id), nullptr);
        EXPECT_EQ(registry.activeSystems.Size(), 0u);
        EXPECT_EQ(heap.live, 0);

        // A system left loaded goes with the registry.
        ASSERT_TRUE(registry.LoadSystemOutputs(folder, id));
        ASSERT_TRUE(registry.LoadSystemInput(folder, id));
        EXPECT_GT(heap.live, 0);
    }
    EXPECT_EQ(heap.live, 0);
}

// The failing load meets a system whose input is already registered. Without the runtime object or
// the value table the whole record goes, input included; without the radiosity file it stays with
// its input. In none of the three passes does the key become pending.
TEST_F(LightingRegistryTest, AFailedPartUnloadsTheWholeSystem)
{
    // A missing radiosity file leaves what was loaded before alone.
    for (const char* missing : {kRuntimeObjectExtension, kValueTableExtension, kRadiosityExtension})
    {
        SCOPED_TRACE(missing);
        TempDir own;
        // A fresh directory for each pass, because the id is the same in all three: in a shared
        // one, the file skipped now would still be there from another pass and the load would
        // succeed.
        root = own.Path();
        folder = String(root.string().c_str());
        const Hash128 id = RegistryTestId(0x30);
        WriteSystem(id, missing);
        LightingRegistry registry;
        ASSERT_TRUE(registry.LoadSystemInput(folder, id));
        // Capturing starts after the input has loaded, so the single record expected below belongs
        // to the outputs' load.
        LogCapture log;
        EXPECT_FALSE(registry.LoadSystemOutputs(folder, id));
        // One line from the opener, naming the missing file.
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_NE(LogCapture::Records()[0].message.find(missing), std::string::npos);
        EXPECT_EQ(registry.pendingSystems.Size(), 0u);
        if (std::string(missing) == kRadiosityExtension)
        {
            ASSERT_NE(registry.FindSystem(id), nullptr);
            EXPECT_NE(registry.FindSystem(id)->input, nullptr);
        }
        else
        {
            EXPECT_EQ(registry.FindSystem(id), nullptr);
        }
        // In two of the passes the record is already gone and the registry is empty here; in the
        // radiosity pass the input is still to be freed.
        registry.UnloadAll();
        EXPECT_EQ(heap.live, 0);
    }
}

TEST_F(LightingRegistryTest, AnUnreadableFileIsLoggedByNameAndRegistersNothing)
{
    const Hash128 id = RegistryTestId(0x44);
    // Both files exist under the right names but hold content their loaders refuse, so the
    // failures below are about reading and not about opening a missing file.
    WriteKind(id, kMaterialExtension, false, stored::StoredObject(12, {}, {}, 0x12345678u));
    WriteKind(id, kSystemInputExtension, true, stored::StoredObject(30, {}, {}));
    LightingRegistry registry;
    LogCapture log;
    EXPECT_FALSE(registry.LoadMaterial(folder, id));
    EXPECT_FALSE(registry.LoadSystemInput(folder, id));
    EXPECT_EQ(registry.FindSystem(id), nullptr);
    // One line per failed load, in call order, so index 0 is the material's.
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    const std::string materialName = MakeLightingDataFileName(id, String(kMaterialExtension)).c_str();
    EXPECT_NE(LogCapture::Records()[0].message.find(materialName), std::string::npos);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);

    // Quiet: true with nothing read.
    MaterialData* material = nullptr;
    // The unreadable material file is still on disk. In quiet mode the result is true all the
    // same, so a caller has to test the pointer to know whether there is an object.
    EXPECT_TRUE(LoadMaterialFile(material, folder, id, -1, true));
    EXPECT_EQ(material, nullptr);
    EXPECT_EQ(LogCapture::Records().size(), 2u);
}

TEST_F(LightingRegistryTest, ProbeSetsLoadWithTheirRecords)
{
    // Three shapes of probe set: a record file with zero records, one with three, and no record
    // file at all.
    const Hash128 empty = RegistryTestId(0x51), three = RegistryTestId(0x52),
                  unrecorded = RegistryTestId(0x53);
    WriteProbeSet(empty, 0);
    WriteProbeSet(three, 3);
    WriteProbeSet(unrecorded, 0, false);
    LightingRegistry registry;
    ASSERT_TRUE(registry.LoadProbeSet(folder, empty));
    ASSERT_TRUE(registry.LoadProbeSet(folder, three));
    {
        LogCapture log;
        EXPECT_FALSE(registry.LoadProbeSet(folder, unrecorded));
    }
    // The probe set file itself was present. The pair counts as one unit, so a missing record file
    // leaves no record and no pending key; hence two pending keys below, not three.
    EXPECT_EQ(registry.FindProbeSet(unrecorded), nullptr);
    ASSERT_NE(registry.FindProbeSet(empty), nullptr);
    // A count of zero yields a list object with no elements, not a null list.
    ASSERT_NE(registry.FindProbeSet(empty)->records, nullptr);
    EXPECT_EQ(registry.FindProbeSet(empty)->records->records.size(), 0u);
    const ProbeSetRecord* record = registry.FindProbeSet(three);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->records->records.size(), 3u);
    // Byte 15 of record 2 lies at 2 * 16 + 15 = 47 in the body, which counts up from 9, so it
    // holds 56.
    EXPECT_EQ(record->records->records[2].bytes[15], uint8_t(9 + 47));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record->records->records.data()) % 16, 0u);
    EXPECT_EQ(record->probeSet->probeData.byteSize,
              int32_t(loadable_lighting_data::ProbeEntrySection().size));
    EXPECT_EQ(registry.pendingProbeSets.Size(), 2u);

    // Active and pending: unloading removes the key from both.
    registry.CommitPending();
    // Loading again keeps the record and replaces its pointers; the first
    // objects stay the caller's.
    ProbeSetCore* firstSet = record->probeSet;
    ProbeRecordList* firstRecords = record->records;
    ASSERT_TRUE(registry.LoadProbeSet(folder, three));
    EXPECT_EQ(registry.FindProbeSet(three), record);
    EXPECT_NE(record->probeSet, firstSet);
    EXPECT_EQ(registry.probeSets.size(), 2u);
    // The commit emptied the pending set and the second load put this key back, so it is now
    // active and pending at once.
    EXPECT_EQ(registry.pendingProbeSets.Size(), 1u);
    FreeLightingData(firstSet);
    ProbeRecordList::Free(firstRecords);
    // The record pointer dangles after this call, so the checks that follow go through
    // FindProbeSet and the sets.
    registry.UnloadProbeSet(three);
    EXPECT_EQ(registry.activeProbeSets.Size(), 1u);
    EXPECT_EQ(registry.pendingProbeSets.Size(), 0u);
    EXPECT_EQ(registry.FindProbeSet(three), nullptr);
    registry.UnloadAll();
    EXPECT_EQ(heap.live, 0);
}

namespace
{
// Puts each half into eight bytes, lowest byte first. HalvesId(1, ~0ull) gives a 1, seven zero
// bytes and then eight bytes of 0xFF, so a test can choose the two halves that the ordering
// compares.
Hash128 HalvesId(uint64_t low, uint64_t high)
{
    Hash128 id;
    for (int i = 0; i < 8; ++i)
    {
        id.m_Bytes[i] = uint8_t(low >> (8 * i));
        id.m_Bytes[8 + i] = uint8_t(high >> (8 * i));
    }
    return id;
}

// Copies the ids into a vector so that EXPECT_EQ can compare order and content in one step.
std::vector<Hash128> IdsOf(const DynamicArray<Hash128>& ids)
{
    return std::vector<Hash128>(ids.begin(), ids.end());
}

struct WantedAsks
{
    std::vector<Hash128> asked;
    Hash128 refused;
    static bool Test(const Hash128& id, void* context)
    {
        auto& self = *static_cast<WantedAsks*>(context);
        self.asked.push_back(id);
        return Hash128::NotEqual(id, self.refused);
    }
};
} // namespace

TEST_F(LightingRegistryTest, RuntimeObjectsAreMadeOnFirstUseAndFreedWithTheRecord)
{
    const Hash128 id = RegistryTestId(0x41);
    WriteSystem(id);
    LightingRegistry registry;
    ASSERT_TRUE(registry.LoadSystemInput(folder, id));
    ASSERT_TRUE(registry.LoadMaterial(folder, id));
    ASSERT_TRUE(registry.LoadSystemOutputs(folder, id));
    LightingSystemRecord* record = registry.FindSystem(id);
    ASSERT_NE(record, nullptr);
    // Taken after the loads, so the checks below see only the blocks that the getters add.
    const int loaded = heap.live;

    uint32_t* texels = record->GetTexelBufferA();
    ASSERT_NE(texels, nullptr);
    // One getter makes the whole group: two texel buffers, the material colours, the cluster
    // vector buffer and the cluster pair buffer, five blocks in total.
    EXPECT_EQ(heap.live, loaded + 5);
    // The 64 x 32 output at half resolution.
    int32_t width = 0, height = 0;
    ASSERT_TRUE(record->GetOutputSize(width, height));
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 16);
    // 32 * 16 = 512 texels, and both buffers must start out as zero.
    for (int32_t i = 0; i < width * height; ++i)
    {
        ASSERT_EQ(texels[i], 0u) << i;
        ASSERT_EQ(record->texelBufferB[i], 0u) << i;
    }
    ASSERT_NE(record->GetMaterialColours(), nullptr);
    EXPECT_EQ(record->materialColours->materialCount, 3u);
    ASSERT_NE(record->GetClusterPairBuffer(), nullptr);
    EXPECT_EQ(record->clusterPairBuffer->count, 2);
    EXPECT_EQ(record->GetClusterVectorBuffer()->count, 2);
    // Already made: the getters make nothing more.
    EXPECT_EQ(record->GetTexelBufferB(), record->texelBufferB);
    EXPECT_EQ(heap.live, loaded + 5);

    // The registry still owns this record and destroys it again at the end of the test. Destroy
    // must therefore leave null pointers behind, or the same blocks would be freed twice.
    record->Destroy();
    EXPECT_EQ(heap.live, 0);
    // Read after Destroy, six loaded parts and five made on use. The raw blob was not loaded in
    // this test and was null from the start.
    const void* members[] = {record->input, record->rawBlob, record->radiosity, record->material,
                             record->runtimeObject, record->valueTable, record->texelBufferA,
                             record->texelBufferB, record->materialColours, record->clusterVectorBuffer,
                             record->clusterPairBuffer};
    for (const void* member : members)
        EXPECT_EQ(member, nullptr);
}

// The files are complete in each pass; it is the load call that is left out. The getter then
// returns null, and the unchanged live count shows that no partly made group stays behind.
TEST_F(LightingRegistryTest, RuntimeObjectsNeedRadiosityMaterialAndInput)
{
    const Hash128 id = RegistryTestId(0x42);
    WriteSystem(id);
    for (const char* missing : {"radiosity", "material", "input"})
    {
        SCOPED_TRACE(missing);
        LightingRegistry registry;
        if (std::string(missing) != "input")
        {
            ASSERT_TRUE(registry.LoadSystemInput(folder, id));
        }
        if (std::string(missing) != "material")
        {
            ASSERT_TRUE(registry.LoadMaterial(folder, id));
        }
        if (std::string(missing) != "radiosity")
        {
            ASSERT_TRUE(registry.LoadSystemOutputs(folder, id));
        }
        LightingSystemRecord* record = registry.FindSystem(id);
        ASSERT_NE(record, nullptr);
        const int loaded = heap.live;
        EXPECT_EQ(record->GetTexelBufferA(), nullptr);
        EXPECT_FALSE(record->CreateRuntimeObjects());
        EXPECT_EQ(heap.live, loaded);
        // The output size comes from the radiosity data, as the next test shows with nothing else
        // set, so only this pass expects it to be refused.
        if (std::string(missing) == "radiosity")
        {
            int32_t width = 7, height = 7;
            EXPECT_FALSE(record->GetOutputSize(width, height));
        }
    }
    EXPECT_EQ(heap.live, 0);
}

// Uses a radiosity core built on the stack, with no files. Halving 5 x 3 in integers gives 2 x 1.
TEST_F(LightingRegistryTest, TheHalfResolutionOutputRoundsDown)
{
    uint32_t words[8] = {uint32_t('Q') | uint32_t('X') << 8 | uint32_t('S') << 16 | uint32_t('G') << 24, 37, 0, 0,
                         5 | 3u << 16};
    RadiosityCore radiosity;
    radiosity.width = 5;
    radiosity.height = 3;
    radiosity.radiosityBlock.data = words;
    radiosity.radiosityBlock.byteSize = sizeof(words);
    radiosity.radiosityBlock.blockType = 1;
    LightingSystemRecord record;
    record.radiosity = &radiosity;
    int32_t width = 0, height = 0;
    EXPECT_TRUE(record.GetOutputSize(width, height));
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    // Both objects are about to be destroyed, and what they point to lives on the stack. Clearing
    // the pointers keeps their destructors from reaching it.
    record.radiosity = nullptr;
    radiosity.radiosityBlock.data = nullptr;
}

TEST_F(LightingRegistryTest, IdSetsSortBeforeSearchAndDiffByContent)
{
    // Ordered by the first half, then the second, both unsigned.
    const Hash128 a = HalvesId(1, ~0ull), b = HalvesId(2, 0), c = HalvesId(2, 1), d = HalvesId(~0ull, 0);
    SortedIdSet<Hash128> current;
    for (const Hash128& id : {d, b, a})
        current.Append(id);
    // The ids were appended as d, b, a. The search sorts the set before looking, even when the id
    // is absent, and clears the unsorted mark.
    EXPECT_EQ(FindInSortedIdSet(current, c), current.End());
    EXPECT_FALSE(current.unsorted);
    EXPECT_EQ(IdsOf(current.elements), (std::vector<Hash128>{a, b, d}));
    EXPECT_EQ(FindInSortedIdSet(current, b), current.Begin() + 1);

    SortedIdSet<Hash128> same;
    for (const Hash128& id : {a, d, b})
        same.Append(id);
    IdSetDifference none;
    // The same ids appended in another order count as equal, so there is nothing to add or remove.
    EXPECT_EQ(DiffIdSets(current, same, none), 0u);
    EXPECT_EQ(none.toAdd.size() + none.toRemove.size(), 0u);

    SortedIdSet<Hash128> wanted;
    for (const Hash128& id : {c, a})
        wanted.Append(id);
    IdSetDifference difference;
    // From {a, b, d} to {a, c}: b and d go and c comes, so the result is 3, the length of both
    // lists together. The lists come out in key order although wanted was filled as c, a.
    EXPECT_EQ(DiffIdSets(current, wanted, difference), 3u);
    EXPECT_EQ(IdsOf(difference.toRemove), (std::vector<Hash128>{b, d}));
    EXPECT_EQ(IdsOf(difference.toAdd), (std::vector<Hash128>{c}));
}

TEST_F(LightingRegistryTest, CommitAndUnloadKeepTheIdSetsInStep)
{
    LightingRegistry registry;
    const Hash128 a = RegistryTestId(1), b = RegistryTestId(2);
    registry.activeSystems.Append(a);
    // Brings order and hash up to date first, so the two marks found set below come from the
    // commit.
    registry.activeSystems.Normalize();
    registry.activeSystems.ContentHash();
    // An empty commit changes no id but marks the active set.
    registry.CommitPending();
    EXPECT_EQ(IdsOf(registry.activeSystems.elements), std::vector<Hash128>{a});
    EXPECT_TRUE(registry.activeSystems.unsorted);
    EXPECT_TRUE(registry.activeSystems.hashStale);

    // Active and pending at once; neither has a record.
    registry.pendingSystems.Append(a);
    registry.pendingSystems.Append(b);
    // The key leaves both sets although the registry has no record for it, b stays pending, and
    // the call creates no record.
    registry.UnloadSystem(a);
    EXPECT_EQ(registry.activeSystems.Size(), 0u);
    EXPECT_EQ(IdsOf(registry.pendingSystems.elements), std::vector<Hash128>{b});
    EXPECT_TRUE(registry.systems.empty());
    EXPECT_EQ(heap.live, 0);
}

TEST_F(LightingRegistryTest, UnwantedSystemsAreAskedForInKeyOrderAndUnloaded)
{
    std::vector<Hash128> ids = {RegistryTestId(0x90), RegistryTestId(0x10), RegistryTestId(0x50)};
    LightingRegistry registry;
    for (const Hash128& id : ids)
    {
        WriteSystem(id);
        ASSERT_TRUE(registry.LoadSystemOutputs(folder, id));
    }
    registry.CommitPending();
    WantedAsks wanted;
    // The refused id, 0x50, is the middle one in key order. Its record is thus removed during the
    // walk, and 0x90 must still be asked for afterwards.
    wanted.refused = ids[2];
    registry.UnloadUnwantedSystems(WantedAsks::Test, &wanted);
    std::vector<Hash128> sorted = ids;
    std::sort(sorted.begin(), sorted.end(), [](const Hash128& x, const Hash128& y) { return Hash128::Less(x, y); });
    EXPECT_EQ(wanted.asked, sorted);
    EXPECT_EQ(registry.FindSystem(ids[2]), nullptr);
    EXPECT_EQ(registry.systems.size(), 2u);
    EXPECT_EQ(FindInSortedIdSet(registry.activeSystems, ids[2]), registry.activeSystems.End());
    registry.UnloadAll();
    EXPECT_EQ(heap.live, 0);
}

// Loads a hundred systems, each with its buffers made, and then shrinks the wanted set in steps:
// all of them, the fifty even ones, none. Each step must leave exactly the wanted records.
TEST_F(LightingRegistryTest, AFrameCycleOverManySystemsReturnsEveryBlock)
{
    LightingRegistry registry;
    SortedIdSet<Hash128> wanted;
    for (uint8_t n = 0; n < 100; ++n)
    {
        const Hash128 id = RegistryTestId(n);
        WriteSystem(id);
        ASSERT_TRUE(registry.LoadSystemInput(folder, id));
        ASSERT_TRUE(registry.LoadMaterial(folder, id));
        ASSERT_TRUE(registry.LoadSystemOutputs(folder, id));
        // Makes the record's buffers too, so that unloading has more to return than the loaded
        // files.
        ASSERT_NE(registry.FindSystem(id)->GetTexelBufferA(), nullptr);
        if (n % 2 == 0)
            wanted.Append(id);
    }
    registry.CommitPending();
    // Nothing changed: the same content unloads nothing.
    SortedIdSet<Hash128> all;
    for (uint8_t n = 0; n < 100; ++n)
        all.Append(RegistryTestId(n));
    registry.UnloadRemovedSystems(all);
    EXPECT_EQ(registry.systems.size(), 100u);
    registry.UnloadRemovedSystems(wanted);
    EXPECT_EQ(registry.systems.size(), 50u);
    EXPECT_EQ(registry.activeSystems.Size(), 50u);
    SortedIdSet<Hash128> nothing;
    // An empty wanted set means that nothing is wanted, and the remaining fifty systems go.
    registry.UnloadRemovedSystems(nothing);
    EXPECT_TRUE(registry.systems.empty());
    EXPECT_EQ(heap.live, 0);
}

TEST(ProbeRecordList, RefusesCountsTheFileCannotHold)
{
    CountingLightingHeap heap;
    SetLightingRuntimeAllocator(&heap);
    std::vector<uint8_t> bytes;
    // 0x10000000 records of 16 bytes are 2^32 bytes, which is 0 in 32-bit arithmetic. A size check
    // that wrapped would accept this count, although only 32 bytes follow it.
    stored::Append(bytes, uint32_t(0x10000000));
    bytes.resize(bytes.size() + 32);
    LightingMemoryReadStream huge(bytes.data(), bytes.size());
    EXPECT_EQ(ProbeRecordList::Load(huge), nullptr);
    bytes.assign({2, 0, 0, 0});
    // Two records need 32 bytes after the count and 31 are there, one too few.
    bytes.resize(4 + 31);
    LightingMemoryReadStream cut(bytes.data(), bytes.size());
    EXPECT_EQ(ProbeRecordList::Load(cut), nullptr);
    EXPECT_EQ(heap.live, 0);
    // The heap is a local of this test, so the runtime must let go of it before it is destroyed.
    SetLightingRuntimeAllocator(nullptr);
}
} // namespace
