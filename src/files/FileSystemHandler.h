#pragma once

#include "core/containers/String.h"
#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "core/text/FileTime.h"

#include <cstdint>
#include <new>
#include <utility>

constexpr MemoryCategory kFileSystemCategory = MemoryCategory(54);
constexpr MemoryCategory kFileListsCategory = MemoryCategory(68);

// Objects of the file layer live in memory-manager blocks of their category.
template <class T, class... Arguments>
T* NewFileObject(MemoryCategory category, int sourceLine, Arguments&&... arguments)
{
    void* block = AllocateTagged(sizeof(T), category, 16, "", sourceLine);
    if (!block)
        return nullptr;
    return new (block) T(std::forward<Arguments>(arguments)...);
}
template <class T>
void DeleteFileObject(T* object, MemoryCategory category)
{
    if (!object)
        return;
    object->~T();
    FreeTagged(object, category);
}

enum class FileError : int32_t
{
    None = 0,
    NotFound = 2,
    AccessDenied = 9,     // also sharing and lock violations: callers may retry
    DifferentHandler = 10, // the two entries of a copy or move belong to different handlers or devices
    Failed = 14,
    NotSupported = 15,
};

constexpr uint32_t kFilePathCapacity = 1040;
constexpr uint32_t kFilePathMaxLength = kFilePathCapacity - 1;

class FileSystemHandler;
class FileHandle;

// A path and the handler that owns it. The path is held in place (no heap) and
// cut at 1,039 bytes; a cut path names another file than the caller meant, so
// an entry whose path was cut refuses to open, create, delete or move.
class FileEntry
{
public:
    FileEntry() { Clear(); }
    explicit FileEntry(const char* path);
    FileEntry(const FileEntry& other);
    FileEntry& operator=(const FileEntry& other);
    ~FileEntry() { Release(); }

    void Clear();
    void SetPath(const char* path);
    void CopyFrom(const FileEntry& other);
    void Assign(const FileEntry& other);
    // Lets go of the handlers (the owner is told).
    void Release();

    bool Exists();
    bool IsDirectory();
    bool IsExistingDirectory();
    bool SetFlags(uint32_t mask, uint32_t values);
    bool CreateEmptyFile();
    bool CreateDirectory();
    bool Delete(bool recursive);
    bool IsInUse();
    uint64_t GetSize();
    bool MoveTo(FileEntry& destination);
    bool Lock(int mode, FileHandle* handle = nullptr);

    // False, with error 14, when the path was cut.
    bool RefuseCutPath();
    bool IsPathCut() const { return m_PathCut; }
    // Points the entry at an I/O handler only (streams): no owner.
    void BindIoHandler(FileSystemHandler* handler);

    char path[kFilePathCapacity];
    FileSystemHandler* owner;
    FileSystemHandler* ioHandler;
    // The I/O handler's state of the open file; pointer-sized since handlers keep
    // stream addresses here.
    uintptr_t openState;
    FileError error;

private:
    void LetGo();
    bool m_PathCut;
};

// One row of a directory listing.
struct FileInfoRecord
{
    char path[kFilePathCapacity];
    FileTime lastWriteTime;
    uint8_t isDirectory;
    uint8_t isLink;
    uint8_t isHidden;
};
using FileListing = DynamicArray<FileInfoRecord>;

// Set bits drop rows.
namespace EnumerateFilter
{
constexpr uint32_t HiddenFiles = 0x02;
constexpr uint32_t HiddenDirectories = 0x04;
constexpr uint32_t VisibleFiles = 0x08;
constexpr uint32_t VisibleDirectories = 0x10;
constexpr uint32_t ReservedNames = 0x20;  // leading '.', the reserved name, the backup suffix
constexpr uint32_t TemporaryFiles = 0x40; // files with the temporary suffix
} // namespace EnumerateFilter

constexpr const char* kReservedListingName = "cvs";
constexpr char kReservedListingSuffix = '~';
constexpr const char* kTemporaryListingSuffix = ".tmp";

bool ShouldSkipListedEntry(const FileInfoRecord& row, const char* lastComponent, uint32_t filter);
// Appends a row (the listing doubles, at least to 1) and returns it zeroed.
FileInfoRecord& AppendListingRow(FileListing& listing);
// Drops the last row again when the filter rejects it; true when it stays.
bool KeepLastListingRow(FileListing& listing, uint32_t filter);

