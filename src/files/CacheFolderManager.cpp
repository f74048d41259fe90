/*
 * Manages the per-user disk caches: it finds their root folder, lists and purges the caches below
 * it, and keeps one current cache open for new entries. Free functions work on folders and on the
 * shared CacheList, while CacheFolderManager owns the current DiskCache and forwards space, expiry
 * and entry calls to it. Init starts by opening the default cache; Authorize runs Init again and,
 * given a matching signature, replaces that cache with the named one and raises the level in
 * `ready`. The manager is created under a lock on first request and stays until
 * ShutdownCacheFolderManager, which empties the list before freeing it.
 */
#include "files/CacheFolderManager.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/sync/CriticalSection.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "files/FileConveniences.h"
#include "files/FileCopy.h"
#include "files/FileSystem.h"
#include "platform/windows/NativeFiles.h"
#include "platform/windows/SystemServices.h"

#include <cstring>
#include <mutex>

namespace {

// The temporary flag that scratch folders carry until they are moved into a cache.
constexpr uint32_t kTemporaryPathFlag = 1;

CriticalSection& FolderCreationLock()
{
    static CriticalSection section;
    return section;
}

// The lock covers both strings together, so a reader cannot pair a new company with an old
// product.
struct DefaultCacheName
{
    CriticalSection lock;
    String company;
    String product;
};

DefaultCacheName& DefaultNameParts()
{
    static DefaultCacheName parts;
    return parts;
}

// Characters a folder name may not hold become '_'.
String FolderSafeName(const String& text)
{
    String out = text;
    for (char& c : out)
    {
        // The cast matters where char is signed: bytes of 128 and above would otherwise compare as
        // negative, fall below 32 and be replaced, which would ruin UTF-8 names. Each forbidden
        // byte becomes one underscore, so "A/B: C" turns into "A_B_ C".
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|' || (unsigned char)c < 32)
            c = '_';
    }
    return out;
}

// Accepts null, so callers can pass a cache that was never opened. The pointer comes by value: a
// caller that keeps its own copy must reset or overwrite it afterwards.
void CloseAndFree(DiskCache* cache)
{
    if (!cache)
        return;
    cache->Close();
    DeleteTagged(cache, kFileListsCategory);
}

} // namespace

// ---- folders -------------------------------------------------------------------------------------

String GetCacheRootFolder()
{
    // The platform is asked for the local folder once, but the two candidate folders are checked
    // on every call. The result can therefore change while the program runs: with just the older
    // folder present it is that one, and as soon as the current folder exists it wins. With
    // neither present the current path is returned without being created.
    static std::once_flag once;
    static String local;
    std::call_once(once, [] { local = NativeUserCacheFolder(); });
    if (local.empty())
        return String();
    const String vendor = JoinPath(local, String(kCacheVendorFolderName));
    const String current = JoinPath(vendor, String(kCacheFolderName));
    if (DirectoryExists(current.c_str()))
        return current;
    const String older = JoinPath(vendor, String(kOlderCacheFolderName));
    if (DirectoryExists(older.c_str()))
        return older;
    return current;
}

String GetCacheFolderPath(const String& relative, bool create)
{
    const String root = GetCacheRootFolder();
    if (relative.empty() && !create)
        return root;
    const String path = JoinPath(root, relative);
    if (!create || DirectoryExists(path.c_str()))
        return path;
    // Creation is serialised across threads; the existence check above runs without the lock, so
    // the common case of a folder already in place does not wait.
    ScopedLock lock(FolderCreationLock());
    return CreateDirectoryRecursive(path.c_str()) ? path : String();
}

String MakeCacheTempPath()
{
    const String folder = GetCacheFolderPath(String(kCacheTempFolderName), true);
    if (folder.empty())
    {
        LogMessage("The temporary folder of the disk cache cannot be created", 0, "", kLineNoTempFolder, 1);
        return String();
    }
    return CreateUniqueDirectory((folder + "/").c_str(), kCacheTempAttempts);
}

