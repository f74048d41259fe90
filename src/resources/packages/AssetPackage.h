#pragma once

#include "app/PackageRegistry.h"

#include "core/containers/HashMap.h"
#include "core/containers/SharedString.h"
#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "object/Asset.h"

#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

class ScriptClass;
class AsyncPackageRequest;
struct ArchiveMount;

constexpr int32_t kAssetPackageClassId = 142;
constexpr int16_t kAssetPackageVersion = 3;
constexpr uint32_t kNewAssetPackageVisibility = 0x3D;
constexpr MemoryCategory kAssetPackageCategory = MemoryCategory(68);

// One listed asset: its range in the package's preload table and the asset itself.
struct AssetInfo
{
    int32_t preloadIndex = 0;
    int32_t preloadSize = 0;
    InstanceId asset = 0;
};

// Equal length and equal bytes over the whole length (a zero byte ends nothing).
bool StringsEqual(const String& a, const String& b);

// The key order of StringLess; look-ups may pass a view, so a request needs no string of its own.
struct PackagePathLess
{
    using is_transparent = void;
    bool operator()(const String& a, const String& b) const { return a.compare(b) < 0; }
    bool operator()(const String& a, std::string_view b) const { return a.compare(b) < 0; }
    bool operator()(std::string_view a, const String& b) const { return b.compare(a) > 0; }
};

