/*
 * Times the same set of name lookups two ways, over one path list that the first benchmark to run
 * builds and the second reuses. Each iteration resolves the whole list once and counts the hits.
 * The items processed are iterations times the list length, so the reported rate is lookups per
 * second. Both lookup structures are filled before their timed loops, so building them costs
 * nothing in the results.
 */
#include "core/hash/Crc32.h"
#include "particles/modules/ParticlePropertyTable.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

// ParticlePropertyTable::FindByName over every path of the modules' own
// tables, against a std::unordered_map from the path's hash to the binding
// (the hash computed the same way).

namespace
{

struct Paths
{
    std::vector<std::string> texts;
    std::vector<const ParticlePropertyAccessor*> pointers;

    Paths()
    {
        for (int32_t k = 0; k < kParticlePropertyAccessorCount; ++k)
        {
            const ParticlePropertyAccessor& accessor = GetParticlePropertyAccessors()[k];
            pointers.push_back(&accessor);
            for (int32_t i = 0; i < accessor.GetCount(); ++i)
                texts.push_back(accessor.GetFields()[i].path);
        }
    }
};

Paths& AllPaths()
{
    // Built on the first call, which each benchmark makes ahead of its timed loop.
    static Paths paths;
    return paths;
}

void BM_TableFindByName(benchmark::State& state)
{
    Paths& paths = AllPaths();
    const ParticlePropertyTable table(paths.pointers.data(), int32_t(paths.pointers.size()));
    for (auto _ : state)
    {
        int found = 0;
        for (const std::string& text : paths.texts)
        {
            ParticlePropertyBinding binding;
            found += table.FindByName(text.c_str(), binding) ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.texts.size()));
}
BENCHMARK(BM_TableFindByName);

void BM_UnorderedMapFind(benchmark::State& state)
{
    Paths& paths = AllPaths();
    std::unordered_map<uint32_t, ParticlePropertyBinding> map;
    for (const std::string& text : paths.texts)
    {
        ParticlePropertyBinding binding;
        binding.nameHash = CRC32OfString(text.c_str());
        // emplace keeps the first entry when two paths share a hash, and both paths then still
        // count as found.
        map.emplace(binding.nameHash, binding);
    }
    for (auto _ : state)
    {
        int found = 0;
        // The text is hashed again on each lookup, so this side starts from a string just as
        // FindByName does.
        for (const std::string& text : paths.texts)
            found += map.find(CRC32OfString(text.c_str())) != map.end() ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.texts.size()));
}
BENCHMARK(BM_UnorderedMapFind);

} // namespace
