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
    // Before completion both load what is still missing on the calling thread.
    SceneObject* GetFirst();
    void GetAll(DynamicArray<SceneObject*>& out);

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
};
