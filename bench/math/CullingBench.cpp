/*
 * Counts how many random boxes pass a camera's six frustum planes, once with the planes packed in
 * blocks and once with a scalar test. Boxes and FrustumPlanes supply the same input to both
 * benchmarks, and the packing is done before timing.
 */
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Plane.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

// Frustum culling of 10^5 boxes: four planes per step against the scalar six-plane test.

namespace {

constexpr size_t kBoxes = 100000;

const std::vector<AABB>& Boxes()
{
    // Generated once from a fixed seed and then shared. Subtracting 60 puts the z centres between
    // -120 and 0, in front of the camera and partly beyond its far distance of 100.
    static const std::vector<AABB> boxes = [] {
        std::mt19937 random(17);
        std::uniform_real_distribution<float> position(-60.0f, 60.0f), size(0.1f, 3.0f);
        std::vector<AABB> b(kBoxes);
        for (AABB& box : b)
            box = AABB(Vector3(position(random), position(random), position(random) - 60.0f),
                       Vector3(size(random), size(random), size(random)));
        return b;
    }();
    return boxes;
}

// The six planes of a perspective camera looking down -Z, from the rows of its matrix.
std::vector<Plane> FrustumPlanes()
{
    Matrix4x4 p;
    p.SetPerspective(60.0f, 16.0f / 9.0f, 0.3f, 100.0f);
    const Vector4 r0 = p.GetRow(0), r1 = p.GetRow(1), r2 = p.GetRow(2), r3 = p.GetRow(3);
    // A point is inside when -w <= x, y, z <= w in clip space. For instance, x >= -w becomes (r3 +
    // r0) · p >= 0, so each sum or difference is a plane facing inwards.
    const Vector4 sums[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    std::vector<Plane> planes;
    for (const Vector4& s : sums)
    {
        // Normal and offset are divided by the same length, which keeps the plane where it is and
        // turns its values into true distances.
        const float length = s.XYZ().Magnitude();
        planes.emplace_back(s.XYZ() / length, s.w / length);
    }
    return planes;
}

void BM_Gannet_AABBInsidePlanesSimd(benchmark::State& state)
{
    const std::vector<AABB>& boxes = Boxes();
    const std::vector<Plane> planes = FrustumPlanes();
    // Six planes at four per block need two blocks, with two lanes left over.
    PlaneBlock blocks[2];
    const int planeCount = PlanesToSimdBlocks(planes.data(), 6, blocks);
    for (auto _ : state)
    {
        size_t visible = 0;
        for (const AABB& box : boxes)
            visible += AABBInsidePlanesSimd(box, blocks, planeCount);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_Gannet_AABBInsidePlanesSimd);

void BM_Scalar_AABBInsideFrustum(benchmark::State& state)
{
    const std::vector<AABB>& boxes = Boxes();
    const std::vector<Plane> planes = FrustumPlanes();
    for (auto _ : state)
    {
        size_t visible = 0;
        // The call passes no plane count, so the vector must hold all six.
        for (const AABB& box : boxes)
            visible += AABBInsideFrustum(box, planes.data());
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_Scalar_AABBInsideFrustum);

} // namespace
