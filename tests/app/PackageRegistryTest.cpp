/*
 * Drives PackageRegistry with scripted packages and loads to check lookup by name, scene path
 * resolution, load order, dependency closure and the ids of finished loads. The fakes answer the
 * registry's queries from plain containers that the test fills. Ordering depends on stored
 * objects, so the fixture brings up the object system, the file services and the object store, and
 * writes small object files into a temporary directory whose paths are then turned into instance
 * ids.
 */
#include "app/PackageRegistry.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "object/Asset.h"
#include "object/ContentObject.h"
#include "object/serialize/ObjectStore.h"
#include "support/LogCapture.h"
#include "support/StoredObjectsFile.h"
#include "support/TempDir.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
// A package as the registry sees it, scripted by the test.
class FakePackage : public RegisteredPackage
{
public:
    FakePackage(const char* name, std::set<String> scenes = {}) : m_Scenes(std::move(scenes))
    {
        m_Name.SetText(name, MemoryCategory::String);
    }
    ~FakePackage() override { m_Name.Release(); }
    // A package made without scene paths is not a scene package; the set is fixed at construction.
    bool IsScenePackage() const override { return !m_Scenes.empty(); }
    const std::set<String>& GetScenePaths() const override { return m_Scenes; }
    const SharedString& GetPackageName() const override { return m_Name; }
    void GetPackageDependencyNames(PackageNameList& out) const override
    {
        for (const char* name : dependencyNames)
        {
            // The local text is released right after it is appended, so the list entry has to stay
            // valid without it.
            SharedString text;
            text.SetText(name, MemoryCategory::String);
            out.push_back(text);
            text.Release();
        }
    }
    // False means the id is no key of this package. An id with an empty list still counts as
    // contained: it returns true and adds nothing. Results are appended to whatever out already
    // holds.
    bool GetDependencies(InstanceId id, DynamicArray<InstanceId>& out) const override
    {
        auto found = dependencies.find(id);
        if (found == dependencies.end())
            return false;
        for (InstanceId dependency : found->second)
            out.PushBack(dependency);
        return true;
    }
    String GetPackageFilePrefix() const override { return String(prefix); }

    std::map<InstanceId, std::vector<InstanceId>> dependencies;
    std::vector<const char*> dependencyNames;
    const char* prefix = "archive:/pkg/files";

private:
    SharedString m_Name;
    std::set<String> m_Scenes;
};

class FakeLoad : public RunningPackageLoad
{
public:
    FakeLoad(bool done, std::vector<InstanceId> ids) : m_Done(done), m_Ids(std::move(ids)) {}
    bool IsLoadDone() const override { return m_Done; }
    // Hands out the ids whether or not the load is done, so leaving out unfinished loads is up to
    // the registry.
    void AppendLoadIds(DynamicArray<InstanceId>& out) const override
    {
        for (InstanceId id : m_Ids)
            out.PushBack(id);
    }

private:
    bool m_Done;
    std::vector<InstanceId> m_Ids;
};

PackageNameList Names(std::initializer_list<const char*> names)
{
    PackageNameList out;
    for (const char* name : names)
    {
        SharedString text;
        text.SetText(name, MemoryCategory::String);
        out.push_back(text);
        text.Release();
    }
    return out;
}

class StoredThing : public Asset
{
    GANNET_CLASS(StoredThing, Asset)
public:
    using Asset::Asset;
};
// The registration in SetUp and the entries saved by WriteFile must use the same number.
constexpr int32_t kStoredThingId = 340;

class PackageRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shutting down first gives each test a fresh object system, whatever ran before it.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterClass<StoredThing>({kStoredThingId, "StoredThing"});
        // Comes after the last registration so that the tables cover StoredThing as well.
        GetTypeRegistry()->BuildIdTables();
        CreateFileSystem();
        CreateFileReadService();
        CreateObjectStore();
    }
    void TearDown() override
    {
        // Takes the services down in the reverse order of SetUp, with the object system last.
        DestroyObjectStore();
        DestroyFileReadService();
        DestroyFileSystem();
        ShutdownObjectSystem();
    }
    // Saves one StoredThing per local id and returns the full path, which the tests pass to
    // GetInstanceId. A failed save is recorded, but the test goes on.
    std::string WriteFile(const std::string& name, std::initializer_list<int64_t> localIds)
    {
        StoredObjectsFile file;
        for (int64_t id : localIds)
            file.Add(id, kStoredThingId);
        const std::string path = dir / name;
        EXPECT_TRUE(file.Save(path));
        return path;
    }

    PackageRegistry registry;
    TempDir dir;
};
} // namespace

