/*
 * Implements file, folder and trash operations directly on Linux system calls, with a plain
 * descriptor as the file handle. Most operations pass their outcome through Record, which keeps
 * the raw errno for the calling thread; a caller reads it afterwards and can map it to the smaller
 * set of file errors. Exclusive access rests on flock, which is advisory: it holds only against
 * openers that also ask for the lock. The hidden, temporary and not-indexed marks live in one
 * extended attribute that the listing and path queries read back.
 */
#include "platform/windows/NativeFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

static thread_local int t_LastError = 0;

// Has to run before anything else can change errno. That is why code that must close a descriptor
// after a failure saves errno first and puts it back before calling this.
static bool Record(bool success)
{
    t_LastError = success ? 0 : errno;
    return success;
}

int GetNativeFileError()
{
    return t_LastError;
}

void SetNativeFileError(int code)
{
    t_LastError = code;
}

// A lock refused by flock arrives as EWOULDBLOCK and so gives 9, the same as denied access. Codes
// not listed, such as EEXIST or ENOSPC, give 14.
int FileErrorOfNativeError(int code)
{
    switch (code)
    {
    case 0:
        return 0;
    case ENOENT:
    case ENOTDIR:
        return 2;
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:
        return 9;
    case EXDEV:
        return 10;
    case ENOTSUP:
    case ENOSYS:
        return 15;
    default:
        return 14;
    }
}

String NativeErrorText(int code)
{
    char buffer[256];
    // This form of strerror_r may return a fixed string and leave the buffer untouched, so only
    // the returned pointer is used.
    const char* text = strerror_r(code, buffer, sizeof(buffer));
    return String(text);
}

void SleepNativeMilliseconds(uint32_t milliseconds)
{
    // 1500 ms becomes 1 second and 500000000 nanoseconds; the nanosecond part has to stay below
    // one second.
    timespec wait{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep writes the remaining time back into wait, so
    // the next round sleeps only the rest.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR)
    {
    }
}

static int FileDescriptor(intptr_t file)
{
    return static_cast<int>(file);
}

static uint64_t TicksOf(const struct timespec& time)
{
    // Shifts the Unix epoch to 1601 and counts in 100 ns units: 1 second after 1970 gives
    // 116444736010000000. A time before 1970 has a negative tv_sec, and the unsigned addition
    // wraps back to the right value as long as it is not before 1601.
    return (uint64_t(time.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(time.tv_nsec) / 100u;
}

// The result points into path and lives no longer than it. A path ending in a slash gives an empty
// string.
static const char* LastComponent(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static const char kFlagsAttribute[] = "user.gannet.flags";

intptr_t NativeOpenFile(const char* path, int mode)
{
    // Keeps the descriptor out of programs this process starts. An inherited copy would share the
    // flock and keep the file locked after it is closed here.
    int flags = O_CLOEXEC;
    switch (mode)
    {
    case 0:
        flags |= O_RDONLY;
        break;
    case 1:
    case 3:
        // No O_TRUNC and no O_APPEND: mode 1 empties the file only once the lock is held, and mode
        // 3 just starts at the end, so a later seek moves where it writes.
        flags |= O_WRONLY | O_CREAT;
        break;
    case 2:
        flags |= O_RDWR | O_CREAT;
        break;
    default:
        errno = EINVAL;
        Record(false);
        return kNoNativeFile;
    }
    const int fd = ::open(path, flags, 0666);
    if (fd < 0)
    {
        Record(false);
        return kNoNativeFile;
    }
    struct stat status;
    // The system lets a folder be opened for reading, so mode 0 needs this check to refuse one.
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode))
    {
        ::close(fd);
        errno = EISDIR;
        Record(false);
        return kNoNativeFile;
    }
    // Write modes keep others out; the lock comes before emptying so that a
    // refused open leaves the file as it was.
    if (mode != 0)
    {
        // The order of the tests matters: lock first, then empty for mode 1 or move to the end for
        // mode 3. LOCK_NB makes a held file fail at once instead of waiting.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || (mode == 1 && ftruncate(fd, 0) != 0) ||
            (mode == 3 && lseek(fd, 0, SEEK_END) < 0))
        {
            const int error = errno;
            ::close(fd);
            errno = error;
            Record(false);
            return kNoNativeFile;
        }
    }
    Record(true);
    return fd;
}

// Uses the same flags and lock as mode 2 of NativeOpenFile. The lock lasts until the handle is
// closed.
intptr_t NativeOpenLocked(const char* path)
{
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        Record(false);
        return kNoNativeFile;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close(fd);
        errno = error;
        Record(false);
        return kNoNativeFile;
    }
    Record(true);
    return fd;
}

