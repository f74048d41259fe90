/*
 * Times look-ups in one package of 10,000 assets and in two hash maps filled from the same
 * entries. A fixture is built on first use and then shared read-only: it holds the package, the
 * maps and the key lists. The benchmark bodies differ in the container and key list they pass to
 * one of two timed loops, which walk the keys in order and start again at the end.
 */
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "resources/packages/AssetPackage.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

// Finding a package's assets by full path and by base name against a standard hash map
// keyed by the same texts.

namespace
{

constexpr int kEntries = 10000;

// Index i in paths and in baseNames names the same asset, and both maps hold the AssetInfo that
// the package got for it.
struct Fixture
{
    AssetPackage* package = nullptr;
    std::vector<std::string> paths;
    std::vector<std::string> baseNames;
    std::unordered_map<std::string, AssetInfo> byPath;
    std::unordered_map<std::string, AssetInfo> byBaseName;
};

const Fixture& GetFixture()
{
    static Fixture fixture = []
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        InitObjectSystem();
        RegisterClass<AssetPackage>({kAssetPackageClassId, "AssetPackage"});
        GetTypeRegistry()->BuildIdTables();
        Fixture f;
        f.package = static_cast<AssetPackage*>(
            CreateObjectOfType(AssetPackage::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        for (int i = 0; i < kEntries; ++i)
        {
            char path[96];
            // For i = 41 the path is assets/level01/props/prop_00041.prefab and the base name
            // prop_00041. The five-digit number keeps both unique over the 10,000 entries.
            std::snprintf(path, sizeof(path), "assets/level%02d/props/prop_%05d.prefab", i % 40, i);
            char base[32];
            std::snprintf(base, sizeof(base), "prop_%05d", i);
            // The last value runs from -2 for the first entry to -20000 for the last, so no two
            // assets share one.
            const AssetInfo info{0, 0, -2 * (i + 1)};
            f.package->GetContainer().emplace(String(path), info);
            f.paths.emplace_back(path);
            f.baseNames.emplace_back(base);
            f.byPath.emplace(path, info);
            f.byBaseName.emplace(base, info);
        }
        // Runs after the last entry is in the container and before any FindEntries call.
        f.package->BuildLookup();
        return f;
    }();
    return fixture;
}

void FindInPackage(benchmark::State& state, const std::vector<std::string>& keys)
{
    const Fixture& f = GetFixture();
    size_t i = 0;
    for (auto _ : state)
    {
        const AssetPackage::Range range = f.package->FindEntries(keys[i++ % kEntries].c_str());
        // Reads the range without testing for an empty one, which relies on every key having been
        // put in the package.
        benchmark::DoNotOptimize(range.first->second.asset);
    }
}

// The peer is given the key as a std::string, the package a C string it copies and folds.
void FindInMap(benchmark::State& state, const std::unordered_map<std::string, AssetInfo>& map,
               const std::vector<std::string>& keys)
{
    size_t i = 0;
    for (auto _ : state)
    {
        const auto it = map.find(keys[i++ % kEntries]);
        benchmark::DoNotOptimize(it->second.asset);
    }
}

void BM_PackageFindByPath(benchmark::State& state)
{
    // The fixture is built while this argument is evaluated, before the timed loop begins.
    FindInPackage(state, GetFixture().paths);
}
BENCHMARK(BM_PackageFindByPath);

void BM_UnorderedMapFindByPath(benchmark::State& state)
{
    FindInMap(state, GetFixture().byPath, GetFixture().paths);
}
BENCHMARK(BM_UnorderedMapFindByPath);

void BM_PackageFindByBaseName(benchmark::State& state)
{
    FindInPackage(state, GetFixture().baseNames);
}
BENCHMARK(BM_PackageFindByBaseName);

void BM_UnorderedMapFindByBaseName(benchmark::State& state)
{
    FindInMap(state, GetFixture().byBaseName, GetFixture().baseNames);
}
BENCHMARK(BM_UnorderedMapFindByBaseName);

} // namespace
