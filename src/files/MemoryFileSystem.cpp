/*
 * Keeps a tree of files in memory as a flat, sorted map from lower-case path to node; a node
 * without data is a folder. Nodes and streams each hold a counted reference to the data, so it
 * survives the deletion of its node while a stream is open. Open works under m_Lock and stores a
 * stream in the entry; writes then go through that stream without the lock. Copy shares the data
 * and marks both nodes, and the next open for writing clones it. FindNode and FindOrCreateNode
 * take no lock, so their callers hold it.
 */
#include "files/MemoryFileSystem.h"

#include "core/text/PathUtilities.h"

#include <cstring>

// ---- MemoryFileStream ----------------------------------------------------------------------------

MemoryFileStream::MemoryFileStream(MemoryCategory category, FileData* data, int mode)
    : m_Data(data), m_Mode(mode), m_Category(category)
{
    // Data passed in gains a reference; data made here starts with the one that Close gives back.
    if (m_Data)
        m_Data->Retain();
    else
        m_Data = NewFileObject<BlockFileData>(category, 15, category, MemoryFileSystem::kFileBlockSize);
}

MemoryFileStream::~MemoryFileStream()
{
    Close();
}

bool MemoryFileStream::Close()
{
    if (m_Data)
        m_Data->Release(m_Category);
    // Cleared so that the destructor after an explicit Close releases nothing twice, and later
    // calls fail.
    m_Data = nullptr;
    return true;
}

bool MemoryFileStream::ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    if (!m_Data || (m_Mode != 0 && m_Mode != 2))
        return false;
    // At or past the end the read succeeds with 0 bytes and the position stays.
    if (position >= m_Data->GetSize())
        return true;
    bytesRead = m_Data->ReadAt(position, size, buffer);
    m_Position = position + bytesRead;
    return true;
}

bool MemoryFileStream::WriteAt(uint64_t position, uint64_t size, const void* buffer, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    if (!m_Data || m_Mode == 0)
        return false;
    bytesWritten = m_Data->WriteAt(position, size, buffer);
    m_Position = position + bytesWritten;
    return true;
}

bool MemoryFileStream::Seek(int64_t offset, int origin)
{
    if (!m_Data)
        return false;
    // Unsigned sums wrap, so one test rejects both ends: position 5 with offset -10 becomes huge
    // and fails. From the end, offsets count backwards: size 100 with offset 10 gives 90, with -1
    // gives 101 and fails.
    const uint64_t size = m_Data->GetSize();
    uint64_t target;
    if (origin == 2)
        target = m_Position + uint64_t(offset);
    else if (origin == 3)
        target = size - uint64_t(offset);
    else
        target = uint64_t(offset);
    if (target > size)
        return false;
    m_Position = target;
    return true;
}

bool MemoryFileStream::SetLength(uint64_t length)
{
    if (!m_Data || m_Mode == 0)
        return false;
    m_Data->SetLength(length);
    return true;
}

uint64_t MemoryFileStream::GetSize()
{
    return m_Data ? m_Data->GetSize() : 0;
}

// ---- MemoryFileSystem ----------------------------------------------------------------------------

MemoryFileSystem::MemoryFileSystem(const char* prefix) : m_Prefix(prefix)
{
    if (!m_Prefix.empty() && m_Prefix.back() == '/')
        m_Prefix.pop_back();
    // The empty key is the root folder, so the bare prefix exists; Delete and Move refuse it.
    m_Nodes.emplace(String(), NewFileObject<MemoryFileNode>(kFileSystemCategory, 721));
}

MemoryFileSystem::~MemoryFileSystem()
{
    for (auto& item : m_Nodes)
    {
        ReleaseData(*item.second);
        DeleteFileObject(item.second, kFileSystemCategory);
    }
}

void MemoryFileSystem::ReleaseData(MemoryFileNode& node)
{
    if (node.data)
        node.data->Release(kFileSystemCategory);
    node.data = nullptr;
}

