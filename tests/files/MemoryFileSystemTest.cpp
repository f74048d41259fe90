/*
 * Exercises a file system held in memory, then three kinds of file data, and last the recognition
 * of package files by their first bytes. The file system tests go through entries and handles
 * bound to one MemoryFileSystem that lives as long as the test. The data tests work on objects
 * from NewFileObject, which the test releases by hand. In the streaming tests two threads share
 * one object and the order of calls counts: a thread that waits in a read or write has to be woken
 * before it is joined, or the test hangs.
 */
#include "FileTestSupport.h"

#include "files/FileHandle.h"
#include "files/MemoryFileSystem.h"
#include "files/PackageArchive.h"

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Holds its own MemoryFileSystem and does without the global file system that FileSystemTest sets
// up. Each test starts with an empty tree under the prefix "mem:".
class MemoryFileSystemTest : public ::testing::Test
{
protected:
    MemoryFileSystemTest() : m_Memory("mem:") {}

    // Binds the entry to m_Memory by hand, because a path such as "Dir" has no prefix that would
    // lead to this file system.
    FileEntry Entry(const char* path)
    {
        FileEntry entry;
        entry.SetPath(path);
        m_Memory.AttachEntry(entry);
        return entry;
    }
    bool WriteFile(const char* path, const std::string& text)
    {
        FileEntry entry = Entry(path);
        FileHandle handle;
        // Mode 1 empties a file that exists: "changed" written over "original" reads back as 7
        // bytes, with no "l" left at the end.
        if (!handle.Open(entry, 1, 0))
            return false;
        return handle.WriteAll(text.data(), text.size()) && handle.Close();
    }
    std::string ReadFile(const char* path)
    {
        FileEntry entry = Entry(path);
        FileHandle handle;
        // The marker tells a file that can't be opened from an empty one, which gives "".
        if (!handle.Open(entry, 0, 0))
            return "<closed>";
        std::string out(size_t(handle.GetSize()), '\0');
        uint64_t got = 0;
        handle.Read(out.size(), out.data(), got);
        // Cuts the text to the bytes that were delivered, so a short read shows as a shorter
        // string and not as trailing zeros.
        out.resize(got);
        return out;
    }
    // Returns the paths as a set, so the order of the rows doesn't matter. A failed listing gives
    // the row "<failed>" and thus differs from an empty folder.
    std::set<std::string> List(const char* path, bool recursive, uint32_t filter = 0)
    {
        FileEntry entry = Entry(path);
        FileListing listing(kFileListsCategory);
        std::set<std::string> rows;
        if (!m_Memory.Enumerate(entry, listing, recursive, nullptr, filter))
            rows.insert("<failed>");
        for (const FileInfoRecord& row : listing)
            rows.insert(row.path);
        return rows;
    }

    MemoryFileSystem m_Memory;
};

// Lookup ignores case, while a listing gives each name in the case it was created with. The rows
// follow the form of the path that was asked for: with the prefix if it had one, without it
// otherwise.
TEST_F(MemoryFileSystemTest, KeysIgnoreCaseAndListingsKeepTheCreationCase)
{
    FileEntry dir = Entry("Dir");
    EXPECT_TRUE(m_Memory.CreateDirectory(dir));
    // A second creation of the same folder is refused, not taken as done.
    EXPECT_FALSE(m_Memory.CreateDirectory(dir));
    ASSERT_TRUE(WriteFile("Dir/File.TXT", "hello"));
    EXPECT_EQ(ReadFile("dir/file.txt"), "hello");
    EXPECT_EQ(List("dir", false), (std::set<std::string>{"Dir/File.TXT"}));
    EXPECT_EQ(List("mem:/dir", false), (std::set<std::string>{"mem:/Dir/File.TXT"}));
    // Made through a path with the prefix, listed with the prefix once.
    ASSERT_TRUE(WriteFile("mem:/Dir/Other.Bin", "x"));
    EXPECT_EQ(List("mem:/dir", false), (std::set<std::string>{"mem:/Dir/File.TXT", "mem:/Dir/Other.Bin"}));
    EXPECT_EQ(List("dir", false), (std::set<std::string>{"Dir/File.TXT", "Dir/Other.Bin"}));
    // The prefix may stand anywhere for a path to be owned, but a path is absolute only when it
    // begins with it.
    EXPECT_TRUE(m_Memory.OwnsPath("x/mem:/y"));
    EXPECT_TRUE(m_Memory.IsAbsolutePath("mem:/y"));
    EXPECT_FALSE(m_Memory.IsAbsolutePath("x/mem:/y"));
    // A key has no prefix, no slash at either end and no capitals: "mem:/A/B/" becomes "a/b".
    EXPECT_EQ(m_Memory.KeyOf("mem:/A/B/"), String("a/b"));
}

