#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/sync/CriticalSection.h"
#include "core/threads/Thread.h"
#include "files/FileSystemHandler.h"
#include "math/Hash128.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>

// One cache folder below the cache root: one sub-folder per entry, a small text info file
// in the cache and in every entry, and a lock file in each entry while a package reads it.
constexpr const char* kCacheInfoFileName = "__info";
constexpr const char* kCacheLockFileName = "__lock";
// An entry's source name is cut before this character (a query or a fragment of a URL).
constexpr char kCacheEntryNameSeparator = '?';
constexpr int32_t kMaximumExpirationDelay = 12960000; // 150 days
constexpr int kLineExpirationDelayTooLong = 315;

// The file a download is cached under: the 40-digit SHA-1 of its URL, its
// expected size and its version, so that a new version or size is a new entry.
String DiskCacheFileName(const String& url, uint64_t expectedSize, uint64_t version);

// The numbers of the info files; false for an unreadable or invalid file.
bool ReadEntryInfoFile(const String& folder, int64_t* outTime, StringArray* outNames);
// Bytes written, 0 when the file could not be written.
uint64_t WriteEntryInfoFile(const String& folder, const StringArray& names, int64_t time);
uint64_t WriteEntryInfoFileNow(const String& folder, const StringArray& names);
bool ReadCacheInfoFile(const String& folder, int64_t* outExpiry, int64_t* outOldest);
// The bytes of every file below the folder; 0 for anything but a listable folder.
int64_t GetFolderSize(const String& folder);
// Seconds since 1970.
int64_t GetCacheTimeNow();

class DiskCache
{
public:
    struct EntryRecord
    {
        String folder;
        // 64 bits: entries of 2 GiB and more are counted whole.
        int64_t size = 0;
        // The number after the last '@' of the folder's name, 0 without one.
        int32_t tag = 0;
        int64_t time = 0;
    };
    // Oldest first; equal times keep their insertion order (a multiset inserts after its equals).
    struct OlderFirst
    {
        bool operator()(const EntryRecord& a, const EntryRecord& b) const { return a.time < b.time; }
    };
    using EntrySet = std::multiset<EntryRecord, OlderFirst, StandardAllocator<EntryRecord, kFileListsCategory>>;
    using InUseMap = std::map<String, FileEntry*, std::less<String>,
                              StandardAllocator<std::pair<const String, FileEntry*>, kFileListsCategory>>;

    DiskCache();
    ~DiskCache();
    DiskCache(const DiskCache&) = delete;
    DiskCache& operator=(const DiskCache&) = delete;

    bool Open(const String& name, bool startThread);
    void Close();
    void WriteInfo(bool renew);
    void SetExpirationDelay(int32_t seconds);
    bool Clear();

    // The text after the last '/', cut before the separator, plus the hash in brackets when it
    // is not zero, as 40 SHA-1 hex digits: the same file with the same hash from any host
    // maps to one entry.
    static String MakeEntryName(const String& name, const Hash128& hash);

    // Cache root / name / relative path; with create the folder is made (empty on failure).
    String GetEntryFolder(const String& relativePath, bool create) const;
    String GetFolder() const;
    int64_t GetAvailableSpace();
    // Evicts the least recently used entries until the quota has room for the bytes.
    bool ReserveSpace(uint64_t bytes);
    // The same, counting the free space of the volume too.
    bool FreeSpaceFor(uint64_t bytes);
    void AddEntry(const String& folder, int64_t size);
    void TouchEntry(const String& folder, int64_t time);
    void MarkInUse(const String& folder);
    void ReleaseInUse(const String& folder);
    bool IsMarkedInUse(const String& folder);

    const String& GetName() const { return m_Name; }
    void SetName(const String& name) { m_Name = name; }
    bool IsReady() const { return m_Ready.load(std::memory_order_acquire) != 0; }
    uint8_t GetReadyByte() const { return m_Ready.load(std::memory_order_acquire); }
    int64_t GetExpiryTime() const { return m_ExpiryTime; }
    int64_t GetUsedBytes() const { return m_UsedBytes.load(std::memory_order_relaxed); }
    int64_t GetMaximumBytes() const { return m_MaximumBytes.load(std::memory_order_relaxed); }
    void SetMaximumBytes(int64_t bytes) { m_MaximumBytes.store(bytes, std::memory_order_relaxed); }
    int64_t GetAllowedMaximumBytes() const { return m_AllowedMaximumBytes; }
    void SetQuota(int64_t bytes)
    {
        m_MaximumBytes = bytes;
        m_AllowedMaximumBytes = bytes;
    }
    int32_t GetExpirationDelay() const { return m_ExpirationDelay; }
    // A copy of the records, oldest first.
    void CopyEntries(EntrySet& out);
    // Blocks until the index thread has ended.
    void WaitForIndex();

private:
    static void* IndexWorker(void* self);
    void StopIndexThread();
    // Deletes records' folders from the oldest on until freed covers bytes. Under the lock.
    int64_t EvictLocked(int64_t needed);

    String m_Name;
    int64_t m_ExpiryTime = 0x7fffffff;
    std::atomic<int64_t> m_UsedBytes{0};
    std::atomic<int64_t> m_MaximumBytes{0x7fffffffffffffff};
    int64_t m_AllowedMaximumBytes = 0x7fffffffffffffff;
    int32_t m_ExpirationDelay = kMaximumExpirationDelay;
    Thread m_IndexThread;
    CriticalSection m_Lock;
    std::atomic<uint8_t> m_Ready{0};
    EntrySet m_Entries;
    InUseMap m_InUse;
};