TEST_F(PackageRegistryTest, TheNewestPackageOfANameWinsAndItsUnregistrationRemovesTheName)
{
    FakePackage first("shared"), second("shared"), other("other");
    registry.RegisterPackage(&first);
    registry.RegisterPackage(&other);
    registry.RegisterPackage(&second);
    EXPECT_EQ(registry.FindPackageByName("shared"), &second);
    EXPECT_EQ(registry.FindPackageByName("other"), &other);
    registry.UnregisterPackage(&second);
    // The name does not fall back to first, although first was never unregistered.
    EXPECT_EQ(registry.FindPackageByName("shared"), nullptr);
    EXPECT_EQ(registry.FindPackageByName("other"), &other);
    registry.UnregisterPackage(nullptr);
}

TEST_F(PackageRegistryTest, AScenePathStaysWithTheFirstPackageAndGoesWithIt)
{
    FakePackage a("a", {String("Assets/Levels/Castle.scene")});
    FakePackage b("b", {String("Assets/Levels/Castle.scene")});
    registry.RegisterPackage(&a);
    // Capturing starts after a is registered, so the one record expected belongs to b's claim on
    // the same path.
    LogCapture log;
    registry.RegisterPackage(&b);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kLineScenePathTaken);
    EXPECT_EQ(LogCapture::Records()[0].mode, kModeScenePathTaken);

    String stored, file;
    // The bare name, the full path and the path without root folder and extension all resolve.
    // stored receives the full path, while file is a's prefix, the bare scene name and the suffix.
    ASSERT_TRUE(registry.ResolveScenePath("Castle", stored, file));
    EXPECT_STREQ(stored.c_str(), "Assets/Levels/Castle.scene");
    EXPECT_STREQ(file.c_str(), (std::string("archive:/pkg/files/Castle") + kPackagedSceneFileSuffix).c_str());
    ASSERT_TRUE(registry.ResolveScenePath("Assets/Levels/Castle.scene", stored, file));
    ASSERT_TRUE(registry.ResolveScenePath("Levels/Castle", stored, file));

    registry.UnregisterPackage(&a);
    // b lost its claim when it was registered and does not inherit the path once a leaves.
    EXPECT_FALSE(registry.ResolveScenePath("Assets/Levels/Castle.scene", stored, file));
    EXPECT_FALSE(registry.ResolveScenePath("Castle", stored, file));
    // Without an archive directory a known scene does not resolve either.
    b.prefix = "";
    // Registering b again lets it claim the path, which is free by now.
    registry.UnregisterPackage(&b);
    registry.RegisterPackage(&b);
    EXPECT_FALSE(registry.ResolveScenePath("Castle", stored, file));
}

TEST_F(PackageRegistryTest, SortingPutsMissingObjectsFirstThenFileIndexThenLocalId)
{
    ObjectStore* store = GetObjectStore();
    const std::string first = WriteFile("first.data", {3, 1, 9});
    const std::string second = WriteFile("second.data", {2, 5});
    // Index order follows first use.
    const InstanceId a1 = store->GetInstanceId(first.c_str(), 1);
    const InstanceId a3 = store->GetInstanceId(first.c_str(), 3);
    const InstanceId a9 = store->GetInstanceId(first.c_str(), 9);
    const InstanceId b2 = store->GetInstanceId(second.c_str(), 2);
    const InstanceId b5 = store->GetInstanceId(second.c_str(), 5);
    // second.data holds only 2 and 5, yet the store gives an id for 7 too; with no object behind
    // it, that id must sort to the front.
    const InstanceId missing = store->GetInstanceId(second.c_str(), 7);

    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    for (InstanceId id : {b5, a9, missing, b2, a1, a3})
        ids.PushBack(id);
    // With no package and no names there are no dependencies to follow, so the same six ids come
    // back, only reordered.
    registry.SortObjectsForLoading(nullptr, PackageNameList(), ids, false);
    EXPECT_EQ(std::vector<InstanceId>(ids.begin(), ids.end()),
              (std::vector<InstanceId>{missing, a1, a3, a9, b2, b5}));
}

