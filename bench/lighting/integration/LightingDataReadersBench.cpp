/*
 * Times loading one large system input file through LoadLightingDataV16 and through a matching
 * series of fread calls. ReadersBenchFile writes the file once, when BenchFile is first called,
 * and removes it when the static object is destroyed at exit. Its constructor also creates the
 * file system and installs the lighting allocator, so BenchFile must be called before the loader
 * runs. Opening, allocating, freeing and closing are all inside the timed loops.
 */
#include "files/FileHandle.h"
#include "files/FileSystem.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingDataFiles.h"
#include "lighting/integration/LightingDataReaders.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// A 64 MiB system input file read through the file stream by its reader
// (4- and 2-byte heads, one 16-byte header, four large payloads), against
// fread with a 4,096-byte buffer doing the same reads into malloc'ed blocks.

namespace
{
// The last payload is 128 bytes short, leaving room for the heads: 24 bytes at the start and 8
// before each payload make 56, so the file ends 72 bytes under 64 MiB.
constexpr uint32_t kBlockBytes[4] = {16u << 20, 24u << 20, 8u << 20, (16u << 20) - 128};

struct ReadersBenchFile
{
    std::string path;

    ReadersBenchFile()
    {
        CreateFileSystem();
        // Static because its address is handed on and must stay valid after the constructor
        // returns.
        static HeapLightingAllocator allocator;
        SetLightingRuntimeAllocator(&allocator);
        path = (std::filesystem::temp_directory_path() /
                ("gannet-lighting-readers-" + std::to_string(getpid()) + ".inp"))
                   .string();
        FILE* out = std::fopen(path.c_str(), "wb");
        const uint32_t magic = LightingDataMagic;
        // The version has to match the loader the benchmark calls, LoadLightingDataV16.
        const int32_t version = 16;
        uint8_t header[16] = {1, 2, 3};
        std::fwrite(&magic, 4, 1, out);
        std::fwrite(&version, 4, 1, out);
        std::fwrite(header, 16, 1, out);
        // Sized for the largest of the four blocks, so one buffer serves them all. If another
        // entry became the largest, this index would have to change or fwrite would read past the
        // end.
        std::vector<uint8_t> payload(kBlockBytes[1], 0x5A);
        for (int i = 0; i < 4; ++i)
        {
            // Each block head is two 16-bit values, the types running from 4 to 7, and then a
            // 32-bit payload size. The fread loop has to read them in the same order and widths.
            const uint16_t type = uint16_t(4 + i), variant = 0;
            const int32_t size = int32_t(kBlockBytes[i]);
            std::fwrite(&type, 2, 1, out);
            std::fwrite(&variant, 2, 1, out);
            std::fwrite(&size, 4, 1, out);
            std::fwrite(payload.data(), 1, kBlockBytes[i], out);
        }
        std::fclose(out);
    }
    ~ReadersBenchFile() { std::filesystem::remove(path); }
};

const ReadersBenchFile& BenchFile()
{
    static const ReadersBenchFile file;
    return file;
}

void BM_LoadSystemInputThroughFileStream(benchmark::State& state)
{
    const ReadersBenchFile& file = BenchFile();
    for (auto _ : state)
    {
        FileHandle handle;
        if (!handle.OpenPath(file.path.c_str(), 0, 0))
        {
            state.SkipWithError("open failed");
            break;
        }
        LightingDataFileStream stream(handle);
        SystemInputData* input = LoadLightingDataV16(stream);
        benchmark::DoNotOptimize(input);
        if (!input)
        {
            state.SkipWithError("read failed");
            break;
        }
        FreeLightingData(input);
        handle.Close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(file.path)));
}
BENCHMARK(BM_LoadSystemInputThroughFileStream)->Unit(benchmark::kMillisecond);

void BM_FreadPeer(benchmark::State& state)
{
    const ReadersBenchFile& file = BenchFile();
    for (auto _ : state)
    {
        FILE* in = std::fopen(file.path.c_str(), "rb");
        char buffer[4096];
        // The buffer must outlive the stream; both belong to one pass, and fclose runs before the
        // buffer goes out of scope.
        std::setvbuf(in, buffer, _IOFBF, sizeof(buffer));
        uint32_t magic = 0;
        int32_t version = 0;
        uint8_t header[16];
        std::fread(&magic, 4, 1, in);
        std::fread(&version, 4, 1, in);
        std::fread(header, 16, 1, in);
        void* blocks[4] = {};
        for (int i = 0; i < 4; ++i)
        {
            uint16_t type = 0, variant = 0;
            int32_t size = 0;
            std::fread(&type, 2, 1, in);
            std::fread(&variant, 2, 1, in);
            std::fread(&size, 4, 1, in);
            // Leaves at least 16 spare bytes and rounds up to a multiple of 16, to match the
            // alignment passed to aligned_alloc. For 16,777,216 bytes this gives 16,777,232.
            blocks[i] = std::aligned_alloc(16, (size_t(size) + 16 + 15) / 16 * 16);
            std::fread(blocks[i], 1, size_t(size), in);
        }
        benchmark::DoNotOptimize(blocks);
        for (void* b : blocks)
            std::free(b);
        std::fclose(in);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(file.path)));
}
BENCHMARK(BM_FreadPeer)->Unit(benchmark::kMillisecond);
} // namespace
