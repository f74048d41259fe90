/*
 * Keeps the loaded packages findable by name, scene path and short scene name, tracks the running
 * loads, and orders object ids for loading. A package that is not a scene package lives in a
 * name-sorted vector; a scene package lives in the two path maps instead, one entry per scene. One
 * read-write lock guards all of these: changes take it exclusively, lookups share it. Methods with
 * a lockHeld parameter, and the helpers that take no lock, run inside a hold the caller already
 * has. Packages and loads are stored as plain pointers, so they must be removed here before they
 * are destroyed.
 */
#include "app/PackageRegistry.h"

#include "app/FeatureSettingsManager.h"
#include "core/log/LogMessage.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace
{
// The class id of packages; the registry only tells them apart by class.
constexpr int32_t kPackageClassId = 142;
// With null, one of the two reserved keys given to m_RunningLoads; neither may be stored as a real
// load.
const RunningPackageLoad* const kDeletedLoadKey = reinterpret_cast<const RunningPackageLoad*>(~uintptr_t(0));
// Ten characters that no stored path holds.
constexpr const char* kDeletedPathKey = "\x01<deleted>";

// Gives strcmp and the message formatting a valid pointer for a name that is null.
const char* NameText(const SharedString& name)
{
    return name.IsNull() ? "" : name.CStr();
}

// The first element of the name-sorted list whose name is not less than the
// name, and whether it holds the name itself: where the name stands, or where
// it would be inserted.
template <class List> auto NameSlot(List& list, const char* name)
{
    // The binary search needs the list ordered by strcmp of NameText, the same comparison as here.
    // In a list of "a" and "c", looking for "b" yields the position of "c" and false, which is
    // where an insert keeps the order.
    const auto it = std::lower_bound(list.begin(), list.end(), name,
                                     [](const auto& element, const char* key)
                                     { return std::strcmp(NameText(element.first), key) < 0; });
    return std::pair(it, it != list.end() && std::strcmp(NameText(it->first), name) == 0);
}

// Gives "Intro" for "Assets/Levels/Intro.scene". Registration, removal and lookup must all use
// this form, or the short-name keys would not match.
String ShortNameOf(const String& path)
{
    return PathWithoutExtension(PathLastComponent(path));
}

// The asset root must end at a '/' of the path or at its end.
bool IsUnderAssetRoot(const char* path)
{
    const size_t length = std::strlen(kPackageAssetRoot);
    if (CompareCStringsIgnoreCaseN(path, kPackageAssetRoot, length) != 0)
        return false;
    // "assets/x" passes because case is ignored, while "AssetsOld/x" fails on the 'O' after the
    // root. Reading path[length] stays inside the string, since the characters before it have
    // matched.
    return path[length] == '\0' || path[length] == '/';
}

bool EndsWithSceneExtension(const char* path)
{
    const size_t length = std::strlen(path);
    const size_t extension = std::strlen(kPackageSceneExtension);
    // The length test comes first, because for a shorter path the pointer would land before its
    // start.
    return length >= extension && CompareCStringsIgnoreCase(path + length - extension, kPackageSceneExtension) == 0;
}

RegisteredPackage* LivePackage(InstanceId id)
{
    const TypeInfo* packageType = FindTypeById(kPackageClassId);
    SceneObject* object = id != 0 ? FindLiveObject(id) : nullptr;
    if (!object || !packageType || !object->IsDerivedFrom(packageType))
        return nullptr;
    // RegisteredPackage is an interface separate from SceneObject, so only a dynamic_cast can
    // cross from one to the other; it gives null when the object does not implement it.
    return dynamic_cast<RegisteredPackage*>(object);
}

// A shared hold unless the caller has one.
class SharedHold
{
public:
    // A null m_Lock records that the caller owns the hold, so the destructor then releases
    // nothing.
    SharedHold(ReadWriteLock& lock, bool held) : m_Lock(held ? nullptr : &lock)
    {
        if (m_Lock)
            m_Lock->LockShared();
    }
    ~SharedHold()
    {
        if (m_Lock)
            m_Lock->UnlockShared();
    }

private:
    ReadWriteLock* m_Lock;
};
} // namespace

