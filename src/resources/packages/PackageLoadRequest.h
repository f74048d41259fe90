#pragma once

#include "app/PackageRegistry.h"
#include "core/containers/SharedString.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "resources/PreloadOperation.h"

class AssetPackage;
class ScriptClass;

// Loads the assets of one package at one path (or all of them) that are of a managed type.
class AssetPackageLoadRequest : public PreloadOperation, public RunningPackageLoad
{
public:
    // Registers the request, selects the entries and either completes at once (nothing to
    // load, or no live package) or queues it on the asynchronous loader.
    static AssetPackageLoadRequest* Create(AssetPackage* package, const char* path, ScriptClass* type,
                                           bool loadAll);
    ~AssetPackageLoadRequest() override;

    void Perform() override;
    bool IsLoadDone() const override { return IsDone(); }
    void AppendLoadIds(DynamicArray<InstanceId>& out) const override;
    // Before completion both load what is still missing on the calling thread,
    // unless the early-fetch byte was cleared: then they find nothing until
    // the loader has finished.
    SceneObject* GetFirst();
    void GetAll(DynamicArray<SceneObject*>& out);
    bool LoadsOnEarlyFetch() const { return m_LoadsOnEarlyFetch != 0; }
    void ClearLoadsOnEarlyFetch() { m_LoadsOnEarlyFetch = 0; }

    const DynamicArray<InstanceId>& GetEntryIds() const { return m_EntryIds; }
    const DynamicArray<InstanceId>& GetIdsToLoad() const { return m_IdsToLoad; }
    const DynamicArray<InstanceId>& GetIdsInMemory() const { return m_IdsInMemory; }

private:
    AssetPackageLoadRequest() = default;
    void LoadMissingNow();

    InstanceId m_Package = 0;
    SharedString m_Identifier;
    String m_Path;
    ScriptClass* m_Type = nullptr;
    DynamicArray<InstanceId> m_EntryIds{MemoryCategory(68)};
    DynamicArray<InstanceId> m_IdsToLoad{MemoryCategory::LockFree};
    DynamicArray<InstanceId> m_IdsInMemory{MemoryCategory(68)};
    // Between the loader thread's preparation and an early fetch on the main thread.
    CriticalSection m_Lock;
    bool m_Prepared = false;
    // Set at creation; only the main thread reads or clears it.
    uint8_t m_LoadsOnEarlyFetch = 1;
};
