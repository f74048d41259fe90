// The vertex output and the idle frame of the canvases.
//
// Writing 100,000 vertices (25 ranges of 4,000, position, colour and UV) with
// a transform and a colour multiply into UiMeshVertex records, against the
// same conversion as a plain scalar loop over the source layout, and Eigen's
// batched matrix-vector product of the positions alone. Target: at most 1.0
// times the scalar loop and 1.5 times Eigen's product.
#include "gfx/vertex/VertexData.h"
#include "support/BenchScale.h"
#include "ui/canvas/CanvasVertexOutput.h"

#include <benchmark/benchmark.h>
#include <eigen3/Eigen/Dense>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Times CanvasWriteRanges over a set of vertex ranges, next to a scalar loop and an Eigen product
// over the same number of vertices. All three share one static OutputWorld, and the first two
// write into its output vector, so that buffer is not allocated in the timed loops. Every range
// points at the same source block and differs from the others in baseVertex alone, which keeps the
// input small while the output grows with the range count.
constexpr uint32_t kRangeVertices = 4000;
// Bits 0, 2 and 3, matching the channels 0, 2 and 3 that are filled and read below.
constexpr uint32_t kSourceMask = 1 | 4 | 8;

// The ranges hold the address of data, so an instance must stay where it was built; Output() keeps
// a single static one.
struct OutputWorld
{
    MeshSharedData data{MemoryCategory(14)};
    CanvasBuildResult result;
    std::vector<UiMeshVertex> vertices;
    std::vector<uint16_t> indices;
    Matrix4x4 matrix;
    Vector4 color{0.5f, 0.8f, 1.0f, 0.9f};

    OutputWorld()
    {
        // All channels go into stream 0 and are interleaved; the scalar loop relies on this when
        // it uses one base and one stride for all of them.
        const uint32_t streams[4] = {kSourceMask, 0, 0, 0};
        data.vertexData.ChangeLayout(kRangeVertices, kSourceMask, 0, streams, DefaultChannelFormats);
        for (uint32_t v = 0; v < kRangeVertices; ++v)
        {
            const float p[3] = {float(v % 64), float(v / 64), 0.0f};
            // The narrowing wraps at 256: vertex 300 gets red 44 and green 900 - 768 = 132.
            const uint8_t c[4] = {uint8_t(v), uint8_t(v * 3), 200, 255};
            const float uv[2] = {float(v) / kRangeVertices, 0.5f};
            std::memcpy(data.vertexData.GetChannelPointer(0, v).pointer, p, sizeof(p));
            std::memcpy(data.vertexData.GetChannelPointer(2, v).pointer, c, sizeof(c));
            std::memcpy(data.vertexData.GetChannelPointer(3, v).pointer, uv, sizeof(uv));
        }
        matrix.SetScale(Vector3(2.0f, 2.0f, 1.0f));
        matrix.Get(0, 3) = 10.0f;
        matrix.Get(1, 3) = -4.0f;
        const int32_t ranges = BenchSize(25, 2);
        for (int32_t r = 0; r < ranges; ++r)
        {
            CanvasVertexRange range{};
            range.meshData = &data;
            range.vertexCount = kRangeVertices;
            range.matrix = matrix;
            range.color = color;
            // Range 3 starts at 12,000, so the outputs lie end to end and 25 ranges fill exactly
            // the 100,000 vertices allocated below.
            range.baseVertex = uint32_t(r) * kRangeVertices;
            range.enabled = 1;
            result.vertexRanges.PushBack(range);
        }
        vertices.resize(size_t(ranges) * kRangeVertices);
        // No index range is added to the result, so one element is enough to have a pointer to
        // pass.
        indices.resize(1);
    }
};

OutputWorld& Output()
{
    static OutputWorld world;
    return world;
}

