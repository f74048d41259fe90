#include "culling/runtime/VisibilityData.h"
#include "culling/writer/VisibilityDataBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// Loading a 4 MiB visibility block written in the other byte order (copy,
// byte swap, header and section checks) against a plain copy followed by a
// byte-swap loop over the same words.

namespace
{

const std::vector<uint8_t>& FourMebibytesSwapped()
{
    static const std::vector<uint8_t> bytes = []
    {
        VisibilityDataDescription d;
        // 24 bytes of bounds and 4 of user id per object.
        d.objectCount = (4 << 20) / 28;
        d.userIds.assign(size_t(d.objectCount), 1);
        d.gateUserIds = {0, 1, 2};
        return VisibilityDataBuilder::Build(d, true);
    }();
    return bytes;
}

void BM_VisibilityDataLoadOtherByteOrder(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = FourMebibytesSwapped();
    for (auto _ : state)
    {
        VisibilityData* block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
        if (!block)
        {
            state.SkipWithError("the block was refused");
            break;
        }
        benchmark::DoNotOptimize(block);
        VisibilityData::Release(block, nullptr);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_VisibilityDataLoadOtherByteOrder);

void BM_VisibilityDataPeerCopyAndSwap(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = FourMebibytesSwapped();
    for (auto _ : state)
    {
        uint8_t* copy = static_cast<uint8_t*>(std::malloc(bytes.size() + 20));
        std::memcpy(copy + 16, bytes.data(), bytes.size());
        uint32_t* words = reinterpret_cast<uint32_t*>(copy + 16);
        for (size_t i = 0; i < bytes.size() / 4; ++i)
            words[i] = __builtin_bswap32(words[i]);
        benchmark::DoNotOptimize(copy);
        std::free(copy);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_VisibilityDataPeerCopyAndSwap);

} // namespace
