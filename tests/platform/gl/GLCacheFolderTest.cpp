// The private per-user cache folder: its checks, its deletion and its file
// transfers.

#include "platform/gl/GLCacheFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// lstat reports on a link itself rather than its target, and the mask keeps just the permission
// bits.
mode_t ModeOf(const std::string& path)
{
    struct stat info{};
    lstat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// The stream is a temporary, so the file is flushed and closed when the statement ends.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(GLCacheFolder, MadePrivateAndRefusedWhenPlanted)
{
    TempDir root;
    // The parent folder app does not exist yet either, so preparing has to make both levels.
    const std::string folder = root / "app/Programs/";
    ASSERT_TRUE(PreparePrivateCacheFolder(folder.c_str()));
    EXPECT_EQ(ModeOf(root / "app/Programs"), 0700u);
    EXPECT_TRUE(IsPrivateCacheFolder(folder.c_str()));

    // An existing folder open to others is narrowed.
    chmod((root / "app/Programs").c_str(), 0777);
    ASSERT_TRUE(PreparePrivateCacheFolder(folder.c_str()));
    EXPECT_EQ(ModeOf(root / "app/Programs"), 0700u);

    // A link in its place is refused, with or without the trailing separator.
    fs::create_directory(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", root / "app/Linked");
    // On a path that ends in a slash, lstat looks through the link to the folder behind it, so the
    // link shows only once the slash is gone.
    EXPECT_FALSE(IsPrivateCacheFolder((root / "app/Linked/").c_str()));
    EXPECT_FALSE(PreparePrivateCacheFolder((root / "app/Linked/").c_str()));

    // A folder of another user is refused (only root can make one here).
    if (geteuid() == 0)
    {
        const std::string foreign = root / "app/Foreign";
        fs::create_directory(foreign);
        // Giving a folder away needs root, hence the check of the user id around this block.
        ASSERT_EQ(chown(foreign.c_str(), 12345, 12345), 0);
        EXPECT_FALSE(IsPrivateCacheFolder(foreign.c_str()));
        EXPECT_FALSE(PreparePrivateCacheFolder(foreign.c_str()));
    }
}

TEST(GLCacheFolder, DeletionNeverFollowsLinks)
{
    TempDir root;
    fs::create_directories(root / "cache/inner");
    fs::create_directory(root / "outside");
    WriteText(root / "outside/keep", "precious");
    WriteText(root / "cache/inner/file", "x");
    // One link to a folder and one to a file. Deletion must remove both links themselves and leave
    // what they point to.
    fs::create_directory_symlink(root / "outside", root / "cache/link");
    fs::create_symlink(root / "outside/keep", root / "cache/filelink");

    EXPECT_TRUE(DeleteCacheFolderTree((root / "cache/").c_str()));
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "cache")));
    EXPECT_EQ(ReadFileText(root / "outside/keep"), "precious");
    // Nothing there is nothing to do.
    EXPECT_TRUE(DeleteCacheFolderTree((root / "cache").c_str()));
}

TEST(GLCacheFolder, ReadsRespectTheLimitAndRefuseLinks)
{
    TempDir root;
    WriteText(root / "file", "abcdef");
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    // The limit is inclusive: six bytes fit a limit of 6. With a limit of 5 the read fails and
    // empties the array instead of returning the first five.
    ASSERT_TRUE(ReadCacheFile((root / "file").c_str(), 6, bytes));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "abcdef");
    EXPECT_FALSE(ReadCacheFile((root / "file").c_str(), 5, bytes));
    EXPECT_EQ(bytes.size(), 0u);
    EXPECT_FALSE(ReadCacheFile((root / "missing").c_str(), 100, bytes));
    fs::create_symlink(root / "file", root / "link");
    EXPECT_FALSE(ReadCacheFile((root / "link").c_str(), 100, bytes));
    // Writing through the link is refused as well, and the target keeps its text.
    EXPECT_FALSE(WriteCacheFile((root / "link").c_str(), "zz", 2));
    EXPECT_EQ(ReadFileText(root / "file"), "abcdef");

    ASSERT_TRUE(WriteCacheFile((root / "new").c_str(), "hello", 5));
    EXPECT_EQ(ModeOf(root / "new"), 0600u);
    EXPECT_EQ(ReadFileText(root / "new"), "hello");
}

// Every second call is interrupted before it moves anything, and the
// others move at most 3 bytes.
int s_Calls = 0;
// Stands in for the system's read and write. Odd calls fail with EINTR, so callers have to try
// again, and short counts force them to go on from where the last call stopped.
long InterruptedTransfer(int descriptor, void* buffer, size_t size, bool write)
{
    if (++s_Calls % 2 == 1)
    {
        errno = EINTR;
        return -1;
    }
    const size_t n = size < 3 ? size : 3;
    return write ? long(::write(descriptor, buffer, n)) : long(::read(descriptor, buffer, n));
}

// EIO is a lasting error, unlike EINTR, so callers must give up instead of repeating.
long FailingTransfer(int, void*, size_t, bool)
{
    errno = EIO;
    return -1;
}

TEST(GLCacheFolder, TransfersRepeatAfterInterruptions)
{
    TempDir root;
    // The counter outlives a test, and its parity decides which call is interrupted first.
    s_Calls = 0;
    SetCacheFileTransfer(InterruptedTransfer);
    EXPECT_TRUE(WriteCacheFile((root / "f").c_str(), "0123456789", 10));
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    EXPECT_TRUE(ReadCacheFile((root / "f").c_str(), 64, bytes));
    // Ten bytes move as 3, 3, 3 and 1, each after an interruption, so the write alone takes 8
    // calls. The read must add more.
    EXPECT_GT(s_Calls, 8);
    SetCacheFileTransfer(FailingTransfer);
    EXPECT_FALSE(ReadCacheFile((root / "f").c_str(), 64, bytes));
    EXPECT_FALSE(WriteCacheFile((root / "g").c_str(), "x", 1));
    // The replacement applies to the whole process and would make file transfers in later tests
    // fail.
    SetCacheFileTransfer(nullptr);
    // The array held the ten digits from the first read; the failed one must not leave them there.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "");
    EXPECT_EQ(ReadFileText(root / "f"), "0123456789");
}

TEST(GLCacheFolder, TheBaseFollowsTheEnvironment)
{
    const char* saved = getenv("XDG_CACHE_HOME");
    // Copied because the setenv calls below may invalidate the pointer from getenv.
    const std::string keep = saved ? saved : "";
    const char* savedHome = getenv("HOME");
    const std::string home = savedHome ? savedHome : "";
    // The trailing slashes are dropped from the result.
    setenv("XDG_CACHE_HOME", "/tmp/some/cache//", 1);
    EXPECT_EQ(std::string(GetUserGLCacheBase().c_str()), "/tmp/some/cache");
    // A relative path is ignored, and the base falls back to .cache under HOME.
    setenv("XDG_CACHE_HOME", "relative", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(std::string(GetUserGLCacheBase().c_str()), "/home/someone/.cache");
    if (savedHome)
        setenv("HOME", home.c_str(), 1);
    if (saved)
        setenv("XDG_CACHE_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
}

} // namespace
