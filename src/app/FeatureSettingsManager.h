#pragma once

#include "math/Hash128.h"
#include "object/ManagerTable.h"

#include <map>
#include <utility>
#include <vector>

// The project's feature switches and class hashes (manager slot 10). Only the
// class itself exists so far; its fields come with the settings they hold.
class FeatureSettingsManager : public GlobalManager
{
    GANNET_CLASS(FeatureSettingsManager, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    FeatureSettingsManager(MemoryCategory category, int32_t creationMode)
        : GlobalManager(category, creationMode)
    {
    }

    // The type hash recorded for a class, all zero when the class is not listed.
    Hash128 GetClassTypeHash(const TypeInfo* type) const;
    // The type hash recorded for a script identifier, all zero when it is not listed.
    Hash128 GetScriptTypeHash(const Hash128& scriptIdentifier) const;
    // Filled by the settings reader (and tests); the class table stays sorted by address.
    void SetClassTypeHash(const TypeInfo* type, const Hash128& hash);
    void SetScriptTypeHash(const Hash128& scriptIdentifier, const Hash128& hash);

private:
    struct HashLess
    {
        bool operator()(const Hash128& a, const Hash128& b) const { return std::memcmp(a.m_Bytes, b.m_Bytes, 16) < 0; }
    };
    std::vector<std::pair<const TypeInfo*, Hash128>> m_ClassHashes;
    std::map<Hash128, Hash128, HashLess> m_ScriptHashes;
};

constexpr int32_t kFeatureSettingsManagerClassId = 141;

// The manager of slot 10; null while the slot is empty.
FeatureSettingsManager* GetFeatureSettingsManager();