TEST_F(MemoryFileSystemTest, OneWriterExcludesOthersWhileReadersShare)
{
    ASSERT_TRUE(WriteFile("f", "abc"));
    FileEntry entry = Entry("f");
    FileHandle r1, r2, w1, w2, r3;
    EXPECT_TRUE(r1.Open(entry, 0, 0));
    EXPECT_TRUE(r2.Open(entry, 0, 0));
    // Both readers leave before the writer comes, so the refusals below are due to w1 alone.
    r1.Close();
    r2.Close();
    ASSERT_TRUE(w1.Open(entry, 2, 0));
    EXPECT_TRUE(m_Memory.IsInUse(entry));
    EXPECT_FALSE(w2.Open(entry, 2, 0));
    // The writer shuts out readers as well as a second writer; r3 gets in once w1 has closed.
    EXPECT_FALSE(r3.Open(entry, 0, 0));
    w1.Close();
    EXPECT_FALSE(m_Memory.IsInUse(entry));
    EXPECT_TRUE(r3.Open(entry, 0, 0));
}

TEST_F(MemoryFileSystemTest, CopiesAreIndependentCopyOnWrite)
{
    ASSERT_TRUE(WriteFile("a", "original"));
    FileEntry a = Entry("a"), b = Entry("b");
    ASSERT_TRUE(m_Memory.Copy(a, b));
    EXPECT_EQ(ReadFile("b"), "original");
    // Writes to the source first and to the copy later, to show that a change on either side
    // leaves the other as it was.
    ASSERT_TRUE(WriteFile("a", "changed"));
    EXPECT_EQ(ReadFile("b"), "original");
    ASSERT_TRUE(WriteFile("b", "other"));
    EXPECT_EQ(ReadFile("a"), "changed");
}

// The names "dir2" and "dir.txt" begin with the letters "dir" but don't lie below "dir/". A delete
// that compared bare prefixes would take them along.
TEST_F(MemoryFileSystemTest, RecursiveDeleteKeepsSiblingsThatShareThePrefix)
{
    FileEntry dir = Entry("dir"), dir2 = Entry("dir2");
    m_Memory.CreateDirectory(dir);
    m_Memory.CreateDirectory(dir2);
    WriteFile("dir/x", "1");
    WriteFile("dir/sub/y", "2");
    WriteFile("dir2/z", "3");
    WriteFile("dir.txt", "4");
    // Without the recursive flag a folder that holds something is refused, and its contents stay.
    EXPECT_FALSE(m_Memory.Delete(dir, false));
    EXPECT_EQ(ReadFile("dir/x"), "1");
    EXPECT_TRUE(m_Memory.Delete(dir, true));
    EXPECT_FALSE(m_Memory.Exists(dir));
    EXPECT_EQ(ReadFile("dir/x"), "<closed>");
    EXPECT_EQ(ReadFile("dir2/z"), "3");
    EXPECT_EQ(ReadFile("dir.txt"), "4");
    // The empty path stands for the root, which can't be deleted even recursively.
    FileEntry root = Entry("");
    EXPECT_FALSE(m_Memory.Delete(root, true));
}

TEST_F(MemoryFileSystemTest, MoveCarriesATreeAndRefusesAnExistingFolder)
{
    FileEntry from = Entry("from"), taken = Entry("taken");
    m_Memory.CreateDirectory(from);
    m_Memory.CreateDirectory(taken);
    WriteFile("from/a", "A");
    // The folder "from/deep" is never created by itself. The file can be written all the same, and
    // the listing at the end has no row for that folder.
    WriteFile("from/deep/b", "B");
    // "deep" and "Deep" are one folder by key, yet each file keeps the spelling of its own path.
    WriteFile("from/Deep/Mixed.TXT", "M");
    FileEntry to = Entry("to");
    // The refused move leaves the source whole, since the next one moves the same tree.
    EXPECT_FALSE(m_Memory.Move(from, taken));
    EXPECT_TRUE(m_Memory.Move(from, to));
    EXPECT_EQ(ReadFile("to/a"), "A");
    EXPECT_EQ(ReadFile("to/deep/b"), "B");
    EXPECT_EQ(ReadFile("to/deep/mixed.txt"), "M");
    EXPECT_FALSE(m_Memory.Exists(from));
    // What moved keeps the letter case it was created with.
    EXPECT_EQ(List("", true), (std::set<std::string>{"taken", "to", "to/a", "to/deep/b", "to/Deep/Mixed.TXT"}));
}