bool MoveFolder(const String& from, const String& to)
{
    if (PathExists(to.c_str()))
    {
        LogMessage(FormatString("Cannot move %s to %s: the target exists", from.c_str(), to.c_str()).c_str(), 0, "",
                   kLineMoveTargetExists, 1);
        return false;
    }
    String resolvedFrom;
    String resolvedTo;
    ResolvePath(resolvedFrom, from.c_str());
    ResolvePath(resolvedTo, to.c_str());
    FileEntry source(resolvedFrom.c_str());
    FileEntry target(resolvedTo.c_str());
    if (MoveEntry(source, target, 0))
    {
        SetPathFlags(to.c_str(), kTemporaryPathFlag, 0);
        return true;
    }
    // The source's error is reported first; the target's is used when the source carries none.
    const int error = int(source.error != FileError::None ? source.error : target.error);
    LogMessage(FormatString("Cannot move %s to %s (file error %d)", from.c_str(), to.c_str(), error).c_str(), 0, "",
               kLineMoveFailed, 1);
    return false;
}

void CleanCacheTempFolder()
{
    // Asked for without creation, so that cleaning does not make the folder it is about to look
    // through.
    const String folder = GetCacheFolderPath(String(kCacheTempFolderName), false);
    if (!DirectoryExists(folder.c_str()))
        return;
    // The names are collected in full before the loop starts deleting, so the loop walks a
    // finished list rather than a changing folder. A marker alone does not keep a scratch folder:
    // QueryPath must also report the folder as held.
    SortedStringSet names;
    ListDirectory(folder.c_str(), names, kListFullPaths, nullptr);
    for (const String& path : names)
    {
        const String marker = JoinPath(path, String(kScratchMarkerFileName));
        // A marker that another program holds locked: that program is still writing.
        if (!PathExists(marker.c_str()) || !QueryPath(path.c_str()))
            DeletePath(path.c_str());
    }
}

// Besides listing, this deletes the expired caches it meets. The caller owns the returned caches
// and must close and free each one. Pointers already in the list are dropped by the clear, not
// freed, so the list has to be released beforehand, as CacheList does by filling only after Clear
// or at first use.
void EnumerateCaches(DiskCacheList& list, bool startThreads)
{
    list.clear();
    const String root = GetCacheRootFolder();
    if (root.empty() || !DirectoryExists(root.c_str()))
        return;
    SortedStringSet names;
    ListDirectory(root.c_str(), names, kListFullPaths, nullptr);
    const int64_t now = GetCacheTimeNow();
    for (const String& path : names)
    {
        const String name = PathLastComponent(path);
        if (name == kCacheTempFolderName || !DirectoryExists(path.c_str()))
            continue;
        DiskCache* cache = NewTagged<DiskCache>(kFileListsCategory);
        if (!cache)
            continue;
        cache->Open(name, startThreads);
        // The expiry is read after Open. A cache expiring exactly now is kept, since the test is
        // strictly less. An expired one is closed before its folder is deleted, so that its own
        // open object does not stand in the way.
        if (cache->GetExpiryTime() < now)
        {
            CloseAndFree(cache);
            DeletePath(path.c_str());
            continue;
        }
        list.push_back(cache);
    }
}

void PurgeExpiredCaches()
{
    // The purge itself happens inside EnumerateCaches; the loop merely releases the survivors. No
    // threads are started, because these caches are closed again at once.
    DiskCacheList list;
    EnumerateCaches(list, false);
    for (DiskCache* cache : list)
        CloseAndFree(cache);
}

bool DeleteCacheFolder(const String& name)
{
    const String folder = GetCacheFolderPath(name, false);
    // A folder that does not exist passes both tests and counts as deleted. The list is cleared on
    // success because its caches may include one for the folder just removed; pointers taken from
    // GetCaches are invalid from then on.
    if (DirectoryExists(folder.c_str()) && QueryPath(folder.c_str()))
        return false;
    if (PathExists(folder.c_str()) && !DeletePath(folder.c_str()))
        return false;
    GetCacheList()->Clear();
    return true;
}

String GetDefaultCacheName()
{
    DefaultCacheName& parts = DefaultNameParts();
    ScopedLock lock(parts.lock);
    // Never the root itself: the root's other folders are caches, and an entry's info file read
    // as a cache's says it expired long ago, so the start-up purge would delete every entry.
    if (parts.company.empty() && parts.product.empty())
        return String(kFallbackCacheName);
    // Each part is made safe by itself and then joined: "A/B" and "Game?" give "A_B_Game_". With
    // one part empty the underscore stays, as in "_Game".
    return FolderSafeName(parts.company) + "_" + FolderSafeName(parts.product);
}

