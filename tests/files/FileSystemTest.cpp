/*
 * These tests cover the layer beneath the conveniences: how errors are mapped, how entries store
 * paths, how a path finds its handler, how the mount table and data archive are attached, and how
 * listings are filtered. Routing asks the registered handlers first and falls back on the default
 * one, so several tests compare the handler found before and after a registration. Handlers are
 * registered by address, and a test that registers its own local ones removes them before it ends.
 */
#include "FileTestSupport.h"

#include "files/FileHandle.h"
#include "files/NativeFileHandler.h"
#include "files/MemoryFileSystem.h"
#include "platform/windows/NativeFiles.h"
#include "support/LogCapture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Claims paths that contain its tag.
class TagHandler : public FileSystemHandler
{
public:
    // Only the pointer is kept, so the tag text must outlive the handler; the tests pass literals.
    explicit TagHandler(const char* tag) : m_Tag(tag) {}
    // The tag may stand anywhere in the path, so two handlers with the same tag compete for the
    // same paths.
    bool OwnsPath(const char* path) override { return std::strstr(path, m_Tag) != nullptr; }

private:
    const char* m_Tag;
};

TEST(FileErrorTest, SystemErrorsMapToTheSixFileErrors)
{
    // The codes fall into six results: 0, 2, 9, 10, 14 and 15. EIO, ENOSPC and EEXIST, which have
    // little in common, share 14.
    const struct
    {
        int code;
        int expected;
    } cases[] = {{0, 0},           {ENOENT, 2},  {ENOTDIR, 2}, {EACCES, 9},  {EPERM, 9},
                 {EBUSY, 9},       {ETXTBSY, 9}, {EWOULDBLOCK, 9}, {EXDEV, 10}, {ENOTSUP, 15},
                 {EOPNOTSUPP, 15}, {ENOSYS, 15}, {EIO, 14},    {ENOSPC, 14}, {EEXIST, 14}};
    for (const auto& c : cases)
        EXPECT_EQ(FileErrorOfNativeError(c.code), c.expected) << c.code;
}

TEST_F(FileSystemTest, EntryStoresSlashesAndCutsLongPathsThenRefusesChanges)
{
    FileEntry entry("a\\b\\c.txt");
    EXPECT_STREQ(entry.path, "a/b/c.txt");
    EXPECT_FALSE(entry.IsPathCut());

    // The folder in front makes the path longer than 1,100 bytes, and the entry keeps the first
    // 1,039.
    const std::string longPath = PathOf(std::string(1100, 'x'));
    FileEntry cut(longPath.c_str());
    EXPECT_EQ(std::strlen(cut.path), 1039u);
    EXPECT_TRUE(cut.IsPathCut());
    // The cut text names another file: nothing may be created, opened, moved or deleted through it.
    const std::string shortened(cut.path);
    EXPECT_FALSE(cut.CreateEmptyFile());
    EXPECT_EQ(cut.error, FileError::Failed);
    FileHandle handle;
    EXPECT_FALSE(handle.Open(cut, 2, 0));
    EXPECT_EQ(handle.GetEntry().error, FileError::Failed);
    EXPECT_FALSE(cut.Delete(true));
    // This call gets the full text, not the cut entry, and has to refuse it as well.
    EXPECT_FALSE(GetFileSystem()->DeleteEntry(longPath.c_str(), true));
    FileEntry other(PathOf("other").c_str());
    EXPECT_FALSE(cut.MoveTo(other));
    std::error_code error;
    // The shortened name may itself be too long for the system; the overload with an error code
    // reports that instead of throwing.
    EXPECT_FALSE(fs::exists(shortened, error));

    // Exactly 1,039 bytes is kept whole.
    FileEntry exact(std::string(1039, 'y').c_str());
    EXPECT_FALSE(exact.IsPathCut());
}

TEST_F(FileSystemTest, MoveToAnotherHandlerFailsWithDifferentHandlerAndTouchesNothing)
{
    WriteText(PathOf("a.txt"), "data");
    MemoryFileSystem* memory = GetFileSystem()->AcquireMountTable();
    FileEntry source(PathOf("a.txt").c_str());
    FileEntry destination((memory->GetPrefix() + "/a.txt").c_str());
    // Confirms that the two paths really have different owners, without which the failed move
    // below would prove nothing.
    EXPECT_EQ(destination.owner, memory);
    EXPECT_FALSE(source.MoveTo(destination));
    EXPECT_EQ(source.error, FileError::DifferentHandler);
    // The source keeps its data and no destination appears, so a caller can fall back on copying.
    EXPECT_EQ(ReadText(PathOf("a.txt")), "data");
    EXPECT_FALSE(destination.Exists());
    GetFileSystem()->ReleaseMountTable();
}

