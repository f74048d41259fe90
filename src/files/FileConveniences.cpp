/*
 * Offers path-based shortcuts for files and folders on top of the file system object and its
 * entries. Most functions build a ResolvedEntry, which turns the given path into a resolved one
 * and binds an entry to it, and then ask that entry. Listings go to the file system directly and
 * give false when there is none. Failures come back as false or an empty string, and some are
 * logged too.
 */
#include "files/FileConveniences.h"

#include "platform/common/Identifiers.h"
#include "core/log/LogMessage.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "files/FileHandle.h"
#include "files/FileSystem.h"
#include "files/FileUtilities.h"
#include "files/NativeFileHandler.h"

#include <cstdio>
#include <cstring>

namespace {

// The entry of a path as the file system resolves it.
struct ResolvedEntry
{
    explicit ResolvedEntry(const char* path)
    {
        // A null path is treated as an empty one, so callers of the functions built on this type
        // need no check of their own.
        ResolvePath(resolved, path ? path : "");
        entry.SetPath(resolved.c_str());
    }
    String resolved;
    FileEntry entry;
};

} // namespace

bool PathExists(const char* path)
{
    // Null and empty paths answer false here, without being resolved.
    if (!path || !path[0])
        return false;
    ResolvedEntry target(path);
    return target.entry.Exists();
}

bool CreateDirectory(const char* path)
{
    ResolvedEntry target(path);
    // An existing folder counts as success, while a file of that name makes the call fail.
    if (target.entry.Exists())
        return target.entry.IsDirectory();
    if (target.entry.CreateDirectory())
        return true;
    LogFormat("Could not create the folder %s (current folder %s, application folder %s)\n",
              target.resolved.c_str(), GetCurrentDirectory().c_str(), GetApplicationFolder().c_str());
    return false;
}

bool CreateDirectoryAt(const char* path, bool recursive)
{
    {
        // The inner block ends the life of this entry before the recursive creation starts on the
        // same path.
        ResolvedEntry target(path);
        if (target.entry.Exists())
            return target.entry.IsDirectory();
        if (!recursive)
            return target.entry.CreateDirectory();
    }
    return CreateDirectoryRecursive(path);
}

bool CreateDirectoryRecursive(const char* path)
{
    if (!path || !path[0])
        return CreateDirectory("");
    if (DirectoryExists(path))
        return true;
    const String parent = DirectoryOfPath(String(path));
    // With the parent in place only the last level is missing. A file that already has the name
    // makes this fail.
    if (DirectoryExists(parent.c_str()))
        return !FileExists(path) && CreateDirectory(path);
    // A single name: its folder is the current directory, so make it there
    // rather than report a folder that was never created.
    if (parent.empty())
        return CreateDirectory(path);
    // A path that is its own parent, as a root can be, would otherwise recurse without end.
    if (parent.compare(path) == 0)
        return false;
    // For a/b/c with only a present, the first call makes a/b. The second then finds the parent in
    // place and makes c. If the first fails, the second is not tried.
    return CreateDirectoryRecursive(parent.c_str()) && CreateDirectoryRecursive(path);
}

String CreateUniqueDirectory(const char* prefix, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        String name(prefix ? prefix : "");
        // The identifier follows the prefix directly: "tmp/" makes a folder inside tmp, while
        // "tmp" makes one beside it whose name starts with tmp.
        name.append(GuidToString(NewGuid()));
        char message[kFilePathCapacity + 64];
        if (PathExists(name.c_str()))
        {
            // snprintf cuts a name that is too long for the buffer, so only the message is
            // shortened.
            std::snprintf(message, sizeof(message), "The unique folder name %s exists already", name.c_str());
            LogMessage(message, 0, "", 329, 512);
            continue;
        }
        ResolvedEntry target(name.c_str());
        if (target.entry.CreateDirectory())
            return name;
        std::snprintf(message, sizeof(message), "Could not create the folder %s", name.c_str());
        LogMessage(message, 0, "", 336, 512);
    }
    // Reached when each attempt met an existing name or failed to create the folder, and at once
    // when attempts is 0 or less.
    return String();
}

bool EnsureFile(const char* path)
{
    ResolvedEntry target(path);
    // An existing file is left as it is, contents included; a folder of that name gives false.
    if (target.entry.Exists())
        return !target.entry.IsDirectory();
    return target.entry.CreateEmptyFile();
}

bool DeleteIfExists(const char* path, bool recursive)
{
    ResolvedEntry target(path);
    // False covers two cases, nothing to delete and a failed deletion, so a caller who must know
    // which has to check first.
    return target.entry.Exists() && target.entry.Delete(recursive);
}

uint64_t GetFileSize(const char* path)
{
    return GetFileSizeOfPath(path);
}

bool IsMountedPath(const char* path)
{
    FileSystem* fileSystem = GetFileSystem();
    // The path is passed on as given, without resolving it first as most functions here do.
    return fileSystem && fileSystem->IsAbsolutePath(path ? path : "");
}

bool QueryPath(const char* path)
{
    ResolvedEntry target(path);
    // DiskCache asks this before it deletes an entry's folder and keeps the folder when the answer
    // is true.
    return target.entry.IsInUse();
}