bool NativeCloseFile(intptr_t file)
{
    // Closing the handle also gives up the lock taken when it was opened.
    return Record(::close(FileDescriptor(file)) == 0);
}

// End of file and a failure both answer false when nothing was read; the recorded error tells them
// apart, being 0 at the end. After a failure part-way, bytesRead still counts what arrived before
// it.
bool NativeReadFile(intptr_t file, void* buffer, uint64_t size, uint64_t& bytesRead)
{
    bytesRead = 0;
    char* out = static_cast<char*>(buffer);
    while (bytesRead < size)
    {
        // One read call moves at most about 2 GiB, so large requests go in pieces of up to 1 GiB:
        // 2.5 GiB takes at least three calls.
        const uint64_t piece = size - bytesRead < 0x40000000u ? size - bytesRead : 0x40000000u;
        const ssize_t got = ::read(FileDescriptor(file), out + bytesRead, piece);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            Record(false);
            return false;
        }
        if (got == 0)
            break;
        bytesRead += uint64_t(got);
    }
    Record(true);
    return bytesRead > 0;
}

bool NativeWriteFile(intptr_t file, const void* buffer, uint64_t size, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    // 4294967295 bytes pass; 4294967296 is the first size refused.
    if (size >> 32)
    {
        errno = EFBIG;
        return Record(false);
    }
    const char* in = static_cast<const char*>(buffer);
    while (bytesWritten < size)
    {
        const ssize_t put = ::write(FileDescriptor(file), in + bytesWritten, size - bytesWritten);
        if (put < 0)
        {
            if (errno == EINTR)
                continue;
            return Record(false);
        }
        // A write that makes no progress is treated as a full disk; otherwise the loop would never
        // end.
        if (put == 0)
        {
            errno = ENOSPC;
            return Record(false);
        }
        bytesWritten += uint64_t(put);
    }
    return Record(true);
}

bool NativeSeekFile(intptr_t file, int64_t offset, int origin)
{
    const int whence = origin == 2 ? SEEK_CUR : origin == 3 ? SEEK_END : SEEK_SET;
    // Seeking past the end succeeds and does not lengthen the file until something is written
    // there.
    return Record(lseek(FileDescriptor(file), off_t(offset), whence) >= 0);
}

bool NativeFilePosition(intptr_t file, uint64_t& position)
{
    // Moving by 0 from the current position reports it without changing it.
    const off_t at = lseek(FileDescriptor(file), 0, SEEK_CUR);
    position = at < 0 ? 0 : uint64_t(at);
    return Record(at >= 0);
}

bool NativeSetFileLength(intptr_t file, uint64_t length)
{
    // Growing the file fills the new part with zero bytes. The handle's position stays where it
    // was, even if that is now past the end.
    return Record(ftruncate(FileDescriptor(file), off_t(length)) == 0);
}

bool NativeSyncFile(intptr_t file)
{
    return Record(fsync(FileDescriptor(file)) == 0);
}

bool NativeGetPathFlags(const char* path, uint32_t& flags)
{
    flags = 0;
    unsigned char stored[4];
    const ssize_t got = lgetxattr(path, kFlagsAttribute, stored, sizeof(stored));
    // A missing attribute or one of another length counts as no flags: the answer is false and
    // flags stays 0.
    if (got != ssize_t(sizeof(stored)))
        return false;
    // The low byte comes first whatever the machine's byte order: 04 00 00 00 reads as 4, the
    // hidden flag.
    flags = uint32_t(stored[0]) | uint32_t(stored[1]) << 8 | uint32_t(stored[2]) << 16 | uint32_t(stored[3]) << 24;
    return true;
}

