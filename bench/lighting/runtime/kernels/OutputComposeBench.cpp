/*
 * Times ComposeSystemOutput, with and without F16C, against a scalar loop that writes the formula
 * out. ComposeBenchScene owns the input and output arrays, fills them from a fixed seed and hands
 * out a request of pointers into them. The kernel finds counts, formats and blend weights through
 * the array headers, whereas the scalar loop computes the same addresses from constants. A change
 * to the array layout therefore has to be made in both the scene and the scalar loop.
 */
#include "../../../../tests/lighting/SystemLayoutWriter.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/kernels/OutputCompose.h"

#include <benchmark/benchmark.h>
#include <Imath/half.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// The output compose over 65,536 cells with every optional buffer (emission,
// weight and blend), two inputs (floats and halves), float light and a half
// output, beside the same formula in a plain scalar loop with Imath's half.

namespace output_compose_bench
{

using system_layout_writer::FakeSystemData;
using system_layout_writer::Quad;

constexpr uint32_t kComposeCells = 65536;

// A header followed by the elements, the form in which the compose takes its arrays.
struct ComposeBenchArray
{
    std::vector<Quad> storage;
    // Dividing by 16 drops a remainder, and the 2 restores it with room to spare: 100 bytes give 6
    // + 2 = 8 units, or 128 bytes. The slack is 17 to 32 bytes.
    ComposeBenchArray(uint32_t count, int32_t format, size_t elementSize, size_t header = kComposeArrayHeaderSize)
        : storage((header + elementSize * count) / 16 + 2, Quad{})
    {
        std::memcpy(data() + kComposeArrayCountOffset, &count, 4);
        std::memcpy(data() + kComposeArrayFormatOffset, &format, 4);
    }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(storage.data()); }
};

// system.layout and inputs point into the scene's own members, so a copied scene would still refer
// to the first one's memory.
struct ComposeBenchScene
{
    std::vector<unsigned char> layout = std::vector<unsigned char>(128, 0);
    FakeSystemData system;
    // The format number is read per kind of array: 0 goes with 16-byte float vectors here, but
    // with 4-byte colours and 1-byte weights below, while 1 goes with four halves.
    ComposeBenchArray floatInput{kComposeCells, 0, 16}, halfInput{kComposeCells, 1, 8};
    ComposeBenchArray colour{kComposeCells, 0, 4}, emission{kComposeCells, 1, 8}, weight{kComposeCells, 0, 1};
    // A blend element takes 17 bytes, split into two runs: the 16-byte vectors of all cells, then
    // one weight byte per cell.
    ComposeBenchArray blend{kComposeCells, 0, 17, kComposeBlendVectorOffset}, light{kComposeCells, 0, 16};
    ComposeBenchArray output{kComposeCells + 2, 1, 8};
    const void* inputs[2];
    float q[4] = {1.2f, 0.9f, 1.1f, 1.0f};

    ComposeBenchScene()
    {
        const uint32_t n = kComposeCells;
        std::memcpy(layout.data() + SystemLightingLayoutOffsets::kCellCount, &n, 4);
        system.layout = layout.data();
        // The weights start right behind the vectors, 16 * 65536 = 1048576 bytes after the vector
        // offset. The position goes into the header for the compose to find.
        const uint32_t weightsAt = kComposeBlendVectorOffset + 16 * n;
        std::memcpy(blend.data() + kComposeBlendWeightOffsetWord, &weightsAt, 4);
        std::mt19937 rng(65536);
        std::uniform_real_distribution<float> value(0.0f, 2.0f);
        std::uniform_int_distribution<int> byte(0, 255);
        auto* fi = reinterpret_cast<float*>(floatInput.data() + kComposeArrayHeaderSize);
        auto* hi = reinterpret_cast<Imath::half*>(halfInput.data() + kComposeArrayHeaderSize);
        auto* em = reinterpret_cast<Imath::half*>(emission.data() + kComposeArrayHeaderSize);
        auto* li = reinterpret_cast<float*>(light.data() + kComposeArrayHeaderSize);
        auto* pv = reinterpret_cast<float*>(blend.data() + kComposeBlendVectorOffset);
        // One index serves the five vector arrays and the colour bytes, as each has four
        // components per cell. The weights have one byte per cell and need their own loop.
        for (uint32_t i = 0; i < 4 * n; ++i)
        {
            fi[i] = value(rng);
            hi[i] = Imath::half(value(rng));
            // Scaled down so that emission stays within 0 to 0.2, small beside the inputs.
            em[i] = Imath::half(value(rng) * 0.1f);
            li[i] = value(rng);
            pv[i] = value(rng);
            colour.data()[kComposeArrayHeaderSize + i] = uint8_t(byte(rng));
        }
        for (uint32_t i = 0; i < n; ++i)
        {
            weight.data()[kComposeArrayHeaderSize + i] = uint8_t(byte(rng));
            blend.data()[weightsAt + i] = uint8_t(byte(rng));
        }
        inputs[0] = floatInput.data();
        inputs[1] = halfInput.data();
        system_layout_writer::InstallFakeSystemHooks();
    }

