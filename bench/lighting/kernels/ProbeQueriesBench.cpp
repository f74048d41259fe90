/*
 * Times the interpolation of probe coefficients at 10000 points, for an octree set, a regular
 * grid, and the grid again with kept weights. Two comparisons stand beside them: a scalar version
 * of the grid path, and a walk through a tetrahedral mesh built over the same grid. The scenes own
 * the vectors that the probe set points into, and BenchQueries owns the outputs and weights that
 * its queries point into, so both must stay in place until the loop ends. Points and coefficients
 * come from fixed seeds, which lets separate benchmarks rebuild equal data. Both comparisons check
 * their results before they are timed.
 */
#include "core/memory/Allocation.h"
#include "lighting/kernels/ProbeQueries.h"
#include "math/ProbeTetrahedra.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace
{
constexpr int32_t kQueryPoints = 10000;
constexpr uint32_t kCoefficients = 4;

// Each probe has 12 consecutive floats: 4 for red, 4 for green, 4 for blue. The seed is fixed, so
// a second call with the same count gives the same values, and the scalar and tetrahedral
// benchmarks depend on that to match BenchGridScene.
std::vector<float> BenchCoefficients(uint32_t probes)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> sh(size_t(probes) * 3 * kCoefficients);
    for (float& v : sh)
        v = value(rng);
    return sh;
}

// What both scenes end with: unit axes, the probe data block of its type, and
// the instance over the set with the coefficients and its bounds.
void FinishBenchProbeSet(ProbeSetCore& core, ProbeSetInstance& set, std::vector<uint8_t>& block, uint16_t blockType,
                         std::vector<float>& sh)
{
    core.axes[0][0] = core.axes[1][1] = core.axes[2][2] = 1.0f;
    // Only a pointer to the caller's block is kept here, as with the core and the coefficients
    // below. The scene that owns them must not be copied or moved once this has run.
    core.compressedData.data = block.data();
    core.compressedData.byteSize = int32_t(block.size());
    core.compressedData.blockType = blockType;
    set.probeSet = &core;
    set.coefficientCount = kCoefficients;
    set.shValues = sh.data();
    // Comes last, as it works from the set, which must already point to its core.
    UpdateProbeSetBounds(set);
}

// An octree of one subdivided root over the unit cube: 8 x 8 corner probes.
struct BenchOctreeScene
{
    std::vector<uint8_t> octree;
    std::vector<float> sh = BenchCoefficients(64);
    ProbeSetCore core;
    ProbeSetInstance set;

    BenchOctreeScene()
    {
        const uint16_t nodes = 1;
        // A 20-byte header with the node count at byte 8, then 288 bytes a node: 8 octants of 36
        // bytes. An octant has 8 probe indices of 4 bytes, then two 16-bit fields at bytes 32 and
        // 34.
        octree.assign(20 + 288 * nodes, 0);
        std::memcpy(octree.data() + 8, &nodes, 2);
        for (uint32_t o = 0; o < 8; ++o)
        {
            // With a single node there is no further one for an octant to name, so all eight get
            // 0xFFFF.
            const uint16_t next = 0xFFFF, level = 0;
            std::memcpy(octree.data() + 20 + 36 * o + 32, &next, 2);
            std::memcpy(octree.data() + 20 + 36 * o + 34, &level, 2);
            for (uint32_t c = 0; c < 8; ++c)
            {
                // No octant shares a probe with another, so the indices cover 0 to 63 once. Corner
                // 5 of octant 3 is probe 29, stored at byte 20 + 108 + 20 = 148.
                const uint32_t probe = 8 * o + c;
                std::memcpy(octree.data() + 20 + 36 * o + 4 * c, &probe, 4);
            }
        }
        core.probeCount = 64;
        FinishBenchProbeSet(core, set, octree, 17, sh);
    }
    // The bytes belong to the octree vector. Clearing the pointer here, before the members are
    // destroyed, keeps the teardown of the core away from them.
    ~BenchOctreeScene() { core.compressedData.data = nullptr; }
};

