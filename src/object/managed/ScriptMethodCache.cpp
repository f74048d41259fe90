/*
 * Keeps the results of method look-ups by class and name in one shared map, so that a repeated
 * question costs no walk over the runtime's methods. FindScriptMethodCached creates the cache if
 * start-up has not done so, and Find answers from the map or calls the replaceable lookup on a
 * miss. Create also registers Clear for the domain-reload event, and Destroy takes that back
 * before the cache goes.
 */
#include "object/managed/ScriptMethodCache.h"

#include "core/containers/EventCallbackLists.h"
#include "core/hash/MurmurHash.h"
#include "core/memory/Allocation.h"
#include "core/threads/StartupCallbackTable.h"
#include "object/managed/ScriptMemberLookup.h"

#include <cstring>
#include <new>

namespace
{

// The script-domain-reload event list.
constexpr int kScriptDomainReloadList = 1;

ScriptMethodCache* g_Cache = nullptr;
// Null makes Find use LookUpByName. It lives outside the cache object, so a lookup that was set
// survives Destroy and a new Create.
ScriptMethodCache::Lookup g_Lookup = nullptr;

ScriptMethodRef LookUpByName(ScriptClass* klass, const char* name)
{
    // Any parameter count and no flags: among overloads, the first one the runtime enumerates
    // wins.
    return FindScriptMethodByName(klass, name, -1, 0);
}

StartupCallbackRegistrar s_MethodCacheStartup([](void*) { ScriptMethodCache::Create(); },
                                              [](void*) { ScriptMethodCache::Destroy(); }, 0, nullptr);

} // namespace

namespace
{

// 32-bit MurmurHash2, the same function as MurmurHash2 of core/hash, kept
// inline here: a cache hit is two of these and a compare.
inline uint32_t Murmur2(const unsigned char* data, uint32_t length, uint32_t seed)
{
    constexpr uint32_t m = 0x5bd1e995u;
    uint32_t h = seed ^ length;
    while (length >= 4)
    {
        uint32_t k;
        // Copied rather than read through a cast, since the bytes need not be aligned for a 32-bit
        // read.
        std::memcpy(&k, data, 4);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        length -= 4;
    }
    // The cases fall through so that every leftover byte is mixed in: length 7 leaves three, and
    // bytes 2, 1 and 0 are folded in before the one multiply.
    switch (length)
    {
    case 3:
        h ^= uint32_t(data[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= uint32_t(data[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= uint32_t(data[0]);
        h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

} // namespace

size_t ScriptMethodCacheKeyHasher::operator()(const ScriptMethodCacheKey& key) const
{
    // The class word and the name hash, packed without padding.
    unsigned char bytes[sizeof(key.klass) + sizeof(key.nameHash)];
    // Hashing the struct whole could take in padding bytes, which may differ between equal keys.
    // With an 8-byte pointer, 12 bytes are hashed.
    std::memcpy(bytes, &key.klass, sizeof(key.klass));
    std::memcpy(bytes + sizeof(key.klass), &key.nameHash, sizeof(key.nameHash));
    return Murmur2(bytes, uint32_t(sizeof bytes), kScriptMethodKeySeed);
}

uint32_t ScriptMethodCache::HashName(const char* name)
{
    // Same function and seed as in Find, so the value equals the nameHash of a stored key.
    return Murmur2(reinterpret_cast<const unsigned char*>(name), uint32_t(std::strlen(name)), kScriptMethodNameSeed);
}

void ScriptMethodCache::Create()
{
    // Both start-up and FindScriptMethodCached may call this; a second call must neither replace
    // the cache nor register Clear again.
    if (g_Cache)
        return;
    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(ScriptMethodCache)), 16, kScriptMethodCacheCategory, 0,
                                          __FILE__, __LINE__);
    if (!block)
        return;
    g_Cache = new (block) ScriptMethodCache();
    GetEventCallbackLists().lists[kScriptDomainReloadList].Register(&ScriptMethodCache::Clear, nullptr);
}

void ScriptMethodCache::Destroy()
{
    if (!g_Cache)
        return;
    GetEventCallbackLists().lists[kScriptDomainReloadList].Unregister(&ScriptMethodCache::Clear);
    // The object was built by placement new in a tagged block, so it is destroyed by hand and the
    // block freed under the category it was allocated with.
    g_Cache->~ScriptMethodCache();
    FreeTagged(g_Cache, kScriptMethodCacheCategory);
    g_Cache = nullptr;
}

void ScriptMethodCache::Clear()
{
    // Method handles of the old domain are no longer valid.
    if (g_Cache)
        g_Cache->m_Map.clear();
}

ScriptMethodCache* ScriptMethodCache::Get()
{
    return g_Cache;
}

void ScriptMethodCache::SetLookup(Lookup lookup)
{
    g_Lookup = lookup;
}

ScriptMethodRef ScriptMethodCache::Find(ScriptClass* klass, const char* name)
{
    const Lookup lookup = g_Lookup ? g_Lookup : &LookUpByName;
    if (!name)
        return ScriptMethodRef{};
    const size_t length = std::strlen(name);
    const ScriptMethodCacheKey key{
        klass, Murmur2(reinterpret_cast<const unsigned char*>(name), uint32_t(length), kScriptMethodNameSeed)};
    // The reserved keys cannot be stored: a null class is asked every time.
    if (!klass)
        return lookup(klass, name);
    const auto found = m_Map.find(key);
    if (found != m_Map.end())
    {
        const String& kept = found->second.name;
        // Equal hashes do not prove equal names, so length and bytes decide.
        if (kept.size() == length && std::memcmp(kept.data(), name, length) == 0)
            return found->second.method;
        // Another name of the class with the same hash holds the entry.
        return lookup(klass, name);
    }
    const ScriptMethodRef method = lookup(klass, name);
    // The entry owns a copy of the name, as the caller's text need not outlive the call. A null
    // result is stored too and stays until Clear.
    m_Map.insert(std::make_pair(key, Entry{method, String(name)}));
    return method;
}

ScriptMethodRef FindScriptMethodCached(ScriptClass* klass, const char* name)
{
    if (!g_Cache)
        ScriptMethodCache::Create();
    return g_Cache ? g_Cache->Find(klass, name) : ScriptMethodRef{};
}
