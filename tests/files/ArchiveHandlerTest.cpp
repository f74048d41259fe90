/*
 * Tests files served out of archives along three routes: a handler with its own prefix, a mount
 * handler that is registered only while it has archives, and a data archive laid over an ordinary
 * folder. Archives are written to disk first and then read back through the general path
 * functions, so handler lookup is exercised together with the archive code. The fixture's node
 * contents join the node path and the archive name, which lets a test tell which archive answered.
 */
#include "ArchiveTestSupport.h"
#include "files/ArchiveHandler.h"
#include "files/ArchiveMountHandler.h"
#include "files/FileHandle.h"
#include "files/NativeFileHandler.h"
#include "support/LogCapture.h"

#include "files/FileConveniences.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <set>

namespace {

// Has no trailing slash; the tests reach the same nodes with and without one, as in "arc:/only1"
// and "arc:only1".
constexpr const char* kPrefix = "arc:";

// Adds one registered ArchiveHandler to the file system that the base fixture prepares. Base setup
// therefore runs first and base teardown last.
class ArchiveHandlerTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        m_Handler = NewFileObject<ArchiveHandler>(kFileSystemCategory, __LINE__, kPrefix);
        GetFileSystem()->RegisterHandler(m_Handler);
    }
    void TearDown() override
    {
        // Unregistering comes before deletion; in the other order the file system would still hold
        // a pointer to a destroyed handler.
        GetFileSystem()->UnregisterHandler(m_Handler);
        DeleteFileObject(m_Handler, kFileSystemCategory);
        FileSystemTest::TearDown();
    }

    // An archive whose nodes each hold their own path's text.
    std::string MakeArchive(const std::string& name, const std::vector<std::string>& paths,
                            const std::vector<std::string>& folders = {})
    {
        Bytes data;
        std::vector<TestNode> nodes;
        for (const std::string& path : paths)
        {
            // Takes data.size() before anything is appended, so the node starts where its bytes
            // will go. The size covers both inserts: "shared.txt" in "two.pak" is 10 + 7 = 17
            // bytes.
            nodes.push_back({path, data.size(), path.size() + name.size()});
            data.insert(data.end(), path.begin(), path.end());
            data.insert(data.end(), name.begin(), name.end());
        }
        // Folder nodes own no bytes: they get size 0 at the end of the data and are told apart by
        // the Directory flag.
        for (const std::string& folder : folders)
            nodes.push_back({folder, data.size(), 0, ArchiveNodeFlags::Directory});
        const std::string file = PathOf(name);
        // EXPECT rather than ASSERT, because a fatal assertion can only return from a void
        // function.
        EXPECT_TRUE(WriteChunkedArchive(file, data, 4096, nodes));
        return file;
    }

    // Reads a whole file as text. A failed open yields "<closed>", which cannot be mistaken for an
    // empty file, and a short read yields a shorter string because the text is cut to the bytes
    // received.
    static std::string Contents(const std::string& path)
    {
        FileHandle handle;
        if (!handle.OpenPath(path.c_str(), 0, 0))
            return "<closed>";
        std::string text(handle.GetSize(), '\0');
        uint64_t got = 0;
        handle.Read(text.size(), text.data(), got);
        text.resize(got);
        return text;
    }

    // Lists a folder as a set, so the handler's order does not matter. Directories get a trailing
    // slash to tell them from files, and the optional flag separates a failed listing from an
    // empty one.
    static std::set<std::string> List(const std::string& path, bool recursive, bool* result = nullptr)
    {
        FileListing listing(kFileListsCategory);
        const bool ok = GetFileSystem()->Enumerate(path.c_str(), listing, recursive, 0);
        if (result)
            *result = ok;
        std::set<std::string> names;
        for (const FileInfoRecord& row : listing)
            names.insert(std::string(row.path) + (row.isDirectory ? "/" : ""));
        return names;
    }

    ArchiveHandler* m_Handler = nullptr;
};

TEST_F(ArchiveHandlerTest, LaterArchiveAnswersAndRemovingItRemovesThePath)
{
    ASSERT_TRUE(m_Handler->OpenArchive(MakeArchive("one.pak", {"shared.txt", "only1"}).c_str()));
    ASSERT_TRUE(m_Handler->OpenArchive(MakeArchive("two.pak", {"shared.txt"}).c_str()));
    EXPECT_EQ(Contents("arc:/shared.txt"), "shared.txttwo.pak");
    EXPECT_EQ(Contents("arc:only1"), "only1one.pak");
    EXPECT_TRUE(FileExists("arc:/only1"));

    // The lookup returns the archive that currently answers for the path, which is the one opened
    // last.
    PackageArchive* second = m_Handler->FindNode("arc:/shared.txt").first;
    ASSERT_TRUE(m_Handler->RemoveArchive(second));
    // The first archive also contains shared.txt, yet the path is expected to be gone: removing
    // the later archive does not bring the earlier entry back.
    EXPECT_FALSE(FileExists("arc:/shared.txt"));
    EXPECT_TRUE(FileExists("arc:/only1"));
}

