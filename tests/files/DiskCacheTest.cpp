/*
 * These tests check a disk cache made of one folder per entry, the small info files that store
 * last use and expiry, and the manager that owns the current cache. Entries are usually made on
 * disk first and then reach the cache either by indexing at Open or through AddEntry. The cache
 * orders its records by last use, and eviction, quota and expiry work from that order and from the
 * lock files that mark entries in use. Indexing runs on a thread, so tests that depend on its
 * result call WaitForIndex first.
 */
#include "FileTestSupport.h"

#include "core/text/PathUtilities.h"
#include "files/CacheFolderManager.h"
#include "files/DiskCache.h"
#include "files/FileConveniences.h"
#include "support/LogCapture.h"
#include "support/TestCacheRoot.h"

#include <filesystem>
#include <string>

namespace {

constexpr int64_t kDay = 86400;

class DiskCacheTest : public FileSystemTest
{
protected:
    // The test cache root is chosen before anything asks for the root folder. The test's own
    // folder is removed first, since leftovers of an earlier run would be indexed as entries.
    void SetUp() override
    {
        UseTestCacheRoot();
        FileSystemTest::SetUp();
        root = std::string(GetCacheRootFolder().c_str());
        // Each test gets a cache of its own name below the shared root.
        name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = root + "/" + name;
        std::filesystem::remove_all(folder);
    }
    // The folder is removed while the file system still exists; the base class takes that down
    // afterwards.
    void TearDown() override
    {
        std::filesystem::remove_all(folder);
        FileSystemTest::TearDown();
    }

    // An entry folder with a file of the given size and, when time is not 0, an info file.
    std::string MakeEntry(const std::string& entry, size_t bytes, int64_t time)
    {
        const std::string path = folder + "/" + entry;
        std::filesystem::create_directories(path);
        WriteText(path + "/data", std::string(bytes, 'x'));
        // A time of 0 leaves the info file out, which is how tests make an entry whose last use is
        // unknown.
        if (time != 0)
        {
            StringArray names;
            names.push_back(String("data"));
            EXPECT_GT(WriteEntryInfoFile(String(path.c_str()), names, time), 0u);
        }
        return path;
    }
    // Returns folder names in the order of the set, least recently used first, so a test can
    // compare the eviction order directly.
    std::vector<std::string> LruFolders(DiskCache& cache)
    {
        DiskCache::EntrySet records;
        cache.CopyEntries(records);
        std::vector<std::string> out;
        for (const DiskCache::EntryRecord& record : records)
            out.push_back(std::string(PathLastComponent(record.folder).c_str()));
        return out;
    }
    // Opens with indexing and waits for the thread. A failed ASSERT here leaves only this helper,
    // not the test that called it.
    void OpenIndexed(DiskCache& cache)
    {
        ASSERT_TRUE(cache.Open(String(name.c_str()), true));
        cache.WaitForIndex();
        ASSERT_TRUE(cache.IsReady());
    }

