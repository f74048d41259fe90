/*
 * Loads packages from files, memory, fed streams and the disk cache, and checks the error code,
 * the package object and what is left on disk. The first fixture builds small archives in a
 * scratch folder; the second derives from it and swaps the web request factory for a double whose
 * static callback can write straight into the cache. Cached downloads advance by polling until
 * they are finished, while the loader integrates on the test's thread. Operations are reference
 * counted and a package outlives the operation that loaded it, so a test reads the results,
 * releases the operation and unloads the package separately. Two packages with the same entry name
 * cannot be open together, which is why rounds and repeated loads unload first.
 */
#include "files/ArchiveTestSupport.h"
#include "resources/packages/PackageTestSupport.h"

#include "app/JobSystem.h"
#include "app/PackageRegistry.h"
#include "core/hash/Crc32.h"
#include "core/memory/NewTagged.h"
#include "core/text/PathUtilities.h"
#include "files/ArchiveMountHandler.h"
#include "files/CacheFolderManager.h"
#include "files/DiskCache.h"
#include "files/FileConveniences.h"
#include "network/HttpDownload.h"
#include "resources/AsyncLoader.h"
#include "resources/SceneManager.h"
#include "resources/packages/CachedPackageDownload.h"
#include "resources/packages/DownloadPackageStream.h"
#include "resources/packages/StreamedPackageLoadOperation.h"
#include "support/LogCapture.h"
#include "support/StoredObjectsFile.h"
#include "support/TestCacheRoot.h"
#include "support/WaitUntil.h"
#include "support/http/LocalHttpServer.h"

#include <filesystem>
#include <functional>

// The package test classes' transfer entries are defined once for this program,
// beside the asset package's tests.

namespace {

// The running value is complemented going in, from a start of 0, and complemented back coming out.
// The result is comparable with the expected CRC that a load operation takes.
uint32_t CrcOf(const Bytes& bytes)
{
    return Crc32Complement(Crc32Update(Crc32Complement(0), bytes.data(), bytes.size()));
}

// Holds the cache, the archive builders and the teardown order for the load tests, and is the base
// of the cached download fixture further down.
class PackageLoadOperationTest : public PackageFixture
{
protected:
    // The test cache root is chosen before the folder manager is asked for its current cache, so
    // the pointer kept here belongs to that root.
    void SetUp() override
    {
        UseTestCacheRoot();
        PackageFixture::SetUp();
        cache = GetCacheFolderManager()->GetCurrentCache();
        // The index is waited for before the quota changes and before a test adds, touches or
        // copies entries.
        cache->WaitForIndex();
        // This is the largest signed 64-bit value, so room never runs out unless a test lowers the
        // quota itself.
        cache->SetQuota(0x7fffffffffffffff);
        // The download test expects the stored blocks to carry the cache's compression, so the
        // setting is made here and not left to an earlier state.
        GetCacheFolderManager()->SetCompressionEnabled(true);
    }
    void TearDown() override
    {
        // The jobs stop first: a failed load is done before its job has handed it to the loader.
        DestroyJobSystem();
        DestroyAsyncLoader();
        // This catches packages a test left behind, for example after a failed assertion. The list
        // is a copy, so unloading cannot disturb the loop, and the mount handler goes after the
        // packages whose files are mounted.
        for (SceneObject* object : LivePackages())
            AssetPackage::Unload(static_cast<AssetPackage*>(object), true);
        DestroyArchiveMountHandler();
        PackageFixture::TearDown();
    }
    // Collects into a temporary array and copies the pointers out. The pointers are not owned, and
    // one is stale as soon as its package is unloaded.
    static std::vector<SceneObject*> LivePackages()
    {
        DynamicArray<SceneObject*> live(MemoryCategory::Temporary);
        CollectObjectsOfClass(AssetPackage::GetClassTypeInfo(), live, false);
        return std::vector<SceneObject*>(live.begin(), live.end());
    }

