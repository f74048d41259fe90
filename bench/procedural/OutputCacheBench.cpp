/*
 * Times three ways of getting the same pixels back from LZ4 data: through the output cache,
 * through liblz4 on the cache's own file, and through the command-line tool. One shared set-up,
 * built on first use, fills the cache with a generated image and leaves behind the record, the
 * cache file's path and the tool's frame. Each benchmark fetches that set-up before its timing
 * loop, so building it is not measured. All three count decompressed bytes, which makes their
 * throughput figures comparable.
 */
#include "core/memory/Allocation.h"
#include "files/CacheFolderManager.h"
#include "files/FileSystem.h"
#include "procedural/OutputCache.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Reading a material's 2048 x 2048 BC3 output with its full mip chain from
// the output cache (file, checks, one LZ4 block, index rewrite), beside
// liblz4 called directly on the same file's block after reading the file, and
// the lz4 command-line tool decompressing the same pixels from its own frame.

namespace
{

// Holds the inputs of every benchmark here. The constructor's order matters: the cache folder is
// redirected before anything is stored, and the store comes before the peers' files are prepared.
struct OutputCacheBenchSetUp
{
    std::filesystem::path root;
    GeneratedMaterialData record;
    String file;
    std::string frame;
    uint32_t pixelBytes = 0;