bool NativeGetPathInfo(const char* path, NativePathInfo& info)
{
    info = NativePathInfo{};
    struct stat own;
    if (!Record(lstat(path, &own) == 0))
        return false;
    info.isLink = S_ISLNK(own.st_mode);
    struct stat target = own;
    // A link whose target cannot be reached falls back to the link's own data. It then reports
    // isSpecial true and size 0, with the link's own write time.
    if (info.isLink && stat(path, &target) != 0)
        target = own;
    info.isDirectory = S_ISDIR(target.st_mode);
    info.isSpecial = !info.isDirectory && !S_ISREG(target.st_mode);
    info.size = S_ISREG(target.st_mode) ? uint64_t(target.st_size) : 0;
    info.lastWriteTicks = TicksOf(target.st_mtim);
    uint32_t flags = 0;
    NativeGetPathFlags(path, flags);
    info.isHidden = LastComponent(path)[0] == '.' || (flags & 4) != 0;
    return Record(true);
}

bool NativePathExists(const char* path)
{
    struct stat status;
    // lstat looks at the name itself, so a link exists even when its target is gone.
    return Record(lstat(path, &status) == 0);
}

bool NativeIsFileLocked(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Record(false);
    // Tests by trying to take the lock; if that works, the close below releases it again. A file
    // this process holds through another handle counts as locked too, because each open has its
    // own lock.
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    Record(true);
    return locked;
}

bool NativeCreateNewFile(const char* path)
{
    // O_EXCL makes the existence check and the creation one step, so of two processes creating the
    // same name only one succeeds.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return Record(false);
    ::close(fd);
    return Record(true);
}

bool NativeCreateDirectory(const char* path)
{
    return Record(mkdir(path, 0777) == 0);
}

bool NativeRemovePath(const char* path, bool isDirectory)
{
    // With AT_REMOVEDIR this removes a folder only when it is empty; without it, a link is removed
    // itself and its target stays.
    return Record(unlinkat(AT_FDCWD, path, isDirectory ? AT_REMOVEDIR : 0) == 0);
}

bool NativeClearReadOnly(const char* path)
{
    struct stat status;
    if (!Record(lstat(path, &status) == 0))
        return false;
    // chmod would follow the link and change its target, so a link is left alone and reported as
    // done.
    if (S_ISLNK(status.st_mode))
        return Record(true);
    // Adds owner write and keeps the other permission bits: 0444 becomes 0644.
    return Record(chmod(path, (status.st_mode & 07777) | S_IWUSR) == 0);
}

bool NativeMovePath(const char* source, const char* destination, bool replaceExisting)
{
    if (replaceExisting)
        return Record(rename(source, destination) == 0);
    if (renameat2(AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE) == 0)
        return Record(true);
    // EINVAL or ENOSYS means the flag or call is not supported here, and the fallback follows.
    // Other errors, including EEXIST for a taken destination, are final. The fallback works for
    // files only, since folders cannot be hard-linked.
    if (errno != EINVAL && errno != ENOSYS)
        return Record(false);
    // File systems without the no-replace rename: a link fails on an existing name.
    if (link(source, destination) != 0)
        return Record(false);
    return Record(unlink(source) == 0);
}

bool NativeLinkPath(const char* existing, const char* newName)
{
    return Record(link(existing, newName) == 0);
}