    // A serialized file with a package object at local id 1 (unless not) and one thing.
    Bytes SerializedFile(bool withPackageObject = true)
    {
        StoredObjectsFile file;
        // Without this object the result is still a serialized file, which is how the scene test
        // makes a scene's file that sits beside the package's own.
        if (withPackageObject)
            file.Add(1, kAssetPackageClassId);
        file.Add(2, kThingA);
        // Calls share this name, so the bytes are read back before returning and a later call
        // cannot change an earlier result.
        const std::string path = dir / "serialized.tmp";
        EXPECT_TRUE(file.Save(path));
        return ReadBytesFromFile(path);
    }
    // A package readable in place (LZ4 blocks): its file and its content's CRC.
    std::string InPlacePackage(const std::string& name, const std::string& entry, uint32_t* crc = nullptr)
    {
        const Bytes data = SerializedFile();
        const std::string path = dir / name;
        // A single node spans the content from offset 0 to data.size() and carries the
        // serialized-file flag.
        EXPECT_TRUE(WriteChunkedArchive(path, data, 65536, {{entry, 0, data.size(), ArchiveNodeFlags::SerializedFile}}));
        // The CRC is taken over the content before it is packed, not over the archive's bytes,
        // because that is what the load compares.
        if (crc)
            *crc = CrcOf(data);
        return path;
    }
    // A streamed LZMA package, which must be decoded before it can be read.
    Bytes StreamedPackage(const std::string& entry, bool withSerializedFile = true)
    {
        // The text file is there in both forms. Without the serialized file the archive is
        // therefore valid and not empty, and a load can fail just for the missing serialized file.
        std::vector<std::pair<std::string, Bytes>> files = {{"notes.txt", {'h', 'i'}}};
        // The serialized file goes in front of the text file, so it is the first entry of the
        // archive.
        if (withSerializedFile)
            files.insert(files.begin(), {entry, SerializedFile()});
        return BuildLegacyArchive(true, 3, files);
    }
    // The download form: fed, finished and completed on this thread.
    InstanceId Download(const std::string& url, const Bytes& bytes, const String& entryName, int32_t* code = nullptr)
    {
        StreamedPackageLoadOperation* operation = new StreamedPackageLoadOperation(String(url.c_str()));
        operation->SetCacheEntryName(entryName);
        // Finish is skipped once the stream has refused the bytes. CompleteNow follows in both
        // cases, so the id and the code can be read the same way after success and failure.
        if (operation->FeedData(bytes.data(), bytes.size()))
            operation->Finish();
        operation->CompleteNow();
        // The id and the code are copied out before the release, after which the operation may be
        // gone.
        const InstanceId id = operation->GetResultId();
        if (code)
            *code = operation->GetErrorCode();
        operation->Release();
        return id;
    }
    std::string EntryFolder(const String& entryName)
    {
        // Asking for the path must not create the folder: the test with the small quota calls this
        // and then expects that the folder does not exist.
        return std::string(cache->GetEntryFolder(entryName, false).c_str());
    }
    bool RecordedInUse(const std::string& folder) { return cache->IsMarkedInUse(String(folder.c_str())); }