    OutputCacheBenchSetUp()
    {
        // The process id in the name keeps two runs at the same time out of each other's folder,
        // which the destructor deletes whole.
        root = std::filesystem::temp_directory_path() / ("gannet-output-cache-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(root);
        // Must come before the file system is created and the outputs are stored, so that a cache
        // location taken from this variable lies under the temporary root and not in the user's
        // own cache.
        setenv("XDG_CACHE_HOME", root.c_str(), 1);
        if (!GetFileSystem())
            CreateFileSystem();
        record.loadBehaviour = kLoadAtLoadCached;
        for (uint8_t i = 0; i < 16; ++i)
            record.contentHash.m_Bytes[i] = uint8_t(0x30 + i);
        MaterialOutput output;
        // The texture id is the key that joins the record to its pixels: the image is filed under
        // the same 9 in the map below.
        output.textureId = 9;
        output.outputIdentifier = uint64_t(5) << 32;
        record.outputs.push_back(output);
        // The trailing 0 is the same mip count that the image gets below; the two must agree, or
        // the buffer would not have the size that the image describes.
        pixelBytes = uint32_t(CachedImageDataSize(2048, 2048, 17, 0));
        // The three terms of the pattern reach at most 195, 7 and 7, so their sum of 209 fits a
        // byte without wrapping. For i = 1 they are 13, 0 and 4, which gives 17.
        std::vector<uint8_t> pixels(pixelBytes);
        // Blocks that repeat with some variation, as generated noise does.
        for (uint32_t i = 0; i < pixelBytes; ++i)
            pixels[i] = uint8_t((i % 16) * 13 + ((i / 4096) & 7) + ((i * 2654435761u) >> 29));
        GeneratedImage image;
        // The image borrows the vector's memory, so the vector has to live past the store; it is
        // also the source of the raw file for the tool.
        image.pixels = pixels.data();
        image.width = 2048;
        image.height = 2048;
        image.format = 17;
        image.mipCount = 0;
        OutputCacheImages images;
        images[9] = image;
        StoreOutputsToCache(record, images, {});
        file = GetOutputCacheFilePath(GetOutputCacheFolder(record), record.outputs[0]);
        const std::filesystem::path raw = root / "pixels.bin";
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(pixels.data()), pixelBytes);
        // The tool compresses once, here. If it is missing or fails, frame stays empty, which is
        // how the tool's benchmark knows to skip itself.
        const std::string command = "lz4 -q -f -1 " + raw.string() + " " + (root / "pixels.lz4").string();
        if (std::system(command.c_str()) == 0)
            frame = (root / "pixels.lz4").string();
    }
    ~OutputCacheBenchSetUp() { std::filesystem::remove_all(root); }
};

// A function-local static is built on the first call and destroyed at exit, so the temporary
// folder lasts for all the benchmarks, and a run that selects none of them never creates it.
OutputCacheBenchSetUp& BenchSetUp()
{
    static OutputCacheBenchSetUp setUp;
    return setUp;
}

void BM_LoadOutputsFromCache(benchmark::State& state)
{
    OutputCacheBenchSetUp& setUp = BenchSetUp();
    for (auto _ : state)
    {
        // Both containers start empty in each iteration, so no result of an earlier load is
        // carried over.
        std::set<uint32_t> cached;
        OutputCacheImages images;
        const bool read = LoadOutputsFromCache(setUp.record, cached, images);
        if (!read)
            state.SkipWithError("the cache did not answer");
        benchmark::DoNotOptimize(images.begin()->second.pixels);
        // The loaded pixels belong to the caller and are given back under the category they are
        // freed with in the peer too. This happens inside the timed loop, as it does there.
        for (auto& [texture, image] : images)
            if (image.pixels)
                FreeTagged(image.pixels, kProceduralRecordCategory);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * setUp.pixelBytes);
}
BENCHMARK(BM_LoadOutputsFromCache)->Unit(benchmark::kMillisecond);

// Peer: the file read and liblz4's block decompression into a buffer of the
// same allocation, nothing else.
void BM_Lz4DirectOnTheSameFile(benchmark::State& state)
{
    OutputCacheBenchSetUp& setUp = BenchSetUp();
    for (auto _ : state)
    {
        std::FILE* in = std::fopen(setUp.file.c_str(), "rb");
        if (!in)
        {
            state.SkipWithError("the cache file is missing");
            break;
        }
        // Seeking to the end and asking for the position gives the file's size, so the whole file
        // can be read in one call.
        std::fseek(in, 0, SEEK_END);
        std::vector<char> bytes(size_t(std::ftell(in)));
        std::fseek(in, 0, SEEK_SET);
        const size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
        std::fclose(in);
        if (got != bytes.size())
            state.SkipWithError("the cache file could not be read");
        auto* pixels = static_cast<char*>(AllocateTaggedWithFlags(setUp.pixelBytes, 16, kProceduralRecordCategory,
                                                                  kAllocateNullOnFailure, __FILE__, __LINE__));
        // The block starts right after the cache's header and runs to the end of the file, hence
        // the header's size is taken off both the pointer and the length. The call returns the
        // number of bytes written, or a negative value for malformed input, so comparing with the
        // full pixel size catches a short result as well as an error.
        const int produced = LZ4_decompress_safe(bytes.data() + kOutputCacheHeaderBytes, pixels,
                                                 int(bytes.size() - kOutputCacheHeaderBytes), int(setUp.pixelBytes));
        if (produced != int(setUp.pixelBytes))
            state.SkipWithError("liblz4 did not decompress the block");
        benchmark::DoNotOptimize(pixels);
        FreeTagged(pixels, kProceduralRecordCategory);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * setUp.pixelBytes);
}
BENCHMARK(BM_Lz4DirectOnTheSameFile)->Unit(benchmark::kMillisecond);

// Peer: the lz4 tool (a process per call) decompressing its frame of the same pixels.
void BM_Lz4ToolOnTheSamePixels(benchmark::State& state)
{
    OutputCacheBenchSetUp& setUp = BenchSetUp();
    if (setUp.frame.empty())
    {
        state.SkipWithError("the lz4 tool is missing");
        return;
    }
    // The -f flag lets every iteration overwrite the same out.bin instead of stopping at an
    // existing file.
    const std::string command = "lz4 -d -q -f " + setUp.frame + " " + (setUp.root / "out.bin").string();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("the lz4 tool failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * setUp.pixelBytes);
}
BENCHMARK(BM_Lz4ToolOnTheSamePixels)->Unit(benchmark::kMillisecond);

} // namespace
