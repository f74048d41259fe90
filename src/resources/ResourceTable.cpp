/*
 * Finds resources by path and gathers or loads what they depend on. The path map leads to resource
 * ids, and FindRecord leads from an id to its dependency list by binary search, so the records
 * must be sorted and unique whenever a walk starts. CreateResourceLoadOperation collects ids for
 * an asynchronous load, whereas LoadWithDependencies loads on the calling thread as it walks. Both
 * walks mark an id before descending, so cyclic dependencies end.
 */
#include "resources/ResourceTable.h"

#include "object/ManagerTable.h"
#include "resources/PreloadOperation.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>

GANNET_DEFINE_TRANSFER_ENTRIES(ResourceTable)

ResourceTable* GetResourceTable()
{
    SceneObject* manager = GetManager(kResourceTableSlot);
    return manager && manager->IsDerivedFrom(ResourceTable::GetClassTypeInfo()) ? static_cast<ResourceTable*>(manager)
                                                                                : nullptr;
}

// The path "UI/Icon" finds entries stored under "ui/icon", and several entries may share that key.
// A null path is looked up as the empty key.
ResourceTable::Range ResourceTable::FindByPath(const char* path) const
{
    return m_PathMap.equal_range(LowercaseString(String(path ? path : "")));
}

// Must run again after records are changed through GetDependencies, because FindRecord relies on
// the order. Records 5:[7], 3:[8], 5:[8, 7] become 3:[8], 5:[7, 8].
void ResourceTable::SortDependencies()
{
    // Stable, so that records of one key keep their stored order; then each key's
    // later records are merged into its first, so a look-up finds every stored
    // dependency of the key and a write stores one record per key.
    std::stable_sort(m_Dependencies.begin(), m_Dependencies.end(),
                     [](const DependencyRecord& a, const DependencyRecord& b) { return a.first < b.first; });
    // One past the last record kept, so kept - 1 is the record that duplicates merge into.
    auto kept = m_Dependencies.begin();
    for (auto it = m_Dependencies.begin(); it != m_Dependencies.end(); ++it)
    {
        if (it != m_Dependencies.begin() && it->first == (kept - 1)->first)
        {
            IdList& first = (kept - 1)->second;
            for (InstanceId dependency : it->second)
                if (std::find(first.begin(), first.end(), dependency) == first.end())
                    first.push_back(dependency);
            continue;
        }
        // Until the first duplicate both iterators are equal, and a record must not be moved onto
        // itself.
        if (kept != it)
            *kept = std::move(*it);
        ++kept;
    }
    m_Dependencies.erase(kept, m_Dependencies.end());
}

const ResourceTable::DependencyRecord* ResourceTable::FindRecord(InstanceId id) const
{
    auto found = std::lower_bound(m_Dependencies.begin(), m_Dependencies.end(), id,
                                  [](const DependencyRecord& record, InstanceId key) { return record.first < key; });
    // The search stops at the first key not below the id: among keys 3 and 5, looking for 4 lands
    // on 5, which the equality test rejects.
    return found != m_Dependencies.end() && found->first == id ? &*found : nullptr;
}

// Calls that share one output list also share the duplicate check, so resources with common
// dependencies add them once. An id precedes the dependencies first reached through it.
void ResourceTable::CollectWithDependencies(InstanceId id, DynamicArray<InstanceId>& out) const
{
    if (std::find(out.begin(), out.end(), id) != out.end())
        return;
    out.PushBack(id);
    if (const DependencyRecord* record = FindRecord(id))
    {
        for (InstanceId dependency : record->second)
            CollectWithDependencies(dependency, out);
    }
}

// Loads dependencies as it meets them, but not the starting id itself. The set holds only ids that
// have a record; a dependency without one is still loaded by the loop of its parent. The script
// filter limits what is loaded, not how far the walk goes.
void ResourceTable::CollectDependencySet(InstanceId id, std::set<InstanceId>& set, bool scriptClassesOnly) const
{
    if (set.count(id) != 0)
        return;
    const DependencyRecord* record = FindRecord(id);
    if (!record)
        return;
    set.insert(id);
    for (InstanceId dependency : record->second)
    {
        if (!scriptClassesOnly || IsScriptClassAssetId(dependency))
        {
            if (!FindLiveObject(dependency))
                LoadStoredObject(dependency);
        }
        CollectDependencySet(dependency, set, scriptClassesOnly);
    }
}

void ResourceTable::LoadWithDependencies(InstanceId id) const
{
    std::set<InstanceId> scripts;
    CollectDependencySet(id, scripts, true);
    // A fresh set is needed: the first pass has marked the ids it walked, and reusing its set
    // would stop this pass at once.
    std::set<InstanceId> everything;
    CollectDependencySet(id, everything, false);
}

// Asks a live object first and otherwise the store's class for the id, so the object is not loaded
// for the answer. The type must be equal; a derived class does not count.
bool IsScriptClassAssetId(InstanceId id)
{
    const TypeInfo* scriptClass = FindTypeById(kScriptClassAssetClassId);
    if (!scriptClass)
        return false;
    if (SceneObject* object = FindLiveObject(id))
        return object->GetTypeInfo() == scriptClass;
    ObjectStore* store = GetObjectStore();
    return store && store->StoredClassOfId(id) == scriptClass;
}

PreloadOperation* CreateResourceLoadOperation(const char* path)
{
    PreloadOperation* operation = new PreloadOperation();
    ResourceTable* table = GetResourceTable();
    ResourceTable::Range range{};
    if (table)
        range = path && path[0] ? table->FindByPath(path) : table->AllEntries();
    if (!table || range.first == range.second)
    {
        operation->CompleteImmediately();
        return operation;
    }
    // The id list is complete before the operation is queued, because the loader thread reads it
    // from then on.
    for (auto it = range.first; it != range.second; ++it)
        table->CollectWithDependencies(it->second, operation->GetObjectIds());
    GetAsyncLoader()->Queue(operation);
    return operation;
}