// A family of paths served one way: the disk, memory, an archive. Operations it
// does not implement answer NotSupported (15) and false or 0.
class FileSystemHandler
{
public:
    virtual ~FileSystemHandler() = default;

    // I/O, always called on the entry's ioHandler.
    virtual bool Open(FileEntry& entry, int mode, int flags);
    virtual bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead);
    virtual bool ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead);
    virtual bool Write(FileEntry& entry, uint64_t size, const void* buffer, uint64_t& bytesWritten);
    virtual bool WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* buffer,
                         uint64_t& bytesWritten);
    virtual bool Close(FileEntry& entry);
    // origin 2 current position, 3 end, anything else the start.
    virtual bool Seek(FileEntry& entry, int64_t offset, int origin);
    virtual uint64_t GetPosition(FileEntry& entry);
    virtual bool SetLength(FileEntry& entry, uint64_t length);
    virtual uint64_t GetSize(FileEntry& entry);

    virtual bool OwnsPath(const char* path);
    virtual void ToNativePath(String& out, const char* path);
    virtual bool IsAbsolutePath(const char* path);
    virtual void AttachEntry(FileEntry& entry);
    virtual void DetachEntry(FileEntry& entry);

    // Everything else is called on the entry's owner.
    virtual bool DeleteTree(FileEntry& entry);
    virtual bool GetParentFolder(FileEntry& entry, String& out);
    // Offset of the file name within the path.
    virtual uint32_t GetNameOffset(const char* path);
    virtual bool IsDirectory(FileEntry& entry);
    virtual bool IsLink(FileEntry& entry);
    virtual bool IsHidden(FileEntry& entry);
    virtual void GetLastWriteTime(FileTime& out, FileEntry& entry);
    virtual bool IsInUse(FileEntry& entry);
    virtual bool GetCanonicalEntry(FileEntry& entry, FileEntry& out);
    virtual bool SetFlags(FileEntry& entry, uint32_t mask, uint32_t values);
    virtual bool CreateEmptyFile(FileEntry& entry);
    virtual bool CreateDirectory(FileEntry& entry);
    virtual bool Delete(FileEntry& entry, bool recursive);
    // Removes the tree and answers true whatever happened.
    virtual bool ClearTree(FileEntry& entry);
    virtual bool MoveAllowingCopy(FileEntry& source, FileEntry& destination);
    virtual bool Lock(FileEntry& entry, int mode);
    virtual bool Copy(FileEntry& source, FileEntry& destination);
    virtual bool Move(FileEntry& source, FileEntry& destination);
    virtual void GetContentId(uint8_t out[16], FileEntry& entry);
    // False when excluded is non-zero, else Exists.
    virtual bool ExistsUnlessExcluded(FileEntry& entry, int excluded);
    virtual bool Enumerate(FileEntry& directory, FileListing& listing, bool recursive, void* passThrough,
                           uint32_t filter);
    virtual bool Touch(FileEntry& entry);
    virtual bool Exists(FileEntry& entry);
    virtual bool MoveToRecycleBin(FileEntry& entry);
    virtual bool WriteFileAtomically(FileEntry& entry, const void* buffer, uint64_t size);

    virtual void GetExecutablePath(String& out);
    virtual void GetExecutableFolder(String& out);
    virtual void GetDataFolder(String& out);
    virtual void GetManagedFolder(String& out);
    virtual void GetCacheFolder(String& out);
    virtual void GetUserDataFolder(String& out);
    virtual void GetTemporaryFolder(String& out);
    virtual void GetLastErrorText(String& out);
    virtual int GetLastError();
    virtual bool GetFreeSpace(const char* path, uint64_t& bytes);
    virtual int StoreLastError(bool success);
    virtual const char* GetHandlerName();

    // An entry bound to this handler for I/O only (no owner) holds one of these
    // per copy, so that a handler serving such entries lives as long as they do.
    virtual void RetainIoBinding() {}
    virtual void ReleaseIoBinding() {}

protected:
    // For operations a handler does not implement.
    static bool Unsupported(FileEntry& entry)
    {
        entry.error = FileError::NotSupported;
        return false;
    }
};
