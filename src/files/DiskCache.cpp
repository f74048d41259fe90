/*
 * Keeps a size-limited cache of entry folders on disk, with its records in memory. Open starts a
 * thread that measures the folders found there, drops expired ones and records the rest through
 * AddEntry, ordered by time. Requests for space walk these records from the oldest on and delete
 * folders until enough is free, passing over those marked in use. The records, the marks and the
 * used byte count are shared with the index thread and change under m_Lock; m_Ready tells callers
 * that indexing is over and also tells the thread to stop.
 */
#include "files/DiskCache.h"

#include "platform/common/Identifiers.h"
#include "platform/common/Sha1HexDigest.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "files/CacheFolderManager.h"
#include "files/FileConveniences.h"
#include "files/FileHandle.h"
#include "files/FileSystem.h"
#include "files/FileUtilities.h"

#include <ctime>

namespace {

// Not-content-indexed and the second attribute bit the info files carry.
constexpr uint32_t kInfoFilePathFlags = 2 | 8;

// The non-empty lines of the folder's info file; false when it cannot be read or has none.
bool ReadInfoLines(const String& folder, StringArray& lines)
{
    String text;
    if (!ReadFileToString(text, JoinPath(folder, String(kCacheInfoFileName)).c_str()))
        return false;
    SplitString(text, '\n', lines, 0);
    return !lines.empty();
}

bool WriteInfoText(const String& folder, const String& text)
{
    const String path = JoinPath(folder, String(kCacheInfoFileName));
    File file;
    if (!file.Open(path.c_str(), 1, 3))
        return false;
    SetPathFlags(path.c_str(), kInfoFilePathFlags, kInfoFilePathFlags);
    const bool written = file.Write(text.data(), text.size());
    // Close comes first in the test so that the file is closed even after a failed write. Success
    // needs both.
    return file.Close() && written;
}

int32_t TagOfFolder(const String& folder)
{
    const String last = PathLastComponent(folder);
    // The last '@' counts: a folder named a@1@7 has the tag 7.
    const size_t at = last.rfind('@');
    if (at == String::npos)
        return 0;
    return int32_t(ParseInt64(last.c_str() + at + 1));
}

} // namespace

int64_t GetCacheTimeNow()
{
    return int64_t(std::time(nullptr));
}

// ---- info files ----------------------------------------------------------------------------------

bool ReadEntryInfoFile(const String& folder, int64_t* outTime, StringArray* outNames)
{
    StringArray lines;
    // A negative first line marks an entry's info file. The cache's own file starts with its
    // expiry time there, so this test keeps the two kinds apart.
    if (!ReadInfoLines(folder, lines) || ParseInt64(lines[0].c_str()) >= 0 || lines.size() < 2)
        return false;
    // Stored before the remaining checks, so a caller can get a time even from a call that returns
    // false; AddEntry relies on this. The cast brings the value to the 32 bits that
    // WriteEntryInfoFile writes.
    if (outTime)
        *outTime = int64_t(int32_t(ParseInt64(lines[1].c_str())));
    if (lines.size() < 3)
        return false;
    if (!outNames)
        return true;
    const int64_t count = ParseInt64(lines[2].c_str());
    // A count is never larger than the lines the file holds.
    if (lines.size() < 4)
        return false;
    if (count <= 0)
    {
        outNames->clear();
        return true;
    }
    // The names start at the fourth line, after the marker, the time and the count.
    const size_t available = lines.size() - 3;
    const size_t wanted = size_t(count);
    // A file cut short still gives the names it has: a count of 3 with two name lines copies both
    // and returns false.
    outNames->assign(lines.begin() + 3, lines.begin() + 3 + std::min(wanted, available));
    return available >= wanted;
}

uint64_t WriteEntryInfoFile(const String& folder, const StringArray& names, int64_t time)
{
    // Two names a and b at time 100 give the lines -1, 100, 2, a, b. The reader splits at line
    // ends, so a name must not contain one.
    String text = FormatString("-1\n%d\n%d\n", int(int32_t(time)), int(names.size()));
    for (const String& name : names)
    {
        text.append(name);
        text.push_back('\n');
    }
    // The three header lines make the text longer than zero in every case, so 0 can only mean
    // failure.
    return WriteInfoText(folder, text) ? text.size() : 0;
}

uint64_t WriteEntryInfoFileNow(const String& folder, const StringArray& names)
{
    return WriteEntryInfoFile(folder, names, GetCacheTimeNow());
}

