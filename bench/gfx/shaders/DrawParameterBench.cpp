#include "gfx/shaders/ParameterSheet.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <unordered_map>

// ParameterSheet::SetVectorFast writing the vectors of a 64-property sheet,
// beside its peer: std::unordered_map<int, std::array<float, 4>> insert-or-assign
// of the same ids and values. Each iteration writes all 64 in a scrambled
// order, as a draw's state code writes its vectors one after another.

namespace
{

constexpr int32_t kPropertyCount = 64;
constexpr int32_t kFirstId = 1000;

// Ids in the order 0, 7, 14, ... modulo 64: every id once per round.
struct Order
{
    int32_t ids[kPropertyCount];
    Order()
    {
        for (int32_t i = 0, k = 0; i < kPropertyCount; ++i, k = (k + 7) & (kPropertyCount - 1))
            ids[i] = kFirstId + k;
    }
};
const Order kOrder;

void BM_SetVectorFast(benchmark::State& state)
{
    ParameterSheet sheet(MemoryCategory(20));
    for (int32_t i = 0; i < kPropertyCount; ++i)
        sheet.SetVectorFast(kFirstId + i, Vector4(float(i), 0, 0, 1), 0);
    float x = 0.0f;
    for (auto _ : state)
    {
        for (int32_t id : kOrder.ids)
            sheet.SetVectorFast(id, Vector4(x, 1, 2, 3), 0);
        x += 1.0f;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sheet.GetValueBytes());
    state.SetItemsProcessed(int64_t(state.iterations()) * kPropertyCount);
}
BENCHMARK(BM_SetVectorFast);

void BM_UnorderedMapInsertOrAssignPeer(benchmark::State& state)
{
    std::unordered_map<int, std::array<float, 4>> map;
    for (int32_t i = 0; i < kPropertyCount; ++i)
        map.insert_or_assign(kFirstId + i, std::array<float, 4>{float(i), 0, 0, 1});
    float x = 0.0f;
    for (auto _ : state)
    {
        for (int32_t id : kOrder.ids)
            map.insert_or_assign(id, std::array<float, 4>{x, 1, 2, 3});
        x += 1.0f;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(map.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * kPropertyCount);
}
BENCHMARK(BM_UnorderedMapInsertOrAssignPeer);

} // namespace
