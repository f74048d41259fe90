/*
 * Finds, creates, checks and deletes a per-user cache folder, and reads and writes whole files in
 * it. Folder functions strip trailing slashes and inspect the path with lstat, so a link in the
 * last place is seen as a link. File contents pass through one replaceable transfer function,
 * which is shared by the whole process and set without a lock.
 */
#include "platform/gl/GLCacheFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr MemoryCategory kCacheFileCategory = MemoryCategory(68);

long SystemTransfer(int descriptor, void* buffer, size_t size, bool write)
{
    return write ? long(::write(descriptor, buffer, size)) : long(::read(descriptor, buffer, size));
}

CacheFileTransfer s_Transfer = SystemTransfer;

// Moves the whole block, repeating after an interruption; a short transfer
// goes on from where it stopped, an error or an early end fails.
bool TransferBlock(int descriptor, uint8_t* bytes, size_t size, bool write)
{
    // With 100 bytes wanted and 60 moved by the first call, the next one starts at offset 60 and
    // asks for 40. A size of 0 succeeds without any call.
    size_t done = 0;
    while (done < size)
    {
        // Cleared first so that a replaced transfer that fails without setting errno is not taken
        // for an interruption by a stale EINTR, which would repeat forever.
        errno = 0;
        const long n = s_Transfer(descriptor, bytes + done, size - done, write);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool MakeOneFolder(const char* path)
{
    if (::mkdir(path, 0700) == 0)
        return true;
    // EEXIST also covers a plain file or a link of that name, so the caller must check the final
    // path itself.
    return errno == EEXIST;
}

int RemoveEntry(const char* path, const struct stat*, int kind, struct FTW*)
{
    // Post-order: a folder comes after its contents. unlinkat never follows
    // a link, so a planted one is removed, not its target.
    const int flags = kind == FTW_DP ? AT_REMOVEDIR : 0;
    // An entry that has already gone counts as removed. A nonzero return stops the walk and
    // becomes the result of nftw, so the whole deletion reports failure.
    if (::unlinkat(AT_FDCWD, path, flags) != 0 && errno != ENOENT)
        return 1;
    return 0;
}

// lstat of "folder/" would follow a link named folder: strip the separators.
String WithoutTrailingSeparators(const char* path)
{
    String result(path);
    // Stops at one character so that "/" stays the root.
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

} // namespace

String GetUserGLCacheBase()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative value is ignored and HOME is tried instead; if that is not absolute either, the
    // result is empty.
    if (cache && cache[0] == '/')
    {
        String path(cache);
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    }
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return String();
    String path(home);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // A HOME of "/home/u/" gives "/home/u/.cache".
    path.append("/.cache");
    return path;
}

bool IsPrivateCacheFolder(const char* path)
{
    if (!path)
        return false;
    const String plain = WithoutTrailingSeparators(path);
    struct stat info;
    if (::lstat(plain.c_str(), &info) != 0)
        return false;
    // Needs a real folder owned by the effective user. Permission bits are not examined here;
    // PreparePrivateCacheFolder sets them.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool PreparePrivateCacheFolder(const char* path)
{
    if (!path || path[0] == '\0')
        return false;
    String partial = WithoutTrailingSeparators(path);
    // Parents first; each missing one is made private too.
    for (size_t i = 1; i < partial.size(); ++i)
    {
        if (partial[i] != '/')
            continue;
        // Cuts the string at this slash for a moment: "/a/b" makes "/a" here, and "/a/b" after the
        // loop. Starting at index 1 skips the root slash.
        partial[i] = '\0';
        const bool made = MakeOneFolder(partial.c_str());
        partial[i] = '/';
        if (!made)
            return false;
    }
    if (!MakeOneFolder(partial.c_str()) || !IsPrivateCacheFolder(partial.c_str()))
        return false;
    struct stat info;
    if (::lstat(partial.c_str(), &info) != 0)
        return false;
    // Corrects a folder that already existed with other permissions, for example 0755. The
    // ownership check above comes first, so another user's folder is rejected before any change.
    if ((info.st_mode & 0777) != 0700 && ::chmod(partial.c_str(), 0700) != 0)
        return false;
    return true;
}

bool DeleteCacheFolderTree(const char* path)
{
    if (!path)
        return false;
    const String plain = WithoutTrailingSeparators(path);
    struct stat info;
    // A path that does not exist counts as deleted.
    if (::lstat(plain.c_str(), &info) != 0)
        return errno == ENOENT;
    // A link or plain file is itself removed; the walk below is for real folders.
    if (!S_ISDIR(info.st_mode))
        return ::unlink(plain.c_str()) == 0;
    // FTW_DEPTH visits contents before their folder, which must be empty to be removed. FTW_PHYS
    // does not follow links, and FTW_MOUNT stays on one file system. At most 16 folders are held
    // open at once.
    return ::nftw(plain.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0;
}

bool ReadCacheFile(const char* path, size_t maxBytes, DynamicArray<uint8_t>& out)
{
    out.ResizeUninitialized(0);
    const int descriptor = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat info;
    // Checks the opened descriptor, not the path, so type and size belong to the file being read.
    // The UINT32_MAX limit keeps the cast for ResizeUninitialized from cutting the size short.
    bool ok = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
              uint64_t(info.st_size) <= maxBytes && uint64_t(info.st_size) <= UINT32_MAX;
    if (ok)
    {
        const size_t size = size_t(info.st_size);
        // A file that shrinks after fstat ends early and fails; an empty one succeeds with an
        // empty array.
        ok = out.ResizeUninitialized(uint32_t(size)) && TransferBlock(descriptor, out.data(), size, false);
    }
    ::close(descriptor);
    // Drops partly read bytes, so a failed read leaves the array empty.
    if (!ok)
        out.ResizeUninitialized(0);
    return ok;
}

bool WriteCacheFile(const char* path, const void* data, size_t size)
{
    const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    // The cast is needed because one signature serves both directions; SystemTransfer only reads
    // the buffer when writing.
    const bool ok = TransferBlock(descriptor, static_cast<uint8_t*>(const_cast<void*>(data)), size, true);
    // Close stands first so that it runs even after a failed transfer; its own error also fails
    // the write.
    return ::close(descriptor) == 0 && ok;
}

void SetCacheFileTransfer(CacheFileTransfer transfer)
{
    // Null restores the system calls.
    s_Transfer = transfer ? transfer : SystemTransfer;
}