void SetDefaultCacheNameParts(const String& company, const String& product)
{
    DefaultCacheName& parts = DefaultNameParts();
    ScopedLock lock(parts.lock);
    parts.company = company;
    parts.product = product;
}

// ---- the list of caches --------------------------------------------------------------------------

CacheList& CacheList::Fill()
{
    // The flag decides, not the list's size: a root without caches is scanned once rather than on
    // each call. Caches created later do not show up until Clear resets the flag.
    if (!m_Filled)
    {
        EnumerateCaches(m_Caches, true);
        m_Filled = true;
    }
    return *this;
}

void CacheList::Clear()
{
    for (DiskCache* cache : m_Caches)
        CloseAndFree(cache);
    m_Caches.clear();
    m_Filled = false;
}

CacheList* GetCacheList()
{
    static CacheList list;
    return &list;
}

// ---- the manager ---------------------------------------------------------------------------------

CacheFolderManager::~CacheFolderManager()
{
    CloseAndFree(m_CurrentCache);
}

// The order matters. Listed caches and the previous current one are closed before the default is
// opened, and opening comes before the purge so that the renewed expiry protects the default
// cache. `ready` is stored last with release order, so a thread that reads it as 1 through an
// acquire load also sees the opened cache. The quota passed is the largest int64_t, which in
// effect sets no limit.
void CacheFolderManager::Init()
{
    GetCacheList()->Clear();
    CloseAndFree(m_CurrentCache);
    m_CurrentCache = nullptr;
    OpenCurrentCache(GetDefaultCacheName(), 0x7fffffffffffffff);
    PurgeExpiredCaches();
    CleanCacheTempFolder();
    ready.store(1, std::memory_order_release);
}

void CacheFolderManager::OpenCurrentCache(const String& name, int64_t maximum)
{
    // The previous cache is freed first, so pointers from GetCurrentCache do not survive this
    // call. If the allocation fails the manager is left with a null current cache, which the
    // methods below check for.
    CloseAndFree(m_CurrentCache);
    m_CurrentCache = NewTagged<DiskCache>(kFileListsCategory);
    if (!m_CurrentCache)
        return;
    // Opening a cache renews its expiry, so the start-up purge keeps it.
    m_CurrentCache->SetName(name);
    // The info is written just for a folder that already exists; a cache without one has no old
    // expiry to renew.
    if (DirectoryExists(m_CurrentCache->GetFolder().c_str()))
        m_CurrentCache->WriteInfo(true);
    m_CurrentCache->SetQuota(maximum);
    m_CurrentCache->Open(name, true);
}

namespace
{

struct AuthorizationKey
{
    CriticalSection lock;
    String key;
};
AuthorizationKey& GetAuthorizationKey()
{
    static AuthorizationKey s_Key;
    return s_Key;
}

constexpr size_t kSha1BlockSize = 64;

bool Sha1(const void* data, size_t length, uint8_t digest[kSha1DigestSize])
{
    return ComputeSystemDigest(data, length, false, digest);
}

// HMAC with SHA-1 as the hash; false when the digest service fails.
bool HmacSha1(const String& key, const String& message, uint8_t out[kSha1DigestSize])
{
    // The zero fill is part of the algorithm: a key shorter than the 64-byte block is padded with
    // zeros, and a longer one is replaced by its digest. A 70-byte key thus becomes 20 digest
    // bytes followed by 44 zeros, while a key of exactly 64 bytes is used unchanged.
    uint8_t block[kSha1BlockSize] = {};
    if (key.size() > kSha1BlockSize)
    {
        if (!Sha1(key.c_str(), key.size(), block))
            return false;
    }
    else if (!key.empty())
    {
        std::memcpy(block, key.c_str(), key.size());
    }
    String inner;
    String outer;
    // 0x36 and 0x5c are the inner and outer pad bytes that HMAC prescribes. The result is the hash
    // of the outer pad followed by the hash of the inner pad and message.
    for (size_t i = 0; i < kSha1BlockSize; ++i)
    {
        inner.push_back(char(block[i] ^ 0x36));
        outer.push_back(char(block[i] ^ 0x5c));
    }
    inner.append(message.c_str(), message.size());
    uint8_t innerDigest[kSha1DigestSize];
    if (!Sha1(inner.c_str(), inner.size(), innerDigest))
        return false;
    outer.append(reinterpret_cast<const char*>(innerDigest), kSha1DigestSize);
    return Sha1(outer.c_str(), outer.size(), out);
}

// Equal length and bytes, in time that does not depend on where they differ.
bool SameSecretText(const String& a, const String& b)
{
    if (a.size() != b.size())
        return false;
    uint8_t difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= uint8_t(a.c_str()[i] ^ b.c_str()[i]);
    return difference == 0;
}

} // namespace

