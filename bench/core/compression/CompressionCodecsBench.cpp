/*
 * Measures how fast LZ4, LZMA and Zstandard blocks decode, setting the engine's codec objects
 * against direct library calls. All rows work from one generated text-like input, and the LZ4 and
 * LZMA blocks are packed from it once, on first use, then shared by the rows that compare them.
 * Compression happens before the timed loops. Throughput is counted in decompressed bytes, so
 * formats with different ratios can be compared.
 */
#include "core/compression/CompressionCodecs.h"

#include "support/BenchScale.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lzma.h>
#include <zstd.h>

extern "C" {
#include <lzma/LzmaEnc.h>
}

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Text-like data of the kind asset archives hold: words from a small vocabulary with numbers.
const std::vector<uint8_t>& Input()
{
    static const std::vector<uint8_t> bytes = [] {
        // 1 MiB in a full run, 16 KiB in the smoke run.
        const size_t size = BenchSize<size_t>(1 << 20, 1 << 14);
        const char* const words[] = {"transform ", "m_Name: ", "position ", "0.5 ", "component ", "\n",
                                     "rotation ", "12 ", "scale ", "mesh "};
        std::vector<uint8_t> out;
        uint32_t seed = 7;
        while (out.size() < size)
        {
            // A linear congruential step that relies on unsigned wrap-around. The low bits of such
            // a generator repeat quickly, so the word index comes from bit 16 upwards.
            seed = seed * 1664525u + 1013904223u;
            const char* word = words[(seed >> 16) % 10];
            out.insert(out.end(), word, word + std::strlen(word));
            // The low four bits run through all 16 values in turn, so this adds one arbitrary byte
            // after every sixteenth word.
            if ((seed & 15) == 0)
                out.push_back(uint8_t(seed >> 8));
        }
        // The last word may overshoot the target; cutting it makes the size exact.
        out.resize(size);
        return out;
    }();
    return bytes;
}

const std::vector<uint8_t>& Lz4Packed()
{
    static const std::vector<uint8_t> packed = [] {
        const std::vector<uint8_t>& in = Input();
        // The bound is LZ4's worst case, so compression cannot run out of room. The buffer is then
        // cut to the length actually written, because a raw block does not record its own size.
        std::vector<uint8_t> out(size_t(LZ4_compressBound(int(in.size()))));
        const int n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                           int(in.size()), int(out.size()));
        out.resize(size_t(n));
        return out;
    }();
    return packed;
}

// One block through a codec of the stored type, as the archive readers decode it.
void DecodeThroughCodec(benchmark::State& state, int32_t type, const std::vector<uint8_t>& packed)
{
    Decompressor* codec = CreateDecompressor(type, MemoryCategory::Default);
    std::vector<uint8_t> out(Input().size());
    for (auto _ : state)
    {
        // Both sizes are passed by address and the codec may change them, so they are set again
        // for each pass.
        size_t inSize = packed.size();
        size_t outSize = out.size();
        benchmark::DoNotOptimize(codec->Decompress(packed.data(), &inSize, out.data(), &outSize));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
    DestroyCodec(codec);
}

void BM_Lz4DecodeThroughCodec(benchmark::State& state)
{
    DecodeThroughCodec(state, kCompressionLz4, Lz4Packed());
}
BENCHMARK(BM_Lz4DecodeThroughCodec);

void BM_Lz4DecodeRaw(benchmark::State& state)
{
    // Same block and output size as the codec row, so the two rows can be set side by side.
    const std::vector<uint8_t>& packed = Lz4Packed();
    std::vector<uint8_t> out(Input().size());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
                                                     reinterpret_cast<char*>(out.data()), int(packed.size()),
                                                     int(out.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_Lz4DecodeRaw);

// Context only: another fast codec on the same data (level 1, its fastest common setting).
void BM_ZstdDecode(benchmark::State& state)
{
    const std::vector<uint8_t>& in = Input();
    std::vector<uint8_t> packed(ZSTD_compressBound(in.size()));
    packed.resize(ZSTD_compress(packed.data(), packed.size(), in.data(), in.size(), 1));
    std::vector<uint8_t> out(in.size());
    // One context serves all iterations, which keeps its allocation out of the timing.
    ZSTD_DCtx* context = ZSTD_createDCtx();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(ZSTD_decompressDCtx(context, out.data(), out.size(), packed.data(), packed.size()));
        benchmark::ClobberMemory();
    }
    ZSTD_freeDCtx(context);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_ZstdDecode);

// The SDK passes its allocator object first; malloc has no use for it.
void* SdkAlloc(void*, size_t size)
{
    return std::malloc(size);
}
void SdkFree(void*, void* address)
{
    std::free(address);
}
ISzAlloc g_SdkAllocator = {&SdkAlloc, &SdkFree};

// Properties, then the stream (with end mark), as the codec's one-call decode takes it.
const std::vector<uint8_t>& LzmaPacked()
{
    static const std::vector<uint8_t> packed = [] {
        const std::vector<uint8_t>& in = Input();
        CLzmaEncProps props;
        LzmaEncProps_Init(&props);
        props.level = 5;
        // A dictionary of 1 MiB spans the whole input even in a full run, so matches can reach
        // back to its start.
        props.dictSize = 1 << 20;
        std::vector<uint8_t> out(in.size() + in.size() / 2 + 1024);
        SizeT propsSize = 5;
        // On entry this is the room left after the five property bytes, on return the length of
        // the stream. The final size is therefore destLen + 5.
        SizeT destLen = out.size() - 5;
        // The 1 after the properties size asks for an end mark. The .lzma row below depends on it,
        // since its header gives no length.
        LzmaEncode(out.data() + 5, &destLen, in.data(), in.size(), &props, out.data(), &propsSize, 1, nullptr,
                   &g_SdkAllocator, &g_SdkAllocator);
        out.resize(destLen + 5);
        return out;
    }();
    return packed;
}

void BM_LzmaDecodeThroughCodec(benchmark::State& state)
{
    DecodeThroughCodec(state, kCompressionLzma, LzmaPacked());
}
BENCHMARK(BM_LzmaDecodeThroughCodec)->Unit(benchmark::kMillisecond);

// The same stream in the .lzma ("alone") container: properties, 8-byte size (unknown), data.
void BM_LzmaDecodeLiblzmaAlone(benchmark::State& state)
{
    const std::vector<uint8_t>& raw = LzmaPacked();
    std::vector<uint8_t> alone(raw.begin(), raw.begin() + 5);
    // Eight 0xFF bytes mean an unknown size, so the decoder finds the end by the mark in the
    // stream.
    alone.insert(alone.end(), 8, 0xFF);
    alone.insert(alone.end(), raw.begin() + 5, raw.end());
    std::vector<uint8_t> out(Input().size());
    for (auto _ : state)
    {
        // A finished stream has to be initialised again before it can decode once more, so decoder
        // setup and release are timed here, while the codec row creates its codec once outside the
        // loop.
        lzma_stream stream = LZMA_STREAM_INIT;
        if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK)
            state.SkipWithError("lzma_alone_decoder");
        stream.next_in = alone.data();
        stream.avail_in = alone.size();
        stream.next_out = out.data();
        stream.avail_out = out.size();
        // LZMA_FINISH states that no input will follow, as the whole file is already in the
        // buffer.
        benchmark::DoNotOptimize(lzma_code(&stream, LZMA_FINISH));
        lzma_end(&stream);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_LzmaDecodeLiblzmaAlone)->Unit(benchmark::kMillisecond);

} // namespace
