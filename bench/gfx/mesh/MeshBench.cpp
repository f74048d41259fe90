/*
 * Sets four mesh operations against a library or hand-written equivalent working on data of the
 * same size. Inputs are prepared outside the timed loops, and the strip and the point cloud are
 * function-local statics, so both sides of those pairs start from the same values. The block and
 * pointer benchmarks also run on eight threads, sharing one global object that thread 0 creates
 * and lets go. The detach pair measures its bytes with one helper, which makes the two throughputs
 * comparable.
 */
#include "core/memory/NewTagged.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshTriangulation.h"
#include "gfx/vertex/VertexLayouts.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <meshoptimizer.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

// Each of ours beside its peer: block retain and release against shared_ptr
// copies, strip triangulation against meshoptimizer's unstripify, local bounds
// against a glm min/max loop, and the copy-on-write detach against a memcpy of
// the mesh's bytes.

namespace
{

constexpr MemoryCategory kBenchCategory = MemoryCategory(68);

// ---- shared blocks -------------------------------------------------------------------------------

SharedBlock* g_Block = nullptr;
std::shared_ptr<int> g_Shared;

// All threads raise and lower the count of one block, so the eight-thread run shows the cost of
// contention. Thread 0's own reference keeps the count above zero throughout, so no release inside
// the loop frees the block.
void BM_SharedBlockRetainRelease(benchmark::State& state)
{
    if (state.thread_index() == 0)
        g_Block = NewTagged<SharedBlock>(kMeshBlockCategory);
    // The loop's barrier runs after thread 0 made the block.
    bool first = true;
    SharedBlock* block = nullptr;
    for (auto _ : state)
    {
        // The global may only be read once the loop has begun, so each thread fetches it in its
        // first iteration and uses the local pointer from then on.
        if (first)
        {
            block = g_Block;
            first = false;
        }
        RetainSharedBlock(block);
        benchmark::DoNotOptimize(block);
        ReleaseSharedBlock(block);
    }
    // Leaving the loop is a barrier too: the other threads have finished their releases before the
    // creating reference is dropped.
    if (state.thread_index() == 0)
        ReleaseSharedBlock(g_Block);
}
BENCHMARK(BM_SharedBlockRetainRelease)->Threads(1)->Threads(8)->UseRealTime();

void BM_SharedPtrCopy(benchmark::State& state)
{
    if (state.thread_index() == 0)
        g_Shared = std::make_shared<int>(1);
    for (auto _ : state)
    {
        // The copy dies at the end of each iteration, which supplies the release that matches its
        // retain.
        std::shared_ptr<int> copy = g_Shared;
        benchmark::DoNotOptimize(copy);
    }
    if (state.thread_index() == 0)
        g_Shared.reset();
}
BENCHMARK(BM_SharedPtrCopy)->Threads(1)->Threads(8)->UseRealTime();

// ---- strips --------------------------------------------------------------------------------------

constexpr uint32_t kStripIndices = 100000;

// A long strip over a grid with a degenerate pair every 64 indices, as
// stitched strips have.
const std::vector<uint16_t>& Strip()
{
    static const std::vector<uint16_t> strip = []
    {
        std::vector<uint16_t> s;
        s.reserve(kStripIndices);
        uint16_t v = 0;
        while (s.size() < kStripIndices)
        {
            // At positions 62 and 63 of each block of 64 the last index is repeated and the one
            // after next follows. The first block ends 60, 61, 61, 63 and the next starts with 62,
            // so the triangles that hold 61 twice have no area.
            if (s.size() % 64 == 62 && !s.empty())
            {
                s.push_back(s.back());
                s.push_back(uint16_t(v + 1));
                continue;
            }
            s.push_back(v++);
        }
        return s;
    }();
    return strip;
}

void BM_TriangulateSections(benchmark::State& state)
{
    const std::vector<uint16_t>& strip = Strip();
    DynamicArray<MeshSection> sections(kMeshSectionCategory);
    MeshSection section;
    section.indexCount = kStripIndices;
    section.topology = kTopologyTriangleStrip;
    sections.PushBack(section);
    DynamicArray<uint16_t> indices(MemoryCategory(1));
    indices.ResizeUninitialized(kStripIndices);
    std::memcpy(indices.data(), strip.data(), kStripIndices * 2);
    for (auto _ : state)
    {
        indices.ResizeUninitialized(kStripIndices);
        TriangulateSections(sections, indices);
        benchmark::DoNotOptimize(indices.data());
    }
    // An item is an index of the incoming strip, not a triangle produced; the peer counts the same
    // way.
    state.SetItemsProcessed(int64_t(state.iterations()) * kStripIndices);
}
BENCHMARK(BM_TriangulateSections);

void BM_MeshoptUnstripify(benchmark::State& state)
{
    const std::vector<uint16_t>& strip = Strip();
    // The bound is the worst case of three indices for each position after the first two: 99,998 *
    // 3 = 299,994.
    std::vector<uint16_t> out(meshopt_unstripifyBound(kStripIndices));
    for (auto _ : state)
    {
        const size_t n = meshopt_unstripify(out.data(), strip.data(), kStripIndices, uint16_t(0xFFFF));
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStripIndices);
}
BENCHMARK(BM_MeshoptUnstripify);

// ---- bounds --------------------------------------------------------------------------------------

constexpr uint32_t kBoundsVertices = 100000;

const std::vector<glm::vec3>& Points()
{
    static const std::vector<glm::vec3> points = []
    {
        // The fixed seed gives the same cloud in every run.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> value(-100.0f, 100.0f);
        std::vector<glm::vec3> p(kBoundsVertices);
        for (glm::vec3& x : p)
            x = {value(random), value(random), value(random)};
        return p;
    }();
    return points;
}

void BM_MeshLocalBounds(benchmark::State& state)
{
    Mesh* mesh = NewTagged<Mesh>(kBenchCategory, kBenchCategory, 0);
    const uint32_t streams[4] = {0xFF, 0, 0, 0};
    mesh->GetVertexData().ChangeLayout(kBoundsVertices, 0x01, 0, streams, DefaultChannelFormats);
    // Copies 12 bytes a vertex, three packed floats, which fits only because the layout above
    // holds positions and no other channel.
    std::memcpy(mesh->GetVertexData().GetData(), Points().data(), kBoundsVertices * 12);
    for (auto _ : state)
    {
        mesh->RebuildBoundsNoNotify();
        benchmark::DoNotOptimize(mesh->GetBounds());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBoundsVertices);
    // The mesh is deleted under the category it was allocated with.
    DeleteTagged(mesh, kBenchCategory);
}
BENCHMARK(BM_MeshLocalBounds);

void BM_GlmMinMaxBounds(benchmark::State& state)
{
    const std::vector<glm::vec3>& points = Points();
    for (auto _ : state)
    {
        // The inverted start values make the first point replace both corners.
        glm::vec3 lo(FLT_MAX), hi(-FLT_MAX);
        for (const glm::vec3& p : points)
        {
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
        // Ends in the centre and half-size form: corners at -100 and 100 give centre 0 and extent
        // 100.
        const glm::vec3 center = (hi + lo) * 0.5f, extent = (hi - lo) * 0.5f;
        benchmark::DoNotOptimize(center);
        benchmark::DoNotOptimize(extent);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBoundsVertices);
}
BENCHMARK(BM_GlmMinMaxBounds);

// ---- detach --------------------------------------------------------------------------------------

constexpr uint32_t kDetachVertices = 10000;

// Position, normal, colour, one texture coordinate and tangent, 30 000 indices
// and a skin.
Mesh* MakeDetachMesh()
{
    Mesh* mesh = NewTagged<Mesh>(kBenchCategory, kBenchCategory, 0);
    const uint32_t streams[4] = {0xFF, 0, 0, 0};
    mesh->GetVertexData().ChangeLayout(kDetachVertices, 0x8F, 0, streams, DefaultChannelFormats);
    MeshSharedData& data = *mesh->GetSharedData();
    // The index buffer is sized in bytes: 10,000 * 3 indices of two bytes each, 60,000 in all.
    data.indexData.ResizeUninitialized(kDetachVertices * 3 * 2);
    // Filling with ones makes each 16-bit index 0x0101, or 257, which stays inside the 10,000
    // vertices.
    std::memset(data.indexData.data(), 1, data.indexData.size());
    data.skin.ResizeUninitialized(kDetachVertices);
    std::memset(data.skin.data(), 0, size_t(kDetachVertices) * sizeof(BoneWeights4));
    return mesh;
}

// The index array already counts bytes, while the skin array counts elements and has to be scaled
// by their size.
size_t DetachBytes(const Mesh& mesh)
{
    const MeshSharedData& data = *mesh.GetSharedData();
    return data.vertexData.GetDataSize() + data.indexData.size() +
           size_t(data.skin.size()) * sizeof(BoneWeights4);
}

void BM_MeshDetachSharedData(benchmark::State& state)
{
    Mesh* mesh = MakeDetachMesh();
    for (auto _ : state)
    {
        // The extra reference makes the data shared, and that is what forces the detach to copy.
        // After the detach the mesh owns the new copy, and releasing the held block drops the last
        // reference to the old one, so each iteration also pays for an allocation and a free.
        MeshSharedData* held = mesh->RetainSharedData();
        mesh->DetachSharedData();
        ReleaseSharedBlock(held);
        benchmark::DoNotOptimize(mesh->GetSharedData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DetachBytes(*mesh)));
    DeleteTagged(mesh, kBenchCategory);
}
BENCHMARK(BM_MeshDetachSharedData);

void BM_MemcpyMeshBytes(benchmark::State& state)
{
    Mesh* mesh = MakeDetachMesh();
    const MeshSharedData& data = *mesh->GetSharedData();
    std::vector<uint8_t> out(DetachBytes(*mesh));
    for (auto _ : state)
    {
        // Lays the three arrays end to end in a buffer allocated once, so this side pays for the
        // copying alone.
        uint8_t* write = out.data();
        std::memcpy(write, data.vertexData.GetData(), data.vertexData.GetDataSize());
        write += data.vertexData.GetDataSize();
        std::memcpy(write, data.indexData.data(), data.indexData.size());
        write += data.indexData.size();
        std::memcpy(write, data.skin.data(), size_t(data.skin.size()) * sizeof(BoneWeights4));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
    DeleteTagged(mesh, kBenchCategory);
}
BENCHMARK(BM_MemcpyMeshBytes);

} // namespace
