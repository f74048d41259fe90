/*
 * Passes script calls about the disk cache on to the cache folder manager and to the folder it
 * currently uses. Each call looks both up afresh, so a missing manager or folder turns into 0,
 * false or no action. Calls that clean, switch or list the cache first compare the manager's
 * readiness level with the level they need, and log a refusal when it is too low. Two parallel
 * tables at the end pair the script names with the functions.
 */
#include "bindings/DiskCacheBindings.h"

#include "core/log/LogMessage.h"
#include "files/CacheFolderManager.h"
#include "script/manager/ScriptObjectWrappers.h"

#include <vector>

namespace
{

constexpr int32_t kFixedIndexVersion = 31;

// The file and line are taken here and not at the caller, so the refusals share one source
// position and are told apart by their text.
void LogRefusal(const char* message)
{
    LogMessage(message, 0, __FILE__, __LINE__, 1);
}

CacheFolderManager* Manager()
{
    return GetCacheFolderManager();
}

// Null both without a manager and while the manager has no current cache, so callers need one test
// for the two cases.
DiskCache* Folder()
{
    CacheFolderManager* manager = Manager();
    return manager ? manager->GetCurrentCache() : nullptr;
}

// A missing manager counts as level 0. The checks below rely on this: a caller that has passed a
// required level above 0 knows that a manager exists.
int32_t Level()
{
    CacheFolderManager* manager = Manager();
    return manager ? manager->GetReadinessLevel() : 0;
}

// The temporary that holds the UTF-8 text lives until the end of the return expression, long
// enough for the String to be built from it.
String TextOf(ScriptObject* string)
{
    return String(ScriptUtf8Text(string).Get());
}

// The entry's folder name: the last part of its path.
String EntryName(const String& folder)
{
    // "a/b/c" has its last slash at 3, so the name starts at 4 and is "c". A folder without a
    // slash is returned whole, and one ending in a slash gives an empty name.
    const size_t slash = folder.rfind('/');
    return slash == String::npos ? folder : String(folder.c_str() + slash + 1);
}

} // namespace

uint8_t DiskCacheCleanCache()
{
    if (Level() < kCacheLevelRead)
    {
        LogRefusal("The cache cannot be cleaned before it is ready.");
        return 0;
    }
    // The level says nothing about a current folder, so that is tested apart; without one the
    // answer is false and nothing is logged.
    DiskCache* folder = Folder();
    return ScriptBoolResult(folder && folder->Clear());
}

int64_t DiskCacheGetSpaceFree()
{
    CacheFolderManager* manager = Manager();
    return manager ? manager->GetFreeSpace() : 0;
}

int64_t DiskCacheGetSpaceOccupied()
{
    CacheFolderManager* manager = Manager();
    return manager ? manager->GetUsedSpace() : 0;
}

int64_t DiskCacheGetMaximumAvailableSpace()
{
    CacheFolderManager* manager = Manager();
    return manager ? manager->GetMaximumSpace() : 0;
}

void DiskCacheSetMaximumAvailableSpace(int64_t bytes)
{
    if (CacheFolderManager* manager = Manager())
        manager->SetMaximumSpace(bytes);
}

int32_t DiskCacheGetExpirationDelay()
{
    DiskCache* folder = Folder();
    return folder ? folder->GetExpirationDelay() : 0;
}

void DiskCacheSetExpirationDelay(int32_t seconds)
{
    // Unlike the other refusals this one is silent: the delay just stays as it was.
    if (Level() < kCacheLevelRead)
        return;
    if (DiskCache* folder = Folder())
        folder->SetExpirationDelay(seconds);
}

uint8_t DiskCacheGetEnabled()
{
    CacheFolderManager* manager = Manager();
    return ScriptBoolResult(manager && manager->IsEnabled());
}

void DiskCacheSetEnabled(uint8_t enabled)
{
    if (Level() < kCacheLevelChange)
    {
        LogRefusal("The cache can only be switched on or off once it is authorized.");
        return;
    }
    // No null test is needed as long as kCacheLevelChange is above 0, because Level() gives 0
    // without a manager.
    Manager()->SetEnabled(ScriptBoolArgument(enabled));
}

uint8_t DiskCacheGetCompressionEnabled()
{
    CacheFolderManager* manager = Manager();
    // A relaxed load is enough for a lone flag: no other data is read on the strength of it.
    return ScriptBoolResult(manager && manager->compressionEnabled.load(std::memory_order_relaxed) != 0);
}

void DiskCacheSetCompressionEnabled(uint8_t enabled)
{
    if (CacheFolderManager* manager = Manager())
        manager->SetCompressionEnabled(ScriptBoolArgument(enabled));
}

uint8_t DiskCacheGetReady()
{
    DiskCache* folder = Folder();
    return folder ? folder->GetReadyByte() : 0;
}

uint8_t DiskCacheAuthorize(ScriptObject* name, ScriptObject* domain, int64_t size, int32_t expiration,
                           ScriptObject* signature)
{
    CacheFolderManager* manager = Manager();
    // The three strings are converted only when there is a manager to receive them.
    return ScriptBoolResult(
        manager && manager->Authorize(TextOf(name), TextOf(domain), size, expiration, TextOf(signature)));
}

uint8_t DiskCacheCleanNamedCache(ScriptObject* name)
{
    if (Level() < kCacheLevelChange)
    {
        LogRefusal("A named cache can only be cleaned once the cache is authorized.");
        return 0;
    }
    return ScriptBoolResult(Manager()->CleanNamed(TextOf(name)));
}

