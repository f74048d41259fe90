/*
 * Times Euler conversion, reparenting and path look-up on engine transforms, with glm counterparts
 * for the two conversions. The conversion benchmarks draw the same repeatable batch of angles, so
 * both libraries see equal input, and the engine side moves to another rotation order after each
 * batch. The reparenting and look-up benchmarks build their trees once in statics and time only
 * the moves or searches. EnsureObjectSystem has to run before a transform is created.
 */
#include "BenchObjectSystem.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"
#include "scene/transform/TransformEuler.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <string>
#include <vector>

// Euler angles of six orders against glm's one (XYZ) order, reparenting between
// and within hierarchies, and a path look-up in a large scene.

namespace
{

constexpr int kBatch = 1024;

// Angles in degrees from a fixed seed, so every call returns the same list. The middle angle is
// halved to the range -90 to 90, the others span -180 to 180.
std::vector<Vector3> RandomAngles()
{
    std::vector<Vector3> out;
    uint32_t seed = 12345;
    auto next = [&seed]()
    {
        seed = seed * 1664525u + 1013904223u;
        // Keeps the top 24 bits, which a float holds exactly, and scales them to at least 0 and
        // below 1 before mapping to degrees. The first draw has seed 87628868, which shifts to
        // 342300, a fraction of about 0.0204 and an angle of about -172.66.
        return float(seed >> 8) / float(1u << 24) * 360.0f - 180.0f;
    };
    // Braced initialisers are evaluated left to right, so the three draws always land in x, y, z
    // in that order.
    for (int i = 0; i < kBatch; ++i)
        out.push_back({next(), next() * 0.5f, next()});
    return out;
}

Transform* NewTransform()
{
    return static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

void BM_TransformSetLocalEulerAngles(benchmark::State& state)
{
    EnsureObjectSystem();
    static Transform* t = NewTransform();
    const std::vector<Vector3> angles = RandomAngles();
    // Taken once, outside the loop. Nothing here reparents the transform, so the timed calls go
    // straight to its tree and slot.
    TransformHandle h = t->GetHierarchyHandle();
    int order = 0;
    for (auto _ : state)
    {
        for (const Vector3& a : angles)
            benchmark::DoNotOptimize(h.tree->SetLocalEulerAngles(h.slot, a, order));
        // One order per batch, going 0 to 5 and back to 0, so six iterations cover them all.
        order = order == 5 ? 0 : order + 1;
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TransformSetLocalEulerAngles);

void BM_GlmQuatFromEuler(benchmark::State& state)
{
    const std::vector<Vector3> angles = RandomAngles();
    glm::quat q;
    for (auto _ : state)
    {
        for (const Vector3& a : angles)
        {
            q = glm::quat(glm::radians(glm::vec3(a.x, a.y, a.z)));
            benchmark::DoNotOptimize(q);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_GlmQuatFromEuler);

void BM_TransformGetLocalEulerAngles(benchmark::State& state)
{
    EnsureObjectSystem();
    const std::vector<Vector3> angles = RandomAngles();
    std::vector<Quaternion> rotations;
    // Every quaternion is built with order 0, then read back below in all six orders; building
    // them here keeps that cost out of the timing.
    for (const Vector3& a : angles)
        rotations.push_back(EulerToQuaternionByOrder(0, a * kDegreesToRadians));
    int order = 0;
    Vector3 out;
    for (auto _ : state)
    {
        for (const Quaternion& q : rotations)
        {
            QuaternionToEulerByOrder(order, out, q);
            // Converted to degrees inside the loop because the glm counterpart does the same.
            out = out * kRadiansToDegrees;
            benchmark::DoNotOptimize(out);
        }
        order = order == 5 ? 0 : order + 1;
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TransformGetLocalEulerAngles);

void BM_GlmEulerAngles(benchmark::State& state)
{
    const std::vector<Vector3> angles = RandomAngles();
    std::vector<glm::quat> rotations;
    for (const Vector3& a : angles)
        rotations.push_back(glm::quat(glm::radians(glm::vec3(a.x, a.y, a.z))));
    for (auto _ : state)
    {
        for (const glm::quat& q : rotations)
        {
            glm::vec3 e = glm::degrees(glm::eulerAngles(q));
            benchmark::DoNotOptimize(e);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_GlmEulerAngles);

// Two hierarchies of 1000 nodes, a root with 999 children each; a child with a
// subtree of 10 moves back and forth. Items are moved slots.
struct TwoHierarchies
{
    TwoHierarchies()
    {
        EnsureObjectSystem();
        for (Transform*& root : roots)
        {
            root = NewTransform();
            for (int i = 1; i < 1000; ++i)
                root->AppendChild(NewTransform());
        }
        // One node and nine children make the ten slots counted per move.
        moved = NewTransform();
        for (int i = 1; i < 10; ++i)
            moved->AppendChild(NewTransform());
        // Appended after the 999 plain children, so taking it away does not shift the lower
        // indices that the benchmarks look up.
        roots[0]->AppendChild(moved);
    }
    Transform* roots[2];
    Transform* moved;
};

void BM_SetParentBetweenHierarchies(benchmark::State& state)
{
    // A separate instance from the one in the other reparenting benchmark, so neither disturbs the
    // other's trees.
    static TwoHierarchies h;
    int k = 0;
    for (auto _ : state)
    {
        // k & 1 alternates 1, 0, 1, so the first move goes from the first root to child 500 of the
        // second, and the next one comes back.
        h.moved->SetParent(h.roots[++k & 1]->GetChildTransform(500), Transform::kKeepWorldPose);
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_SetParentBetweenHierarchies);

void BM_SetParentWithinHierarchy(benchmark::State& state)
{
    static TwoHierarchies h;
    int k = 0;
    for (auto _ : state)
    {
        // The new parent alternates between child 800 and child 100 of the same root, so the
        // subtree never leaves its hierarchy.
        h.moved->SetParent(h.roots[0]->GetChildTransform(100 + (++k & 1) * 700), Transform::kKeepWorldPose);
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_SetParentWithinHierarchy);

// An entity with a transform of the name, appended under the parent.
Transform* NamedNode(const char* name, Transform* parent)
{
    auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    Transform* t = NewTransform();
    entity->AddComponent(t);
    entity->SetName(name);
    if (parent)
        parent->AppendChild(t);
    return t;
}

// A scene of 10 000 transforms: 100 roots of 10 branches of 10 leaves each, and
// a fourth level below one leaf; the path names the last root's chain.
void BM_FindByPathFourLevels(benchmark::State& state)
{
    EnsureObjectSystem();
    static Transform* top = nullptr;
    // Builds the scene on the first call only: 1 top, 100 branches, 9900 leaves and 1 deep node,
    // 10002 transforms in all.
    if (!top)
    {
        top = NamedNode("top", nullptr);
        for (int b = 0; b < 100; ++b)
        {
            Transform* branch = NamedNode(("branch" + std::to_string(b)).c_str(), top);
            for (int l = 0; l < 99; ++l)
            {
                Transform* leaf = NamedNode(("leaf" + std::to_string(l)).c_str(), branch);
                // Only the last leaf of the last branch gets this child. Leaf names repeat in
                // every branch, so the full path is what singles it out.
                if (b == 99 && l == 98)
                    NamedNode("deep", leaf);
            }
        }
    }
    // The path is relative to top and leaves out its name. Each of the first two steps names the
    // child appended last at its level.
    for (auto _ : state)
        benchmark::DoNotOptimize(top->FindByPath("branch99/leaf98/deep"));
}
BENCHMARK(BM_FindByPathFourLevels);

} // namespace