    // Borrowed from the folder manager in SetUp and not freed here.
    DiskCache* cache = nullptr;
};

// Loads one file three times with different expected CRCs, and compares the scratch folder before
// and after to show that reading in place leaves nothing there.
TEST_F(PackageLoadOperationTest, InPlacePackageLoadsWithoutWritingAndChecksItsCrc)
{
    uint32_t crc = 0;
    const std::string path = InPlacePackage("first.pak", "CAB-first", &crc);
    // Counts the entries directly inside the folder. A missing folder counts as 0, because
    // constructing a directory iterator on it would throw.
    const auto scratchBefore = std::filesystem::exists(std::string(GetCacheRootFolder().c_str()) + "/Temp")
                                   ? std::distance(std::filesystem::directory_iterator(
                                                       std::string(GetCacheRootFolder().c_str()) + "/Temp"),
                                                   std::filesystem::directory_iterator())
                                   : 0;
    struct Case
    {
        uint32_t expectedCrc;
        int32_t code;
    };
    // The right CRC loads and the same value with its lowest bit flipped is refused. An expected
    // CRC of 0 loads as well although the content's CRC is different, so 0 means no check.
    for (const Case& c : {Case{crc, kPackageNoError}, Case{crc ^ 1, kPackageCrcMismatch}, Case{0, kPackageNoError}})
    {
        SCOPED_TRACE(c.expectedCrc);
        FilePackageLoadOperation* operation = new FilePackageLoadOperation(String(path.c_str()), 0, c.expectedCrc);
        LogCapture log;
        operation->LoadNow();
        EXPECT_EQ(operation->GetErrorCode(), c.code) << operation->GetErrorText().c_str();
        EXPECT_TRUE(operation->IsDone());
        // An empty storage folder shows that the package was read from its own file and not from a
        // cache entry.
        EXPECT_TRUE(operation->GetStorageFolder().empty());
        SceneObject* package = ObjectRef::Get(operation->GetResultId());
        EXPECT_EQ(package != nullptr, c.code == kPackageNoError);
        if (c.code != kPackageNoError)
        {
            // This has to be an ASSERT, since back() on an empty list is undefined.
            ASSERT_FALSE(LogCapture::Records().empty());
            EXPECT_EQ(LogCapture::Records().back().line, kLinePackageLoadError);
            // A later error never replaces the first.
            const String text = operation->GetErrorText();
            operation->SetError(kPackageNotStored, "later");
            EXPECT_EQ(operation->GetErrorCode(), c.code);
            EXPECT_EQ(operation->GetErrorText(), text);
        }
        if (package)
        {
            // The mount path is built from the entry name inside the archive, CAB-first, and not
            // from the file name first.pak.
            EXPECT_NE(GetObjectStore()->GetFileByPath("packages:/CAB-first.mount/files/CAB-first"), nullptr);
            // The next round opens the same entry name again, and it would fail with the
            // already-open code if this package were still loaded.
            AssetPackage::Unload(static_cast<AssetPackage*>(package), true);
        }
        operation->Release();
    }
    const auto scratchAfter = std::filesystem::exists(std::string(GetCacheRootFolder().c_str()) + "/Temp")
                                  ? std::distance(std::filesystem::directory_iterator(
                                                      std::string(GetCacheRootFolder().c_str()) + "/Temp"),
                                                  std::filesystem::directory_iterator())
                                  : 0;
    EXPECT_EQ(scratchAfter, scratchBefore);
}

// Builds two packages that differ in their identifier and stored flag but name the same scene, and
// expects opposite answers from the registry: scenes resolve for the one, and the package name is
// found for the other.
TEST_F(PackageLoadOperationTest, AScenePackageRegistersItsScenesUnderItsFilesAndAnAssetPackageNone)
{
    // The package object of a package made of scenes, its container naming the scenes.
    auto packageFile = [this](bool scenes) {
        StoredObjectsFile file;
        // The callback fills in the object before the file is saved, so these values reach the
        // loaded package through its serialized data.
        file.Add(1, kAssetPackageClassId, [scenes](SceneObject& object) {
            AssetPackage& package = static_cast<AssetPackage&>(object);
            package.SetIdentifier(scenes ? "levels" : "assets");
            package.SetStoredFlag(scenes);
            package.GetContainer().emplace(String("Assets/Maps/Level.scene"), AssetInfo{});
        });
        const std::string path = dir / "package.tmp";
        EXPECT_TRUE(file.Save(path));
        return ReadBytesFromFile(path);
    };
    PackageRegistry* registry = GetPackageRegistry();
    for (bool scenes : {true, false})
    {
        SCOPED_TRACE(scenes);
        Bytes data = packageFile(scenes);
        // The first file's length is also the second file's offset. If the package file took 600
        // bytes and the scene file 400, the nodes would be offset 0 with 600 bytes and offset 600
        // with 400 bytes.
        const uint64_t first = data.size();
        const Bytes level = SerializedFile(false);
        data.insert(data.end(), level.begin(), level.end());
        const std::string path = dir / (scenes ? "levels.pak" : "assets.pak");
        ASSERT_TRUE(WriteChunkedArchive(path, data, 65536,
                                        {{"CAB-levels", 0, first, ArchiveNodeFlags::SerializedFile},
                                         {"Level.sceneData", first, level.size(), ArchiveNodeFlags::SerializedFile}}));
        FilePackageLoadOperation* operation = new FilePackageLoadOperation(String(path.c_str()), 0, 0);
        operation->LoadNow();
        ASSERT_EQ(operation->GetErrorCode(), kPackageNoError) << operation->GetErrorText().c_str();
        auto* package = static_cast<AssetPackage*>(ObjectRef::Get(operation->GetResultId()));
        // The package stays alive after this release. It has to be unloaded by itself at the end
        // of the round.
        operation->Release();
        ASSERT_NE(package, nullptr);

        // By its short name, its stored path, or that path without the asset folder or the
        // extension: the scene's file is the package's own.
        for (const char* name : {"Level", "Assets/Maps/Level.scene", "Maps/Level", "Assets/Maps/Level"})
        {
            SCOPED_TRACE(name);
            String stored, file;
            // For the package of assets the four spellings must all fail, even though its
            // container names the same scene path. The two output strings are looked at only when
            // the scene resolves.
            EXPECT_EQ(registry->ResolveScenePath(name, stored, file), scenes);
            EXPECT_EQ(IsPackagedSceneAvailable(name), scenes);
            BuildListEntry entry;
            if (scenes)
            {
                EXPECT_STREQ(stored.c_str(), "Assets/Maps/Level.scene");
                EXPECT_STREQ(file.c_str(), "packages:/CAB-levels.mount/files/Level.sceneData");
                // The build list lookup must find the packaged scene too, and give the same
                // mounted file as the registry.
                ASSERT_TRUE(LookUpBuildListEntry(name, -1, entry));
                EXPECT_STREQ(entry.sceneFile.c_str(), file.c_str());
            }
        }
        // Only a package of assets is known by its name.
        EXPECT_EQ(registry->FindPackageByName(scenes ? "levels" : "assets") != nullptr, !scenes);

        AssetPackage::Unload(package, true);
        String stored, file;
        // Unloading must take the names out of the registry again, otherwise the second round
        // would still resolve the scenes of the first.
        EXPECT_FALSE(registry->ResolveScenePath("Level", stored, file));
        EXPECT_EQ(registry->FindPackageByName("assets"), nullptr);
    }
}

// The two archives have different file names but share an entry name, so they clash on the mounted
// path and not on the file on disk.
TEST_F(PackageLoadOperationTest, ASecondPackageWithAnOpenFileFailsAndLeavesTheFirst)
{
    const std::string first = InPlacePackage("one.pak", "CAB-shared");
    const std::string second = InPlacePackage("two.pak", "CAB-shared");
    FilePackageLoadOperation* a = new FilePackageLoadOperation(String(first.c_str()), 0, 0);
    a->LoadNow();
    // The first load has to succeed, or the second would have nothing to clash with.
    ASSERT_NE(a->GetResultId(), 0);
    FilePackageLoadOperation* b = new FilePackageLoadOperation(String(second.c_str()), 0, 0);
    {
        LogCapture log;
        b->LoadNow();
    }
    EXPECT_EQ(b->GetErrorCode(), kPackageFileAlreadyOpen);
    EXPECT_EQ(b->GetResultId(), 0);
    // The refused load must not close what it ran into: the first package and its mounted file are
    // both still there afterwards.
    EXPECT_NE(FindLiveObject(a->GetResultId()), nullptr);
    EXPECT_TRUE(FileExists("packages:/CAB-shared.mount/files/CAB-shared"));
    a->Release();
    b->Release();

    // A missing file is an error, not a silent end.
    FilePackageLoadOperation* missing = new FilePackageLoadOperation(String((dir / "none.pak").c_str()), 0, 0);
    {
        LogCapture log;
        missing->LoadNow();
    }
    EXPECT_EQ(missing->GetErrorCode(), kPackageStreamFailed);
    missing->Release();
}

// The first stream holds a serialized file and loads. The second holds just the text file, so it
// decodes without trouble and is then refused for what it lacks.
TEST_F(PackageLoadOperationTest, StreamsAreDecodedIntoMemoryAndCheckedForSerializedFiles)
{
    struct Case
    {
        bool withSerializedFile;
        int32_t code;
    };
    for (const Case& c : {Case{true, kPackageNoError}, Case{false, kPackageNoSerializedFileInStream}})
    {
        SCOPED_TRACE(c.withSerializedFile);
        const Bytes bytes = StreamedPackage("CAB-memory", c.withSerializedFile);
        MemoryPackageLoadOperation* operation = new MemoryPackageLoadOperation(0);
        LogCapture log;
        operation->LoadNow(bytes.data(), bytes.size());
        EXPECT_EQ(operation->GetErrorCode(), c.code);
        EXPECT_EQ(operation->GetResultId() != 0, c.code == kPackageNoError);
        if (c.code == kPackageNoError)
        {
            EXPECT_FLOAT_EQ(operation->GetProgress(), 1.0f);
            // The id is looked up while the operation still exists; the release below ends access
            // to it.
            AssetPackage::Unload(static_cast<AssetPackage*>(ObjectRef::Get(operation->GetResultId())), true);
        }
        operation->Release();
    }
}

// Runs the same package through a direct file load, an asynchronous file load and an asynchronous
// memory load. They share one check, because the three must end in the same state.
TEST_F(PackageLoadOperationTest, FilesAndMemoryLoadOnTheCallerOrThroughJobsAndTheLoader)
{
    const Bytes bytes = StreamedPackage("CAB-forms");
    const std::string path = dir / "streamed.pak";
    // The package sits behind other bytes in its file.
    Bytes padded(100, 0xEE);
    padded.insert(padded.end(), bytes.begin(), bytes.end());
    WriteBytesToFile(path, padded);
    // The result is not used. The call makes sure that the job system is there before the
    // asynchronous forms start.
    GetJobSystem();
    enum Form
    {
        FileNow,
        FileAsync,
        MemoryAsync
    };
    for (Form form : {FileNow, FileAsync, MemoryAsync})
    {
        SCOPED_TRACE(int(form));
        PackageLoadOperation* operation = nullptr;
        if (form == MemoryAsync)
        {
            MemoryPackageLoadOperation* memory = new MemoryPackageLoadOperation(0);
            // The bytes are declared outside the loop and so outlive the load, whether or not the
            // operation keeps a copy of them.
            memory->LoadAsync(bytes.data(), bytes.size());
            operation = memory;
        }
        else
        {
            // The second argument is where the archive begins in the file. The padding is 100
            // bytes long, so the archive's first byte is at offset 100; the other tests pass 0.
            FilePackageLoadOperation* file = new FilePackageLoadOperation(String(path.c_str()), 100, 0);
            if (form == FileNow)
                file->LoadNow();
            else
                file->LoadAsync();
            operation = file;
        }
        // The second function lets the loader do its main-thread work while this thread waits,
        // which the asynchronous forms need to finish. The direct form is done before the wait
        // begins.
        EXPECT_TRUE(WaitUntil([&] { return operation->IsDone(); }, [] { GetAsyncLoader()->IntegrateOnMainThread(); }));
        EXPECT_EQ(operation->GetErrorCode(), kPackageNoError) << operation->GetErrorText().c_str();
        SceneObject* package = FindLiveObject(operation->GetResultId());
        ASSERT_NE(package, nullptr);
        // The three forms open the same entry name, so the package has to be gone before the next
        // one starts.
        AssetPackage::Unload(static_cast<AssetPackage*>(package), true);
        operation->Release();
    }
}

// Follows one cache entry through its life: stored by a download, loaded again after being made
// old, then damaged, deleted and stored anew by the operation that found the damage.
TEST_F(PackageLoadOperationTest, DownloadsAreCachedAndLaterLoadedFromTheCache)
{
    const std::string url = "http://host/data/cached.gpak";
    // The entry name comes from the URL and the hash. The later operations are given this same
    // name, and that is how they find the entry.
    const String entryName = DiskCache::MakeEntryName(String(url.c_str()), Hash128{});
    const std::string folder = EntryFolder(entryName);
    const Bytes bytes = StreamedPackage("CAB-cached");

    const InstanceId downloaded = Download(url, bytes, entryName);
    ASSERT_NE(downloaded, 0);
    // While the package is loaded its entry is recorded as in use and has a lock file. The scratch
    // marker must be gone by then, because the entry is complete.
    EXPECT_TRUE(RecordedInUse(folder));
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + kCacheLockFileName));
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + kScratchMarkerFileName));
    // The output: blocks of 128 KiB in the cache's compression.
    {
        PackageArchive* archive = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
        // The stored file is opened directly, since the loaded package does not show how its
        // blocks were packed.
        ASSERT_EQ(archive->OpenPath((folder + "/" + kPackageDataFileName).c_str(), 0), 0);
        for (const ArchiveBlock& block : archive->GetBlocks())
        {
            EXPECT_EQ(block.GetType(), kPackageOutputCompression);
            // The size is an upper limit and not an exact match, because the last block holds
            // whatever remains.
            EXPECT_LE(block.uncompressedSize, kPackageOutputBlockSize);
        }
        archive->Release();
        PackageArchive::ReleaseReference(archive);
    }
    AssetPackage::Unload(static_cast<AssetPackage*>(FindLiveObject(downloaded)), true);
    // Unloading the package ends the use of its entry. The steps below start from an entry that
    // nothing holds.
    EXPECT_FALSE(RecordedInUse(folder));

    // Make the entry old, put another one after it, then load it from the cache.
    StringArray names;
    names.push_back(String(kPackageDataFileName));
    // The time is set to 1000 twice, here in the entry's info file and on the next line in the
    // cache's own record, because the load is expected to refresh both.
    WriteEntryInfoFile(String(folder.c_str()), names, 1000);
    cache->TouchEntry(String(folder.c_str()), 1000);
    cache->AddEntry(String((std::string(cache->GetFolder().c_str()) + "/other").c_str()), 1);
    // The other entry is touched with the current time, so it is newer than 1000 and the tested
    // entry is no longer the latest.
    cache->TouchEntry(String((std::string(cache->GetFolder().c_str()) + "/other").c_str()), GetCacheTimeNow());
    StreamedPackageLoadOperation* fromCache = new StreamedPackageLoadOperation(String(url.c_str()));
    fromCache->SetCacheEntryName(entryName);
    EXPECT_TRUE(fromCache->TryLoadFromCache());
    // The entry is already marked when the load from the cache has been accepted, before
    // CompleteNow produces the package.
    EXPECT_TRUE(RecordedInUse(folder));
    int64_t time = 0;
    ASSERT_TRUE(ReadEntryInfoFile(String(folder.c_str()), &time, nullptr));
    // The tolerance of 2 allows for the clock moving on between the refresh and this check.
    EXPECT_NEAR(double(time), double(GetCacheTimeNow()), 2.0);
    DiskCache::EntrySet records;
    cache->CopyEntries(records);
    // The last record of the set is the most recently used one. Ending up there shows that the
    // load moved the entry from time 1000 past the other one.
    EXPECT_EQ(std::string(records.rbegin()->folder.c_str()), folder);
    fromCache->CompleteNow();
    ASSERT_NE(fromCache->GetResultId(), 0);
    AssetPackage::Unload(static_cast<AssetPackage*>(FindLiveObject(fromCache->GetResultId())), true);
    fromCache->Release();

    // A damaged entry is deleted, and the same operation then takes the package
    // fetched again.
    WriteBytesToFile(folder + "/" + kPackageDataFileName, Bytes(40, 1));
    StreamedPackageLoadOperation* damaged = new StreamedPackageLoadOperation(String(url.c_str()));
    damaged->SetCacheEntryName(entryName);
    {
        LogCapture log;
        EXPECT_FALSE(damaged->TryLoadFromCache());
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    // The failed cache attempt must not be recorded as an error. The first error of an operation
    // sticks, so a code set here would also spoil the download that follows on the same operation.
    EXPECT_EQ(damaged->GetErrorCode(), kPackageNoError);
    EXPECT_TRUE(damaged->FeedData(bytes.data(), bytes.size()));
    EXPECT_TRUE(damaged->Finish());
    damaged->CompleteNow();
    ASSERT_NE(damaged->GetResultId(), 0);
    EXPECT_TRUE(std::filesystem::exists(folder));
    AssetPackage::Unload(static_cast<AssetPackage*>(FindLiveObject(damaged->GetResultId())), true);
    damaged->Release();
}

