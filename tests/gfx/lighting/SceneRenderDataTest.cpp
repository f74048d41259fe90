/*
 * Checks how culling data and per-scene render data are stored, read back and torn down. Several
 * tests spell out the expected bytes by hand, feed them to one or more of the plain, byte-swapped
 * and layout-driven readers, and compare what is written again, so a change in field order or
 * padding shows as a byte difference. A class with the version 1 layout produces old data for the
 * upgrade path. The fixture starts the object system anew for each test, owns the objects that
 * tests make, and swaps the culling reset hook for a counter.
 */
#include "gfx/lighting/SceneRenderData.h"
#include "scene/culling/CullingSetupHooks.h"
#include "gfx/lighting/CullingData.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/CullingModuleDouble.h"
#include "support/LogCapture.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// The scene render data as version 1 stored it: the culling bytes in the scene itself.
class SceneRenderDataVersion1 : public PerSceneManager
{
    GANNET_CLASS(SceneRenderDataVersion1, PerSceneManager)
    GANNET_TRANSFER_ENTRIES()
public:
    using PerSceneManager::PerSceneManager;
    // The field names matter as well as the order of the calls, because the version 1 test reads
    // this data by layout into a SceneRenderData and expects the renderers to arrive there.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(1);
        TransferByteArray(pass, bytes, "m_PVSData");
        TransferObjectRefArray(pass, renderers, "m_StaticRenderers", "PPtr<Renderer>");
    }
    DynamicArray<uint8_t> bytes{MemoryCategory::Default};
    DynamicArray<InstanceId> renderers{MemoryCategory::Default};
};
GANNET_DEFINE_TRANSFER_ENTRIES(SceneRenderDataVersion1)

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Low byte first whatever the host's byte order: 0x11 becomes 11 00 00 00, and -8 cast to
    // unsigned becomes F8 FF FF FF.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

class SceneRenderDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: restart the object system, register base classes before the classes
        // derived from them, and build the id tables after the last registration.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
        RegisterClass<PerSceneManager>({kPerSceneManagerClassId, "PerSceneManager", "", true});
        RegisterSceneRenderDataClass();
        RegisterCullingDataClass();
        RegisterClass<SceneRenderDataVersion1>({343, "SceneRenderDataVersion1"});
        GetTypeRegistry()->BuildIdTables();
        // The hooks are global, so the old set is kept here and put back in TearDown.
        m_Saved = GetCullingSetupHooks();
        GetCullingSetupHooks().resetCullingSetup = [] { ++Resets(); };
        Resets() = 0;
    }
    void TearDown() override
    {
        // Objects go first, while their classes are still registered. Destroying a SceneRenderData
        // calls the reset hook, so the counting hook stays in place until this loop is done.
        for (SceneObject* object : m_Objects)
            DestroySceneObject(object);
        GetCullingSetupHooks() = m_Saved;
        ShutdownObjectSystem();
    }
    static int& Resets()
    {
        // The hook's lambda captures nothing, so the count has to live in static storage. It
        // outlasts a single test, which is why SetUp sets it to zero.
        static int resets = 0;
        return resets;
    }
    template <class T> T* Make()
    {
        // The cast holds because the object is created from T's own type info. The fixture then
        // owns it, and a test that destroys an object itself must first take it out of m_Objects.
        T* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        m_Objects.push_back(object);
        return object;
    }
    static std::vector<uint8_t> Write(SceneObject& object)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        // An ASSERT macro would not compile here, since it returns without a value; a failed write
        // is recorded and the caller goes on with whatever bytes there are.
        EXPECT_TRUE(WriteObjectToMemory(bytes, object, 0));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    static DynamicArray<uint8_t> Bytes(const std::vector<uint8_t>& v)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        for (uint8_t b : v)
            bytes.PushBack(b);
        return bytes;
    }
    static void ReadSwapped(SceneObject& object, const std::vector<uint8_t>& swapped)
    {
        DynamicArray<uint8_t> bytes = Bytes(swapped);
        ByteArrayBlockSource source(bytes);
        SwappedBinaryReader reader(kTransferSwapBytes, MemoryCategory::Default);
        reader.Init(&source, 0, bytes.size());
        object.TransferReadSwapped(reader);
        // The end position must equal the input size, so a reader that stops short or runs past
        // the last field fails even when the values look right.
        EXPECT_EQ(reader.End(), swapped.size());
    }
    static std::vector<uint8_t> SwapWords(std::vector<uint8_t> bytes, size_t from, size_t to)
    {
        // Reverses each group of four bytes in the half-open range, in a copy of the input. A tail
        // shorter than four bytes is left as it is.
        for (size_t at = from; at + 4 <= to; at += 4)
            std::reverse(bytes.begin() + at, bytes.begin() + at + 4);
        return bytes;
    }
    CullingSetupHooks m_Saved;
    std::vector<SceneObject*> m_Objects;
};

