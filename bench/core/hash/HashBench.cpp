/*
 * Times hash functions on identical generated keys and reports bytes per second. The seeded hashes
 * go through one shared loop that takes the hash as a callable, while the two CRC benchmarks have
 * their own loops because they work on a terminated string and include the search for its end.
 */
#include "core/hash/Crc32.h"
#include "core/hash/MurmurHash.h"

#include <benchmark/benchmark.h>
#include <xxhash.h>
#include <zlib.h>

#include <string>
#include <vector>

// Byte-string hash throughput: the Murmur family against xxHash, and the
// string CRC-32 against zlib's, over keys of 16 bytes up to 4 KiB.

namespace {

// Xorshift from a fixed nonzero seed, so every benchmark of a given length hashes the same bytes
// in every run; a zero state would stay zero.
std::vector<unsigned char> MakeInput(size_t length)
{
    std::vector<unsigned char> bytes(length);
    uint32_t x = 2463534242u;
    for (auto& b : bytes)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Values are odd, from 1 to 127: 0x40 becomes 0x41 and 0x00 becomes 0x01.
        b = static_cast<unsigned char>((x & 0x7F) | 1); // no zero: the CRC input is a C string
    }
    return bytes;
}

template <typename Hash>
void RunHash(benchmark::State& state, Hash hash)
{
    const size_t length = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> input = MakeInput(length);
    for (auto _ : state)
    {
        // Handing out the pointer makes the compiler assume the bytes may have changed, so the
        // hash cannot be computed once ahead of the loop.
        benchmark::DoNotOptimize(input.data());
        benchmark::DoNotOptimize(hash(input.data(), length));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}

void BM_MurmurHash64A(benchmark::State& state)
{
    RunHash(state, [](const void* p, size_t n) { return MurmurHash64A(p, uint32_t(n), 0xDEADBEEF186726FEull); });
}

void BM_XXH64(benchmark::State& state)
{
    RunHash(state, [](const void* p, size_t n) { return XXH64(p, n, 0xDEADBEEF186726FEull); });
}

void BM_MurmurHash2A(benchmark::State& state)
{
    RunHash(state, [](const void* p, size_t n) { return MurmurHash2A(p, uint32_t(n), 0x9747B28Cu); });
}

void BM_MurmurHash3_x86_32(benchmark::State& state)
{
    // This function writes its result through a pointer, so the lambda returns it by value for
    // RunHash to consume.
    RunHash(state, [](const void* p, size_t n) {
        uint32_t h;
        MurmurHash3_x86_32(p, uint32_t(n), 0xDEADBEEFu, &h);
        return h;
    });
}

void BM_XXH32(benchmark::State& state)
{
    RunHash(state, [](const void* p, size_t n) { return XXH32(p, n, 0xDEADBEEFu); });
}

void BM_CRC32OfString(benchmark::State& state)
{
    std::vector<unsigned char> input = MakeInput(size_t(state.range(0)));
    std::string text(input.begin(), input.end());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(CRC32OfString(text.c_str()));
    }
    // With no zero byte in the input, text.size() equals the length up to the terminator, so the
    // byte count matches the text hashed.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// zlib is given the length our function has to find itself, as its callers would.
void BM_ZlibCrc32(benchmark::State& state)
{
    std::vector<unsigned char> input = MakeInput(size_t(state.range(0)));
    std::string text(input.begin(), input.end());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(
            crc32(0, reinterpret_cast<const Bytef*>(text.c_str()), uInt(std::char_traits<char>::length(text.c_str()))));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

} // namespace

BENCHMARK(BM_MurmurHash64A)->Arg(16)->Arg(64)->Arg(4096);
BENCHMARK(BM_XXH64)->Arg(16)->Arg(64)->Arg(4096);
BENCHMARK(BM_MurmurHash2A)->Arg(16)->Arg(64)->Arg(4096);
BENCHMARK(BM_MurmurHash3_x86_32)->Arg(16)->Arg(64)->Arg(4096);
BENCHMARK(BM_XXH32)->Arg(16)->Arg(64)->Arg(4096);
BENCHMARK(BM_CRC32OfString)->Arg(16)->Arg(64)->Arg(4096);
BENCHMARK(BM_ZlibCrc32)->Arg(16)->Arg(64)->Arg(4096);
