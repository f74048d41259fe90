#include "object/Asset.h"
#include "object/ContentObject.h"
#include "object/ManagerTable.h"
#include "resources/BuiltinResources.h"
#include "resources/PreloadOperation.h"
#include "resources/ResourceTable.h"
#include "object/serialize/ObjectStore.h"
#include "support/LogCapture.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Stand-ins of the texture classes: a parent and the class the entries name.
class TestTexture : public Asset
{
    GANNET_CLASS(TestTexture, Asset)
public:
    using Asset::Asset;
};
class TestTexture2D : public TestTexture
{
    GANNET_CLASS(TestTexture2D, TestTexture)
public:
    using TestTexture::TestTexture;
};
class TestFont : public Asset
{
    GANNET_CLASS(TestFont, Asset)
public:
    using Asset::Asset;
};

// Owns the global state the tables depend on. Everything made in SetUp is taken down in TearDown
// in the opposite direction: tables first, then the store, then the object system.
class ResourceTablesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shutting down first gives each test an empty registry, whatever ran earlier in the same
        // process.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterClass<Manager>({9, "Manager", "", true});
        RegisterClass<GlobalManager>({6, "GlobalManager", "", true});
        RegisterClass<ResourceTable>({kResourceTableClassId, "ResourceTable"});
        RegisterClass<TestTexture>({27, "Texture", "", true});
        RegisterClass<TestTexture2D>({28, "Texture2D"});
        RegisterClass<TestFont>({128, "Font"});
        // Comes after the last RegisterClass call, so that the tables are built from the full set
        // of classes.
        GetTypeRegistry()->BuildIdTables();
        CreateObjectStore();
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT skips its own clean-up, so the slot may still point
        // at its table here. Emptying it again after a normal run changes nothing.
        SetManager(kResourceTableSlot, nullptr);
        DestroyBuiltinResourceTable();
        DestroyObjectStore();
        ShutdownObjectSystem();
    }
};
} // namespace

TEST_F(ResourceTablesTest, TheBuiltinTableSortsItsEntriesByNameThenClass)
{
    // Registers the entries and leaves the table sorted; the loop below compares each entry with
    // its left neighbour, which is enough to prove the order of the whole array.
    BuildBuiltinResources();
    const DynamicArray<BuiltinResourceEntry>& entries = GetBuiltinResourceTable()->GetEntries();
    ASSERT_EQ(entries.size(), uint32_t(kBuiltinResourceCount));
    std::set<std::string> names;
    for (uint32_t i = 0; i < entries.size(); ++i)
    {
        names.insert(entries[i].name);
        if (i == 0)
            continue;
        const int order = std::strcmp(entries[i - 1].name, entries[i].name);
        ASSERT_LE(order, 0) << entries[i].name;
        // For equal names the class ids must rise strictly, so one name and class pair can't occur
        // twice. Sans.ttf, for example, is both a Texture2D (28) and a Font (128), and the texture
        // has to come first. The ids can be compared only when both types are known.
        if (order == 0 && entries[i - 1].type && entries[i].type)
        {
            EXPECT_LT(entries[i - 1].type->persistentClassId, entries[i].type->persistentClassId);
        }
        // An entry may have no type. Within a run of equal names such entries stand at the front:
        // if this one has none, its left neighbour can't have one either.
        if (order == 0 && entries[i].type == nullptr)
        {
            EXPECT_EQ(entries[i - 1].type, nullptr);
        }
    }
    // The set counts a name once however many classes share it, so this number is lower than the
    // entry count when names repeat.
    EXPECT_EQ(names.size(), 73u);
    EXPECT_EQ(std::strlen(kEarlyBuiltinTextureName), 8u);
}