// A full cache costs the caller nothing but the stored copy: the package still loads, no entry
// folder is left, and a warning is logged.
TEST_F(PackageLoadOperationTest, WithoutRoomInTheCacheThePackageGoesToMemoryUncached)
{
    const std::string url = "http://host/big.gpak";
    const String entryName = DiskCache::MakeEntryName(String(url.c_str()), Hash128{});
    // A quota of 16 is far below the size of the package, so the entry cannot fit.
    cache->SetQuota(16);
    LogCapture log;
    const InstanceId id = Download(url, StreamedPackage("CAB-big"), entryName);
    ASSERT_NE(id, 0);
    EXPECT_FALSE(std::filesystem::exists(EntryFolder(entryName)));
    // The whole log is searched, because the load may write other records before or after the
    // warning.
    bool warned = false;
    for (const LogCapture::Record& record : LogCapture::Records())
        warned = warned || record.line == kLineCacheHasNoRoom;
    EXPECT_TRUE(warned);
    AssetPackage::Unload(static_cast<AssetPackage*>(FindLiveObject(id)), true);
}

// ---- the cached download over a web request double ---------------------------------------------

struct FakeTransfer
{
    std::string url;
    // The value the factory was given. The test of repeated downloads tells the first request from
    // the second by it.
    int32_t flag = 0;
};

