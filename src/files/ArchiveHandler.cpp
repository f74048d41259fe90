/*
 * Serves archive nodes as files by looking paths up in one ordered map, whose keys are an
 * archive's display name followed by the node path. KeyOf strips the handler's prefix from an
 * incoming path, and the result finds an archive and node pair. Open wraps that pair in an
 * ArchiveEntryStream, which keeps the archive referenced and acquired until it is closed. The
 * archive list and the node map are shared state under m_Lock, and the map points into the
 * archives' own nodes, so an archive has to outlive its entries there.
 */
#include "files/ArchiveHandler.h"

#include "core/text/PathUtilities.h"
#include "files/PackageArchive.h"

#include <cstring>

namespace {
// Never an archive path: paths do not start with a control character.
const String kDeletedArchiveKey("\x01\x01");
} // namespace

// ---- ArchiveEntryStream ----------------------------------------------------------------------------

ArchiveEntryStream::ArchiveEntryStream(PackageArchive* archive, const ArchiveNode* node)
    : m_Archive(archive), m_Node(node)
{
    // The reference keeps the object alive and Acquire keeps it usable for reading, so both are
    // needed. If Acquire fails the reference is returned and m_Archive becomes null, which is how
    // IsOpen reports the failure.
    m_Archive->Retain();
    if (!m_Archive->Acquire())
    {
        PackageArchive::ReleaseReference(m_Archive);
        m_Archive = nullptr;
    }
}

ArchiveEntryStream::~ArchiveEntryStream()
{
    Close();
}

bool ArchiveEntryStream::Close()
{
    // The null check makes a second call harmless, as when the destructor follows an explicit
    // Close. Release comes before the reference is dropped, since dropping the last one may
    // destroy the archive.
    if (m_Archive)
    {
        m_Archive->Release();
        PackageArchive::ReleaseReference(m_Archive);
        m_Archive = nullptr;
    }
    return true;
}

bool ArchiveEntryStream::ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    // A position equal to the size is accepted and reads 0 bytes successfully; only one beyond it
    // fails. This check also keeps the subtraction below from wrapping. In a node of 100 bytes,
    // asking for 20 at 90 reads 10.
    if (!m_Archive || position > m_Node->size)
        return false;
    const uint64_t count = std::min(size, m_Node->size - position);
    if (count == 0)
    {
        m_Position = position;
        return true;
    }
    uint64_t got = 0;
    // On failure bytesRead stays 0, even if part of the range arrived, and the position is set to
    // where the read began.
    if (!m_Archive->ReadRange(m_Node->offset + position, count, buffer, got))
    {
        m_Position = position;
        return false;
    }
    bytesRead = got;
    m_Position = position + got;
    return true;
}

bool ArchiveEntryStream::Seek(int64_t offset, int origin)
{
    // Origin 2 counts from the current position, 3 back from the end, and others from the start. A
    // negative offset works through unsigned wrap-around: position 10 with -4 gives 6. With origin
    // 3, size 100 and offset 10 give 90.
    uint64_t target;
    if (origin == 2)
        target = m_Position + uint64_t(offset);
    else if (origin == 3)
        target = m_Node->size - uint64_t(offset);
    else
        target = uint64_t(offset);
    // The end itself is refused, unlike in ReadAt, so an empty node accepts no seek. A target that
    // wrapped below zero is huge and fails here too. The position is unchanged on failure.
    if (target >= m_Node->size)
        return false;
    m_Position = target;
    return true;
}

uint64_t ArchiveEntryStream::GetSize()
{
    return m_Node->size;
}

// ---- ArchiveHandler --------------------------------------------------------------------------------

ArchiveHandler::ArchiveHandler(const char* prefix) : m_Prefix(prefix), m_ArchivesByPath(String(), kDeletedArchiveKey)
{
    // Stored without its trailing slash, because Enumerate adds one itself when it joins prefix
    // and key.
    if (!m_Prefix.empty() && m_Prefix.back() == '/')
        m_Prefix.pop_back();
}

ArchiveHandler::~ArchiveHandler()
{
    // Only archives opened by OpenArchive are in this map. Those passed to AddArchive were never
    // retained here and remain the caller's.
    for (auto& item : m_ArchivesByPath)
        PackageArchive::ReleaseReference(item.second);
}