    std::string root;
    std::string name;
    std::string folder;
};

// Host, folders and query do not affect the name, so the same file fetched from two addresses
// shares one entry. A different hash gives a different name, even if only the last byte changes.
TEST_F(DiskCacheTest, EntryNamesDependOnTheFileNameAndTheHashOnly)
{
    Hash128 hash{};
    hash.m_Bytes[3] = 0x5A;
    Hash128 other = hash;
    other.m_Bytes[15] = 1;
    const String a = DiskCache::MakeEntryName(String("http://one.example/a/pack.gpak?x=1"), hash);
    EXPECT_EQ(a.size(), 40u);
    EXPECT_EQ(a, DiskCache::MakeEntryName(String("https://two.example/b/c/pack.gpak"), hash));
    EXPECT_NE(a, DiskCache::MakeEntryName(String("https://two.example/pack.gpak"), other));
    EXPECT_NE(a, DiskCache::MakeEntryName(String("pack.gpak"), Hash128{}));
    EXPECT_EQ(DiskCache::MakeEntryName(String("x/pack.gpak"), Hash128{}),
              DiskCache::MakeEntryName(String("pack.gpak"), Hash128{}));
}

// One file name serves two formats. A cache's info file starts with its expiry; an entry's starts
// with -1, followed by the time of last use, a count and that many names. Each text is read with
// both readers.
TEST_F(DiskCacheTest, InfoFilesReadAsTheirLinesAllow)
{
    const String dir(PathOf("info").c_str());
    std::filesystem::create_directories(dir.c_str());
    const std::string file = std::string(dir.c_str()) + "/" + kCacheInfoFileName;
    struct Case
    {
        const char* text;
        bool cacheValid;
        // Compared even when the file is judged invalid: a first line that could be read is still
        // handed out, and an empty file gives 0.
        int64_t expiry;
        // Result when the caller does not ask for names. The list is then not checked, so a count
        // of 3 with two names still passes.
        bool entryValidWithoutNames;
        // Result when names are asked for. Too few names fail, while extra lines are ignored: a
        // count of 1 before a and b gives one name.
        bool entryValidWithNames;
        // Compared only for rows that are valid with names, so the 2 in the row with a count of 3
        // is not tested.
        size_t names;
    };
    // For the cache reader one line is enough, two lines are refused, and with three a 0 in the
    // second line makes the file invalid. For the entry reader the row starting with 5 is complete
    // but fails because its first line is not -1.
    const Case cases[] = {
        {"1700000000\n", true, 1700000000, false, false, 0},
        {"1700000000\n1\n1600000000\n", true, 1700000000, false, false, 0},
        {"1700000000\n0\n1600000000\n", false, 1700000000, false, false, 0},
        {"-1\n1600000000\n0\n", true, -1, true, false, 0},
        {"-1\n1600000000\n0\n\nextra\n", true, -1, true, true, 0},
        {"-1\n1600000000\n2\na\nb\n", true, -1, true, true, 2},
        {"-1\n1600000000\n3\na\nb\n", true, -1, true, false, 2},
        {"-1\n1600000000\n1\na\nb\n", true, -1, true, true, 1},
        {"5\n1600000000\n1\na\n", true, 5, false, false, 0},
        {"-1\n1600000000\n", false, -1, false, false, 0},
        {"", false, 0, false, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        WriteText(file, c.text);
        int64_t expiry = 0;
        EXPECT_EQ(ReadCacheInfoFile(dir, &expiry, nullptr), c.cacheValid);
        EXPECT_EQ(expiry, c.expiry);
        int64_t time = 0;
        EXPECT_EQ(ReadEntryInfoFile(dir, &time, nullptr), c.entryValidWithoutNames);
        StringArray names;
        EXPECT_EQ(ReadEntryInfoFile(dir, nullptr, &names), c.entryValidWithNames);
        if (c.entryValidWithNames)
        {
            EXPECT_EQ(names.size(), c.names);
        }
    }

    // What the writer makes reads back.
    StringArray names;
    names.push_back(String("package.data"));
    // The writer returns the number of bytes written, line ends included: 3 + 5 + 2 + 13 = 23.
    EXPECT_EQ(WriteEntryInfoFile(dir, names, 1234), std::string("-1\n1234\n1\npackage.data\n").size());
    int64_t time = 0;
    StringArray back;
    EXPECT_TRUE(ReadEntryInfoFile(dir, &time, &back));
    EXPECT_EQ(time, 1234);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], "package.data");
}