// Name "occ", 5 data bytes, one record {2, 3, 4, 1, guid 9 8 7 6}.
std::vector<uint8_t> CullingDataFixture()
{
    // Offsets in the result: name length at 0, name at 4, data size at 8, data at 12, record count
    // at 20, and the record's eight words from 24 to 56.
    std::vector<uint8_t> out;
    Put32(out, 3);
    out.insert(out.end(), {'o', 'c', 'c', 0});
    Put32(out, 5);
    // Three zero bytes pad the five data bytes to a multiple of four, so the record count starts
    // on a word boundary. The stored size stays 5.
    out.insert(out.end(), {1, 2, 3, 4, 5, 0, 0, 0});
    Put32(out, 1);
    for (uint32_t v : {2u, 3u, 4u, 1u, 9u, 8u, 7u, 6u})
        Put32(out, v);
    return out;
}

TEST_F(SceneRenderDataTest, CullingDataStoredFormHandsTheBytesToTheModuleInEveryPass)
{
    CullingModuleDouble module;
    const std::vector<uint8_t> fixture = CullingDataFixture();
    CullingData* asset = Make<CullingData>();
    ASSERT_TRUE(ReadObjectFromMemory(*asset, Bytes(fixture), 0));
    ASSERT_NE(asset->GetRuntimeData(), nullptr);
    EXPECT_EQ(module.GetDataSize(asset->GetRuntimeData()), 5u);
    // The data starts at 12: four bytes of name length, four of name with its padding, four of
    // data size.
    EXPECT_EQ(std::memcmp(asset->GetRuntimeData(), fixture.data() + 12, 5), 0);
    ASSERT_EQ(asset->GetScenes().size(), 1u);
    EXPECT_EQ(asset->GetScenes()[0].portalStart, 4);
    EXPECT_EQ(asset->GetScenes()[0].sceneGuid.words[3], 6u);
    EXPECT_EQ(Write(*asset), fixture);

    // The byte-swapped reader swaps every word and leaves the bytes.
    std::vector<uint8_t> swapped = SwapWords(fixture, 0, 4);
    // Only the counts and the record are numbers. The name at 4 to 8 and the data with its padding
    // at 12 to 20 are plain bytes and keep their order.
    swapped = SwapWords(swapped, 8, 12);
    swapped = SwapWords(swapped, 20, swapped.size());
    CullingData* other = Make<CullingData>();
    ReadSwapped(*other, swapped);
    EXPECT_EQ(Write(*other), fixture);

    // Read by layout: the same.
    LayoutTree tree(MemoryCategory::Default);
    // The tree describes the stored layout of the asset read above, and the third object is filled
    // by following it over the unswapped fixture.
    BuildLayoutTree(*asset, tree, 0);
    DynamicArray<uint8_t> bytes = Bytes(fixture);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    CullingData* third = Make<CullingData>();
    third->TransferLayoutTreeRead(reader);
    reader.End();
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(Write(*third), fixture);

    // Reading again releases the first data object before the next is made.
    ASSERT_TRUE(ReadObjectFromMemory(*asset, Bytes(fixture), 0));
    ASSERT_GE(module.released.size(), 1u);
    EXPECT_EQ(module.released[0], module.created[0]);
    // Equal numbers mean that nothing was released after the last creation, so the old data was
    // gone before the new data existed.
    EXPECT_EQ(module.releasedBeforeCreate.back(), module.released.size());

    // Called directly so that the release can be seen while the asset still exists; the last data
    // released must be the one made by the second read.
    asset->AboutToDestroy();
    EXPECT_EQ(asset->GetRuntimeData(), nullptr);
    EXPECT_EQ(module.released.back(), module.created.back());
}

TEST_F(SceneRenderDataTest, EmptyBytesLeaveNoDataAndWritingWithoutDataWritesACountOfZero)
{
    CullingModuleDouble module;
    std::vector<uint8_t> fixture;
    // Name length 0, data size 0, then one record. The record has to survive although the module
    // is never asked to create anything.
    Put32(fixture, 0);
    Put32(fixture, 0);
    Put32(fixture, 1);
    for (uint32_t v : {0u, 1u, 0u, 0u, 1u, 2u, 3u, 4u})
        Put32(fixture, v);
    CullingData* asset = Make<CullingData>();
    ASSERT_TRUE(ReadObjectFromMemory(*asset, Bytes(fixture), 0));
    EXPECT_EQ(asset->GetRuntimeData(), nullptr);
    EXPECT_TRUE(module.created.empty());
    EXPECT_EQ(Write(*asset), fixture);
}

