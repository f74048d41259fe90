#include "BenchObjectSystem.h"
#include "scene/transform/Transform.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <memory>
#include <vector>

// Transform trees against pointer-linked glm hierarchies: the world matrix and
// position of a deep node, the world matrices of a whole tree, and marking a
// subtree changed.

namespace
{

Transform* NewTransform()
{
    return static_cast<Transform*>(
        CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

// Varied but valid local values for node i.
Vector3 PositionOf(int i)
{
    return {0.1f * float(i % 7), 1.0f + 0.05f * float(i % 5), -0.2f * float(i % 3)};
}
Quaternion RotationOf(int i)
{
    return Normalize(Quaternion(0.1f * float(i % 3), 0.2f, 0.05f * float(i % 4), 1.0f));
}
Vector3 ScaleOf(int i)
{
    return {1.0f + 0.01f * float(i % 4), 1.0f, 0.98f + 0.01f * float(i % 2)};
}

// ---- the peer: pointer-linked nodes composed with glm --------------------------------------------------

struct GlmNode
{
    glm::vec3 position;
    glm::quat rotation;
    glm::vec3 scale;
    GlmNode* parent = nullptr;
    std::vector<GlmNode*> children;
    glm::mat4 world{1.0f};
    bool dirty = false;
};

glm::mat4 GlmLocal(const GlmNode& n)
{
    return glm::scale(glm::translate(glm::mat4(1.0f), n.position) * glm::mat4_cast(n.rotation), n.scale);
}

void FillGlm(GlmNode& n, int i)
{
    const Vector3 p = PositionOf(i), s = ScaleOf(i);
    const Quaternion q = RotationOf(i);
    n.position = glm::vec3(p.x, p.y, p.z);
    n.rotation = glm::quat(q.w, q.x, q.y, q.z);
    n.scale = glm::vec3(s.x, s.y, s.z);
}

// ---- an eight-level chain ------------------------------------------------------------------------------

constexpr int kChainDepth = 8;

struct Chain
{
    Chain()
    {
        EnsureObjectSystem();
        Transform* parent = nullptr;
        for (int i = 0; i < kChainDepth; ++i)
        {
            Transform* t = NewTransform();
            if (parent)
                parent->AppendChild(t);
            t->SetLocalPose(PositionOf(i), RotationOf(i), ScaleOf(i));
            parent = t;
            FillGlm(glm[i], i);
            glm[i].parent = i ? &glm[i - 1] : nullptr;
        }
        leaf = parent;
    }
    Transform* leaf;
    GlmNode glm[kChainDepth];
};

Chain& TheChain()
{
    static Chain chain;
    return chain;
}

void BM_TransformWorldMatrixDepth8(benchmark::State& state)
{
    Chain& c = TheChain();
    Matrix4x4 m;
    for (auto _ : state)
    {
        c.leaf->CopyWorldMatrix(m);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_TransformWorldMatrixDepth8);

glm::mat4 GlmWorld(const GlmNode* n)
{
    glm::mat4 m = GlmLocal(*n);
    for (const GlmNode* p = n->parent; p; p = p->parent)
        m = GlmLocal(*p) * m;
    return m;
}

void BM_GlmWorldMatrixDepth8(benchmark::State& state)
{
    Chain& c = TheChain();
    const GlmNode* leaf = &c.glm[kChainDepth - 1];
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(leaf);
        glm::mat4 m = GlmWorld(leaf);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_GlmWorldMatrixDepth8);

void BM_TransformWorldPositionDepth8(benchmark::State& state)
{
    Chain& c = TheChain();
    for (auto _ : state)
    {
        Vector3 p = c.leaf->GetWorldPosition();
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_TransformWorldPositionDepth8);

void BM_GlmWorldPositionDepth8(benchmark::State& state)
{
    Chain& c = TheChain();
    const GlmNode* leaf = &c.glm[kChainDepth - 1];
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(leaf);
        glm::vec3 p = glm::vec3(GlmWorld(leaf)[3]);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_GlmWorldPositionDepth8);

// ---- a 4096-node tree, four children per node ------------------------------------------------------------

constexpr int kTreeNodes = 4096;

struct WideTree
{
    WideTree()
    {
        EnsureObjectSystem();
        nodes.resize(kTreeNodes);
        glm.resize(kTreeNodes);
        for (int i = 0; i < kTreeNodes; ++i)
        {
            nodes[size_t(i)] = NewTransform();
            FillGlm(glm[size_t(i)], i);
        }
        // Children appended in breadth order: node i's parent is (i - 1) / 4.
        for (int i = 1; i < kTreeNodes; ++i)
        {
            nodes[size_t((i - 1) / 4)]->AppendChild(nodes[size_t(i)]);
            glm[size_t((i - 1) / 4)].children.push_back(&glm[size_t(i)]);
            glm[size_t(i)].parent = &glm[size_t((i - 1) / 4)];
        }
        for (int i = 0; i < kTreeNodes; ++i)
            nodes[size_t(i)]->SetLocalPose(PositionOf(i), RotationOf(i), ScaleOf(i));
        world.reset(new Matrix4x4[kTreeNodes]);
    }
    std::vector<Transform*> nodes;
    std::vector<GlmNode> glm;
    std::unique_ptr<Matrix4x4[]> world;
};

WideTree& TheTree()
{
    static WideTree tree;
    return tree;
}

// Every node's world matrix as the engine gives it, each node asked on its own
// (as each renderer asks for its own), beside glm doing the same per-node walk
// up to the root.
void BM_TransformTreeWorldMatrices4096(benchmark::State& state)
{
    WideTree& t = TheTree();
    for (auto _ : state)
    {
        for (int i = 0; i < kTreeNodes; ++i)
            t.nodes[size_t(i)]->CopyWorldMatrix(t.world[size_t(i)]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTreeNodes);
}
BENCHMARK(BM_TransformTreeWorldMatrices4096);

void BM_GlmWorldMatrices4096(benchmark::State& state)
{
    WideTree& t = TheTree();
    std::vector<glm::mat4> world(kTreeNodes);
    for (auto _ : state)
    {
        for (int i = 0; i < kTreeNodes; ++i)
            world[size_t(i)] = GlmWorld(&t.glm[size_t(i)]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTreeNodes);
}
BENCHMARK(BM_GlmWorldMatrices4096);

// A bound, not a peer: one recursive pass that hands each parent's world matrix
// down, which no engine path does (nothing asks for a whole tree's matrices).
void GlmWalk(GlmNode* node, const glm::mat4& parentWorld)
{
    node->world = parentWorld * GlmLocal(*node);
    for (GlmNode* child : node->children)
        GlmWalk(child, node->world);
}

void BM_GlmRecursiveWorldMatrices4096Bound(benchmark::State& state)
{
    WideTree& t = TheTree();
    for (auto _ : state)
    {
        GlmWalk(&t.glm[0], glm::mat4(1.0f));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTreeNodes);
}
BENCHMARK(BM_GlmRecursiveWorldMatrices4096Bound);

// ---- marking a 1000-node subtree ---------------------------------------------------------------------

constexpr int kSubtreeNodes = 1000;

// Eight children per node; built again in slot order as a loaded hierarchy is,
// unless the children stay where their appends put them.
struct MarkTree
{
    explicit MarkTree(bool rebuilt)
    {
        EnsureObjectSystem();
        for (int i = 0; i < kSubtreeNodes; ++i)
            nodes.push_back(NewTransform());
        glm.resize(kSubtreeNodes);
        for (int i = 1; i < kSubtreeNodes; ++i)
        {
            nodes[size_t((i - 1) / 8)]->AppendChild(nodes[size_t(i)]);
            glm[size_t((i - 1) / 8)].children.push_back(&glm[size_t(i)]);
        }
        if (rebuilt)
            nodes[0]->BuildTree();
    }
    std::vector<Transform*> nodes;
    std::vector<GlmNode> glm;
};

MarkTree& TheMarkTree(bool rebuilt)
{
    static MarkTree built(true);
    static MarkTree appended(false);
    return rebuilt ? built : appended;
}

void BM_TransformSetLocalPosition1000(benchmark::State& state)
{
    MarkTree& t = TheMarkTree(state.range(0) != 0);
    Transform* root = t.nodes[0];
    float x = 0;
    for (auto _ : state)
    {
        x = x == 0 ? 1.0f : 0.0f;
        root->SetLocalPosition(Vector3(x, 0, 0));
    }
    state.SetItemsProcessed(state.iterations() * kSubtreeNodes);
}
// 1: built in slot order; 0: as appended child by child.
BENCHMARK(BM_TransformSetLocalPosition1000)->Arg(1)->Arg(0);

void MarkDirty(GlmNode* node)
{
    node->dirty = true;
    for (GlmNode* child : node->children)
        MarkDirty(child);
}

void BM_PointerTreeMarkDirty1000(benchmark::State& state)
{
    MarkTree& t = TheMarkTree(true);
    GlmNode* root = &t.glm[0];
    float x = 0;
    for (auto _ : state)
    {
        x = x == 0 ? 1.0f : 0.0f;
        root->position.x = x;
        MarkDirty(root);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSubtreeNodes);
}
BENCHMARK(BM_PointerTreeMarkDirty1000);

} // namespace