// A delay above the maximum is logged and cut to the maximum, while a negative one is logged and
// leaves the current delay unchanged.
TEST_F(DiskCacheTest, ExpirationDelayIsCappedAndNegativeDelaysAreRefused)
{
    std::filesystem::create_directories(folder);
    DiskCache cache;
    ASSERT_TRUE(cache.Open(String(name.c_str()), false));
    EXPECT_EQ(cache.GetExpirationDelay(), kMaximumExpirationDelay);
    {
        LogCapture log;
        // 20,000,000 seconds are about 231 days.
        cache.SetExpirationDelay(20000000);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kLineExpirationDelayTooLong);
        EXPECT_EQ(cache.GetExpirationDelay(), kMaximumExpirationDelay);
    }
    cache.SetExpirationDelay(60);
    int64_t expiry = 0;
    // The info file is rewritten as soon as the delay is set, without waiting for the cache to
    // close.
    ASSERT_TRUE(ReadCacheInfoFile(String(folder.c_str()), &expiry, nullptr));
    // The clock may move on between the write and the check, hence the tolerance of 2 seconds.
    EXPECT_NEAR(double(expiry), double(GetCacheTimeNow() + 60), 2.0);
    {
        // A negative delay would make every entry expired.
        LogCapture log;
        cache.SetExpirationDelay(-100);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(cache.GetExpirationDelay(), 60);
    }
}

// Indexing deletes entries whose last use is too long ago, unless another holder has their lock
// file locked. The others are counted and sorted by last use, and a number after @ in the folder
// name becomes the tag.
TEST_F(DiskCacheTest, IndexDropsExpiredEntriesCountsTheRestAndKeepsTags)
{
    const int64_t now = GetCacheTimeNow();
    const std::string expired = MakeEntry("expired", 10, now - 200 * kDay);
    // As old as the expired entry, so only the lock taken below can account for its survival.
    const std::string held = MakeEntry("held", 10, now - 200 * kDay);
    MakeEntry("recent", 20, now - kDay);
    MakeEntry("noinfo", 5, 0);
    MakeEntry("tagged@17", 7, now - 2 * kDay);
    // Another program reads "held": its lock file is locked.
    FileEntry lock((held + "/" + kCacheLockFileName).c_str());
    ASSERT_TRUE(lock.CreateEmptyFile());
    ASSERT_TRUE(lock.Lock(2));

    DiskCache cache;
    OpenIndexed(cache);
    EXPECT_FALSE(std::filesystem::exists(expired));
    EXPECT_TRUE(std::filesystem::exists(held));
    // The entry without an info file counts as never used: it goes first.
    const std::vector<std::string> order = {"noinfo", "held", "tagged@17", "recent"};
    EXPECT_EQ(LruFolders(cache), order);
    // The info file counts towards the entry's size. Its time is a ten-digit number, so ten zeros
    // give the right length: 3 + 11 + 2 + 5 = 21 bytes.
    const int64_t infoBytes = int64_t(std::string("-1\n0000000000\n1\ndata\n").size());
    // 5 + 31 + 28 + 41 = 105. The entry without an info file adds only its data, the deleted one
    // nothing, and the lock file is empty.
    EXPECT_EQ(cache.GetUsedBytes(), 5 + (10 + infoBytes) + (7 + infoBytes) + (20 + infoBytes));
    lock.Lock(8);

    DiskCache::EntrySet records;
    const String tagged((folder + "/tagged@17").c_str());
    // Touching gives the entry the newest time, so it has to move from third place to the end of
    // the ordered set.
    cache.TouchEntry(tagged, now + 5);
    cache.CopyEntries(records);
    EXPECT_EQ(records.rbegin()->folder, tagged);
    EXPECT_EQ(records.rbegin()->tag, 17);
    EXPECT_EQ(records.rbegin()->time, now + 5);

    // The index's info file names the oldest last use.
    int64_t oldest = -1;
    ASSERT_TRUE(ReadCacheInfoFile(String(folder.c_str()), nullptr, &oldest));
    EXPECT_EQ(oldest, 0);
}