bool ReadCacheInfoFile(const String& folder, int64_t* outExpiry, int64_t* outOldest)
{
    StringArray lines;
    if (!ReadInfoLines(folder, lines))
        return false;
    // Stored before the later lines are checked, and left alone when the file can't be read. Open
    // sets a default first and depends on that.
    if (outExpiry)
        *outExpiry = ParseInt64(lines[0].c_str());
    // A file with the expiry alone is valid; outOldest then keeps the caller's value.
    if (lines.size() == 1)
        return true;
    if (ParseInt64(lines[1].c_str()) < 1 || lines.size() < 3)
        return false;
    if (outOldest)
        *outOldest = ParseInt64(lines[2].c_str());
    return true;
}

namespace {

// The listing's rows are resolved paths already, and say which are folders.
int64_t ResolvedFolderSize(FileSystem& fileSystem, const char* resolved, FileListing& listing)
{
    listing.ResizeUninitialized(0);
    if (!fileSystem.Enumerate(resolved, listing, false, 0))
        return 0;
    int64_t total = 0;
    // The listing is reused at each level of the recursion and emptied on entry. The sub-folder
    // paths are therefore copied out first and visited only after the rows have been read.
    StringArray folders;
    for (const FileInfoRecord& row : listing)
    {
        if (row.isDirectory)
            folders.push_back(String(row.path));
        else
        {
            FileEntry file(row.path);
            // A file that no handler has claimed adds nothing to the total.
            total += file.owner ? int64_t(file.GetSize()) : 0;
        }
    }
    for (const String& child : folders)
        total += ResolvedFolderSize(fileSystem, child.c_str(), listing);
    return total;
}

} // namespace

int64_t GetFolderSize(const String& folder)
{
    FileSystem* fileSystem = GetFileSystem();
    if (!fileSystem || !DirectoryExists(folder.c_str()))
        return 0;
    String resolved;
    ResolvePath(resolved, folder.c_str());
    FileListing listing(kFileListsCategory);
    return ResolvedFolderSize(*fileSystem, resolved.c_str(), listing);
}

String DiskCacheFileName(const String& url, uint64_t expectedSize, uint64_t version)
{
    // The bars keep neighbouring numbers apart: size 1 with version 23 gives 1|23, and size 12
    // with version 3 gives 12|3, where plain joining would give 123 for both.
    const String source = FormatString("%s|%llu|%llu", url.c_str(), static_cast<unsigned long long>(expectedSize),
                                       static_cast<unsigned long long>(version));
    return Sha1HexDigest(source.data(), source.size());
}

// ---- the cache -----------------------------------------------------------------------------------

String DiskCache::MakeEntryName(const String& name, const Hash128& hash)
{
    String source = PathLastComponent(name);
    const size_t cut = source.find(kCacheEntryNameSeparator);
    if (cut != String::npos)
        source.resize(cut);
    if (hash != Hash128{})
        source.append(FormatString("[%s]", Hash128ToHexString(hash).c_str()));
    return Sha1HexDigest(source.data(), source.size());
}

DiskCache::DiskCache() : m_Entries(EntrySet::allocator_type()), m_InUse(InUseMap::allocator_type())
{
    m_IndexThread.SetName("Disk cache index");
}

DiskCache::~DiskCache()
{
    // The index thread works on this object through a plain pointer, so it must have ended before
    // the members go.
    Close();
}

String DiskCache::GetFolder() const
{
    return GetCacheFolderPath(m_Name, false);
}

String DiskCache::GetEntryFolder(const String& relativePath, bool create) const
{
    const String path = JoinPath(GetFolder(), relativePath);
    if (create && !CreateDirectoryRecursive(path.c_str()))
        return String();
    return path;
}

bool DiskCache::Open(const String& name, bool startThread)
{
    m_Name = name;
    const String folder = GetFolder();
    // The default for a cache without a readable info file; the next call replaces it when the
    // file has an expiry.
    m_ExpiryTime = GetCacheTimeNow() + m_ExpirationDelay;
    ReadCacheInfoFile(folder, &m_ExpiryTime, nullptr);
    if (startThread)
    {
        // Must come before the thread starts, because IndexWorker stops at its first folder when
        // it finds the flag set.
        m_Ready.store(0, std::memory_order_release);
        {
            ScopedLock lock(m_Lock);
            // AddEntry adds to this sum and to the records, so both start from nothing before a
            // new index run.
            m_UsedBytes = 0;
            m_Entries.clear();
        }
        m_IndexThread.Start(&DiskCache::IndexWorker, this, 0, 0);
    }
    else
        m_Ready.store(1, std::memory_order_release);
    return true;
}

