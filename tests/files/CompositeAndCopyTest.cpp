/*
 * These tests cover operations that involve more than one file system handler: a composite that
 * combines handlers, copies and moves between disk and the in-memory file system, and an entry
 * bound to a stream. FakeArchive and CountingStream record what reached them, so the tests can
 * check the order of calls and the lifetime of objects as well as results. Tests that use the
 * in-memory file system acquire the mount table first, build paths from its prefix, and release it
 * at the end.
 */
#include "FileTestSupport.h"

#include "files/CompositeHandler.h"
#include "files/FileCopy.h"
#include "files/FileHandle.h"
#include "files/MemoryFileSystem.h"
#include "files/NativeFileHandler.h"
#include "files/StreamHandler.h"
#include "support/LogCapture.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A stand-in archive: holds the paths it is given, lists them under any folder
// and records which operations reached it.
class FakeArchive : public FileSystemHandler
{
public:
    std::vector<std::string> paths;
    std::vector<std::string> calls;

    // Matches the whole path exactly, so entries must be built from the same PathOf string that
    // was put into paths.
    bool Has(const char* path) const
    {
        for (const std::string& p : paths)
            if (p == path)
                return true;
        return false;
    }
    bool Exists(FileEntry& entry) override
    {
        calls.push_back("exists");
        return Has(entry.path);
    }
    bool IsDirectory(FileEntry&) override { return false; }
    // A fixed size that no file in these tests has, so a result of 42 shows that the fake
    // answered.
    uint64_t GetSize(FileEntry&) override { return 42; }
    // Ignores the folder and the filter and adds a row for each path. It appends, so rows from
    // other handlers stay in the listing.
    bool Enumerate(FileEntry&, FileListing& listing, bool, void*, uint32_t) override
    {
        for (const std::string& p : paths)
            std::strcpy(AppendListingRow(listing).path, p.c_str());
        return true;
    }
    void ToNativePath(String& out, const char* path) override { out = path; }
};

class CompositeTest : public FileSystemTest
{
};

// The archive is added last and is therefore asked first. When it does not know a path the disk
// handler gets its turn, and when neither does the size is 0.
TEST_F(CompositeTest, LastChildAnswersFirstAndListingsJoinAllChildren)
{
    NativeFileHandler& native = *GetFileSystem()->GetNativeHandler();
    FakeArchive archive;
    archive.paths = {PathOf("both"), PathOf("archived")};
    WriteText(PathOf("both"), "disk");
    WriteText(PathOf("disk-only"), "1234");
    CompositeHandler composite;
    composite.AddChild(&native);
    composite.AddChild(&archive);

    FileEntry archived(PathOf("archived").c_str());
    FileEntry diskOnly(PathOf("disk-only").c_str());
    EXPECT_TRUE(composite.Exists(archived));
    EXPECT_EQ(composite.GetSize(archived), 42u);
    EXPECT_EQ(composite.GetSize(diskOnly), 4u);
    FileEntry nowhere(PathOf("nowhere").c_str());
    EXPECT_EQ(composite.GetSize(nowhere), 0u);

    // Cleared because the earlier queries were recorded too; the count below should cover only the
    // next call.
    archive.calls.clear();
    FileEntry both(PathOf("both").c_str());
    EXPECT_TRUE(composite.Exists(both));
    EXPECT_EQ(archive.calls.size(), 1u); // asked first, and it answered

    FileListing listing(kFileListsCategory);
    FileEntry folder(PathOf("").c_str());
    EXPECT_TRUE(composite.Enumerate(folder, listing, false, nullptr, 0));
    int bothRows = 0;
    for (const FileInfoRecord& row : listing)
        bothRows += std::string(row.path) == PathOf("both");
    // The file is known to both children and listed twice: the composite joins the rows without
    // removing duplicates.
    EXPECT_EQ(bothRows, 2);

    String native_;
    composite.ToNativePath(native_, "relative");
    // The fake would return "relative" unchanged, so the full path expected here shows that its
    // answer was not the one used, although it is asked first for other queries.
    EXPECT_EQ(std::string(native_.c_str()), PathOf("relative"));
}

// Copies a tree whose destination folders do not exist yet, with a 200,000-byte file, an empty
// file and a nested folder, then repeats single files from disk to memory.
TEST_F(CompositeTest, CopyEntryUsesChunksAndCopiesTrees)
{
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    fs::create_directories(PathOf("src/sub"));
    WriteText(PathOf("src/big"), big);
    WriteText(PathOf("src/empty"), "");
    WriteText(PathOf("src/sub/leaf"), "leaf");

    FileEntry source(PathOf("src").c_str()), destination(PathOf("dst").c_str());
    EXPECT_TRUE(CopyEntry(source, destination, 0));
    EXPECT_EQ(ReadText(PathOf("dst/big")), big);
    EXPECT_TRUE(fs::exists(PathOf("dst/empty")));
    EXPECT_EQ(fs::file_size(PathOf("dst/empty")), 0u);
    EXPECT_EQ(ReadText(PathOf("dst/sub/leaf")), "leaf");

    // Across handlers the generic loop runs; an empty file gives an empty destination.
    MemoryFileSystem* memory = GetFileSystem()->AcquireMountTable();
    const std::string prefix = memory->GetPrefix().c_str();
    FileEntry empty(PathOf("src/empty").c_str()), inMemory((prefix + "/empty").c_str());
    EXPECT_TRUE(CopyEntry(empty, inMemory, 0));
    // With nothing to write, the destination could easily be left out. The copy must create it all
    // the same.
    EXPECT_TRUE(inMemory.Exists());
    FileEntry bigSource(PathOf("src/big").c_str()), bigMemory((prefix + "/big").c_str());
    EXPECT_TRUE(CopyEntry(bigSource, bigMemory, 0));
    EXPECT_EQ(bigMemory.GetSize(), big.size());
    // Pairs with the acquire above. The in-memory entries are not used after this.
    GetFileSystem()->ReleaseMountTable();
}