void SetCacheAuthorizationKey(const String& key)
{
    AuthorizationKey& holder = GetAuthorizationKey();
    ScopedLock lock(holder.lock);
    holder.key = key;
}

String SignCacheAuthorization(const String& key, const String& name, const String& domain, int64_t size,
                              int32_t expiration)
{
    // The order, the line feeds and the decimal form are part of the signed format, so whoever
    // issues signatures must build the same bytes. Name "maps", domain "site", size 1048576 and
    // expiration 3600 sign "maps\nsite\n1048576\n3600", without a final line feed.
    const String message = name + "\n" + domain + "\n" + FormatString("%lld", (long long)size) + "\n" +
                           FormatString("%d", int(expiration));
    uint8_t digest[kSha1DigestSize];
    if (key.empty() || !HmacSha1(key, message, digest))
        return String();
    static const char kHex[] = "0123456789abcdef";
    String text;
    for (uint8_t byte : digest)
    {
        // The high half goes first, so the byte 0xa7 becomes "a7". The digits are lower case and
        // the comparison in Authorize is by bytes, so an upper-case signature does not match.
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 15]);
    }
    return text;
}

// With scripts allowed, the stored state is returned as it is. Switched off, state 1 drops to 0
// while state 2 stays 2.
int32_t CacheFolderManager::GetReadinessLevel() const
{
    const int32_t state = ready.load(std::memory_order_acquire);
    if (IsEnabled())
        return state;
    return state == kCacheLevelChange ? kCacheLevelChange : 0;
}

bool CacheFolderManager::Authorize(const String& name, const String& domain, int64_t size, int32_t expiration,
                                   const String& signature)
{
    // Runs before any check, so a refused call also closes the current cache, ends an earlier
    // grant and leaves the default cache open at level 1.
    Init();
    String key;
    {
        // The key is copied so that the lock is not held while the signature is computed.
        AuthorizationKey& holder = GetAuthorizationKey();
        ScopedLock lock(holder.lock);
        key = holder.key;
    }
    if (name.empty() || size <= 0 || expiration < 0)
        return false;
    const String expected = SignCacheAuthorization(key, name, domain, size, expiration);
    // The empty test has to stand: without a key, or when the digest fails, the expected text is
    // empty and would equal an empty signature.
    if (expected.empty() || !SameSecretText(expected, signature))
    {
        LogMessage("The cache authorization was refused: its signature does not match.", 0, "", __LINE__, 1);
        return false;
    }
    OpenCurrentCache(name, size);
    if (!m_CurrentCache)
        return false;
    m_CurrentCache->SetExpirationDelay(expiration);
    // Raised after the cache is open and its delay set, so a thread that sees level 2 also sees
    // the finished cache.
    ready.store(uint8_t(kCacheLevelChange), std::memory_order_release);
    return true;
}

bool CacheFolderManager::CleanNamed(const String& name)
{
    // An empty name would make DeleteCacheFolder resolve to the root that holds all caches.
    if (name.empty())
        return false;
    // The open cache is emptied through its own object; other names are handled by deleting their
    // folder.
    if (m_CurrentCache && m_CurrentCache->GetName() == name)
        return m_CurrentCache->Clear();
    return DeleteCacheFolder(name);
}

bool CacheFolderManager::IsCacheReady() const
{
    return m_CurrentCache && m_CurrentCache->IsReady();
}

int64_t CacheFolderManager::GetUsedSpace() const
{
    return m_CurrentCache ? m_CurrentCache->GetUsedBytes() : 0;
}

