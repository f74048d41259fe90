#include "core/containers/LabeledString.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

// Copying a name taken from a long-lived table: a borrowed LabeledString copies
// the pointer, std::string copies the characters into a new block.

namespace {

const char kTableName[] = "a layer name from a long-lived table";

void BM_LabeledString_CopyBorrowed(benchmark::State& state)
{
    LabeledString name;
    name.AssignExternal(kTableName, static_cast<uint32_t>(std::strlen(kTableName)));
    for (auto _ : state)
    {
        LabeledString copy(name);
        benchmark::DoNotOptimize(copy.Data());
    }
}
BENCHMARK(BM_LabeledString_CopyBorrowed);

void BM_StdString_CopyName(benchmark::State& state)
{
    std::string name = kTableName;
    for (auto _ : state)
    {
        std::string copy(name);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_StdString_CopyName);

} // namespace
