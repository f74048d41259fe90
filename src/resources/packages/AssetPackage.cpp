#include "resources/packages/AssetPackage.h"

#include "app/FeatureSettingsManager.h"
#include "app/PackageRegistry.h"
#include "core/log/LogMessage.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "files/ArchiveMount.h"
#include "files/CacheFolderManager.h"
#include "files/FileSystem.h"
#include "resources/AsyncPackageRequest.h"
#include "resources/packages/FileUnloading.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptHandles.h"
#include "object/serialize/ObjectFile.h"
#include "object/serialize/ObjectStore.h"

#include <algorithm>
#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(AssetPackage)

namespace
{
// '\' as '/' and ASCII capitals lowered; short requests stay in the caller's buffer.
class NormalizedRequest
{
public:
    explicit NormalizedRequest(const char* path)
    {
        const size_t length = path ? std::strlen(path) : 0;
        char* out = m_Inline;
        if (length > sizeof(m_Inline))
        {
            m_Long.assign(path, length);
            out = m_Long.data();
        }
        for (size_t i = 0; i < length; ++i)
        {
            const char c = path[i];
            out[i] = c == '\\' ? '/' : (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        }
        m_View = std::string_view(out, length);
    }
    NormalizedRequest(const NormalizedRequest&) = delete;
    NormalizedRequest& operator=(const NormalizedRequest&) = delete;
    std::string_view View() const { return m_View; }

private:
    char m_Inline[256];
    TempString m_Long;
    std::string_view m_View;
};

// The id table's reserved keys, which no listed asset can have.
bool IsReservedKey(InstanceId id)
{
    return id == 0 || id == -1;
}

bool IsLive(InstanceId id)
{
    return id != 0 && FindLiveObject(id) != nullptr;
}
} // namespace

bool StringsEqual(const String& a, const String& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

AssetPackage::AssetPackage(MemoryCategory category, int32_t creationMode) : Asset(category, creationMode)
{
    m_Identifier.SetEmpty();
    SetVisibilityFlags(kNewAssetPackageVisibility);
}

AssetPackage::~AssetPackage()
{
    ReleaseArchiveMount(m_Archive);
}

void AssetPackage::BuildLookup()
{
    m_ByBaseName.clear();
    m_ByFileName.clear();
    m_ScenePaths.clear();
    m_InfoById.clear();
    m_ClassById.clear();
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    for (const auto& entry : m_Container)
    {
        const String fileName = PathLastComponent(entry.first);
        m_ByBaseName.emplace(PathWithoutExtension(fileName), entry.second);
        m_ByFileName.emplace(fileName, entry.second);
        if (m_StoredFlag)
            m_ScenePaths.insert(entry.first);
        const InstanceId id = entry.second.asset;
        if (!IsReservedKey(id))
            m_InfoById.insert({id, &entry.second});
        ids.PushBack(id);
    }
    ObjectStore* store = GetObjectStore();
    if (!store || ids.empty())
        return;
    DynamicArray<TypeInfo*> classes(MemoryCategory::Temporary);
    store->StoredClassesOfIds(ids.data(), int32_t(ids.size()), classes);
    for (uint32_t i = 0; i < ids.size() && i < classes.size(); ++i)
    {
        if (!IsReservedKey(ids[i]) && classes[i])
            m_ClassById.insert({ids[i], classes[i]});
    }
}

AssetPackage::Range AssetPackage::FindEntries(const char* path) const
{
    const NormalizedRequest request(path);
    const std::string_view key = request.View();
    Range range = m_Container.equal_range(key);
    if (range.first != range.second)
        return range;
    if (key.find('/') == std::string_view::npos)
    {
        range = m_ByBaseName.equal_range(key);
        if (range.first != range.second)
            return range;
        return m_ByFileName.equal_range(key);
    }
    return {m_Container.end(), m_Container.end()};
}

const AssetInfo* AssetPackage::FindInfo(InstanceId id) const
{
    const auto it = m_InfoById.find(id);
    return it != m_InfoById.end() ? it->second : nullptr;
}

bool AssetPackage::AppendPreload(InstanceId asset, DynamicArray<InstanceId>& out) const
{
    const AssetInfo* info = IsReservedKey(asset) ? nullptr : FindInfo(asset);
    if (!info)
        return false;
    AppendPreloadRange(info->preloadIndex, out, info->preloadSize);
    return true;
}

void AssetPackage::AppendPreloadRange(int32_t index, DynamicArray<InstanceId>& out, int32_t count) const
{
    // Stored ranges are not trusted: only the part inside the table is appended.
    const int64_t size = int64_t(m_PreloadTable.size());
    int64_t first = std::max<int64_t>(index, 0);
    const int64_t last = std::min<int64_t>(int64_t(index) + int64_t(count), size);
    for (; first < last; ++first)
        out.PushBack(m_PreloadTable[uint32_t(first)]);
}

InstanceId AssetPackage::MainAssetPreload(DynamicArray<InstanceId>& out) const
{
    if (m_MainAsset.asset == 0 && m_MainAsset.preloadSize == 0)
        return 0;
    AppendPreloadRange(m_MainAsset.preloadIndex, out, m_MainAsset.preloadSize);
    return m_MainAsset.asset;
}

const TypeInfo* AssetPackage::StoredClassOf(InstanceId id) const
{
    if (IsReservedKey(id))
        return nullptr;
    const auto it = m_ClassById.find(id);
    return it != m_ClassById.end() ? it->second : nullptr;
}

const std::set<String>& AssetPackage::GetScenePaths() const
{
    return m_ScenePaths;
}

String AssetPackage::GetPackageFilePrefix() const
{
    // The mount's path is the prefix its serialized files were opened under.
    if (!m_Archive || m_Archive->entries.empty())
        return String();
    return m_Archive->mountPath;
}

void AssetPackage::GetPackageDependencyNames(PackageNameList& out) const
{
    for (const SharedString& name : m_DependencyNames)
        out.push_back(name);
}

bool AssetPackage::GetDependencies(InstanceId id, DynamicArray<InstanceId>& out) const
{
    return AppendPreload(id, out);
}

void AssetPackage::LoadIds(DynamicArray<InstanceId>& ids) const
{
    GetPackageRegistry()->SortPackageObjectsForLoading(GetInstanceId(), ids);
    for (InstanceId id : ids)
    {
        if (id != 0 && !IsLive(id))
            LoadStoredObject(id);
    }
}

SceneObject* AssetPackage::LoadAsset(const char* path, ScriptClass* type) const
{
    DynamicArray<SceneObject*> found(MemoryCategory::Temporary);
    DynamicArray<InstanceId> entryIds(MemoryCategory::Temporary);
    DynamicArray<InstanceId> toLoad(MemoryCategory::Temporary);
    DynamicArray<InstanceId> inMemory(MemoryCategory::Temporary);
    SelectPackageEntries(*this, FindEntries(path), type, false, entryIds, toLoad, inMemory);
    LoadIds(toLoad);
    CollectObjectsOfScriptType(entryIds, type, true, found);
    return found.empty() ? nullptr : found[0];
}

void AssetPackage::LoadAssets(const char* path, ScriptClass* type, DynamicArray<SceneObject*>& out) const
{
    DynamicArray<InstanceId> entryIds(MemoryCategory::Temporary);
    DynamicArray<InstanceId> toLoad(MemoryCategory::Temporary);
    DynamicArray<InstanceId> inMemory(MemoryCategory::Temporary);
    const Range entries = path && path[0] ? FindEntries(path) : AllEntries();
    SelectPackageEntries(*this, entries, type, true, entryIds, toLoad, inMemory);
    LoadIds(toLoad);
    CollectObjectsOfScriptType(entryIds, type, false, out);
}

SceneObject* AssetPackage::LoadMainAsset() const
{
    if (m_MainAsset.asset != 0)
    {
        if (SceneObject* live = FindLiveObject(m_MainAsset.asset))
            return live;
    }
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    const InstanceId main = MainAssetPreload(ids);
    LoadIds(ids);
    return ObjectRef::Get(main);
}

void AssetPackage::ListAssetPaths(StringList& out) const
{
    if (m_StoredFlag)
        return;
    for (const auto& entry : m_Container)
    {
        if (!out.empty() && StringsEqual(out.back(), entry.first))
            continue;
        out.push_back(entry.first);
    }
}

void AssetPackage::ListIndexedPaths(StringList& out) const
{
    if (!m_StoredFlag)
        return;
    for (const auto& entry : m_Container)
        out.push_back(entry.first);
}

bool AssetPackage::CheckMountable(const AssetPackage& package, const char* name, String& error)
{
    error.clear();
    if ((package.m_StoredInteger & 0xFF) != 0)
        return true;
    error = FormatString("The package \"%s\" was built for another version of the player and cannot be mounted",
                         name ? name : "");
    return false;
}

void AssetPackage::SetCacheFolder(const char* path, bool fromCacheManager)
{
    m_CacheFolder = path ? path : "";
    m_CacheFolderFromManager = fromCacheManager;
}

void AssetPackage::Unload(AssetPackage* package, bool unloadObjects)
{
    if (!package)
        return;
    ArchiveMount* archive = package->m_Archive;
    if (!archive)
    {
        LogMessage("An asset package without its archive cannot be unloaded", 0, "", __LINE__, 1, package,
                   package->GetInstanceId());
        return;
    }
    // Destroying the package frees its fields: what the later steps need is taken first.
    const String cacheFolder = package->m_CacheFolder;
    const bool fromCacheManager = package->m_CacheFolderFromManager;
    package->m_Archive = nullptr;
    StringList paths;
    for (const ArchiveMountEntry& entry : archive->entries)
    {
        if (entry.flags & kArchiveEntrySerializedFile)
            paths.push_back(JoinPath(archive->mountPath, entry.name));
    }

    // The package object may itself be stored in one of its files, so unloading
    // them can destroy it: it leaves the registry first and is named by id after.
    const InstanceId packageId = package->GetInstanceId();
    if (PackageRegistry* registry = GetPackageRegistry())
        registry->UnregisterPackage(package);
    ObjectStore* store = GetObjectStore();
    for (const String& path : paths)
    {
        if (unloadObjects)
            UnloadObjectsOfFile(path.c_str());
        else if (store)
            store->ForgetFileIds(path.c_str());
    }
    DestroyObjectById(packageId);
    if (store)
    {
        for (const String& path : paths)
            store->CloseFile(path.c_str(), true);
    }
    UnmountArchive(archive);
    ReleaseArchiveMount(archive);
    if (!cacheFolder.empty())
    {
        if (fromCacheManager)
        {
            // A manager that is gone released every entry when it closed its cache.
            if (CacheFolderManager* manager = FindCacheFolderManager())
                manager->ReleaseEntry(cacheFolder);
        }
        else
        {
            DeletePath(cacheFolder.c_str());
            RefreshFileSystem();
            // A scratch folder in the memory file system held a use of it.
            if (StringStartsWith(cacheFolder.c_str(), kMountTablePrefix) && HasFileSystem())
                GetFileSystem()->ReleaseMountTable();
        }
    }
}

AssetPackage* AssetPackage::FromFinishedRequest(AsyncPackageRequest* request)
{
    if (!request || !request->IsDone())
        return nullptr;
    request->Complete();
    InstanceId id = 0;
    if (request->GetKind() == AsyncPackageRequest::kWrappingKind)
    {
        if (AsyncPackageRequest* wrapped = request->GetWrappedRequest())
            return FromFinishedRequest(wrapped);
    }
    PackageRequestResult* result = request->GetResult();
    if (!result)
        return nullptr;
    id = result->GetPackageId();
    SceneObject* object = ObjectRef::Get(id);
    return object && object->IsDerivedFrom(GetClassTypeInfo()) ? static_cast<AssetPackage*>(object) : nullptr;
}

// ---- selection ----------------------------------------------------------------------------------------

void SortUniqueIds(DynamicArray<InstanceId>& ids)
{
    std::sort(ids.begin(), ids.end());
    InstanceId* end = std::unique(ids.begin(), ids.end());
    ids.ResizeUninitialized(uint32_t(end - ids.begin()));
}

void SelectPackageEntries(const AssetPackage& package, AssetPackage::Range entries, ScriptClass* type,
                          bool loadAll, DynamicArray<InstanceId>& entryIds, DynamicArray<InstanceId>& toLoad,
                          DynamicArray<InstanceId>& inMemory)
{
    for (auto it = entries.first; it != entries.second; ++it)
    {
        const AssetInfo& info = it->second;
        const TypeInfo* stored = package.StoredClassOf(info.asset);
        if (!stored)
            continue;
        const bool typeMatches = ScriptClassIsSubclassOf(ScriptClassOfType(stored), type);
        if (!typeMatches && stored->persistentClassId != kScriptComponentClassId)
            continue;
        entryIds.PushBack(info.asset);
        package.AppendPreloadRange(info.preloadIndex, IsLive(info.asset) ? inMemory : toLoad, info.preloadSize);
        if (!loadAll && typeMatches)
            break;
    }
    SortUniqueIds(toLoad);
}

void CollectObjectsOfScriptType(const DynamicArray<InstanceId>& ids, ScriptClass* type, bool firstOnly,
                                DynamicArray<SceneObject*>& out)
{
    for (InstanceId id : ids)
    {
        SceneObject* object = ObjectRef::Get(id);
        if (!object)
            continue;
        if (!ScriptClassIsSubclassOf(GetScriptObjectClass(GetOrCreateScriptObject(object)), type))
            continue;
        out.PushBack(object);
        if (firstOnly)
            return;
    }
}

// ---- mounting helpers ---------------------------------------------------------------------------------

String ArchiveMountName(const String& archiveName)
{
    const char* name = archiveName.c_str();
    if (StringStartsWith(name, kArchivePrefixRemote) || StringStartsWith(name, kArchivePrefixLocal))
        return archiveName + kArchiveMountSuffix;
    if (StringStartsWith(name, kArchivePrefixFile))
        return PathBaseName(archiveName) + kArchiveMountSuffix;
    return String();
}

String ArchiveMountFolder(const String& archiveName)
{
    return ArchiveMountName(archiveName) + kArchiveMountFolderText;
}

bool ValidateStoredTypeHashes(const char* path, const char* name, String& error)
{
    ObjectStore* store = GetObjectStore();
    ObjectFile* file = store ? store->GetFileByPath(path) : nullptr;
    if (!file || file->HasTypeTrees())
        return true;
    const FeatureSettingsManager* settings = GetFeatureSettingsManager();
    for (const TypeRecord& record : file->GetTypes())
    {
        const bool script = record.classId == kScriptComponentClassId;
        Hash128 expected{};
        if (settings)
            expected = script ? settings->GetScriptTypeHash(record.scriptIdentifier)
                              : settings->GetNativeTypeHash(record.typeInfo);
        if (expected == record.typeIdentifier)
            continue;
        error = script ? FormatString("The scripts of \"%s\" do not match the scripts of the player", name ? name : "")
                       : FormatString("The classes of \"%s\" do not match the classes of the player", name ? name : "");
        return false;
    }
    return true;
}

void CloseArchiveFiles(const AssetPackage::StringList& paths)
{
    ObjectStore* store = GetObjectStore();
    if (!store)
        return;
    for (const String& path : paths)
        store->CloseFile(path.c_str(), true);
}
