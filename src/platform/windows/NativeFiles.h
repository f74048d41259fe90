#pragma once

#include "core/containers/String.h"

#include <cstdint>

// The disk as the native file handler sees it. Paths are UTF-8 with '/'; a
// file is a small handle, kNoNativeFile when none is open. Every call that can
// fail leaves the system's raw error number for the calling thread (0 after a
// success), read with GetNativeFileError.

constexpr intptr_t kNoNativeFile = -1;

// Open modes: 0 read (shared with every other opener), 1 write (created or
// emptied), 2 read and write (created when missing), 3 append. Modes 1 to 3
// hold the file exclusively against other exclusive openers and lockers; a
// file held that way is refused before anything in it changes.
intptr_t NativeOpenFile(const char* path, int mode);
bool NativeCloseFile(intptr_t file);
// Reads up to size bytes at the position; true when at least one byte came.
bool NativeReadFile(intptr_t file, void* buffer, uint64_t size, uint64_t& bytesRead);
// The whole buffer, continued over short writes. A size that needs more than
// 32 bits is refused before anything is written.
bool NativeWriteFile(intptr_t file, const void* buffer, uint64_t size, uint64_t& bytesWritten);
// origin 2 current position, 3 end, anything else the start.
bool NativeSeekFile(intptr_t file, int64_t offset, int origin);
bool NativeFilePosition(intptr_t file, uint64_t& position);
bool NativeSetFileLength(intptr_t file, uint64_t length);
bool NativeSyncFile(intptr_t file);
// Opens (creating when missing, never emptying) and takes the exclusive lock.
intptr_t NativeOpenLocked(const char* path);

struct NativePathInfo
{
    bool isDirectory = false; // the path or, for a link, its target is a folder
    bool isLink = false;      // a symbolic link itself
    bool isHidden = false;    // a leading '.' or the stored hidden flag
    bool isSpecial = false;   // the path or its target is neither a file nor a folder (a device, a pipe)
    uint64_t size = 0;        // of the target for a link
    uint64_t lastWriteTicks = 0; // 100-nanosecond units since 1601
};
// false (error recorded) when the path does not exist.
bool NativeGetPathInfo(const char* path, NativePathInfo& info);
bool NativePathExists(const char* path);
// Held open exclusively by someone else.
bool NativeIsFileLocked(const char* path);

bool NativeCreateNewFile(const char* path);
bool NativeCreateDirectory(const char* path);
// A file or a link (never followed), or an empty folder.
bool NativeRemovePath(const char* path, bool isDirectory);
// Gives the owner write permission, as clearing a read-only mark.
bool NativeClearReadOnly(const char* path);
// Rename; replaceExisting false refuses an existing destination. Across file
// systems the error is the system's cross-device one.
bool NativeMovePath(const char* source, const char* destination, bool replaceExisting);
// A second name for the same file.
bool NativeLinkPath(const char* existing, const char* newName);
// Copies a file into a destination that must not exist; a failed copy leaves
// no destination behind.
bool NativeCopyFile(const char* source, const char* destination);
// Sets the last-write time of an existing file to now.
bool NativeTouch(const char* path);
// Stores temporary (1), not-indexed (2) and hidden (4) where the file system
// keeps extended attributes; elsewhere it succeeds without storing them.
bool NativeSetPathFlags(const char* path, uint32_t mask, uint32_t values);
bool NativeGetPathFlags(const char* path, uint32_t& flags);
bool NativeFreeSpace(const char* path, uint64_t& bytes);
// A new empty file named prefix + random text in the folder.
bool NativeCreateUniqueFile(const char* folder, const char* prefix, String& path);

// One folder's names, self and parent left out. The callback answers false to
// stop the listing.
struct NativeDirectoryRow
{
    const char* name;
    bool isDirectory;
    bool isLink;
    bool isHidden;
    uint64_t lastWriteTicks;
};
using NativeDirectoryCallback = bool (*)(void* user, const NativeDirectoryRow& row);
bool NativeListDirectory(const char* path, NativeDirectoryCallback callback, void* user);

String NativeExecutablePath();
// The absolute form of an existing path, links resolved; false when it does not resolve.
bool NativeAbsolutePath(const char* path, String& absolute);
// $XDG_DATA_HOME, else ~/.local/share; empty when neither is known.
String NativeUserDataFolder();
// $XDG_CACHE_HOME, else ~/.cache; empty when neither is known.
String NativeUserCacheFolder();
// Moves the path into the user's trash folder (freedesktop layout); false when
// it cannot be moved there.
bool NativeMoveToTrash(const char* path);

int GetNativeFileError();
void SetNativeFileError(int code);
// The file error (0, 2, 9, 10, 14 or 15) of a raw system error number.
int FileErrorOfNativeError(int code);
String NativeErrorText(int code);
void SleepNativeMilliseconds(uint32_t milliseconds);
