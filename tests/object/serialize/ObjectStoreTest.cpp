/*
 * Exercises the object store end to end: small serialized files are written to a temporary
 * directory, read back by path and path id, and the resulting objects, wake calls and log records
 * are checked. Thing is the common body of the stored classes, and its read and wake hooks report
 * into globals that the tests inspect. StoredFile produces the files, either with the current
 * layouts or with a deliberately different one filed under the same class id. The fixture rebuilds
 * the object system, file services and store around each test, and clears the wake list and copy
 * counter. Loading has two stages, reading into a loading map and then waking, and several tests
 * stop between them to look at the map.
 */
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "resources/ByteQueue.h"
#include "object/managed/ClassOrderTable.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/writer/SerializedFileWriter.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// One entry per WakeAfterLoad call, in call order, so a test can check both the order of waking
// and the mode each object was given.
struct WakeRecord
{
    InstanceId id;
    int32_t mode;
    int32_t activationMode;
};
// The vector has no lock of its own, so objects must be woken from one thread at a time. The
// threaded test keeps to this by letting its loader read objects and hand over ids without waking
// them.
std::vector<WakeRecord>& Wakes()
{
    static std::vector<WakeRecord> wakes;
    return wakes;
}
// Counts AfterDataCopy calls across all objects. SetUp puts it back to zero, so a test can compare
// it with an exact number.
int g_AfterCopyCalls = 0;
// When set, reading a Thing asks the store for this id from inside the read.
InstanceId g_LoadDuringRead = 0;
// Starts as a non-null marker that is never dereferenced. A later null therefore proves that the
// nested load was tried and returned nothing, not merely that the hook never ran.
SceneObject* g_LoadedDuringRead = reinterpret_cast<SceneObject*>(1);
// When set, waking a Thing waits for another thread that looks into the loading map.
bool g_WaitForLoaderInWake = false;

// Every stored test class has this body: a value and a dependency reference.
class Thing : public SceneObject
{
    GANNET_CLASS(Thing, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The order of these two transfers fixes the stored layout: four bytes of value, then the
        // reference. StoredFile::Add writes its bytes by hand in the same order, so a change here
        // needs the same change there.
        TransferField(pass, value, "m_Value");
        TransferObjectRef(pass, ref, "m_Ref", "PPtr<Object>", kMetaDependency);
        // The hook is compiled only into passes that read. Building a layout tree or writing runs
        // the same Transfer and must not trigger a load.
        if constexpr (PassTraits<Pass>::kReads)
        {
            if (g_LoadDuringRead)
                g_LoadedDuringRead = LoadStoredObject(g_LoadDuringRead);
        }
    }
    void WakeAfterLoad(int32_t mode) override
    {
        // The record is made before the optional wait, so the wake is listed even while the other
        // thread is still running.
        Wakes().push_back({GetInstanceId(), mode, GetActivationMode()});
        if (g_WaitForLoaderInWake)
        {
            // The join makes this wake depend on another thread getting through FindLoadingObject.
            // If the store held the lock of its loading map while waking objects, neither thread
            // could go on and the test would hang instead of failing an expectation.
            std::thread loader([] { GetObjectStore()->FindLoadingObject(2); });
            loader.join();
        }
    }
    void AfterDataCopy() override { ++g_AfterCopyCalls; }
    bool ChecksLayoutOnCopy() const override { return true; }

    int32_t value = 0;
    InstanceId ref = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(Thing)

#define STORED_CLASS(Name, Parent)                                                                           \
    class Name : public Parent                                                                               \
    {                                                                                                        \
        GANNET_CLASS(Name, Parent)                                                                           \
        GANNET_TRANSFER_ENTRIES()                                                                            \
    public:                                                                                                  \
        using Parent::Parent;                                                                                \
    };                                                                                                       \
    GANNET_DEFINE_TRANSFER_ENTRIES(Name)

STORED_CLASS(TestEntity, Thing)
STORED_CLASS(TestComponent, Thing)
STORED_CLASS(TestTransform, TestComponent)
STORED_CLASS(TestScript, TestComponent)
STORED_CLASS(TestManager, Thing)
STORED_CLASS(TestMaterial, Thing)
STORED_CLASS(TestTexture, Thing)

// A class whose stored layout has an extra field in front.
class Wider : public SceneObject
{
    GANNET_CLASS(Wider, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, extra, "m_Extra");
        TransferField(pass, value, "m_Value");
        // The reference goes into a local and is dropped after the pass. It is transferred only so
        // that the layout has the same m_Ref field as Thing, which leaves m_Extra as the sole
        // difference.
        InstanceId ref = 0;
        TransferObjectRef(pass, ref, "m_Ref", "PPtr<Object>", kMetaDependency);
    }
    int32_t extra = 0;
    int32_t value = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(Wider)

// A stored layout with an array in front that the current class no longer has.
class WithItems : public SceneObject
{
    GANNET_CLASS(WithItems, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The array sits in front of m_Value, so a reader without this field must step over the
        // count and its elements correctly before it can find the value.
        TransferInt32Array(pass, items, "m_Items");
        TransferField(pass, value, "m_Value");
        InstanceId ref = 0;
        TransferObjectRef(pass, ref, "m_Ref", "PPtr<Object>", kMetaDependency);
    }
    DynamicArray<int32_t> items{MemoryCategory(68)};
    int32_t value = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(WithItems)

// A stored layout whose value is a 16-bit integer, as an older build wrote it.
class NarrowValue : public SceneObject
{
    GANNET_CLASS(NarrowValue, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, value, "m_Value");
        InstanceId ref = 0;
        TransferObjectRef(pass, ref, "m_Ref", "PPtr<Object>", kMetaDependency);
    }
    // Two bytes instead of the four in Thing, under the same field name m_Value. The reader
    // therefore has to match the field by name and convert its type.
    int16_t value = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(NarrowValue)

constexpr int32_t kThing = 300;

// Describes one object to store. The reference is a pair: file 0 is the object's own file and file
// 1 is the first external. Path id 0 means no reference, which is what the defaults give.
struct StoredObject
{
    int32_t classId;
    int64_t pathId;
    int32_t value;
    int32_t refFileId = 0;
    int64_t refPathId = 0;
};

// Writes a file of Things (or other test classes) with the current layouts.
struct StoredFile
{
    // Holds raw pointers into the members below: layout trees, object bytes and external path
    // strings. Those members must stay alive and unchanged for as long as the description is
    // written from.
    SerializedFileDescription d;
    // Each tree has its own allocation because the type entries keep its address, and growing the
    // vector would otherwise move the trees.
    std::vector<std::unique_ptr<LayoutTree>> trees;
    // One byte block per object, in the order of the Add calls. Tests may replace a block before
    // Save, since its address and size are taken only there.
    std::vector<std::vector<uint8_t>> data;
    std::vector<std::string> externals;
    SerializedFileWriter writer;

