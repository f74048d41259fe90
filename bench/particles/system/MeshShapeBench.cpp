/*
 * Measures picking triangles in proportion to their area, and building the table that the picking
 * uses, each against a standard library counterpart. The benchmarks make a random mesh, wrap it in
 * a MeshShape and resolve the mesh data before timing. The peers take their areas or records from
 * the same shape type, so both sides work on triangles from an identically seeded mesh. The mesh
 * is destroyed at the end of each benchmark, after the last use of the shape's data.
 */
#include "particles/ParticleBenchWorld.h"
#include "gfx/mesh/Mesh.h"
#include "particles/modules/EmitterShapeModule.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

// Area-weighted triangle picking on a mesh of 10^4 triangles against
// std::discrete_distribution over the same areas, and the triangle table
// build of a 65,535-vertex mesh against std::stable_sort of the same records.

namespace {

bool Smoke()
{
    return std::getenv("GANNET_BENCH_SMOKE") != nullptr;
}

// A grid strip of triangles of varying sizes over n vertices.
Mesh* MakeGridMesh(uint32_t vertices, uint32_t triangles)
{
    // The particle world is set up before the mesh object is created.
    EnsureParticleWorld();
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfType(Mesh::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 10.0f);
    // Vertices are random points in a cube of side 10 and each triangle takes three random
    // indices, so areas vary widely. A triangle that draws the same index twice has zero area.
    std::vector<Vector3> positions(vertices);
    for (Vector3& p : positions)
        p = Vector3(unit(random), unit(random), unit(random));
    std::vector<uint16_t> indices(size_t(triangles) * 3);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint16_t(random() % vertices);
    mesh->SetVertices(positions.data(), vertices);
    mesh->SetSectionCount(1, false);
    mesh->SetSectionIndicesFromUInt16(indices.data(), uint32_t(indices.size()), 0, kTopologyTriangles, true);
    return mesh;
}

struct MeshShape : EmitterShapeModule
{
    explicit MeshShape(Mesh* m)
    {
        type = kShapeMeshAsset;
        // The shape refers to the mesh by instance id, so the mesh has to stay alive while the
        // shape resolves it.
        mesh = m->GetInstanceId();
        meshPlacement = 2;
        SeedRandom(1);
    }
};

void BM_TriangleWeightedPicking(benchmark::State& state)
{
    Mesh* mesh = MakeGridMesh(4096, 10000);
    MeshShape shape(mesh);
    // The mesh data is acquired before the first placement and released before the mesh is
    // destroyed.
    shape.AcquireMeshData(IdentityMatrix4x4());
    ParticleArrays particles;
    uint32_t count = Smoke() ? 400 : 10000, first = 0;
    BeginAppendParticles(particles, 1 << 20, count, first);
    PlaybackModule playback;
    ParticleSystemState s;
    for (auto _ : state)
    {
        // Places the same particles again in each iteration, so appending them is not timed.
        shape.PlaceNewParticles(playback, s, particles, IdentityMatrix4x4(), 0, particles.GetCount(), 0.0f, false);
        benchmark::DoNotOptimize(particles.positionX.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(particles.GetCount()));
    shape.ReleaseMeshData();
    particles.Release();
    DestroySceneObject(mesh);
}
BENCHMARK(BM_TriangleWeightedPicking);

void BM_PeerDiscreteDistributionPicking(benchmark::State& state)
{
    Mesh* mesh = MakeGridMesh(4096, 10000);
    MeshShape shape(mesh);
    shape.ResolveMeshSource();
    std::vector<float> areas;
    for (const TriangleRecord& r : shape.GetTriangles())
        areas.push_back(r.area);
    // The distribution normalises the areas itself: an index comes up with probability area /
    // total. The loop below times the index draw alone, with no point placed on the triangle.
    std::discrete_distribution<uint32_t> pick(areas.begin(), areas.end());
    std::mt19937 engine(1);
    const uint32_t n = Smoke() ? 400 : 10000;
    std::vector<uint32_t> out(n);
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < n; ++i)
            out[i] = pick(engine);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    DestroySceneObject(mesh);
}
BENCHMARK(BM_PeerDiscreteDistributionPicking);

void BM_BuildTriangleTable(benchmark::State& state)
{
    Mesh* mesh = MakeGridMesh(65535, Smoke() ? 2000 : 65535);
    MeshShape shape(mesh);
    // The source is resolved once, so the loop times the table build and not the mesh lookup.
    shape.ResolveMeshSource();
    for (auto _ : state)
    {
        shape.BuildTriangleTable();
        benchmark::DoNotOptimize(shape.GetTriangles().data());
    }
    DestroySceneObject(mesh);
}
BENCHMARK(BM_BuildTriangleTable)->Unit(benchmark::kMillisecond);

void BM_PeerStableSortOfTheRecords(benchmark::State& state)
{
    Mesh* mesh = MakeGridMesh(65535, Smoke() ? 2000 : 65535);
    MeshShape shape(mesh);
    shape.ResolveMeshSource();
    std::vector<TriangleRecord> records(shape.GetTriangles().begin(), shape.GetTriangles().end());
    std::mt19937 engine(2);
    // Shuffled so that the sort does not start from whatever order the table already has;
    // stable_sort can run faster on ordered input.
    std::shuffle(records.begin(), records.end(), engine);
    for (auto _ : state)
    {
        // Sorting works in place, so without a fresh copy the second iteration would sort an
        // already sorted array. The copy is part of the measured time.
        std::vector<TriangleRecord> copy = records;
        // Largest area first; records of equal area keep their shuffled order.
        std::stable_sort(copy.begin(), copy.end(),
                         [](const TriangleRecord& a, const TriangleRecord& b) { return a.area > b.area; });
        benchmark::DoNotOptimize(copy.data());
    }
    DestroySceneObject(mesh);
}
BENCHMARK(BM_PeerStableSortOfTheRecords)->Unit(benchmark::kMillisecond);

} // namespace
