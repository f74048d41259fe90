#include "platform/windows/SystemServices.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// MD5 and SHA-1 over 64 MiB: the digest service over the bytes in memory,
// against md5sum and sha1sum reading the same bytes from a file that the page
// cache already holds (their figure includes starting the tool).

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

const std::string& DataFile()
{
    static const std::string path = []
    {
        const std::string p = (std::filesystem::temp_directory_path() / "gannet-bench-digest.bin").string();
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(Data().data()), std::streamsize(Data().size()));
        return p;
    }();
    // Removed again when the program ends.
    static const struct Remover
    {
        ~Remover() { std::filesystem::remove(path); }
    } remover;
    return path;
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

void Tool(benchmark::State& state, const char* tool)
{
    const std::string command = std::string(tool) + " '" + DataFile() + "' > /dev/null";
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("the tool failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_ComputeMD5(benchmark::State& state)
{
    Ours(state, true);
}
void BM_Md5sumTool(benchmark::State& state)
{
    Tool(state, "md5sum");
}
void BM_ComputeSha1(benchmark::State& state)
{
    Ours(state, false);
}
void BM_Sha1sumTool(benchmark::State& state)
{
    Tool(state, "sha1sum");
}
BENCHMARK(BM_ComputeMD5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Md5sumTool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComputeSha1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha1sumTool)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