    explicit StoredFile(bool bigEndian = false) { d.bigEndian = bigEndian; }

    // Returns the index of the type entry for the class id, adding it on first use. A custom tree
    // counts only in that first call; once the class has an entry, storedTree is ignored. Tests
    // with a foreign layout therefore call this before their first Add for the class.
    int32_t TypeIndex(int32_t classId, const LayoutTree* storedTree = nullptr)
    {
        for (uint32_t i = 0; i < d.types.size(); ++i)
        {
            if (d.types[i].classId == classId)
                return int32_t(i);
        }
        trees.push_back(std::make_unique<LayoutTree>(MemoryCategory::Temporary));
        if (storedTree)
            trees.back()->CopyFrom(*storedTree);
        else
        {
            // With no custom tree, the layout is taken from a short-lived object of the registered
            // class. The class must already be registered, so this path works only after SetUp.
            SceneObject* prototype = CreateObjectOfType(FindTypeById(classId), 0, MemoryCategory::Default, 0);
            BuildLayoutTree(*prototype, *trees.back(), 0);
            DestroySceneObject(prototype);
        }
        SerializedTypeDescription type;
        type.classId = classId;
        type.tree = trees.back().get();
        d.types.PushBack(type);
        return int32_t(d.types.size()) - 1;
    }
    // Writes 16 bytes per object: value, reference file id and reference path id, in the byte
    // order of the file. For example {kThing, 1, 11, 0, 2} in little endian becomes 0B 00 00 00,
    // then four zero bytes, then 02 and seven zero bytes. The extra bytes are zeros after the
    // body, which make the stored size larger than what Thing reads.
    void Add(const StoredObject& o, uint32_t extraBytes = 0)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        AppendStoredScalar(bytes, o.value, d.bigEndian);
        AppendStoredScalar(bytes, o.refFileId, d.bigEndian);
        AppendStoredScalar(bytes, o.refPathId, d.bigEndian);
        for (uint32_t i = 0; i < extraBytes; ++i)
            bytes.PushBack(0);
        data.emplace_back(bytes.begin(), bytes.end());
        SerializedObjectDescription object;
        object.pathId = o.pathId;
        object.type = TypeIndex(o.classId);
        d.objects.PushBack(object);
    }
    void AddExternal(const std::string& path) { externals.push_back(path); }
    bool Save(const std::string& path)
    {
        // Entries are stored by ascending path id.
        for (uint32_t i = 0; i < d.objects.size(); ++i)
        {
            // Descriptions and byte blocks are matched by position, so this has to happen before
            // the sort below. Sorting reorders the descriptions but leaves the blocks in the order
            // they were added.
            d.objects[i].data = data[i].data();
            d.objects[i].size = uint32_t(data[i].size());
        }
        std::sort(d.objects.begin(), d.objects.end(),
                  [](const auto& a, const auto& b) { return a.pathId < b.pathId; });
        // The list is rebuilt from empty so that saving again does not repeat the externals. Each
        // entry borrows the characters of a string in the externals vector.
        d.externals.ResizeUninitialized(0);
        for (const std::string& e : externals)
        {
            SerializedExternalDescription external;
            external.path = e.c_str();
            d.externals.PushBack(external);
        }
        return writer.WriteToPath(d, path.c_str());
    }
};

// Fixture that gives each test its own type registry, file services, store and temporary
// directory.
class ObjectStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears whatever object system is already running, so that registration starts from an
        // empty state.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterClass<Thing>({kThing, "Thing"});
        RegisterClass<TestEntity>({1, "TestEntity"});
        RegisterClass<TestComponent>({2, "TestComponent"});
        RegisterClass<TestTransform>({4, "TestTransform"});
        RegisterClass<TestScript>({kScriptComponentClassId, "TestScript"});
        RegisterClass<TestManager>({9, "TestManager"});
        RegisterClass<TestMaterial>({21, "TestMaterial"});
        RegisterClass<TestTexture>({27, "TestTexture"});
        RegisterClass<Wider>({301, "Wider"});
        // Runs after the last RegisterClass call, so that the tables cover every class the tests
        // look up by id.
        GetTypeRegistry()->BuildIdTables();
        CreateFileSystem();
        CreateFileReadService();
        CreateObjectStore();
        store = GetObjectStore();
        // The globals outlive a fixture, so records of an earlier test would otherwise count in
        // this one.
        Wakes().clear();
        g_AfterCopyCalls = 0;
    }
    void TearDown() override
    {
        // Takes things down in the reverse of their creation order: the store goes before the file
        // services, and the object system goes last.
        DestroyObjectStore();
        DestroyFileReadService();
        DestroyFileSystem();
        ShutdownObjectSystem();
    }

    std::string PathOf(const std::string& name) const { return dir / name; }
    // Loads the object on demand and returns null if the file does not hold it. The cast is
    // unchecked, so the stored class must be Thing or derive from it; Wider does not.
    Thing* Get(const std::string& path, int64_t pathId)
    {
        return static_cast<Thing*>(ObjectRef::Get(store->GetInstanceId(path.c_str(), pathId)));
    }

    TempDir dir;
    ObjectStore* store = nullptr;
};

