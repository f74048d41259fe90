/*
 * Builds one synthetic 16 MiB block in memory and measures how fast ConvertDataBlockBytes rewrites
 * it in place, next to a loop that swaps each 32-bit word. RadiosityBlock lays out a header, a
 * table of entries and their payloads, and BenchBlock copies that into 16-byte aligned storage,
 * one fresh copy for each benchmark run. The conversion changes its own input, so an untimed call
 * restores the block between passes.
 */
#include "lighting/runtime/data/LightingBlockBytes.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

// The conversion of a 16 MiB radiosity block from the foreign order (walking
// its entries, bounding them and skipping the bytes that stay) beside a plain
// loop of __builtin_bswap32 over the same bytes, its lower bound.

namespace
{

constexpr size_t kBlockBytes = 16u << 20;

// Gives the block 16-byte alignment, which a vector of plain bytes would not promise by its type.
struct alignas(16) Chunk
{
    uint8_t b[16];
};

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) { std::memcpy(&out[at], &v, 2); }
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); }

// Entries of A = 16, B = 4, C = 64, D = 16 and shift 2: 1088 bytes each with
// their payload, as many as 16 MiB holds.
std::vector<uint8_t> RadiosityBlock()
{
    const uint32_t a = 16, b = 4, c = 64, d = 16, shift = 2;
    // With these values the terms are 128 + 256 + 64 + 256 + 256 + 64 = 1024 bytes of payload.
    // Adding the 32-byte entry gives 1056, so n becomes 15887.
    const size_t payload = 2 * c + 4 * c + 4 * d + ((a * c) >> shift) + b * c + 4 * a;
    const uint32_t n = uint32_t((kBlockBytes - 64) / (32 + payload));
    // Bytes that no Put call writes, payloads included, keep the 0x5A filler.
    std::vector<uint8_t> out(kBlockBytes, 0x5A);
    Put32(out, 0, 0x47535851u), Put32(out, 4, 37), Put32(out, 8, n), Put32(out, 12, 0);
    // Payloads start right after the 32-byte header and the table of n entries, here at byte
    // 508416.
    size_t at = 32 + 32 * size_t(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        const size_t e = 32 + 32 * size_t(i);
        Put16(out, e, uint16_t(a)), Put16(out, e + 2, uint16_t(b)), Put16(out, e + 8, uint16_t(c));
        out[e + 10] = uint8_t(shift);
        Put16(out, e + 12, uint16_t(d));
        // The offset is relative to the entry itself, not to the block: entry 0 at byte 32 stores
        // 508384, and entry 1 stores 509376, its payload lying 1024 further on and the entry 32.
        Put32(out, e + 16, uint32_t(at - e));
        at += payload;
    }
    return out;
}

struct BenchBlock
{
    std::vector<Chunk> storage = std::vector<Chunk>(kBlockBytes / 16);
    uint8_t* data() { return storage.front().b; }
    BenchBlock()
    {
        const std::vector<uint8_t> native = RadiosityBlock();
        std::memcpy(data(), native.data(), kBlockBytes);
    }
};

void BM_RadiosityBlockFromForeignOrder(benchmark::State& state)
{
    BenchBlock block;
    // Puts the block into the state that the timed call starts from; the same call restores it
    // after each pass.
    ConvertDataBlockBytes(1, 1, block.data(), int32_t(kBlockBytes), "Bench");
    for (auto _ : state)
    {
        if (!ConvertDataBlockBytes(2, 1, block.data(), int32_t(kBlockBytes), "Bench"))
            state.SkipWithError("the block was refused");
        state.PauseTiming();
        ConvertDataBlockBytes(1, 1, block.data(), int32_t(kBlockBytes), "Bench");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlockBytes));
}
BENCHMARK(BM_RadiosityBlockFromForeignOrder)->Unit(benchmark::kMillisecond);

void BM_PlainSwap32Peer(benchmark::State& state)
{
    BenchBlock block;
    for (auto _ : state)
    {
        uint8_t* p = block.data();
        for (size_t i = 0; i < kBlockBytes; i += 4)
        {
            uint32_t v;
            // memcpy reads the word without breaking the aliasing rules and compiles to a plain
            // load.
            std::memcpy(&v, p + i, 4);
            v = __builtin_bswap32(v);
            std::memcpy(p + i, &v, 4);
        }
        // The pointer escapes and memory counts as clobbered, so the stores must really happen. No
        // restore is needed here, as a second swap simply undoes the first at the same cost.
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlockBytes));
}
BENCHMARK(BM_PlainSwap32Peer)->Unit(benchmark::kMillisecond);

} // namespace
