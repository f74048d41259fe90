#pragma once

#include "core/containers/HashMap.h"
#include "core/containers/StringArray.h"
#include "core/sync/CriticalSection.h"
#include "files/FileSystemHandler.h"
#include "files/StreamHandler.h"

#include <map>
#include <utility>

class PackageArchive;
struct ArchiveNode;

// djb2 over the bytes of a string key.
struct Djb2StringHasher
{
    size_t operator()(const String& key) const
    {
        uint32_t hash = 5381;
        for (char c : key)
            hash = (hash * 33) ^ uint8_t(c);
        return hash;
    }
};

// Serves the nodes of one or more archive files as read-only files and folders
// under a path prefix. Every node path, after its archive's display name, is one
// key of an ordered map; a later archive's node answers for a key both hold.
// Node paths are only ever keys here, never paths on a disk.
class ArchiveHandler : public DataStreamIoHandler
{
public:
    explicit ArchiveHandler(const char* prefix);
    ~ArchiveHandler() override;

    // Opens and adds one archive file; false when it does not open or is mounted already.
    bool OpenArchive(const char* path, const char* displayName = nullptr);
    bool AddArchive(PackageArchive* archive);
    bool RemoveArchive(PackageArchive* archive);
    bool HasArchives();
    std::pair<PackageArchive*, const ArchiveNode*> FindNode(const char* path);
    const String& GetPrefix() const { return m_Prefix; }

    bool OwnsPath(const char* path) override;
    bool IsAbsolutePath(const char* path) override;
    void ToNativePath(String& out, const char* path) override;
    bool Exists(FileEntry& entry) override;
    bool IsDirectory(FileEntry& entry) override;
    bool GetParentFolder(FileEntry& entry, String& out) override;
    bool Enumerate(FileEntry& directory, FileListing& listing, bool recursive, void* passThrough,
                   uint32_t filter) override;
    bool Open(FileEntry& entry, int mode, int flags) override;
    bool Close(FileEntry& entry) override;
    uint64_t GetSize(FileEntry& entry) override;
    const char* GetHandlerName() override { return "archive"; }

private:
    using Key = String;
    using NodeMap = std::map<Key, std::pair<PackageArchive*, const ArchiveNode*>, StringLess,
                             StandardAllocator<std::pair<const Key, std::pair<PackageArchive*, const ArchiveNode*>>,
                                               MemoryCategory(54)>>;

    String KeyOf(const char* path) const;
    void AddArchiveLocked(PackageArchive* archive);

    String m_Prefix;
    DynamicArray<PackageArchive*> m_Archives{kFileListsCategory};
    HashMap<String, PackageArchive*, Djb2StringHasher, std::equal_to<String>, MemoryCategory(54)> m_ArchivesByPath;
    CriticalSection m_Lock;
    NodeMap m_NodesByPath;
};

// Reads one node of an archive as a stream; holds the archive (and its file open) while it lives.
class ArchiveEntryStream : public DataStream
{
public:
    ArchiveEntryStream(PackageArchive* archive, const ArchiveNode* node);
    ~ArchiveEntryStream() override;

    bool IsOpen() override { return m_Archive != nullptr; }
    bool Close() override;
    bool ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead) override;
    bool Seek(int64_t offset, int origin) override;
    uint64_t GetSize() override;

private:
    PackageArchive* m_Archive;
    const ArchiveNode* m_Node;
};
