#pragma once

#include "core/containers/String.h"
#include "core/sync/CriticalSection.h"
#include "core/threads/ReadWriteLock.h"
#include "files/FileSystemHandler.h"

class NativeFileHandler;
class MemoryFileSystem;
class ArchiveHandler;
class CompositeHandler;

// The text that the mount table's paths carry.
constexpr const char* kMountTablePrefix = "archive:";
// The data archive's file name inside the data folder.
constexpr const char* kDataArchiveName = "data.gpak";

// The process's one virtual file system: registered handlers, last registered
// asked first, and a default handler for every other path. Handlers are only
// asked the cheap ownership questions under the handler lock, never for I/O.
class FileSystem
{
public:
    FileSystem();
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    bool RegisterHandler(FileSystemHandler* handler);
    bool UnregisterHandler(FileSystemHandler* handler);
    FileSystemHandler* FindHandlerForPath(const char* path);
    // Whether a registered handler (last registered first) or the native
    // handler claims the path as it is, so it needs no resolving.
    bool PathIsHandled(const char* path);
    void ResolvePath(String& out, const char* path);
    bool IsAbsolutePath(const char* path);
    bool Enumerate(const char* path, FileListing& listing, bool recursive, uint32_t filter);
    bool DeleteEntry(const char* path, bool recursive);

    String GetCurrentDirectory();
    String SetCurrentDirectory(const char* path);

    void GetExecutablePath(String& out);
    void GetExecutableFolder(String& out);
    void GetLastErrorText(String& out);
    bool GetFreeSpace(const char* path, uint64_t& bytes);

    MemoryFileSystem* AcquireMountTable();
    void ReleaseMountTable();
    void Mount(const char* prefix, const char* archivePath);
    // The data folder that the native handler's folder queries answer; an
    // empty path clears it (back to the folder beside the executable).
    void SetDataFolder(const char* path);

    FileSystemHandler* GetDefaultHandler() const { return m_DefaultHandler; }
    NativeFileHandler* GetNativeHandler() const { return m_NativeHandler; }
    ArchiveHandler* GetDataArchiveHandler() const { return m_DataArchiveHandler; }
    uint32_t GetHandlerCount();

private:
    FileSystemHandler* m_DefaultHandler;
    NativeFileHandler* m_NativeHandler;
    ArchiveHandler* m_DataArchiveHandler = nullptr;
    CompositeHandler* m_Composite = nullptr;
    MemoryFileSystem* m_MountTable;
    DynamicArray<FileSystemHandler*> m_Handlers{kFileSystemCategory};
    ReadWriteLock m_HandlersLock;
    CriticalSection m_MountLock;
    int32_t m_MountUseCount = 0;
};

void CreateFileSystem();
void DestroyFileSystem();
FileSystem* GetFileSystem();
bool HasFileSystem();

// The process-wide current directory that relative paths resolve against.
const char* GetFileSystemCurrentDirectory();

void ResolvePath(String& out, const char* path);
bool FileExists(const char* path);
bool DirectoryExists(const char* path);
bool DeletePath(const char* path);
bool SetPathFlags(const char* path, uint32_t mask, uint32_t values);