// Serves packages from memory: each request runs the download form into the cache when it is
// polled, the way the package download handler does.
class FakeWebRequest final : public WebRequestOperation
{
public:
    FakeWebRequest(const char* url, int32_t flag, const Hash128& hash, uint32_t crc)
        : WebRequestOperation(0, hash, crc), m_Url(url), m_Flag(flag)
    {
    }
    // The first poll does the whole transfer synchronously and the answer is true from then on.
    // The done mark is set before the callback runs, so later polls do not serve again. With no
    // callback set the request fails.
    bool IsDone() override
    {
        if (!m_Done)
        {
            m_Done = true;
            m_Succeeded = s_Serve ? s_Serve(m_Url, m_Flag, m_Hash) : false;
        }
        return true;
    }
    // This is false until the first poll of IsDone, as nothing has been served by then.
    bool IsSucceeded() override { return m_Succeeded; }
    float GetProgress() override { return m_Done ? 1.0f : 0.0f; }

    static WebRequestOperation* Create(const char* url, const void*, uint32_t, const WebHeaderMap&, int32_t flag,
                                       const Hash128& hash, uint32_t crc)
    {
        // A request is recorded when it is created and not when it is polled, so a test can count
        // one that has not run yet.
        s_Transfers.push_back({url, flag});
        return NewTagged<FakeWebRequest>(kWebRequestCategory, url, flag, hash, crc);
    }

