#include "app/FeatureSettingsManager.h"

#include <algorithm>

GANNET_DEFINE_TRANSFER_ENTRIES(FeatureSettingsManager)

namespace
{
bool ClassBefore(const std::pair<const TypeInfo*, Hash128>& entry, const TypeInfo* type)
{
    return entry.first < type;
}
} // namespace

Hash128 FeatureSettingsManager::GetClassTypeHash(const TypeInfo* type) const
{
    const auto it = std::lower_bound(m_ClassHashes.begin(), m_ClassHashes.end(), type, ClassBefore);
    if (it != m_ClassHashes.end() && it->first == type)
        return it->second;
    return Hash128{};
}

Hash128 FeatureSettingsManager::GetScriptTypeHash(const Hash128& scriptIdentifier) const
{
    const auto it = m_ScriptHashes.find(scriptIdentifier);
    return it != m_ScriptHashes.end() ? it->second : Hash128{};
}

void FeatureSettingsManager::SetClassTypeHash(const TypeInfo* type, const Hash128& hash)
{
    const auto it = std::lower_bound(m_ClassHashes.begin(), m_ClassHashes.end(), type, ClassBefore);
    if (it != m_ClassHashes.end() && it->first == type)
        it->second = hash;
    else
        m_ClassHashes.insert(it, {type, hash});
}

void FeatureSettingsManager::SetScriptTypeHash(const Hash128& scriptIdentifier, const Hash128& hash)
{
    m_ScriptHashes[scriptIdentifier] = hash;
}

FeatureSettingsManager* GetFeatureSettingsManager()
{
    return static_cast<FeatureSettingsManager*>(GetManager(kFeatureSettingsSlot));
}