TEST_F(PackageRegistryTest, TheDependencyClosureFollowsNamedPackagesOnceThroughCycles)
{
    ObjectStore* store = GetObjectStore();
    const std::string path = WriteFile("deps.data", {1, 2, 3, 4});
    const InstanceId x = store->GetInstanceId(path.c_str(), 1), y = store->GetInstanceId(path.c_str(), 2),
                     z = store->GetInstanceId(path.c_str(), 3), w = store->GetInstanceId(path.c_str(), 4);
    FakePackage first("first"), second("second");
    // x leads to y in first; in second, y leads to z and back to x, and z leads to w, which has no
    // entry of its own.
    first.dependencies[x] = {y};
    first.dependencyNames = {"second"};
    second.dependencies[y] = {z, x};
    second.dependencies[z] = {w};
    registry.RegisterPackage(&first);
    registry.RegisterPackage(&second);

    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    ids.PushBack(x);
    // The call names only first; second is reached through first.dependencyNames. x brings in y, y
    // brings in z while x is already present, and z brings in w. All four share a file, so local
    // ids 1 to 4 set the final order.
    registry.SortObjectsForLoading(nullptr, Names({"first"}), ids, false);
    EXPECT_EQ(std::vector<InstanceId>(ids.begin(), ids.end()), (std::vector<InstanceId>{x, y, z, w}));

    DynamicArray<InstanceId> found(MemoryCategory::Temporary);
    // y is no key in first, so the search goes on to second, whose entry for y yields z and x.
    EXPECT_EQ(registry.FindPackageContainingObject(y, &first, Names({"second"}), found, false), &second);
    EXPECT_EQ(found.size(), 2u);
    // w occurs only as a dependency, never as a key, so neither package contains it.
    EXPECT_EQ(registry.FindPackageContainingObject(w, nullptr, Names({"first", "second"}), found, false), nullptr);
}

TEST_F(PackageRegistryTest, OnlyFinishedRunningLoadsGiveTheirIdsOnceInAscendingOrder)
{
    FakeLoad done(true, {8, 2, 6}), alsoDone(true, {6, 4}), running(false, {10});
    const RunningPackageLoad* loads[] = {&done, &alsoDone, &running};
    for (const RunningPackageLoad* load : loads)
        registry.AddRunningLoad(load);
    registry.AddRunningLoad(nullptr);
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    registry.CollectRunningLoadIds(ids);
    // The lists 8, 2, 6 and 6, 4 merge to 2, 4, 6, 8 with the shared 6 kept once; 10 is held back
    // because its load is still running.
    EXPECT_EQ(std::vector<InstanceId>(ids.begin(), ids.end()), (std::vector<InstanceId>{2, 4, 6, 8}));
    registry.RemoveRunningLoad(&done);
    EXPECT_FALSE(registry.IsRunningLoad(&done));
    EXPECT_TRUE(registry.IsRunningLoad(&running));
    // The pointer map hashes by multiplication, the path maps by djb2 with exclusive-or.
    EXPECT_EQ(MultiplicativeIntHash(3u), 3u * 0x5497FDB5u);
    // Worked through: 5381 * 33 = 177573, exclusive-or with 'a' gives 177604, times 33 is 5860932,
    // and exclusive-or with 'b' gives 5860902.
    EXPECT_EQ(PackagePathHasher()(String("ab")), size_t(((5381u * 33u) ^ 'a') * 33u ^ 'b'));
}

TEST_F(PackageRegistryTest, SortingForAPackageIdThatNamesNoPackageWarnsAndKeepsTheOrder)
{
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    ids.PushBack(8);
    ids.PushBack(2);
    LogCapture log;
    // This test creates no object with id 12345, so the lookup fails: one record is logged and the
    // ids stay 8, 2.
    registry.SortPackageObjectsForLoading(12345, ids);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kLinePackageNotLive);
    EXPECT_EQ(LogCapture::Records()[0].mode, kModePackageNotLive);
    EXPECT_EQ(std::vector<InstanceId>(ids.begin(), ids.end()), (std::vector<InstanceId>{8, 2}));
}
