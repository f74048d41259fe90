/*
 * Checks the layer and tag manager mostly through stored data: helper classes with matching field
 * names are filled in, written to a byte array and read back into a fresh manager. The last test
 * goes through a layout tree instead, which is how data of the first layout is matched by field
 * name. The fixture rebuilds the object system around each test, and the classes must be
 * registered and the id tables built before an object is made. Log entries are counted by line and
 * mode, so a LogCapture is created ahead of the calls whose messages matter.
 */
#include "object/LayerTagManager.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/ObjectStore.h"
#include "support/LogCapture.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

using Texts = std::vector<String>;

// Data in the stored form of the layer and tag manager, current layout.
class StoredLayers : public SceneObject
{
    GANNET_CLASS(StoredLayers, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    // Read() hands over bare bytes without a LayoutTree, so the order and form of these fields
    // have to agree with what the manager reads for the current version.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // This call marks the data as the current layout; StoredLayersVersion1 makes no such call.
        pass.SetVersion(kLayerTagManagerVersion);
        TransferStringArray(pass, tags, "tags");
        TransferStringArray(pass, layers, "layers");
        TransferArray(pass, drawLayers, "m_DrawLayers", 8, 0,
                      [](Pass& p, DrawLayer& layer) { TransferDrawLayer(p, layer, kArrayElementFieldName); });
    }
    Texts tags;
    Texts layers;
    std::vector<DrawLayer> drawLayers;
};
GANNET_DEFINE_TRANSFER_ENTRIES(StoredLayers)

// The first layout: one field per layer.
class StoredLayersVersion1 : public SceneObject
{
    GANNET_CLASS(StoredLayersVersion1, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    // The layers are separate string fields here, so i = 2 is stored as "Builtin Layer 2" and i =
    // 12 as "User Layer 12". Changing the wording breaks the match by name in the last test.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferStringArray(pass, tags, "tags");
        for (int i = 0; i < kLayerCount; ++i)
        {
            // The longer prefix has 14 characters; with a two-digit index and the terminator that
            // makes 17 bytes at most.
            char name[32];
            std::snprintf(name, sizeof name, i < kFirstUserLayer ? "Builtin Layer %d" : "User Layer %d", i);
            TransferString(pass, layers[i], name);
        }
    }
    Texts tags;
    String layers[kLayerCount];
};
GANNET_DEFINE_TRANSFER_ENTRIES(StoredLayersVersion1)

DrawLayer MakeDrawLayer(const char* name, uint32_t id)
{
    // Members other than the name and the id stay as construction leaves them.
    DrawLayer layer;
    layer.name = name;
    layer.uniqueId = id;
    return layer;
}

class LayerTagManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // TearDown shuts the system down as well, so this call normally meets one that is already
        // down; it guards against state left by other tests in the same process.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterClass<LayerTagManager>({kLayerTagManagerClassId, "LayerTagManager", "", false, true});
        // The ids 400 and 401 are used by these tests alone and must not collide with another
        // registered class.
        RegisterClass<StoredLayers>({400, "StoredLayers"});
        RegisterClass<StoredLayersVersion1>({401, "StoredLayersVersion1"});
        // The tables cover what is registered so far, so this stays behind the last RegisterClass
        // call.
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override { ShutdownObjectSystem(); }

    // The cast holds because the object is created from T's own type info, which requires T to be
    // registered. The caller ends the object with DestroySceneObject.
    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // The stored data read into a fresh manager.
    LayerTagManager* Read(SceneObject& stored)
    {
        // The stored object is only read and stays with the caller, who may change it and call
        // Read again. The returned manager is the caller's to destroy. EXPECT is used because
        // ASSERT needs a function returning void.
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        EXPECT_TRUE(WriteObjectToMemory(bytes, stored, 0));
        LayerTagManager* manager = Make<LayerTagManager>();
        EXPECT_TRUE(ReadObjectFromMemory(*manager, bytes, 0));
        return manager;
    }
    // Each comparison adds 0 or 1. Mode 4 is that of the plain messages; the out-of-range error is
    // recorded with mode 1 and would not be counted.
    static int CountLines(int line)
    {
        int count = 0;
        for (const LogCapture::Record& r : LogCapture::Records())
            count += r.line == line && r.mode == 4;
        return count;
    }
};

