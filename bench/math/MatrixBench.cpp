/*
 * Times the engine's matrix product, its inverses, and its point and box transforms, each beside
 * one or more peers. One cached set of random affine matrices feeds nearly everything: it is
 * copied into the glm and Eigen types before timing starts, and multiplied by a projection for the
 * projective inverses. The matrix loops step through the set by index and wrap, so one iteration
 * is one operation, while the point loops transform a whole array per iteration and report items.
 */
#include "math/AABB.h"
#include "math/Matrix4x4.h"

#include <benchmark/benchmark.h>

#include <eigen3/Eigen/Dense>
#include <eigen3/Eigen/Geometry>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// Matrix products and inverses against glm and Eigen, and the array and bounds
// transforms against a plain scalar loop. Each runs over the same 256 random
// affine matrices.

namespace {

constexpr size_t kMatrices = 256;

const std::vector<Matrix4x4>& Matrices()
{
    // Built on the first call and shared from then on. The fixed seed lets the engine and its
    // peers work on the same values within a run.
    static const std::vector<Matrix4x4> matrices = [] {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
        std::vector<Matrix4x4> m(kMatrices);
        for (Matrix4x4& x : m)
        {
            // The scale is at least 1 in x and y and 1.5 in z, so the determinant is never near
            // zero and every inverse exists.
            x.SetTRS(Vector3(value(random), value(random), value(random)),
                     EulerToQuaternion(Vector3(value(random), value(random), value(random))),
                     Vector3(1.0f + std::fabs(value(random)), 1.0f + std::fabs(value(random)), 1.5f));
        }
        return m;
    }();
    return matrices;
}

// One overload per peer type gives Converted a single way to reach the first of the sixteen
// floats.
float* Elements(glm::mat4& m) { return &m[0][0]; }
float* Elements(Eigen::Matrix4f& m) { return m.data(); }

// Both peers store column-major too, so the elements copy straight across.
template <class T>
std::vector<T> Converted()
{
    // Returns a fresh vector, so callers convert once before their timed loop and the copying
    // stays out of the result.
    std::vector<T> out(kMatrices);
    for (size_t i = 0; i < kMatrices; ++i)
        std::memcpy(Elements(out[i]), Matrices()[i].m_Data, sizeof(float) * 16);
    return out;
}

void BM_Gannet_MultiplySimd(benchmark::State& state)
{
    const std::vector<Matrix4x4>& m = Matrices();
    Matrix4x4 out;
    size_t i = 0;
    for (auto _ : state)
    {
        // Each matrix is multiplied by its successor, and the last one, 255, by matrix 0. Changing
        // the operands on each pass keeps the product from being computed once and reused.
        Matrix4x4::MultiplySimd(m[i], m[(i + 1) % kMatrices], out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kMatrices;
    }
}
BENCHMARK(BM_Gannet_MultiplySimd);

void BM_Glm_Multiply(benchmark::State& state)
{
    const std::vector<glm::mat4> m = Converted<glm::mat4>();
    size_t i = 0;
    for (auto _ : state)
    {
        glm::mat4 out = m[i] * m[(i + 1) % kMatrices];
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kMatrices;
    }
}
BENCHMARK(BM_Glm_Multiply);

void BM_Eigen_Multiply(benchmark::State& state)
{
    const std::vector<Eigen::Matrix4f> m = Converted<Eigen::Matrix4f>();
    size_t i = 0;
    for (auto _ : state)
    {
        Eigen::Matrix4f out = m[i] * m[(i + 1) % kMatrices];
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kMatrices;
    }
}
BENCHMARK(BM_Eigen_Multiply);

void BM_Gannet_Invert(benchmark::State& state)
{
    const std::vector<Matrix4x4>& m = Matrices();
    Matrix4x4 out;
    size_t i = 0;
    for (auto _ : state)
    {
        // The return value is consumed as well as the matrix, so the compiler can drop neither the
        // success result nor the elements.
        benchmark::DoNotOptimize(m[i].Invert(out));
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kMatrices;
    }
}
BENCHMARK(BM_Gannet_Invert);

void BM_Glm_Inverse(benchmark::State& state)
{
    const std::vector<glm::mat4> m = Converted<glm::mat4>();
    size_t i = 0;
    for (auto _ : state)
    {
        glm::mat4 out = glm::inverse(m[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kMatrices;
    }
}
BENCHMARK(BM_Glm_Inverse);

void BM_Eigen_Inverse(benchmark::State& state)
{
    const std::vector<Eigen::Matrix4f> m = Converted<Eigen::Matrix4f>();
    size_t i = 0;
    for (auto _ : state)
    {
        Eigen::Matrix4f out = m[i].inverse();
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kMatrices;
    }
}
BENCHMARK(BM_Eigen_Inverse);

// Projective matrices (perspective projections times the affine ones), for the
// inverse that picks the general path.
const std::vector<Matrix4x4>& ProjectiveMatrices()
{
    static const std::vector<Matrix4x4> matrices = [] {
        Matrix4x4 projection;
        // Clears all sixteen elements first, since only five are set below.
        projection.SetZero();
        projection.Get(0, 0) = 1.2f;
        projection.Get(1, 1) = 1.5f;
        projection.Get(2, 2) = 1.01f;
        projection.Get(2, 3) = -0.2f;
        // With nothing at (3, 3), this entry and the one at (2, 3) make the matrix non-affine. Its
        // determinant is 1.2 * 1.5 * 0.2 = 0.36, so the products with the affine matrices stay
        // invertible.
        projection.Get(3, 2) = 1.0f;
        // Works on a copy, because the affine benchmarks go on using the shared set.
        std::vector<Matrix4x4> m(Matrices());
        // The product is written over its own right operand, so this relies on MultiplySimd
        // accepting an output that aliases an input.
        for (Matrix4x4& x : m)
            Matrix4x4::MultiplySimd(projection, x, x);
        return m;
    }();
    return matrices;
}

void BM_Gannet_InverseProjective(benchmark::State& state)
{
    // The first call builds the set, which is why it is fetched before the loop.
    const std::vector<Matrix4x4>& m = ProjectiveMatrices();
    Matrix4x4 out;
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(m[i].Inverse(out));
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kMatrices;
    }
}
BENCHMARK(BM_Gannet_InverseProjective);

void BM_Glm_InverseProjective(benchmark::State& state)
{
    std::vector<glm::mat4> m(kMatrices);
    // Converted reads only the affine set, so the projective matrices are copied here in the same
    // column-major layout.
    for (size_t k = 0; k < kMatrices; ++k)
        std::memcpy(&m[k], ProjectiveMatrices()[k].m_Data, sizeof(float) * 16);
    size_t i = 0;
    for (auto _ : state)
    {
        glm::mat4 out = glm::inverse(m[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kMatrices;
    }
}
BENCHMARK(BM_Glm_InverseProjective);

void BM_Eigen_InverseProjective(benchmark::State& state)
{
    std::vector<Eigen::Matrix4f> m(kMatrices);
    for (size_t k = 0; k < kMatrices; ++k)
        std::memcpy(m[k].data(), ProjectiveMatrices()[k].m_Data, sizeof(float) * 16);
    size_t i = 0;
    for (auto _ : state)
    {
        Eigen::Matrix4f out = m[i].inverse();
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kMatrices;
    }
}
BENCHMARK(BM_Eigen_InverseProjective);

// Runs over the same matrices as BM_Gannet_Invert, so the two timings can be compared directly.
void BM_Gannet_InvertAffine(benchmark::State& state)
{
    const std::vector<Matrix4x4>& m = Matrices();
    Matrix4x4 out;
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(m[i].InvertAffine(out));
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kMatrices;
    }
}
BENCHMARK(BM_Gannet_InvertAffine);

void BM_Glm_AffineInverse(benchmark::State& state)
{
    const std::vector<glm::mat4> m = Converted<glm::mat4>();
    size_t i = 0;
    for (auto _ : state)
    {
        glm::mat4 out = glm::affineInverse(m[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kMatrices;
    }
}
BENCHMARK(BM_Glm_AffineInverse);

void BM_Eigen_AffineInverse(benchmark::State& state)
{
    // In its Affine mode Eigen's transform still stores a full 4x4 matrix, so all sixteen floats
    // are copied.
    std::vector<Eigen::Affine3f> m(kMatrices);
    for (size_t i = 0; i < kMatrices; ++i)
        std::memcpy(m[i].matrix().data(), Matrices()[i].m_Data, sizeof(float) * 16);
    size_t i = 0;
    for (auto _ : state)
    {
        // The Affine hint lets Eigen take the last row as 0, 0, 0, 1 while still inverting the 3x3
        // part in full. The Isometry hint would only transpose it, which is wrong for these scaled
        // matrices.
        Eigen::Affine3f out = m[i].inverse(Eigen::Affine);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kMatrices;
    }
}
BENCHMARK(BM_Eigen_AffineInverse);

constexpr size_t kPoints = 4096;

// Reseeds on each call, so both point benchmarks get equal input in vectors of their own.
std::vector<Vector3> Points()
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    std::vector<Vector3> p(kPoints);
    for (Vector3& v : p)
        v = Vector3(value(random), value(random), value(random));
    return p;
}

void BM_Gannet_TransformPointsStrided(benchmark::State& state)
{
    const std::vector<Vector3> in = Points();
    std::vector<Vector3> out(kPoints);
    const Matrix4x4& m = Matrices()[0];
    for (auto _ : state)
    {
        TransformPointsStrided(m, in.data(), sizeof(Vector3), out.data(), sizeof(Vector3), kPoints);
        // Exposing the pointer and then clobbering memory makes the compiler treat the array as
        // read, so the stores of each pass must really happen.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Gannet_TransformPointsStrided);

void BM_ScalarLoop_TransformPoints(benchmark::State& state)
{
    const std::vector<Vector3> in = Points();
    std::vector<Vector3> out(kPoints);
    const float* m = Matrices()[0].m_Data;
    for (auto _ : state)
    {
        for (size_t i = 0; i < kPoints; ++i)
        {
            const Vector3& p = in[i];
            // In column-major order the x axis is in elements 0 to 2 and the translation in 12 to
            // 14. Elements 3, 7, 11 and 15 are left out: the matrix is affine, so no divide by w
            // is needed.
            out[i] = Vector3(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                             m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ScalarLoop_TransformPoints);

void BM_Gannet_TransformAABB(benchmark::State& state)
{
    const std::vector<Matrix4x4>& m = Matrices();
    // The arguments are centre and half-size, so the box runs from (0.5, 0.5, 1) to (1.5, 3.5, 5).
    const AABB box(Vector3(1, 2, 3), Vector3(0.5f, 1.5f, 2));
    AABB out;
    size_t i = 0;
    for (auto _ : state)
    {
        TransformAABB(box, m[i], out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kMatrices;
    }
}
BENCHMARK(BM_Gannet_TransformAABB);

void BM_ScalarLoop_TransformAABBCorners(benchmark::State& state)
{
    const std::vector<Matrix4x4>& m = Matrices();
    const AABB box(Vector3(1, 2, 3), Vector3(0.5f, 1.5f, 2));
    size_t i = 0;
    for (auto _ : state)
    {
        // The plain way: transform all eight corners and take their bounds.
        Vector3 low(1e30f, 1e30f, 1e30f), high(-1e30f, -1e30f, -1e30f);
        // The three bits of c choose the sign of the extent on x, y and z: c = 5 takes +x, -y, +z,
        // the corner (1.5, 0.5, 5).
        for (int c = 0; c < 8; ++c)
        {
            const Vector3 corner(box.m_Center.x + ((c & 1) ? box.m_Extent.x : -box.m_Extent.x),
                                 box.m_Center.y + ((c & 2) ? box.m_Extent.y : -box.m_Extent.y),
                                 box.m_Center.z + ((c & 4) ? box.m_Extent.z : -box.m_Extent.z));
            const Vector3 p = m[i].MultiplyPoint3(corner);
            // The first corner replaces both huge starting values, and later ones can only widen
            // the bounds.
            low = Min(low, p);
            high = Max(high, p);
        }
        // Turns the bounds back into centre and half-size: a low of 2 and a high of 6 give 4 and
        // 2.
        AABB out((low + high) * 0.5f, (high - low) * 0.5f);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kMatrices;
    }
}
BENCHMARK(BM_ScalarLoop_TransformAABBCorners);

} // namespace