TEST_F(ObjectStoreTest, IdsAreSharedByAllFilesAndStable)
{
    // Ids are handed out in steps of two from a single counter shared by all files, and asking
    // again for the same pair returns the id it already has.
    EXPECT_EQ(store->GetInstanceId("a", 1), 2);
    EXPECT_EQ(store->GetInstanceId("b", 7), 4);
    EXPECT_EQ(store->GetInstanceId("a", 3), 6);
    EXPECT_EQ(store->GetInstanceId("a", 1), 2);
    EXPECT_EQ(store->GetInstanceId("b", 7), 4);

    InstanceIdTable table;
    table.GetOrCreateId(0, 5);
    // The ordinary id before it took 2, so the range starts at 4. An id inside the range is start
    // + 2 x path id: path id 3 gives 10, and the highest, 10, gives 24.
    ASSERT_TRUE(table.ReserveRange(10, 1));
    const InstanceId start = table.GetRangeStart();
    EXPECT_EQ(start, 4);
    EXPECT_EQ(table.GetOrCreateId(1, 3), start + 6);
    StoredIdentifier key;
    ASSERT_TRUE(table.Lookup(start + 6, key));
    EXPECT_EQ(key.fileIndex, 1);
    EXPECT_EQ(key.pathId, 3);
    // Path ids outside the range (a reference past the highest listed object,
    // a negative one, one whose doubled id overflows) get ordinary ids above
    // it, never an id inside or below it.
    for (const int64_t outside : {int64_t(11), int64_t(-1), int64_t(4611687117955792960)})
    {
        const InstanceId id = table.GetOrCreateId(1, outside);
        EXPECT_GT(id, start + 20) << outside;
        ASSERT_TRUE(table.Lookup(id, key)) << outside;
        EXPECT_EQ(key.pathId, outside);
        EXPECT_EQ(table.GetOrCreateId(1, outside), id) << outside;
    }
    // Ids of the range are computed rather than stored one by one, so they stop resolving once the
    // range is cleared. A failed lookup also resets the key's file index to -1.
    table.ClearRange();
    EXPECT_FALSE(table.Lookup(start + 6, key));
    EXPECT_EQ(key.fileIndex, -1);
    // The next id follows the range and the three ordinary ids.
    EXPECT_EQ(table.GetOrCreateId(2, 1), start + 28);
    // A range that would leave the positive ids is refused.
    EXPECT_FALSE(table.ReserveRange(int64_t(1) << 40, 1));
    // Twice 0x40000000 is 2^31, one more than the largest positive 32-bit id. The refusal uses up
    // no ids, as the next one is just two higher than the last.
    EXPECT_FALSE(table.ReserveRange(0x40000000, 1));
    EXPECT_EQ(table.GetOrCreateId(2, 2), start + 30);
    EXPECT_EQ(table.GetOrCreateId(-1, 2), 0);
}

