/*
 * Builds two blend trees by hand and times one evaluation of each: a linear one over five
 * thresholds and a planar one over nine points. The fixture's constructor prepares all that an
 * evaluation is given, from the tree and its parameters to the leaf list and scratch memory, so
 * the timed loops reuse the same buffers.
 */
#include "animation/definitions/BlendTree.h"
#include "animation/pose/AnimatorBlobAllocators.h"

#include <benchmark/benchmark.h>

#include <new>
#include <vector>

// One blend tree evaluation per state per frame: a 1D tree of five leaves and a
// 2D cartesian tree of nine leaves on a 3 × 3 grid. Reported per evaluation;
// nothing is allocated inside.

namespace
{

template <class T> void Fill(RelativeArray<T>& array, BlobAllocator& allocator, const std::vector<T>& values)
{
    RelativeArrayRef<T>(array, &allocator).Resize(uint32_t(values.size()));
    for (uint32_t i = 0; i < values.size(); ++i)
        array[i] = values[i];
}

struct Fixture
{
    HeapBlobAllocator& heap = GetHeapBlobAllocator();
    BlendTreeDef* tree = nullptr;
    ValueArraySchema* schema = nullptr;
    ValueArray* parameters = nullptr;
    BlendTreeLeafList* leaves = nullptr;
    BlendTreeScratch* scratch = nullptr;
    StateClipEntry entries[9];

    explicit Fixture(bool planar)
    {
        const uint32_t children = planar ? 9 : 5;
        std::vector<BlendNodeDef*> nodes;
        BlendNodeDef* root = new (heap.Allocate(sizeof(BlendNodeDef), 4)) BlendNodeDef();
        nodes.push_back(root);
        std::vector<uint32_t> childIndices;
        // Node 0 is the root, so leaf i becomes node i + 1 with clip index i: leaf 2 is node 3
        // with clip 2.
        for (uint32_t i = 0; i < children; ++i)
        {
            BlendNodeDef* leaf = new (heap.Allocate(sizeof(BlendNodeDef), 4)) BlendNodeDef();
            leaf->clipIndex = i;
            leaf->durationScale = 1.0f;
            nodes.push_back(leaf);
            childIndices.push_back(i + 1);
        }
        Fill(root->childIndices, heap, childIndices);
        root->xParameterId = 1;
        root->yParameterId = 2;
        if (!planar)
        {
            auto* data = new (heap.Allocate(sizeof(LinearBlendDef), 4)) LinearBlendDef();
            Fill(data->thresholds, heap, std::vector<float>{0, 1, 2, 3, 4});
            root->linearData.Set(data);
        }
        else
        {
            root->blendType = kBlendCartesianBands;
            std::vector<Vector2> points;
            // x runs fastest: point 0 is (-1, -1), point 4 the centre and point 8 (1, 1).
            for (int y = -1; y <= 1; ++y)
                for (int x = -1; x <= 1; ++x)
                    points.push_back(Vector2(float(x), float(y)));
            std::vector<Vector2> directions(81);
            std::vector<float> factors(81);
            // A point is not paired with itself, as the squared distance would be 0 and the factor
            // would divide by it; that factor stays 0.
            for (uint32_t i = 0; i < 9; ++i)
                for (uint32_t j = 0; j < 9; ++j)
                    if (i != j)
                    {
                        // The pair (i, j) is stored at i + j * 9. For i = 4 and j = 8 the step is
                        // (1, 1), kept at index 76 with the factor 1 / 2.
                        const Vector2 d = points[j] - points[i];
                        directions[i + j * 9] = d;
                        factors[i + j * 9] = 1.0f / Dot(d, d);
                    }
            auto* data = new (heap.Allocate(sizeof(PlanarBlendDef), 4)) PlanarBlendDef();
            Fill(data->childPoints, heap, points);
            Fill(data->pairDirections, heap, directions);
            Fill(data->pairFactors, heap, factors);
            // The outer array gets its full size before the inner ones are filled, so no inner
            // array moves once it has values. Each point lists the eight others, so no pair is
            // ruled out beforehand.
            RelativeArrayRef<RelativeArray<uint32_t>>(data->adjacency, &heap).Resize(9);
            for (uint32_t i = 0; i < 9; ++i)
            {
                std::vector<uint32_t> others;
                for (uint32_t j = 0; j < 9; ++j)
                    if (j != i)
                        others.push_back(j);
                Fill(data->adjacency[i], heap, others);
            }
            root->planarData.Set(data);
        }
        tree = new (heap.Allocate(sizeof(BlendTreeDef), 4)) BlendTreeDef();
        RelativeArrayRef<RelativePointer<BlendNodeDef>>(tree->nodes, &heap).Resize(uint32_t(nodes.size()));
        for (uint32_t i = 0; i < nodes.size(); ++i)
            tree->nodes[i].Set(nodes[i]);
        schema = ValueArraySchema::Create(kValueFloat, 2, heap);
        // These ids match the root's x and y parameter ids set above, so floats[0] is x and
        // floats[1] is y.
        schema->entries[0].id = 1;
        schema->entries[1].id = 2;
        parameters = CreateValueArray(*schema, heap);
        // On the line, 1.3 falls between thresholds 1 and 2. On the grid, (1.3, 0.4) lies outside,
        // past the edge at x = 1.
        parameters->floats[0] = 1.3f;
        parameters->floats[1] = 0.4f;
        leaves = BlendTreeLeafList::Create(children, heap);
        scratch = BlendTreeScratch::Create(uint32_t(nodes.size()), heap);
    }
};

void BM_BlendTreeEvaluate1DFiveLeaves(benchmark::State& state)
{
    // Being static, the fixture is built once and reused when the library calls this function
    // again to settle the iteration count.
    static Fixture f(false);
    const StateClipList clips{f.entries, 9};
    for (auto _ : state)
    {
        BlendTree::Evaluate(*f.tree, *f.schema, *f.parameters, *f.leaves, *f.scratch, clips);
        benchmark::DoNotOptimize(f.leaves->leaves[0].weight);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlendTreeEvaluate1DFiveLeaves);

void BM_BlendTreeEvaluate2DCartesianNineLeaves(benchmark::State& state)
{
    static Fixture f(true);
    const StateClipList clips{f.entries, 9};
    for (auto _ : state)
    {
        BlendTree::Evaluate(*f.tree, *f.schema, *f.parameters, *f.leaves, *f.scratch, clips);
        benchmark::DoNotOptimize(f.leaves->leaves[0].weight);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlendTreeEvaluate2DCartesianNineLeaves);

} // namespace