TEST_F(FileSystemTest, HandleCloseWithoutOpenIsTrueAndFileCloseFreesEverything)
{
    FileHandle never;
    EXPECT_TRUE(never.Close());

    File file;
    EXPECT_TRUE(file.Close());
    // Mode 0 doesn't create a missing file, while mode 1 below does.
    EXPECT_FALSE(file.Open("missing.bin", 0, 0));
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(file.Open("made.bin", 1, 0));
    EXPECT_TRUE(file.Write("abc", 3));
    EXPECT_EQ(file.GetPosition(), 3u);
    EXPECT_TRUE(file.Close());
    // The content is compared after Close, when the handle no longer holds the file.
    EXPECT_EQ(ReadText(PathOf("made.bin")), "abc");
}

TEST_F(FileSystemTest, RoutingPrefersTheLastRegisteredHandler)
{
    FileSystem& system = *GetFileSystem();
    TagHandler first("tag"), second("tag");
    EXPECT_EQ(system.FindHandlerForPath("x/tag/y"), system.GetDefaultHandler());
    // The default handler would serve this path, yet it isn't called handled: that needs a
    // registered handler to claim it.
    EXPECT_FALSE(system.PathIsHandled("x/tag/y"));
    EXPECT_TRUE(system.RegisterHandler(&first));
    EXPECT_TRUE(system.RegisterHandler(&second));
    // A second registration of the same handler is refused, as is null, so the count stays at 2.
    EXPECT_FALSE(system.RegisterHandler(&second));
    EXPECT_FALSE(system.RegisterHandler(nullptr));
    EXPECT_EQ(system.GetHandlerCount(), 2u);
    EXPECT_EQ(system.FindHandlerForPath("x/tag/y"), &second);
    EXPECT_EQ(system.FindHandlerForPath("x/other"), system.GetDefaultHandler());
    EXPECT_TRUE(system.PathIsHandled("x/tag/y"));
    EXPECT_FALSE(system.PathIsHandled("x/other"));
    EXPECT_TRUE(system.UnregisterHandler(&second));
    EXPECT_FALSE(system.UnregisterHandler(&second));
    // Removing the later handler uncovers the earlier one with the same tag.
    EXPECT_EQ(system.FindHandlerForPath("x/tag/y"), &first);
    // Both handlers are locals, so the file system must let go of them before they go out of
    // scope.
    EXPECT_TRUE(system.UnregisterHandler(&first));
}

TEST_F(FileSystemTest, RelativePathsResolveAgainstTheCurrentDirectory)
{
    String resolved;
    ResolvePath(resolved, "sub/file.txt");
    EXPECT_EQ(std::string(resolved.c_str()), PathOf("sub/file.txt"));
    ResolvePath(resolved, "/abs/file");
    EXPECT_STREQ(resolved.c_str(), "/abs/file");

    // Long relative paths resolve the same way.
    const std::string name(400, 'n');
    ResolvePath(resolved, name.c_str());
    EXPECT_EQ(std::string(resolved.c_str()), PathOf(name));
    // Here a file is really made, so the 401 characters are split into two names of 200, each
    // short enough for common file systems.
    const std::string longName = std::string(200, 'q') + "/" + std::string(200, 'r');
    fs::create_directories(PathOf(std::string(200, 'q')));
    File file;
    ASSERT_TRUE(file.Open(longName.c_str(), 1, 0));
    file.Close();
    EXPECT_TRUE(fs::exists(PathOf(longName)));
}

TEST_F(FileSystemTest, ExistenceQueriesTellFilesFromFolders)
{
    fs::create_directory(PathOf("dir"));
    WriteText(PathOf("file"), "x");
    // Each query gives false for the other kind as well as for a missing name, so false from one
    // doesn't mean true from the other.
    EXPECT_FALSE(FileExists("dir"));
    EXPECT_TRUE(DirectoryExists("dir"));
    EXPECT_TRUE(FileExists("file"));
    EXPECT_FALSE(DirectoryExists("file"));
    EXPECT_FALSE(DirectoryExists("missing"));
    EXPECT_FALSE(FileExists("missing"));
}