// A regular grid of 8 x 8 x 8 probes at the cell centres of the unit cube,
// with its empty-probe bytes (none empty) and the same kind of coefficients.
constexpr int32_t kGridCells = 8;
constexpr uint32_t kGridProbes = kGridCells * kGridCells * kGridCells;

struct BenchGridScene
{
    std::vector<uint8_t> grid;
    std::vector<float> sh = BenchCoefficients(kGridProbes);
    ProbeSetCore core;
    ProbeSetInstance set;

    BenchGridScene()
    {
        // A 16-byte header with the probe count in its last 4 bytes, then one byte for each of the
        // 512 probes, left at zero because none is empty.
        grid.assign(16 + kGridProbes, 0);
        const uint32_t probes = kGridProbes;
        std::memcpy(grid.data() + 12, &probes, 4);
        core.probeCount = int32_t(kGridProbes);
        core.gridFlag = 1;
        core.gridCells[0] = core.gridCells[1] = core.gridCells[2] = kGridCells;
        FinishBenchProbeSet(core, set, grid, 18, sh);
    }
    // As in the octree scene, the vector owns the bytes, so the core must let go of them first.
    ~BenchGridScene() { core.compressedData.data = nullptr; }
};

// Four floats a point, the last one left at 1. The range stops short of the cube's faces but goes
// past the outermost probe centres at 0.0625 and 0.9375, so the edge cases of the grid are
// exercised too.
std::vector<float> BenchPoints()
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> in(0.01f, 0.99f);
    std::vector<float> points(size_t(kQueryPoints) * 4, 1.0f);
    for (int32_t i = 0; i < kQueryPoints; ++i)
        for (int a = 0; a < 3; ++a)
            points[4 * size_t(i) + a] = in(rng);
    return points;
}

// The queries of every point, writing float outputs into `out`.
struct BenchQueries
{
    // These three are sized once and never grow, because the queries and the request keep raw
    // pointers into them.
    std::vector<ProbeQuery> queries = std::vector<ProbeQuery>(kQueryPoints);
    std::vector<ProbeInterpolationEntry> weights = std::vector<ProbeInterpolationEntry>(size_t(kQueryPoints) * 8);
    std::vector<float> out = std::vector<float>(size_t(kQueryPoints) * 3 * kCoefficients);
    ProbeQueryRequest request{};

    BenchQueries(const ProbeSetInstance& set, const std::vector<float>& points)
    {
        for (int32_t i = 0; i < kQueryPoints; ++i)
        {
            ProbeQuery& q = queries[i];
            q = ProbeQuery{};
            std::memcpy(q.point, &points[4 * size_t(i)], 16);
            // Each point writes 12 floats, split by colour: point 2 has red at 24, green at 28 and
            // blue at 32. This is the order of the coefficients of a probe, so the scalar version
            // can compare its output float by float.
            q.red = &out[(3 * size_t(i) + 0) * kCoefficients];
            q.green = &out[(3 * size_t(i) + 1) * kCoefficients];
            q.blue = &out[(3 * size_t(i) + 2) * kCoefficients];
            // Eight entries for each point are enough for the 2 x 2 x 2 probes around it; point 2
            // owns entries 16 to 23.
            q.weights = &weights[8 * size_t(i)];
            q.format = probe_queries::kFormatFloat;
            q.weightCapacity = 8;
            q.coefficientCount = kCoefficients;
        }
        // Holds the address of the caller's set, which must therefore outlive this object.
        request.probeSets = &set;
        request.probeSetCount = 1;
        request.queries = queries.data();
        request.queryCount = kQueryPoints;
        // Asks for the weights to be computed on every call. The kept-weights benchmark clears it
        // after its first call.
        request.force = 1;
    }
};

