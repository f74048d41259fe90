/*
 * Times loading, combining and normal computation on generated meshes. The generators use fixed
 * seeds, so both benchmarks of a pair work from identical input without sharing any state. The
 * reading pair first writes a mesh to bytes and then either parses or copies those bytes. The
 * combining pair builds the same list of meshes and transforms, and the glm side unpacks them into
 * plain arrays before its loop starts. Setup and teardown stay outside the timed loops.
 */
#include "../../../tests/object/serialize/BinaryTestSupport.h"
#include "core/memory/NewTagged.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshCombining.h"
#include "gfx/vertex/VertexLayouts.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>

#include <cstring>
#include <random>
#include <vector>

// Ours beside a peer: reading a stored uncompressed mesh from memory against a
// memcpy of its bytes (the bulk reads are block copies; the rest is the reader's
// and the load-time check's price), combining meshes with transforms against the
// same transform-and-concatenate loop written with glm, and the area-weighted
// vertex normals (no peer computes the same weighting; the figure is per triangle).

namespace
{

constexpr MemoryCategory kBenchCategory = MemoryCategory(68);
constexpr uint32_t kPosition = 1u << kVertexChannelPosition;
constexpr uint32_t kNormal = 1u << kVertexChannelNormal;
constexpr uint32_t kUV0 = 1u << kVertexChannelTexCoord0;

// n vertices on a grid with normals and one texture-coordinate set, and
// triangles over neighbouring vertices.
Mesh* MakeMesh(uint32_t n, uint32_t triangles)
{
    // The caller owns the mesh and deletes it with kBenchCategory. The generator below is seeded
    // anew on each call, so equal arguments give equal contents, and the benchmarks that are
    // compared rely on this.
    Mesh* mesh = NewTagged<Mesh>(kBenchCategory, kBenchCategory, 0);
    mesh->ResizeVertexDataWithFormats(n, kPosition | kNormal | kUV0, DefaultChannelFormats);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<Vector3> positions(n), normals(n);
    std::vector<float> uv(size_t(n) * 2);
    for (uint32_t i = 0; i < n; ++i)
    {
        positions[i] = Vector3(value(random), value(random), value(random));
        // The fixed z of 1 keeps the length at 1 or more, so normalising never divides by zero.
        normals[i] = Normalize(Vector3(value(random), value(random), 1.0f));
        uv[2 * i] = value(random), uv[2 * i + 1] = value(random);
    }
    mesh->SetVertices(positions.data(), n);
    mesh->SetNormals(normals.data(), n);
    mesh->SetTexCoords(0, uv.data(), 2, n);
    std::vector<uint16_t> indices(size_t(triangles) * 3);
    // Triangle t uses vertices t, t+1 and t+2, wrapped at n. With 500 vertices, triangle 5 is (5,
    // 6, 7) and triangle 499 is (499, 0, 1); from triangle 500 on the pattern repeats. The wrap
    // keeps each index below n, which must itself fit 16 bits.
    for (size_t k = 0; k < indices.size(); ++k)
        indices[k] = uint16_t((k / 3 + k % 3) % n);
    mesh->SetSectionIndicesFromUInt16(indices.data(), uint32_t(indices.size()), 0, kTopologyTriangles, false);
    return mesh;
}

// ---- reading ---------------------------------------------------------------------------------------

uint32_t ReadVertices()
{
    return BenchSize<uint32_t>(65535, 1000);
}

DynamicArray<uint8_t> StoredMesh()
{
    // The largest 16-bit mesh: 65 535 vertices stand for the 100 000 of a
    // wider index format (the bytes per vertex are what count).
    Mesh* mesh = MakeMesh(ReadVertices(), ReadVertices());
    // The lambda writes the mesh into a separate byte vector, so the mesh can be deleted before
    // the bytes are returned. At 65535 triangles the indices alone take 65535 * 3 * 2 = 393210
    // bytes.
    const std::vector<uint8_t> stored = WriteWith([&](BinaryWriter& w) { mesh->TransferWrite(w); });
    DeleteTagged(mesh, kBenchCategory);
    return ToArray(stored);
}

void BM_MeshTransferRead(benchmark::State& state)
{
    const DynamicArray<uint8_t> bytes = StoredMesh();
    // One mesh receives every read, so from the second pass on the reader replaces contents of the
    // same size.
    Mesh* mesh = NewTagged<Mesh>(kBenchCategory, kBenchCategory, 0);
    for (auto _ : state)
    {
        // A new source and reader start each pass at offset 0. The reader is given a pointer to
        // the source, so the source is declared first and destroyed last.
        ByteArrayBlockSource source(bytes);
        BinaryReader reader(0);
        reader.Init(&source, 0, bytes.size());
        mesh->TransferRead(reader);
        reader.End();
        benchmark::DoNotOptimize(mesh->GetVertexData().GetData());
    }
    // The rate covers the whole stored record, vertices, indices and all other fields, and the
    // memcpy below counts the same bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
    DeleteTagged(mesh, kBenchCategory);
}
BENCHMARK(BM_MeshTransferRead);

void BM_MeshTransferReadMemcpy(benchmark::State& state)
{
    const DynamicArray<uint8_t> bytes = StoredMesh();
    for (auto _ : state)
    {
        // The copy goes to fresh memory, as the read's does.
        std::vector<uint8_t> out(bytes.size());
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_MeshTransferReadMemcpy);

// ---- combining -------------------------------------------------------------------------------------

constexpr uint32_t kCombinedVertices = 500;
constexpr uint32_t kCombinedTriangles = 800;

uint32_t CombinedMeshes()
{
    // The product with kCombinedVertices must stay within 16-bit indices, since the glm loop
    // narrows the offset ones to uint16_t. 100 meshes give 50000 vertices; 131 meshes (65500)
    // would be the most that fit.
    return BenchSize<uint32_t>(100, 4);
}

// Each entry is moved i units along x, so no two transforms are equal. The two non-zero quaternion
// parts are the sine and cosine of 22.5 degrees, which gives it unit length. The scale is not
// uniform (y is doubled), so normals need the inverse transpose and cannot simply reuse the
// position matrix.
Matrix4x4 EntryTransform(uint32_t i)
{
    Matrix4x4 m;
    m.SetTRS(Vector3(float(i), 0, 1), Quaternion(0, 0.38268343f, 0, 0.92387953f), Vector3(1, 2, 1));
    return m;
}

void BM_MergeMeshes(benchmark::State& state)
{
    std::vector<Mesh*> meshes;
    std::vector<MeshCombineEntry> entries;
    for (uint32_t i = 0; i < CombinedMeshes(); ++i)
    {
        meshes.push_back(MakeMesh(kCombinedVertices, kCombinedTriangles));
        MeshCombineEntry entry;
        // The entry only borrows the mesh; the meshes vector keeps the pointers for deletion after
        // the loop.
        entry.mesh = meshes.back();
        entry.transform = EntryTransform(i);
        entries.push_back(entry);
    }
    Mesh* target = NewTagged<Mesh>(kBenchCategory, kBenchCategory, 0);
    for (auto _ : state)
    {
        MergeMeshes(entries, *target, true, true);
        benchmark::DoNotOptimize(target->GetVertexData().GetData());
    }
    // An item is one source vertex, so a pass over 100 meshes counts 50000, as in the glm version.
    state.SetItemsProcessed(int64_t(state.iterations()) * CombinedMeshes() * kCombinedVertices);
    DeleteTagged(target, kBenchCategory);
    for (Mesh* mesh : meshes)
        DeleteTagged(mesh, kBenchCategory);
}
BENCHMARK(BM_MergeMeshes);

// The same work in glm: every vertex's position and normal transformed and
// its texture coordinates copied into concatenated arrays, the normals by the
// inverse transpose and renormalised, the indices offset.
void BM_MergeMeshesGlm(benchmark::State& state)
{
    // Holds its own copies of the mesh data, so each Mesh can be deleted during setup.
    struct Source
    {
        std::vector<glm::vec3> positions, normals;
        std::vector<glm::vec2> uv;
        std::vector<uint16_t> indices;
        glm::mat4 transform;
    };
    std::vector<Source> sources;
    for (uint32_t i = 0; i < CombinedMeshes(); ++i)
    {
        Mesh* mesh = MakeMesh(kCombinedVertices, kCombinedTriangles);
        Source s;
        s.positions.resize(kCombinedVertices);
        s.normals.resize(kCombinedVertices);
        s.uv.resize(kCombinedVertices);
        // Writes straight into the glm array, which relies on glm::vec3 and Vector3 both being
        // three packed floats.
        mesh->GetPositions(reinterpret_cast<Vector3*>(s.positions.data()));
        // Normals sit between other channels in the vertex buffer, so they are gathered one at a
        // time by stride, 12 bytes each.
        const VertexData::StridedPointer n = mesh->GetVertexData().GetChannelPointer(kVertexChannelNormal);
        for (uint32_t v = 0; v < kCombinedVertices; ++v)
            std::memcpy(&s.normals[v], n.pointer + v * n.stride, 12);
        mesh->GetTexCoords(0, &s.uv[0].x, 2);
        const uint8_t* indexBytes = mesh->GetSharedData()->indexData.data();
        // Two bytes per index: 800 triangles take 4800 bytes and give 2400 indices.
        s.indices.resize(mesh->GetSharedData()->indexData.size() / 2);
        std::memcpy(s.indices.data(), indexBytes, s.indices.size() * 2);
        const Matrix4x4 m = EntryTransform(i);
        // Copies all 16 floats in place, so m_Data has to hold its elements in glm's column order.
        std::memcpy(&s.transform, m.m_Data, 64);
        sources.push_back(std::move(s));
        DeleteTagged(mesh, kBenchCategory);
    }
    for (auto _ : state)
    {
        std::vector<glm::vec3> positions, normals;
        std::vector<glm::vec2> uv;
        std::vector<uint16_t> indices;
        positions.reserve(CombinedMeshes() * kCombinedVertices);
        normals.reserve(CombinedMeshes() * kCombinedVertices);
        uv.reserve(CombinedMeshes() * kCombinedVertices);
        uint32_t base = 0;
        for (const Source& s : sources)
        {
            // Computed once per mesh and not per vertex. The inverse exists because the scale
            // factors 1, 2 and 1 are all non-zero.
            const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(s.transform)));
            for (size_t v = 0; v < s.positions.size(); ++v)
            {
                // The w of 1 applies the translation; the normals go through a 3x3 matrix and are
                // not moved.
                positions.push_back(glm::vec3(s.transform * glm::vec4(s.positions[v], 1.0f)));
                normals.push_back(glm::normalize(normalMatrix * s.normals[v]));
                uv.push_back(s.uv[v]);
            }
            for (uint16_t index : s.indices)
                indices.push_back(uint16_t(base + index));
            // Advanced only after this mesh's indices are written. Index 3 of the second mesh
            // becomes 503, because base is then 500.
            base += uint32_t(s.positions.size());
        }
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(normals.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * CombinedMeshes() * kCombinedVertices);
}
BENCHMARK(BM_MergeMeshesGlm);

// ---- normals ---------------------------------------------------------------------------------------

void BM_ComputeVertexNormals(benchmark::State& state)
{
    const uint32_t triangles = BenchSize<uint32_t>(100000, 1000);
    // A closed surface without holes has half as many vertices as triangles, plus two. 100000
    // triangles give 50002 vertices, so a vertex is shared by about six triangle corners.
    const uint32_t vertices = triangles / 2 + 2;
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<Vector3> positions(vertices), normals(vertices);
    for (Vector3& p : positions)
        p = Vector3(value(random), value(random), value(random));
    std::vector<uint32_t> indices(size_t(triangles) * 3);
    for (size_t k = 0; k < indices.size(); ++k)
        indices[k] = uint32_t((k / 3 + k % 3) % vertices);
    for (auto _ : state)
    {
        // Both strides are 12 because the positions and the normals are tightly packed Vector3
        // arrays.
        ComputeVertexNormals(reinterpret_cast<const uint8_t*>(positions.data()), 12, indices.data(), vertices,
                             triangles, reinterpret_cast<uint8_t*>(normals.data()), 12);
        benchmark::DoNotOptimize(normals.data());
    }
    // Items are triangles: the time per item is the time per triangle.
    state.SetItemsProcessed(int64_t(state.iterations()) * triangles);
}
BENCHMARK(BM_ComputeVertexNormals);

} // namespace
