#pragma once

#include "core/containers/HashMap.h"
#include "core/containers/SharedString.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "core/threads/ReadWriteLock.h"
#include "object/types/SceneObject.h"

#include <set>
#include <utility>
#include <vector>

constexpr int kLineScenePathTaken = 56;
constexpr uint32_t kModeScenePathTaken = 512;
constexpr int kLinePackageNotLive = 190;
constexpr uint32_t kModePackageNotLive = 0x200;

// The scene folder and extension of stored scene paths.
constexpr const char* kPackageAssetRoot = "Assets";
constexpr const char* kPackageSceneExtension = ".scene";
// Appended to a packaged scene's short name to form its file's name.
constexpr const char* kPackagedSceneFileSuffix = ".sceneData";

using PackageNameList = std::vector<SharedString>;

// What the registry reads of a loaded package; the package class implements it.
class RegisteredPackage
{
public:
    virtual ~RegisteredPackage() = default;
    virtual bool IsScenePackage() const = 0;
    // In set order; only asked of scene packages.
    virtual const std::set<String>& GetScenePaths() const = 0;
    virtual const SharedString& GetPackageName() const = 0;
    virtual void GetPackageDependencyNames(PackageNameList& out) const = 0;
    // Appends the ids the object depends on; false when the package holds no entry for it.
    virtual bool GetDependencies(InstanceId id, DynamicArray<InstanceId>& out) const = 0;
    // The prefix of the paths of the package's serialized files (from its archive's first
    // directory entry); empty without an archive, a read header or entries.
    virtual String GetPackageFilePrefix() const = 0;
};

// An operation that loads objects out of a package: the ids it will deliver.
class RunningPackageLoad
{
public:
    virtual ~RunningPackageLoad() = default;
    virtual bool IsLoadDone() const = 0;
    virtual void AppendLoadIds(DynamicArray<InstanceId>& out) const = 0;
};

// The strings maps' hash: djb2 with exclusive-or.
struct PackagePathHasher
{
    size_t operator()(const String& key) const;
};

// Every loaded package by name and scene path, and the running loads out of packages.
class PackageRegistry
{
public:
    PackageRegistry();

    void RegisterPackage(RegisteredPackage* package);
    void UnregisterPackage(RegisteredPackage* package);
    // The caller holds the lock shared.
    RegisteredPackage* FindPackageForPath(const char* path, String& storedPath);
    bool ResolveScenePath(const char* nameOrPath, String& storedPath, String& filePath);
    RegisteredPackage* FindPackageContainingObject(InstanceId id, RegisteredPackage* hint,
                                                   const PackageNameList& names,
                                                   DynamicArray<InstanceId>& dependencyIds, bool lockHeld);
    // Extends the ids by what they reach through the named packages, then orders them by
    // file and local id, missing objects first.
    void SortObjectsForLoading(RegisteredPackage* package, const PackageNameList& names,
                               DynamicArray<InstanceId>& ids, bool lockHeld);
    // For the package with this instance id; a package id that names no live package logs
    // a warning and leaves the ids as they are.
    void SortPackageObjectsForLoading(InstanceId package, DynamicArray<InstanceId>& ids);

    // Null is ignored.
    void AddRunningLoad(const RunningPackageLoad* operation);
    void RemoveRunningLoad(const RunningPackageLoad* operation);
    bool IsRunningLoad(const RunningPackageLoad* operation);
    void CollectRunningLoadIds(DynamicArray<InstanceId>& out);

    RegisteredPackage* FindPackageByName(const char* name);
    // The objects of the registered packages.
    void CollectPackageObjects(DynamicArray<SceneObject*>& out);

private:
    using StringMap = HashMap<String, RegisteredPackage*, PackagePathHasher>;

    RegisteredPackage* FindByNameLocked(const char* name) const;
    void CollectDependencyClosure(RegisteredPackage* package, const PackageNameList& names,
                                  const DynamicArray<InstanceId>& ids, std::set<InstanceId>& set);

    ReadWriteLock m_Lock;
    std::vector<std::pair<SharedString, RegisteredPackage*>> m_PackagesByName;
    HashMap<const RunningPackageLoad*, uint8_t, MultiplicativeHasher> m_RunningLoads;
    StringMap m_PackagesByPath;
    StringMap m_PackagesByShortName;
};

PackageRegistry* GetPackageRegistry();