TEST_F(MemoryFileSystemTest, StreamSeeksWithinTheData)
{
    ASSERT_TRUE(WriteFile("s", "0123456789"));
    FileEntry entry = Entry("s");
    FileHandle handle;
    ASSERT_TRUE(handle.Open(entry, 0, 0));
    // Origin 3 counts from the end and origin 1 from the start, so this lands on 10, just behind
    // the last byte, which is still allowed.
    EXPECT_TRUE(handle.Seek(0, 3));
    EXPECT_EQ(handle.GetPosition(), 10u);
    // One past the end is refused, and the position stays at 10.
    EXPECT_FALSE(handle.Seek(11, 1));
    EXPECT_EQ(handle.GetPosition(), 10u);
    EXPECT_TRUE(handle.Seek(4, 1));
    char buffer[4];
    uint64_t got = 0;
    EXPECT_TRUE(handle.Read(3, buffer, got));
    EXPECT_EQ(std::string(buffer, got), "456");
    EXPECT_FALSE(handle.Write(1, "x", got)); // read mode
}

TEST_F(MemoryFileSystemTest, BufferBoundEntryReadsTheCallersBytes)
{
    char text[] = "buffered";
    FileEntry entry;
    // Passes 8 bytes of a 9-byte array, so the closing zero is not part of the file. The entry
    // carries its own data; m_Memory plays no part.
    BindEntryToMemoryBuffer(entry, kFileSystemCategory, 0, text, 8, false);
    FileHandle handle;
    ASSERT_TRUE(handle.Open(entry, 0, 0));
    char out[8];
    uint64_t got = 0;
    EXPECT_TRUE(handle.Read(8, out, got));
    EXPECT_EQ(std::string(out, got), "buffered");
    EXPECT_TRUE(handle.Close());
}

// ---- FileData -------------------------------------------------------------------------------------

TEST(FileDataTest, BlockDataIsSparseAndShrinks)
{
    auto* data = NewFileObject<BlockFileData>(kFileSystemCategory, __LINE__, kFileSystemCategory, 4096u);
    // Offset 100000 falls into block 24, which covers 98304 to 102399. The ten bytes fit there, so
    // one block is allocated and the size becomes 100010.
    EXPECT_EQ(data->WriteAt(100000, 10, "0123456789"), 10u);
    EXPECT_EQ(data->CountAllocatedBlocks(), 1u);
    EXPECT_EQ(data->GetSize(), 100010u);
    // Filled with 'x' so that the zeros found later must come from the read, which fills in the
    // blocks that were never allocated.
    std::vector<char> all(100010, 'x');
    EXPECT_EQ(data->ReadAt(0, all.size(), all.data()), all.size());
    for (size_t i = 0; i < 100000; ++i)
        ASSERT_EQ(all[i], 0) << i;
    EXPECT_EQ(std::string(all.data() + 100000, 10), "0123456789");

    // Beyond 4 GiB is refused.
    EXPECT_EQ(data->WriteAt(0xFFFFFFF0ull, 32, all.data()), 0u);
    // 0xFFFFFFF0 + 32 would end at 0x100000010. The write is refused whole, not cut at the limit,
    // and the size doesn't change.
    EXPECT_EQ(data->GetSize(), 100010u);

    // The new length 900 falls into the fourth block of 256 bytes, near the end of a block of
    // 1000, and early in one of 4096.
    for (uint32_t blockSize : {256u, 1000u, 4096u})
    {
        auto* small = NewFileObject<BlockFileData>(kFileSystemCategory, __LINE__, kFileSystemCategory, blockSize);
        std::vector<char> bytes(1000);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i);
        small->WriteAt(0, 1000, bytes.data());
        small->SetLength(900);
        EXPECT_EQ(small->GetSize(), 900u);
        std::vector<char> back(1000, 0x55);
        EXPECT_EQ(small->ReadAt(0, 1000, back.data()), 900u);
        EXPECT_EQ(std::memcmp(back.data(), bytes.data(), 900), 0);
        small->Release(kFileSystemCategory);
    }
    data->Release(kFileSystemCategory);
}

