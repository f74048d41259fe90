/*
 * Times one tag look-up by name per iteration, cycling through the same 64 user names in both
 * benchmarks. Both containers are filled before the loop, so insertion stays out of the figures.
 */
#include "object/LayerTagManager.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

// Tag look-up by name: the manager's ordered map of labelled strings against a
// standard hash map of the same names, 7 built-in and 64 user tags.

namespace
{

std::vector<std::string> TagNames()
{
    std::vector<std::string> names;
    // 7919 and 1000 share no factor, so the 64 numbers are distinct and unsorted: 0, 919, 838, 757
    // and so on.
    for (int i = 0; i < 64; ++i)
        names.push_back("UserTag" + std::to_string(i * 7919 % 1000));
    return names;
}

void LayerTagGetTagId(benchmark::State& state)
{
    // The benchmark library may call this function several times with growing iteration counts, so
    // each call starts from a fresh object system.
    ShutdownObjectSystem();
    InitObjectSystem();
    LayerTagManager manager(MemoryCategory::Default, 0);
    const std::vector<std::string> names = TagNames();
    for (size_t i = 0; i < names.size(); ++i)
        manager.AddTag(kFirstUserTagId + int32_t(i), names[i].c_str());
    size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(manager.GetTagId(names[next].c_str()));
        next = (next + 1) % names.size();
    }
    ShutdownObjectSystem();
}
BENCHMARK(LayerTagGetTagId);

void UnorderedMapTagId(benchmark::State& state)
{
    std::unordered_map<std::string, int> map;
    const std::vector<std::string> names = TagNames();
    for (int i = 0; i < 7; ++i)
        map.emplace("Builtin" + std::to_string(i), i);
    for (size_t i = 0; i < names.size(); ++i)
        map.emplace(names[i], kFirstUserTagId + int(i));
    size_t next = 0;
    for (auto _ : state)
    {
        // The map's key type is std::string, so each look-up also builds a temporary key from the
        // C string.
        auto it = map.find(names[next].c_str());
        benchmark::DoNotOptimize(it == map.end() ? -1 : it->second);
        next = (next + 1) % names.size();
    }
}
BENCHMARK(UnorderedMapTagId);

} // namespace