String ArchiveHandler::KeyOf(const char* path) const
{
    const char* rest = path;
    // With the prefix "arc", the paths "arc/x/y", "/x/y" and "x/y" all give the key "x/y".
    if (!m_Prefix.empty() && std::strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0)
        rest += m_Prefix.size();
    if (*rest == '/')
        ++rest;
    return String(rest);
}

bool ArchiveHandler::OpenArchive(const char* path, const char* displayName)
{
    PackageArchive* archive = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
    if (!archive)
        return false;
    if (archive->OpenPath(path, 0) != 0)
    {
        PackageArchive::ReleaseReference(archive);
        return false;
    }
    // Must come before AddArchiveLocked, which builds the keys from the display name.
    archive->SetDisplayName(displayName);
    {
        ScopedLock lock(m_Lock);
        const String key(path);
        // An insert that finds the path already present fails, and the new archive is given up. On
        // success the map takes over the reference the archive was created with.
        if (key.empty() || !m_ArchivesByPath.insert(std::make_pair(key, archive)).second)
        {
            archive->Release();
            PackageArchive::ReleaseReference(archive);
            return false;
        }
        AddArchiveLocked(archive);
    }
    // The file stays closed until an entry is opened.
    archive->Release();
    return true;
}

// The caller holds m_Lock.
void ArchiveHandler::AddArchiveLocked(PackageArchive* archive)
{
    m_Archives.PushBack(archive);
    // A legacy compressed archive has no directory until its first bytes are decoded.
    if (!archive->IsDirectoryReady())
        return;
    const String& name = archive->GetDisplayName();
    for (const ArchiveNode& node : archive->GetNodes())
    {
        String key = name;
        key += node.path;
        // Assignment replaces an earlier archive's node under the same key. The stored address
        // points into the archive's node list, which must therefore not move while the archive is
        // added.
        m_NodesByPath[key] = {archive, &node};
    }
}

bool ArchiveHandler::AddArchive(PackageArchive* archive)
{
    // No reference is taken, so the caller keeps the archive alive until RemoveArchive.
    if (!archive)
        return false;
    ScopedLock lock(m_Lock);
    AddArchiveLocked(archive);
    return true;
}

bool ArchiveHandler::RemoveArchive(PackageArchive* archive)
{
    ScopedLock lock(m_Lock);
    PackageArchive** found = std::find(m_Archives.begin(), m_Archives.end(), archive);
    // An archive that was never added counts as removed.
    if (found == m_Archives.end())
        return true;
    const String& name = archive->GetDisplayName();
    for (const ArchiveNode& node : archive->GetNodes())
    {
        // Rebuilds the keys exactly as AddArchiveLocked did, so the display name must not change
        // in between.
        String key = name;
        key += node.path;
        m_NodesByPath.erase(key);
    }
    m_Archives.Erase(found, found + 1);
    return true;
}

bool ArchiveHandler::HasArchives()
{
    ScopedLock lock(m_Lock);
    return !m_Archives.empty();
}

std::pair<PackageArchive*, const ArchiveNode*> ArchiveHandler::FindNode(const char* path)
{
    const String key = KeyOf(path);
    ScopedLock lock(m_Lock);
    auto found = m_NodesByPath.find(key);
    if (found == m_NodesByPath.end())
        return {nullptr, nullptr};
    // The pair is used after the lock is gone, so it is good only while the archive stays alive.
    return found->second;
}

bool ArchiveHandler::OwnsPath(const char* path)
{
    // Matches the prefix anywhere in the path, while IsAbsolutePath wants it at the start. The
    // empty check matters because strstr finds an empty string in every path.
    return !m_Prefix.empty() && std::strstr(path, m_Prefix.c_str()) != nullptr;
}

bool ArchiveHandler::IsAbsolutePath(const char* path)
{
    return !m_Prefix.empty() && std::strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0;
}

void ArchiveHandler::ToNativePath(String& out, const char* path)
{
    out = JoinPath(m_Prefix, String(path));
}

bool ArchiveHandler::Exists(FileEntry& entry)
{
    return FindNode(entry.path).second != nullptr;
}

