#pragma once

#include "core/containers/HashMap.h"
#include "core/containers/String.h"
#include "object/managed/ScriptClasses.h"

#include <cstdint>

// Seeds of the cache's two hashes: of a method name, and of a (class, name hash) key.
constexpr uint32_t kScriptMethodNameSeed = 0xD00DD00Du;
constexpr uint32_t kScriptMethodKeySeed = 0x1A21CAC4u;
constexpr MemoryCategory kScriptMethodCacheCategory = MemoryCategory(89);

struct ScriptMethodCacheKey
{
    ScriptClass* klass;
    uint32_t nameHash;
    bool operator==(const ScriptMethodCacheKey& other) const
    {
        return klass == other.klass && nameHash == other.nameHash;
    }
};

struct ScriptMethodCacheKeyHasher
{
    size_t operator()(const ScriptMethodCacheKey& key) const;
};

// (managed class, method name) to the method the look-up by name found,
// absent methods included, so code that calls scripts by name asks the
// runtime once per name. Emptied on every script domain reload.
class ScriptMethodCache
{
public:
    // How a method is looked up on a miss (the default asks the runtime,
    // inherited methods included); null puts the default back.
    using Lookup = ScriptMethodRef (*)(ScriptClass* klass, const char* name);

    static void Create();
    static void Destroy();
    static void Clear();
    static ScriptMethodCache* Get();
    static void SetLookup(Lookup lookup);

    ScriptMethodRef Find(ScriptClass* klass, const char* name);
    size_t Size() const { return m_Map.size(); }

    static uint32_t HashName(const char* name);

private:
    // The name is kept beside the result: two names of one class with the
    // same hash would otherwise share one entry.
    struct Entry
    {
        ScriptMethodRef method;
        String name;
    };
    HashMap<ScriptMethodCacheKey, Entry, ScriptMethodCacheKeyHasher, std::equal_to<ScriptMethodCacheKey>,
            kScriptMethodCacheCategory>
        m_Map{ScriptMethodCacheKey{nullptr, 0}, ScriptMethodCacheKey{nullptr, 1}};
};

ScriptMethodRef FindScriptMethodCached(ScriptClass* klass, const char* name);