    // These are static because the factory is a plain function without a test's state. They
    // outlive a test, and the fixture resets them.
    static inline std::vector<FakeTransfer> s_Transfers;
    static inline std::function<bool(const std::string&, int32_t, const Hash128&)> s_Serve;

private:
    std::string m_Url;
    int32_t m_Flag;
    bool m_Done = false;
    bool m_Succeeded = false;
};

// Puts the request double in place of real transfers. Tests that need a real transfer set another
// factory after this SetUp has run.
class CachedPackageDownloadTest : public PackageLoadOperationTest
{
protected:
    void SetUp() override
    {
        PackageLoadOperationTest::SetUp();
        // Clears what the previous test recorded, since the transfer checks count from zero.
        FakeWebRequest::s_Transfers.clear();
        SetWebRequestFactory(&FakeWebRequest::Create);
        GetJobSystem();
    }
    void TearDown() override
    {
        SetWebRequestFactory(nullptr);
        // The callback may hold references to locals of the finished test, so it must not stay
        // set.
        FakeWebRequest::s_Serve = nullptr;
        // One test marks the cache as not ready. The value is put back here so that the state does
        // not leak into later tests.
        GetCacheFolderManager()->ready.store(1);
        PackageLoadOperationTest::TearDown();
    }
    // Stores the bytes as the URL's cache entry, as a finished download leaves it.
    void ServeIntoCache(const std::string& url, const Bytes& bytes)
    {
        // This name matches downloads created with 0 for the arguments after the URL, which is how
        // the tests that rely on it create theirs.
        const String entryName = DiskCache::MakeEntryName(String(url.c_str()), Hash128{});
        StreamedPackageLoadOperation* operation = new StreamedPackageLoadOperation(String(url.c_str()));
        operation->SetCacheEntryName(entryName);
        // The operation is fed and finished but not completed with CompleteNow, because what is
        // wanted is the entry on disk and not a loaded package.
        EXPECT_TRUE(operation->FeedData(bytes.data(), bytes.size()) && operation->Finish());
        operation->Release();
        operation->Release();
    }
    static void Drop(CachedPackageDownload* download) { WebRequestOperation::ReleaseRequest(download); }
    static void WaitFor(CachedPackageDownload& download)
    {
        // Update moves the download on and returns true at the end. The loader has to integrate in
        // between, because the package load inside the download depends on it.
        EXPECT_TRUE(WaitUntil([&] { return download.Update(); }, [] { GetAsyncLoader()->IntegrateOnMainThread(); }));
    }
};

