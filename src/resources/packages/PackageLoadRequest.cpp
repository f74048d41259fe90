/*
 * Loads assets out of a mounted package in the background and hands out the objects that match a
 * script type. Create picks the entries and sorts their ids into those to load and those already
 * in memory, then queues the request or completes it on the spot. Perform runs the load, while
 * GetFirst and GetAll collect the results and may load what is missing themselves. m_Lock guards
 * the one-time sorting of the id lists that both sides use.
 */
#include "resources/packages/PackageLoadRequest.h"

#include "app/PackageRegistry.h"
#include "core/log/LogMessage.h"
#include "resources/packages/AssetPackage.h"

#include <cstdio>

AssetPackageLoadRequest* AssetPackageLoadRequest::Create(AssetPackage* package, const char* path, ScriptClass* type,
                                                         bool loadAll)
{
    AssetPackageLoadRequest* request = new AssetPackageLoadRequest();
    request->m_Package = package ? package->GetInstanceId() : 0;
    if (package)
        request->m_Identifier = package->GetIdentifier();
    else
        request->m_Identifier.SetEmpty();
    request->m_Path = path ? path : "";
    request->m_Type = type;
    // Registered before any early return, so that the destructor's removal always has its
    // counterpart.
    GetPackageRegistry()->AddRunningLoad(request);

    SceneObject* live = request->m_Package != 0 ? FindLiveObject(request->m_Package) : nullptr;
    AssetPackage* found =
        live && live->IsDerivedFrom(AssetPackage::GetClassTypeInfo()) ? static_cast<AssetPackage*>(live) : nullptr;
    // A missing package still yields a request, one that is completed and has no entries, so
    // callers need no null check.
    if (!found)
    {
        char message[512];
        std::snprintf(message, sizeof(message), "The asset package \"%s\" is not loaded",
                      request->m_Identifier.IsNull() ? "" : request->m_Identifier.CStr());
        LogMessage(message, 0, "", kLinePackageMissing, kModePackageMissing);
        request->CompleteImmediately();
        return request;
    }

    // An empty path selects the whole package.
    const AssetPackage::Range entries = request->m_Path.empty() ? found->AllEntries()
                                                                : found->FindEntries(request->m_Path.c_str());
    SelectPackageEntries(*found, entries, type, loadAll, request->m_EntryIds, request->m_IdsToLoad,
                         request->m_IdsInMemory);
    // With nothing left to load the request is done at once and never reaches the loader.
    if (request->m_IdsToLoad.empty())
        request->CompleteImmediately();
    else
        GetAsyncLoader()->Queue(request);
    return request;
}

AssetPackageLoadRequest::~AssetPackageLoadRequest()
{
    GetPackageRegistry()->RemoveRunningLoad(this);
}

void AssetPackageLoadRequest::Perform()
{
    {
        ScopedLock lock(m_Lock);
        // Sorted once, under the lock that LoadMissingNow takes to copy the list.
        if (!m_Prepared)
        {
            PackageRegistry* registry = GetPackageRegistry();
            registry->SortPackageObjectsForLoading(m_Package, m_IdsToLoad);
            registry->SortPackageObjectsForLoading(m_Package, m_IdsInMemory);
            m_Prepared = true;
        }
        GetObjectIds().Assign(m_IdsToLoad);
    }
    // Runs outside the lock, so an early fetch can copy the ids while the load is going on.
    PreloadOperation::Perform();
}

void AssetPackageLoadRequest::AppendLoadIds(DynamicArray<InstanceId>& out) const
{
    for (InstanceId id : m_IdsToLoad)
        out.PushBack(id);
    for (InstanceId id : m_IdsInMemory)
        out.PushBack(id);
}

// Loads on the calling thread what a request still running has not brought in yet. It works on a
// copy and leaves m_IdsToLoad and m_Prepared as they are for Perform.
void AssetPackageLoadRequest::LoadMissingNow()
{
    if (IsDone())
        return;
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    {
        ScopedLock lock(m_Lock);
        ids.Assign(m_IdsToLoad);
        if (!m_Prepared)
            GetPackageRegistry()->SortPackageObjectsForLoading(m_Package, ids);
    }
    for (InstanceId id : ids)
    {
        // Skips objects that are live by now, whether the background load or an earlier step of
        // this loop brought them in.
        if (id != 0 && !FindLiveObject(id))
            LoadStoredObject(id);
    }
}

SceneObject* AssetPackageLoadRequest::GetFirst()
{
    // Before the end, m_LoadsOnEarlyFetch decides between returning nothing and loading the rest
    // right here.
    if (!m_LoadsOnEarlyFetch && !IsDone())
        return nullptr;
    LoadMissingNow();
    DynamicArray<SceneObject*> found(MemoryCategory::Temporary);
    CollectObjectsOfScriptType(m_EntryIds, m_Type, true, found);
    return found.empty() ? nullptr : found[0];
}

void AssetPackageLoadRequest::GetAll(DynamicArray<SceneObject*>& out)
{
    // Emptied first, so a fetch that comes too early leaves no old results behind.
    out.Free();
    if (!m_LoadsOnEarlyFetch && !IsDone())
        return;
    LoadMissingNow();
    CollectObjectsOfScriptType(m_EntryIds, m_Type, false, out);
}
