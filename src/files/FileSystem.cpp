/*
 * Routes a path to the handler that claims it and keeps the process's single file system behind
 * free functions, so callers need not hold the object. Those functions resolve a path first; a
 * FileEntry built from the result finds its owner through FindHandlerForPath, and the operation
 * goes to that owner. The list of registered handlers is shared under a read-write lock, while the
 * mount table's use count has a lock of its own. Until CreateFileSystem has run, paths pass
 * through unresolved and new entries find no owner.
 */
#include "files/FileSystem.h"

#include "core/log/LogMessage.h"
#include "files/ArchiveHandler.h"
#include "files/CacheFolderManager.h"
#include "files/CompositeHandler.h"
#include "files/MemoryFileSystem.h"
#include "files/NativeFileHandler.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>

static FileSystem* s_FileSystem = nullptr;
// Empty until the first SetCurrentDirectory, and it stays zero-terminated because that method cuts
// what it copies.
static char s_CurrentDirectory[kFilePathCapacity] = {};

FileSystem::FileSystem()
{
    m_NativeHandler = NewFileObject<NativeFileHandler>(kFileSystemCategory, __LINE__);
    m_DefaultHandler = m_NativeHandler;
    m_MountTable = NewFileObject<MemoryFileSystem>(kFileSystemCategory, __LINE__, kMountTablePrefix);
}

FileSystem::~FileSystem()
{
    // The composite was given the native and archive handlers as children, so it goes before both
    // of them.
    DeleteFileObject(m_MountTable, kFileSystemCategory);
    DeleteFileObject(m_Composite, kFileSystemCategory);
    DeleteFileObject(m_DataArchiveHandler, kFileSystemCategory);
    DeleteFileObject(m_NativeHandler, kFileSystemCategory);
}

// Refuses null and a handler that is already listed, so one UnregisterHandler is enough to remove
// it. The list does not own its handlers: the destructor leaves them to whoever made them.
bool FileSystem::RegisterHandler(FileSystemHandler* handler)
{
    if (!handler)
        return false;
    std::unique_lock lock(m_HandlersLock);
    for (FileSystemHandler* registered : m_Handlers)
    {
        if (registered == handler)
            return false;
    }
    m_Handlers.PushBack(handler);
    return true;
}

bool FileSystem::UnregisterHandler(FileSystemHandler* handler)
{
    std::unique_lock lock(m_HandlersLock);
    for (FileSystemHandler*& registered : m_Handlers)
    {
        if (registered == handler)
        {
            // The erase changes the array being walked, so the loop must end here.
            m_Handlers.Erase(&registered, &registered + 1);
            return true;
        }
    }
    return false;
}

uint32_t FileSystem::GetHandlerCount()
{
    std::shared_lock lock(m_HandlersLock);
    return m_Handlers.size();
}

FileSystemHandler* FileSystem::FindHandlerForPath(const char* path)
{
    std::shared_lock lock(m_HandlersLock);
    // Counts down so that a later registration overrides an earlier one: with three handlers the
    // indices are 2, 1, 0. The test comes before the decrement, so an empty list ends at once
    // instead of wrapping the unsigned index.
    for (uint32_t i = m_Handlers.size(); i-- > 0;)
    {
        if (m_Handlers[i]->OwnsPath(path))
            return m_Handlers[i];
    }
    return m_DefaultHandler;
}

bool FileSystem::PathIsHandled(const char* path)
{
    std::shared_lock lock(m_HandlersLock);
    for (uint32_t i = m_Handlers.size(); i-- > 0;)
    {
        if (m_Handlers[i]->OwnsPath(path))
            return true;
    }
    return m_NativeHandler && m_NativeHandler->OwnsPath(path);
}

void FileSystem::ResolvePath(String& out, const char* path)
{
    {
        std::shared_lock lock(m_HandlersLock);
        for (uint32_t i = m_Handlers.size(); i-- > 0;)
        {
            // One handler that calls the path absolute is enough to keep the text unchanged; it
            // need not be the handler that later owns the path.
            if (m_Handlers[i]->IsAbsolutePath(path))
            {
                out = path;
                return;
            }
        }
    }
    // The lock is released by now, as the native handler is not part of the guarded list.
    m_NativeHandler->ToNativePath(out, path);
}

bool FileSystem::IsAbsolutePath(const char* path)
{
    {
        std::shared_lock lock(m_HandlersLock);
        for (uint32_t i = m_Handlers.size(); i-- > 0;)
        {
            if (m_Handlers[i]->IsAbsolutePath(path))
                return true;
        }
    }
    return m_NativeHandler->IsAbsolutePath(path);
}

bool FileSystem::Enumerate(const char* path, FileListing& listing, bool recursive, uint32_t filter)
{
    FileEntry entry(path);
    const bool result = entry.owner && entry.owner->Enumerate(entry, listing, recursive, nullptr, filter);
    entry.Release();
    return result;
}

bool FileSystem::DeleteEntry(const char* path, bool recursive)
{
    FileEntry entry(path);
    // A cut path names something other than what the caller asked for, so deleting by it could
    // remove the wrong entry.
    if (!entry.owner || entry.RefuseCutPath())
        return false;
    return entry.owner->Delete(entry, recursive);
}