size_t PackagePathHasher::operator()(const String& key) const
{
    uint32_t hash = 5381;
    // Reading unsigned chars keeps bytes above 127 from being sign-extended into the hash. For "a"
    // the result is 5381 * 33 = 177573, then exclusive-or with 97, which is 177604. Longer keys
    // wrap at 32 bits.
    for (unsigned char c : key)
        hash = (hash * 33u) ^ c;
    return hash;
}

PackageRegistry::PackageRegistry()
    : m_RunningLoads(nullptr, kDeletedLoadKey), m_PackagesByPath(String(), String(kDeletedPathKey)),
      m_PackagesByShortName(String(), String(kDeletedPathKey))
{
}

// Takes no lock itself: the caller must hold m_Lock, and the returned pointer is covered only by
// that hold.
RegisteredPackage* PackageRegistry::FindByNameLocked(const char* name) const
{
    const auto [it, present] = NameSlot(m_PackagesByName, name);
    return present ? it->second : nullptr;
}

RegisteredPackage* PackageRegistry::FindPackageByName(const char* name)
{
    std::shared_lock lock(m_Lock);
    return name ? FindByNameLocked(name) : nullptr;
}

// The two kinds treat a clash differently. By name the newest package replaces the earlier one; by
// scene path the first holder stays and the newcomer's scene is logged and skipped, while its
// other scenes are still registered.
void PackageRegistry::RegisterPackage(RegisteredPackage* package)
{
    if (!package)
        return;
    std::unique_lock lock(m_Lock);
    if (!package->IsScenePackage())
    {
        const auto [it, present] = NameSlot(m_PackagesByName, NameText(package->GetPackageName()));
        if (present)
            it->second = package;
        else
            m_PackagesByName.insert(it, {package->GetPackageName(), package});
        return;
    }
    for (const String& path : package->GetScenePaths())
    {
        auto found = m_PackagesByPath.find(path);
        if (found != m_PackagesByPath.end())
        {
            char message[1200];
            std::snprintf(message, sizeof(message),
                          "The scene '%s' of the package '%s' is ignored: the package '%s' holds it already",
                          path.c_str(), NameText(package->GetPackageName()),
                          NameText(found->second->GetPackageName()));
            LogMessage(message, 0, "", kLineScenePathTaken, kModeScenePathTaken);
            // Skips the short name as well, so an ignored scene leaves no entry in either map.
            continue;
        }
        m_PackagesByPath.insert({path, package});
        m_PackagesByShortName.insert({ShortNameOf(path), package});
    }
}

void PackageRegistry::UnregisterPackage(RegisteredPackage* package)
{
    if (!package)
        return;
    std::unique_lock lock(m_Lock);
    if (!package->IsScenePackage())
    {
        const auto [it, present] = NameSlot(m_PackagesByName, NameText(package->GetPackageName()));
        // The name goes whichever package holds it now.
        if (present)
            m_PackagesByName.erase(it);
        return;
    }
    for (const String& path : package->GetScenePaths())
    {
        auto byPath = m_PackagesByPath.find(path);
        // Entries go only when they point to this package. A package whose scene was ignored at
        // registration would otherwise remove the entry of the real holder.
        if (byPath != m_PackagesByPath.end() && byPath->second == package)
            m_PackagesByPath.erase(byPath);
        auto byShort = m_PackagesByShortName.find(ShortNameOf(path));
        if (byShort != m_PackagesByShortName.end() && byShort->second == package)
            m_PackagesByShortName.erase(byShort);
    }
}

// A name without '/' is looked up as a short scene name, anything else as a path. storedPath is
// written only when a stored scene path is found, so callers should start with an empty string.
RegisteredPackage* PackageRegistry::FindPackageForPath(const char* path, String& storedPath)
{
    if (!path)
        return nullptr;
    if (!std::strchr(path, '/'))
    {
        auto found = m_PackagesByShortName.find(String(path));
        if (found == m_PackagesByShortName.end())
            return nullptr;
        // The short-name map gives only the package, so its scenes are searched for the full path
        // that the short name came from.
        for (const String& scenePath : found->second->GetScenePaths())
        {
            if (CompareCStringsIgnoreCase(ShortNameOf(scenePath).c_str(), path) == 0)
            {
                storedPath = scenePath;
                break;
            }
        }
        return found->second;
    }
    String key;
    if (IsUnderAssetRoot(path) && EndsWithSceneExtension(path))
    {
        // Already in stored form, so it is used as it stands.
        key = path;
    }
    else
    {
        // The stored form of a scene name: the folder and the extension each added
        // only when the name lacks it.
        key = NormalizeScenePath(path);
    }
    auto found = m_PackagesByPath.find(key);
    if (found == m_PackagesByPath.end())
        return nullptr;
    storedPath = found->first;
    return found->second;
}

