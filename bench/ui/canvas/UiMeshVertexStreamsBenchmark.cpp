// The vertex-stream conversions of the canvas script API.
//
// Splitting 65,532 UiMeshVertex records into their six attribute arrays and
// assembling them back through a sequential index list, against std::copy-style
// per-attribute copies out of (and back into) the array of records with
// separate std::vectors. Target: at most 1.2 times the peer.
#include "support/BenchScale.h"
#include "ui/canvas/UiMeshVertexStreams.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Holds the records, the six attribute arrays and the index list that all four benchmarks share.
// Every array has count elements and is overwritten in place, never resized, so raw pointers taken
// before a timed loop stay valid.
struct StreamWorld
{
    // Must stay the first member: members are initialised in declaration order, and the
    // constructor sizes each vector from count.
    uint32_t count = BenchSize<uint32_t>(65532, 64);
    std::vector<UiMeshVertex> vertices;
    std::vector<UiMeshVertex> rebuilt;
    std::vector<Vector3> positions, normals;
    std::vector<PackedColor> colors;
    std::vector<Vector2> uv0, uv1;
    std::vector<Vector4> tangents;
    std::vector<int32_t> indices;

    StreamWorld()
        : vertices(count), rebuilt(count), positions(count), normals(count), colors(count), uv0(count),
          uv1(count), tangents(count), indices(count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            UiMeshVertex& v = vertices[i];
            // Lays the vertices out on a grid 256 wide: i = 300 gives x = 300 % 256 = 44 and y =
            // 300 / 256 = 1.
            v.position = Vector3(float(i % 256), float(i / 256), 0.0f);
            v.normal = Vector3(0.0f, 0.0f, -1.0f);
            // The casts keep the low byte and the next one, so i = 300 gives 44 and 1.
            v.color = PackedColor(uint8_t(i), uint8_t(i >> 8), 128, 255);
            v.uv0 = Vector2(float(i) / float(count), 0.5f);
            v.uv1 = Vector2(0.0f, 0.0f);
            v.tangent[0] = 1.0f, v.tangent[1] = 0.0f, v.tangent[2] = 0.0f, v.tangent[3] = -1.0f;
        }
        BuildSequentialUiMeshIndices(indices.data(), count);
    }
    UiMeshVertexStreamTargets Targets()
    {
        // The braces fill the struct by position, so this order has to follow its field order. No
        // lengths are passed, so whoever writes through these pointers relies on each vector
        // holding count elements.
        return {positions.data(), normals.data(), colors.data(), uv0.data(), uv1.data(), tangents.data()};
    }
    UiMeshVertexStreamSources Sources() const
    {
        // Pairs each pointer with the length of its own stream, which lets an index be checked
        // against the streams before it is used.
        return {positions.data(), count, normals.data(), count, colors.data(), count,
                uv0.data(),       count, uv1.data(),     count, tangents.data(), count};
    }
};

StreamWorld& World()
{
    // Built on the first call, which each benchmark makes before its timed loop, so the setup is
    // not measured.
    static StreamWorld world;
    return world;
}

void BM_UiStreamsSplit(benchmark::State& state)
{
    StreamWorld& w = World();
    const UiMeshVertexStreamTargets targets = w.Targets();
    for (auto _ : state)
    {
        SplitUiMeshVertices(w.vertices.data(), w.count, targets);
        // Makes the compiler treat the written arrays as observed; otherwise stores that the next
        // iteration overwrites could be dropped.
        benchmark::ClobberMemory();
    }
    // Items are vertices, so the reported rate is vertices per second and compares directly with
    // the peer.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.count));
}
BENCHMARK(BM_UiStreamsSplit)->Unit(benchmark::kMicrosecond);

// Each attribute copied out of the records on its own.
void BM_UiStreamsSplitCopyPeer(benchmark::State& state)
{
    StreamWorld& w = World();
    for (auto _ : state)
    {
        const auto* v = w.vertices.data();
        const auto* end = v + w.count;
        std::transform(v, end, w.positions.begin(), [](const UiMeshVertex& x) { return x.position; });
        std::transform(v, end, w.normals.begin(), [](const UiMeshVertex& x) { return x.normal; });
        std::transform(v, end, w.colors.begin(), [](const UiMeshVertex& x) { return x.color; });
        std::transform(v, end, w.uv0.begin(), [](const UiMeshVertex& x) { return x.uv0; });
        std::transform(v, end, w.uv1.begin(), [](const UiMeshVertex& x) { return x.uv1; });
        // The record keeps its tangent as an array of floats while the stream holds Vector4, so
        // the value is built component by component.
        std::transform(v, end, w.tangents.begin(), [](const UiMeshVertex& x) {
            return Vector4(x.tangent[0], x.tangent[1], x.tangent[2], x.tangent[3]);
        });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.count));
}
BENCHMARK(BM_UiStreamsSplitCopyPeer)->Unit(benchmark::kMicrosecond);

// Checking the indices is part of the operation: a stray one is refused.
void BM_UiStreamsAssemble(benchmark::State& state)
{
    StreamWorld& w = World();
    // Fills the streams before timing, so the result does not depend on whether a split benchmark
    // ran earlier.
    SplitUiMeshVertices(w.vertices.data(), w.count, w.Targets());
    const UiMeshVertexStreamSources sources = w.Sources();
    for (auto _ : state)
    {
        // The check runs in every iteration and is therefore timed. w.count is the number of
        // indices here, and rebuilt has room for one record per index.
        if (UiMeshVertexIndicesInRange(sources, w.indices.data(), w.count))
            AssembleUiMeshVertices(sources, w.indices.data(), w.count, w.rebuilt.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.count));
}
BENCHMARK(BM_UiStreamsAssemble)->Unit(benchmark::kMicrosecond);

// Each attribute gathered back into the records on its own, unchecked.
void BM_UiStreamsAssembleCopyPeer(benchmark::State& state)
{
    StreamWorld& w = World();
    SplitUiMeshVertices(w.vertices.data(), w.count, w.Targets());
    for (auto _ : state)
    {
        UiMeshVertex* out = w.rebuilt.data();
        const int32_t* idx = w.indices.data();
        // k is the output record and idx[k] the source element. The two are equal for a sequential
        // list, but the index is still loaded, so the cost of the indirection is kept.
        for (uint32_t k = 0; k < w.count; ++k)
            out[k].position = w.positions[size_t(idx[k])];
        for (uint32_t k = 0; k < w.count; ++k)
            out[k].normal = w.normals[size_t(idx[k])];
        for (uint32_t k = 0; k < w.count; ++k)
            out[k].color = w.colors[size_t(idx[k])];
        for (uint32_t k = 0; k < w.count; ++k)
            out[k].uv0 = w.uv0[size_t(idx[k])];
        for (uint32_t k = 0; k < w.count; ++k)
            out[k].uv1 = w.uv1[size_t(idx[k])];
        // Copies between a float array and a Vector4, which relies on Vector4 being four packed
        // floats in the same order.
        for (uint32_t k = 0; k < w.count; ++k)
            std::memcpy(out[k].tangent, &w.tangents[size_t(idx[k])], sizeof(Vector4));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.count));
}
BENCHMARK(BM_UiStreamsAssembleCopyPeer)->Unit(benchmark::kMicrosecond);

} // namespace
