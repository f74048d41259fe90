/*
 * Compares conversions between float and half, and whole-buffer copies, on inputs that are built
 * once and shared. Floats feeds the conversions to half, and Halves is derived from it for the way
 * back, so all variants of one direction read identical values. The conversion benchmarks allocate
 * their output before the timed loop, while the two copy benchmarks make and release their buffer
 * inside it. Rates are reported in bytes of input.
 */
#include "gfx/vertex/VertexData.h"
#include "support/BenchScale.h"

#include <Imath/half.h>
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cstring>
#include <random>
#include <vector>

// Float32 to Float16 and back for 1 M components, packed: ConvertComponents
// against meshoptimizer's meshopt_quantizeHalf and Imath's half; the way back
// against Imath's table. Copying a 64 KiB vertex buffer of one layout
// (VertexData::CopyConstruct) against memcpy.

namespace
{

uint32_t Components()
{
    // Both sizes, 1,048,576 and 1,024, divide by 4, so the vertex counts below leave no component
    // over.
    return BenchSize<uint32_t>(1u << 20, 1u << 10);
}

const std::vector<float>& Floats()
{
    static const std::vector<float> values = [] {
        // The fixed seed repeats the same values on every run. The range lies well inside that of
        // a half, whose largest finite value is 65,504, so no input overflows to infinity.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
        std::vector<float> v(Components());
        for (float& f : v)
            f = value(random);
        return v;
    }();
    return values;
}

const std::vector<uint16_t>& Halves()
{
    // The first call also builds Floats; callers do this before their timed loop.
    static const std::vector<uint16_t> values = [] {
        std::vector<uint16_t> h(Floats().size());
        FloatsToHalves(Floats().data(), h.data(), uint32_t(h.size()));
        return h;
    }();
    return values;
}

void SetBytes(benchmark::State& state, size_t perIteration)
{
    // The product is taken in 64 bits, as iterations times megabytes soon passes 32. A component
    // counts as 4 bytes on the way to half and 2 on the way back, so rates of the two directions
    // don't compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(perIteration));
}

void BM_Gannet_FloatToHalf(benchmark::State& state)
{
    const std::vector<float>& in = Floats();
    std::vector<uint16_t> out(in.size());
    // Four components a vertex, packed.
    const uint32_t vertices = uint32_t(in.size() / 4);
    for (auto _ : state)
    {
        // The strides are those of packed vertices: 4 floats are 16 bytes, 4 halves are 8.
        ConvertComponents(reinterpret_cast<const uint8_t*>(in.data()), kVertexFormatFloat32, 4, 16,
                          reinterpret_cast<uint8_t*>(out.data()), kVertexFormatFloat16, 4, 8, vertices, 0.0f);
        // These two keep the compiler from dropping writes that nothing reads.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, in.size() * 4);
}
BENCHMARK(BM_Gannet_FloatToHalf);

void BM_Meshopt_QuantizeHalf(benchmark::State& state)
{
    const std::vector<float>& in = Floats();
    std::vector<uint16_t> out(in.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = meshopt_quantizeHalf(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, in.size() * 4);
}
BENCHMARK(BM_Meshopt_QuantizeHalf);

void BM_Imath_FloatToHalf(benchmark::State& state)
{
    const std::vector<float>& in = Floats();
    std::vector<uint16_t> out(in.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = Imath::half(in[i]).bits();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, in.size() * 4);
}
BENCHMARK(BM_Imath_FloatToHalf);

void BM_Gannet_HalfToFloat(benchmark::State& state)
{
    const std::vector<uint16_t>& in = Halves();
    std::vector<float> out(in.size());
    const uint32_t vertices = uint32_t(in.size() / 4);
    for (auto _ : state)
    {
        ConvertComponents(reinterpret_cast<const uint8_t*>(in.data()), kVertexFormatFloat16, 4, 8,
                          reinterpret_cast<uint8_t*>(out.data()), kVertexFormatFloat32, 4, 16, vertices, 0.0f);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, in.size() * 2);
}
BENCHMARK(BM_Gannet_HalfToFloat);

void BM_Imath_HalfToFloat(benchmark::State& state)
{
    const std::vector<uint16_t>& in = Halves();
    std::vector<float> out(in.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < in.size(); ++i)
        {
            Imath::half h;
            // setBits takes the raw pattern: 0x3C00 becomes 1.0. Converting the integer as a
            // number would give 15,360 instead.
            h.setBits(in[i]);
            out[i] = float(h);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, in.size() * 2);
}
BENCHMARK(BM_Imath_HalfToFloat);

// 64 KiB of vertices: position, normal, colour and two texture coordinates
// (36 bytes), in one stream.
constexpr uint32_t kCopyVertices = 65536 / 36;

const VertexData& CopySource()
{
    // The source is never deleted, so the reference stays valid until the process ends.
    static VertexData* source = [] {
        auto* data = new VertexData;
        const uint32_t streams[4] = {0xFF, 0, 0, 0};
        // The vertex count rounds down to 1,820, which makes 1,820 * 36 = 65,520 bytes of
        // vertices, just under 64 KiB. The mask 0x0F selects the four lowest channels.
        data->ChangeLayout(kCopyVertices, 0x0F, 0, streams, DefaultChannelFormats);
        // The bytes wrap modulo 256: i = 9 gives 279, stored as 23.
        for (uint32_t i = 0; i < data->GetDataSize(); ++i)
            data->GetData()[i] = uint8_t(i * 31);
        return data;
    }();
    return *source;
}

void BM_Gannet_CopyConstruct(benchmark::State& state)
{
    const VertexData& source = CopySource();
    for (auto _ : state)
    {
        // The copy is made and destroyed in each turn, so its whole lifetime is timed, like the
        // malloc and free of the peer.
        VertexData copy;
        copy.CopyConstruct(source, source.GetChannelMask());
        benchmark::DoNotOptimize(copy.GetData());
        benchmark::ClobberMemory();
    }
    SetBytes(state, source.GetDataSize());
}
BENCHMARK(BM_Gannet_CopyConstruct);

void BM_Memcpy_CopyConstruct(benchmark::State& state)
{
    const VertexData& source = CopySource();
    for (auto _ : state)
    {
        // The peer: a fresh buffer of the same size, then the bytes.
        auto* bytes = static_cast<uint8_t*>(std::malloc(source.GetDataSize() + kVertexDataPadding));
        // The padding is allocated but not written; only the data bytes are copied and counted.
        std::memcpy(bytes, source.GetData(), source.GetDataSize());
        benchmark::DoNotOptimize(bytes);
        benchmark::ClobberMemory();
        std::free(bytes);
    }
    SetBytes(state, source.GetDataSize());
}
BENCHMARK(BM_Memcpy_CopyConstruct);

} // namespace
