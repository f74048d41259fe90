/*
 * Runs two comparisons for impostors: building batch geometry against copying as many bytes, and
 * computing the camera facing against the same steps in glm. TheBatch prepares the input and
 * output buffers once for the first pair, and Views prepares a ring of view matrices for the
 * second. Both sides of a pair thus work on the same amount of data, and none of the preparation
 * is timed.
 */
#include "gfx/renderers/impostor/ImpostorAsset.h"
#include "gfx/renderers/impostor/ImpostorDrawing.h"

#include <benchmark/benchmark.h>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// The batch geometry fill of 100000 instances of a four-vertex outline against
// memcpy of the same output bytes, and the camera facing against glm's cross,
// normalize and atan2.

namespace
{

constexpr int32_t kInstances = 100000;

struct Batch
{
    Batch() : data(MemoryCategory::Default)
    {
        // A quad one unit wide and one high with its base at y = 0, split into triangles 0-1-2 and
        // 0-2-3.
        const Vector2 corners[4] = {{-0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {-0.5f, 1}};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        // The new elements hold no defined values, so the copies below must cover all four
        // vertices and all six indices.
        data.outlineVertices.ResizeUninitialized(4);
        data.outlineIndices.ResizeUninitialized(6);
        std::memcpy(data.outlineVertices.data(), corners, sizeof(corners));
        std::memcpy(data.outlineIndices.data(), indices, sizeof(indices));
        instances.resize(kInstances);
        // Each instance points at this object's own data member, so a Batch must stay where it was
        // built. TheBatch constructs it in place and returns a reference.
        for (int32_t i = 0; i < kInstances; ++i)
            instances[size_t(i)] = {&data, Vector3(float(i), 0, float(-i)), 1.0f, 2.0f, 0.5f, 0.0f};
        vertices.resize(size_t(kInstances) * 4 * kImpostorDefaultStride);
        indexOut.resize(size_t(kInstances) * 6);
        // Equals the vertex bytes plus two bytes per index: 600 000 indices add 1 200 000 bytes.
        // Filling both blocks here also means their memory has been touched before the copy is
        // timed.
        source.resize(vertices.size() + indexOut.size() * 2, 1);
        target.resize(source.size());
    }
    size_t Bytes() const { return source.size(); }

    ImpostorData data;
    std::vector<ImpostorInstance> instances;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indexOut;
    std::vector<uint8_t> source;
    std::vector<uint8_t> target;
};

Batch& TheBatch()
{
    static Batch batch;
    return batch;
}

void BM_Gannet_ImpostorBatchGeometry(benchmark::State& state)
{
    Batch& batch = TheBatch();
    for (auto _ : state)
    {
        BuildImpostorGeometry(batch.vertices.data(), batch.indexOut.data(), batch.data, batch.instances.data(), 0,
                              kInstances, 0);
        benchmark::ClobberMemory();
    }
    // One item is one vertex, four per instance, in this benchmark and in the copy below.
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances * 4);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(batch.Bytes()));
}
BENCHMARK(BM_Gannet_ImpostorBatchGeometry);

void BM_Memcpy_ImpostorBatchBytes(benchmark::State& state)
{
    Batch& batch = TheBatch();
    for (auto _ : state)
    {
        std::memcpy(batch.target.data(), batch.source.data(), batch.Bytes());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances * 4);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(batch.Bytes()));
}
BENCHMARK(BM_Memcpy_ImpostorBatchBytes);

constexpr size_t kViews = 256;

const std::vector<Matrix4x4>& Views()
{
    static const std::vector<Matrix4x4> views = [] {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
        std::vector<Matrix4x4> out(kViews);
        for (Matrix4x4& m : out)
        {
            // Pitch stays within about 1.24 radians, short of straight up or down at 1.57, so the
            // view direction never lines up with the up axis.
            const float yaw = angle(random), pitch = angle(random) * 0.4f;
            const Vector3 z(std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch));
            const Vector3 x(std::cos(yaw), 0, -std::sin(yaw));
            m.SetIdentity();
            // Axes go into rows: elements 0, 4, 8 are row 0 and 2, 6, 10 are row 2. Row 1 keeps
            // its identity values, and the glm version does not read it.
            m[0] = x.x, m[4] = x.y, m[8] = x.z;
            m[2] = z.x, m[6] = z.y, m[10] = z.z;
        }
        return out;
    }();
    return views;
}

void BM_Gannet_ImpostorFacing(benchmark::State& state)
{
    const std::vector<Matrix4x4>& views = Views();
    size_t i = 0;
    for (auto _ : state)
    {
        Vector3 right, up;
        float angle;
        benchmark::DoNotOptimize(ComputeImpostorFacing(views[i], right, up, angle));
        benchmark::DoNotOptimize(right);
        benchmark::DoNotOptimize(up);
        benchmark::DoNotOptimize(angle);
        // Steps through the views and wraps from 255 to 0, so the input changes on every pass.
        i = (i + 1) % kViews;
    }
}
BENCHMARK(BM_Gannet_ImpostorFacing);

// The same steps written with glm.
void BM_Glm_ImpostorFacing(benchmark::State& state)
{
    const std::vector<Matrix4x4>& views = Views();
    const glm::vec3 upAxis(0, 1, 0);
    size_t i = 0;
    for (auto _ : state)
    {
        const Matrix4x4& v = views[i];
        const glm::vec3 f(v[2], v[6], v[10]);
        const glm::vec3 x(v[0], v[4], v[8]);
        const glm::vec3 c = glm::cross(f, upAxis);
        // Looking along the up axis makes the cross product vanish, and normalizing it would
        // divide by zero; the view's own x row is used instead. For f = (0, 0, 1) the product is
        // (-1, 0, 0), which becomes right.
        const glm::vec3 right = glm::dot(c, c) <= kImpostorFacingTolerance ? x : glm::normalize(c);
        const glm::vec3 up = glm::normalize(glm::cross(upAxis, right));
        float angle = std::atan2(-right.x, right.z);
        // atan2 returns -pi to pi, so negative angles are moved up by a full turn: right = (1, 0,
        // 0) gives -1.571, which becomes 4.712.
        if (angle < 0)
            angle += 6.28318530717958647692f;
        benchmark::DoNotOptimize(right);
        benchmark::DoNotOptimize(up);
        benchmark::DoNotOptimize(angle);
        i = (i + 1) % kViews;
    }
}
BENCHMARK(BM_Glm_ImpostorFacing);

} // namespace