int64_t CacheFolderManager::GetFreeSpace() const
{
    if (!m_CurrentCache)
        return 0;
    // Usage can exceed the maximum, for instance after the limit is lowered: 100 allowed and 130
    // used gives 0, not -30.
    const int64_t free = m_CurrentCache->GetMaximumBytes() - m_CurrentCache->GetUsedBytes();
    return free > 0 ? free : 0;
}

int64_t CacheFolderManager::GetMaximumSpace() const
{
    return m_CurrentCache ? m_CurrentCache->GetMaximumBytes() : 0;
}

void CacheFolderManager::SetMaximumSpace(int64_t bytes)
{
    if (!m_CurrentCache)
        return;
    // A value above the allowed maximum is refused, not clamped, so the former limit stays in
    // force.
    if (bytes > m_CurrentCache->GetAllowedMaximumBytes())
    {
        LogMessage(FormatString("The cache space may not exceed %lld bytes",
                                (long long)m_CurrentCache->GetAllowedMaximumBytes())
                       .c_str(),
                   0, "", kLineQuotaAboveAllowed, 1);
        return;
    }
    m_CurrentCache->SetMaximumBytes(bytes);
}

int32_t CacheFolderManager::GetExpirationDelay() const
{
    return m_CurrentCache ? m_CurrentCache->GetExpirationDelay() : kMaximumExpirationDelay;
}

void CacheFolderManager::ReleaseEntry(const String& path)
{
    if (m_CurrentCache)
        m_CurrentCache->ReleaseInUse(path);
}

String CacheFolderManager::EntryFolderOf(const String& name, const Hash128& hash) const
{
    if (!m_CurrentCache)
        return String();
    return m_CurrentCache->GetEntryFolder(DiskCache::MakeEntryName(name, hash), false);
}

bool CacheFolderManager::IsEntryCached(const String& name, const Hash128& hash)
{
    const String folder = EntryFolderOf(name, hash);
    StringArray names;
    // An entry counts as cached when its info file can be read; a folder path by itself proves
    // nothing.
    return !folder.empty() && ReadEntryInfoFile(folder, nullptr, &names);
}

bool CacheFolderManager::MarkEntryUsed(const String& name, const Hash128& hash)
{
    const String folder = EntryFolderOf(name, hash);
    StringArray names;
    if (folder.empty() || !ReadEntryInfoFile(folder, nullptr, &names))
        return false;
    // One time value goes to both the info file and the open cache, so the two agree. The names
    // are read first because the file is written again with them. m_CurrentCache cannot be null
    // here, as EntryFolderOf gives an empty path without it.
    const int64_t now = GetCacheTimeNow();
    WriteEntryInfoFile(folder, names, now);
    m_CurrentCache->TouchEntry(folder, now);
    return true;
}

namespace {

std::atomic<CacheFolderManager*> s_CacheFolderManager{nullptr};

CriticalSection& ManagerLock()
{
    static CriticalSection section;
    return section;
}

} // namespace

// Once the manager exists, callers take the first load and never touch the lock. Otherwise the
// pointer is read again under the lock, since another thread may have created the manager
// meanwhile; relaxed order is enough there. Init finishes before the pointer is published, so the
// lock-free path cannot return a half-initialised manager.
CacheFolderManager* GetCacheFolderManager()
{
    if (CacheFolderManager* manager = s_CacheFolderManager.load(std::memory_order_acquire))
        return manager;
    ScopedLock lock(ManagerLock());
    CacheFolderManager* manager = s_CacheFolderManager.load(std::memory_order_relaxed);
    if (!manager)
    {
        manager = NewTagged<CacheFolderManager>(kFileListsCategory);
        manager->Init();
        s_CacheFolderManager.store(manager, std::memory_order_release);
    }
    return manager;
}

CacheFolderManager* FindCacheFolderManager()
{
    return s_CacheFolderManager.load(std::memory_order_acquire);
}

void ShutdownCacheFolderManager()
{
    // Holding the creation lock keeps a new manager from being made until the old one is gone.
    // Pointers handed out earlier become invalid, so their users must have finished by now.
    ScopedLock lock(ManagerLock());
    // The listed caches index on threads of their own too.
    GetCacheList()->Clear();
    if (CacheFolderManager* manager = s_CacheFolderManager.exchange(nullptr, std::memory_order_acq_rel))
        DeleteTagged(manager, kFileListsCategory);
}