// 40 + 50 bytes are in use against a quota of 100, so reserving 30 needs one entry to go. That is
// a, the older one, unless it is in use; then b goes although it was used more recently.
TEST_F(DiskCacheTest, ReserveSpaceEvictsTheOldestEntryThatIsNotInUse)
{
    const int64_t now = GetCacheTimeNow();
    for (bool aInUse : {false, true})
    {
        SCOPED_TRACE(aInUse);
        // The first pass leaves b on disk, so the folder is emptied before the second.
        std::filesystem::remove_all(folder);
        const std::string a = MakeEntry("a", 40, 0);
        const std::string b = MakeEntry("b", 50, 0);
        DiskCache cache;
        // Opened without indexing: the cache knows only what AddEntry tells it, and the sizes are
        // exactly 40 and 50.
        ASSERT_TRUE(cache.Open(String(name.c_str()), false));
        cache.SetQuota(100);
        cache.AddEntry(String(a.c_str()), 40);
        cache.AddEntry(String(b.c_str()), 50);
        cache.TouchEntry(String(b.c_str()), now);
        if (aInUse)
            cache.MarkInUse(String(a.c_str()));
        EXPECT_TRUE(cache.ReserveSpace(30));
        EXPECT_EQ(std::filesystem::exists(a), aInUse);
        EXPECT_EQ(std::filesystem::exists(b), !aInUse);
        EXPECT_EQ(cache.GetUsedBytes(), aInUse ? 40 : 50);
        // Nothing more can go: the rest is in use or already gone.
        EXPECT_EQ(cache.ReserveSpace(90), !aInUse);
    }
}

// 3 GiB does not fit in a signed 32-bit number and would turn negative there, which would make the
// cache look nearly empty.
TEST_F(DiskCacheTest, EntriesOfTwoGigabytesAndMoreAreCountedWhole)
{
    DiskCache cache;
    ASSERT_TRUE(cache.Open(String(name.c_str()), false));
    const int64_t big = int64_t(3) << 30;
    cache.AddEntry(String((folder + "/big").c_str()), big);
    EXPECT_EQ(cache.GetUsedBytes(), big);
    cache.SetQuota(int64_t(4) << 30);
    // 3 GiB counted plus 2 GiB asked for make 5 GiB, above the quota of 4 GiB.
    EXPECT_FALSE(cache.ReserveSpace(uint64_t(2) << 30));
}

// An entry is marked by a lock file in its folder, which disappears on release. Clear must leave
// the data alone as long as a mark exists, and afterwards removes the cache folder itself.
TEST_F(DiskCacheTest, ClearRefusesWhileAnEntryIsInUse)
{
    const std::string a = MakeEntry("a", 4, GetCacheTimeNow());
    DiskCache cache;
    OpenIndexed(cache);
    cache.MarkInUse(String(a.c_str()));
    EXPECT_TRUE(std::filesystem::exists(a + "/" + kCacheLockFileName));
    EXPECT_FALSE(cache.Clear());
    EXPECT_TRUE(std::filesystem::exists(a + "/data"));
    cache.ReleaseInUse(String(a.c_str()));
    EXPECT_FALSE(std::filesystem::exists(a + "/" + kCacheLockFileName));
    EXPECT_TRUE(cache.Clear());
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(cache.GetUsedBytes(), 0);
}

// ---- the manager and its folders ----------------------------------------------------------------