// Clean-up after a failed copy may only delete a destination that the copy itself made. This one
// existed before, so it has to survive, and the source must not be deleted either.
TEST_F(CompositeTest, FailedMoveRemovesOnlyWhatItsCopyCreated)
{
    MemoryFileSystem* memory = GetFileSystem()->AcquireMountTable();
    const std::string prefix = memory->GetPrefix().c_str();
    // The destination existed before and is a file open for writing in memory, so the copy fails.
    FileHandle writer;
    ASSERT_TRUE(writer.OpenPath((prefix + "/dest").c_str(), 1, 0));
    ASSERT_TRUE(writer.WriteAll("old", 3));
    WriteText(PathOf("source"), "new");
    FileEntry source(PathOf("source").c_str()), destination((prefix + "/dest").c_str());
    EXPECT_FALSE(MoveEntry(source, destination, 0));
    EXPECT_TRUE(destination.Exists());
    EXPECT_EQ(ReadText(PathOf("source")), "new");
    // The handle stays open until after the checks, since being open is what makes the copy fail.
    // It is closed before the mount table is released.
    writer.Close();
    GetFileSystem()->ReleaseMountTable();
}

// A move between handlers cannot be a rename, so it is a copy followed by deleting the source. The
// existing target has to be replaced and its backup gone once the move has succeeded.
TEST_F(CompositeTest, MoveAcrossHandlersCopiesThenDeletesKeepingABackupUntilDone)
{
    MemoryFileSystem* memory = GetFileSystem()->AcquireMountTable();
    const std::string prefix = memory->GetPrefix().c_str();
    WriteText(PathOf("moving"), "payload");
    FileHandle existing;
    ASSERT_TRUE(existing.OpenPath((prefix + "/target").c_str(), 1, 0));
    existing.WriteAll("old", 3);
    // The target must be closed first; left open for writing it would make the copy fail, as in
    // the test before.
    existing.Close();
    FileEntry source(PathOf("moving").c_str()), destination((prefix + "/target").c_str());
    EXPECT_TRUE(MoveEntry(source, destination, kMoveKeepBackup));
    EXPECT_FALSE(fs::exists(PathOf("moving")));
    // Seven bytes are "payload"; the old content had three.
    EXPECT_EQ(destination.GetSize(), 7u);
    FileEntry backup((prefix + "/target.bak").c_str());
    EXPECT_FALSE(backup.Exists());
    GetFileSystem()->ReleaseMountTable();
}

// Counts its own destruction.
class CountingStream : public DataStream
{
public:
    // The counter is not owned and has to outlive the stream, because the destructor writes to it.
    explicit CountingStream(int* destroyed) : m_Destroyed(destroyed) {}
    ~CountingStream() override { ++*m_Destroyed; }
    bool ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead) override
    {
        static const char text[] = "stream-bytes";
        const uint64_t length = sizeof(text) - 1;
        // Clamps at the end of the text: 6 bytes from position 10 give 2. The subtraction runs
        // only when position is below length, so the unsigned value cannot wrap.
        bytesRead = position < length ? std::min(size, length - position) : 0;
        std::memcpy(buffer, text + position, bytesRead);
        m_Position = position + bytesRead;
        // A read at the end gives 0 bytes and reports false.
        return bytesRead > 0;
    }
    uint64_t GetSize() override { return 12; }

private:
    int* m_Destroyed;
};

// Copies of an entry share one handler, which serves a single open and close. Closing destroys the
// stream, while the handler stays valid for the entries that still refer to it.
TEST_F(CompositeTest, StreamHandlerServesOneCycleAndSurvivesCopiesOfTheEntry)
{
    // Declared outside both scopes, because the streams count into it when the scopes end.
    int destroyed = 0;
    {
        FileEntry entry;
        BindEntryToStream(entry, kFileSystemCategory,
                          NewFileObject<CountingStream>(kFileSystemCategory, __LINE__, &destroyed), true);
        EXPECT_FALSE(entry.Exists());
        // The handle is opened through this copy, yet the original is what fails to open later,
        // which shows that they share one state.
        FileEntry copy(entry);
        FileHandle handle;
        ASSERT_TRUE(handle.Open(copy, 0, 0));
        char buffer[8] = {};
        uint64_t got = 0;
        EXPECT_TRUE(handle.Read(6, buffer, got));
        EXPECT_EQ(std::string(buffer, got), "stream");
        EXPECT_EQ(handle.GetSize(), 12u);
        EXPECT_TRUE(handle.Close());
        // The stream goes at Close, while both entries are still alive.
        EXPECT_EQ(destroyed, 1);
        // The copies still refer to a live handler that no longer serves.
        FileHandle again;
        EXPECT_FALSE(again.Open(entry, 0, 0));
    }
    // An entry bound and never opened frees the handler and its stream with it.
    {
        FileEntry unused;
        BindEntryToStream(unused, kFileSystemCategory,
                          NewFileObject<CountingStream>(kFileSystemCategory, __LINE__, &destroyed), true);
    }
    // One from each scope. A total of 2 also shows that the entries of the first scope did not
    // destroy their stream a second time.
    EXPECT_EQ(destroyed, 2);
}

} // namespace
