/*
 * Puts the disk behind the common file handler interface. An entry is opened or locked, used
 * through the handle it then holds, and closed; queries, moves, copies and deletions take the path
 * and need no open entry. The private helpers do the shared work of noting errors and walking
 * folders, and the string members keep folder paths between calls.
 */
#pragma once

#include "files/FileSystemHandler.h"

// Declaring it is enough for a reference parameter and keeps the platform header out of this one.
struct NativeDirectoryRow;

// The real disk. Owns every path no other handler claims, resolves relative
// paths against the file system's current directory and keeps the last system
// error of each thread.
class NativeFileHandler : public FileSystemHandler
{
public:
    // Folder names of the folder queries.
    static constexpr const char* kDataFolderName = "Data";
    static constexpr const char* kManagedFolderName = "Managed";
    static constexpr const char* kCacheFolderName = "Caches";
    static constexpr const char* kUserFolderName = "Gannt";
    // Starts the names of the temporary files that WriteFileAtomically puts beside its target.
    static constexpr const char* kAtomicTempPrefix = ".gannet-write-";
    // Added to the full name: "save.dat" is kept as "save.dat.bak".
    static constexpr const char* kAtomicBackupSuffix = ".bak";
    // Counts attempts, the first included, in Move and for each path being deleted; only
    // AccessDenied leads to another.
    static constexpr int kRetryAttempts = 5;
    static constexpr uint32_t kRetryPauseMilliseconds = 10;

    // Takes modes 0 to 3; other values set NotSupported in the entry.
    bool Open(FileEntry& entry, int mode, int flags) override;
    bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead) override;
    bool ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead) override;
    bool Write(FileEntry& entry, uint64_t size, const void* buffer, uint64_t& bytesWritten) override;
    bool WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* buffer,
                 uint64_t& bytesWritten) override;
    bool Close(FileEntry& entry) override;
    bool Seek(FileEntry& entry, int64_t offset, int origin) override;
    uint64_t GetPosition(FileEntry& entry) override;
    bool SetLength(FileEntry& entry, uint64_t length) override;
    uint64_t GetSize(FileEntry& entry) override;

    bool IsAbsolutePath(const char* path) override;
    bool GetParentFolder(FileEntry& entry, String& out) override;
    bool IsDirectory(FileEntry& entry) override;
    bool IsLink(FileEntry& entry) override;
    bool IsHidden(FileEntry& entry) override;
    void GetLastWriteTime(FileTime& out, FileEntry& entry) override;
    bool IsInUse(FileEntry& entry) override;
    bool GetCanonicalEntry(FileEntry& entry, FileEntry& out) override;
    bool SetFlags(FileEntry& entry, uint32_t mask, uint32_t values) override;
    bool CreateEmptyFile(FileEntry& entry) override;
    bool CreateDirectory(FileEntry& entry) override;
    bool Delete(FileEntry& entry, bool recursive) override;
    bool MoveAllowingCopy(FileEntry& source, FileEntry& destination) override;
    bool Lock(FileEntry& entry, int mode) override;
    bool Copy(FileEntry& source, FileEntry& destination) override;
    bool Move(FileEntry& source, FileEntry& destination) override;
    bool Enumerate(FileEntry& directory, FileListing& listing, bool recursive, void* passThrough,
                   uint32_t filter) override;
    bool Touch(FileEntry& entry) override;
    bool Exists(FileEntry& entry) override;
    bool MoveToRecycleBin(FileEntry& entry) override;
    bool WriteFileAtomically(FileEntry& entry, const void* buffer, uint64_t size) override;

    void GetExecutablePath(String& out) override;
    void GetExecutableFolder(String& out) override;
    void GetDataFolder(String& out) override;
    // Null or an empty path brings back the folder beside the executable, because GetDataFolder
    // reads an empty member as not set.
    void SetDataFolder(const char* path) { m_DataFolder = path ? path : ""; }
    void GetManagedFolder(String& out) override;
    void GetCacheFolder(String& out) override;
    void GetUserDataFolder(String& out) override;
    void GetLastErrorText(String& out) override;
    int GetLastError() override;
    bool GetFreeSpace(const char* path, uint64_t& bytes) override;
    int StoreLastError(bool success) override;
    const char* GetHandlerName() override { return "native"; }

    // Public so that a helper struct outside the class can point to it.
    struct ListingWalk;

    // The path as the system call gets it: resolved against the current directory.
    String SystemPath(const char* path);

private:
    bool RecordError(FileEntry& entry, bool success);
    bool DeleteOne(const char* path, bool recursive, FileEntry& errorEntry);
    bool EnumerateInto(const char* folder, ListingWalk& walk);
    // Static because the native listing takes a plain function and a user pointer; the handler is
    // reached through the walk behind that pointer.
    static bool CollectRow(void* user, const NativeDirectoryRow& row);

    // This and the user data folder are filled when first asked for; empty means not known yet.
    String m_ExecutablePath;
    String m_UserDataFolder;
    String m_DataFolder;
};

// "." and ".." segments removed, '\' read as '/'.
String NormalizePathLexically(const char* path);
