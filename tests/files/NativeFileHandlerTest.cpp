/*
 * Runs the handler for the machine's own files against a temporary folder, partly directly and
 * partly through entries, handles and the global file system. Results are checked from outside
 * with std::filesystem, plain streams or a second process, so that an error in the handler can't
 * hide itself. Some tests depend on what the machine offers, such as a second volume or extended
 * attributes, and leave out those checks where it is missing.
 */
#include "FileTestSupport.h"

#include "files/FileCopy.h"
#include "files/FileHandle.h"
#include "files/NativeFileHandler.h"
#include "platform/windows/NativeFiles.h"
#include "support/LogCapture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

class NativeFileHandlerTest : public FileSystemTest
{
protected:
    // Fetched anew at each call, because every test creates and destroys its own file system.
    NativeFileHandler& Native() { return *GetFileSystem()->GetNativeHandler(); }
};

TEST_F(NativeFileHandlerTest, AbsolutePathRule)
{
    // The cases come down to one rule: at least two characters, with a slash or backslash first or
    // a colon second. A lone "/" is therefore relative, while "//" and "C:" are absolute.
    const struct
    {
        const char* path;
        bool absolute;
    } cases[] = {{"", false},      {"/", false},       {"\\", false},  {"a", false},    {"C:", true},
                 {"c:/x", true},   {"/x", true},       {"\\x", true},  {"//", true},    {"ab", false},
                 {"dir/file", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Native().IsAbsolutePath(c.path), c.absolute) << c.path;
}

TEST_F(NativeFileHandlerTest, OpenModes)
{
    FileHandle reader;
    EXPECT_FALSE(reader.OpenPath(PathOf("missing").c_str(), 0, 0));
    // The failure can be read in two places: as a FileError in the handle's entry and as the errno
    // value in the handler.
    EXPECT_EQ(reader.GetEntry().error, FileError::NotFound);
    EXPECT_EQ(Native().GetLastError(), ENOENT);
    // Closing a handle that never opened counts as success.
    EXPECT_TRUE(reader.Close());

    FileHandle both;
    // Mode 2 creates the file if it is missing.
    ASSERT_TRUE(both.OpenPath(PathOf("created").c_str(), 2, 0));
    EXPECT_TRUE(both.WriteAll("hello", 5));
    both.Close();
    EXPECT_EQ(ReadText(PathOf("created")), "hello");

    FileHandle append;
    // Mode 3 writes at the end: "hello" becomes "hello!".
    ASSERT_TRUE(append.OpenPath(PathOf("created").c_str(), 3, 0));
    EXPECT_TRUE(append.WriteAll("!", 1));
    append.Close();
    EXPECT_EQ(ReadText(PathOf("created")), "hello!");

    FileHandle truncate;
    // Mode 1 empties the file on opening; no write is needed.
    ASSERT_TRUE(truncate.OpenPath(PathOf("created").c_str(), 1, 0));
    truncate.Close();
    EXPECT_EQ(ReadText(PathOf("created")), "");

    // A write mode holds the file: a second writer is refused without emptying it.
    WriteText(PathOf("held"), "keep");
    FileHandle holder, second;
    ASSERT_TRUE(holder.OpenPath(PathOf("held").c_str(), 2, 0));
    EXPECT_FALSE(second.OpenPath(PathOf("held").c_str(), 1, 0));
    EXPECT_EQ(second.GetEntry().error, FileError::AccessDenied);
    // A plain stream isn't stopped by the hold, so the contents can be checked while holder is
    // still open. Mode 1 would have emptied the file had it been let in.
    EXPECT_EQ(ReadText(PathOf("held")), "keep");
}

TEST_F(NativeFileHandlerTest, ReadWriteSeekAndLength)
{
    FileHandle file;
    ASSERT_TRUE(file.OpenPath(PathOf("data").c_str(), 2, 0));
    EXPECT_TRUE(file.WriteAll("0123456789", 10));
    EXPECT_EQ(file.GetPosition(), 10u);
    // Four back from the end of ten bytes is position 6, so the read gives "6789" and stops at the
    // end.
    EXPECT_TRUE(file.Seek(-4, 3));
    char buffer[16] = {};
    uint64_t got = 0;
    EXPECT_TRUE(file.Read(4, buffer, got));
    EXPECT_EQ(std::string(buffer, got), "6789");
    // A read at the end fails with a count of 0; it doesn't succeed with nothing.
    EXPECT_FALSE(file.Read(4, buffer, got));
    EXPECT_EQ(got, 0u);
    // The offset comes first, then the size: three bytes from offset 2 are "234".
    EXPECT_TRUE(file.ReadAt(2, 3, buffer, got));
    EXPECT_EQ(std::string(buffer, got), "234");

    // The length is absolute, also for a file that holds bytes already.
    EXPECT_TRUE(file.SetLength(4));
    EXPECT_EQ(file.GetSize(), 4u);
    EXPECT_TRUE(file.SetLength(6));
    EXPECT_EQ(file.GetSize(), 6u);

    // Past 2 GiB in one seek, sparse.
    const uint64_t far = (uint64_t(3) << 30) + 5;
    // 3221225477 doesn't fit a signed 32-bit offset, so a seek that narrowed the value would land
    // elsewhere. Nothing is written there, and the file takes up no more room.
    EXPECT_TRUE(file.Seek(int64_t(far), 1));
    EXPECT_EQ(file.GetPosition(), far);
    // A position before the start is refused.
    EXPECT_FALSE(file.Seek(-1, 1));
}

TEST_F(NativeFileHandlerTest, WriteAboveFourGigabytesIsRefusedBeforeWriting)
{
    FileHandle file;
    ASSERT_TRUE(file.OpenPath(PathOf("big").c_str(), 1, 0));
    char byte = 'x';
    uint64_t written = 99;
    // The size alone is refused; the buffer is never read.
    EXPECT_FALSE(file.Write(uint64_t(5) << 30, &byte, written));
    EXPECT_EQ(written, 0u);
    file.Close();
    EXPECT_EQ(fs::file_size(PathOf("big")), 0u);
}

TEST_F(NativeFileHandlerTest, DeleteReadOnlyFilesAndTreesWithoutFollowingLinks)
{
    WriteText(PathOf("ro"), "x");
    // Without write permission for its owner the file must still be deletable.
    fs::permissions(PathOf("ro"), fs::perms::owner_read);
    EXPECT_TRUE(DeletePath(PathOf("ro").c_str()));
    EXPECT_FALSE(fs::exists(PathOf("ro")));

    fs::create_directories(PathOf("tree/sub"));
    WriteText(PathOf("tree/sub/f"), "x");
    fs::create_directories(PathOf("outside"));
    WriteText(PathOf("outside/precious"), "keep");
    // The link leads out of the tree. A recursive delete has to remove the link itself and not
    // step through it, or the file in "outside" would be lost.
    fs::create_directory_symlink(PathOf("outside"), PathOf("tree/link"));

    FileEntry tree(PathOf("tree").c_str());
    EXPECT_FALSE(tree.Delete(false));
    EXPECT_EQ(tree.error, FileError::Failed);
    EXPECT_TRUE(tree.Delete(true));
    EXPECT_FALSE(fs::exists(PathOf("tree")));
    EXPECT_EQ(ReadText(PathOf("outside/precious")), "keep");

    FileEntry missing(PathOf("missing").c_str());
    // The recursive flag doesn't turn a missing path into a success.
    EXPECT_FALSE(missing.Delete(true));
    EXPECT_EQ(missing.error, FileError::NotFound);
}

TEST_F(NativeFileHandlerTest, MoveRenamesAndAcrossVolumesCopiesAndDeletes)
{
    WriteText(PathOf("a"), "moved");
    FileEntry a(PathOf("a").c_str()), b(PathOf("b").c_str());
    EXPECT_TRUE(a.MoveTo(b));
    EXPECT_EQ(ReadText(PathOf("b")), "moved");

    // /dev/shm is another file system than the temporary folder on this machine
    // when it is a tmpfs; only then is the cross-volume path exercised.
    const std::string shm = std::string("/dev/shm/gannet-move-") + std::to_string(std::random_device{}());
    // A different capacity is taken as the sign of another volume. The random number in the name
    // keeps runs from meeting in the shared folder.
    if (fs::exists("/dev/shm") && fs::space("/dev/shm").capacity != fs::space(m_Dir.Path()).capacity)
    {
        FileEntry source(PathOf("b").c_str()), target(shm.c_str());
        // The handler's own move only renames and reports DifferentHandler across volumes.
        // MoveEntry then reaches the goal by copying and deleting the source.
        EXPECT_FALSE(Native().Move(source, target));
        EXPECT_EQ(source.error, FileError::DifferentHandler);
        EXPECT_TRUE(MoveEntry(source, target, 0));
        EXPECT_FALSE(fs::exists(PathOf("b")));
        EXPECT_EQ(ReadText(shm), "moved");
        // The target lies outside the test's temporary folder, so it is removed by hand.
        fs::remove(shm);
    }
}

TEST_F(NativeFileHandlerTest, LockKeepsASecondProcessOutUntilReleased)
{
    WriteText(PathOf("lock"), "content");
    FileEntry entry(PathOf("lock").c_str());
    ASSERT_TRUE(entry.Lock(2));
    // With -n the tool gives up at once when the lock is held and exits with a value other than 0;
    // otherwise it runs "true" and exits with 0. The probe is a separate process, which is what
    // the lock must keep out.
    const std::string probe = "flock -n '" + PathOf("lock") + "' true";
    EXPECT_NE(std::system(probe.c_str()), 0);
    EXPECT_TRUE(entry.IsInUse());
    // Lock(2) takes the file and Lock(8) lets it go again, as the probe's two results show.
    EXPECT_TRUE(entry.Lock(8));
    EXPECT_EQ(std::system(probe.c_str()), 0);
    EXPECT_FALSE(entry.IsInUse());
    // The lock file keeps what it held.
    EXPECT_EQ(ReadText(PathOf("lock")), "content");
}

TEST_F(NativeFileHandlerTest, ListingMarksHiddenRowsAndRecurses)
{
    fs::create_directories(PathOf("d/sub"));
    WriteText(PathOf("d/.dot"), "");
    WriteText(PathOf("d/plain"), "");
    WriteText(PathOf("d/flagged"), "");
    WriteText(PathOf("d/sub/inner"), "");
    EXPECT_TRUE(SetPathFlags(PathOf("d/flagged").c_str(), 4, 4));
    uint32_t stored = 0;
    // Not every file system stores extended attributes. If the flag can't be read back, the check
    // on "flagged" is left out; the name with a leading dot is hidden in any case.
    const bool xattrs = NativeGetPathFlags(PathOf("d/flagged").c_str(), stored);

    FileListing listing(kFileListsCategory);
    ASSERT_TRUE(GetFileSystem()->Enumerate(PathOf("d").c_str(), listing, true, 0));
    std::set<std::string> hidden, all;
    for (const FileInfoRecord& row : listing)
    {
        all.insert(row.path);
        if (row.isHidden)
            hidden.insert(row.path);
    }
    // A recursive listing has a row for the subfolder as well as for the file in it, but none for
    // the folder that was listed.
    EXPECT_EQ(all, (std::set<std::string>{PathOf("d/.dot"), PathOf("d/plain"), PathOf("d/flagged"),
                                           PathOf("d/sub"), PathOf("d/sub/inner")}));
    EXPECT_TRUE(hidden.count(PathOf("d/.dot")));
    if (xattrs)
    {
        EXPECT_TRUE(hidden.count(PathOf("d/flagged")));
    }
    EXPECT_FALSE(hidden.count(PathOf("d/plain")));

    FileListing onlyHidden(kFileListsCategory);
    // These two filter bits leave hidden rows only.
    ASSERT_TRUE(GetFileSystem()->Enumerate(PathOf("d").c_str(), onlyHidden, false, 0x08 | 0x10));
    for (const FileInfoRecord& row : onlyHidden)
        EXPECT_TRUE(row.isHidden) << row.path;

    FileListing none(kFileListsCategory);
    // A missing folder is a failure, not an empty listing.
    EXPECT_FALSE(GetFileSystem()->Enumerate(PathOf("nothing").c_str(), none, false, 0));
}

TEST_F(NativeFileHandlerTest, ListingDropsRowsWhosePathsWouldBeCut)
{
    // Rows longer than a FileEntry can hold are left out and reported once.
    std::string folder = PathOf("");
    // Each round adds 201 characters. From a start of 20 the folder reaches 824 after four rounds;
    // a name of 250 then gives 1074, over the limit of 1039, while "short" stays below it.
    while (folder.size() < 1039 - 300)
    {
        folder += std::string(200, 'f') + "/";
        // Creates a single level, so it has to run in each round.
        fs::create_directory(folder);
    }
    WriteText(folder + std::string(250, 'a'), "");
    WriteText(folder + std::string(250, 'b'), "");
    WriteText(folder + "short", "");
    LogCapture capture;
    FileListing listing(kFileListsCategory);
    ASSERT_TRUE(GetFileSystem()->Enumerate(folder.c_str(), listing, false, 0));
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(std::string(listing[0].path), folder + "short");
    // Two rows are dropped, but there is one message for the whole listing.
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}

TEST_F(NativeFileHandlerTest, CreateTouchCopyTimesAndSpace)
{
    FileEntry file(PathOf("new").c_str());
    EXPECT_TRUE(file.CreateEmptyFile());
    // An existing file is refused, whereas an existing folder below counts as created.
    EXPECT_FALSE(file.CreateEmptyFile());
    FileEntry dir(PathOf("newdir").c_str());
    EXPECT_TRUE(dir.CreateDirectory());
    EXPECT_TRUE(dir.CreateDirectory());
    EXPECT_TRUE(dir.IsExistingDirectory());

    // Puts the time two days back, so that Touch makes a jump far larger than the margin of an
    // hour.
    fs::last_write_time(PathOf("new"), fs::file_time_type::clock::now() - std::chrono::hours(48));
    FileTime before;
    Native().GetLastWriteTime(before, file);
    EXPECT_TRUE(Native().Touch(file));
    FileTime after;
    Native().GetLastWriteTime(after, file);
    EXPECT_GT(after.Seconds(), before.Seconds() + 3600);

    FileEntry copy(PathOf("copy").c_str());
    EXPECT_TRUE(Native().Copy(file, copy));
    EXPECT_FALSE(Native().Copy(file, copy)); // the destination exists

    uint64_t space = 0;
    EXPECT_TRUE(GetFileSystem()->GetFreeSpace(PathOf("").c_str(), space));
    EXPECT_GT(space, 0u);
    LogCapture capture;
    EXPECT_FALSE(GetFileSystem()->GetFreeSpace("/no/such/place", space));

    String exe;
    GetFileSystem()->GetExecutablePath(exe);
    EXPECT_TRUE(fs::exists(exe.c_str()));
}

TEST_F(NativeFileHandlerTest, AtomicWriteReplacesKeepingABackup)
{
    FileEntry target(PathOf("settings").c_str());
    EXPECT_TRUE(Native().WriteFileAtomically(target, "one", 3));
    EXPECT_EQ(ReadText(PathOf("settings")), "one");
    EXPECT_TRUE(Native().WriteFileAtomically(target, "two", 3));
    EXPECT_EQ(ReadText(PathOf("settings")), "two");
    // The backup holds what the last write replaced, not an earlier state.
    EXPECT_EQ(ReadText(PathOf("settings.bak")), "one");
    // Searching backwards from position 0 finds the prefix only at the very start of a name. No
    // match means that no temporary file of the write was left behind.
    for (const auto& item : fs::directory_iterator(m_Dir.Path()))
        EXPECT_EQ(item.path().filename().string().rfind(".gannet-write-", 0), std::string::npos);
}

TEST_F(NativeFileHandlerTest, RecycleBinMovesIntoTheTrashFolder)
{
    TempDir data;
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    // Points the trash into a temporary folder before anything is moved, so that the user's own is
    // left alone.
    setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
    WriteText(PathOf("bin"), "gone");
    FileEntry entry(PathOf("bin").c_str());
    EXPECT_TRUE(Native().MoveToRecycleBin(entry));
    EXPECT_FALSE(fs::exists(PathOf("bin")));
    FileEntry missing(PathOf("bin").c_str());
    EXPECT_FALSE(Native().MoveToRecycleBin(missing));
    // A variable that wasn't set before is removed again and not left as an empty one.
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST_F(NativeFileHandlerTest, CanonicalEntryRemovesDotSegments)
{
    // "." drops out, "b/.." cancels itself and the double slash becomes one. The test creates none
    // of these folders: the path is worked on as text.
    FileEntry entry("/a/./b/../c//d");
    FileEntry out;
    EXPECT_TRUE(Native().GetCanonicalEntry(entry, out));
    EXPECT_STREQ(out.path, "/a/c/d");
}

} // namespace