TEST_F(ObjectStoreTest, PathsAndReferencesConvert)
{
    // Asked twice on purpose: with false as the second argument a lookup must not register the
    // path, so the second answer is still -1 and file index 0 still has no path.
    EXPECT_EQ(store->FileIndexOfPath("unknown", false), -1);
    EXPECT_EQ(store->FileIndexOfPath("unknown", false), -1);
    EXPECT_TRUE(store->PathOfFileIndex(0).empty());

    StoredFile file;
    file.Add({kThing, 1, 11});
    file.AddExternal("other.asset");
    const std::string path = PathOf("main.asset");
    ASSERT_TRUE(file.Save(path));
    // Loading an object opens the file, and that gives its externals their file indexes. The
    // lookup of other.asset below depends on it.
    ASSERT_NE(Get(path, 1), nullptr);
    const int32_t index = store->FileIndexOfPath(path.c_str(), false);
    const int32_t other = store->FileIndexOfPath("other.asset", false);
    ASSERT_GE(other, 0);
    // Path id 0 is the empty reference whatever file it names. The next line asks for external 2
    // of a file that has only one, which also gives 0.
    EXPECT_EQ(store->LocalRefToInstanceId(index, 1, 0), 0);
    EXPECT_EQ(store->LocalRefToInstanceId(index, 2, 4), 0);
    EXPECT_EQ(store->LocalRefToInstanceId(index, 1, 4), store->GetInstanceId("other.asset", 4));
    EXPECT_EQ(store->LocalRefToInstanceId(index, 0, 9), store->GetInstanceId(path.c_str(), 9));

    // Writing into the file: its own objects are file 0, others become externals.
    store->SetWriteTarget(index);
    int32_t fileId = -1;
    int64_t pathId = -1;
    store->InstanceIdToLocalRef(store->GetInstanceId("other.asset", 4), fileId, pathId);
    EXPECT_EQ(fileId, 1);
    EXPECT_EQ(pathId, 4);
    // This path is not yet among the externals, so the conversion appends it as external 2 and the
    // open file's external count grows from one to two.
    store->InstanceIdToLocalRef(store->GetInstanceId("third.asset", 2), fileId, pathId);
    EXPECT_EQ(fileId, 2);
    EXPECT_EQ(store->GetFileByPath(path.c_str())->GetExternalCount(), 2u);
    // A negative id belongs to an object made at run time and has no place in any file, so it is
    // written as the empty reference.
    store->InstanceIdToLocalRef(-8, fileId, pathId);
    EXPECT_EQ(fileId, 0);
    EXPECT_EQ(pathId, 0);

    // Remap keys ignore case, so the second call replaces the first entry rather than adding
    // another. An empty target removes it, and the path then resolves to itself.
    store->SetPathRemap("Data/Level", "level-a");
    store->SetPathRemap("data/level", "level-b");
    EXPECT_EQ(store->ResolvePath("DATA/LEVEL"), "level-a");
    EXPECT_EQ(store->ResolvePath("data/other"), "data/other");
    store->SetPathRemap("data/LEVEL", "");
    EXPECT_EQ(store->ResolvePath("Data/Level"), "Data/Level");
    // Unlike remap keys, file indexes do tell case apart: the capital letter gives this path an
    // index of its own.
    EXPECT_NE(store->FileIndexOfPath("Other.asset", true), other);
}

TEST_F(ObjectStoreTest, ObjectsLoadOnDemandWithThePassThatFitsTheFile)
{
    // The same two objects are stored in both byte orders, so the plain read and the byte-swapping
    // read must give identical results.
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian);
        StoredFile file(bigEndian);
        file.Add({kThing, 1, 11, 0, 2});
        file.Add({kThing, 2, 22});
        const std::string path = PathOf(bigEndian ? "big.asset" : "little.asset");
        ASSERT_TRUE(file.Save(path));
        Wakes().clear();
        Thing* thing = Get(path, 1);
        ASSERT_NE(thing, nullptr);
        EXPECT_EQ(thing->value, 11);
        // The stored pair (0, 2) has become an instance id of this same file. Conversion only
        // assigns the id, and the object behind it stays unloaded.
        EXPECT_EQ(thing->ref, store->GetInstanceId(path.c_str(), 2));
        EXPECT_TRUE(thing->IsPersistent());
        EXPECT_EQ(FindLiveObject(thing->GetInstanceId()), thing);
        ASSERT_EQ(Wakes().size(), 1u);
        EXPECT_EQ(Wakes()[0].mode, 3);
        // The reference alone does not load its object.
        EXPECT_EQ(FindLiveObject(thing->ref), nullptr);
        EXPECT_EQ(Get(path, 1), thing);
        EXPECT_EQ(Get(path, 3), nullptr);
    }

    // A stored layout that differs goes through the layout-tree reader.
    LayoutTree wider(MemoryCategory::Temporary);
    {
        Wider prototype(MemoryCategory::Default, 0);
        BuildLayoutTree(prototype, wider, 0);
    }
    StoredFile file;
    // Files the Wider layout under the class id of Thing. It must come before Add, which would
    // otherwise create the entry from the current layout.
    file.TypeIndex(kThing, &wider);
    file.Add({kThing, 1, 5, 0, 0});
    // Stored fields: m_Extra = 7, m_Value = 33, then the empty reference.
    file.data[0] = {7, 0, 0, 0, 33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::string path = PathOf("wider.asset");
    ASSERT_TRUE(file.Save(path));
    LogCapture log;
    Thing* thing = Get(path, 1);
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->value, 33);
    // Fewer bytes consumed by the layout-tree reader is not a mismatch.
    EXPECT_TRUE(LogCapture::Records().empty());
}