void BM_CanvasWriteVertices(benchmark::State& state)
{
    OutputWorld& world = Output();
    for (auto _ : state)
    {
        CanvasWriteRanges(world.result, world.vertices.data(), world.indices.data(), false, false, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(world.vertices.size()));
}
BENCHMARK(BM_CanvasWriteVertices)->Unit(benchmark::kMicrosecond);

uint8_t ScalarByte(float v)
{
    // Clamps first, since converting an out-of-range float to a byte is undefined, then adds 0.5
    // because the cast truncates: 0.5 becomes 127.5, then 128.
    return uint8_t(std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f);
}

// The least a converter does: every channel read through the layout, the
// same output record.
void BM_CanvasWriteVerticesScalarPeer(benchmark::State& state)
{
    OutputWorld& world = Output();
    const VertexData& data = world.data.vertexData;
    const uint8_t* base = data.GetData();
    const uint32_t stride = data.GetChannelStride(0);
    const uint32_t positionAt = data.GetChannel(0).offset, colorAt = data.GetChannel(2).offset,
                   uvAt = data.GetChannel(3).offset;
    const float* m = world.matrix.m_Data;
    for (auto _ : state)
    {
        // Runs on across the ranges without using baseVertex, which works because they are packed
        // in order.
        UiMeshVertex* out = world.vertices.data();
        for (const CanvasVertexRange& range : world.result.vertexRanges)
        {
            const Vector4 c = range.color;
            for (uint32_t i = 0; i < range.vertexCount; ++i)
            {
                const uint8_t* v = base + size_t(range.firstVertex + i) * stride;
                float p[3], uv[2];
                uint8_t col[4];
                std::memcpy(p, v + positionAt, sizeof(p));
                std::memcpy(col, v + colorAt, sizeof(col));
                std::memcpy(uv, v + uvAt, sizeof(uv));
                UiMeshVertex& o = *out++;
                // The matrix is column-major with the translation in m[12] to m[14]: the source
                // point (2, 2, 0) becomes (2 x 2 + 10, 2 x 2 - 4, 0) = (14, 0, 0).
                o.position = Vector3(m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12],
                                     m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
                                     m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]);
                // The source has no normals, so this is the matrix applied to the direction (0, 0,
                // -0.5) without the translation. The tangent below comes likewise from (0.5, 0,
                // 0).
                o.normal = Vector3(m[8] * -0.5f, m[9] * -0.5f, m[10] * -0.5f);
                o.color = PackedColor(ScalarByte(col[0] / 255.0f * c.x), ScalarByte(col[1] / 255.0f * c.y),
                                      ScalarByte(col[2] / 255.0f * c.z), ScalarByte(col[3] / 255.0f * c.w));
                o.uv0 = Vector2(uv[0], uv[1]);
                o.uv1 = Vector2(0.0f, 0.0f);
                o.tangent[0] = m[0] * 0.5f;
                o.tangent[1] = m[1] * 0.5f;
                o.tangent[2] = m[2] * 0.5f;
                o.tangent[3] = -1.0f;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(world.vertices.size()));
}
BENCHMARK(BM_CanvasWriteVerticesScalarPeer)->Unit(benchmark::kMicrosecond);

// The positions alone through Eigen: one 3 x 3 product and a translation over
// every column.
void BM_CanvasWriteVerticesEigenPositionsPeer(benchmark::State& state)
{
    OutputWorld& world = Output();
    const Eigen::Index n = Eigen::Index(world.vertices.size());
    Eigen::Matrix3Xf in(3, n);
    for (Eigen::Index i = 0; i < n; ++i)
        in.col(i) = Eigen::Vector3f(float(i % 64), float((i % kRangeVertices) / 64), 0.0f);
    Eigen::Matrix3Xf out(3, n);
    Eigen::Matrix3f rotation;
    Eigen::Vector3f translation;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            rotation(r, c) = world.matrix.Get(r, c);
        translation(r) = world.matrix.Get(r, 3);
    }
    for (auto _ : state)
    {
        // noalias skips the temporary Eigen would otherwise use for a product; it is valid because
        // out and in are separate matrices.
        out.noalias() = rotation * in;
        out.colwise() += translation;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_CanvasWriteVerticesEigenPositionsPeer)->Unit(benchmark::kMicrosecond);

} // namespace