// The entry is stored before the download is created, so the download can go straight to loading
// and must never call the factory.
TEST_F(CachedPackageDownloadTest, ACachedPackageNeedsNoRequest)
{
    const std::string url = "http://host/present.gpak";
    ServeIntoCache(url, StreamedPackage("CAB-present"));
    CachedPackageDownload* download = CreateCachedPackageDownload(url.c_str(), 0, 0, 0);
    WaitFor(*download);
    EXPECT_TRUE(FakeWebRequest::s_Transfers.empty());
    EXPECT_FLOAT_EQ(download->GetProgress(), 1.0f);
    EXPECT_EQ(download->GetError(), nullptr);
    SceneObject* package = download->GetPackage();
    ASSERT_NE(package, nullptr);
    AssetPackage::Unload(static_cast<AssetPackage*>(package), true);
    Drop(download);
}

// The steps are a cache miss, a first request, a load that fails, a second request and a load that
// succeeds.
TEST_F(CachedPackageDownloadTest, MissesDownloadAndFailedLoadsOfADownloadDownloadAgainWithoutTheFlag)
{
    const std::string url = "http://host/fetched.gpak";
    int served = 0;
    // The first download leaves an entry without serialized files (it loads with code 5),
    // the second a good one.
    FakeWebRequest::s_Serve = [&](const std::string& u, int32_t, const Hash128& hash) {
        const String entryName = DiskCache::MakeEntryName(String(u.c_str()), hash);
        const std::string folder = EntryFolder(entryName);
        // The cache may be deleting the refused entry on its own thread at the
        // same moment: a file that is gone already is not an error here.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        // The counter is 0 only on the first call, which stores the unusable entry; later calls
        // store the good one.
        if (served++ == 0)
        {
            std::filesystem::create_directories(folder);
            const Bytes data = SerializedFile();
            // The content is a real serialized file, but the node is written without the flag. The
            // load goes by the flag and refuses the entry.
            WriteChunkedArchive(folder + "/" + kPackageDataFileName, data, 65536, {{"plain.bin", 0, data.size()}});
            StringArray names;
            names.push_back(String(kPackageDataFileName));
            // The info file names the data file, which makes the folder a complete entry for the
            // cache to find.
            WriteEntryInfoFileNow(String(folder.c_str()), names);
        }
        else
            ServeIntoCache(u, StreamedPackage("CAB-fetched"));
        return true;
    };
    CachedPackageDownload* download = CreateCachedPackageDownload(url.c_str(), 0, 0, 0);
    LogCapture log;
    WaitFor(*download);
    // The checks below index both transfers, so a different count has to stop the test here.
    ASSERT_EQ(FakeWebRequest::s_Transfers.size(), 2u);
    // The first request passes on the cache's ready byte and the repeated one passes 0.
    EXPECT_EQ(FakeWebRequest::s_Transfers[0].flag, int32_t(cache->GetReadyByte()));
    EXPECT_EQ(FakeWebRequest::s_Transfers[1].flag, 0);
    SceneObject* package = download->GetPackage();
    ASSERT_NE(package, nullptr);
    AssetPackage::Unload(static_cast<AssetPackage*>(package), true);
    Drop(download);
}

TEST_F(CachedPackageDownloadTest, NotReadyCacheStartsWithARequestAndFailuresCarryAText)
{
    // The ready mark is cleared before the download is created, as the choice between cache and
    // request is made at creation.
    GetCacheFolderManager()->ready.store(0);
    CachedPackageDownload* download = CreateCachedPackageDownload("http://host/refused.gpak", 0, 0, 0);
    // The request exists before the first Update. No callback is set, so it will fail when it is
    // polled.
    EXPECT_EQ(FakeWebRequest::s_Transfers.size(), 1u);
    EXPECT_NE(download->GetRequest(), nullptr);
    // The request fails without a text of its own: the download still reports an error.
    WaitFor(*download);
    EXPECT_TRUE(download->IsFinished());
    ASSERT_NE(download->GetError(), nullptr);
    LogCapture log;
    EXPECT_FALSE(download->CheckSucceeded());
    // The capture starts after the wait, so the one record counted here comes from CheckSucceeded
    // alone.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kLineDownloadFailed);
    EXPECT_EQ(download->GetPackage(), nullptr);
    Drop(download);
}

