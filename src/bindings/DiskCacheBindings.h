#pragma once

#include "math/Hash128.h"
#include "bindings/ScriptBindingSupport.h"

// The disk cache to scripts: its space, expiry, switches, authorization,
// cleaning and entries. Every binding is static and never raises: a refusal
// is a logged error and a neutral answer.
extern const ScriptBindingTable kDiskCacheBindings;
void RegisterDiskCacheBindings();

// The managed record of one cached entry: its name and two numbers.
struct ScriptCachedEntry
{
    ScriptObject* name;
    int32_t value;
    int32_t kind;
};
static_assert(sizeof(ScriptCachedEntry) == 16);

uint8_t DiskCacheCleanCache();
int64_t DiskCacheGetSpaceFree();
int64_t DiskCacheGetSpaceOccupied();
int64_t DiskCacheGetMaximumAvailableSpace();
void DiskCacheSetMaximumAvailableSpace(int64_t bytes);
int32_t DiskCacheGetExpirationDelay();
void DiskCacheSetExpirationDelay(int32_t seconds);
uint8_t DiskCacheGetEnabled();
void DiskCacheSetEnabled(uint8_t enabled);
uint8_t DiskCacheGetCompressionEnabled();
void DiskCacheSetCompressionEnabled(uint8_t enabled);
uint8_t DiskCacheGetReady();
uint8_t DiskCacheAuthorize(ScriptObject* name, ScriptObject* domain, int64_t size, int32_t expiration,
                           ScriptObject* signature);
uint8_t DiskCacheCleanNamedCache(ScriptObject* name);
uint8_t DiskCacheIsVersionCached(ScriptObject* address, const Hash128* version);
uint8_t DiskCacheMarkAsUsed(ScriptObject* address, const Hash128* version);
ScriptObject* DiskCacheGetCachedEntries();
uint8_t DiskCacheDeleteFromCache(ScriptObject* name);
int32_t DiskCacheGetVersionFromCache(ScriptObject* name);
int32_t DiskCacheGetIndexVersion();
