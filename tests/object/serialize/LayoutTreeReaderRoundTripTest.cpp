/*
 * Checks the round trip from BinaryWriter to LayoutTreeReader with two unrelated classes that
 * stand for two states of one class. An OldShape is written to a byte array and BuildLayoutTree
 * describes the same object, so bytes and tree belong together. A NewShape is then filled from the
 * pair, matching fields by name through the former-name and converter registries that the fixture
 * prepares. Those registries must be in place before the read.
 */
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/TransferEntries.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <vector>

// Data written by the binary writer with one version of a class, read back with
// the layout-tree reader into a later version: fields reordered, renamed, retyped,
// removed and added.
namespace
{

class OldShape : public SceneObject
{
    GANNET_CLASS(OldShape, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    // The order of these calls is the order the fields are stored in; NewShape asks in another
    // one, so the reader has to search by name instead of walking along.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, count, "m_Count");
        TransferStringArray(pass, tags, "m_Tags");
        TransferField(pass, removed, "m_Removed");
        // NewShape asks for neither this array nor m_Removed, so the reader must use the stored
        // count to get past it to m_Pos.
        TransferByteArray(pass, removedBytes, "m_RemovedBytes");
        TransferVector3(pass, position, "m_Pos");
        TransferInt32Array(pass, values, "m_Values");
        TransferObjectRef(pass, target, "m_Target", "PPtr<Object>");
        TransferString(pass, name, "m_Name");
    }
    int32_t count = 0;
    std::vector<String> tags;
    uint8_t removed = 0;
    DynamicArray<uint8_t> removedBytes{MemoryCategory::Default};
    Vector3 position;
    DynamicArray<int32_t> values{MemoryCategory::Default};
    InstanceId target = 0;
    String name;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OldShape)

class NewShape : public SceneObject
{
    GANNET_CLASS(NewShape, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferString(pass, name, "m_Name");
        TransferField(pass, added, "m_Added");
        TransferInt32Array(pass, values, "m_Values");
        TransferVector3(pass, position, "m_Position");
        TransferObjectRef(pass, target, "m_Target", "PPtr<Object>");
        TransferStringArray(pass, tags, "m_Tags");
        TransferField(pass, count, "m_Count");
    }
    String name;
    // The old data has no m_Added, so 99 surviving the read shows that a missing field leaves its
    // member alone.
    int32_t added = 99;
    DynamicArray<int32_t> values{MemoryCategory::Default};
    Vector3 position;
    InstanceId target = 0;
    std::vector<String> tags;
    float count = 0; // was an int
};
GANNET_DEFINE_TRANSFER_ENTRIES(NewShape)

class LayoutTreeReaderRoundTripTest : public ::testing::Test
{
protected:
    // The shutdown comes first so that the test starts from a fresh object system. Classes are
    // registered before the id tables are built, and the former-name registry is created before a
    // name is added to it.
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterClass<OldShape>({430, "OldShape"});
        RegisterClass<NewShape>({431, "NewShape"});
        GetTypeRegistry()->BuildIdTables();
        CreateFormerFieldNameRegistry();
        // Without this entry m_Position would count as missing, as the data knows it only as
        // m_Pos.
        RegisterFormerFieldName("NewShape", "m_Pos", "m_Position");
        // m_Count is stored as an integer and read into a float: 12 has to arrive as 12.0f, which
        // needs a converter.
        RegisterBuiltinFieldConverters();
    }
    void TearDown() override
    {
        UnregisterBuiltinFieldConverters();
        DestroyFormerFieldNameRegistry();
        ShutdownObjectSystem();
    }
    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
};

TEST_F(LayoutTreeReaderRoundTripTest, WrittenDataOfAnOlderLayoutReadsIntoTheNewOne)
{
    OldShape* old = Make<OldShape>();
    old->count = 12;
    old->tags = {"alpha", "", "gamma delta"};
    old->removed = 3;
    old->removedBytes.PushBack(1);
    old->position = Vector3(1, 2, 3);
    for (int32_t v : {5, -6, 7})
        old->values.PushBack(v);
    old->target = -8;
    old->name = "shape";

    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ByteArrayBlockCache cache(bytes);
    BinaryWriter writer;
    writer.Init(&cache);
    old->TransferWrite(writer);
    ASSERT_TRUE(writer.Finish());
    LayoutTree storedTree(MemoryCategory::Default);
    // Built from the same object that was written; a tree of another layout would send the reader
    // to wrong offsets.
    BuildLayoutTree(*old, storedTree, 0);

    NewShape* shape = Make<NewShape>();
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&storedTree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    shape->TransferLayoutTreeRead(reader);
    EXPECT_LE(reader.End(), bytes.size());
    EXPECT_FALSE(reader.HasError());

    EXPECT_STREQ(shape->name.c_str(), "shape");
    EXPECT_EQ(shape->added, 99);
    ASSERT_EQ(shape->values.size(), 3u);
    EXPECT_EQ(shape->values[1], -6);
    EXPECT_EQ(shape->position.z, 3.0f);
    EXPECT_EQ(shape->target, -8);
    ASSERT_EQ(shape->tags.size(), 3u);
    EXPECT_STREQ(shape->tags[2].c_str(), "gamma delta");
    EXPECT_EQ(shape->count, 12.0f);
    EXPECT_EQ(reader.GetOpenFieldCount(), 0);
    DestroySceneObject(old);
    DestroySceneObject(shape);
}

} // namespace
