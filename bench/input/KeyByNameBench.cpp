#include "input/KeyNames.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>

// A script's "is this key held?" by name, the way the binding does it: the
// name (a C string from the runtime) to its key code, then the bit test in the
// held-keys words. The peer does the same through a std::unordered_map from
// std::string to code.

namespace
{

const char* const kNames[] = {"space", "left shift", "a", "mouse 0", "joystick 3 button 7",
                              "f12",   "up",         "escape", "[5]", "right ctrl"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

struct HeldKeys
{
    uint32_t words[(kKeyCodeCount + 31) / 32] = {};
    HeldKeys()
    {
        for (int32_t code = 0; code < kKeyCodeCount; code += 3)
            words[code / 32] |= 1u << (code % 32);
    }
    bool Test(int32_t code) const { return code != 0 && (words[code / 32] >> (code % 32)) & 1u; }
};

void BM_KeyHeldByName_KeyNameTable(benchmark::State& state)
{
    BuildKeyNameMap();
    const HeldKeys held;
    size_t i = 0;
    for (auto _ : state)
    {
        const char* name = kNames[i++ % kNameCount];
        benchmark::DoNotOptimize(name);
        benchmark::DoNotOptimize(held.Test(GetKeyCodeFromName(name)));
    }
    state.SetItemsProcessed(state.iterations());
    FreeKeyNameMap();
}
BENCHMARK(BM_KeyHeldByName_KeyNameTable);

void BM_KeyHeldByName_UnorderedMap(benchmark::State& state)
{
    std::unordered_map<std::string, int> codes;
    for (int32_t code = 0; code < kKeyCodeCount; ++code)
    {
        if (*GetKeyName(code))
            codes[GetKeyName(code)] = code;
    }
    const HeldKeys held;
    size_t i = 0;
    for (auto _ : state)
    {
        const char* name = kNames[i++ % kNameCount];
        benchmark::DoNotOptimize(name);
        const auto found = codes.find(name);
        benchmark::DoNotOptimize(held.Test(found == codes.end() ? 0 : found->second));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyHeldByName_UnorderedMap);

} // namespace