// The first download's package is never taken, so it stays open and blocks the second, and it
// still belongs to the download when Abort is called.
TEST_F(CachedPackageDownloadTest, AnOpenFileEndsTheDownloadAndAbortUnloadsAnUntakenPackage)
{
    const std::string url = "http://host/twice.gpak";
    ServeIntoCache(url, StreamedPackage("CAB-twice"));
    CachedPackageDownload* first = CreateCachedPackageDownload(url.c_str(), 0, 0, 0);
    WaitFor(*first);
    ASSERT_EQ(first->GetError(), nullptr);
    // The id is read through the load operation. GetPackage would take the package, and Abort
    // would then have nothing to unload.
    const InstanceId id = first->GetLoadOperation()->GetResultId();
    ASSERT_NE(FindLiveObject(id), nullptr);

    CachedPackageDownload* second = CreateCachedPackageDownload(url.c_str(), 0, 0, 0);
    {
        LogCapture log;
        WaitFor(*second);
    }
    EXPECT_TRUE(second->IsFinished());
    ASSERT_NE(second->GetError(), nullptr);
    EXPECT_NE(std::string(second->GetError()).find("open already"), std::string::npos);
    // An open file is no reason to fetch: new bytes would meet the same open file, so the download
    // ends without a request.
    EXPECT_TRUE(FakeWebRequest::s_Transfers.empty());
    Drop(second);

    first->Abort();
    EXPECT_EQ(FindLiveObject(id), nullptr);
    Drop(first);
}

// Uses the real HTTP download against a local server, from the first transfer to a second load
// that is answered by the cache.
TEST_F(CachedPackageDownloadTest, LoopbackDownloadStreamsIntoTheCacheAndTheNextOneNeedsNoTransfer)
{
    LocalHttpServer server;
    LocalHttpReply reply;
    const Bytes bytes = StreamedPackage("CAB-loopback");
    reply.body.assign(bytes.begin(), bytes.end());
    server.SetReply("/loopback.gpak", reply);
    const std::string url = server.Url("/loopback.gpak");
    // Replaces the double that SetUp installed; TearDown clears the factory again.
    SetWebRequestFactory(&CreateHttpDownload);
    // The package stream factory is global as well. The base teardown shown here does not reset
    // it, so the test does so in its last line.
    InstallDownloadPackageStreams();

    CachedPackageDownload* download = CreateCachedPackageDownload(url.c_str(), 0x1234, 0x5678, 0);
    WaitFor(*download);
    EXPECT_EQ(download->GetError(), nullptr) << std::string(download->GetError() ? download->GetError() : "");
    EXPECT_EQ(server.Requests().size(), 1u);
    // The entry name uses the hash the download holds, because the two numbers passed at creation
    // are part of the entry's identity.
    EXPECT_TRUE(std::filesystem::is_directory(EntryFolder(DiskCache::MakeEntryName(String(url.c_str()), download->GetHash()))));
    SceneObject* package = download->GetPackage();
    ASSERT_NE(package, nullptr);
    AssetPackage::Unload(static_cast<AssetPackage*>(package), true);
    Drop(download);

    // The same URL and the same two numbers lead to the same entry. The first package was unloaded
    // above, so its file is free to be opened again.
    CachedPackageDownload* again = CreateCachedPackageDownload(url.c_str(), 0x1234, 0x5678, 0);
    WaitFor(*again);
    SceneObject* cached = again->GetPackage();
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(server.Requests().size(), 1u) << "the second comes from the cache";
    AssetPackage::Unload(static_cast<AssetPackage*>(cached), true);
    Drop(again);
    SetPackageStreamFactory(nullptr);
}

// A failure to store must end the download. Its own error text and the single request at the
// server show that no second attempt was made.
TEST_F(CachedPackageDownloadTest, ALoopbackPackageThatCannotBeStoredEndsWithAnErrorAfterOneTransfer)
{
    LocalHttpServer server;
    LocalHttpReply reply;
    const Bytes bytes = StreamedPackage("CAB-badcrc");
    reply.body.assign(bytes.begin(), bytes.end());
    server.SetReply("/bad.gpak", reply);
    const std::string url = server.Url("/bad.gpak");
    SetWebRequestFactory(&CreateHttpDownload);
    InstallDownloadPackageStreams();

    // The expected CRC is wrong: the package is never stored, so loading it
    // from the cache could only fail and download it again, for ever.
    CachedPackageDownload* download = CreateCachedPackageDownload(url.c_str(), 1, 2, 0xBADC0DE);
    {
        LogCapture log;
        WaitFor(*download);
        // The finish failure is searched for in the whole log, since the download may log further
        // records after it.
        bool logged = false;
        for (const LogCapture::Record& record : LogCapture::Records())
            logged = logged || record.line == kLineDownloadPackageFinishFailed;
        EXPECT_TRUE(logged);
    }
    EXPECT_TRUE(download->IsFinished());
    ASSERT_NE(download->GetError(), nullptr);
    EXPECT_EQ(std::string(download->GetError()), kDownloadPackageFailedText);
    EXPECT_EQ(download->GetPackage(), nullptr);
    EXPECT_EQ(server.Requests().size(), 1u);
    Drop(download);
    SetPackageStreamFactory(nullptr);
}

} // namespace