// The store brings the built-in converters: a field stored with another integer
// type reads converted, and they go with the store.
TEST_F(ObjectStoreTest, RetypedStoredFieldsReadThroughTheStoresConverters)
{
    LayoutTree narrow(MemoryCategory::Temporary);
    {
        NarrowValue prototype(MemoryCategory::Default, 0);
        BuildLayoutTree(prototype, narrow, 0);
    }
    StoredFile file;
    // The 16-bit layout is registered under the class id of Thing before Add can create the
    // ordinary entry.
    file.TypeIndex(kThing, &narrow);
    file.Add({kThing, 1, 5, 0, 0});
    // m_Value = -5 as 16 bits, then the empty reference.
    file.data[0] = {0xFB, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::string path = PathOf("narrow.asset");
    ASSERT_TRUE(file.Save(path));
    Thing* thing = Get(path, 1);
    ASSERT_NE(thing, nullptr);
    // FB FF is -5 only when the sign is extended. Taken as an unsigned value it would come out as
    // 65531.
    EXPECT_EQ(thing->value, -5);

    // The converter is looked up while no store exists. A new store is then made and the fixture's
    // pointer refreshed, since the old pointer is dangling and TearDown expects a store to
    // destroy.
    DestroyObjectStore();
    EXPECT_EQ(FindFieldConverter(kSInt16TypeName, kSInt32TypeName), nullptr);
    CreateObjectStore();
    store = GetObjectStore();
    EXPECT_NE(FindFieldConverter(kSInt16TypeName, kSInt32TypeName), nullptr);
}

TEST_F(ObjectStoreTest, StoredCountPastTheObjectFailsALayoutTreeReadAsASizeMismatch)
{
    LayoutTree stored(MemoryCategory::Temporary);
    {
        WithItems prototype(MemoryCategory::Default, 0);
        BuildLayoutTree(prototype, stored, 0);
    }
    StoredFile file;
    file.TypeIndex(kThing, &stored);
    file.Add({kThing, 1, 5, 0, 0});
    // A skipped array claiming 2^32 - 1 elements, then m_Value = 33 and the empty reference.
    file.data[0] = {0xFF, 0xFF, 0xFF, 0xFF, 33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::string path = PathOf("items.asset");
    ASSERT_TRUE(file.Save(path));
    LogCapture log;
    Thing* thing = Get(path, 1);
    ASSERT_NE(thing, nullptr);
    bool mismatch = false;
    // Searches all records rather than the first one, so other messages from the failed read do
    // not matter. The object is still returned, as the check before this shows.
    for (const LogCapture::Record& record : LogCapture::Records())
        mismatch = mismatch || record.line == kLineSizeMismatch;
    EXPECT_TRUE(mismatch);
}

TEST_F(ObjectStoreTest, SizeMismatchOfABinaryReadIsLoggedAndKept)
{
    StoredFile file;
    // Stores 20 bytes for a body of 16. Thing reads its value and reference correctly and leaves
    // four bytes over, which produces one log record but does not discard the object.
    file.Add({kThing, 1, 11}, 4);
    const std::string path = PathOf("long.asset");
    ASSERT_TRUE(file.Save(path));
    LogCapture log;
    Thing* thing = Get(path, 1);
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->value, 11);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kLineSizeMismatch);
    EXPECT_NE(LogCapture::Records()[0].message.find("Thing"), std::string::npos);
}

TEST_F(ObjectStoreTest, BuiltinResourceObjectsComeOutHidden)
{
    StoredFile file;
    file.Add({kThing, 1, 11});
    const std::string path = PathOf("builtin");
    ASSERT_TRUE(file.Save(path));
    // The remap has to be in place before the first load by the builtin name. The name the object
    // is asked for by, not the real path, decides that it comes out hidden.
    store->SetPathRemap(kBuiltinResourcesFileName, path.c_str());
    Thing* thing = Get(kBuiltinResourcesFileName, 1);
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->GetVisibilityFlags(), 63u);
    EXPECT_NE(store->GetFileByPath(kBuiltinResourcesFileName)->GetTransferFlags() & kObjectFileBuiltinFlag,
              0u);
}

TEST_F(ObjectStoreTest, BatchesWakeInBucketOrderAndAscendingIds)
{
    StoredFile file;
    // Object i gets value i and path id 10 - i, so the values run against the path ids. The two
    // entities have values 4 and 8 with path ids 6 and 2, which is why 8 is expected before 4.
    const int32_t classes[] = {kThing, kScriptComponentClassId, 2, 4, 1, 9, 21, 27, 1, 4};
    for (int32_t i = 0; i < 10; ++i)
        file.Add({classes[i], 10 - i, i});
    const std::string path = PathOf("batch.asset");
    ASSERT_TRUE(file.Save(path));
    ASSERT_EQ(store->LoadFile(path.c_str()), 0);
    ASSERT_EQ(Wakes().size(), 10u);
    // Expected order: manager, entities, transforms, texture, material, other, component, script.
    const int32_t expectedValues[] = {5, 8, 4, 9, 3, 7, 6, 0, 2, 1};
    for (int32_t i = 0; i < 10; ++i)
    {
        const Thing* thing = static_cast<Thing*>(FindLiveObject(Wakes()[size_t(i)].id));
        ASSERT_NE(thing, nullptr);
        EXPECT_EQ(thing->value, expectedValues[i]) << "position " << i;
        // Only the entities, values 4 and 8, are woken with activation mode 4; the other objects
        // have 0.
        EXPECT_EQ(Wakes()[size_t(i)].activationMode, thing->value == 4 || thing->value == 8 ? 4 : 0);
    }
    // Within a bucket ids ascend.
    EXPECT_LT(Wakes()[1].id, Wakes()[2].id);
    EXPECT_EQ(store->GetLoadingCount(), 0u);
}

