#include "platform/common/Identifiers.h"

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Names of the length the input manager hashes, and longer texts.
std::vector<std::string> Names(size_t length)
{
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i)
    {
        std::string name;
        for (size_t c = 0; c < length; ++c)
            name.push_back(char('a' + (i * 7 + c * 13) % 26));
        names.push_back(name);
    }
    return names;
}

void BM_HashStringFnv1aMixed(benchmark::State& state)
{
    const std::vector<std::string> names = Names(size_t(state.range(0)));
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(HashStringFnv1aMixed(names[i++ & 63].c_str()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HashStringFnv1aMixed)->Arg(12)->Arg(64)->Arg(1024);

// Ours walks to the terminator; the peer takes a length, found here with strlen as a
// caller holding a C string would.
void BM_XXH32(benchmark::State& state)
{
    const std::vector<std::string> names = Names(size_t(state.range(0)));
    size_t i = 0;
    for (auto _ : state)
    {
        const std::string& name = names[i++ & 63];
        benchmark::DoNotOptimize(XXH32(name.c_str(), std::strlen(name.c_str()), 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_XXH32)->Arg(12)->Arg(64)->Arg(1024);

} // namespace