TEST_F(DiskCacheTest, RootTakesTheOlderFolderOnlyWhenItAloneExists)
{
    // XDG_CACHE_HOME has to be set at this point, because a std::string cannot be built from a
    // null pointer.
    const std::string vendor = std::string(std::getenv("XDG_CACHE_HOME")) + "/" + kCacheVendorFolderName;
    const std::string current = vendor + "/" + kCacheFolderName;
    const std::string older = vendor + "/" + kOlderCacheFolderName;
    std::filesystem::remove_all(vendor);
    EXPECT_EQ(std::string(GetCacheRootFolder().c_str()), current);
    std::filesystem::create_directories(older);
    EXPECT_EQ(std::string(GetCacheRootFolder().c_str()), older);
    std::filesystem::create_directories(current);
    EXPECT_EQ(std::string(GetCacheRootFolder().c_str()), current);
    std::filesystem::remove_all(older);

    // The default cache is never the root itself, whose folders are the other caches.
    EXPECT_EQ(GetDefaultCacheName(), kFallbackCacheName);
    SetDefaultCacheNameParts(String("Maker/One"), String("Game:Two"));
    // The slash and the colon would be unsuitable in a folder name and become underscores; another
    // underscore joins the two parts.
    EXPECT_EQ(GetDefaultCacheName(), "Maker_One_Game_Two");
    // The parts are kept outside the test, so they are reset for tests that expect the fallback
    // name.
    SetDefaultCacheNameParts(String(), String());
}

// The second argument of OpenCurrentCache is the allowed maximum. A larger request is refused and
// logged, not cut down to 1000.
TEST_F(DiskCacheTest, QuotaAboveTheAllowedMaximumKeepsTheOldValue)
{
    CacheFolderManager manager;
    manager.OpenCurrentCache(String(name.c_str()), 1000);
    manager.GetCurrentCache()->WaitForIndex();
    manager.SetMaximumSpace(500);
    EXPECT_EQ(manager.GetMaximumSpace(), 500);
    LogCapture log;
    manager.SetMaximumSpace(1001);
    EXPECT_EQ(manager.GetMaximumSpace(), 500);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kLineQuotaAboveAllowed);
    // Free space is the quota still in force, 500, with nothing counted as used. The wait for the
    // index above keeps this from being read too early.
    EXPECT_EQ(manager.GetFreeSpace(), 500);
}

// A marker file that someone holds locked protects a scratch folder. The first has one, the second
// has no marker, and the third has a marker nobody locks; only the first may survive the first
// clean-up.
TEST_F(DiskCacheTest, TempFolderKeepsOnlyScratchFoldersAnotherProgramHolds)
{
    const String first = MakeCacheTempPath();
    const String second = MakeCacheTempPath();
    const String third = MakeCacheTempPath();
    ASSERT_FALSE(first.empty());
    const String last = PathLastComponent(first);
    EXPECT_EQ(last.size(), 32u);
    EXPECT_EQ(last.find_first_not_of("0123456789abcdef"), String::npos);
    FileEntry held(JoinPath(first, String(kScratchMarkerFileName)).c_str());
    ASSERT_TRUE(held.CreateEmptyFile());
    ASSERT_TRUE(held.Lock(2));
    WriteText(std::string(JoinPath(third, String(kScratchMarkerFileName)).c_str()), "");

    CleanCacheTempFolder();
    EXPECT_TRUE(DirectoryExists(first.c_str()));
    EXPECT_FALSE(DirectoryExists(second.c_str()));
    EXPECT_FALSE(DirectoryExists(third.c_str()));
    // Ends the hold on the marker, so the next clean-up takes the first folder too.
    held.Lock(8);
    CleanCacheTempFolder();
    EXPECT_FALSE(DirectoryExists(first.c_str()));
}

TEST_F(DiskCacheTest, MoveFolderRefusesAnExistingTargetAndReportsFailures)
{
    const std::string from = PathOf("from");
    std::filesystem::create_directories(from);
    WriteText(from + "/f", "1");
    const std::string to = PathOf("to");
    std::filesystem::create_directories(to);
    struct Case
    {
        std::string from;
        std::string to;
        bool moved;
        int line;
    };
    // The order matters: the last row really moves the folder, and the first needs it still in
    // place to show that the existing target is the reason for the refusal.
    const Case cases[] = {
        {from, to, false, kLineMoveTargetExists},
        {PathOf("missing"), PathOf("elsewhere"), false, kLineMoveFailed},
        {from, PathOf("moved"), true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.to);
        LogCapture log;
        EXPECT_EQ(MoveFolder(String(c.from.c_str()), String(c.to.c_str())), c.moved);
        // A line of 0 stands for the successful move, for which the log is not checked.
        if (c.line)
        {
            ASSERT_EQ(LogCapture::Records().size(), 1u);
            EXPECT_EQ(LogCapture::Records()[0].line, c.line);
        }
    }
    EXPECT_TRUE(std::filesystem::exists(PathOf("moved") + "/f"));
}