String FileSystem::GetCurrentDirectory()
{
    return String(s_CurrentDirectory);
}

// Returns the previous directory so that a caller can put it back later. A path longer than
// kFilePathMaxLength is cut to that length without any report.
String FileSystem::SetCurrentDirectory(const char* path)
{
    String previous(s_CurrentDirectory);
    const size_t length = std::min<size_t>(std::strlen(path), kFilePathMaxLength);
    std::memcpy(s_CurrentDirectory, path, length);
    s_CurrentDirectory[length] = 0;
    return previous;
}

void FileSystem::GetExecutablePath(String& out)
{
    m_NativeHandler->GetExecutablePath(out);
}

void FileSystem::GetExecutableFolder(String& out)
{
    m_NativeHandler->GetExecutableFolder(out);
}

void FileSystem::GetLastErrorText(String& out)
{
    m_NativeHandler->GetLastErrorText(out);
}

bool FileSystem::GetFreeSpace(const char* path, uint64_t& bytes)
{
    return m_NativeHandler->GetFreeSpace(path, bytes);
}

MemoryFileSystem* FileSystem::AcquireMountTable()
{
    ScopedLock lock(m_MountLock);
    // Only the first user registers the table: two acquires take the count from 0 to 1
    // (registered) and from 1 to 2 (nothing more). RegisterHandler takes the handler lock while
    // the mount lock is held, so code holding the handler lock must not come here.
    if (m_MountUseCount++ <= 0)
        RegisterHandler(m_MountTable);
    return m_MountTable;
}

void FileSystem::ReleaseMountTable()
{
    ScopedLock lock(m_MountLock);
    // The old value 1 marks the last user: from a count of 2, the first release only lowers it and
    // the second takes the table off the list.
    if (m_MountUseCount-- == 1)
        UnregisterHandler(m_MountTable);
}

void FileSystem::SetDataFolder(const char* path)
{
    m_NativeHandler->SetDataFolder(path);
}

// Holds at most one data archive. A missing archive file is passed over without a message, while a
// second mount or an archive that does not open is logged; in all these cases the default handler
// stays as it was.
void FileSystem::Mount(const char* prefix, const char* archivePath)
{
    FileEntry entry(archivePath);
    if (!entry.owner)
        return;
    if (entry.owner->Exists(entry))
    {
        if (m_DataArchiveHandler)
        {
            LogFormat("A data archive is mounted already; %s is not mounted\n", archivePath);
        }
        else
        {
            ArchiveHandler* archive = NewFileObject<ArchiveHandler>(kFileSystemCategory, __LINE__, prefix);
            if (archive->OpenArchive(archivePath))
            {
                CompositeHandler* composite = NewFileObject<CompositeHandler>(kFileSystemCategory, __LINE__);
                composite->AddChild(m_NativeHandler);
                composite->AddChild(archive);
                m_Composite = composite;
                // From here on, paths that no registered handler claims go to the composite
                // instead of straight to the native handler. The switch comes last, after both
                // children have been added.
                m_DefaultHandler = composite;
                m_DataArchiveHandler = archive;
            }
            else
            {
                LogFormat("Failed to open the data archive %s\n", archivePath);
                DeleteFileObject(archive, kFileSystemCategory);
            }
        }
    }
    entry.Release();
}

void CreateFileSystem()
{
    if (!s_FileSystem)
        s_FileSystem = NewFileObject<FileSystem>(kFileSystemCategory, __LINE__);
}

void DestroyFileSystem()
{
    // The disk caches index, lock and delete through the file system: they close first.
    ShutdownCacheFolderManager();
    FileSystem* fileSystem = s_FileSystem;
    // Cleared before the delete, so that GetFileSystem answers null while the destructor runs.
    s_FileSystem = nullptr;
    DeleteFileObject(fileSystem, kFileSystemCategory);
}

FileSystem* GetFileSystem()
{
    return s_FileSystem;
}

bool HasFileSystem()
{
    return s_FileSystem != nullptr;
}

const char* GetFileSystemCurrentDirectory()
{
    return s_CurrentDirectory;
}

void ResolvePath(String& out, const char* path)
{
    if (s_FileSystem)
        s_FileSystem->ResolvePath(out, path);
    else
        out = path;
}

bool FileExists(const char* path)
{
    String resolved;
    ResolvePath(resolved, path);
    FileEntry entry(resolved.c_str());
    // An entry without an owner answers false to both questions, so the Exists call is what keeps
    // it from counting as a file.
    return !entry.IsDirectory() && entry.Exists();
}

bool DirectoryExists(const char* path)
{
    String resolved;
    ResolvePath(resolved, path);
    FileEntry entry(resolved.c_str());
    return entry.IsDirectory() && entry.Exists();
}

// Asks for a recursive delete, so a directory is meant to go with its contents.
bool DeletePath(const char* path)
{
    String resolved;
    ResolvePath(resolved, path);
    return s_FileSystem && s_FileSystem->DeleteEntry(resolved.c_str(), true);
}

bool SetPathFlags(const char* path, uint32_t mask, uint32_t values)
{
    String resolved;
    ResolvePath(resolved, path);
    FileEntry entry(resolved.c_str());
    return entry.owner && entry.owner->SetFlags(entry, mask, values);
}