bool PackageRegistry::ResolveScenePath(const char* nameOrPath, String& storedPath, String& filePath)
{
    // Results are gathered in locals, so both outputs stay untouched when the method returns
    // false.
    String stored, entry;
    {
        std::shared_lock lock(m_Lock);
        RegisteredPackage* package = FindPackageForPath(nameOrPath, stored);
        if (!package)
            return false;
        entry = package->GetPackageFilePrefix();
        if (entry.empty())
            return false;
    }
    storedPath = stored;
    // The file name comes from the scene's short name: "Levels/Intro.scene" becomes
    // "Intro.sceneData" joined to the package's prefix. A null name never gets here, because
    // FindPackageForPath has already refused it.
    filePath = JoinPath(entry, ShortNameOf(String(nameOrPath)) + kPackagedSceneFileSuffix);
    return true;
}

// Tries the hint, then the named packages in list order; the first that has an entry for the
// object wins, and its dependencies are appended to dependencyIds. A name that is not registered
// is passed over.
RegisteredPackage* PackageRegistry::FindPackageContainingObject(InstanceId id, RegisteredPackage* hint,
                                                                const PackageNameList& names,
                                                                DynamicArray<InstanceId>& dependencyIds,
                                                                bool lockHeld)
{
    SharedHold hold(m_Lock, lockHeld);
    if (hint && hint->GetDependencies(id, dependencyIds))
        return hint;
    for (const SharedString& name : names)
    {
        RegisteredPackage* package = FindByNameLocked(NameText(name));
        if (package && package->GetDependencies(id, dependencyIds))
            return package;
    }
    return nullptr;
}

// Depth-first walk that needs m_Lock held by the caller. The set is both result and visited list,
// so loops end: if 5 depends on 7 and 7 on 5, the second insert of 5 fails and the set is 5 and 7.
void PackageRegistry::CollectDependencyClosure(RegisteredPackage* package, const PackageNameList& names,
                                               const DynamicArray<InstanceId>& ids, std::set<InstanceId>& set)
{
    for (InstanceId id : ids)
    {
        if (!set.insert(id).second)
            continue;
        // The object registry is locked just for this test, and only the yes or no is kept. A live
        // object stays in the set, but its dependencies are not followed.
        LockObjectRegistry();
        const bool live = FindLiveObject(id) != nullptr;
        UnlockObjectRegistry();
        if (live)
            continue;
        DynamicArray<InstanceId> dependencies(MemoryCategory::Temporary);
        RegisteredPackage* found = FindPackageContainingObject(id, package, names, dependencies, true);
        // An id that no searched package holds also stays in the set; it merely adds nothing
        // further.
        if (!found)
            continue;
        // The next level searches the packages that the found package itself depends on, not the
        // list of the original caller.
        PackageNameList foundNames;
        found->GetPackageDependencyNames(foundNames);
        CollectDependencyClosure(found, foundNames, dependencies, set);
    }
}