TEST_F(ArchiveHandlerTest, TheSameFileMountsOnceAndABadOneNotAtAll)
{
    const std::string file = MakeArchive("one.pak", {"a"});
    EXPECT_TRUE(m_Handler->OpenArchive(file.c_str()));
    EXPECT_FALSE(m_Handler->OpenArchive(file.c_str()));
    WriteText(PathOf("bad.pak"), "GannetPack but not really");
    LogCapture capture;
    EXPECT_FALSE(m_Handler->OpenArchive(PathOf("bad.pak").c_str()));
    // The failed open leaves the archive mounted before it in place.
    EXPECT_TRUE(m_Handler->HasArchives());
}

// The names dir.txt and dir-x share the prefix "dir", and '-' and '.' sort before '/', so in
// sorted order they fall between the folder and its contents. A listing that matched on the bare
// prefix, or stopped at the first name outside the folder, would fail here.
TEST_F(ArchiveHandlerTest, ListingsWalkOnlyTheRequestedFolder)
{
    ASSERT_TRUE(m_Handler->OpenArchive(
        MakeArchive("one.pak", {"top.txt", "dir/a.txt", "dir/sub/b.txt", "dir.txt", "dir-x"}, {"dir", "dir/sub"})
            .c_str()));
    EXPECT_EQ(List("arc:", false), (std::set<std::string>{"arc:/top.txt", "arc:/dir/", "arc:/dir.txt", "arc:/dir-x"}));
    EXPECT_EQ(List("arc:/dir", false), (std::set<std::string>{"arc:/dir/a.txt", "arc:/dir/sub/"}));
    // A trailing slash on the requested folder is accepted, and the returned paths still contain
    // single slashes.
    EXPECT_EQ(List("arc:/dir/", true),
              (std::set<std::string>{"arc:/dir/a.txt", "arc:/dir/sub/", "arc:/dir/sub/b.txt"}));
    bool ok = true;
    // A missing folder gives no rows and also reports failure, unlike a folder that is merely
    // empty.
    EXPECT_TRUE(List("arc:/missing", false, &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(DirectoryExists("arc:/dir"));
    FileEntry entry("arc:/dir/sub/b.txt");
    String parent;
    EXPECT_TRUE(entry.owner->GetParentFolder(entry, parent));
    EXPECT_EQ(std::string(parent.c_str()), "arc:/dir/sub");
}

TEST_F(ArchiveHandlerTest, EntryStreamsSeekAndReadWithinTheNodeAndRefuseWriting)
{
    ASSERT_TRUE(m_Handler->OpenArchive(MakeArchive("one.pak", {"node"}).c_str()));
    // "node" plus "one.pak" makes 4 + 7 = 11 bytes. Seeking to 11 is refused while 10, the last
    // byte, is accepted.
    const uint64_t size = std::string("nodeone.pak").size();
    FileHandle handle;
    ASSERT_TRUE(handle.OpenPath("arc:/node", 0, 0));
    EXPECT_EQ(handle.GetSize(), size);
    EXPECT_FALSE(handle.Seek(int64_t(size), 1));
    EXPECT_TRUE(handle.Seek(int64_t(size) - 1, 1));
    char buffer[32];
    // Starts at 1, so the later check for 0 proves that the read wrote the count.
    uint64_t got = 1;
    // Reading exactly at the end succeeds with no bytes, whereas starting one byte beyond it
    // fails.
    EXPECT_TRUE(handle.ReadAt(size, 4, buffer, got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(handle.ReadAt(size + 1, 4, buffer, got));
    // Asks for 100 bytes from offset 4 but gets the remaining 7. Since the read stops at the end
    // of the node, the 32-byte buffer is large enough.
    ASSERT_TRUE(handle.ReadAt(4, 100, buffer, got));
    EXPECT_EQ(std::string(buffer, got), "one.pak");
    EXPECT_FALSE(handle.Write(1, "x", got));
    handle.Close();

    FileHandle writer;
    EXPECT_FALSE(writer.OpenPath("arc:/node", 1, 0));
    FileHandle missing;
    EXPECT_FALSE(missing.OpenPath("arc:/nothing", 0, 0));
}

TEST_F(ArchiveHandlerTest, MountHandlerIsRegisteredWhileItServesAnArchive)
{
    FileSystem& system = *GetFileSystem();
    ArchiveMountHandler* mount = GetArchiveMountHandler();
    const std::string inside = std::string(kArchiveMountPrefix) + "/a";
    // A null archive is refused and must not register the handler as a side effect.
    EXPECT_FALSE(mount->AddArchive(nullptr));
    EXPECT_FALSE(mount->IsRegistered());
    EXPECT_NE(system.FindHandlerForPath(inside.c_str()), mount);

    auto open = [&](const char* name, const char* node) {
        PackageArchive* archive = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
        EXPECT_EQ(archive->OpenPath(MakeArchive(name, {node}).c_str(), 0), 0);
        archive->Release();
        return archive;
    };
    PackageArchive* first = open("one.pak", "a");
    PackageArchive* second = open("two.pak", "b");
    ASSERT_TRUE(mount->AddArchive(first));
    EXPECT_TRUE(mount->IsRegistered());
    // The mount table, registered later and so asked first, must not take the archives' paths.
    system.AcquireMountTable();
    EXPECT_EQ(Contents(inside), "aone.pak");
    EXPECT_EQ(List(kArchiveMountPrefix, false), (std::set<std::string>{inside}));
    // The node is reachable only under the mount prefix, not by its bare name.
    EXPECT_FALSE(FileExists("a"));
    ASSERT_TRUE(mount->AddArchive(second));
    // One archive is still being served, so the handler stays registered; removing the second one
    // takes it out of the file system.
    mount->RemoveArchive(first);
    EXPECT_TRUE(mount->IsRegistered());
    EXPECT_FALSE(FileExists(inside.c_str()));
    mount->RemoveArchive(second);
    EXPECT_FALSE(mount->IsRegistered());
    EXPECT_NE(system.FindHandlerForPath(inside.c_str()), mount);
    system.ReleaseMountTable();
    DestroyArchiveMountHandler();
    // The test gives up its own references last, after the mount handler that used the archives is
    // destroyed.
    PackageArchive::ReleaseReference(first);
    PackageArchive::ReleaseReference(second);
}

TEST_F(FileSystemTest, DataArchiveIsMountedOverTheDataFolder)
{
    FileSystem& system = *GetFileSystem();
    const std::string folder = m_Dir.Path().string();
    const Bytes text = {'p', 'a', 'c', 'k', 'e', 'd'};
    ASSERT_TRUE(WriteChunkedArchive(PathOf(kDataArchiveName), text, 4096, {{"inside.txt", 0, text.size()}}));
    WriteText(PathOf("loose.txt"), "loose");
    system.Mount(folder.c_str(), PathOf(kDataArchiveName).c_str());
    ASSERT_NE(system.GetDataArchiveHandler(), nullptr);
    // With the archive mounted, the default handler is no longer the native one, but loose.txt,
    // which exists only on disk, must still be found beside inside.txt from the archive.
    EXPECT_NE(system.GetDefaultHandler(), system.GetNativeHandler());
    EXPECT_TRUE(FileExists(PathOf("inside.txt").c_str()));
    EXPECT_TRUE(FileExists(PathOf("loose.txt").c_str()));
    File file;
    ASSERT_TRUE(file.Open("inside.txt", 0, 0));
    char buffer[16];
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), text.size());
    EXPECT_EQ(std::string(buffer, text.size()), "packed");
    file.Close();
    ASSERT_TRUE(file.Open("loose.txt", 0, 0));
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 5u);

    LogCapture capture;
    // Mounting the same folder and archive a second time must again leave a data archive handler
    // in place.
    system.Mount(folder.c_str(), PathOf(kDataArchiveName).c_str());
    EXPECT_NE(system.GetDataArchiveHandler(), nullptr);

    // A file that cannot be opened through the mount is a failed open, said
    // with its reason, and not a failed close of a file never opened.
    LogCapture::Records().clear();
    // A directory at the target path makes opening for writing fail. The log was cleared just
    // before, so the emptiness check covers this attempt and not the repeated mount.
    std::filesystem::create_directories(PathOf("a-folder"));
    String failure;
    // The four arguments select the library function that reports a reason, not the two-argument
    // test helper of the same name.
    EXPECT_FALSE(WriteBytesToFile("x", 1, PathOf("a-folder").c_str(), &failure));
    EXPECT_TRUE(LogCapture::Records().empty()) << LogCapture::Records()[0].message;
    EXPECT_NE(std::string(failure.c_str()).find("opening for writing " + PathOf("a-folder") + " failed ("),
              std::string::npos)
        << failure.c_str();
    EXPECT_EQ(std::string(failure.c_str()).find("no reason given"), std::string::npos) << failure.c_str();
}

} // namespace