    // The request borrows the scene's arrays and copies only q, so the scene must outlive it.
    // Fields not set here stay zero.
    OutputComposeInput Request()
    {
        OutputComposeInput r{};
        r.system = system_layout_writer::AsSystem(system);
        r.inputs = inputs;
        r.inputCount = 2;
        std::memcpy(r.q, q, sizeof(q));
        r.colour = colour.data();
        r.emission = emission.data();
        r.weight = weight.data();
        r.output = output.data();
        r.blend = blend.data();
        r.light = light.data();
        return r;
    }
};

void BM_ComposeSystemOutput(benchmark::State& state)
{
    ComposeBenchScene scene;
    const OutputComposeInput request = scene.Request();
    int32_t elapsed = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ComposeSystemOutput(request, &elapsed));
    state.SetItemsProcessed(int64_t(state.iterations()) * kComposeCells);
}
BENCHMARK(BM_ComposeSystemOutput)->Unit(benchmark::kMicrosecond);

// The same with the portable half conversions, on a processor with F16C too.
void BM_ComposeSystemOutputPortableHalves(benchmark::State& state)
{
    ComposeBenchScene scene;
    const OutputComposeInput request = scene.Request();
    // The choice is global state, so it is saved here and put back after the loop; otherwise later
    // benchmarks would run with the portable conversions too.
    const bool hadF16c = ComposeUsesF16c();
    SetComposeUsesF16c(false);
    int32_t elapsed = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ComposeSystemOutput(request, &elapsed));
    SetComposeUsesF16c(hadF16c);
    state.SetItemsProcessed(int64_t(state.iterations()) * kComposeCells);
}
BENCHMARK(BM_ComposeSystemOutputPortableHalves)->Unit(benchmark::kMicrosecond);

void BM_ComposeScalarImathPeer(benchmark::State& state)
{
    ComposeBenchScene scene;
    const uint32_t n = kComposeCells;
    const auto* fi = reinterpret_cast<const float*>(scene.floatInput.data() + kComposeArrayHeaderSize);
    const auto* hi = reinterpret_cast<const Imath::half*>(scene.halfInput.data() + kComposeArrayHeaderSize);
    const auto* em = reinterpret_cast<const Imath::half*>(scene.emission.data() + kComposeArrayHeaderSize);
    const auto* li = reinterpret_cast<const float*>(scene.light.data() + kComposeArrayHeaderSize);
    const auto* pv = reinterpret_cast<const float*>(scene.blend.data() + kComposeBlendVectorOffset);
    const uint8_t* col = scene.colour.data() + kComposeArrayHeaderSize;
    const uint8_t* wx = scene.weight.data() + kComposeArrayHeaderSize;
    // Must equal weightsAt in the scene's constructor, since the header is not read here.
    const uint8_t* wy = scene.blend.data() + kComposeBlendVectorOffset + 16 * n;
    auto* out = reinterpret_cast<Imath::half*>(scene.output.data() + kComposeArrayHeaderSize);
    const float k = kComposeByteScale;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            const float x = k * float(wx[i]), y = k * float(wy[i]);
            // w is the share of the newly composed light and u the share of the blend vector: x =
            // y = 0.5 gives w = 0.25 and u = 0.75. With w = 1 the result is (light * q + inputs) *
            // colour + emission; with w = 0 it is the blend vector times q.
            const float w = (1.0f - x) * (1.0f - y), u = 1.0f - w;
            float v[4];
            for (int c = 0; c < 4; ++c)
            {
                const size_t e = 4 * size_t(i) + size_t(c);
                const float s = fi[e] + float(hi[e]);
                const float c8 = k * float(col[e]);
                // Squaring turns the three colour channels into linear values approximately; the
                // fourth is used as it is.
                const float colour = c < 3 ? c8 * c8 : c8;
                v[c] = ((u * pv[e] + w * li[e]) * scene.q[c] + w * s) * (w * colour + u) + w * float(em[e]);
            }
            // Measured against the previous output, so it has to come before the writes below. The
            // inputs don't vary, so from the second pass on only the rounding to half remains.
            float change = 0.0f;
            for (int c = 0; c < 3; ++c)
                change += kComposeChangeWeights[c] * std::fabs(float(out[4 * i + c]) - v[c]);
            for (int c = 0; c < 3; ++c)
                out[4 * i + c] = Imath::half(v[c]);
            // The fourth slot carries the weighted change, not v[3].
            out[4 * i + 3] = Imath::half(change);
        }
        benchmark::DoNotOptimize(out);
        // Makes the compiler treat the stored output as read, so the writes stay in every pass.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kComposeCells);
}
BENCHMARK(BM_ComposeScalarImathPeer)->Unit(benchmark::kMicrosecond);

} // namespace output_compose_bench