String GetExecutablePath()
{
    String path;
    if (FileSystem* fileSystem = GetFileSystem())
        fileSystem->GetExecutablePath(path);
    return path;
}

String GetApplicationFolder()
{
    String folder;
    if (FileSystem* fileSystem = GetFileSystem())
        fileSystem->GetExecutableFolder(folder);
    return folder;
}

String GetCurrentDirectory()
{
    return String(GetFileSystemCurrentDirectory());
}

bool SetCurrentDirectory(const char* path)
{
    if (!path || std::strlen(path) > kFilePathMaxLength || !GetFileSystem())
        return false;
    GetFileSystem()->SetCurrentDirectory(path);
    // True means that the path was short enough and was handed to the file system; it doesn't say
    // that the folder exists.
    return true;
}

void ResetCurrentDirectory()
{
    SetCurrentDirectory("");
}

static const char* StripPrefix(const char* path, const char* prefix)
{
    const char* rest = SkipPathPrefix(path, prefix, std::strlen(prefix), true);
    // Separators left after the prefix go too, so data/a.txt without data becomes a.txt and not
    // /a.txt.
    while (*rest == '/' || *rest == '\\')
        ++rest;
    return rest;
}

bool ListDirectory(const char* path, bool recursive, SortedStringSet& names, int mode, const char* basePath)
{
    FileSystem* fileSystem = GetFileSystem();
    if (!fileSystem)
        return false;
    String resolved;
    ResolvePath(resolved, path ? path : "");
    FileListing listing(kFileListsCategory);
    const bool listed = fileSystem->Enumerate(resolved.c_str(), listing, recursive, 0);
    const String currentDirectory = GetCurrentDirectory();
    // Rows are added even when Enumerate returned false. The set is not cleared first, so several
    // listings can be gathered in one, with equal names kept once.
    for (const FileInfoRecord& row : listing)
    {
        if (mode == kListRelativeToCurrentDirectory)
            names.emplace(StripPrefix(row.path, currentDirectory.c_str()));
        else if (mode == kListRelativeToBasePath)
            names.emplace(StripPrefix(row.path, basePath ? basePath : ""));
        else
            names.emplace(row.path);
    }
    return listed;
}

bool ListDirectory(const char* path, SortedStringSet& names, int mode, const char* basePath)
{
    return ListDirectory(path, false, names, mode, basePath);
}

bool ListFolder(const char* path, FileListing& rows, bool recursive, uint32_t filter)
{
    FileSystem* fileSystem = GetFileSystem();
    if (!fileSystem)
        return false;
    String resolved;
    ResolvePath(resolved, path ? path : "");
    return fileSystem->Enumerate(resolved.c_str(), rows, recursive, filter);
}

bool ReadFileToString(String& text, const char* path)
{
    ResolvedEntry target(path);
    const uint64_t size = target.entry.GetSize();
    File file;
    // A failed open leaves the caller's text untouched, whereas the later failures empty it.
    if (!file.OpenEntry(target.entry, 0, 0))
        return false;
    // The whole 64-bit size must fit: a size cut to a string length would read
    // past the string.
    bool success = false;
    if (size <= String::kMaxSize)
    {
        text.resize(size_t(size));
        // An empty file succeeds without a read. Fewer bytes than the size count as failure.
        success = size == 0 || file.ReadAt(0, text.data(), size) == size;
    }
    file.Close();
    if (!success)
        text.clear();
    return success;
}

namespace
{

// The step and the system's reason, as the last failed call left it.
void DescribeFileFailure(String* failure, const char* step, const String& path)
{
    if (!failure)
        return;
    // The system keeps only its latest error, so this must run straight after the failed call,
    // before another file operation can replace it.
    String reason;
    if (FileSystem* fileSystem = GetFileSystem())
        fileSystem->GetLastErrorText(reason);
    // Trailing stops, spaces and line ends are removed so that the reason fits inside the
    // brackets: "Access denied.\n" becomes "Access denied".
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n' || reason.back() == ' '))
        reason.resize(reason.size() - 1);
    *failure = FormatString("%s %s failed (%s)", step, path.c_str(), reason.empty() ? "no reason given" : reason.c_str());
}

} // namespace

bool WriteBytesToFile(const void* data, uint64_t size, const char* path, String* failure)
{
    ResolvedEntry target(path);
    File file;
    if (!file.OpenEntry(target.entry, 1, 0))
    {
        DescribeFileFailure(failure, "opening for writing", target.resolved);
        return false;
    }
    const bool written = file.Write(data, size);
    // Described before Close, which could replace the error left by the write.
    if (!written)
        DescribeFileFailure(failure, "writing", target.resolved);
    const bool closed = file.Close();
    // A close failure is reported only after a good write; otherwise it would overwrite the first
    // and more useful reason.
    if (written && !closed)
        DescribeFileFailure(failure, "closing", target.resolved);
    return closed && written;
}

bool ReadFileAt(const char* path, void* buffer, uint64_t position, uint64_t size)
{
    return ReadFileRange(path, buffer, position, size);
}
