#pragma once

#include "core/containers/StringArray.h"
#include "core/sync/CriticalSection.h"
#include "files/FileData.h"
#include "files/StreamHandler.h"

#include <map>

// An open memory file: a stream over its FileData.
class MemoryFileStream : public DataStream
{
public:
    // mode 0 read, 1 write after truncating, 2 read and write, 3 append. Without
    // data a new empty BlockFileData is made.
    MemoryFileStream(MemoryCategory category, FileData* data, int mode);
    ~MemoryFileStream() override;

    bool IsOpen() override { return m_Data != nullptr; }
    bool Close() override;
    bool ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead) override;
    bool WriteAt(uint64_t position, uint64_t size, const void* buffer, uint64_t& bytesWritten) override;
    bool Seek(int64_t offset, int origin) override;
    bool SetLength(uint64_t length) override;
    uint64_t GetSize() override;
    FileData* GetFileData() const { return m_Data; }

private:
    FileData* m_Data;
    int m_Mode;
    MemoryCategory m_Category;
};

struct MemoryFileNode
{
    FileData* data = nullptr; // null for a folder
    FileTime lastWriteTime;
    int32_t openState = 8;    // 8 closed, 1 reading, 2 writing
    uint32_t flags = 0;
    bool shared = false;
    String name;              // the path given at creation, when it differs from the key
};

// Files and folders in memory under a path prefix. Keys ignore ASCII letter
// case; listings show the case used at creation.
class MemoryFileSystem : public DataStreamIoHandler
{
public:
    static constexpr uint32_t kFileBlockSize = 65536;

    explicit MemoryFileSystem(const char* prefix);
    ~MemoryFileSystem() override;

    bool OwnsPath(const char* path) override;
    bool IsAbsolutePath(const char* path) override;
    void ToNativePath(String& out, const char* path) override;
    bool Open(FileEntry& entry, int mode, int flags) override;
    bool WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* buffer,
                 uint64_t& bytesWritten) override;
    bool Close(FileEntry& entry) override;
    uint64_t GetSize(FileEntry& entry) override;
    bool Exists(FileEntry& entry) override;
    bool IsDirectory(FileEntry& entry) override;
    bool IsInUse(FileEntry& entry) override;
    void GetLastWriteTime(FileTime& out, FileEntry& entry) override;
    bool SetFlags(FileEntry& entry, uint32_t mask, uint32_t values) override;
    bool IsHidden(FileEntry& entry) override;
    bool GetParentFolder(FileEntry& entry, String& out) override;
    bool CreateEmptyFile(FileEntry& entry) override;
    bool CreateDirectory(FileEntry& entry) override;
    bool Delete(FileEntry& entry, bool recursive) override;
    bool Copy(FileEntry& source, FileEntry& destination) override;
    bool Move(FileEntry& source, FileEntry& destination) override;
    bool Enumerate(FileEntry& directory, FileListing& listing, bool recursive, void* passThrough,
                   uint32_t filter) override;
    uint32_t GetNameOffset(const char* path) override;
    bool IsLink(FileEntry& entry) override;
    bool Lock(FileEntry& entry, int mode) override;
    bool Touch(FileEntry& entry) override;
    const char* GetHandlerName() override { return "memory"; }

    String KeyOf(const char* path) const;
    // The part of a path below the prefix and its slashes, in the path's own case.
    String PathBelowPrefix(const char* path) const;
    const String& GetPrefix() const { return m_Prefix; }

private:
    using NodeMap = std::map<String, MemoryFileNode*, StringLess,
                             StandardAllocator<std::pair<const String, MemoryFileNode*>, kFileSystemCategory>>;

    MemoryFileNode* FindNode(const String& key);
    MemoryFileNode* FindOrCreateNode(const char* path, bool asFolder);
    static void ReleaseData(MemoryFileNode& node);

    NodeMap m_Nodes;
    CriticalSection m_Lock;
    String m_Prefix;
};

// Reads or writes a caller's buffer like a file: open a FileHandle on the entry.
void BindEntryToMemoryBuffer(FileEntry& entry, MemoryCategory category, int mode, void* buffer, uint32_t size,
                             bool takeOwnership);
// A read-only file entry over bytes the caller keeps alive while the entry is open.
void OpenMemoryFile(FileEntry& entry, MemoryCategory category, const void* bytes, uint32_t size);
