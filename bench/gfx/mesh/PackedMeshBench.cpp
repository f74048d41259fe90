/*
 * Times the decoding side of packed mesh data and the blending of shape deltas. Each benchmark
 * prepares its input before the loop, from fixed seeds, and then repeats one decode or blend into
 * a buffer or mesh that is reused. Two fixtures build the larger inputs, and both the engine's
 * code and its peer construct the same fixture, so they see the same values. Rates are per value
 * in the array benchmarks and per vertex in the others.
 */
#include "core/memory/NewTagged.h"
#include "gfx/mesh/BlendShapeData.h"
#include "gfx/mesh/CompressedMeshData.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/PackedArrays.h"
#include "gfx/vertex/VertexLayouts.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <eigen3/Eigen/Dense>
#include <meshoptimizer.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// Each of ours beside its peer: unpacking bit-packed floats and integers against
// a memcpy of the same values already unpacked (the price of the decoding), the
// blend-shape application against the same accumulation on Eigen arrays, and the
// compressed-mesh decoder against meshoptimizer's vertex-buffer decoder of the
// same positions, normals and texture coordinates (other formats: it shows the
// two are in one range).

namespace
{

constexpr MemoryCategory kBenchCategory = MemoryCategory(68);

// ---- packed arrays -------------------------------------------------------------------------------

uint32_t PackedItems()
{
    return BenchSize<uint32_t>(1u << 20, 4096);
}

// The fixed seed gives the packed benchmark and its memcpy peer the same values for the same n.
std::vector<float> RandomFloats(uint32_t n)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    std::vector<float> out(n);
    for (float& f : out)
        f = value(random);
    return out;
}