// The manager turns address and hash into an entry name and looks that up in the current cache, so
// the test makes its folder with the same MakeEntryName.
TEST_F(DiskCacheTest, ManagerFindsAndTouchesEntriesByNameAndHash)
{
    CacheFolderManager manager;
    manager.OpenCurrentCache(String(name.c_str()), 0x7fffffffffffffff);
    DiskCache* cache = manager.GetCurrentCache();
    cache->WaitForIndex();
    Hash128 hash{};
    hash.m_Bytes[0] = 9;
    const String url("http://host/p.gpak");
    EXPECT_FALSE(manager.IsEntryCached(url, hash));
    const std::string entry = MakeEntry(std::string(DiskCache::MakeEntryName(url, hash).c_str()), 3,
                                        GetCacheTimeNow() - kDay);
    // The folder was made after indexing had finished, so the cache has to be told about it.
    cache->AddEntry(String(entry.c_str()), 3);
    EXPECT_TRUE(manager.IsEntryCached(url, hash));
    EXPECT_FALSE(manager.IsEntryCached(url, Hash128{}));
    EXPECT_TRUE(manager.MarkEntryUsed(url, hash));
    int64_t time = 0;
    ASSERT_TRUE(ReadEntryInfoFile(String(entry.c_str()), &time, nullptr));
    EXPECT_NEAR(double(time), double(GetCacheTimeNow()), 2.0);
    DiskCache::EntrySet records;
    cache->CopyEntries(records);
    ASSERT_EQ(records.size(), 1u);
    // Marking as used updates both places: the info file read above and the record in memory carry
    // the same time.
    EXPECT_EQ(records.begin()->time, time);
}

// Uses the process-wide manager instead of a local one and destroys the file system in the middle
// of the test, with an entry still marked in use.
TEST_F(DiskCacheTest, TheProcessWideCacheClosesBeforeTheFileSystemGoes)
{
    // The process-wide manager's cache indexes on a thread and holds lock files, both
    // through the file system: it closes (the thread joined, the locks released) first.
    CacheFolderManager* manager = GetCacheFolderManager();
    ASSERT_EQ(FindCacheFolderManager(), manager);
    DiskCache* cache = manager->GetCurrentCache();
    ASSERT_NE(cache, nullptr);
    const String entry = cache->GetEntryFolder(String("held"), true);
    ASSERT_FALSE(entry.empty());
    cache->MarkInUse(entry);
    const std::string lockFile = std::string(entry.c_str()) + "/" + kCacheLockFileName;
    ASSERT_TRUE(std::filesystem::exists(lockFile));

    DestroyFileSystem();
    // The lookup returns null instead of making a manager, so it can show that the old one is
    // gone. GetCacheFolderManager would create a new one.
    EXPECT_EQ(FindCacheFolderManager(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(lockFile));

    // A new file system gets a new manager on first use.
    CreateFileSystem();
    CacheFolderManager* again = GetCacheFolderManager();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->IsReady());
    again->GetCurrentCache()->WaitForIndex();
    // The mark belonged to the old cache and was released with it; the new one must not take it
    // over from disk.
    EXPECT_FALSE(again->GetCurrentCache()->IsMarkedInUse(entry));
    // This entry is not below the test's own folder, which is the only one TearDown removes.
    std::filesystem::remove_all(std::string(entry.c_str()));
}

} // namespace