// The prefix may stand anywhere; what precedes it is dropped too. With prefix "mem", "mem/Dir/"
// becomes "Dir" and "mem/" becomes empty, the root.
String MemoryFileSystem::PathBelowPrefix(const char* path) const
{
    const char* start = path;
    if (!m_Prefix.empty())
    {
        if (const char* found = std::strstr(path, m_Prefix.c_str()))
            start = found + m_Prefix.size();
    }
    while (*start == '/' || *start == '\\')
        ++start;
    size_t length = std::strlen(start);
    if (length > 0 && (start[length - 1] == '/' || start[length - 1] == '\\'))
        --length;
    return String(start, length);
}

String MemoryFileSystem::KeyOf(const char* path) const
{
    String key = PathBelowPrefix(path);
    // Folding just A to Z byte for byte keeps the key as long as the name, which Move relies on.
    for (char& c : key)
    {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return key;
}

MemoryFileNode* MemoryFileSystem::FindNode(const String& key)
{
    auto found = m_Nodes.find(key);
    return found == m_Nodes.end() ? nullptr : found->second;
}

// An existing node comes back unchanged whatever asFolder says, so callers check its data. Copy
// and Move pass true to get a node without data, which they fill.
MemoryFileNode* MemoryFileSystem::FindOrCreateNode(const char* path, bool asFolder)
{
    const String key = KeyOf(path);
    auto found = m_Nodes.find(key);
    if (found != m_Nodes.end())
        return found->second;
    MemoryFileNode* node = NewFileObject<MemoryFileNode>(kFileSystemCategory, 721);
    // Listings put the prefix before the name themselves: the name keeps only the
    // letter case of the part below it.
    String name = PathBelowPrefix(path);
    // Stored for "Dir/A.txt", whose key is "dir/a.txt"; left empty when both are equal.
    if (!StringEquals(key, name.c_str()))
        node->name = std::move(name);
    if (!asFolder)
        node->data = NewFileObject<BlockFileData>(kFileSystemCategory, 722, kFileSystemCategory, kFileBlockSize);
    m_Nodes.emplace(key, node);
    return node;
}

bool MemoryFileSystem::OwnsPath(const char* path)
{
    // The empty test is needed because strstr finds an empty prefix in every path.
    return !m_Prefix.empty() && std::strstr(path, m_Prefix.c_str()) != nullptr;
}

bool MemoryFileSystem::IsAbsolutePath(const char* path)
{
    return !m_Prefix.empty() && std::strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0;
}

void MemoryFileSystem::ToNativePath(String& out, const char* path)
{
    out = JoinPath(m_Prefix, String(path));
}

bool MemoryFileSystem::Open(FileEntry& entry, int mode, int)
{
    if (entry.RefuseCutPath())
        return false;
    MemoryFileStream* stream = nullptr;
    {
        ScopedLock lock(m_Lock);
        if (mode == 0)
        {
            MemoryFileNode* node = FindNode(KeyOf(entry.path));
            // State 2 marks an open writer, which shuts out readers and other writers.
            if (!node || (node->data && node->openState == 2))
                return false;
            node->openState = 1;
            stream = NewFileObject<MemoryFileStream>(kFileSystemCategory, 140, kFileSystemCategory, node->data, 0);
        }
        else if (mode >= 1 && mode <= 3)
        {
            MemoryFileNode* node = FindOrCreateNode(entry.path, false);
            if (!node->data || node->openState == 2)
                return false;
            if (node->shared)
            {
                // Cloned before the release, since the node's reference may be the last. Streams
                // already reading keep the old data through their own reference.
                FileData* clone = node->data->Clone();
                ReleaseData(*node);
                node->data = clone;
                node->shared = false;
            }
            node->openState = 2;
            stream =
                NewFileObject<MemoryFileStream>(kFileSystemCategory, 162, kFileSystemCategory, node->data, mode);
            // Mode 1 empties the file, mode 3 starts at its end, mode 2 keeps the contents and
            // allows reading.
            if (mode == 1)
                stream->SetLength(0);
            else if (mode == 3 && !stream->Seek(0, 3))
                stream->Close();
        }
        else
        {
            return false;
        }
    }
    if (!stream->IsOpen())
    {
        DeleteFileObject(stream, kFileSystemCategory);
        entry.error = FileError::Failed;
        return false;
    }
    // Cast to the base first, as StreamOf returns a DataStream and the two addresses may differ.
    entry.openState = reinterpret_cast<uintptr_t>(static_cast<DataStream*>(stream));
    entry.owner = this;
    entry.ioHandler = this;
    return true;
}

bool MemoryFileSystem::WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* buffer,
                               uint64_t& bytesWritten)
{
    bytesWritten = 0;
    DataStream* stream = StreamOf(entry);
    return stream && stream->WriteAt(position, size, buffer, bytesWritten);
}

