#pragma once

#include "core/containers/String.h"
#include "files/DiskCache.h"
#include "math/Hash128.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Folder names below the per-user cache folder.
constexpr const char* kCacheVendorFolderName = "Gannet";
constexpr const char* kCacheFolderName = "Cache";
constexpr const char* kOlderCacheFolderName = "WebCache";
// Holds the scratch folders of downloads in progress; never a cache of its own.
constexpr const char* kCacheTempFolderName = "Temp";
// Tells a scratch folder's owner is still writing it.
constexpr const char* kScratchMarkerFileName = "__busy";

constexpr int kLineQuotaAboveAllowed = 646;
constexpr int kLineNoTempFolder = 670;
constexpr int kLineMoveTargetExists = 243;
constexpr int kLineMoveFailed = 250;
constexpr int kCacheTempAttempts = 100;

// The per-user cache root: local cache folder / vendor / the current cache folder name, or the
// older name when only that folder exists. Empty when the platform has no such folder.
String GetCacheRootFolder();
// With an empty relative path and no create, the root; otherwise root / relative, created
// (with its parents) on request: empty when that fails.
String GetCacheFolderPath(const String& relative, bool create);
// A new, empty scratch folder in the temporary folder; empty when none could be made.
String MakeCacheTempPath();
// Moves a finished folder into place; the target must not exist.
bool MoveFolder(const String& from, const String& to);
// Deletes every scratch folder that no running program holds.
void CleanCacheTempFolder();
// Deletes every cache whose expiry has passed.
void PurgeExpiredCaches();
// Deletes the cache's folder unless it is in use; on success the listed caches are dropped.
bool DeleteCacheFolder(const String& name);
// The cache name formed from the project's company and product names; a fixed name until
// the application gives them.
constexpr const char* kFallbackCacheName = "Default";
String GetDefaultCacheName();
void SetDefaultCacheNameParts(const String& company, const String& product);

using DiskCacheList = std::vector<DiskCache*, StandardAllocator<DiskCache*, kFileListsCategory>>;
// Every cache below the root but the temporary folder; expired ones are deleted instead.
void EnumerateCaches(DiskCacheList& list, bool startThreads);

// Every cache below the root, filled on demand.
class CacheList
{
public:
    CacheList& Fill();
    void Clear();
    const DiskCacheList& GetCaches() const { return m_Caches; }

private:
    DiskCacheList m_Caches;
    bool m_Filled = false;
};
CacheList* GetCacheList();

// The one current cache that new entries go to.
class CacheFolderManager
{
public:
    CacheFolderManager() = default;
    // The open cache goes with its manager.
    ~CacheFolderManager();
    CacheFolderManager(const CacheFolderManager&) = delete;
    CacheFolderManager& operator=(const CacheFolderManager&) = delete;

    void Init();
    void OpenCurrentCache(const String& name, int64_t maximum);
    DiskCache* GetCurrentCache() const { return m_CurrentCache; }

    bool IsReady() const { return ready.load(std::memory_order_acquire) != 0; }
    // What scripts may do with the cache: 1 read and clean (the state after
    // Init), 2 also change it (after an authorization). While scripts have
    // switched the cache off only an authorized cache keeps its level.
    int32_t GetReadinessLevel() const;
    // Starts over from Init's state; a signed grant for (name, domain, size,
    // expiration) then opens the cache of that name with that quota and delay
    // and raises the state to 2. The signature is the lower-case hex
    // HMAC-SHA-1, under the authorization key, of the four values joined by
    // line feeds; without a key nothing is granted.
    bool Authorize(const String& name, const String& domain, int64_t size, int32_t expiration,
                   const String& signature);
    // Deletes the cache of that name unless a package reads from it.
    bool CleanNamed(const String& name);
    bool IsCacheReady() const;
    void SetCompressionEnabled(bool enabled) { compressionEnabled = enabled ? 1 : 0; }
    // Whether scripts let the cache be used; the script bindings store it.
    void SetEnabled(bool value) { enabled = value ? 1 : 0; }
    bool IsEnabled() const { return enabled.load(std::memory_order_relaxed) != 0; }
    int64_t GetUsedSpace() const;
    int64_t GetFreeSpace() const;
    int64_t GetMaximumSpace() const;
    void SetMaximumSpace(int64_t bytes);
    int32_t GetExpirationDelay() const;
    void ReleaseEntry(const String& path);
    bool IsEntryCached(const String& name, const Hash128& hash);
    bool MarkEntryUsed(const String& name, const Hash128& hash);

    std::atomic<uint8_t> ready{0};
    std::atomic<uint8_t> compressionEnabled{1};
    std::atomic<uint8_t> enabled{1};

private:
    String EntryFolderOf(const String& name, const Hash128& hash) const;

    DiskCache* m_CurrentCache = nullptr;
};

constexpr int32_t kCacheLevelRead = 1;
constexpr int32_t kCacheLevelChange = 2;
// The key that signs cache grants: a setting of the program, empty by default
// (and then no grant is accepted).
void SetCacheAuthorizationKey(const String& key);
// The signature Authorize expects for the values under the key.
String SignCacheAuthorization(const String& key, const String& name, const String& domain, int64_t size,
                              int32_t expiration);

// Created and initialised on first use; lives until the file system goes.
CacheFolderManager* GetCacheFolderManager();
// The manager when one exists, else null: for callers that only give something back.
CacheFolderManager* FindCacheFolderManager();
// Closes the current cache and every listed one (their index threads are joined, their
// lock files released) and frees the manager; the next GetCacheFolderManager makes a
// new one. The file system calls it before it goes, since all of that runs through it.
void ShutdownCacheFolderManager();