bool NativeCopyFile(const char* source, const char* destination)
{
    const int in = ::open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Record(false);
    struct stat status;
    if (fstat(in, &status) != 0 || S_ISDIR(status.st_mode))
    {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(in);
        errno = error;
        return Record(false);
    }
    // The copy takes the source's permission bits, less those the process umask removes.
    // Set-user-id and similar bits are dropped.
    const int out = ::open(destination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 0777);
    if (out < 0)
    {
        const int error = errno;
        ::close(in);
        errno = error;
        return Record(false);
    }
    bool ok = true;
    bool useRange = true;
    for (;;)
    {
        if (useRange)
        {
            // Null offsets make the call advance both descriptors, so if it stops being usable
            // part-way, the read and write loop below carries on from the same place.
            const ssize_t moved = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (moved > 0)
                continue;
            if (moved == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            {
                useRange = false;
                continue;
            }
            ok = false;
            break;
        }
        char buffer[65536];
        const ssize_t got = ::read(in, buffer, sizeof(buffer));
        if (got == 0)
            break;
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        ssize_t done = 0;
        while (done < got)
        {
            // write may take fewer bytes than asked, so done tracks how much of this block is
            // already out.
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            if (put <= 0)
            {
                if (put < 0 && errno == EINTR)
                    continue;
                if (put == 0)
                    errno = ENOSPC;
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok)
            break;
    }
    const int error = errno;
    ::close(in);
    // Some file systems report a failed write only at close, so a failing close also fails the
    // copy.
    if (::close(out) != 0 && ok)
        ok = false;
    if (!ok)
    {
        // Only the file this copy created is removed.
        unlink(destination);
        errno = error;
    }
    return Record(ok);
}

bool NativeTouch(const char* path)
{
    // Without O_CREAT a missing file stays missing and the call fails.
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return Record(false);
    // A null time array sets both the access and the write time to now.
    const bool ok = futimens(fd, nullptr) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return Record(ok);
}

bool NativeSetPathFlags(const char* path, uint32_t mask, uint32_t values)
{
    struct stat status;
    if (!Record(lstat(path, &status) == 0))
        return false;
    uint32_t old = 0;
    NativeGetPathFlags(path, old);
    // Bits in mask come from values and the others keep their stored state: old 4 with mask 1 and
    // values 1 gives 5.
    uint32_t flags = (values & mask) | (old & ~mask);
    // A folder is never marked temporary.
    if (S_ISDIR(status.st_mode))
        flags &= ~1u;
    const unsigned char stored[4] = {uint8_t(flags), uint8_t(flags >> 8), uint8_t(flags >> 16),
                                     uint8_t(flags >> 24)};
    if (lsetxattr(path, kFlagsAttribute, stored, sizeof(stored), 0) == 0)
        return Record(true);
    // No place to keep them: the flags are advisory, so this is no failure.
    if (errno == ENOTSUP || errno == EPERM)
        return Record(true);
    return Record(false);
}

bool NativeFreeSpace(const char* path, uint64_t& bytes)
{
    struct statvfs status;
    bytes = 0;
    if (!Record(statvfs(path, &status) == 0))
        return false;
    // f_bavail counts blocks open to ordinary users, leaving out the reserve for root. 1000 blocks
    // of 4096 bytes give 4096000.
    bytes = uint64_t(status.f_bavail) * uint64_t(status.f_frsize);
    return true;
}

bool NativeCreateUniqueFile(const char* folder, const char* prefix, String& path)
{
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        unsigned char random[8] = {};
        if (getrandom(random, sizeof(random), 0) != ssize_t(sizeof(random)))
        {
            // Used when the system gives no random bytes. Mixing in the attempt number helps a
            // retry get a different name.
            const uint64_t stamp = uint64_t(clock()) ^ (uint64_t(getpid()) << 20) ^ uint64_t(attempt) << 40;
            std::memcpy(random, &stamp, sizeof(random));
        }
        char name[64];
        // The random part takes 16 of the 63 usable characters, so a prefix of up to 47 characters
        // keeps all of it.
        std::snprintf(name, sizeof(name), "%s%02x%02x%02x%02x%02x%02x%02x%02x", prefix, random[0], random[1],
                      random[2], random[3], random[4], random[5], random[6], random[7]);
        path = folder;
        if (!path.empty() && path.back() != '/')
            path.push_back('/');
        path.append(name);
        if (NativeCreateNewFile(path.c_str()))
            return true;
        // Only a name that is already taken is worth another try; any other error would just
        // repeat.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool NativeListDirectory(const char* path, NativeDirectoryCallback callback, void* user)
{
    DIR* folder = opendir(path);
    if (!folder)
        return Record(false);
    const int folderFd = dirfd(folder);
    for (;;)
    {
        errno = 0;
        dirent* item = readdir(folder);
        if (!item)
            break;
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // The name belongs to the directory stream and may be overwritten by the next read, so a
        // callback that wants to keep it must copy it.
        NativeDirectoryRow row{name, false, false, name[0] == '.', 0};
        struct stat own;
        // An entry that cannot be examined, for example because it was deleted meanwhile, is
        // skipped and the listing goes on.
        if (fstatat(folderFd, name, &own, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        row.isLink = S_ISLNK(own.st_mode);
        struct stat target = own;
        if (row.isLink && fstatat(folderFd, name, &target, 0) != 0)
            target = own;
        row.isDirectory = S_ISDIR(target.st_mode);
        row.lastWriteTicks = TicksOf(target.st_mtim);
        // A leading dot already settles the matter, so the attribute is read only for the other
        // names.
        if (!row.isHidden)
        {
            String full(path);
            full.push_back('/');
            full.append(name);
            uint32_t flags = 0;
            if (NativeGetPathFlags(full.c_str(), flags))
                row.isHidden = (flags & 4) != 0;
        }
        // A listing stopped by the callback still counts as a success.
        if (!callback(user, row))
            break;
    }
    closedir(folder);
    return Record(true);
}

String NativeExecutablePath()
{
    char buffer[PATH_MAX + 1];
    const ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0)
        return String();
    // readlink adds no terminator, so the length has to be passed on.
    return String(buffer, size_t(length));
}

bool NativeAbsolutePath(const char* path, String& absolute)
{
    char buffer[PATH_MAX + 1];
    if (!path || !realpath(path, buffer))
        return false;
    absolute = buffer;
    return true;
}

// An absolute folder named by the variable, else the folder below the home folder.
static String UserFolderFromEnvironment(const char* variable, const char* belowHome)
{
    const char* named = std::getenv(variable);
    if (named && named[0] == '/')
        return String(named);
    const char* home = std::getenv("HOME");
    // Without a usable home folder the result is empty, which NativeMoveToTrash takes as having no
    // trash.
    if (!home || !home[0])
        return String();
    String folder(home);
    folder.append(belowHome);
    return folder;
}

String NativeUserDataFolder()
{
    return UserFolderFromEnvironment("XDG_DATA_HOME", "/.local/share");
}

String NativeUserCacheFolder()
{
    return UserFolderFromEnvironment("XDG_CACHE_HOME", "/.cache");
}

static void MakeFolders(const String& path)
{
    // Creates each level in turn, starting after the leading slash: /a/b makes /a, then /a/b.
    // Results are ignored because existing levels fail too; a folder that is really missing shows
    // up when a file is created in it.
    for (size_t i = 1; i <= path.size(); ++i)
    {
        if (i == path.size() || path[i] == '/')
            mkdir(String(path.data(), i).c_str(), 0700);
    }
}

bool NativeMoveToTrash(const char* path)
{
    const String data = NativeUserDataFolder();
    // The path is written into the info file as the place the item came from, so it has to be
    // absolute.
    if (data.empty() || path[0] != '/')
        return false;
    const String trash = data + "/Trash";
    MakeFolders(trash + "/files");
    MakeFolders(trash + "/info");
    const String base(LastComponent(path));
    // Tries a.txt, then a.txt.1, and so on up to a.txt.999.
    for (int n = 0; n < 1000; ++n)
    {
        String name = base;
        if (n > 0)
        {
            char suffix[16];
            std::snprintf(suffix, sizeof(suffix), ".%d", n);
            name.append(suffix);
        }
        const String info = trash + "/info/" + name + ".trashinfo";
        // Creating the info file exclusively reserves the name before anything moves, so two
        // deletions at once cannot pick the same one.
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return Record(false);
        }
        char stamp[32] = {};
        const time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%S", &local);
        String text = "[Trash Info]\nPath=";
        text.append(path);
        text.append("\nDeletionDate=");
        text.append(stamp);
        text.append("\n");
        const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        ::close(fd);
        const String target = trash + "/files/" + name;
        // rename works only within one file system. If the item lies on another, the move fails,
        // and the info file is removed again so that no entry without an item is left.
        if (written && rename(path, target.c_str()) == 0)
            return Record(true);
        const int error = errno;
        unlink(info.c_str());
        errno = error;
        return Record(false);
    }
    errno = EEXIST;
    return Record(false);
}