bool MemoryFileSystem::Close(FileEntry& entry)
{
    DataStream* stream = StreamOf(entry);
    // The stream goes first: its reference would hold the count above 1 below and leave a written
    // node at state 2, closed to later opens.
    if (stream)
        DeleteFileObject(stream, kFileSystemCategory);
    entry.openState = 0;
    entry.error = FileError::None;
    ScopedLock lock(m_Lock);
    if (MemoryFileNode* node = FindNode(KeyOf(entry.path)))
    {
        // A count of 1 is the node's own reference; another open stream or a copy leaves the state
        // alone.
        if (!node->data || node->data->GetRefCount() == 1)
            node->openState = 8;
    }
    return true;
}

uint64_t MemoryFileSystem::GetSize(FileEntry& entry)
{
    // An open entry answers from its stream, even after its node was deleted.
    if (DataStream* stream = StreamOf(entry))
        return stream->GetSize();
    ScopedLock lock(m_Lock);
    MemoryFileNode* node = FindNode(KeyOf(entry.path));
    return node && node->data ? node->data->GetSize() : 0;
}

bool MemoryFileSystem::Exists(FileEntry& entry)
{
    ScopedLock lock(m_Lock);
    return FindNode(KeyOf(entry.path)) != nullptr;
}

bool MemoryFileSystem::IsDirectory(FileEntry& entry)
{
    ScopedLock lock(m_Lock);
    MemoryFileNode* node = FindNode(KeyOf(entry.path));
    return node && !node->data;
}

bool MemoryFileSystem::IsInUse(FileEntry& entry)
{
    ScopedLock lock(m_Lock);
    MemoryFileNode* node = FindNode(KeyOf(entry.path));
    // Readers set state 1 and do not count.
    return node && node->data && node->openState == 2;
}

void MemoryFileSystem::GetLastWriteTime(FileTime& out, FileEntry& entry)
{
    ScopedLock lock(m_Lock);
    MemoryFileNode* node = FindNode(KeyOf(entry.path));
    out = node ? node->lastWriteTime : FileTime{};
}

bool MemoryFileSystem::SetFlags(FileEntry& entry, uint32_t mask, uint32_t values)
{
    ScopedLock lock(m_Lock);
    MemoryFileNode* node = FindNode(KeyOf(entry.path));
    if (!node)
        return false;
    // Flags 5 with mask 4 and values 0 give 1; bits of values outside the mask are set too.
    node->flags = values | (node->flags & ~mask);
    return true;
}

bool MemoryFileSystem::IsHidden(FileEntry& entry)
{
    ScopedLock lock(m_Lock);
    MemoryFileNode* node = FindNode(KeyOf(entry.path));
    return node && (node->flags & 4);
}

// Fills out in any case; the result tells whether the parent has a node, as creating a file makes
// none for it.
bool MemoryFileSystem::GetParentFolder(FileEntry& entry, String& out)
{
    out = DirectoryOfPath(String(entry.path));
    ScopedLock lock(m_Lock);
    return FindNode(KeyOf(out.c_str())) != nullptr;
}

bool MemoryFileSystem::CreateEmptyFile(FileEntry& entry)
{
    if (entry.RefuseCutPath())
        return false;
    ScopedLock lock(m_Lock);
    // Check and creation share one lock, so two threads cannot both succeed.
    if (FindNode(KeyOf(entry.path)))
        return false;
    FindOrCreateNode(entry.path, false);
    return true;
}

bool MemoryFileSystem::CreateDirectory(FileEntry& entry)
{
    if (entry.RefuseCutPath())
        return false;
    const char* path = entry.path;
    if (path[0] == '/' && path[1] != '/')
        ++path;
    ScopedLock lock(m_Lock);
    if (FindNode(KeyOf(path)))
        return false;
    FindOrCreateNode(path, true);
    return true;
}