TEST_F(ResourceTablesTest, FindIdNeedsTheExactClassAndReachesEachClassOfOneName)
{
    BuildBuiltinResources();
    BuiltinResourceTable* table = GetBuiltinResourceTable();
    ObjectStore* store = GetObjectStore();
    const char* file = table->GetFilePath().c_str();
    // The same name gives two different ids, 10103 for the texture and 10102 for the font, so the
    // class has to take part in the search and not just filter the first hit.
    EXPECT_EQ(table->FindId(TestTexture2D::GetClassTypeInfo(), "Sans.ttf"), store->GetInstanceId(file, 10103));
    EXPECT_EQ(table->FindId(TestFont::GetClassTypeInfo(), "Sans.ttf"), store->GetInstanceId(file, 10102));
    // TestTexture is the parent of the class that the entry names. A parent doesn't match, and a
    // miss is reported as id 0.
    EXPECT_EQ(table->FindId(TestTexture::GetClassTypeInfo(), "Sans.ttf"), 0);
    // Names are compared with their case, unlike the paths of ResourceTable below.
    EXPECT_EQ(table->FindId(TestTexture2D::GetClassTypeInfo(), "sans.ttf"), 0);
    EXPECT_EQ(table->FindId(TestTexture2D::GetClassTypeInfo(), kEarlyBuiltinTextureName),
              store->GetInstanceId(file, 10001));
}

TEST_F(ResourceTablesTest, BeforeRegistrationOnlyTheEarlyTextureNameIsLookedUpAndAMissLogsLine1088)
{
    CreateBuiltinResourceTable();
    BuiltinResourceTable* table = GetBuiltinResourceTable();
    LogCapture log;
    // The table exists but has no entries yet. Any name other than the early texture's returns
    // null without a log record, which the empty capture proves.
    EXPECT_EQ(table->GetResource(TestFont::GetClassTypeInfo(), "Sans.ttf"), nullptr);
    EXPECT_TRUE(LogCapture::Records().empty());
    // This name does go through the look-up before registration. It still ends in null, but now
    // the miss is logged.
    EXPECT_EQ(table->GetResource(TestTexture2D::GetClassTypeInfo(), kEarlyBuiltinTextureName), nullptr);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kLineBuiltinResourceMissing);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);

    // Registered, every name is looked up; the built-in file is absent here, so each misses.
    BuildBuiltinResources();
    EXPECT_TRUE(AreBuiltinResourcesBuilt());
    EXPECT_EQ(table->GetResource(TestFont::GetClassTypeInfo(), "Sans.ttf"), nullptr);
    // The capture has been running since before the first call, so the total is the early
    // texture's record plus one for the font.
    EXPECT_EQ(LogCapture::Records().size(), 2u);
}

