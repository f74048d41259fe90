#include "core/containers/SharedString.h"
#include "core/containers/StaticStringTable.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

// Copying and releasing a held name: a counted SharedString (one atomic add and
// subtract) and a common one (pointer only) against copying a std::string of the
// same text and copying a std::shared_ptr<const std::string>.

namespace {

const char kName[] = "a name held by many objects"; // past the inline size of std::string

void BM_SharedString_CopyRelease_Counted(benchmark::State& state)
{
    SharedString name;
    name.SetText(kName, MemoryCategory::String);
    for (auto _ : state)
    {
        SharedString copy(name);
        benchmark::DoNotOptimize(copy.CStr());
    }
}
BENCHMARK(BM_SharedString_CopyRelease_Counted);

void BM_SharedString_CopyRelease_Common(benchmark::State& state)
{
    CreateStaticStringTable();
    SharedString name;
    name.SetText("vector", MemoryCategory::String);
    for (auto _ : state)
    {
        SharedString copy(name);
        benchmark::DoNotOptimize(copy.CStr());
    }
    name.Release();
    DestroyStaticStringTable();
}
BENCHMARK(BM_SharedString_CopyRelease_Common);

void BM_StdString_CopyRelease(benchmark::State& state)
{
    std::string name = kName;
    for (auto _ : state)
    {
        std::string copy(name);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_StdString_CopyRelease);

void BM_StdSharedPtrString_CopyRelease(benchmark::State& state)
{
    auto name = std::make_shared<const std::string>(kName);
    for (auto _ : state)
    {
        std::shared_ptr<const std::string> copy(name);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_StdSharedPtrString_CopyRelease);

} // namespace
