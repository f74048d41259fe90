#include "lighting/integration/LightingRegistry.h"

#include "core/text/PathUtilities.h"
#include "files/FileSystem.h"
#include "lighting/LightingStoredDataBuilder.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingDataFiles.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingStream.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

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
        live += block != nullptr;
        return block;
    }
    void Free(void* block, bool aligned, const char* file, int32_t line, const char* label) override
    {
        live -= block != nullptr;
        HeapLightingAllocator::Free(block, aligned, file, line, label);
    }
    void* Reallocate(void* block, uint32_t size, uint32_t alignment, const char* file, int32_t line,
                     const char* label) override
    {
        void* grown = HeapLightingAllocator::Reallocate(block, size, alignment, file, line, label);
        live += block == nullptr && grown != nullptr;
        return grown;
    }
    int live = 0;
};

bool QuietRegistryReports(int32_t, int32_t, const char*)
{
    return true;
}

Hash128 RegistryTestId(uint8_t n)
{
    Hash128 id;
    for (int i = 0; i < 16; ++i)
        id.m_Bytes[i] = uint8_t(n + 7 * i);
    return id;
}

class LightingRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        SetLightingRuntimeAllocator(&heap);
        RegisterReportHandler(QuietRegistryReports, 0xFF);
        root = dir.Path();
        folder = String(root.string().c_str());
    }
    void TearDown() override
    {
        UnregisterReportHandler(QuietRegistryReports, 0xFF);
        SetLightingRuntimeAllocator(nullptr);
        DestroyFileSystem();
    }

    void WriteKind(const Hash128& id, const char* extension, bool suffixed, const std::vector<uint8_t>& bytes)
    {
        String ext(extension);
        if (suffixed)
            ext = JoinWithSeparator(ext, String(LightingDataSuffix(-1)));
        const std::filesystem::path path = root / MakeLightingDataFileName(id, ext).c_str();
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<uint8_t> RuntimeObjectBytes()
    {
        LightingTextureData* texture = LightingTextureData::Create();
        EXPECT_TRUE(texture->SetSize(2, 2));
        LightingMemoryStream out;
        EXPECT_TRUE(texture->WriteTo(out));
        LightingTextureData::Release(texture);
        return std::vector<uint8_t>(out.Bytes().Begin(), out.Bytes().Begin() + out.Bytes().Count());
    }
    // Every file of a system; skip names one extension not to write.
    void WriteSystem(const Hash128& id, const char* skip = "")
    {
        const auto write = [&](const char* extension, bool suffixed, const std::vector<uint8_t>& bytes)
        {
            if (std::string(extension) != skip)
                WriteKind(id, extension, suffixed, bytes);
        };
        write(kSystemInputExtension, true,
              stored::StoredObject(16, stored::HeaderWithId(16, id.m_Bytes),
                                   {stored::Block(4, 1, stored::Counting(40, 1)),
                                    stored::Block(15, 0, stored::Counting(8, 2)), stored::Block(0, 0, {}),
                                    stored::Block(0, 0, {})}));
        write(kRadiosityExtension, true,
              stored::StoredObject(37, stored::HeaderWithId(37, id.m_Bytes),
                                   {stored::Block(1, 0, stored::Counting(32, 3)),
                                    stored::Block(27, 0, stored::Counting(8, 4)),
                                    stored::Block(0, 0, stored::Counting(4, 5))}));
        write(kMaterialExtension, false,
              stored::StoredObject(12, stored::HeaderWithId(12, id.m_Bytes),
                                   {stored::Block(6, 0, stored::Counting(12, 6)), stored::Block(8, 0, {})}));
        write(kRawLightingBlobExtension, false, stored::RawBlob(stored::Counting(20, 7)));
        write(kRuntimeObjectExtension, false, RuntimeObjectBytes());
        write(kValueTableExtension, false, stored::ValueGridFile(2, 1, {11, 12}));
    }
    void WriteProbeSet(const Hash128& id, uint32_t recordCount, bool withRecords = true)
    {
        WriteKind(id, kProbeSetExtension, true,
                  stored::StoredObject(30, stored::HeaderWithId(30, id.m_Bytes),
                                       {stored::Block(5, 0, stored::Counting(16, 1)),
                                        stored::Block(24, 0, {}), stored::Block(18, 0, {}),
                                        stored::Block(19, 0, {}), stored::Block(0, 0, {})}));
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
    std::filesystem::path root;
    String folder;
};

TEST_F(LightingRegistryTest, ASystemLoadsCommitsAndUnloads)
{
    const Hash128 id = RegistryTestId(0x21);
    WriteSystem(id);
    {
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
        EXPECT_EQ(record->input->core.byteSize, 40);
        EXPECT_EQ(record->input->extra.byteSize, 8);
        ASSERT_NE(record->radiosity, nullptr);
        // The texel map is passed over.
        EXPECT_EQ(record->radiosity->samplingBlock.byteSize, 8);
        EXPECT_EQ(record->radiosity->texelMap.data, nullptr);
        ASSERT_NE(record->material, nullptr);
        EXPECT_EQ(record->material->core.blockType, 6);
        ASSERT_NE(record->rawBlob, nullptr);
        EXPECT_EQ(record->rawBlob[19], 7 + 19);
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

TEST_F(LightingRegistryTest, AFailedPartUnloadsTheWholeSystem)
{
    // A missing radiosity file leaves what was loaded before alone.
    for (const char* missing : {kRuntimeObjectExtension, kValueTableExtension, kRadiosityExtension})
    {
        SCOPED_TRACE(missing);
        TempDir own;
        root = own.Path();
        folder = String(root.string().c_str());
        const Hash128 id = RegistryTestId(0x30);
        WriteSystem(id, missing);
        LightingRegistry registry;
        ASSERT_TRUE(registry.LoadSystemInput(folder, id));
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
        registry.UnloadAll();
        EXPECT_EQ(heap.live, 0);
    }
}

TEST_F(LightingRegistryTest, AnUnreadableFileIsLoggedByNameAndRegistersNothing)
{
    const Hash128 id = RegistryTestId(0x44);
    WriteKind(id, kMaterialExtension, false, stored::StoredObject(12, {}, {}, 0x12345678u));
    WriteKind(id, kSystemInputExtension, true, stored::StoredObject(30, {}, {}));
    LightingRegistry registry;
    LogCapture log;
    EXPECT_FALSE(registry.LoadMaterial(folder, id));
    EXPECT_FALSE(registry.LoadSystemInput(folder, id));
    EXPECT_EQ(registry.FindSystem(id), nullptr);
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    const std::string materialName = MakeLightingDataFileName(id, String(kMaterialExtension)).c_str();
    EXPECT_NE(LogCapture::Records()[0].message.find(materialName), std::string::npos);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);

    // Quiet: true with nothing read.
    MaterialData* material = nullptr;
    EXPECT_TRUE(LoadMaterialFile(material, folder, id, -1, true));
    EXPECT_EQ(material, nullptr);
    EXPECT_EQ(LogCapture::Records().size(), 2u);
}

TEST_F(LightingRegistryTest, ProbeSetsLoadWithTheirRecords)
{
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
    EXPECT_EQ(registry.FindProbeSet(unrecorded), nullptr);
    ASSERT_NE(registry.FindProbeSet(empty), nullptr);
    ASSERT_NE(registry.FindProbeSet(empty)->records, nullptr);
    EXPECT_EQ(registry.FindProbeSet(empty)->records->records.size(), 0u);
    const ProbeSetRecord* record = registry.FindProbeSet(three);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->records->records.size(), 3u);
    EXPECT_EQ(record->records->records[2].bytes[15], uint8_t(9 + 47));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record->records->records.data()) % 16, 0u);
    EXPECT_EQ(record->probeSet->probeData.byteSize, 16);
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
    EXPECT_EQ(registry.pendingProbeSets.Size(), 1u);
    FreeLightingData(firstSet);
    ProbeRecordList::Free(firstRecords);
    registry.UnloadProbeSet(three);
    EXPECT_EQ(registry.activeProbeSets.Size(), 1u);
    EXPECT_EQ(registry.pendingProbeSets.Size(), 0u);
    EXPECT_EQ(registry.FindProbeSet(three), nullptr);
    registry.UnloadAll();
    EXPECT_EQ(heap.live, 0);
}

TEST(ProbeRecordList, RefusesCountsTheFileCannotHold)
{
    CountingLightingHeap heap;
    SetLightingRuntimeAllocator(&heap);
    std::vector<uint8_t> bytes;
    stored::Append(bytes, uint32_t(0x10000000));
    bytes.resize(bytes.size() + 32);
    LightingMemoryReadStream huge(bytes.data(), bytes.size());
    EXPECT_EQ(ProbeRecordList::Load(huge), nullptr);
    bytes.assign({2, 0, 0, 0});
    bytes.resize(4 + 31);
    LightingMemoryReadStream cut(bytes.data(), bytes.size());
    EXPECT_EQ(ProbeRecordList::Load(cut), nullptr);
    EXPECT_EQ(heap.live, 0);
    SetLightingRuntimeAllocator(nullptr);
}
} // namespace
