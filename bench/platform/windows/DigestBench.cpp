#include "platform/windows/SystemServices.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

// MD5 and SHA-1 over 64 MiB: the digest service over the bytes in memory,
// against libcrypto's EVP_Digest over the same bytes in process. (The command-
// line tools would time process start and file reads, not the digest.)

namespace
{

constexpr size_t kBytes = size_t(64) << 20;

const std::vector<uint8_t>& Data()
{
    static const std::vector<uint8_t> data = []
    {
        std::vector<uint8_t> d(kBytes);
        uint32_t x = 12345;
        for (uint8_t& b : d)
        {
            x = x * 1664525u + 1013904223u;
            b = uint8_t(x >> 24);
        }
        return d;
    }();
    return data;
}

void Ours(benchmark::State& state, bool md5)
{
    const std::vector<uint8_t>& data = Data();
    uint8_t digest[kSha1DigestSize];
    for (auto _ : state)
    {
        ComputeSystemDigest(data.data(), data.size(), md5, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

// libcrypto's one-shot digest over the same bytes in memory, in process.
void Peer(benchmark::State& state, const EVP_MD* type)
{
    const std::vector<uint8_t>& data = Data();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state)
    {
        if (EVP_Digest(data.data(), data.size(), digest, &size, type, nullptr) != 1)
        {
            state.SkipWithError("EVP_Digest failed");
            break;
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_ComputeMD5(benchmark::State& state)
{
    Ours(state, true);
}
void BM_OpenSslMD5(benchmark::State& state)
{
    Peer(state, EVP_md5());
}
void BM_ComputeSha1(benchmark::State& state)
{
    Ours(state, false);
}
void BM_OpenSslSha1(benchmark::State& state)
{
    Peer(state, EVP_sha1());
}
BENCHMARK(BM_ComputeMD5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslMD5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComputeSha1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslSha1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