void* DiskCache::IndexWorker(void* self)
{
    DiskCache* cache = static_cast<DiskCache*>(self);
    SortedStringSet names;
    ListDirectory(cache->GetFolder().c_str(), names, kListFullPaths, nullptr);
    for (const String& path : names)
    {
        // StopIndexThread sets the ready flag to end this loop early; the records gathered so far
        // stay.
        if (cache->m_Ready.load(std::memory_order_acquire) || cache->m_IndexThread.IsQuitRequested())
            break;
        // The folder is measured before AddEntry takes the lock, so a long walk over the disk
        // doesn't hold up other callers.
        if (DirectoryExists(path.c_str()))
            cache->AddEntry(path, GetFolderSize(path));
    }
    ScopedLock lock(cache->m_Lock);
    // WriteInfo takes the same lock again, so m_Lock has to allow a second entry by the thread
    // that holds it.
    cache->WriteInfo(false);
    cache->m_Ready.store(1, std::memory_order_release);
    return nullptr;
}

void DiskCache::StopIndexThread()
{
    // Set before the wait, so that the worker leaves after the folder it is on instead of
    // finishing the list.
    m_Ready.store(1, std::memory_order_release);
    m_IndexThread.WaitForExit(true);
}

void DiskCache::WaitForIndex()
{
    // Leaves the ready flag alone, unlike StopIndexThread, so the worker isn't told through it to
    // break off.
    m_IndexThread.WaitForExit(false);
}

void DiskCache::Close()
{
    // Must run before the lock is taken: the worker needs the lock to add an entry and to finish,
    // so waiting for it with the lock held would never end.
    StopIndexThread();
    ScopedLock lock(m_Lock);
    for (auto& [folder, entry] : m_InUse)
    {
        // A null entry is a mark whose lock file could not be made or locked; there is nothing on
        // disk to remove.
        if (!entry)
            continue;
        entry->Lock(8);
        entry->Delete(false);
        DeleteTagged(entry, kFileListsCategory);
    }
    m_InUse.clear();
    m_Entries.clear();
}

void DiskCache::AddEntry(const String& folder, int64_t size)
{
    int64_t time = 0;
    // The result is ignored on purpose, since only the time matters. It stays 0 when none could be
    // read; such an entry does not expire here and sorts as the oldest of those with a time of 0
    // or more.
    ReadEntryInfoFile(folder, &time, nullptr);
    // An entry that a running program holds locked stays, however old its info file says it is.
    if (time > 0 && time < GetCacheTimeNow() - m_ExpirationDelay && !QueryPath(folder.c_str()))
    {
        DeletePath(folder.c_str());
        return;
    }
    ScopedLock lock(m_Lock);
    // Nothing looks for an earlier record of the folder, so adding one twice counts its size
    // twice.
    m_UsedBytes += size;
    m_Entries.insert(EntryRecord{folder, size, TagOfFolder(folder), time});
}

void DiskCache::WriteInfo(bool renew)
{
    const String folder = GetFolder();
    if (!DirectoryExists(folder.c_str()))
        return;
    if (renew)
        m_ExpiryTime = GetCacheTimeNow() + m_ExpirationDelay;
    ScopedLock lock(m_Lock);
    // The set is ordered by time, so its first record is the oldest; an empty cache writes 0.
    const int64_t oldest = m_Entries.empty() ? 0 : m_Entries.begin()->time;
    WriteInfoText(folder, FormatString("%lld\n1\n%lld\n", (long long)m_ExpiryTime, (long long)oldest));
}

void DiskCache::SetExpirationDelay(int32_t seconds)
{
    // A negative delay would put every entry's expiry in the past and empty the cache.
    if (seconds > kMaximumExpirationDelay || seconds < 0)
    {
        LogMessage(FormatString("The cache expiration delay must lie between 0 and %d seconds",
                                kMaximumExpirationDelay)
                       .c_str(),
                   0, "", kLineExpirationDelayTooLong, 1);
        // A negative value keeps the current delay, one that is too large becomes the maximum.
        seconds = seconds < 0 ? m_ExpirationDelay : kMaximumExpirationDelay;
    }
    m_ExpirationDelay = seconds;
    WriteInfo(true);
}

int64_t DiskCache::GetAvailableSpace()
{
    // The used bytes can exceed the maximum, for example after the quota was lowered; the result
    // is then 0 rather than negative.
    int64_t available = std::max<int64_t>(0, m_MaximumBytes - m_UsedBytes);
    const String root = GetCacheFolderPath(String(), true);
    uint64_t free = 0;
    if (FileSystem* fileSystem = GetFileSystem();
        fileSystem && !root.empty() && fileSystem->GetFreeSpace(root.c_str(), free) && int64_t(free) < available)
        available = int64_t(free);
    return available;
}