bool ArchiveHandler::IsDirectory(FileEntry& entry)
{
    const ArchiveNode* node = FindNode(entry.path).second;
    return node && (node->nodeFlags & ArchiveNodeFlags::Directory);
}

bool ArchiveHandler::GetParentFolder(FileEntry& entry, String& out)
{
    out = DirectoryOfPath(String(entry.path));
    return FindNode(out.c_str()).second != nullptr;
}

bool ArchiveHandler::Enumerate(FileEntry& directory, FileListing& listing, bool recursive, void*, uint32_t filter)
{
    String relative = KeyOf(directory.path);
    if (!relative.empty() && (relative.back() == '/' || relative.back() == '\\'))
        relative.pop_back();
    const bool absolute = IsAbsolutePath(directory.path);
    ScopedLock lock(m_Lock);
    NodeMap::iterator it;
    if (relative.empty())
    {
        it = m_NodesByPath.begin();
    }
    else
    {
        // The folder must be a key of its own. Its descendants sort after it, so the walk starts
        // at the next key and ends at the first one without the shared beginning.
        it = m_NodesByPath.find(relative);
        if (it == m_NodesByPath.end())
            return false;
        ++it;
    }
    const size_t base = relative.empty() ? 0 : relative.size() + 1;
    for (; it != m_NodesByPath.end(); ++it)
    {
        const String& key = it->first;
        if (key.compare(0, relative.size(), relative) != 0)
            break;
        // Keys such as "dir.txt" sort among the children of "dir" but are not in it.
        if (!relative.empty() && (key.size() <= relative.size() || key[relative.size()] != '/'))
            continue;
        // For "dir", base is 4: "dir/a.txt" has no slash from there on and is listed,
        // "dir/sub/a.txt" has one and is left out.
        if (!recursive && std::strchr(key.c_str() + base, '/'))
            continue;
        FileInfoRecord& row = AppendListingRow(listing);
        String path = absolute ? m_Prefix + "/" + key : key;
        const size_t length = std::min<size_t>(path.size(), kFilePathMaxLength);
        std::memcpy(row.path, path.c_str(), length);
        row.path[length] = 0;
        row.isDirectory = (it->second.second->nodeFlags & ArchiveNodeFlags::Directory) ? 1 : 0;
        const char* last = std::strrchr(key.c_str(), '/');
        // The filter needs a filled row, so the row is appended first and taken off again if
        // rejected.
        if (ShouldSkipListedEntry(row, last ? last + 1 : key.c_str(), filter))
            listing.ResizeUninitialized(listing.size() - 1);
    }
    return true;
}

bool ArchiveHandler::Open(FileEntry& entry, int mode, int)
{
    if (mode != 0)
        return false;
    ArchiveEntryStream* stream = nullptr;
    {
        // The lock is held until the stream has retained the archive, so RemoveArchive cannot take
        // the entry out between lookup and retain.
        ScopedLock lock(m_Lock);
        auto found = m_NodesByPath.find(KeyOf(entry.path));
        if (found == m_NodesByPath.end())
            return false;
        stream = NewFileObject<ArchiveEntryStream>(kFileSystemCategory, __LINE__, found->second.first,
                                                   found->second.second);
    }
    if (!stream || !stream->IsOpen())
    {
        DeleteFileObject(stream, kFileSystemCategory);
        entry.error = FileError::Failed;
        return false;
    }
    entry.owner = this;
    entry.ioHandler = this;
    // The entry carries the stream pointer as its state; Close gets it back, deletes it and clears
    // the field.
    entry.openState = reinterpret_cast<uintptr_t>(stream);
    return true;
}

bool ArchiveHandler::Close(FileEntry& entry)
{
    DataStream* stream = StreamOf(entry);
    if (!stream)
        return false;
    DeleteFileObject(stream, kFileSystemCategory);
    entry.openState = 0;
    entry.error = FileError::None;
    return true;
}

uint64_t ArchiveHandler::GetSize(FileEntry& entry)
{
    // An open entry answers from its stream without a lookup. Otherwise a missing path gives 0,
    // the same as an empty file.
    if (DataStream* stream = StreamOf(entry))
        return stream->GetSize();
    const ArchiveNode* node = FindNode(entry.path).second;
    return node ? node->size : 0;
}