TEST(FileDataTest, BorrowedFlatDataNeverGrows)
{
    char buffer[16] = {};
    auto* data = NewFileObject<FlatFileData>(kFileSystemCategory, __LINE__, kFileSystemCategory, buffer, 16u, false);
    // Six bytes are left behind offset 10 in a buffer of 16, so the write is cut to "abcdef". At
    // offset 16 nothing is left and the result is 0.
    EXPECT_EQ(data->WriteAt(10, 10, "abcdefghij"), 6u);
    EXPECT_EQ(std::string(buffer + 10, 6), "abcdef");
    EXPECT_EQ(data->WriteAt(16, 1, "z"), 0u);
    // The clone has memory of its own: it grows from 16 to 20 bytes, which the borrowed buffer
    // can't do.
    FileData* clone = data->Clone();
    EXPECT_EQ(clone->GetSize(), 16u);
    EXPECT_EQ(clone->WriteAt(16, 4, "more"), 4u);
    EXPECT_EQ(clone->GetSize(), 20u);
    clone->Release(kFileSystemCategory);
    data->Release(kFileSystemCategory);
}

TEST(FileDataTest, StreamingWriterWaitsForDiscardAndCloseWakesEveryone)
{
    auto* data = NewFileObject<StreamingFileData>(kFileSystemCategory, __LINE__, kFileSystemCategory);
    data->SetUnbounded(false);
    std::vector<char> block(StreamingFileData::kBlockSize, 'b');
    std::atomic<uint64_t> accepted{0};
    std::thread writer([&] {
        // Each write passes offset 0, yet the data is appended: four blocks are in use after four
        // writes. The fifth call blocks inside WriteAt, which is why it runs in a thread.
        for (int i = 0; i < 5; ++i)
            accepted += data->WriteAt(0, block.size(), block.data());
    });
    while (accepted.load() < 4 * block.size())
        std::this_thread::yield();
    // Gives the fifth write time to come through if nothing held it back.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(accepted.load(), 4 * block.size()); // the fifth waits for room
    EXPECT_EQ(data->GetBlocksInUse(), 4u);
    // Giving up the first block makes room for the fifth. This must precede the join, which would
    // otherwise wait forever.
    data->DiscardBefore(StreamingFileData::kBlockSize);
    writer.join();
    EXPECT_EQ(accepted.load(), 5 * block.size());

    // A reader past the written bytes waits until the stream is closed.
    std::atomic<bool> done{false};
    // Starts at 99, so the 0 checked at the end must come from ReadAt. It is read only after the
    // join; done is looked at while the reader runs and is therefore atomic.
    uint64_t got = 99;
    std::thread reader([&] {
        std::vector<char> out(100);
        got = data->ReadAt(6 * StreamingFileData::kBlockSize, 100, out.data());
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    data->SetOpen(false);
    reader.join();
    EXPECT_EQ(got, 0u);
    data->Release(kFileSystemCategory);
}

TEST(FileDataTest, StreamingReaderSeesTheFinalPartialBlock)
{
    auto* data = NewFileObject<StreamingFileData>(kFileSystemCategory, __LINE__, kFileSystemCategory);
    std::thread writer([&] {
        // The delay lets the read below normally begin before there is any data.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        data->WriteAt(0, 5, "hello");
        data->FinishWriting();
    });
    char out[16] = {};
    EXPECT_EQ(data->ReadAt(0, 16, out), 5u);
    EXPECT_EQ(std::string(out, 5), "hello");
    writer.join();
    // After FinishWriting the stream accepts no more bytes.
    EXPECT_EQ(data->WriteAt(0, 1, "x"), 0u);
    data->Release(kFileSystemCategory);
}

} // namespace

TEST(MemoryFileTest, PackageSignaturesAreRecognisedFromTheStart)
{
    struct Case
    {
        std::string bytes;
        bool package;
    };
    // The zero after the name belongs to the signature, and it is appended as a character because
    // a C string would end before it. A name cut short or continued by another letter is refused.
    const Case cases[] = {
        {std::string(kArchiveSignature) + '\0' + "rest", true},
        {std::string(kLegacyCompressedSignature) + '\0', true},
        {std::string(kLegacyPlainSignature) + '\0' + "x", true},
        {std::string(kIndexedArchiveSignature) + '\0', true},
        {"GannetPa", false},                        // cut short
        {std::string("GannetPacks") + '\0', false}, // longer name
        {"HTTP/1.1 200 OK", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        FileEntry entry;
        OpenMemoryFile(entry, kFileSystemCategory, c.bytes.data(), uint32_t(c.bytes.size()));
        FileHandle file;
        ASSERT_TRUE(file.Open(entry, 0, 0));
        // Read from the start, wherever the handle stands.
        file.Seek(2, 0);
        // The seek above goes unchecked, since the empty input has no position 2 to go to.
        EXPECT_EQ(IsPackageFile(file), c.package) << c.bytes;
    }
}