// The assets of one package of serialized files: for each a path, its reference and the
// objects to load before it. Lookup tables by path, file name and base name and the stored
// class of every asset are rebuilt after each transfer.
class AssetPackage : public Asset, public RegisteredPackage
{
    GANNET_CLASS(AssetPackage, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Container = std::multimap<String, AssetInfo, PackagePathLess,
                                    StandardAllocator<std::pair<const String, AssetInfo>, kAssetPackageCategory>>;
    using Range = std::pair<Container::const_iterator, Container::const_iterator>;
    using StringList = std::vector<String, StandardAllocator<String, kAssetPackageCategory>>;
    using NameList = std::vector<SharedString, StandardAllocator<SharedString, kAssetPackageCategory>>;

    AssetPackage(MemoryCategory category, int32_t creationMode);
    ~AssetPackage() override;

    template <class Pass> void Transfer(Pass& pass);

    // Requests are lower-cased ASCII with '\' as '/'; a path without '/' falls back to base
    // names, then to file names.
    Range FindEntries(const char* path) const;
    Range AllEntries() const { return {m_Container.begin(), m_Container.end()}; }
    // False when no entry lists the id.
    bool AppendPreload(InstanceId asset, DynamicArray<InstanceId>& out) const;
    // The part of [index, index + count) that lies in the preload table.
    void AppendPreloadRange(int32_t index, DynamicArray<InstanceId>& out, int32_t count) const;
    // The main asset's id, its range appended; 0 with nothing appended when it has neither.
    InstanceId MainAssetPreload(DynamicArray<InstanceId>& out) const;
    const TypeInfo* StoredClassOf(InstanceId id) const;

    // Synchronous loads. The type is the requested managed class.
    void LoadIds(DynamicArray<InstanceId>& ids) const;
    SceneObject* LoadAsset(const char* path, ScriptClass* type) const;
    void LoadAssets(const char* path, ScriptClass* type, DynamicArray<SceneObject*>& out) const;
    SceneObject* LoadMainAsset() const;

    void ListAssetPaths(StringList& out) const;
    void ListIndexedPaths(StringList& out) const;
    static bool CheckMountable(const AssetPackage& package, const char* name, String& error);
    // Unloads a package mounted from an archive: its files' objects (or only their ids),
    // the package itself, the files, the mount and its cache folder.
    static void Unload(AssetPackage* package, bool unloadObjects);

    // The package a finished package request produced; null while it has not finished and
    // for anything but a package.
    static AssetPackage* FromFinishedRequest(AsyncPackageRequest* request);

    // The derived tables, from the container.
    void BuildLookup();

    // What the package registry reads: a package made of scenes (the stored flag) lists
    // them under its container's paths; an object's dependencies are its preload range.
    bool IsScenePackage() const override { return m_StoredFlag != 0; }
    const std::set<String>& GetScenePaths() const override;
    const SharedString& GetPackageName() const override { return m_Identifier; }
    void GetPackageDependencyNames(PackageNameList& out) const override;
    bool GetDependencies(InstanceId id, DynamicArray<InstanceId>& out) const override;
    String GetPackageFilePrefix() const override;

    Container& GetContainer() { return m_Container; }
    const Container& GetContainer() const { return m_Container; }
    DynamicArray<InstanceId>& GetPreloadTable() { return m_PreloadTable; }
    AssetInfo& GetMainAsset() { return m_MainAsset; }
    int32_t GetStoredInteger() const { return m_StoredInteger; }
    void SetStoredInteger(int32_t value) { m_StoredInteger = value; }
    const SharedString& GetIdentifier() const { return m_Identifier; }
    void SetIdentifier(const char* text) { m_Identifier.SetText(text, MemoryCategory::String); }
    NameList& GetDependencyNames() { return m_DependencyNames; }
    const NameList& GetDependencyNames() const { return m_DependencyNames; }
    bool GetStoredFlag() const { return m_StoredFlag != 0; }
    void SetStoredFlag(bool on) { m_StoredFlag = on ? 1 : 0; }
    const Container& GetByBaseName() const { return m_ByBaseName; }
    const Container& GetByFileName() const { return m_ByFileName; }
    const AssetInfo* FindInfo(InstanceId id) const;

    // Handed over by the mounting step: one reference on the archive's mount record.
    void SetArchive(ArchiveMount* archive) { m_Archive = archive; }
    ArchiveMount* GetArchive() const { return m_Archive; }
    // A cache folder that holds the package's files; removed when the package is unloaded.
    void SetCacheFolder(const char* path, bool fromCacheManager);
    String& GetSourceName() { return m_SourceName; }
    uint8_t& GetMountByte() { return m_MountByte; }

private:
    template <class Pass> void TransferVersion1(Pass& pass);

    int32_t m_StoredInteger = 1;
    AssetInfo m_MainAsset;
    DynamicArray<InstanceId> m_PreloadTable{kAssetPackageCategory};
    Container m_Container;
    Container m_ByBaseName;
    Container m_ByFileName;
    // The container's paths when the package holds scenes; rebuilt with the lookup.
    std::set<String> m_ScenePaths;
    HashMap<InstanceId, const AssetInfo*> m_InfoById{0, -1};
    HashMap<InstanceId, const TypeInfo*> m_ClassById{0, -1};
    ArchiveMount* m_Archive = nullptr;
    String m_SourceName;
    uint8_t m_MountByte = 0;
    SharedString m_Identifier;
    NameList m_DependencyNames;
    uint8_t m_StoredFlag = 0;
    String m_CacheFolder;
    bool m_CacheFolderFromManager = false;
};

// ---- the stored form --------------------------------------------------------------------------------

template <class Pass> void TransferAssetInfo(Pass& pass, AssetInfo& info, const char* name)
{
    if (!pass.BeginComposite(name, "AssetInfo", &info, 0))
        return;
    TransferField(pass, info.preloadIndex, "preloadIndex");
    TransferField(pass, info.preloadSize, "preloadSize");
    TransferObjectRef(pass, info.asset, "asset", "PPtr<Object>");
    pass.EndComposite();
}

template <class Pass> void AssetPackage::TransferVersion1(Pass& pass)
{
    // The first layout mapped each path to a bare reference and held one for the main asset.
    std::vector<std::pair<String, InstanceId>> entries;
    TransferPairArray(
        pass, entries, "m_Container", 16, [](Pass& p, String& path) { TransferString(p, path, kPairFirstFieldName); },
        [](Pass& p, InstanceId& id) { TransferObjectRef(p, id, kPairSecondFieldName, "PPtr<Object>"); });
    InstanceId main = 0;
    TransferObjectRef(pass, main, "m_MainAsset", "PPtr<Object>");
    m_Container.clear();
    for (auto& entry : entries)
        m_Container.emplace(entry.first, AssetInfo{0, 0, entry.second});
    m_MainAsset = AssetInfo{0, 0, main};
}

template <class Pass> void AssetPackage::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kAssetPackageVersion);
    int32_t storedVersion = kAssetPackageVersion;
    if constexpr (PassTraits<Pass>::kReadsByName)
        storedVersion = pass.IsVersion(1) ? 1 : pass.IsVersion(2) ? 2 : kAssetPackageVersion;
    if constexpr (PassTraits<Pass>::kReads)
        m_StoredInteger = 0;

    TransferObjectRefArray(pass, m_PreloadTable, "m_PreloadTable", "PPtr<Object>");
    if (storedVersion == 1)
    {
        TransferVersion1(pass);
        BuildLookup();
        return;
    }

    // The container goes through a list of pairs; equal keys keep their order.
    std::vector<std::pair<String, AssetInfo>> entries;
    if constexpr (!PassTraits<Pass>::kReads)
        entries.assign(m_Container.begin(), m_Container.end());
    TransferPairArray(
        pass, entries, "m_Container", 24,
        [](Pass& p, String& path) { TransferString(p, path, kPairFirstFieldName); },
        [](Pass& p, AssetInfo& info) { TransferAssetInfo(p, info, kPairSecondFieldName); });
    if constexpr (PassTraits<Pass>::kReads || PassTraits<Pass>::kRemapsReferences)
    {
        m_Container.clear();
        for (auto& entry : entries)
            m_Container.emplace(entry.first, entry.second);
    }

    TransferAssetInfo(pass, m_MainAsset, "m_MainAsset");
    if (storedVersion >= 3)
        TransferField(pass, m_StoredInteger, "m_StoredInteger");
    TransferSharedString(pass, m_Identifier, "m_Identifier");
    TransferArray(pass, m_DependencyNames, "m_DependencyNames", 4, 0,
                  [](Pass& p, SharedString& text) { TransferSharedString(p, text, kArrayElementFieldName); });
    TransferField(pass, m_StoredFlag, "m_StoredFlag");
    pass.Align();
    BuildLookup();
}

