#include "core/hash/Crc32.h"
#include "particles/modules/ParticlePropertyTable.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

// ParticlePropertyTable::FindByName over every path of a table of 20 module
// kinds with 12 properties each, against a std::unordered_map from the
// path's hash to the binding (the hash computed the same way).

namespace
{

constexpr int kKinds = 20;
constexpr int kPerKind = 12;

struct Paths
{
    std::vector<std::string> texts;
    std::vector<ParticlePropertyField> fields;
    std::vector<ParticlePropertyAccessor> accessors;
    std::vector<const ParticlePropertyAccessor*> pointers;

    Paths()
    {
        for (int k = 0; k < kKinds; ++k)
            for (int p = 0; p < kPerKind; ++p)
                texts.push_back("Module" + std::to_string(k) + ".property" + std::to_string(p) + ".scalar");
        for (const std::string& text : texts)
            fields.push_back({text.c_str(), ParticlePropertyKind::Float, 0});
        accessors.reserve(kKinds);
        for (int k = 0; k < kKinds; ++k)
            accessors.emplace_back(&fields[size_t(k * kPerKind)], kPerKind, nullptr);
        for (const ParticlePropertyAccessor& a : accessors)
            pointers.push_back(&a);
    }
};

Paths& AllPaths()
{
    static Paths paths;
    return paths;
}

void BM_TableFindByName(benchmark::State& state)
{
    Paths& paths = AllPaths();
    const ParticlePropertyTable table(paths.pointers.data(), kKinds);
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
        map.emplace(binding.nameHash, binding);
    }
    for (auto _ : state)
    {
        int found = 0;
        for (const std::string& text : paths.texts)
            found += map.find(CRC32OfString(text.c_str())) != map.end() ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.texts.size()));
}
BENCHMARK(BM_UnorderedMapFind);

} // namespace