TEST_F(ResourceTablesTest, StoredMixedCaseKeysAreFoundByAnyCaseOfThePath)
{
    ResourceTable* stored = static_cast<ResourceTable*>(
        CreateObjectOfType(ResourceTable::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    // Keys as an older writer stored them, with capitals.
    stored->GetPathMap().emplace(String("Textures/Stone.png"), 41);
    // Differs from the first key in case alone. The map holds both as separate entries, with the
    // values 41 and 43.
    stored->GetPathMap().emplace(String("textures/stone.png"), 43);
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *stored, 0));
    ResourceTable* read = static_cast<ResourceTable*>(
        CreateObjectOfType(ResourceTable::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ASSERT_TRUE(ReadObjectFromMemory(*read, bytes, 0));
    // The first spelling equals neither stored key and the second equals one of them; both must
    // reach the two records.
    for (const char* query : {"Textures/STONE.png", "textures/stone.png"})
    {
        ResourceTable::Range range = read->FindByPath(query);
        EXPECT_EQ(std::distance(range.first, range.second), 2) << query;
    }
    DestroySceneObject(stored);
    DestroySceneObject(read);
}

TEST_F(ResourceTablesTest, DependencyCyclesAreCollectedOnceAndAnEmptyRangeCompletesAtOnce)
{
    ResourceTable* table = static_cast<ResourceTable*>(
        CreateObjectOfType(ResourceTable::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    SetManager(kResourceTableSlot, table);
    ASSERT_EQ(GetResourceTable(), table);
    auto& dependencies = table->GetDependencies();
    // The records form two loops, 10 to 20 and back, and 10 to 30 and back. They are pushed in the
    // order 30, 10, 20, so SortDependencies has to run before anything is collected.
    dependencies.push_back({30, ResourceTable::IdList{10}});
    dependencies.push_back({10, ResourceTable::IdList{20, 30}});
    dependencies.push_back({20, ResourceTable::IdList{10}});
    table->SortDependencies();
    DynamicArray<InstanceId> list(MemoryCategory::Temporary);
    table->CollectWithDependencies(10, list);
    // Starting at 10, the list takes 10 itself, then 20 and 30 from its record. Both of those lead
    // back to 10, which is already listed, so the walk ends there.
    EXPECT_EQ(std::vector<InstanceId>(list.begin(), list.end()), (std::vector<InstanceId>{10, 20, 30}));
    std::set<InstanceId> set;
    table->CollectDependencySet(10, set, true);
    EXPECT_EQ(set, (std::set<InstanceId>{10, 20, 30}));

    // The path matches nothing in the table, so there is nothing to load: the operation is
    // complete on return, with full progress and no integration step.
    PreloadOperation* operation = CreateResourceLoadOperation("nothing/here");
    EXPECT_EQ(operation->GetState(), kOperationComplete);
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    operation->Release();
    // The slot is emptied before the table is destroyed, so that it never points at a dead object.
    SetManager(kResourceTableSlot, nullptr);
    DestroySceneObject(table);
}

// Stored data may hold a key twice. Whatever order the sort leaves, a look-up
// sees the key's records merged in stored order, and a write and read gives
// back the same, so which dependencies a load collects never changes between rounds.
TEST_F(ResourceTablesTest, RecordsOfAKeyStoredTwiceAreMergedInStoredOrderAndSurviveARoundTrip)
{
    ResourceTable* table = static_cast<ResourceTable*>(
        CreateObjectOfType(ResourceTable::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    auto& dependencies = table->GetDependencies();
    // Enough records that the sort is not a plain insertion sort.
    for (InstanceId id = 200; id > 100; id -= 2)
        dependencies.push_back({id, ResourceTable::IdList{id + 1}});
    // Key 150 already has the record {151} from the loop, so these make four records for it:
    // {151}, {7, 151}, {} and {9}. They cover a repeated id and an empty list.
    dependencies.push_back({150, ResourceTable::IdList{7, 151}});
    dependencies.push_back({150, ResourceTable::IdList{}});
    dependencies.push_back({150, ResourceTable::IdList{9}});
    table->SortDependencies();

    auto collected = [](const ResourceTable& from)
    {
        DynamicArray<InstanceId> list(MemoryCategory::Temporary);
        from.CollectWithDependencies(150, list);
        return std::vector<InstanceId>(list.begin(), list.end());
    };
    // The start id comes first, then the four records in stored order: 151, then 7 with the second
    // 151 dropped, nothing from the empty one, then 9. None of 151, 7 and 9 has a record of its
    // own, so the walk goes no deeper.
    const std::vector<InstanceId> expected{150, 151, 7, 9};
    EXPECT_EQ(collected(*table), expected);
    // The loop adds the even ids from 200 down to 102, which is 50 keys. With the three extra
    // records 53 went in, and merging leaves one record for each key.
    EXPECT_EQ(table->GetDependencies().size(), 50u);
    EXPECT_TRUE(std::is_sorted(dependencies.begin(), dependencies.end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));

    // Each round writes the object that the previous round read, so a small change in order would
    // add up and show. The old object is destroyed once its copy has been checked.
    ResourceTable* current = table;
    for (int round = 0; round < 3; ++round)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        ASSERT_TRUE(WriteObjectToMemory(bytes, *current, 0));
        ResourceTable* read = static_cast<ResourceTable*>(
            CreateObjectOfType(ResourceTable::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        ASSERT_TRUE(ReadObjectFromMemory(*read, bytes, 0));
        EXPECT_EQ(collected(*read), expected) << "round " << round;
        DestroySceneObject(current);
        current = read;
    }
    DestroySceneObject(current);
}