void PackageRegistry::SortObjectsForLoading(RegisteredPackage* package, const PackageNameList& names,
                                            DynamicArray<InstanceId>& ids, bool lockHeld)
{
    if (ids.empty())
        return;
    SharedHold hold(m_Lock, lockHeld);
    // Without dependency names the ids are only reordered. With them the list is rebuilt from a
    // set, which also drops duplicates.
    if (!names.empty())
    {
        std::set<InstanceId> closure;
        CollectDependencyClosure(package, names, ids, closure);
        ids.ResizeUninitialized(0);
        for (InstanceId id : closure)
            ids.PushBack(id);
    }
    struct Record
    {
        InstanceId id;
        int32_t fileIndex;
        int64_t localId;
        int32_t missing;
    };
    DynamicArray<Record> records(MemoryCategory::Temporary);
    records.ResizeUninitialized(ids.size());
    ObjectStore* store = GetObjectStore();
    DynamicArray<TypeInfo*> classes(MemoryCategory::Temporary);
    DynamicArray<StoredIdentifier> identifiers(MemoryCategory::Temporary);
    if (store)
        store->StoredClassesAndIdentifiersOfIds(ids.data(), int32_t(ids.size()), classes, identifiers);
    for (uint32_t i = 0; i < ids.size(); ++i)
    {
        const bool known = i < identifiers.size();
        // An id without an identifier gets file index -1 and local id 0, so it sorts ahead of the
        // ids with a file but behind the missing ones.
        const int32_t fileIndex = known ? identifiers[i].fileIndex : -1;
        // The store knows the file, but the file holds no such object.
        const bool missing = known && fileIndex >= 0 && classes[i] == nullptr;
        records[i] = Record{ids[i], fileIndex, known ? identifiers[i].pathId : 0, missing ? -1 : 0};
    }
    std::sort(records.begin(), records.end(),
              [](const Record& a, const Record& b)
              {
                  // The missing value is -1 for a missing object and 0 otherwise, so missing ones
                  // come first. Among the others, file 0 with local id 9 precedes file 0 with 12,
                  // and both precede file 1.
                  if (a.missing != b.missing)
                      return a.missing < b.missing;
                  if (a.fileIndex != b.fileIndex)
                      return a.fileIndex < b.fileIndex;
                  return a.localId < b.localId;
              });
    for (uint32_t i = 0; i < ids.size(); ++i)
        ids[i] = records[i].id;
}

void PackageRegistry::SortPackageObjectsForLoading(InstanceId package, DynamicArray<InstanceId>& ids)
{
    std::shared_lock lock(m_Lock);
    if (RegisteredPackage* found = LivePackage(package))
    {
        PackageNameList names;
        found->GetPackageDependencyNames(names);
        // Passes true because the shared lock taken above covers the whole sort.
        SortObjectsForLoading(found, names, ids, true);
        return;
    }
    char message[128];
    std::snprintf(message, sizeof(message), "Package %d of a load is not loaded", int(package));
    LogMessage(message, 0, "", kLinePackageNotLive, kModePackageNotLive);
}

void PackageRegistry::CollectPackageObjects(DynamicArray<SceneObject*>& out)
{
    std::shared_lock lock(m_Lock);
    // Walks the name list only, so scene packages, which are kept in the path maps, are not
    // reported.
    for (const auto& entry : m_PackagesByName)
    {
        if (SceneObject* object = dynamic_cast<SceneObject*>(entry.second))
            out.PushBack(object);
    }
}

void PackageRegistry::AddRunningLoad(const RunningPackageLoad* operation)
{
    if (!operation)
        return;
    std::unique_lock lock(m_Lock);
    // The map serves as a set; the value 1 is never read.
    m_RunningLoads.insert({operation, 1});
}

void PackageRegistry::RemoveRunningLoad(const RunningPackageLoad* operation)
{
    if (!operation)
        return;
    std::unique_lock lock(m_Lock);
    m_RunningLoads.erase(operation);
}

// The pointer is only looked up, never followed, so an address whose operation is already gone may
// be asked about.
bool PackageRegistry::IsRunningLoad(const RunningPackageLoad* operation)
{
    if (!operation)
        return false;
    std::shared_lock lock(m_Lock);
    return m_RunningLoads.find(operation) != m_RunningLoads.end();
}

// Gathers ids only from loads that report being done. The set merges them: loads with 3, 5 and 5,
// 8 append 3, 5, 8 to out, after the lock is released.
void PackageRegistry::CollectRunningLoadIds(DynamicArray<InstanceId>& out)
{
    std::set<InstanceId> ids;
    {
        std::shared_lock lock(m_Lock);
        DynamicArray<InstanceId> collected(MemoryCategory::Temporary);
        for (const auto& entry : m_RunningLoads)
        {
            // Followed under the lock, so an operation must call RemoveRunningLoad before it is
            // destroyed.
            const RunningPackageLoad* load = entry.first;
            if (!load->IsLoadDone())
                continue;
            collected.ResizeUninitialized(0);
            load->AppendLoadIds(collected);
            ids.insert(collected.begin(), collected.end());
        }
    }
    for (InstanceId id : ids)
        out.PushBack(id);
}

PackageRegistry* GetPackageRegistry()
{
    // Built on the first call, with initialization that the language makes thread-safe; callers do
    // not own the pointer.
    static PackageRegistry registry;
    return &registry;
}
