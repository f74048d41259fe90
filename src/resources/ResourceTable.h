#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "object/Manager.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

class PreloadOperation;

constexpr int32_t kResourceTableClassId = 147;
constexpr int32_t kScriptClassAssetClassId = 115;

// The project's loadable resources by path, with each resource's dependencies: the
// global manager of slot 12. Keys are kept in lower case, as look-ups fold the path.
class ResourceTable : public GlobalManager
{
    GANNET_CLASS(ResourceTable, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    static constexpr MemoryCategory kCategory = MemoryCategory(51);
    using PathMap = std::multimap<String, InstanceId, std::less<String>,
                                  StandardAllocator<std::pair<const String, InstanceId>, kCategory>>;
    using Range = std::pair<PathMap::const_iterator, PathMap::const_iterator>;
    using IdList = std::vector<InstanceId, StandardAllocator<InstanceId, kCategory>>;
    using DependencyRecord = std::pair<InstanceId, IdList>;

    ResourceTable(MemoryCategory category, int32_t creationMode) : GlobalManager(category, creationMode) {}

    template <class Pass> void Transfer(Pass& pass);

    // The entries whose key is the path folded to lower case.
    Range FindByPath(const char* path) const;
    Range AllEntries() const { return {m_PathMap.begin(), m_PathMap.end()}; }
    // Depth first, each id once.
    void CollectWithDependencies(InstanceId id, DynamicArray<InstanceId>& out) const;
    void CollectDependencySet(InstanceId id, std::set<InstanceId>& set, bool scriptClassesOnly) const;
    // The script-class assets first, then everything.
    void LoadWithDependencies(InstanceId id) const;

    PathMap& GetPathMap() { return m_PathMap; }
    std::vector<DependencyRecord>& GetDependencies() { return m_Dependencies; }
    // Sorted by resource id, as after every read, one record per id: records of
    // an id stored twice are merged in stored order.
    void SortDependencies();

private:
    const DependencyRecord* FindRecord(InstanceId id) const;

    std::vector<DependencyRecord> m_Dependencies;
    PathMap m_PathMap;
};

ResourceTable* GetResourceTable();
// Whether the object is (or is stored as) exactly a script-class asset.
bool IsScriptClassAssetId(InstanceId id);
// The resources at the path (every resource for an empty path) with their dependencies,
// loaded on the loader thread; an operation with nothing to load is complete at once.
PreloadOperation* CreateResourceLoadOperation(const char* path);

template <class Pass> void ResourceTable::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    std::vector<std::pair<String, InstanceId>> paths;
    if constexpr (!PassTraits<Pass>::kReads)
        paths.assign(m_PathMap.begin(), m_PathMap.end());
    TransferPairArray(
        pass, paths, "m_Container", 16, [](Pass& p, String& path) { TransferString(p, path, kPairFirstFieldName); },
        [](Pass& p, InstanceId& id) { TransferObjectRef(p, id, kPairSecondFieldName, "PPtr<Object>"); });
    TransferPairArray(
        pass, m_Dependencies, "m_DependentAssets", 16,
        [](Pass& p, InstanceId& id) { TransferObjectRef(p, id, kPairFirstFieldName, "PPtr<Object>"); },
        [](Pass& p, IdList& ids) { TransferObjectRefArray(p, ids, kPairSecondFieldName, "PPtr<Object>"); });
    if constexpr (PassTraits<Pass>::kReads || PassTraits<Pass>::kRemapsReferences)
    {
        m_PathMap.clear();
        // Stored keys may carry capitals; look-ups fold the path, so the keys are folded too.
        for (auto& entry : paths)
            m_PathMap.emplace(LowercaseString(entry.first), entry.second);
        SortDependencies();
    }
}
