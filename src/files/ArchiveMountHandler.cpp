/*
 * Puts one shared handler in front of an inner ArchiveHandler and keeps it registered with the
 * file system only while there are archives to serve. The first AddArchive registers it and
 * creates the inner handler; removing the last archive unregisters it but keeps the inner handler
 * for reuse.
 */
#include "files/ArchiveMountHandler.h"

#include "core/text/PathUtilities.h"
#include "files/ArchiveHandler.h"
#include "files/FileSystem.h"

#include <cstring>

static ArchiveMountHandler* s_ArchiveMountHandler = nullptr;

ArchiveMountHandler* GetArchiveMountHandler()
{
    if (!s_ArchiveMountHandler)
        s_ArchiveMountHandler = NewFileObject<ArchiveMountHandler>(kFileSystemCategory, 179, kArchiveMountPrefix);
    return s_ArchiveMountHandler;
}

void DestroyArchiveMountHandler()
{
    ArchiveMountHandler* handler = s_ArchiveMountHandler;
    // Cleared first, so the global never names a handler that is being destroyed.
    s_ArchiveMountHandler = nullptr;
    DeleteFileObject(handler, kFileSystemCategory);
}

ArchiveMountHandler::ArchiveMountHandler(const char* prefix) : m_Prefix(prefix) {}

ArchiveMountHandler::~ArchiveMountHandler()
{
    // Unregistered before the inner handler goes, so the file system cannot route a path to a
    // half-destroyed object.
    if (m_Registered && HasFileSystem())
        GetFileSystem()->UnregisterHandler(this);
    DeleteFileObject(m_ArchiveHandler, kFileSystemCategory);
}

bool ArchiveMountHandler::AddArchive(PackageArchive* archive)
{
    FileSystem* fileSystem = GetFileSystem();
    if (!m_Registered && fileSystem)
    {
        fileSystem->RegisterHandler(this);
        m_Registered = true;
    }
    if (!m_ArchiveHandler)
        m_ArchiveHandler = NewFileObject<ArchiveHandler>(kFileSystemCategory, 59, m_Prefix.c_str());
    const bool result = m_ArchiveHandler && m_ArchiveHandler->AddArchive(archive);
    // Undoes the registration only when no archive is left, so a failed add does not cut off those
    // already served.
    if (!result && m_Registered && (!m_ArchiveHandler || !m_ArchiveHandler->HasArchives()))
    {
        if (fileSystem)
            fileSystem->UnregisterHandler(this);
        m_Registered = false;
    }
    return result;
}

void ArchiveMountHandler::RemoveArchive(PackageArchive* archive)
{
    if (!m_ArchiveHandler)
        return;
    m_ArchiveHandler->RemoveArchive(archive);
    if (m_Registered && !m_ArchiveHandler->HasArchives())
    {
        if (FileSystem* fileSystem = GetFileSystem())
            fileSystem->UnregisterHandler(this);
        m_Registered = false;
    }
}

bool ArchiveMountHandler::OwnsPath(const char* path)
{
    return std::strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0;
}

bool ArchiveMountHandler::IsAbsolutePath(const char* path)
{
    return OwnsPath(path);
}

void ArchiveMountHandler::ToNativePath(String& out, const char* path)
{
    // A path already under the prefix passes unchanged, which keeps it from being prefixed twice.
    if (IsAbsolutePath(path))
        out = path;
    else
        out = JoinPath(m_Prefix, String(path));
}

void ArchiveMountHandler::AttachEntry(FileEntry& entry)
{
    // Attaches the entry to the inner handler, not to this one. Until the first AddArchive there
    // is none, and the default handler takes it.
    if (m_ArchiveHandler)
        m_ArchiveHandler->AttachEntry(entry);
    else if (FileSystem* fileSystem = GetFileSystem())
        fileSystem->GetDefaultHandler()->AttachEntry(entry);
}
