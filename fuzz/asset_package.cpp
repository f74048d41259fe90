// Asset packages from a stored object file: each package object read with the
// file's pass and with the layout-tree reader, its lookup tables rebuilt, then
// every look-up a loader makes (by path, file name and base name, preload
// ranges, the main asset, stored classes, listings, the mount check). Stored
// preload ranges are untrusted: what they append must lie inside the table;
// a stored path already in look-up form must be found by its own text; a
// package made of scenes lists its container's paths as its scenes.
#include "ObjectFuzzSupport.h"

#include "resources/packages/AssetPackage.h"

#include <set>
#include <string>

namespace
{

void CheckRange(AssetPackage::Range range)
{
    for (auto it = range.first; it != range.second; ++it)
        (void)it->second.asset;
}

void QueryPackage(AssetPackage& package)
{
    const AssetPackage::Container& container = package.GetContainer();
    const uint32_t tableSize = package.GetPreloadTable().size();
    FUZZ_CHECK(package.GetByBaseName().size() == container.size());
    FUZZ_CHECK(package.GetByFileName().size() == container.size());
    DynamicArray<InstanceId> preload(MemoryCategory::Temporary);
    for (const auto& entry : container)
    {
        const std::string path(entry.first.c_str(), entry.first.size());
        const AssetPackage::Range found = package.FindEntries(path.c_str());
        CheckRange(found);
        if (IsLookupForm(path))
            FUZZ_CHECK(found.first != found.second && StringsEqual(found.first->first, entry.first));
        const size_t slash = path.rfind('/');
        const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
        CheckRange(package.FindEntries(fileName.c_str()));
        CheckRange(package.FindEntries(fileName.substr(0, fileName.rfind('.')).c_str()));

        preload.ResizeUninitialized(0);
        package.AppendPreloadRange(entry.second.preloadIndex, preload, entry.second.preloadSize);
        FUZZ_CHECK(preload.size() <= tableSize);
        preload.ResizeUninitialized(0);
        if (package.AppendPreload(entry.second.asset, preload))
            FUZZ_CHECK(package.FindInfo(entry.second.asset) != nullptr);
        FUZZ_CHECK(preload.size() <= tableSize);
        (void)package.StoredClassOf(entry.second.asset);
    }
    preload.ResizeUninitialized(0);
    (void)package.MainAssetPreload(preload);
    FUZZ_CHECK(preload.size() <= tableSize);
    CheckRange(package.FindEntries(""));
    CheckRange(package.FindEntries("\\"));

    AssetPackage::StringList paths;
    package.ListAssetPaths(paths);
    package.ListIndexedPaths(paths);
    FUZZ_CHECK(paths.size() <= container.size());
    String error;
    (void)AssetPackage::CheckMountable(package, "fuzz", error);

    // What the package registry reads: a package made of scenes names every
    // container path as a scene, any other none; without a mount no file prefix.
    const std::set<String>& scenes = package.GetScenePaths();
    FUZZ_CHECK(package.IsScenePackage() == package.GetStoredFlag());
    FUZZ_CHECK(scenes.size() <= container.size());
    if (package.IsScenePackage())
    {
        for (const auto& entry : container)
            FUZZ_CHECK(scenes.count(entry.first) == 1);
    }
    else
    {
        FUZZ_CHECK(scenes.empty());
    }
    FUZZ_CHECK(package.GetPackageFilePrefix().empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzStoredObjectsOf<AssetPackage>(data, size, QueryPackage);
}