TEST_F(LayerTagManagerTest, ResetRestoresTheBuiltinTagsLayersAndDefaultDrawLayer)
{
    // Nothing is read into this manager, so what follows is its state straight after creation.
    LayerTagManager* manager = Make<LayerTagManager>();
    // Id 4 is left out because it is a gap among the builtin tags. The name is asserted first, so
    // the lookup back to an id never runs on an empty one.
    for (int32_t id : {0, 1, 2, 3, 5, 6, 7})
    {
        ASSERT_FALSE(manager->GetTagName(id).Empty()) << id;
        EXPECT_EQ(manager->GetTagId(manager->GetTagName(id).CStr()), id);
    }
    EXPECT_TRUE(manager->GetTagName(4).Empty());
    EXPECT_EQ(manager->GetTagId("no such tag"), -1);
    // Layer 3 and the layers from 6 up have no builtin name.
    for (int32_t layer = 0; layer < kLayerCount; ++layer)
    {
        const bool named = layer == 0 || layer == 1 || layer == 2 || layer == 4 || layer == 5;
        EXPECT_EQ(!manager->GetLayerName(layer).Empty(), named) << layer;
        if (named)
        {
            EXPECT_EQ(manager->GetLayerIndex(manager->GetLayerName(layer).CStr()), layer);
        }
    }
    ASSERT_EQ(manager->GetDrawLayerCount(), 1);
    EXPECT_EQ(manager->GetDrawLayerId(0), 0u);
    EXPECT_TRUE(manager->HasDrawLayer(0));

    LogCapture log;
    // 32 is the first index past the end; 1000 and -1 cover far too large and negative ones.
    for (int32_t index : {32, 1000, -1})
    {
        EXPECT_TRUE(manager->GetLayerName(index).Empty());
        ASSERT_FALSE(LogCapture::Records().empty());
        EXPECT_EQ(LogCapture::Records().back().line, kLayerIndexOutOfRangeLine);
        EXPECT_EQ(LogCapture::Records().back().mode, 1u);
    }

    // The first entry wins; the others are logged as plain messages.
    LogCapture::Records().clear();
    manager->AddTag(0, "Another");
    manager->SetLayerName(0, "Renamed");
    EXPECT_EQ(CountLines(kDuplicateTagIdLine), 1);
    EXPECT_EQ(CountLines(kLayerAlreadyNamedLine), 1);
    EXPECT_STRNE(manager->GetTagName(0).CStr(), "Another");
    EXPECT_STRNE(manager->GetLayerName(0).CStr(), "Renamed");
    DestroySceneObject(manager);
}

TEST_F(LayerTagManagerTest, ReadingAddsUserTagsByPositionAndOnlyLayersEightToThirtyOne)
{
    StoredLayers* stored = Make<StoredLayers>();
    // A user tag's id is 20000 plus its position, so the second "Enemy" gets 20001, the empty
    // entry holds 20002 and "Boss" gets 20003.
    stored->tags = {"Enemy", "Enemy", "", "Boss"};
    // 40 names are more than there are layers, so the excess entries at 32 to 39 have to be
    // dropped by the read.
    for (int i = 0; i < 40; ++i)
        stored->layers.push_back(String(("L" + std::to_string(i)).c_str()));
    LayerTagManager* reference = Make<LayerTagManager>();
    const std::string builtinLayer0 = reference->GetLayerName(0).CStr();
    // Layer 9 gets the name layer 0 already has, to provoke a duplicate between a builtin and a
    // user layer. This must follow the loop, which fills the entry with "L9".
    stored->layers[9] = builtinLayer0.c_str();
    stored->layers[0] = "Overwritten";

    LogCapture log;
    LayerTagManager* manager = Read(*stored);
    // Looking up a doubled name gives the lowest id, while both ids still return the name.
    EXPECT_EQ(manager->GetTagId("Enemy"), 20000);
    EXPECT_STREQ(manager->GetTagName(20001).CStr(), "Enemy");
    EXPECT_EQ(manager->GetTagId("Boss"), 20003);
    EXPECT_EQ(CountLines(kDuplicateTagNameLine), 1);
    EXPECT_STREQ(manager->GetTagName(0).CStr(), reference->GetTagName(0).CStr());

    EXPECT_EQ(manager->GetLayerName(0).CStr(), builtinLayer0);
    EXPECT_TRUE(manager->GetLayerName(3).Empty());
    EXPECT_STREQ(manager->GetLayerName(8).CStr(), "L8");
    EXPECT_EQ(manager->GetLayerName(9).CStr(), builtinLayer0);
    EXPECT_STREQ(manager->GetLayerName(31).CStr(), "L31");
    EXPECT_EQ(manager->GetLayerIndex(builtinLayer0.c_str()), 0);
    EXPECT_EQ(CountLines(kDuplicateLayerNameLine), 1);
    // "L7" lies below the first user layer, "L32" and "L39" above the last one, and "Overwritten"
    // was aimed at a builtin layer.
    for (const char* dropped : {"L7", "L32", "L39", "Overwritten"})
        EXPECT_EQ(manager->GetLayerIndex(dropped), -1) << dropped;

    // Written and read back, every user tag keeps its id, the empty one included.
    for (uint32_t flags : {0u, kTransferObjectRefs})
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        // The same flags go into the write and the read, so both sides agree on the form of the
        // bytes.
        ASSERT_TRUE(WriteObjectToMemory(bytes, *manager, flags));
        LayerTagManager* again = Make<LayerTagManager>();
        ASSERT_TRUE(ReadObjectFromMemory(*again, bytes, flags));
        EXPECT_EQ(again->GetTagId("Boss"), 20003) << flags;
        // If the empty tag were skipped on writing, "Boss" would come back as 20002.
        EXPECT_TRUE(again->GetTagName(20002).Empty());
        EXPECT_STREQ(again->GetLayerName(31).CStr(), "L31");
        DestroySceneObject(again);
    }
    DestroySceneObject(manager);
    DestroySceneObject(reference);
    DestroySceneObject(stored);
}