// ---- selection shared by the load requests and the synchronous loads --------------------------------

// The entries whose stored class's script class is the type or derives from it, and those
// stored as script components (whose managed type the stored class cannot tell): their ids
// into entryIds, their preload ranges into inMemory or toLoad by whether the asset is live.
// Without loadAll the first entry that passes the type test ends the scan. toLoad ends sorted
// and unique.
void SelectPackageEntries(const AssetPackage& package, AssetPackage::Range entries, ScriptClass* type,
                          bool loadAll, DynamicArray<InstanceId>& entryIds, DynamicArray<InstanceId>& toLoad,
                          DynamicArray<InstanceId>& inMemory);
// The objects of ids (loaded when needed) whose script object's class is the type or derives
// from it, appended in order; with firstOnly it stops after one.
void CollectObjectsOfScriptType(const DynamicArray<InstanceId>& ids, ScriptClass* type, bool firstOnly,
                                DynamicArray<SceneObject*>& out);
void SortUniqueIds(DynamicArray<InstanceId>& ids);

// ---- mounting helpers ---------------------------------------------------------------------------------

// The name under which an archive's files are mounted: empty unless the archive's name
// begins with one of the known prefixes.
String ArchiveMountName(const String& archiveName);
String ArchiveMountFolder(const String& archiveName);
// True when the file carries layout trees or every stored type identifier matches the
// feature settings' hash of its class or script.
bool ValidateStoredTypeHashes(const char* path, const char* name, String& error);
void CloseArchiveFiles(const AssetPackage::StringList& paths);

constexpr int kLinePackageMissing = 40;
constexpr uint32_t kModePackageMissing = 512;

// Texts of the mounting step.
constexpr const char* kArchivePrefixRemote = "archive:/";
constexpr const char* kArchivePrefixLocal = "gpak:/";
constexpr const char* kArchivePrefixFile = "file:/";
constexpr const char* kArchiveMountSuffix = ".mount";
constexpr const char* kArchiveMountFolderText = "/files";