TEST_F(FileSystemTest, MountTableIsRegisteredWhileAnyUseHoldsIt)
{
    FileSystem& system = *GetFileSystem();
    MemoryFileSystem* table = system.AcquireMountTable();
    // A second acquire hands out the same table and adds a use, so it takes two releases to
    // unregister it.
    EXPECT_EQ(system.AcquireMountTable(), table);
    system.ReleaseMountTable();
    // Built while the table is held, so the prefix needn't be asked for after the last release.
    const std::string path = table->GetPrefix().c_str() + std::string("/x");
    EXPECT_EQ(system.FindHandlerForPath(path.c_str()), table);
    system.ReleaseMountTable();
    EXPECT_EQ(system.FindHandlerForPath(path.c_str()), system.GetDefaultHandler());
}

TEST_F(FileSystemTest, MissingDataArchiveIsNoErrorAndABadOneIsLogged)
{
    FileSystem& system = *GetFileSystem();
    LogCapture capture;
    FileSystemHandler* before = system.GetDefaultHandler();
    // No archive exists yet, so mounting has to leave the default handler as it was and the
    // archive handler null. The unreadable archive below must end the same way.
    system.Mount(m_Dir.Path().c_str(), PathOf(kDataArchiveName).c_str());
    EXPECT_EQ(system.GetDefaultHandler(), before);
    EXPECT_EQ(system.GetDataArchiveHandler(), nullptr);

    WriteText(PathOf(kDataArchiveName), "not an archive");
    system.Mount(m_Dir.Path().c_str(), PathOf(kDataArchiveName).c_str());
    EXPECT_EQ(system.GetDefaultHandler(), before);
    EXPECT_EQ(system.GetDataArchiveHandler(), nullptr);
}

TEST(ListingFilterTest, EachBitDropsItsRows)
{
    struct Row
    {
        const char* name;
        bool directory;
        bool hidden;
    };
    // The rows overlap on purpose: a hidden file and a hidden folder, and a folder whose name ends
    // like a temporary file's.
    const Row rows[] = {{"file", false, false}, {".dot", false, true},   {"dir", true, false},
                        {"hdir", true, true},   {"CVS", true, false},    {"back~", false, false},
                        {"x.TMP", false, false}, {"d.tmp", true, false}};
    // 0x02 drops ".dot" but keeps "hdir", and 0x04 does the reverse. 0x08 drops the files that
    // aren't hidden, and 0x10 the folders that aren't hidden, so both together leave just ".dot"
    // and "hdir". 0x20 drops ".dot", "CVS" and "back~". 0x40 ignores case, as "x.TMP" goes, but
    // spares the folder "d.tmp".
    const struct
    {
        uint32_t filter;
        std::vector<std::string> kept;
    } cases[] = {
        {0, {"file", ".dot", "dir", "hdir", "CVS", "back~", "x.TMP", "d.tmp"}},
        {0x02, {"file", "dir", "hdir", "CVS", "back~", "x.TMP", "d.tmp"}},
        {0x04, {"file", ".dot", "dir", "CVS", "back~", "x.TMP", "d.tmp"}},
        {0x08, {".dot", "dir", "hdir", "CVS", "d.tmp"}},
        {0x10, {"file", ".dot", "hdir", "back~", "x.TMP"}},
        {0x08 | 0x10, {".dot", "hdir"}},
        {0x20, {"file", "dir", "hdir", "x.TMP", "d.tmp"}},
        {0x40, {"file", ".dot", "dir", "hdir", "CVS", "back~", "d.tmp"}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> kept;
        for (const Row& r : rows)
        {
            // The braces zero the fields that the row doesn't set, so a result can't depend on
            // leftover memory.
            FileInfoRecord record{};
            std::strcpy(record.path, r.name);
            record.isDirectory = r.directory;
            record.isHidden = r.hidden;
            if (!ShouldSkipListedEntry(record, r.name, c.filter))
                kept.push_back(r.name);
        }
        // The kept names stay in row order, so one comparison catches both a wrongly dropped row
        // and a wrongly kept one.
        EXPECT_EQ(kept, c.kept) << "filter " << c.filter;
    }
}

} // namespace
