/*
 * Times the full stream decoder, its symbol decoding alone and a plain memory copy for two block
 * formats. GetWorkload builds the content, the encoded stream and the separate symbol streams on
 * the first request for a format, before the timed loop, and later calls reuse them. All three
 * benchmarks divide their time by the same decoded output size, so the figures can be set against
 * each other. If Decode ran at 400 MB/s and Huffman at 1000 MB/s, symbol decoding would account
 * for about 40 percent of the decode time.
 */
#include "images/CompressedTextureStream.h"

#include "../../tests/images/TextureStreamWriter.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// Decoding a whole compressed texture stream (full mip chain) into block data, in MB of
// decoded blocks per second. No packaged decoder of the format exists, so the floor is a
// plain copy of the same output size; the Huffman figure decodes the stream's symbols
// alone (same models, same counts), the share of the decode spent in the entropy coder.

namespace
{

struct Workload
{
    stream_writer::Content content;
    std::vector<uint8_t> stream;
    size_t outputSize = 0;
    // Per model kind: the writer's model as sent, then that kind's symbols of every level.
    std::vector<std::vector<uint8_t>> symbolStreams;
    std::vector<size_t> symbolCounts;
};

const Workload& GetWorkload(uint32_t format)
{
    static Workload cache[3];
    // Format 0 takes the first slot and other values the second; the benchmarks here use 0 and 2,
    // so each keeps its own workload. A non-empty stream marks a slot as built.
    Workload& w = cache[format == 0 ? 0 : 1];
    if (!w.stream.empty())
        return w;
    const uint32_t side = BenchSize(1024u, 64u);
    // Counts the bits needed for side: 1024 has 21 leading zeros, giving 11 levels from 1024 down
    // to 1, and 64 gives 7.
    const uint32_t levels = 32 - uint32_t(__builtin_clz(side)); // down to 1 x 1
    w.content = stream_writer::RandomContent(side, side, levels, 1, format, 1024, 11);
    w.stream = stream_writer::Write(w.content);
    w.outputSize = stream_writer::Expected(w.content).size();
    std::vector<uint32_t> kinds[stream_writer::kKinds];
    for (uint32_t l = 0; l < levels; ++l)
        for (const stream_writer::Event& e : stream_writer::LevelEvents(w.content, l))
            kinds[e.kind].push_back(e.symbol);
    const uint32_t counts[stream_writer::kKinds] = {512, 1024, 1024, 1024, 1024};
    for (int k = 0; k < stream_writer::kKinds; ++k)
    {
        // Kinds without symbols are left out, so an index into symbolStreams is not a kind number:
        // if kind 1 were empty, kind 2 would sit at index 1. The two vectors are pushed together
        // and stay parallel.
        if (kinds[k].empty())
            continue;
        const stream_writer::Model model(counts[k], kinds[k]);
        stream_writer::BitWriter out;
        // The model precedes its symbols because Huffman reads it back with ReadSymbolModel before
        // it can decode any.
        model.Write(out);
        for (uint32_t s : kinds[k])
            model.Encode(out, s);
        w.symbolStreams.push_back(out.Finish());
        w.symbolCounts.push_back(kinds[k].size());
    }
    return w;
}

void Decode(benchmark::State& state, uint32_t format)
{
    const Workload& w = GetWorkload(format);
    const int32_t side = int32_t(w.content.width);
    for (auto _ : state)
    {
        uint32_t size = uint32_t(w.stream.size());
        TextureFormat out = kTexFormatTranscodedRGB;
        void* data = DecompressTextureStream(w.stream.data(), size, out, int32_t(w.content.levels), side, side, 1,
                                             MemoryCategory::Default);
        if (!data)
        {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(data);
        FreeTagged(data, MemoryCategory::Default);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.outputSize));
}

void Huffman(benchmark::State& state, uint32_t format)
{
    const Workload& w = GetWorkload(format);
    for (auto _ : state)
    {
        // Summing uses each decoded symbol, so the compiler cannot drop the decoding. Unsigned
        // wrap-around does no harm here.
        uint32_t sum = 0;
        for (size_t k = 0; k < w.symbolStreams.size(); ++k)
        {
            StreamBitReader reader;
            StartBits(reader, w.symbolStreams[k].data(), uint32_t(w.symbolStreams[k].size()));
            SymbolModel model = {};
            ReadSymbolModel(reader, model);
            for (size_t i = 0; i < w.symbolCounts[k]; ++i)
                sum += DecodeSymbol(reader, model);
            FreeSymbolModel(model);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.outputSize));
}

void Memcpy(benchmark::State& state, uint32_t format)
{
    const Workload& w = GetWorkload(format);
    std::vector<uint8_t> source(w.outputSize, 0x5A);
    for (auto _ : state)
    {
        // Allocating and freeing inside the loop mirrors Decode, which also gets and releases a
        // new block on each pass.
        auto* data = static_cast<uint8_t*>(AllocateTagged(uint32_t(w.outputSize), MemoryCategory::Default, 16,
                                                          __FILE__, __LINE__));
        std::memcpy(data, source.data(), w.outputSize);
        benchmark::DoNotOptimize(data);
        FreeTagged(data, MemoryCategory::Default);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.outputSize));
}

} // namespace

BENCHMARK_CAPTURE(Decode, BC1, 0u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Huffman, BC1, 0u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memcpy, BC1, 0u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, BC3, 2u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Huffman, BC3, 2u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memcpy, BC3, 2u)->Unit(benchmark::kMillisecond);