TEST_F(SceneRenderDataTest, FindSceneTakesTheFirstRecordAndTheTotalSumsTheRendererCounts)
{
    CullingData* asset = Make<CullingData>();
    Guid guid;
    guid.words[0] = 5;
    EXPECT_EQ(asset->GetTotalRendererCount(), 0);
    EXPECT_EQ(asset->FindScene(guid), nullptr);
    Guid other = guid;
    // The ids differ from each other in a single word, the last one here and the second one for
    // the missing id, so a comparison that skips either word would find the wrong record.
    other.words[3] = 1;
    asset->GetScenes().PushBack({0, 3, 0, 0, guid});
    asset->GetScenes().PushBack({3, 4, 0, 0, other});
    // Repeats the first id, so the lookup has two candidates and must return the earlier. The
    // second number of each record is its renderer count: 3 + 4 + 2 = 9.
    asset->GetScenes().PushBack({7, 2, 0, 0, guid});
    EXPECT_EQ(asset->GetTotalRendererCount(), 9);
    EXPECT_EQ(asset->FindScene(guid), &asset->GetScenes()[0]);
    EXPECT_EQ(asset->FindScene(other), &asset->GetScenes()[1]);
    Guid missing = guid;
    missing.words[1] = 2;
    EXPECT_EQ(asset->FindScene(missing), nullptr);
}

TEST_F(SceneRenderDataTest, SceneRenderDataVersionTwoStoredForm)
{
    SceneRenderData* data = Make<SceneRenderData>();
    Guid guid;
    guid.words[0] = 0x11;
    guid.words[1] = 0x22;
    guid.words[2] = 0x33;
    guid.words[3] = 0x44;
    data->SetSceneGuid(guid);
    data->SetCullingDataId(-8);
    data->GetStaticRenderers().PushBack(-10);
    data->GetStaticRenderers().PushBack(-12);
    data->GetPortals().PushBack(-14);
    std::vector<uint8_t> expected;
    for (uint32_t v : {0x11u, 0x22u, 0x33u, 0x44u})
        Put32(expected, v);
    auto ref = [&](int32_t id)
    {
        // A reference takes three words: the id, then two zeros. The whole object is therefore 16
        // + 12 + (4 + 24) + (4 + 12) = 72 bytes.
        Put32(expected, uint32_t(id));
        Put32(expected, 0);
        Put32(expected, 0);
    };
    ref(-8);
    Put32(expected, 2);
    ref(-10);
    ref(-12);
    Put32(expected, 1);
    ref(-14);
    EXPECT_EQ(Write(*data), expected);

    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*data, tree, 0);
    // The root node carries the version, which is what tells this layout from the version 1
    // layout.
    EXPECT_EQ(tree.GetNode(0).version, 2);

    SceneRenderData* read = Make<SceneRenderData>();
    ASSERT_TRUE(ReadObjectFromMemory(*read, Bytes(expected), 0));
    EXPECT_EQ(Write(*read), expected);
    SceneRenderData* swapped = Make<SceneRenderData>();
    // Every field here is made of four-byte words, so the whole buffer can be swapped in one go.
    ReadSwapped(*swapped, SwapWords(expected, 0, expected.size()));
    EXPECT_EQ(swapped->GetSceneGuid().words[2], 0x33u);
    ASSERT_EQ(swapped->GetStaticRenderers().size(), 2u);
    EXPECT_EQ(swapped->GetStaticRenderers()[1], -12);
    EXPECT_EQ(swapped->GetCullingDataId(), -8);
}

TEST_F(SceneRenderDataTest, VersionOneEmbeddedBytesAreDroppedWithOneErrorAndEmptyOnesSilently)
{
    // With three bytes there is something to lose and one error is expected; with none there is
    // nothing to report.
    for (uint8_t count : {uint8_t(3), uint8_t(0)})
    {
        SceneRenderDataVersion1* old = Make<SceneRenderDataVersion1>();
        for (uint8_t i = 0; i < count; ++i)
            old->bytes.PushBack(i);
        old->renderers.PushBack(-30);
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        ASSERT_TRUE(WriteObjectToMemory(bytes, *old, 0));
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(*old, tree, 0);

        // Opened after the old object has been written and described, so the records counted below
        // belong to the read.
        LogCapture log;
        SceneRenderData* data = Make<SceneRenderData>();
        ByteArrayBlockSource source(bytes);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&source);
        data->TransferLayoutTreeRead(reader);
        reader.End();
        EXPECT_EQ(LogCapture::Records().size(), count ? 1u : 0u) << int(count);
        if (count)
        {
            EXPECT_EQ(LogCapture::Records()[0].line, kEmbeddedCullingDataLine);
        }
        // Dropping the bytes must not disturb what follows them: the renderer reference is stored
        // after the byte array and still has to arrive.
        ASSERT_EQ(data->GetStaticRenderers().size(), 1u);
        EXPECT_EQ(data->GetStaticRenderers()[0], -30);
    }
}

TEST_F(SceneRenderDataTest, WakingAndDestroyingResetTheCullingSetupAndLeaveTheSlot)
{
    SceneRenderData* data = Make<SceneRenderData>();
    SetManager(kSceneRenderDataSlot, data);
    data->WakeAfterLoad(0);
    EXPECT_EQ(Resets(), 1);
    EXPECT_EQ(GetSceneRenderDataManager(), data);
    // Make put this object last in the list. Without the removal TearDown would destroy it a
    // second time.
    m_Objects.pop_back();
    DestroySceneObject(data);
    EXPECT_EQ(Resets(), 2);
    EXPECT_EQ(GetSceneRenderDataManager(), nullptr);
}

} // namespace