void BM_PackedFloatUnpack(benchmark::State& state)
{
    const uint32_t n = PackedItems();
    const std::vector<float> values = RandomFloats(n);
    PackedFloatArray packed;
    // The benchmark argument is the number of bits per value. One component per item at a 4-byte
    // stride describes a plain float array, and Unpack below is given the same 1 and 4. At 10
    // bits, 1048576 values take 1310720 bytes in place of 4194304.
    packed.Pack(values.data(), 1, 4, n, int32_t(state.range(0)), false);
    std::vector<float> out(n);
    for (auto _ : state)
    {
        packed.Unpack(out.data(), 1, 4);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
// Neither width is a multiple of 8, so packed values straddle byte boundaries, and 17 bits can
// never fit in two bytes.
BENCHMARK(BM_PackedFloatUnpack)->Arg(10)->Arg(17);

void BM_PackedIntUnpackUInt32(benchmark::State& state)
{
    const uint32_t n = PackedItems();
    std::mt19937 random(9);
    std::vector<uint32_t> values(n);
    // An argument of 10 gives 1023. The width has to stay below 32 for the shift to be defined.
    const uint32_t mask = (1u << state.range(0)) - 1;
    for (uint32_t& v : values)
        v = random() & mask;
    // PackUInt32 is told no width, so one element is set to the full mask. The largest value then
    // needs exactly 10 or 17 bits, whatever the random draws gave.
    values[0] = mask;
    PackedIntArray packed;
    packed.PackUInt32(values.data(), n);
    std::vector<uint32_t> out(n);
    for (auto _ : state)
    {
        packed.UnpackUInt32(out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_PackedIntUnpackUInt32)->Arg(10)->Arg(17);

// Peer: the 4-byte values copied as they are.
void BM_MemcpyUnpackedValues(benchmark::State& state)
{
    const uint32_t n = PackedItems();
    const std::vector<float> values = RandomFloats(n);
    std::vector<float> out(n);
    for (auto _ : state)
    {
        std::memcpy(out.data(), values.data(), size_t(n) * 4);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_MemcpyUnpackedValues);

// ---- blend shapes --------------------------------------------------------------------------------

struct BlendVertex
{
    // The ten floats follow each other without padding, 40 bytes in all. The Eigen peer depends on
    // this when it views the vertices as columns of ten.
    float p[3];
    float n[3];
    float t[4];
};

struct BlendFixture
{
    uint32_t vertexCount = BenchSize<uint32_t>(50000, 2000);
    uint32_t deltaCount = BenchSize<uint32_t>(10000, 400);
    std::vector<BlendVertex> source;
    std::vector<BlendVertex> output;
    BlendShapeData data;
    // One weight per channel, on a scale where 100 is the full weight of the frames added below;
    // 30 therefore applies 0.3 of a delta.
    std::vector<float> weights{30, 60, 90, 100};

    BlendFixture()
    {
        source.resize(vertexCount);
        output.resize(vertexCount);
        std::mt19937 random(4);
        std::uniform_real_distribution<float> delta(-0.1f, 0.1f);
        for (uint32_t v = 0; v < vertexCount; ++v)
            source[v] = {{float(v), 1, 2}, {0, 1, 0}, {1, 0, 0, 1}};
        std::vector<Vector3> p(vertexCount), n(vertexCount), t(vertexCount);
        for (int channel = 0; channel < 4; ++channel)
        {
            // The three arrays are reused for each channel, so the deltas of the previous one must
            // be cleared first.
            std::fill(p.begin(), p.end(), Vector3(0, 0, 0));
            std::fill(n.begin(), n.end(), Vector3(0, 0, 0));
            std::fill(t.begin(), t.end(), Vector3(0, 0, 0));
            // Both size pairs give a spacing of 5. Adding the channel number, 0 to 3, then gives
            // each channel its own vertices: k = 2 in channel 3 is vertex 13. The last one touched
            // is 9999 * 5 + 3 = 49998, still inside 50000.
            const uint32_t spacing = vertexCount / deltaCount;
            for (uint32_t k = 0; k < deltaCount; ++k)
            {
                const uint32_t v = k * spacing + uint32_t(channel);
                // The added 0.2 keeps x between 0.1 and 0.3, so no chosen vertex ends up with a
                // zero position delta.
                p[v] = Vector3(delta(random) + 0.2f, delta(random), delta(random));
                n[v] = Vector3(delta(random), delta(random), delta(random));
                t[v] = Vector3(delta(random), delta(random), delta(random));
            }
            const char* names[] = {"a", "b", "c", "d"};
            data.AddFrame(names[channel], 100, p.data(), n.data(), t.data(), vertexCount);
        }
    }
    // The job only points into the fixture, so the fixture must outlive it and its vectors must
    // not be resized meanwhile. With BlendVertex the stride is 40, the normal offset 12 and the
    // tangent offset 24.
    BlendShapeJob Job() const
    {
        BlendShapeJob job;
        job.sourceVertices = reinterpret_cast<const uint8_t*>(source.data());
        job.sourceStride = sizeof(BlendVertex);
        job.normalOffset = offsetof(BlendVertex, n);
        job.tangentOffset = offsetof(BlendVertex, t);
        job.hasNormals = 1;
        job.hasTangents = 1;
        job.vertexCount = vertexCount;
        job.channelWeights = weights.data();
        job.channelCount = 4;
        job.blendShapes = &data;
        return job;
    }
};

void BM_ApplyBlendShapes(benchmark::State& state)
{
    BlendFixture fixture;
    const BlendShapeJob job = fixture.Job();
    for (auto _ : state)
    {
        ApplyBlendShapes(job, reinterpret_cast<uint8_t*>(fixture.output.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * fixture.vertexCount);
}
BENCHMARK(BM_ApplyBlendShapes);

// Peer: the same copy and accumulation, the vertices an Eigen array of columns
// (ten floats each) and every frame's deltas and vertex indices Eigen arrays.
void BM_BlendShapesEigen(benchmark::State& state)
{
    BlendFixture fixture;
    using Columns = Eigen::Array<float, 10, Eigen::Dynamic>;
    // Maps view the existing vectors without copying. Eigen stores columns contiguously by
    // default, so column v is vertex v.
    const Eigen::Map<const Columns> source(&fixture.source[0].p[0], 10, fixture.vertexCount);
    Eigen::Map<Columns> output(&fixture.output[0].p[0], 10, fixture.vertexCount);
    struct Frame
    {
        // Nine rows per record: three each for position, normal and tangent. The tangent's fourth
        // float has no delta.
        Eigen::Array<float, 9, Eigen::Dynamic> deltas;
        Eigen::Array<uint32_t, Eigen::Dynamic, 1> vertices;
        float weight;
    };
    std::vector<Frame> frames;
    for (uint32_t f = 0; f < fixture.data.frames.size(); ++f)
    {
        const BlendShapeFrame& frame = fixture.data.frames[f];
        Frame e;
        e.deltas.resize(9, frame.vertexCount);
        e.vertices.resize(frame.vertexCount);
        for (uint32_t r = 0; r < frame.vertexCount; ++r)
        {
            // The frames share one record array; firstVertex is where this frame's run starts and
            // r counts within it.
            const BlendShapeVertex& record = fixture.data.vertices[frame.firstVertex + r];
            e.deltas.col(r) << record.positionDelta.x, record.positionDelta.y, record.positionDelta.z,
                record.normalDelta.x, record.normalDelta.y, record.normalDelta.z, record.tangentDelta.x,
                record.tangentDelta.y, record.tangentDelta.z;
            e.vertices[r] = record.vertex;
        }
        // One index serves frames and channel weights alike because each channel has exactly one
        // frame. The weights become 0.3, 0.6, 0.9 and 1.
        e.weight = fixture.weights[f] / fixture.data.frameWeights[f];
        frames.push_back(std::move(e));
    }
    for (auto _ : state)
    {
        // Starts again from the source on each pass; without this the deltas would pile up from
        // one pass to the next.
        output = source;
        for (const Frame& frame : frames)
            for (Eigen::Index r = 0; r < frame.vertices.size(); ++r)
            {
                // The column is a view into output and not a copy, so the additions below change
                // the output vertices.
                auto column = output.col(frame.vertices[r]);
                column.template head<6>() += frame.weight * frame.deltas.col(r).template head<6>();
                // Rows 6 to 8 are the tangent's xyz; row 9, its fourth component, keeps the source
                // value.
                column.template segment<3>(6) += frame.weight * frame.deltas.col(r).template tail<3>();
            }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * fixture.vertexCount);
}
BENCHMARK(BM_BlendShapesEigen);

// ---- compressed mesh -----------------------------------------------------------------------------

struct DecompressFixture
{
    uint32_t vertexCount = BenchSize<uint32_t>(50000, 2000);
    // The fixture owns both meshes and its destructor frees them, so it is meant to be used in
    // place and not copied.
    Mesh* source = NewTagged<Mesh>(kBenchCategory, kBenchCategory, 0);
    Mesh* target = NewTagged<Mesh>(kBenchCategory, kBenchCategory, 0);
    CompressedMeshData record;
    // Position, normal and texture coordinate 0 interleaved, for the peer.
    std::vector<float> interleaved;

    DecompressFixture()
    {
        // 0x0B sets bits 0, 1 and 3, for the three channels filled below.
        source->ResizeVertexDataWithFormats(vertexCount, 0x0B, DefaultChannelFormats);
        std::mt19937 random(2);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::vector<Vector3> normals(vertexCount);
        std::vector<float> uv(vertexCount * 2);
        interleaved.resize(size_t(vertexCount) * 8);
        const VertexData::StridedPointer p = source->GetVertexData().GetChannelPointer(kVertexChannelPosition);
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            // 50000 vertices make nearly eight turns around a circle of radius 10, so x and z
            // change little between neighbours, while the height climbs from 0 to 9.9 and restarts
            // every 100 vertices.
            const float angle = float(v) * 0.001f;
            const Vector3 position(std::cos(angle) * 10, float(v % 100) * 0.1f, std::sin(angle) * 10);
            std::memcpy(p.pointer + v * p.stride, &position, 12);
            Vector3 n(unit(random), unit(random), unit(random));
            // The small term keeps the divisor above zero even for a zero vector.
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) + 1e-6f;
            normals[v] = Vector3(n.x / length, n.y / length, n.z / length);
            // Walks a grid 256 steps wide: vertex 300 gets 44/256 and 1/256. At 50000 vertices the
            // second coordinate peaks at 195/256, so both stay below 1.
            uv[v * 2] = float(v % 256) / 256;
            uv[v * 2 + 1] = float(v / 256) / 256;
            float* row = &interleaved[size_t(v) * 8];
            std::memcpy(row, &position, 12);
            std::memcpy(row + 3, &normals[v], 12);
            row[6] = uv[v * 2];
            row[7] = uv[v * 2 + 1];
        }
        source->SetNormals(normals.data(), vertexCount);
        source->SetTexCoords(0, uv.data(), 2, vertexCount);
        // Comes last, because it encodes whatever the source mesh holds at this point.
        record.Compress(*source, GetMeshCompressionSettings(1));
    }
    ~DecompressFixture()
    {
        DeleteTagged(source, kBenchCategory);
        DeleteTagged(target, kBenchCategory);
    }
};

void BM_CompressedMeshDecompress(benchmark::State& state)
{
    DecompressFixture fixture;
    for (auto _ : state)
    {
        // Every pass decodes into the same target mesh; the compressed record is only built once,
        // in the fixture.
        fixture.record.Decompress(*fixture.target);
        benchmark::DoNotOptimize(fixture.target->GetVertexData().GetData());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * fixture.vertexCount);
}
BENCHMARK(BM_CompressedMeshDecompress);

void BM_MeshoptDecodeVertexBuffer(benchmark::State& state)
{
    DecompressFixture fixture;
    // Eight floats of 4 bytes, the row size of the interleaved array. The encoder and the decoder
    // must be given the same stride.
    const size_t stride = 32;
    std::vector<unsigned char> encoded(meshopt_encodeVertexBufferBound(fixture.vertexCount, stride));
    // The buffer is first sized to the worst case and then cut to the length the encoder returns,
    // so the decoder gets the exact encoded size.
    encoded.resize(meshopt_encodeVertexBuffer(encoded.data(), encoded.size(), fixture.interleaved.data(),
                                              fixture.vertexCount, stride));
    std::vector<float> out(fixture.interleaved.size());
    for (auto _ : state)
    {
        const int result =
            meshopt_decodeVertexBuffer(out.data(), fixture.vertexCount, stride, encoded.data(), encoded.size());
        // The decoder returns 0 on success; passing the result here keeps the call from being
        // optimised away.
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * fixture.vertexCount);
}
BENCHMARK(BM_MeshoptDecodeVertexBuffer);

} // namespace
