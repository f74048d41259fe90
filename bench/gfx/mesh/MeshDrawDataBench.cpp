/*
 * Measures the cost of preparing and dropping draw records, looking up section ranges and filling
 * vertex channels, each as its own benchmark. Meshes come from one helper, are built before the
 * timed loop and are freed after it, so only the calls under test are measured. The two
 * eight-thread benchmarks share global objects that thread 0 creates and destroys around the loop,
 * while the others keep their state local. Both sides of a comparison report the same amount of
 * work per pass, which makes their rates directly comparable.
 */
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/vertex/VertexLayouts.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

// Draw records against shared_ptr copies of as many objects, the section range
// of many nodes (no peer), and the strided channel setters against a memcpy of
// the packed array.

namespace
{

constexpr MemoryCategory kBenchCategory = MemoryCategory(68);
constexpr int kRecords = 10000;

// The caller owns the result and must hand it back through DeleteTagged with the same category.
// Every mask passed in this file (0x01, 0x02, 0x07, 0x0B) fits inside 0xFF, the only non-zero
// stream entry.
Mesh* NewBenchMesh(uint32_t vertices, uint32_t mask)
{
    Mesh* mesh = NewTagged<Mesh>(kBenchCategory, kBenchCategory, 0);
    const uint32_t streams[4] = {0xFF, 0, 0, 0};
    mesh->GetVertexData().ChangeLayout(vertices, mask, 0, streams, DefaultChannelFormats);
    return mesh;
}

// Written only by thread 0 outside the timed loop. The library holds all threads at the start and
// at the end of that loop, so the others read these pointers only while they are set.
Mesh* g_Mesh = nullptr;
Mesh* g_Additional = nullptr;
DrawExtraBuffer* g_Extra[2] = {};

void BM_MeshDrawDataInitRelease(benchmark::State& state)
{
    if (state.thread_index() == 0)
    {
        g_Mesh = NewBenchMesh(16, 0x01);
        g_Additional = NewBenchMesh(16, 0x02);
        // The loop variable is a reference to the pointer, so the assignment lands in g_Extra
        // itself.
        for (DrawExtraBuffer*& extra : g_Extra)
            extra = NewTagged<DrawExtraBuffer>(kDrawExtraBufferCategory);
    }
    // The records are private to each thread; only the objects they refer to are shared among the
    // eight.
    std::vector<MeshDrawData> records(kRecords);
    for (auto _ : state)
    {
        for (MeshDrawData& record : records)
            MeshDrawData::Init(record, *g_Mesh, g_Additional, 1, g_Extra[0], g_Extra[1]);
        // Each Init is matched by a Release before the next pass initialises the same record
        // again. Releasing in a second loop keeps all 10000 records live at once.
        for (MeshDrawData& record : records)
            MeshDrawData::Release(record);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    if (state.thread_index() == 0)
    {
        for (DrawExtraBuffer* extra : g_Extra)
            ReleaseDrawExtraBuffer(extra);
        DeleteTagged(g_Mesh, kBenchCategory);
        DeleteTagged(g_Additional, kBenchCategory);
    }
}
BENCHMARK(BM_MeshDrawDataInitRelease)->Threads(8)->UseRealTime();

struct SixShared
{
    std::shared_ptr<int> objects[6];
};
std::shared_ptr<int> g_Objects[6];

void BM_SharedPtrSixCopies(benchmark::State& state)
{
    if (state.thread_index() == 0)
        for (std::shared_ptr<int>& object : g_Objects)
            object = std::make_shared<int>(1);
    std::vector<SixShared> records(kRecords);
    for (auto _ : state)
    {
        // The slots are empty here because the previous pass reset them, so a copy only raises a
        // count: 10000 records times 6 pointers is 60000 increments per thread and pass.
        for (SixShared& record : records)
            for (int i = 0; i < 6; ++i)
                record.objects[i] = g_Objects[i];
        // The globals keep one reference each, so no count reaches zero here and no deallocation
        // is timed.
        for (SixShared& record : records)
            for (std::shared_ptr<int>& object : record.objects)
                object.reset();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    if (state.thread_index() == 0)
        for (std::shared_ptr<int>& object : g_Objects)
            object.reset();
}
BENCHMARK(BM_SharedPtrSixCopies)->Threads(8)->UseRealTime();

// ---- section ranges --------------------------------------------------------------------------------

void BM_MeshDrawDataSectionRange(benchmark::State& state)
{
    NullGraphicsDevice device;
    // The device is a local, so the thread's pointer to it is cleared at the end, after the
    // records and the mesh are gone.
    SetThreadGraphicsDevice(&device);
    Mesh* mesh = NewBenchMesh(64, 0x0B);
    for (uint32_t s = 1; s < 3; ++s)
        mesh->SetSectionCount(s + 1, false);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    for (uint32_t s = 0; s < 3; ++s)
        mesh->WriteSectionIndices(s, 6, indices, kTopologyTriangles, kSectionIndicesSixteenBit);
    // The pending bits are added to the flags already set, so other dirty state survives until the
    // upload.
    mesh->SetDirtyFlags(mesh->GetDirtyFlags() | kMeshVertexUploadPending | kMeshIndexUploadPending);
    mesh->UploadToGpu();
    std::vector<MeshDrawData> records(kRecords);
    for (MeshDrawData& record : records)
        MeshDrawData::Init(record, *mesh, nullptr, 0, nullptr, nullptr);
    DrawBufferSet set = {};
    SectionDrawRange range = {};
    for (auto _ : state)
    {
        uint32_t n = 0;
        for (const MeshDrawData& record : records)
        {
            // The counter walks the sections 0, 1, 2, 0 and so on, and must stay below the three
            // sections written above. It restarts at zero on each pass.
            benchmark::DoNotOptimize(record.GetSectionDrawRange(n++ % 3, range, 0x0B, set, false));
            benchmark::DoNotOptimize(range);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    for (MeshDrawData& record : records)
        MeshDrawData::Release(record);
    DeleteTagged(mesh, kBenchCategory);
    SetThreadGraphicsDevice(nullptr);
}
BENCHMARK(BM_MeshDrawDataSectionRange);

// ---- strided setters -------------------------------------------------------------------------------

constexpr uint32_t kElements = 100000;

void BM_MeshSetNormals(benchmark::State& state)
{
    Mesh* mesh = NewBenchMesh(kElements, 0x07);
    std::vector<Vector3> normals(kElements, Vector3(0, 1, 0));
    for (auto _ : state)
    {
        mesh->SetNormals(normals.data(), kElements);
        benchmark::ClobberMemory();
    }
    // Counts only the normals handed in, 100000 vectors per pass, and not the other channels the
    // setter steps over, to match the memcpy below.
    state.SetBytesProcessed(state.iterations() * kElements * sizeof(Vector3));
    DeleteTagged(mesh, kBenchCategory);
}
BENCHMARK(BM_MeshSetNormals);

void BM_MemcpyNormals(benchmark::State& state)
{
    std::vector<Vector3> normals(kElements, Vector3(0, 1, 0));
    // Sized before the loop so that its allocation is not timed.
    std::vector<Vector3> target(kElements);
    for (auto _ : state)
    {
        std::memcpy(target.data(), normals.data(), kElements * sizeof(Vector3));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kElements * sizeof(Vector3));
}
BENCHMARK(BM_MemcpyNormals);

void BM_MeshSetColors32(benchmark::State& state)
{
    Mesh* mesh = NewBenchMesh(kElements, 0x07);
    std::vector<uint32_t> colors(kElements, 0x11223344u);
    for (auto _ : state)
    {
        mesh->SetColors32(colors.data(), kElements);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kElements * 4);
    DeleteTagged(mesh, kBenchCategory);
}
BENCHMARK(BM_MeshSetColors32);

void BM_MemcpyColors32(benchmark::State& state)
{
    std::vector<uint32_t> colors(kElements, 0x11223344u);
    std::vector<uint32_t> target(kElements);
    for (auto _ : state)
    {
        std::memcpy(target.data(), colors.data(), kElements * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kElements * 4);
}
BENCHMARK(BM_MemcpyColors32);

} // namespace
