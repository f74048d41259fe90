/*
 * Checks what unloading takes away, for a single file and for a whole package. Each test starts
 * with one saved file of four objects, and a hook collects the ids of destroyed objects in a
 * static list. Ids from the store serve as second evidence: when the same path id yields a
 * different instance id than before, the store has forgotten the old one.
 */
#include "PackageTestSupport.h"

#include "core/text/PathUtilities.h"
#include "files/ArchiveMount.h"
#include "files/CacheFolderManager.h"
#include "resources/packages/FileUnloading.h"
#include "support/LogCapture.h"
#include "support/TestCacheRoot.h"

#include <filesystem>

namespace
{

// A function static, because the hook is a lambda without captures and has no fixture to reach
// through.
std::vector<InstanceId>& Destroyed()
{
    static std::vector<InstanceId> ids;
    return ids;
}

class PackageUnloadTest : public PackageFixture
{
protected:
    void SetUp() override
    {
        PackageFixture::SetUp();
        PackageTestFile file;
        for (int64_t i = 1; i <= 4; ++i)
            file.Add(i, kThingA);
        ASSERT_TRUE(file.Save(dir / "things.assets"));
        // The list outlives a test, so it is emptied here. The hook is set last, which keeps the
        // prototype that Add destroys out of the list.
        Destroyed().clear();
        SetObjectDestroyedHook([](InstanceId id) { Destroyed().push_back(id); });
    }
    void TearDown() override
    {
        // Removed before the base class sweeps up the remaining objects, which would otherwise
        // still be recorded.
        SetObjectDestroyedHook(nullptr);
        PackageFixture::TearDown();
    }
    std::string FilePath() const { return dir / "things.assets"; }

    // A package mounted from an archive whose one serialized file is things.assets.
    AssetPackage* MountedPackage()
    {
        // The mount path is the test directory and the first entry is the file saved there, so
        // together they name the same file as FilePath.
        ArchiveMount* mount = CreateArchiveMount(dir.Path().string().c_str());
        mount->entries.push_back({String("things.assets"), kArchiveEntrySerializedFile});
        mount->entries.push_back({String("readme.txt"), 0});
        AssetPackage* package = NewPackage();
        package->SetArchive(mount);
        return package;
    }
};

TEST_F(PackageUnloadTest, UnloadingAFileDestroysItsLiveObjectsInIdOrderThenForgetsTheIds)
{
    const std::string path = FilePath();
    // Loaded out of order; the third stays unloaded.
    for (int64_t pathId : {4, 1, 2})
        ASSERT_NE(ObjectRef::Get(Id(path, pathId)), nullptr);
    // Asking for an id does not load the object, so object 3 has an id but must not appear among
    // the destroyed ones.
    const InstanceId unloaded = Id(path, 3);
    std::vector<InstanceId> expected = {Id(path, 1), Id(path, 2), Id(path, 4)};
    // The order checked is that of instance ids, which need not follow the path ids.
    std::sort(expected.begin(), expected.end());

    UnloadObjectsOfFile(path.c_str());
    EXPECT_EQ(Destroyed(), expected);
    // The ids are forgotten: the same objects get new ids.
    EXPECT_NE(Id(path, 3), unloaded);

    // A file without live objects only forgets.
    const InstanceId before = Id(path, 2);
    UnloadObjectsOfFile(path.c_str());
    // Still the three of the first unload, as asking for ids loaded nothing.
    EXPECT_EQ(Destroyed().size(), expected.size());
    EXPECT_NE(Id(path, 2), before);
}

TEST_F(PackageUnloadTest, PackageUnloadTakesItsObjectsFilesMountAndCacheFolder)
{
    const std::string path = FilePath();
    for (int64_t pathId : {1, 2})
        ASSERT_NE(ObjectRef::Get(Id(path, pathId)), nullptr);
    const std::string cache = dir / "cache";
    std::filesystem::create_directories(cache);
    AssetPackage* package = MountedPackage();
    package->SetCacheFolder(cache.c_str(), false);
    // Taken beforehand, because the package pointer must not be used after the unload.
    const InstanceId packageId = package->GetInstanceId();

    AssetPackage::Unload(package, true);
    EXPECT_EQ(FindLiveObject(packageId), nullptr);
    // Two loaded things and the package itself.
    EXPECT_EQ(Destroyed().size(), 3u);
    EXPECT_FALSE(store->IsFileOpen(path.c_str()));
    // The folder of a package's own making is deleted.
    EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST_F(PackageUnloadTest, KeepingObjectsOnlyForgetsTheirIdsAndCacheFoldersGoBackToTheCache)
{
    const std::string path = FilePath();
    const InstanceId first = Id(path, 1);
    SceneObject* object = ObjectRef::Get(first);
    ASSERT_NE(object, nullptr);
    const std::string cache = dir / "downloaded";
    std::filesystem::create_directories(cache);
    UseTestCacheRoot();
    DiskCache* current = GetCacheFolderManager()->GetCurrentCache();
    // Marked first, so that the unload has a mark to clear.
    current->MarkInUse(String(cache.c_str()));
    AssetPackage* package = MountedPackage();
    package->SetCacheFolder(cache.c_str(), true);

    AssetPackage::Unload(package, false);
    // The object lives on under its old id while path id 1 leads to a new one. The test therefore
    // destroys the object through its pointer.
    EXPECT_EQ(FindLiveObject(first), object);
    EXPECT_NE(Id(path, 1), first);
    EXPECT_FALSE(current->IsMarkedInUse(String(cache.c_str())));
    EXPECT_FALSE(std::filesystem::exists(cache + "/" + kCacheLockFileName));
    // A folder set with true stays on disk and loses only its mark and lock file.
    EXPECT_TRUE(std::filesystem::exists(cache));
    DestroySceneObject(object);

    // Without its archive record a package refuses and stays.
    AssetPackage* loose = NewPackage();
    LogCapture log;
    AssetPackage::Unload(loose, true);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(FindLiveObject(loose->GetInstanceId()), loose);
    DestroySceneObject(loose);
}

} // namespace