int64_t DiskCache::EvictLocked(int64_t needed)
{
    int64_t freed = 0;
    for (auto it = m_Entries.begin(); it != m_Entries.end() && freed < needed;)
    {
        const EntryRecord& record = *it;
        // The order matters: DeletePath comes last and runs only for a folder that exists, has no
        // mark here and isn't reported in use by QueryPath. A record passed over stays in the set.
        if (!DirectoryExists(record.folder.c_str()) || m_InUse.count(record.folder) ||
            QueryPath(record.folder.c_str()) || !DeletePath(record.folder.c_str()))
        {
            ++it;
            continue;
        }
        // The record is a reference into the set, so its size has to be read before the erase.
        // With 50 needed and sizes of 30, 40 and 20, the first two go and 70 is returned.
        freed += record.size;
        m_UsedBytes -= record.size;
        it = m_Entries.erase(it);
    }
    return freed;
}

bool DiskCache::ReserveSpace(uint64_t bytes)
{
    ScopedLock lock(m_Lock);
    const int64_t room = m_MaximumBytes - m_UsedBytes;
    // With a maximum of 100, 90 used and 30 requested, the room is 10 and 20 must be evicted. Over
    // quota the room is negative, which adds the excess to the amount.
    if (room < int64_t(bytes))
        EvictLocked(int64_t(bytes) - room);
    // Computed anew, because eviction may free less than was asked for.
    return m_MaximumBytes - m_UsedBytes >= int64_t(bytes);
}

bool DiskCache::FreeSpaceFor(uint64_t bytes)
{
    ScopedLock lock(m_Lock);
    int64_t total = GetAvailableSpace();
    if (total < int64_t(bytes))
        total += EvictLocked(int64_t(bytes) - total);
    return total >= int64_t(bytes);
}

void DiskCache::TouchEntry(const String& folder, int64_t time)
{
    ScopedLock lock(m_Lock);
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
    {
        if (it->folder != folder)
            continue;
        // The time is the sort key and can't be changed inside the set, so the record is copied,
        // erased and inserted again. The copy must precede the erase, which ends the life of the
        // original.
        EntryRecord moved = *it;
        moved.time = time;
        m_Entries.erase(it);
        m_Entries.insert(moved);
        return;
    }
}

void DiskCache::MarkInUse(const String& folder)
{
    ScopedLock lock(m_Lock);
    // The mark is set before the lock file is tried and stays if that fails, so this object won't
    // evict the folder either way. Marks are not counted: a second call changes nothing and one
    // release ends it.
    auto [it, inserted] = m_InUse.emplace(folder, nullptr);
    if (!inserted)
        return;
    FileEntry* lockFile = NewTagged<FileEntry>(kFileListsCategory, JoinPath(folder, String(kCacheLockFileName)).c_str());
    if (lockFile && lockFile->CreateEmptyFile() && lockFile->Lock(2))
    {
        it->second = lockFile;
        return;
    }
    DeleteTagged(lockFile, kFileListsCategory);
}

void DiskCache::ReleaseInUse(const String& folder)
{
    ScopedLock lock(m_Lock);
    auto it = m_InUse.find(folder);
    if (it == m_InUse.end())
        return;
    if (FileEntry* lockFile = it->second)
    {
        lockFile->Lock(8);
        lockFile->Delete(false);
        DeleteTagged(lockFile, kFileListsCategory);
    }
    m_InUse.erase(it);
}

bool DiskCache::IsMarkedInUse(const String& folder)
{
    ScopedLock lock(m_Lock);
    return m_InUse.count(folder) != 0;
}

void DiskCache::CopyEntries(EntrySet& out)
{
    ScopedLock lock(m_Lock);
    // The caller gets its own copy and can walk it without holding the lock.
    out = m_Entries;
}

bool DiskCache::Clear()
{
    // Done before taking the lock, which the worker needs in order to finish.
    if (!IsReady())
        m_IndexThread.WaitForExit(true);
    ScopedLock lock(m_Lock);
    if (!m_InUse.empty())
        return false;
    // The records are dropped only once the folder is gone, so a failed deletion leaves the
    // bookkeeping as it was.
    if (!DeleteCacheFolder(m_Name))
        return false;
    m_UsedBytes = 0;
    m_Entries.clear();
    return true;
}