// Shared by the octree and grid benchmarks, so that they differ only in the set. The queries are
// built once; with force set, each pass finds the weights afresh and then blends.
void RunProbeQueries(benchmark::State& state, const ProbeSetInstance& set)
{
    const std::vector<float> points = BenchPoints();
    BenchQueries batch(set, points);
    for (auto _ : state)
    {
        int32_t time = 0;
        benchmark::DoNotOptimize(EvaluateProbeQueries(&batch.request, &time));
        benchmark::DoNotOptimize(batch.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kQueryPoints);
}

void BM_EvaluateProbeQueriesOctree(benchmark::State& state)
{
    BenchOctreeScene scene;
    RunProbeQueries(state, scene.set);
}
BENCHMARK(BM_EvaluateProbeQueriesOctree)->Unit(benchmark::kMicrosecond);

void BM_EvaluateProbeQueriesGrid(benchmark::State& state)
{
    BenchGridScene scene;
    RunProbeQueries(state, scene.set);
}
BENCHMARK(BM_EvaluateProbeQueriesGrid)->Unit(benchmark::kMicrosecond);

// The peer: the grid path written plainly in scalar code (cell-centred
// probes, one layer at the grid's ends, trilinear weights, the same blend of
// coefficients) over the same grid and points.
void ScalarGridInterpolation(const std::vector<float>& sh, const std::vector<float>& points, std::vector<float>& out)
{
    for (int32_t i = 0; i < kQueryPoints; ++i)
    {
        float f[3];
        int32_t base[3], layers[3];
        for (int a = 0; a < 3; ++a)
        {
            const float t = std::min(std::max(points[4 * size_t(i) + a], 0.0f), 1.0f);
            // Probes sit at cell centres, hence the half cell: t = 0.3 gives u = 1.9, so base 1
            // with fraction 0.9.
            const float u = t * float(kGridCells) - 0.5f;
            base[a] = std::min(std::max(int32_t(std::floor(u)), 0), kGridCells - 1);
            f[a] = std::max(u - float(base[a]), 0.0f);
            // One layer is used below the first centre and from the last one on. t = 0.01 gives u
            // = -0.42 and takes base 0 alone; t = 0.99 gives 7.42 and takes base 7 alone, where
            // base + 1 would leave the grid.
            layers[a] = u <= 0.0f || base[a] + 1 >= kGridCells ? 1 : 2;
        }
        float* o = &out[3 * size_t(i) * kCoefficients];
        std::fill(o, o + 3 * kCoefficients, 0.0f);
        for (int j = 0; j < 8; ++j)
        {
            // The bits of j pick the lower or upper layer on x, y and z: j = 6 is lower in x,
            // upper in y and z.
            const int d[3] = {j & 1, (j >> 1) & 1, (j >> 2) & 1};
            if (d[0] >= layers[0] || d[1] >= layers[1] || d[2] >= layers[2])
                continue;
            float w = 1.0f;
            // An axis with one layer counts in full and its fraction is ignored, so the weights of
            // the probes used still add up to 1.
            for (int a = 0; a < 3; ++a)
                w *= layers[a] == 1 ? 1.0f : (d[a] ? f[a] : 1.0f - f[a]);
            // x runs fastest, then y, then z: probe (1, 2, 3) is 1 + 8 * (2 + 8 * 3) = 209.
            const size_t probe = size_t(base[0] + d[0]) + kGridCells * (size_t(base[1] + d[1]) + kGridCells * size_t(base[2] + d[2]));
            for (uint32_t k = 0; k < 3 * kCoefficients; ++k)
                o[k] += w * sh[probe * 3 * kCoefficients + k];
        }
    }
}

void BM_ScalarGridProbeInterpolation(benchmark::State& state)
{
    const std::vector<float> sh = BenchCoefficients(kGridProbes);
    const std::vector<float> points = BenchPoints();
    std::vector<float> out(size_t(kQueryPoints) * 3 * kCoefficients);
    // Both compute the same lighting, so the figures compare like with like.
    {
        BenchGridScene scene;
        BenchQueries batch(scene.set, points);
        int32_t time = 0;
        EvaluateProbeQueries(&batch.request, &time);
        ScalarGridInterpolation(sh, points, out);
        // The check allows a difference of 1e-4 for rounding in a different order of operations.
        // Beyond that the benchmark stops with an error before anything is timed.
        for (size_t k = 0; k < out.size(); ++k)
            if (std::fabs(out[k] - batch.out[k]) > 1e-4f)
            {
                state.SkipWithError("the scalar grid path disagrees with EvaluateProbeQueries");
                return;
            }
    }
    for (auto _ : state)
    {
        ScalarGridInterpolation(sh, points, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kQueryPoints);
}
BENCHMARK(BM_ScalarGridProbeInterpolation)->Unit(benchmark::kMicrosecond);
// The weights kept from an earlier batch: only the blend runs.
void BM_EvaluateProbeQueriesGridKeptWeights(benchmark::State& state)
{
    BenchGridScene scene;
    const std::vector<float> points = BenchPoints();
    BenchQueries batch(scene.set, points);
    int32_t time = 0;
    // This forced call fills the weight entries. Clearing force afterwards is only sound because
    // neither the points nor the probe set change between the calls.
    EvaluateProbeQueries(&batch.request, &time);
    batch.request.force = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(EvaluateProbeQueries(&batch.request, &time));
        benchmark::DoNotOptimize(batch.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kQueryPoints);
}
BENCHMARK(BM_EvaluateProbeQueriesGridKeptWeights)->Unit(benchmark::kMicrosecond);

// A sense of scale: the engine's tetrahedral probe interpolation over the
// same probes (each grid cube cut into six tetrahedra) and points (clamped
// into the probes' hull), each walk starting from the point's cell of the
// previous frame as a moving object's does, then the same blend of four
// probes.
struct BenchTetrahedra
{
    ProbeTetrahedralMesh mesh{MemoryCategory::Default};

    BenchTetrahedra()
    {
        // Set up before the first PushBack, which may need to allocate.
        InitMemoryManager();
        auto probe = [](int x, int y, int z) { return int32_t(x + kGridCells * (y + kGridCells * z)); };
        // The nesting must match the index made by the lambda, x innermost, so that
        // positions[probe(x, y, z)] is the centre of that cell.
        for (int z = 0; z < kGridCells; ++z)
            for (int y = 0; y < kGridCells; ++y)
                for (int x = 0; x < kGridCells; ++x)
                    mesh.positions.PushBack(Vector3((float(x) + 0.5f) / kGridCells, (float(y) + 0.5f) / kGridCells,
                                                    (float(z) + 0.5f) / kGridCells));
        // Each order walks from the low corner of a cube to the opposite one, a step along one
        // axis at a time, and the four corners passed form a tetrahedron. {1, 0, 2} goes through
        // (0,0,0), (0,1,0), (1,1,0) and (1,1,1). The same six orders in each cube cut a shared
        // side along the same diagonal, so neighbouring cubes meet in equal triangles. The 343
        // cubes give 2058 tetrahedra.
        const int axesOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        // Maps the sorted vertices of a face to the tetrahedron that first had it and the slot of
        // that face there.
        std::map<std::array<int32_t, 3>, std::pair<int32_t, int32_t>> faces;
        for (int z = 0; z + 1 < kGridCells; ++z)
            for (int y = 0; y + 1 < kGridCells; ++y)
                for (int x = 0; x + 1 < kGridCells; ++x)
                    for (const auto& order : axesOrders)
                    {
                        ProbeTetrahedron cell{};
                        int c[3] = {x, y, z};
                        cell.vertices[0] = probe(c[0], c[1], c[2]);
                        for (int k = 0; k < 3; ++k)
                        {
                            ++c[order[k]];
                            cell.vertices[k + 1] = probe(c[0], c[1], c[2]);
                        }
                        SetWeightMatrix(cell);
                        // The place the cell will take: it is pushed only after its faces are
                        // done, and the map already refers to it by this index.
                        const int32_t index = int32_t(mesh.tetrahedra.size());
                        for (int i = 0; i < 4; ++i)
                        {
                            // Stays -1 for a face on the hull, which no second tetrahedron comes
                            // to claim.
                            cell.neighbours[i] = -1;
                            // Face i is the one opposite vertex i, made of the other three.
                            std::array<int32_t, 3> face{};
                            for (int k = 0, n = 0; k < 4; ++k)
                                if (k != i)
                                    face[n++] = cell.vertices[k];
                            // Sorting gives both sides of a face the same key, whatever order
                            // their vertices come in.
                            std::sort(face.begin(), face.end());
                            auto found = faces.find(face);
                            if (found == faces.end())
                                faces[face] = {index, i};
                            else
                            {
                                // The second owner links both ways: its own slot in the local
                                // cell, and the first owner's slot in the mesh. A face has at most
                                // two owners, so the entry can stay in the map.
                                cell.neighbours[i] = found->second.first;
                                mesh.tetrahedra[uint32_t(found->second.first)].neighbours[found->second.second] = index;
                            }
                        }
                        mesh.tetrahedra.PushBack(cell);
                    }
    }
    // w_i = M (p - v3) for i < 3: M inverts the edges v_i - v3 as columns.
    void SetWeightMatrix(ProbeTetrahedron& cell)
    {
        const Vector3& o = mesh.positions[uint32_t(cell.vertices[3])];
        float e[3][3];
        for (int i = 0; i < 3; ++i)
        {
            const Vector3 d = mesh.positions[uint32_t(cell.vertices[i])] - o;
            // Edge i fills column i, its x, y and z going down the rows.
            e[0][i] = d.x;
            e[1][i] = d.y;
            e[2][i] = d.z;
        }
        // Not zero for these cells: the edges span a box of one grid step a side, so the size is
        // 1/512 and the division below holds.
        const float det = e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                          e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                          e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
            {
                // Taking the indices in a cycle builds the sign of the cofactor in. Swapping r and
                // c gives the transpose that the inverse needs, and 3 * c + r stores the result
                // column by column.
                const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
                cell.matrix[3 * c + r] = (e[r1][c1] * e[r2][c2] - e[r1][c2] * e[r2][c1]) / det;
            }
    }
};

void BM_TetrahedralProbeInterpolation(benchmark::State& state)
{
    BenchTetrahedra tetrahedra;
    const std::vector<float> sh = BenchCoefficients(kGridProbes);
    std::vector<float> points = BenchPoints();
    // The hull of the probes runs from 0.0625 to 0.9375. A point outside it would lie in no
    // tetrahedron, and its weights would fail the check below.
    const float lo = 0.5f / kGridCells, hi = 1.0f - lo;
    for (float& v : points)
        v = std::min(std::max(v, lo), hi);
    // Carried from run to run: each walk starts at the entry left by the previous one and writes
    // back where it ended.
    std::vector<int32_t> cells(kQueryPoints, 0);
    std::vector<float> out(size_t(kQueryPoints) * 3 * kCoefficients);
    float leastWeight = 0.0f;
    auto run = [&] {
        for (int32_t i = 0; i < kQueryPoints; ++i)
        {
            float w[4], t = 0.0f;
            const Vector3 p(points[4 * size_t(i)], points[4 * size_t(i) + 1], points[4 * size_t(i) + 2]);
            FindProbeTetrahedron(tetrahedra.mesh, p, cells[i], w, t);
            // Keeps the lowest weight met in any run. A point inside its tetrahedron has no
            // negative weight, so a value clearly below zero means that a walk stopped in the
            // wrong cell.
            leastWeight = std::min(leastWeight, std::min(std::min(w[0], w[1]), std::min(w[2], w[3])));
            const ProbeTetrahedron& cell = tetrahedra.mesh.tetrahedra[uint32_t(cells[i])];
            float* o = &out[3 * size_t(i) * kCoefficients];
            std::fill(o, o + 3 * kCoefficients, 0.0f);
            for (int k = 0; k < 4; ++k)
                for (uint32_t c = 0; c < 3 * kCoefficients; ++c)
                    o[c] += w[k] * sh[size_t(cell.vertices[k]) * 3 * kCoefficients + c];
        }
    };
    // The first run makes the long walks from tetrahedron 0. The points stay put, so the timed
    // runs begin where each walk ended and measure the short case.
    run();
    // Every walk must have ended in the cell that holds its point.
    if (leastWeight < -1e-4f)
    {
        state.SkipWithError("a tetrahedral walk ended outside its point's cell");
        return;
    }
    for (auto _ : state)
    {
        run();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kQueryPoints);
}
BENCHMARK(BM_TetrahedralProbeInterpolation)->Unit(benchmark::kMicrosecond);
} // namespace
