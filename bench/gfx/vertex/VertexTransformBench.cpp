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
    std::memcpy(&m[0][0], ours.m_Data, sizeof(float) * 16);
    const glm::mat3 direction(m);
    const glm::mat3 normalMatrix = glm::inverseTranspose(direction);
    std::vector<float> out(kVertices * kOutputFloats);
    for (auto _ : state)
    {
        float* o = out.data();
        for (const Vertex& v : source)
        {
            const glm::vec4 p = m * glm::vec4(v.position[0], v.position[1], v.position[2], 1.0f);
            const glm::vec3 n = normalMatrix * glm::vec3(v.normal[0], v.normal[1], v.normal[2]);
            const glm::vec3 t = direction * glm::vec3(v.tangent[0], v.tangent[1], v.tangent[2]);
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
    std::memcpy(m.data(), ours.m_Data, sizeof(float) * 16);
    Eigen::Matrix4f normalMatrix = Eigen::Matrix4f::Zero();
    normalMatrix.topLeftCorner<3, 3>() = m.topLeftCorner<3, 3>().inverse().transpose();
    Eigen::Matrix4f direction = Eigen::Matrix4f::Zero();
    direction.topLeftCorner<3, 3>() = m.topLeftCorner<3, 3>();
    direction(3, 3) = 1.0f;
    // The inputs as homogeneous columns (w = 1 for points, 0 for normals, the
    // tangent's own w kept by the direction matrix).
    Eigen::Matrix4Xf positions(4, kVertices), normals(4, kVertices), tangents(4, kVertices);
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
