#pragma once

#include "files/FileSystemHandler.h"

// Several handlers presented as one; the child added last is asked first.
// Children are not owned.
class CompositeHandler : public FileSystemHandler
{
public:
    void AddChild(FileSystemHandler* handler);
    uint32_t GetChildCount() const { return m_Handlers.size(); }

    bool Open(FileEntry& entry, int mode, int flags) override;
    // An entry that a child opened is that child's; one still here was never
    // opened, and closing it has nothing to do.
    bool Close(FileEntry& entry) override;
    uint64_t GetSize(FileEntry& entry) override;
    bool OwnsPath(const char* path) override;
    void ToNativePath(String& out, const char* path) override;
    bool IsAbsolutePath(const char* path) override;
    bool GetParentFolder(FileEntry& entry, String& out) override;
    uint32_t GetNameOffset(const char* path) override;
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
    void GetContentId(uint8_t out[16], FileEntry& entry) override;
    bool ExistsUnlessExcluded(FileEntry& entry, int excluded) override;
    bool Enumerate(FileEntry& directory, FileListing& listing, bool recursive, void* passThrough,
                   uint32_t filter) override;
    bool Exists(FileEntry& entry) override;
    const char* GetHandlerName() override { return "composite"; }

private:
    // The child that has the entry, last first; null when none has it.
    FileSystemHandler* ChildWith(FileEntry& entry);

    DynamicArray<FileSystemHandler*> m_Handlers{kFileSystemCategory};
};
