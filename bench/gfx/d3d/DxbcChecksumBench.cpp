/*
 * Compares the speed of the DXBC container checksum with that of OpenSSL's MD5 on equal generated
 * input of 4 KiB and 64 KiB. The input is built before the loop, and the two digests are not
 * checked against each other.
 */
#include "gfx/d3d/DxbcContainer.h"

#include <benchmark/benchmark.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <vector>

// The container checksum runs once per built or patched program: against
// OpenSSL's MD5 over the same bytes, the same block transform.

namespace
{

// The cast keeps the low eight bits, so the bytes begin 7, 138, 13 and the pattern repeats every
// 256 bytes.
std::vector<uint8_t> Bytes(size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(i * 131 + 7);
    return bytes;
}

void BM_DxbcChecksum(benchmark::State& state)
{
    const std::vector<uint8_t> data = Bytes(size_t(state.range(0)));
    uint8_t out[16];
    for (auto _ : state)
    {
        ComputeDxbcChecksum(data.data(), data.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DxbcChecksum)->Arg(4096)->Arg(65536);

void BM_OpenSslMd5(benchmark::State& state)
{
    const std::vector<uint8_t> data = Bytes(size_t(state.range(0)));
    uint8_t out[16];
    for (auto _ : state)
    {
        MD5(data.data(), data.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSslMd5)->Arg(4096)->Arg(65536);

} // namespace