TEST_F(ObjectStoreTest, LargePathIdsAndReservedRangesLoadTheirOwnObjects)
{
    StoredFile file;
    file.Add({kThing, 1, 11});
    // This path id is 2^31 + 1 and does not fit a signed 32-bit integer. A narrowed path id would
    // miss the object or find another one.
    file.Add({kThing, 0x80000001ll, 22});
    const std::string path = PathOf("large.asset");
    ASSERT_TRUE(file.Save(path));
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    ASSERT_EQ(store->LoadFileObjects(path.c_str(), nullptr, -1, false, nullptr, &ids), 0);
    ASSERT_EQ(ids.size(), 2u);
    // LoadFileObjects reads the objects but does not wake them, so they are found in the loading
    // map here and as live objects only after FinishLoading.
    EXPECT_EQ(static_cast<Thing*>(store->FindLoadingObject(ids[1]))->value, 22);
    store->FinishLoading();
    EXPECT_EQ(static_cast<Thing*>(FindLiveObject(ids[1]))->value, 22);

    // Reserved ids: start + 2 x path id; too large a range falls back to the table.
    StoredFile small;
    small.Add({kThing, 2, 1});
    small.Add({kThing, 5, 2});
    const std::string smallPath = PathOf("small.asset");
    ASSERT_TRUE(small.Save(smallPath));
    ids.ResizeUninitialized(0);
    ASSERT_EQ(store->LoadFileObjects(smallPath.c_str(), nullptr, -1, true, nullptr, &ids), 0);
    ASSERT_EQ(ids.size(), 2u);
    // The path ids 2 and 5 differ by three and each step is worth two ids, hence 6.
    EXPECT_EQ(ids[1] - ids[0], 6);
    EXPECT_FALSE(static_cast<Thing*>(store->FindLoadingObject(ids[0]))->IsPersistent());
    store->FinishLoading();
    ids.ResizeUninitialized(0);
    StoredFile huge;
    // A range for path id 2^40 would need ids far beyond 32 bits. The load must still succeed,
    // with an id from the ordinary table.
    huge.Add({kThing, int64_t(1) << 40, 3});
    const std::string hugePath = PathOf("huge.asset");
    ASSERT_TRUE(huge.Save(hugePath));
    ASSERT_EQ(store->LoadFileObjects(hugePath.c_str(), nullptr, -1, true, nullptr, &ids), 0);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_GT(ids[0], 0);
    store->FinishLoading();
    EXPECT_EQ(static_cast<Thing*>(FindLiveObject(ids[0]))->value, 3);
    EXPECT_EQ(store->LoadFileObjects(PathOf("missing.asset").c_str(), nullptr, -1, false, nullptr, &ids), 1);
}

TEST_F(ObjectStoreTest, ForgottenObjectsAreNoLongerStored)
{
    StoredFile file;
    file.Add({kThing, 1, 11});
    file.Add({kThing, 2, 22});
    const std::string path = PathOf("forget.asset");
    ASSERT_TRUE(file.Save(path));
    Thing* thing = Get(path, 1);
    ASSERT_NE(thing, nullptr);
    const InstanceId id = thing->GetInstanceId();
    EXPECT_TRUE(store->IsObjectStored(id));
    // Removes the object from the stored set only. The object stays alive in memory, but it is no
    // longer persistent.
    store->ForgetObject(id, 1);
    EXPECT_FALSE(store->IsObjectStored(id));
    EXPECT_FALSE(thing->IsPersistent());
    DynamicArray<int64_t> listed(MemoryCategory::Temporary);
    DynamicArray<TypeInfo*> classes(MemoryCategory::Temporary);
    store->ListFileObjectsWithClasses(path.c_str(), listed, classes);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], 2);
    EXPECT_EQ(classes[0], Thing::GetClassTypeInfo());
    // Asks for a stored object, a run-time id and a path id the file does not contain. The results
    // keep the positions of the questions, with a null class wherever nothing is stored.
    const InstanceId asked[3] = {store->GetInstanceId(path.c_str(), 2), -6,
                                 store->GetInstanceId(path.c_str(), 9)};
    DynamicArray<StoredIdentifier> keys(MemoryCategory::Temporary);
    classes.ResizeUninitialized(0);
    store->StoredClassesAndIdentifiersOfIds(asked, 3, classes, keys);
    EXPECT_EQ(classes[0], Thing::GetClassTypeInfo());
    EXPECT_EQ(keys[0].pathId, 2);
    EXPECT_EQ(classes[1], nullptr);
    EXPECT_EQ(keys[1].fileIndex, -1);
    EXPECT_EQ(classes[2], nullptr);
    // A file with removed objects stays open; one without closes.
    StoredFile other;
    other.Add({kThing, 1, 1});
    const std::string otherPath = PathOf("other.asset");
    ASSERT_TRUE(other.Save(otherPath));
    ASSERT_NE(Get(otherPath, 1), nullptr);
    store->UnloadUnusedFiles();
    EXPECT_TRUE(store->IsFileOpen(path.c_str()));
    EXPECT_FALSE(store->IsFileOpen(otherPath.c_str()));
}