uint8_t DiskCacheIsVersionCached(ScriptObject* address, const Hash128* version)
{
    CacheFolderManager* manager = Manager();
    return ScriptBoolResult(manager && version && manager->IsEntryCached(TextOf(address), *version));
}

uint8_t DiskCacheMarkAsUsed(ScriptObject* address, const Hash128* version)
{
    CacheFolderManager* manager = Manager();
    // Marking needs a current cache as well, which the query above does not ask for.
    return ScriptBoolResult(manager && version && manager->GetCurrentCache() &&
                            manager->MarkEntryUsed(TextOf(address), *version));
}

ScriptObject* DiskCacheGetCachedEntries()
{
    if (Level() < kCacheLevelChange)
    {
        LogRefusal("The cached entries can only be listed once the cache is authorized.");
        return nullptr;
    }
    DiskCache* folder = Folder();
    // The entries are copied into a local set first, so the array is sized and filled from the
    // same snapshot. Without a folder the set stays empty and an array of length 0 is asked for.
    DiskCache::EntrySet entries;
    if (folder)
        folder->CopyEntries(entries);
    ScriptClass* entryClass = FindEngineScriptClass("CachedEntry");
    ScriptObject* array =
        entryClass ? NewScriptArray(entryClass, int32_t(sizeof(ScriptCachedEntry)), uint32_t(entries.size())) : nullptr;
    uint32_t i = 0;
    for (const DiskCache::EntryRecord& entry : entries)
    {
        // The array is null when the script class is not found; the loop then stops at once and
        // the caller gets null.
        if (!array)
            break;
        // The element size given here must match the one the array was made with, or the records
        // would land at wrong addresses.
        auto* record =
            static_cast<ScriptCachedEntry*>(ScriptArrayElementAddress(array, i++, int32_t(sizeof(ScriptCachedEntry))));
        record->value = int32_t(entry.time);
        record->kind = entry.tag;
        // The name is a reference inside the array: stored so that the collector sees it.
        StoreScriptReference(&record->name, ScriptStringResult(EntryName(entry.folder)));
    }
    return array;
}

uint8_t DiskCacheDeleteFromCache(ScriptObject*)
{
    return 0;
}

// Ignores the name and answers -1 for any argument.
int32_t DiskCacheGetVersionFromCache(ScriptObject*)
{
    return -1;
}

int32_t DiskCacheGetIndexVersion()
{
    return kFixedIndexVersion;
}

namespace
{

// Adjacent string literals are joined, so CACHE_NAME("CleanCache") is
// "GannetCore.DiskCache::CleanCache".
#define CACHE_NAME(method) "GannetCore.DiskCache::" method
const char* const kNames[] = {
    CACHE_NAME("CleanCache"),
    CACHE_NAME("get_spaceFree"),
    CACHE_NAME("get_spaceOccupied"),
    CACHE_NAME("get_maximumAvailableDiskSpace"),
    CACHE_NAME("set_maximumAvailableDiskSpace"),
    CACHE_NAME("get_expirationDelay"),
    CACHE_NAME("set_expirationDelay"),
    CACHE_NAME("get_enabled"),
    CACHE_NAME("set_enabled"),
    CACHE_NAME("get_compressionEnabled"),
    CACHE_NAME("set_compressionEnabled"),
    CACHE_NAME("get_ready"),
    CACHE_NAME("Authorize"),
    CACHE_NAME("CleanNamedCache"),
    CACHE_NAME("IsVersionCached_ByRef"),
    CACHE_NAME("MarkAsUsed_ByRef"),
    CACHE_NAME("GetCachedEntries"),
    CACHE_NAME("DeleteFromCache"),
    CACHE_NAME("GetVersionFromCache"),
    CACHE_NAME("get_indexVersion"),
    nullptr,
};
#undef CACHE_NAME
// Entry i here serves name i above, and both lists end in null. A binding must be added, moved or
// removed in both at the same place, or a script call would reach a function with another
// signature.
const void* const kFunctions[] = {
    ScriptNativeMethod<&DiskCacheCleanCache>(),
    ScriptNativeMethod<&DiskCacheGetSpaceFree>(),
    ScriptNativeMethod<&DiskCacheGetSpaceOccupied>(),
    ScriptNativeMethod<&DiskCacheGetMaximumAvailableSpace>(),
    ScriptNativeMethod<&DiskCacheSetMaximumAvailableSpace>(),
    ScriptNativeMethod<&DiskCacheGetExpirationDelay>(),
    ScriptNativeMethod<&DiskCacheSetExpirationDelay>(),
    ScriptNativeMethod<&DiskCacheGetEnabled>(),
    ScriptNativeMethod<&DiskCacheSetEnabled>(),
    ScriptNativeMethod<&DiskCacheGetCompressionEnabled>(),
    ScriptNativeMethod<&DiskCacheSetCompressionEnabled>(),
    ScriptNativeMethod<&DiskCacheGetReady>(),
    ScriptNativeMethod<&DiskCacheAuthorize>(),
    ScriptNativeMethod<&DiskCacheCleanNamedCache>(),
    ScriptNativeMethod<&DiskCacheIsVersionCached>(),
    ScriptNativeMethod<&DiskCacheMarkAsUsed>(),
    ScriptNativeMethod<&DiskCacheGetCachedEntries>(),
    ScriptNativeMethod<&DiskCacheDeleteFromCache>(),
    ScriptNativeMethod<&DiskCacheGetVersionFromCache>(),
    ScriptNativeMethod<&DiskCacheGetIndexVersion>(),
    nullptr,
};

} // namespace

const ScriptBindingTable kDiskCacheBindings = {kNames, kFunctions};

void RegisterDiskCacheBindings()
{
    RegisterScriptBindingTable(kDiskCacheBindings);
}
