/*
 * Builds one set of boxes and one filled depth buffer on first use, then times two ways of
 * deciding whether each box is visible. Both benchmarks walk the same boxes against the same
 * buffer, and each publishes its number of visible boxes as a counter, so the decisions can be
 * compared as well as the times. Input and buffer are fetched ahead of the timed loops, which
 * keeps their construction out of the figures.
 */
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/RandomBoxes.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityQuery.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

// The occlusion buffer's box test over 10^6 random boxes against a filled
// buffer, against a scalar form of the same test written here: exact
// division for the projection and one sample at a time.

namespace
{

constexpr size_t kBoxTestBoxes = 1000000;

const RandomBoxes& BoxTestInput()
{
    static const RandomBoxes boxes = MakeRandomBoxes(kBoxTestBoxes, 11, 32.0f);
    return boxes;
}

// Near 1, far 100; walls at depths between the near and far planes, a
// quarter of the samples open.
const OcclusionBuffer& FilledBuffer()
{
    static const std::unique_ptr<OcclusionBuffer> buffer = []
    {
        auto b = std::make_unique<OcclusionBuffer>();
        // The rows give z = 100/99 * (depth - 1) and w = depth, so z / w is 0 at distance 1 and 1
        // at distance 100.
        const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 100.0f / 99.0f, -100.0f / 99.0f, 0, 0, 1, 0};
        QueryView view;
        const float eye[3] = {0, 0, 0}, margin[3] = {0.05f, 0.05f, 0.05f};
        view.SetMatrix(rows, eye, 0, true);
        b->view.Build(view, margin, 0, 1, 0);
        b->valid = 1;
        // This is set before the loop below writes the samples, and the box test reads through
        // depth, so it must refer to the buffer's own storage.
        b->depth = b->samples;
        std::mt19937 random(3);
        // With the matrix above, 0.95 lies at a distance of about 16.8 and 0.99 at about 50.
        std::uniform_real_distribution<float> wall(0.95f, 0.99f);
        // The pattern works in squares of 8 by 8 samples: a square is open where the sum of its
        // column and row is a multiple of 4. Open samples hold 1.0, the far plane's depth, which
        // no clamped box depth exceeds.
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
                b->samples[OcclusionSampleIndex(x, y)] = (x / 8 + y / 8) % 4 == 0 ? 1.0f : wall(random);
        return b;
    }();
    return *buffer;
}

// The same decisions, one plane, one corner and one sample at a time.
int32_t PeerScalarTestBox(const OcclusionBuffer& o, const float lo[3], const float hi[3])
{
    const ViewState& v = o.view;
    // Minimum corner in elements 0 to 2, maximum corner in 3 to 5, both pushed outwards by the
    // view's margin.
    float box[6];
    for (int32_t i = 0; i < 3; ++i)
    {
        box[i] = lo[i] - v.margin[i];
        box[3 + i] = hi[i] + v.margin[i];
    }
    for (int32_t i = 0; i < 3; ++i)
        if (box[3 + i] < v.frustumMin[i] || box[i] > v.frustumMax[i])
            return 0;
    for (int32_t p = 0; p < v.planeCount; ++p)
    {
        // Only the corner furthest along the plane's normal is tested; if that one is behind, the
        // whole box is. For plane (1, 0, 0, -5) and a box from x = 1 to 4, the result is -5 + 4 =
        // -1 and the box is rejected.
        const float* plane = v.planes[p];
        float dot = plane[3];
        for (int32_t i = 0; i < 3; ++i)
            dot += plane[i] * (plane[i] > 0.0f ? box[3 + i] : box[i]);
        if (dot < 0.0f)
            return 0;
    }
    PlaneList cutting;
    if (v.PlanesCuttingBox(cutting, nullptr, box))
        v.ClipBoxByPlanes(cutting, box);
    const float* m = v.matrix;
    // The sign masks choose one corner per axis, and its depth stands for the whole box in the
    // comparison with the samples.
    float c[3];
    for (int32_t i = 0; i < 3; ++i)
        c[i] = v.signMasks[0][i] ? box[i] : box[3 + i];
    const float z = m[8] * c[0] + m[9] * c[1] + m[10] * c[2] + m[11];
    const float w = m[12] * c[0] + m[13] * c[1] + m[14] * c[2] + m[15];
    float d = z <= 0.0f ? 0.0f : z / w;
    // A box that reaches the near plane has no usable depth and counts as visible; the negated
    // comparison also catches a NaN.
    if (!(d > 0.0f))
        return 1;
    d = std::min(d, 1.0f);
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    // Bits 0, 1 and 2 of k choose the maximum in x, y and z, which runs through all eight corners.
    for (int32_t k = 0; k < 8; ++k)
    {
        const float p[3] = {(k & 1) ? box[3] : box[0], (k & 2) ? box[4] : box[1], (k & 4) ? box[5] : box[2]};
        const float pw = m[12] * p[0] + m[13] * p[1] + m[14] * p[2] + m[15];
        const float px = (m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3]) / (pw != 0.0f ? pw : 1e-20f);
        const float py = (m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7]) / (pw != 0.0f ? pw : 1e-20f);
        x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
    }
    // Maps clip -1 to 1 onto samples 0 to 64. The clamp comes before the integer conversion, since
    // a w near zero can give values too large for an int32_t.
    const auto sample = [](float clip) { return std::clamp((clip + 1.0f) * 32.0f, -1.0f, 65.0f); };
    const int32_t sx0 = std::max({int32_t(sample(x0)), v.rectangle[0], 0});
    const int32_t sy0 = std::max({int32_t(sample(y0)), v.rectangle[1], 0});
    // The upper ends are exclusive, hence the + 1: clip x from -0.5 to 0.25 maps to 16 and 40 and
    // covers samples 16 to 40. An empty rectangle falls through to 0.
    const int32_t sx1 = std::min({int32_t(sample(x1)) + 1, v.rectangle[2], 64});
    const int32_t sy1 = std::min({int32_t(sample(y1)) + 1, v.rectangle[3], 64});
    // One sample at or behind the box's depth is enough to make it visible.
    for (int32_t y = sy0; y < sy1; ++y)
        for (int32_t x = sx0; x < sx1; ++x)
            if (d <= o.depth[OcclusionSampleIndex(x, y)])
                return 1;
    return 0;
}

void BM_OcclusionTestBox(benchmark::State& state)
{
    const RandomBoxes& boxes = BoxTestInput();
    const OcclusionBuffer& buffer = FilledBuffer();
    int64_t visible = 0;
    for (auto _ : state)
    {
        // Reset for each pass, so the counter shows one pass over the boxes and not a sum over
        // iterations.
        visible = 0;
        for (size_t i = 0; i < kBoxTestBoxes; ++i)
            visible += buffer.TestBox(&boxes.minimum[3 * i], &boxes.maximum[3 * i]);
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = double(visible);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBoxTestBoxes));
}
BENCHMARK(BM_OcclusionTestBox)->Unit(benchmark::kMillisecond);

void BM_OcclusionTestBoxPeerScalar(benchmark::State& state)
{
    const RandomBoxes& boxes = BoxTestInput();
    const OcclusionBuffer& buffer = FilledBuffer();
    int64_t visible = 0;
    for (auto _ : state)
    {
        visible = 0;
        for (size_t i = 0; i < kBoxTestBoxes; ++i)
            visible += PeerScalarTestBox(buffer, &boxes.minimum[3 * i], &boxes.maximum[3 * i]);
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = double(visible);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBoxTestBoxes));
}
BENCHMARK(BM_OcclusionTestBoxPeerScalar)->Unit(benchmark::kMillisecond);

} // namespace