TEST_F(ObjectStoreTest, AddedFilesAndErrorTexts)
{
    StoredFile file;
    file.Add({kThing, 1, 11});
    const std::string path = PathOf("added.asset");
    ASSERT_TRUE(file.Save(path));
    EXPECT_TRUE(store->AddFileAt("virtual/one", path.c_str(), 0, 0, 0xFFFFFFFFu));
    EXPECT_TRUE(store->IsPathAdded("virtual/one"));
    LogCapture log;
    // A second file under the same virtual path is refused and logged, and the first one stays in
    // use, as the read of value 11 shows.
    EXPECT_FALSE(store->AddFileAt("virtual/one", path.c_str(), 0, 0, 0xFFFFFFFFu));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kLineAlreadyOpen);
    EXPECT_EQ(Get("virtual/one", 1)->value, 11);
    // An added file survives this call even though it has no removed objects. It takes CloseFile
    // to drop it and its added path.
    store->UnloadUnusedFiles();
    EXPECT_TRUE(store->IsFileOpen("virtual/one"));
    store->CloseFile("virtual/one", true);
    EXPECT_FALSE(store->IsPathAdded("virtual/one"));

    // Damaged and newer files, and a missing one.
    SerializedFileWriter& writer = file.writer;
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    // The description still points into the byte blocks of file, so the same content can be
    // written again, this time to memory where single fields can be altered.
    ASSERT_TRUE(writer.Write(file.d, bytes));
    const std::string damaged = PathOf("damaged.asset");
    const std::string newer = PathOf("newer.asset");
    writer.Damage(bytes, SerializedFileField::ObjectCount, 0x7FFFFFFF);
    std::FILE* out = std::fopen(damaged.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    // The impossible object count is still in these bytes. The text must nevertheless speak of a
    // newer file, so the version has to be judged before the count.
    writer.Damage(bytes, SerializedFileField::Version, 18);
    out = std::fopen(newer.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    EXPECT_NE(std::string(store->FileErrorText(damaged.c_str()).c_str()).find("damaged"), std::string::npos);
    EXPECT_NE(std::string(store->FileErrorText(newer.c_str()).c_str()).find("newer"), std::string::npos);
    EXPECT_TRUE(store->FileErrorText(PathOf("missing").c_str()).empty());
    EXPECT_EQ(Get(damaged, 1), nullptr);
}

TEST_F(ObjectStoreTest, LoadFromInsideAReadIsRefused)
{
    StoredFile file;
    file.Add({kThing, 1, 11});
    file.Add({kThing, 2, 22});
    const std::string path = PathOf("nested.asset");
    ASSERT_TRUE(file.Save(path));
    // Armed only after the file is saved, because the id needs its path. Reading object 1 will
    // then ask the store for object 2 from inside Transfer.
    g_LoadDuringRead = store->GetInstanceId(path.c_str(), 2);
    LogCapture log;
    Thing* thing = Get(path, 1);
    // Cleared before the first ASSERT, which returns from the test on failure and would leave the
    // hook active for later tests.
    g_LoadDuringRead = 0;
    ASSERT_NE(thing, nullptr);
    // The nested load gives null and a log record, while the outer object still loads.
    EXPECT_EQ(g_LoadedDuringRead, nullptr);
    ASSERT_FALSE(LogCapture::Records().empty());
    EXPECT_EQ(LogCapture::Records()[0].line, kLineLoadInsideRead);
}

TEST_F(ObjectStoreTest, CopyAndDependencies)
{
    Thing* a =
        static_cast<Thing*>(CreateObjectOfType(Thing::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    Thing* b =
        static_cast<Thing*>(CreateObjectOfType(Thing::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    Thing* c =
        static_cast<Thing*>(CreateObjectOfType(Thing::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    SceneObject* other = CreateObjectOfType(TestEntity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0);
    a->value = 41;
    a->ref = b->GetInstanceId();
    // The two objects refer to each other, so CollectDependencies must stop at ids it has already
    // collected or it would never end.
    b->ref = a->GetInstanceId();
    EXPECT_TRUE(CopySerializedData(*a, *c));
    EXPECT_EQ(c->value, 41);
    // The copy takes over the reference as it is: c points at b itself, not at a copy of it.
    EXPECT_EQ(c->ref, b->GetInstanceId());
    EXPECT_EQ(g_AfterCopyCalls, 1);
    ASSERT_FALSE(Wakes().empty());
    EXPECT_EQ(Wakes().back().mode, 0);
    LogCapture log;
    EXPECT_FALSE(CopySerializedData(*a, *other));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kLineCopyOtherClass);

    std::set<InstanceId> ids;
    CollectDependencies(*a, ids);
    EXPECT_EQ(ids, (std::set<InstanceId>{a->GetInstanceId(), b->GetInstanceId()}));
    // An id that names no object is left out of the result, so only the starting object remains.
    c->ref = -999999;
    ids.clear();
    CollectDependencies(*c, ids);
    EXPECT_EQ(ids, (std::set<InstanceId>{c->GetInstanceId()}));
}

// The loader's hand-over queue, full now and then.
struct FlakyQueue
{
    std::vector<InstanceId> ids;
    // Counts every PushId call, accepted or not; each third call is the one turned away.
    int refusals = 0;
    bool PushId(InstanceId id)
    {
        // With four ids the third call is refused, so the caller has to offer that same id again.
        // Skipping it would lose an object, and starting over would repeat the earlier ones.
        if (++refusals % 3 == 0)
            return false;
        ids.push_back(id);
        return true;
    }
};

TEST_F(ObjectStoreTest, QueueAwakeHandsOverEveryIdInWakeOrder)
{
    StoredFile file;
    file.Add({kThing, 1, 1});
    file.Add({9, 2, 2});
    file.Add({kScriptComponentClassId, 3, 3});
    file.Add({1, 4, 4});
    const std::string path = PathOf("queue.asset");
    ASSERT_TRUE(file.Save(path));
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    ASSERT_EQ(store->LoadFileObjects(path.c_str(), nullptr, -1, false, nullptr, &ids), 0);
    FlakyQueue queue;
    store->QueueAwake(queue);
    // The ids follow the stored order thing, manager, script, entity, while the queue receives
    // manager, entity, thing, script. That is the bucket order, not the file order.
    EXPECT_EQ(queue.ids, (std::vector<InstanceId>{ids[1], ids[3], ids[0], ids[2]}));
    // Handing over ids does not take the objects out of the loading map. CollectLoaded below moves
    // them into the buckets and empties it.
    EXPECT_EQ(store->GetLoadingCount(), 4u);
    WakeBuckets buckets;
    store->CollectLoaded(ids.begin(), int32_t(ids.size()), buckets);
    EXPECT_EQ(store->GetLoadingCount(), 0u);
    // The ids are registered for the whole batch before the first object wakes, so a wake handler
    // can already find the others.
    buckets.RegisterIds();
    buckets.WakeWithMode(5, false);
    ASSERT_EQ(Wakes().size(), 4u);
    EXPECT_EQ(Wakes()[0].id, ids[1]);
    EXPECT_EQ(Wakes()[3].mode, 5);
}

TEST_F(ObjectStoreTest, ClassOrderTableOverridesBucketsAndOrdersScripts)
{
    CreateClassOrderTable(GetTypeRegistry()->GetClassCount());
    // The override replaces the built-in bucket of this one class; TestEntity keeps its usual
    // bucket 1.
    GetClassOrderTable()->SetWakeBucket(Thing::GetClassTypeInfo()->classIndex, 0);
    EXPECT_EQ(WakeBucketOf(Thing::GetClassTypeInfo()), 0);
    EXPECT_EQ(WakeBucketOf(TestEntity::GetClassTypeInfo()), 1);
    std::vector<SceneObject*> scripts;
    WakeBuckets buckets;
    for (int i = 0; i < 3; ++i)
    {
        scripts.push_back(CreateObjectOfType(TestScript::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        buckets.Add(scripts.back());
    }
    // With true as the second argument each object also gets its AfterDataCopy call, which is what
    // the count of 3 below checks.
    buckets.WakeWithMode(2, true);
    // Done before the assertions, so that a failing one cannot leave the table in place for later
    // tests.
    DestroyClassOrderTable();
    // One execution order: the larger id first (run-time ids are negative, so the first made).
    ASSERT_EQ(Wakes().size(), 3u);
    EXPECT_EQ(Wakes()[0].id, scripts[0]->GetInstanceId());
    EXPECT_EQ(Wakes()[2].id, scripts[2]->GetInstanceId());
    EXPECT_EQ(Wakes()[0].mode, 2);
    EXPECT_EQ(g_AfterCopyCalls, 3);

    Thing thing(MemoryCategory::Default, 0);
    LayoutTree tree(MemoryCategory::Temporary);
    BuildObjectLayoutTree(thing, tree, 0);
    LayoutTreeIterator root(&tree, 0);
    // The path is resolved one dotted part at a time and each part must match a whole name: m_Path
    // is only the beginning of m_PathID and finds nothing.
    EXPECT_STREQ(LayoutTree::FindByPath(root, "m_Ref.m_PathID").Name(), "m_PathID");
    EXPECT_TRUE(LayoutTree::FindByPath(root, "m_Ref.m_Path").IsNull());
    EXPECT_TRUE(LayoutTree::FindByPath(root, "m_Nothing").IsNull());
}

TEST_F(ObjectStoreTest, WakeHandlersMayWaitForTheLoaderThread)
{
    StoredFile file;
    file.Add({kThing, 1, 1});
    file.Add({kThing, 2, 2});
    const std::string path = PathOf("wait.asset");
    ASSERT_TRUE(file.Save(path));
    // Set after the file is ready and cleared right after the load, before any expectation, so
    // only the two wakes of this load start a helper thread.
    g_WaitForLoaderInWake = true;
    const int32_t result = store->LoadFile(path.c_str());
    g_WaitForLoaderInWake = false;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Wakes().size(), 2u);
}

TEST_F(ObjectStoreTest, LoaderThreadAndMainThreadLoadAtOnce)
{
    std::vector<std::string> paths;
    for (int f = 0; f < 2; ++f)
    {
        // The references form a ring: object 1 points to 2, and object 200 points back to 1, since
        // 200 % 200 + 1 is 1.
        StoredFile file;
        for (int i = 1; i <= 200; ++i)
            file.Add({kThing, i, i, 0, i % 200 + 1});
        paths.push_back(PathOf("thread" + std::to_string(f) + ".asset"));
        ASSERT_TRUE(file.Save(paths.back()));
    }
    std::atomic<int> loaded{0};
    ByteQueue readyIds(4096, kHandOverCategory);
    // The loader reads the first file and only queues its ids, while the main thread loads the
    // second file object by object. Both use the same id table and loading map at the same time.
    std::thread loader(
        [&]
        {
            DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
            if (store->LoadFileObjects(paths[0].c_str(), nullptr, -1, false, nullptr, &ids) == 0)
                loaded = int(ids.size());
            store->QueueAwake(readyIds);
        });
    int found = 0;
    for (int i = 1; i <= 200; ++i)
        found += Get(paths[1], i) != nullptr;
    // The loader must be finished before the queue is drained. The loop below stops at the first
    // empty result and would otherwise miss ids still to come.
    loader.join();
    // Every id the loader handed over names an object of its file, still loading or woken since.
    while (const InstanceId* id = readyIds.PopId())
    {
        EXPECT_TRUE(store->FindLoadingObject(*id) || FindLiveObject(*id));
        // Comes after the last use of the id, because PopId returns a pointer to the entry and not
        // a copy.
        readyIds.ConsumeId();
    }
    EXPECT_EQ(found, 200);
    EXPECT_EQ(loaded.load(), 200);
    // Whatever the loader left unwoken is finished on the main thread.
    {
        ScopedLock lock(store->GetMainLock());
        store->FinishLoading();
    }
    EXPECT_NE(Get(paths[0], 7), nullptr);
    EXPECT_EQ(Get(paths[0], 7)->value, 7);
}

} // namespace