bool MemoryFileSystem::Delete(FileEntry& entry, bool recursive)
{
    if (entry.RefuseCutPath())
        return false;
    ScopedLock lock(m_Lock);
    const String key = KeyOf(entry.path);
    auto found = m_Nodes.find(key);
    if (key.empty() || found == m_Nodes.end())
        return false;
    if (!found->second->data)
    {
        // Descendants continue the key with a separator; "dir2" beside "dir" is not one.
        DynamicArray<MemoryFileNode*> doomed(kFileSystemCategory);
        // Keys starting with the folder's key form one run, but strangers mix in: "dir-b" sorts
        // between "dir" and "dir/x", so each next character is tested.
        auto it = std::next(found);
        auto first = it;
        for (; it != m_Nodes.end() && it->first.compare(0, key.size(), key) == 0; ++it)
        {
            const char next = it->first.size() > key.size() ? it->first[key.size()] : 0;
            if (next == '/' || next == '\\')
                doomed.PushBack(it->second);
        }
        // Refusing before the first erasure leaves the tree whole.
        if (!doomed.empty() && !recursive)
            return false;
        for (it = first; it != m_Nodes.end() && it->first.compare(0, key.size(), key) == 0;)
        {
            const char next = it->first.size() > key.size() ? it->first[key.size()] : 0;
            if (next == '/' || next == '\\')
            {
                ReleaseData(*it->second);
                DeleteFileObject(it->second, kFileSystemCategory);
                it = m_Nodes.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
    ReleaseData(*found->second);
    DeleteFileObject(found->second, kFileSystemCategory);
    m_Nodes.erase(found);
    return true;
}

bool MemoryFileSystem::Copy(FileEntry& source, FileEntry& destination)
{
    if (destination.RefuseCutPath())
        return false;
    ScopedLock lock(m_Lock);
    MemoryFileNode* from = FindNode(KeyOf(source.path));
    // An active writer's changes would show up in the copy, so its file is refused.
    if (!from || !from->data || from->openState == 2)
        return false;
    MemoryFileNode* to = FindOrCreateNode(destination.path, true);
    if (to == from)
        return true;
    ReleaseData(*to);
    // No bytes are copied. Both nodes need the mark, as either may be the first opened for
    // writing.
    from->data->Retain();
    to->data = from->data;
    from->shared = true;
    to->shared = true;
    return true;
}

bool MemoryFileSystem::Move(FileEntry& source, FileEntry& destination)
{
    if (source.RefuseCutPath() || destination.RefuseCutPath())
        return false;
    ScopedLock lock(m_Lock);
    const String sourceKey = KeyOf(source.path);
    const String destinationKey = KeyOf(destination.path);
    MemoryFileNode* from = FindNode(sourceKey);
    MemoryFileNode* existing = FindNode(destinationKey);
    // The destination must be free or a file without a writer. Changing just the letter case is
    // refused, since both paths give one node.
    if (sourceKey.empty() || !from || (existing && !existing->data) || existing == from ||
        (existing && existing->openState == 2))
        return false;
    // The source and, for a folder, everything below it; nothing moves while any is being written.
    StringArray keys;
    // Gathered up front because the moving loop adds and erases nodes in the same map.
    keys.push_back(sourceKey);
    if (!from->data)
    {
        String below = sourceKey;
        below.push_back('/');
        for (auto it = m_Nodes.lower_bound(below); it != m_Nodes.end() && it->first.compare(0, below.size(), below) == 0;
             ++it)
            keys.push_back(it->first);
    }
    for (const String& key : keys)
    {
        MemoryFileNode* node = FindNode(key);
        if (node->data && node->openState == 2)
            return false;
    }
    for (const String& key : keys)
    {
        auto it = m_Nodes.find(key);
        MemoryFileNode* node = it->second;
        // The part below the source in the letter case the node was made with
        // (a name is as long as its key).
        const String& name = node->name.empty() ? key : node->name;
        // Moving "Dir" to "New" skips 3 characters of "Dir/Sub/A.txt" and gives "New/Sub/A.txt";
        // the source itself appends nothing.
        String target(destination.path);
        target.append(name.data() + sourceKey.size(), name.size() - sourceKey.size());
        MemoryFileNode* to = FindOrCreateNode(target.c_str(), true);
        ReleaseData(*to);
        to->shared = false;
        to->data = node->data;
        to->lastWriteTime = node->lastWriteTime;
        to->flags = node->flags;
        to->shared = node->shared;
        // The reference was handed over without Retain, so the old node must give up its pointer.
        node->data = nullptr;
        DeleteFileObject(node, kFileSystemCategory);
        m_Nodes.erase(it);
    }
    return true;
}

bool MemoryFileSystem::Enumerate(FileEntry& directory, FileListing& listing, bool recursive, void*,
                                 uint32_t filter)
{
    ScopedLock lock(m_Lock);
    // Rows carry the prefix when the caller's path began with it.
    const bool withPrefix = IsAbsolutePath(directory.path);
    const String key = KeyOf(directory.path);
    NodeMap::iterator it;
    String below;
    if (key.empty())
    {
        it = m_Nodes.begin();
    }
    else
    {
        if (!FindNode(key))
            return false;
        // The slash keeps "dir2" out of a listing of "dir"; with sorted keys the first one lacking
        // this start ends the walk.
        below = key;
        below.push_back('/');
        it = m_Nodes.lower_bound(below);
    }
    for (; it != m_Nodes.end(); ++it)
    {
        const String& candidate = it->first;
        if (candidate.empty())
            continue;
        if (!below.empty() && candidate.compare(0, below.size(), below) != 0)
            break;
        // Another slash means a deeper level: below "dir/" the search from 4 keeps "dir/a.txt" and
        // skips "dir/sub/b.txt".
        if (!recursive && candidate.find('/', below.size()) != String::npos)
            continue;
        const MemoryFileNode& node = *it->second;
        const String& name = node.name.empty() ? candidate : node.name;
        String path;
        if (withPrefix)
        {
            path = m_Prefix;
            path.push_back('/');
        }
        path.append(name);
        // Cutting a longer path would name another file, so the row is left out.
        if (path.size() > kFilePathMaxLength)
            continue;
        FileInfoRecord& row = AppendListingRow(listing);
        std::memcpy(row.path, path.c_str(), path.size() + 1);
        row.lastWriteTime = node.lastWriteTime;
        row.isDirectory = node.data == nullptr;
        KeepLastListingRow(listing, filter);
    }
    return true;
}

// A path "dir/a.txt" gives 4, no separator gives 0, a trailing separator gives the full length.
uint32_t MemoryFileSystem::GetNameOffset(const char* path)
{
    const char* name = path;
    for (const char* c = path; *c; ++c)
    {
        if (*c == '/' || *c == '\\')
            name = c + 1;
    }
    return uint32_t(name - path);
}

bool MemoryFileSystem::IsLink(FileEntry& entry)
{
    ScopedLock lock(m_Lock);
    (void)entry;
    return false;
}

// Refused for every mode; Open keeps writers apart through openState.
bool MemoryFileSystem::Lock(FileEntry& entry, int)
{
    ScopedLock lock(m_Lock);
    (void)entry;
    return false;
}

bool MemoryFileSystem::Touch(FileEntry&)
{
    return false;
}

void BindEntryToMemoryBuffer(FileEntry& entry, MemoryCategory category, int mode, void* buffer, uint32_t size,
                             bool takeOwnership)
{
    FlatFileData* data = NewFileObject<FlatFileData>(category, 129, category, buffer, size, takeOwnership);
    MemoryFileStream* stream = NewFileObject<MemoryFileStream>(category, 130, category, data, mode);
    // Gives back the creation reference; the stream now holds the data alone, so closing it frees
    // the data.
    data->Release(category);
    BindEntryToStream(entry, category, stream, true);
}

void OpenMemoryFile(FileEntry& entry, MemoryCategory category, const void* bytes, uint32_t size)
{
    // Mode 0 makes the stream refuse WriteAt and SetLength, so dropping const lets nobody change
    // the bytes through it; the caller keeps owning them.
    BindEntryToMemoryBuffer(entry, category, 0, const_cast<void*>(bytes), size, false);
}
