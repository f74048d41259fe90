/*
 * Two groups of benchmarks push vertices through matrices: one transforms a large mesh once per
 * iteration, the other many small quads, each with its own matrix. Within a group the variants
 * take their input from the same functions, so they work on equal vertices and matrices. Input,
 * matrix conversions and output storage are prepared before the timed loop, which then overwrites
 * the same output in each iteration. Items are counted in vertices throughout.
 */
#include "gfx/vertex/VertexTransforms.h"
#include "math/Matrix3x3.h"

#include <benchmark/benchmark.h>

#include <eigen3/Eigen/Dense>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>

#include <cstring>
#include <random>
#include <vector>

// 10 000 vertices with normals and tangents into a batch buffer: the kernel
// against the same loop written with glm, and against Eigen's batched product
// of the matrix with position, normal and tangent columns.

namespace
{

constexpr uint32_t kVertices = 10000;

// The fields are packed floats at byte offsets 0, 12 and 24, 40 bytes in all. The kernel call
// below passes 12 and 24 as plain numbers, so they must change together with this layout.
struct Vertex
{
    float position[3];
    float normal[3];
    float tangent[4];
};
// Output: position, normal, tangent.
constexpr size_t kOutputFloats = 10;

const std::vector<Vertex>& Vertices()
{
    static const std::vector<Vertex> vertices = [] {
        // The fixed seed gives the variants the same vertices on every run. Normals and tangents
        // are random vectors, not unit length.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::vector<Vertex> v(kVertices);
        for (Vertex& x : v)
            x = {{value(random), value(random), value(random)},
                 {value(random), value(random), value(random)},
                 {value(random), value(random), value(random), 1.0f}};
        return v;
    }();
    return vertices;
}

Matrix4x4 TheMatrix()
{
    Matrix4x4 m;
    // The scale differs by axis, so normals really need the inverse transpose: before rotation,
    // the x scale of 2 multiplies a normal's x by 0.5, while positions and tangents get 2.
    m.SetTRS(Vector3(1, 2, 3), EulerToQuaternion(Vector3(0.3f, 0.2f, 0.1f)), Vector3(2, 1, 0.5f));
    return m;
}

void BM_Gannet_TransformVerticesForBatch(benchmark::State& state)
{
    const std::vector<Vertex>& source = Vertices();
    const Matrix4x4 m = TheMatrix();
    std::vector<float> out(kVertices * kOutputFloats);
    for (auto _ : state)
    {
        TransformVerticesForBatch(out.data(), m, kVertices, source.data(), 12, 24, sizeof(Vertex), nullptr, 0, 0,
                                  kBatchNormalInverseTranspose);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_Gannet_TransformVerticesForBatch);

void BM_Glm_TransformVertices(benchmark::State& state)
{
    const std::vector<Vertex>& source = Vertices();
    glm::mat4 m;
    const Matrix4x4 ours = TheMatrix();
    // The raw copy holds only while m_Data stores its columns one after another, as glm does, with
    // the translation in floats 12 to 14.
    std::memcpy(&m[0][0], ours.m_Data, sizeof(float) * 16);
    // The upper 3 x 3 part leaves the translation out, which must not move directions. Both
    // direction matrices are made once, outside the timing.
    const glm::mat3 direction(m);
    const glm::mat3 normalMatrix = glm::inverseTranspose(direction);
    std::vector<float> out(kVertices * kOutputFloats);
    for (auto _ : state)
    {
        float* o = out.data();
        for (const Vertex& v : source)
        {
            // The w of 1 brings in the translation: the origin goes to (1, 2, 3).
            const glm::vec4 p = m * glm::vec4(v.position[0], v.position[1], v.position[2], 1.0f);
            const glm::vec3 n = normalMatrix * glm::vec3(v.normal[0], v.normal[1], v.normal[2]);
            const glm::vec3 t = direction * glm::vec3(v.tangent[0], v.tangent[1], v.tangent[2]);
            // The ten floats follow the order position, normal, tangent. The tangent's w is copied
            // as it is, since the 3 x 3 matrix handles x, y and z only.
            o[0] = p.x, o[1] = p.y, o[2] = p.z;
            o[3] = n.x, o[4] = n.y, o[5] = n.z;
            o[6] = t.x, o[7] = t.y, o[8] = t.z, o[9] = v.tangent[3];
            o += kOutputFloats;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_Glm_TransformVertices);

void BM_Eigen_TransformVertices(benchmark::State& state)
{
    const std::vector<Vertex>& source = Vertices();
    Eigen::Matrix4f m;
    const Matrix4x4 ours = TheMatrix();
    // Eigen's matrices are column-major by default, so the same raw copy works here.
    std::memcpy(m.data(), ours.m_Data, sizeof(float) * 16);
    Eigen::Matrix4f normalMatrix = Eigen::Matrix4f::Zero();
    // Only the 3 x 3 corner is filled; the zeros around it keep the translation out and give each
    // normal a w of 0.
    normalMatrix.topLeftCorner<3, 3>() = m.topLeftCorner<3, 3>().inverse().transpose();
    Eigen::Matrix4f direction = Eigen::Matrix4f::Zero();
    direction.topLeftCorner<3, 3>() = m.topLeftCorner<3, 3>();
    // Without this 1 the last row would be all zeros, and a tangent's w of 1 would come out as 0.
    direction(3, 3) = 1.0f;
    // The inputs as homogeneous columns (w = 1 for points, 0 for normals, the
    // tangent's own w kept by the direction matrix).
    Eigen::Matrix4Xf positions(4, kVertices), normals(4, kVertices), tangents(4, kVertices);
    // Gathering the vertices into columns is not timed. The results also stay in three arrays of 4
    // floats per column, 12 floats a vertex against the 10 interleaved ones of the other variants.
    for (uint32_t i = 0; i < kVertices; ++i)
    {
        const Vertex& v = source[i];
        positions.col(i) << v.position[0], v.position[1], v.position[2], 1.0f;
        normals.col(i) << v.normal[0], v.normal[1], v.normal[2], 0.0f;
        tangents.col(i) << v.tangent[0], v.tangent[1], v.tangent[2], v.tangent[3];
    }
    Eigen::Matrix4Xf p(4, kVertices), n(4, kVertices), t(4, kVertices);
    for (auto _ : state)
    {
        // noalias lets Eigen write straight into the destination without a temporary. It is valid
        // because no destination is also an operand.
        p.noalias() = m * positions;
        n.noalias() = normalMatrix * normals;
        t.noalias() = direction * tangents;
        benchmark::DoNotOptimize(p.data());
        benchmark::DoNotOptimize(n.data());
        benchmark::DoNotOptimize(t.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_Eigen_TransformVertices);

} // namespace

// 10 000 sprites of 4 vertices and 6 indices, each through its own matrix into
// position, colour and texture-coordinate vertices: WriteSpriteVertices against
// the same transform and copy written with glm.
namespace
{

// The indices are 16 bits wide: 10,000 sprites reach vertex 39,999. Beyond 16,384 sprites the
// vertex numbers would pass 65,535 and wrap.
constexpr uint32_t kSprites = 10000;
constexpr uint32_t kSpriteVertices = 4;
constexpr uint32_t kSpriteIndices = 6;
// position (3), colour (1), texture coordinate (2).
constexpr size_t kSpriteOutputFloats = 6;

struct SpriteSource
{
    float position[3];
    float uv[2];
};

const std::vector<SpriteSource>& SpriteVerticesForBench()
{
    static const std::vector<SpriteSource> vertices = {
        {{-0.5f, -0.5f, 0}, {0, 0}}, {{0.5f, -0.5f, 0}, {1, 0}}, {{-0.5f, 0.5f, 0}, {0, 1}}, {{0.5f, 0.5f, 0}, {1, 1}}};
    return vertices;
}
// The triangles share the edge between vertices 1 and 2 and wind the same way, counter-clockwise
// with y up.
const uint16_t kSpriteQuadIndices[kSpriteIndices] = {0, 1, 2, 2, 1, 3};

std::vector<Matrix4x4> SpriteMatrices()
{
    std::vector<Matrix4x4> matrices(kSprites);
    // Sprites stand on a grid 100 wide, each turned a little further about z than the one before,
    // so no two matrices are equal.
    for (uint32_t i = 0; i < kSprites; ++i)
        matrices[i].SetTRS(Vector3(float(i % 100), float(i / 100), 0), EulerToQuaternion(Vector3(0, 0, 0.01f * i)),
                           Vector3(1, 1, 1));
    return matrices;
}

void BM_Gannet_WriteSpriteVertices(benchmark::State& state)
{
    const std::vector<SpriteSource>& source = SpriteVerticesForBench();
    const std::vector<Matrix4x4> matrices = SpriteMatrices();
    std::vector<float> out(kSprites * kSpriteVertices * kSpriteOutputFloats);
    std::vector<uint16_t> indices(kSprites * kSpriteIndices);
    // Bits 0, 2 and 3 stand for position, colour and texture coordinate; bit 1, the normal, is
    // left out, which gives the 6 floats per vertex that out is sized for.
    const uint32_t mask = (1u << 0) | (1u << 2) | (1u << 3);
    for (auto _ : state)
    {
        // The loop below doesn't move the cursors itself but relies on WriteSpriteVertices to
        // advance them. They start again here in each iteration, or they would run past the
        // arrays.
        uint8_t* cursor = reinterpret_cast<uint8_t*>(out.data());
        uint16_t* indexCursor = indices.data();
        for (uint32_t i = 0; i < kSprites; ++i)
            WriteSpriteVertices(cursor, indexCursor, mask, matrices[i], &source[0].position[0], kSpriteVertices,
                                kSpriteQuadIndices, kSpriteIndices, 0xFF808080u, i * kSpriteVertices);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSprites * kSpriteVertices);
}
BENCHMARK(BM_Gannet_WriteSpriteVertices);

void BM_Glm_WriteSpriteVertices(benchmark::State& state)
{
    const std::vector<SpriteSource>& source = SpriteVerticesForBench();
    const std::vector<Matrix4x4> ours = SpriteMatrices();
    std::vector<glm::mat4> matrices(kSprites);
    // Converted ahead of the loop, so only the transform and the writes are timed.
    for (uint32_t i = 0; i < kSprites; ++i)
        std::memcpy(&matrices[i][0][0], ours[i].m_Data, sizeof(float) * 16);
    std::vector<float> out(kSprites * kSpriteVertices * kSpriteOutputFloats);
    std::vector<uint16_t> indices(kSprites * kSpriteIndices);
    const uint32_t color = 0xFF808080u;
    for (auto _ : state)
    {
        float* o = out.data();
        uint16_t* index = indices.data();
        for (uint32_t i = 0; i < kSprites; ++i)
        {
            const glm::mat4& m = matrices[i];
            for (uint32_t v = 0; v < kSpriteVertices; ++v)
            {
                const SpriteSource& s = source[v];
                const glm::vec4 p = m * glm::vec4(s.position[0], s.position[1], s.position[2], 1.0f);
                o[0] = p.x;
                o[1] = p.y;
                o[2] = p.z;
                // The colour's four bytes go unchanged into a float-sized slot; an assignment
                // would convert the number to a float value.
                std::memcpy(o + 3, &color, 4);
                o[4] = s.uv[0];
                o[5] = s.uv[1];
                o += kSpriteOutputFloats;
            }
            for (uint32_t k = 0; k < kSpriteIndices; ++k)
                index[k] = uint16_t(kSpriteQuadIndices[k] + i * kSpriteVertices);
            index += kSpriteIndices;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSprites * kSpriteVertices);
}
BENCHMARK(BM_Glm_WriteSpriteVertices);

} // namespace
