/*
 * Times two sprite mesh operations on fixed input. MeshOutline and a peer built on
 * std::unordered_map each extract the boundary of the shared Grid() mesh, and both count triangles
 * as items. SpriteRenderData::UpdateUVs and a hand-written formula each fill the coordinates of
 * 1,000 vertices from SpriteVertices(). Output buffers are reused between iterations, while the
 * peer's map and edge list are rebuilt each time.
 */
#include "gfx/sprites/Sprite.h"
#include "gfx/sprites/SpriteMesh.h"

#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <unordered_map>
#include <utility>
#include <vector>

// The boundary of a 10,000-triangle grid mesh: our edge-use map against the
// same counting, collecting and chaining over std::unordered_map. Then the
// texture coordinates of 1,000 sprite vertices, beside the plain unrotated
// formula written out for context.

namespace
{

struct GridMesh
{
    DynamicArray<SpriteVertex> vertices{MemoryCategory::Default};
    DynamicArray<uint16_t> indices{MemoryCategory::Default};
};

// columns x rows quads, two triangles each.
const GridMesh& Grid()
{
    static const GridMesh mesh = []
    {
        // At 100 columns the grid has 101 * 51 = 5151 vertices, which fits the 16-bit indices.
        const int columns = BenchSize(100, 10), rows = 50;
        GridMesh m;
        for (int y = 0; y <= rows; ++y)
            for (int x = 0; x <= columns; ++x)
                m.vertices.PushBack({Vector3(float(x), float(y), 0), Vector2(0, 0)});
        for (int y = 0; y < rows; ++y)
        {
            for (int x = 0; x < columns; ++x)
            {
                // a and b lie on one row, c and d above them. With 100 columns the first quad is
                // 0, 1, 101, 102, giving triangles (0, 1, 101) and (101, 1, 102). Both wind the
                // same way, so they cross their shared edge in opposite directions.
                const uint16_t a = uint16_t(y * (columns + 1) + x), b = uint16_t(a + 1);
                const uint16_t c = uint16_t(a + columns + 1), d = uint16_t(c + 1);
                for (uint16_t i : {a, b, c, c, b, d})
                    m.indices.PushBack(i);
            }
        }
        return m;
    }();
    return mesh;
}

void OursMeshOutline(benchmark::State& state)
{
    const GridMesh& mesh = Grid();
    PolygonPath path(kPolygonPathCategory);
    for (auto _ : state)
    {
        MeshOutline(mesh.indices, mesh.vertices, path);
        benchmark::DoNotOptimize(path.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (mesh.indices.size() / 3));
}
BENCHMARK(OursMeshOutline);

// The peer keeps the first orientation in bit 30 of the count.
void PeerMeshOutlineUnorderedMap(benchmark::State& state)
{
    const GridMesh& mesh = Grid();
    constexpr int32_t kFlipped = 1 << 30;
    std::vector<Vector2> path;
    for (auto _ : state)
    {
        std::unordered_map<uint32_t, int32_t> uses;
        // Each index starts one edge, so this bounds the number of keys and the map never rehashes
        // while filling.
        uses.reserve(mesh.indices.size());
        for (uint32_t i = 0; i + 2 < mesh.indices.size(); i += 3)
        {
            const uint16_t corners[3] = {mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]};
            for (int k = 0; k < 3; ++k)
            {
                const uint16_t a = corners[k], b = corners[(k + 1) % 3];
                // The smaller index goes in the high half, so both directions of an edge share one
                // key. try_emplace sets the direction flag on first use only; later uses just
                // raise the count.
                const uint32_t key = a < b ? uint32_t(a) << 16 | b : uint32_t(b) << 16 | a;
                auto [entry, inserted] = uses.try_emplace(key, a < b ? 0 : kFlipped);
                ++entry->second;
            }
        }
        std::vector<std::pair<uint16_t, uint16_t>> edges;
        for (const auto& [key, value] : uses)
        {
            // An edge used once is on the boundary. Edge 1-101 of the first quad reaches 2 and is
            // dropped, while 101-0 stays at 1 with the flag set and comes out as {101, 0}, its
            // original direction.
            if ((value & ~kFlipped) != 1)
                continue;
            const uint16_t lo = uint16_t(key >> 16), hi = uint16_t(key & 0xFFFF);
            edges.push_back((value & kFlipped) ? std::pair{hi, lo} : std::pair{lo, hi});
        }
        // Puts behind each edge one that starts where it ends. If none is left, the edge already
        // at k stays and begins another loop.
        for (size_t k = 1; k < edges.size(); ++k)
        {
            for (size_t j = k; j < edges.size(); ++j)
            {
                if (edges[j].first == edges[k - 1].second)
                {
                    std::swap(edges[k], edges[j]);
                    break;
                }
            }
        }
        path.clear();
        // Start points are enough, since each edge ends where the next in its loop starts.
        for (const auto& edge : edges)
            path.push_back(Vector2(mesh.vertices[edge.first].position.x, mesh.vertices[edge.first].position.y));
        benchmark::DoNotOptimize(path.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (mesh.indices.size() / 3));
}
BENCHMARK(PeerMeshOutlineUnorderedMap);

std::vector<SpriteVertex> SpriteVertices()
{
    std::vector<SpriteVertex> vertices;
    for (int i = 0; i < 1000; ++i)
        vertices.push_back({Vector3(float(i % 40) * 0.1f - 2, float(i / 40) * 0.1f - 1.25f, 0), Vector2(0, 0)});
    return vertices;
}

void OursUpdateUVs(benchmark::State& state)
{
    std::vector<SpriteVertex> vertices = SpriteVertices();
    // Takes the values 0, 3 and 4 from the registration below.
    const uint32_t rotation = uint32_t(state.range(0));
    for (auto _ : state)
    {
        SpriteRenderData::UpdateUVs(vertices.data(), uint32_t(vertices.size()), 512, 256, Vector2(0.5f, 0.5f),
                                    Rect(10, 20, 400, 250), Vector4(100, 210, 100, 145), Rect(10, 20, 400, 250),
                                    Vector2(0, 0), rotation);
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(vertices.size()));
}
BENCHMARK(OursUpdateUVs)->Arg(0)->Arg(3)->Arg(4);

void PeerUnrotatedUVFormula(benchmark::State& state)
{
    std::vector<SpriteVertex> vertices = SpriteVertices();
    for (auto _ : state)
    {
        // Uses the same scale, offsets and texture size as the call above: position (-2, -1.25)
        // becomes (10 / 512, 20 / 256).
        for (SpriteVertex& v : vertices)
            v.uv = Vector2((100 * v.position.x + 210) / 512.0f, (100 * v.position.y + 145) / 256.0f);
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(vertices.size()));
}
BENCHMARK(PeerUnrotatedUVFormula);

} // namespace
