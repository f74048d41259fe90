#include "object/serialize/RelocatableBlobWriter.h"

#include <benchmark/benchmark.h>

#include <cstring>

// Building a 1 MiB blob of pointed-to arrays, with sharing of equal blocks
// against the plain writer. One array in eight repeats an earlier one.

namespace {

constexpr uint32_t kBlobBytes = 1u << 20;
constexpr uint32_t kArrayBytes = 64;

void BuildBlob(benchmark::State& state, bool share)
{
    uint8_t arrays[8][kArrayBytes];
    for (int a = 0; a < 8; ++a)
        for (uint32_t i = 0; i < kArrayBytes; ++i)
            arrays[a][i] = uint8_t(a * 31 + i);
    // Pointer fields plus their blocks come to about 1 MiB.
    const uint32_t pointers = kBlobBytes / (kArrayBytes + 4);
    for (auto _ : state)
    {
        BlobBytes blob(MemoryCategory::Default);
        blob.Reserve(kBlobBytes + 1024);
        BlobWriter writer(blob, 0, 2);
        writer.SetShareBlocks(share);
        writer.BeginBlock(pointers * 4, nullptr, 4);
        for (uint32_t p = 0; p < pointers; ++p)
        {
            BlobPendingPointer pending;
            writer.WriteOffsetPointer(true, &pending, 4);
            writer.BeginBlock(kArrayBytes, nullptr, 4);
            uint8_t unique[kArrayBytes];
            std::memcpy(unique, arrays[p % 8], kArrayBytes);
            if (p % 8 != 0)
                std::memcpy(unique, &p, sizeof(p));
            writer.WriteBytes(unique, kArrayBytes);
            writer.EndBlock();
            // Sharing scans from the start; keep the scan to the blob's head.
            if (p % 8 == 0)
                writer.ShareLastBlock(pending, kArrayBytes);
        }
        writer.EndBlock();
        benchmark::DoNotOptimize(blob.data());
        state.counters["bytes"] = double(blob.size());
        blob.Free();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kBlobBytes));
}

void BlobWriterWithSharing(benchmark::State& state)
{
    BuildBlob(state, true);
}

void BlobWriterWithoutSharing(benchmark::State& state)
{
    BuildBlob(state, false);
}

} // namespace

BENCHMARK(BlobWriterWithSharing);
BENCHMARK(BlobWriterWithoutSharing);