TEST_F(LayerTagManagerTest, DrawLayersSortAroundTheDefaultOne)
{
    StoredLayers* stored = Make<StoredLayers>();
    stored->drawLayers = {MakeDrawLayer("Back", 5), MakeDrawLayer("Default", 0), MakeDrawLayer("Front", 9)};
    LayerTagManager* manager = Read(*stored);
    // The order of a draw layer is its index minus that of the default one: "Back" gives 0 - 1 =
    // -1 and "Front" 2 - 1 = 1.
    EXPECT_EQ(manager->GetDefaultDrawLayerIndex(), 1);
    EXPECT_EQ(manager->GetDrawLayerOrder(5), -1);
    EXPECT_EQ(manager->GetDrawLayerOrder(0), 0);
    EXPECT_EQ(manager->GetDrawLayerOrder(9), 1);
    // An unknown id yields 0, the same as the default draw layer, so the order alone cannot tell
    // whether an id exists; HasDrawLayer can.
    EXPECT_EQ(manager->GetDrawLayerOrder(77), 0);
    EXPECT_EQ(manager->GetDrawLayerOrderByName("Front"), 1);
    EXPECT_EQ(manager->GetDrawLayerOrderByName(""), 0);
    EXPECT_EQ(manager->GetDrawLayerIdByName("Back"), 5u);
    EXPECT_EQ(manager->GetDrawLayerIdByName("Nowhere"), 0u);
    EXPECT_TRUE(manager->HasDrawLayer(9));
    EXPECT_FALSE(manager->HasDrawLayer(77));
    EXPECT_STREQ(manager->GetDrawLayerName(9).CStr(), "Front");
    // An unknown id still gets a text of 15 characters, not an empty name.
    EXPECT_EQ(manager->GetDrawLayerName(77).Size(), 15u);
    DestroySceneObject(manager);

    // Without the default draw layer it is put first and the others move up.
    stored->drawLayers = {MakeDrawLayer("Back", 5), MakeDrawLayer("Front", 9)};
    manager = Read(*stored);
    // Two stored entries become three; the default one sits at index 0, so "Back" at index 1 has
    // order 1 and "Front" has order 2.
    ASSERT_EQ(manager->GetDrawLayerCount(), 3);
    EXPECT_EQ(manager->GetDrawLayerId(0), 0u);
    EXPECT_EQ(manager->GetDrawLayerOrder(5), 1);
    EXPECT_EQ(manager->GetDrawLayerOrder(9), 2);
    DestroySceneObject(manager);
    DestroySceneObject(stored);
}

TEST_F(LayerTagManagerTest, FirstLayoutReadsItsSeparateUserLayerFieldsByName)
{
    StoredLayersVersion1* stored = Make<StoredLayersVersion1>();
    stored->tags = {"Old"};
    stored->layers[2] = "Ignored";
    stored->layers[12] = "Twelve";
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *stored, 0));
    LayoutTree tree(MemoryCategory::Default);
    // The tree describes the fields of the very object that was written, with the same flags of 0,
    // so its layout fits the bytes.
    BuildLayoutTree(*stored, tree, 0);

    LayerTagManager* manager = Make<LayerTagManager>();
    const std::string builtinLayer2 = manager->GetLayerName(2).CStr();
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    // The reader needs the tree and the byte count first, then the stream, then the transfer; End
    // comes before the error state is asked for.
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    manager->TransferLayoutTreeRead(reader);
    reader.End();
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(manager->GetTagId("Old"), 20000);
    EXPECT_STREQ(manager->GetLayerName(12).CStr(), "Twelve");
    // The field of layer 2 is present in the data, yet its text must not replace the builtin name.
    EXPECT_EQ(manager->GetLayerName(2).CStr(), builtinLayer2);
    EXPECT_TRUE(manager->GetLayerName(13).Empty());
    // No draw-layer field was stored: the default one stays.
    EXPECT_EQ(manager->GetDrawLayerCount(), 1);
    DestroySceneObject(manager);
    DestroySceneObject(stored);
}

} // namespace
