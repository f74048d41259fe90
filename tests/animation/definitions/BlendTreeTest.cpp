/*
 * Evaluates hand-built blend trees and the weight functions behind them, and compares the
 * resulting weights, leaf lists and durations with worked numbers. `TreeBuilder` places nodes in a
 * counting allocator and links them in `Finish`; `Parameters` supplies the schema and values that
 * the nodes name by id; `Evaluation` holds the leaf list and scratch memory that
 * `BlendTree::Evaluate` writes. The helpers that own trees or lists check in their destructors
 * that every block was returned. Tests that need clip durations use a fixture that brings the
 * object system up and down around each test.
 */
#include "../pose/PoseTestSupport.h"
#include "animation/clips/ClipAsset.h"
#include "animation/definitions/BlendTree.h"
#include "animation/pose/ClipSampling.h"
#include "object/ContentObject.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

template <class T> void Fill(RelativeArray<T>& array, BlobAllocator& allocator, const std::vector<T>& values)
{
    // ASSERT_TRUE returns from this helper alone, so a failed resize is recorded but the calling
    // test goes on.
    ASSERT_TRUE(RelativeArrayRef<T>(array, &allocator).Resize(uint32_t(values.size())));
    for (uint32_t i = 0; i < values.size(); ++i)
        array[i] = values[i];
}

// Trees built node by node in one allocator, freed by BlendTree::Destroy.
struct TreeBuilder
{
    CountingBlobAllocator allocator;
    BlendTreeDef* tree = nullptr;
    std::vector<BlendNodeDef*> nodes;

    // Nodes are numbered in the order in which they are made, and child lists use those numbers. A
    // root made first with children {1, 2} therefore refers to the next two nodes built.
    BlendNodeDef& Leaf(uint32_t clip, float durationScale = 1.0f, float phase = 0.0f, uint8_t mirror = 0)
    {
        BlendNodeDef& node = NewNode();
        node.clipIndex = clip;
        node.durationScale = durationScale;
        node.phaseOffset = phase;
        node.mirror = mirror;
        return node;
    }
    // Thresholds run parallel to the children: entry i belongs to child i, so both lists need the
    // same length.
    BlendNodeDef& Linear(uint32_t parameter, const std::vector<uint32_t>& children, const std::vector<float>& thresholds)
    {
        BlendNodeDef& node = Inner(kBlendLinear, children);
        node.xParameterId = parameter;
        // The record is constructed directly in its final block. Its relative links hold distances
        // from their own address, so a record built elsewhere and copied bytewise would point to
        // the wrong place.
        auto* data = new (allocator.Allocate(sizeof(LinearBlendDef), 4)) LinearBlendDef();
        Fill(data->thresholds, allocator, thresholds);
        node.linearData.Set(data);
        return node;
    }
    BlendNodeDef& PerChild(const std::vector<uint32_t>& children, const std::vector<uint32_t>& ids, bool normalize)
    {
        BlendNodeDef& node = Inner(kBlendPerChild, children);
        // Each child takes its weight from the parameter id at the same position.
        auto* data = new (allocator.Allocate(sizeof(WeightedBlendDef), 4)) WeightedBlendDef();
        Fill(data->parameterIds, allocator, ids);
        data->normalize = normalize;
        node.weightedData.Set(data);
        return node;
    }
    BlendNodeDef& Inner(uint32_t type, const std::vector<uint32_t>& children)
    {
        BlendNodeDef& node = NewNode();
        node.blendType = type;
        Fill(node.childIndices, allocator, children);
        return node;
    }
    BlendNodeDef& NewNode()
    {
        nodes.push_back(new (allocator.Allocate(sizeof(BlendNodeDef), 4)) BlendNodeDef());
        return *nodes.back();
    }
    BlendTreeDef& Finish()
    {
        tree = new (allocator.Allocate(sizeof(BlendTreeDef), 4)) BlendTreeDef();
        // The slots have to exist before they are set, because a link stores the distance from its
        // own slot to the node.
        EXPECT_TRUE(RelativeArrayRef<RelativePointer<BlendNodeDef>>(tree->nodes, &allocator)
                        .Resize(uint32_t(nodes.size())));
        for (uint32_t i = 0; i < nodes.size(); ++i)
            tree->nodes[i].Set(nodes[i]);
        return *tree;
    }
    ~TreeBuilder()
    {
        // The tree is the one way to reach the nodes, so `Finish` must have run. Without it `tree`
        // is null, nothing is freed, and the check below reports the nodes as still live.
        BlendTree::Destroy(tree, allocator);
        EXPECT_TRUE(allocator.live.empty()) << "the tree's destroy frees every block";
    }
};

// Planar data with every other child as neighbour, the pair data prepared the
// way the tree builders do it.
PlanarBlendDef* MakePlanar(BlobAllocator& allocator, const std::vector<Vector2>& points, bool polar)
{
    auto* data = new (allocator.Allocate(sizeof(PlanarBlendDef), 4)) PlanarBlendDef();
    // Pair data is an n by n table with the pair (i, j) at i + j * n. For n = 2 the pair (0, 1)
    // sits at 2 and (1, 0) at 1.
    const uint32_t n = uint32_t(points.size());
    std::vector<float> lengths;
    for (const Vector2& p : points)
        lengths.push_back(p.Magnitude());
    std::vector<Vector2> directions(n * n);
    std::vector<float> factors(n * n);
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
        {
            // A child is not paired with itself; its distance of zero would make the factor below
            // a division by zero.
            if (i == j)
                continue;
            if (!polar)
            {
                const Vector2 d = points[j] - points[i];
                directions[i + j * n] = d;
                // Dividing by the squared length makes a projection onto d run from 0 at child i
                // to 1 at child j. For points (0, 0) and (2, 0) the factor is 1 / 4, and child j
                // gives 2 * 2 / 4 = 1. Two children at the same point would divide by zero, so
                // Cartesian points must differ.
                factors[i + j * n] = 1.0f / Dot(d, d);
            }
            else
            {
                // This is one over the mean of the two lengths. Lengths 1 and 3 give 0.5, so the
                // radial part below becomes (3 - 1) * 0.5 = 1. At most one child may sit at the
                // origin, or the sum is zero.
                const float scale = 2.0f / (lengths[i] + lengths[j]);
                float angle = 0.0f;
                // A child at the origin has no direction, so its angle to the others stays 0 and
                // the division by its length is avoided.
                if (lengths[i] > 0 && lengths[j] > 0)
                {
                    // Rounding can push the cosine of parallel vectors slightly beyond 1, where
                    // acos returns NaN; the clamp prevents that.
                    angle = std::acos(std::clamp(Dot(points[i], points[j]) / (lengths[i] * lengths[j]), -1.0f, 1.0f));
                    // acos gives 0 to pi without a turning sense, so the sign of the cross product
                    // supplies it. From (1, 0) to (0, -1) the cross product is -1 and the angle
                    // becomes -pi / 2.
                    if (points[i].x * points[j].y - points[i].y * points[j].x < 0)
                        angle = -angle;
                }
                directions[i + j * n] = Vector2(angle, (lengths[j] - lengths[i]) * scale);
                factors[i + j * n] = scale;
            }
        }
    Fill(data->childPoints, allocator, points);
    Fill(data->childLengths, allocator, lengths);
    Fill(data->pairDirections, allocator, directions);
    Fill(data->pairFactors, allocator, factors);
    EXPECT_TRUE(RelativeArrayRef<RelativeArray<uint32_t>>(data->adjacency, &allocator).Resize(n));
    for (uint32_t i = 0; i < n; ++i)
    {
        std::vector<uint32_t> others;
        for (uint32_t j = 0; j < n; ++j)
            if (j != i)
                others.push_back(j);
        Fill(data->adjacency[i], allocator, others);
    }
    return data;
}

// Parameters with ids 1, 2, 3, ... as floats.
struct Parameters
{
    // Declared first because members are initialised in declaration order and the schema is
    // created from this allocator in the initialiser list.
    CountingBlobAllocator allocator;
    ValueArraySchema* schema;
    ValueArray* values;
    explicit Parameters(const std::vector<float>& floats)
        : schema(ValueArraySchema::Create(kValueFloat, uint32_t(floats.size()), allocator))
    {
        // Ids start at 1, so `floats[0]` is read through parameter id 1.
        for (uint32_t i = 0; i < floats.size(); ++i)
            schema->entries[i].id = i + 1;
        values = CreateValueArray(*schema, allocator);
        for (uint32_t i = 0; i < floats.size(); ++i)
            values->floats[i] = floats[i];
    }
};

struct Evaluation
{
    CountingBlobAllocator allocator;
    BlendTreeLeafList* leaves;
    BlendTreeScratch* scratch;
    // The tests pass the number of nodes, root included. As the root is no leaf in those trees,
    // the list has at least one entry to spare for the -1 that ends it.
    explicit Evaluation(uint32_t n) : leaves(BlendTreeLeafList::Create(n, allocator)), scratch(BlendTreeScratch::Create(n, allocator)) {}
    ~Evaluation()
    {
        ClipValueBuffer::Destroy(leaves, allocator);
        BlendTreeScratch::Destroy(scratch, allocator);
        EXPECT_TRUE(allocator.live.empty());
    }
};

} // namespace

TEST(Blend1DTest, ThresholdsShareTheParameterBetweenNeighbours)
{
    const float thresholds[3] = {0, 1, 2};
    struct Case
    {
        float p;
        float w[3];
    } cases[] = {{0.25f, {0.75f, 0.25f, 0}}, {5, {0, 0, 1}}, {-1, {1, 0, 0}}, {1.5f, {0, 0.5f, 0.5f}}};
    // At 0.25 the parameter is a quarter of the way from 0 to 1, giving 0.75 and 0.25. Beyond
    // either end, as at 5 and -1, the outermost child takes the full weight.
    for (const Case& c : cases)
    {
        float w[3];
        Blend1D::ComputeWeights(thresholds, 3, c.p, w);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(w[i], c.w[i], 1e-6) << c.p << " child " << i;
    }
    // Two children share the threshold 1, so the distance between them is zero and a plain
    // interpolation would divide by it. Both get the full weight, which means the weights may add
    // up to more than 1 here.
    const float equal[4] = {0, 1, 1, 2};
    float w[4];
    Blend1D::ComputeWeights(equal, 4, 1.0f, w);
    EXPECT_EQ(w[1], 1.0f);
    EXPECT_EQ(w[2], 1.0f);
    for (float v : w)
        EXPECT_FALSE(std::isnan(v));
}

TEST(Blend2DNearestDirectionsTest, DirectionTable)
{
    struct Case
    {
        std::vector<Vector2> children;
        Vector2 p;
        std::vector<float> expected;
    } cases[] = {
        {{{0, 0}, {1, 0}, {0, 1}}, {0.5f, 0.5f}, {0, 0.5f, 0.5f}},
        {{{0, 0}, {1, 0}, {0, 0}}, {0.5f, 0.5f}, {0, 0, 0}},
        {{{1, 0}, {0, 0}, {0, 1}}, {0, 0}, {0, 1, 0}},
        {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}, {0, 0}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {{{3, 4}}, {0.5f, 0.5f}, {1}},
        // Opposite winners: no triangle, so the rest is shared out, never infinite.
        {{{1, 0}, {-1, 0}}, {0, 0.5f}, {0.5f, 0.5f}},
        {{{0, 0}, {1, 0}, {-1, 0}}, {0, 0.5f}, {1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // Starting from -1 exposes a child whose weight is never written, because 0 is a valid
        // result in several cases.
        std::vector<float> w(c.children.size(), -1.0f);
        Blend2DNearestDirections::ComputeWeights(c.children.data(), uint32_t(c.children.size()), c.p, w.data());
        for (size_t i = 0; i < w.size(); ++i)
            EXPECT_NEAR(w[i], c.expected[i], 1e-6) << "case with " << c.children.size() << " children, child " << i;
    }
}

TEST(Blend2DBandsTest, WeightsStayInRangeAndSumToOneAtRandomParameters)
{
    CountingBlobAllocator allocator;
    std::vector<Vector2> grid;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            grid.push_back(Vector2(float(x), float(y)));
    // One child at the origin and eight on a circle of radius 2, an eighth of a turn apart. That
    // makes nine, like the grid, so both variants share the same buffer sizes.
    std::vector<Vector2> ring{{0, 0}};
    for (int k = 0; k < 8; ++k)
        ring.push_back(Vector2(std::cos(k * 0.785398f) * 2, std::sin(k * 0.785398f) * 2));
    PlanarBlendDef* cartesian = MakePlanar(allocator, grid, false);
    PlanarBlendDef* polar = MakePlanar(allocator, ring, true);
    // A fixed seed repeats the same engine sequence on every run. The range of -3 to 3 goes beyond
    // both child sets, so parameters outside them are covered too.
    std::mt19937 random(155);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    std::vector<Vector2> points(9);
    for (int k = 0; k < 1000; ++k)
    {
        // Every hundredth parameter sits on a child or at the origin.
        Vector2 p(coordinate(random), coordinate(random));
        // Even hundreds use the origin, which is a child in both sets. Odd hundreds pick grid
        // children: k = 300 gives grid[3], which is (-1, 0), and k = 900 wraps round to grid[0].
        if (k % 100 == 0)
            p = k % 200 == 0 ? Vector2(0, 0) : grid[k / 100 % 9];
        float w[2][9];
        Blend2DCartesianBands::ComputeWeights(*cartesian, 9, p, w[0]);
        Blend2DPolarBands::ComputeWeights(*polar, 9, p, points.data(), w[1]);
        for (int variant = 0; variant < 2; ++variant)
        {
            // Summing in double keeps the error of the addition itself far below the tolerance of
            // 1e-5.
            double sum = 0;
            for (float v : w[variant])
            {
                ASSERT_FALSE(std::isnan(v)) << variant << " at " << p.x << ", " << p.y;
                EXPECT_GE(v, 0.0f);
                EXPECT_LE(v, 1.0f + 1e-6f);
                sum += v;
            }
            EXPECT_NEAR(sum, 1.0, 1e-5) << variant << " at " << p.x << ", " << p.y;
        }
    }
}

TEST(Blend2DBandsTest, DegenerateBandsShareInsteadOfDividingByZero)
{
    CountingBlobAllocator allocator;
    // Pair factors four times too large cut both children off.
    PlanarBlendDef* cartesian = MakePlanar(allocator, {{0, 0}, {1, 0}}, false);
    // Entries 1 and 2 are the two off-diagonal pairs of the 2 by 2 table. At (0.5, 0) each
    // projection is 0.5; with a factor of 4 it becomes 2, past the far end of the band. Neither
    // child keeps any influence, and they share the weight evenly.
    cartesian->pairFactors[1] = 4.0f;
    cartesian->pairFactors[2] = 4.0f;
    float w[3];
    Blend2DCartesianBands::ComputeWeights(*cartesian, 2, Vector2(0.5f, 0.0f), w);
    EXPECT_EQ(w[0], 0.5f);
    EXPECT_EQ(w[1], 0.5f);

    // Two children at the same angle and magnitude bound nothing.
    PlanarBlendDef* polar = MakePlanar(allocator, {{1, 0}, {1, 0}, {0, 1}}, true);
    Vector2 points[3];
    Blend2DPolarBands::ComputeWeights(*polar, 3, Vector2(0.5f, 0.5f), points, w);
    // Children 0 and 1 have no angle or length between them, so their pair direction is (0, 0) and
    // the influence must stay at 1. The call comes after the weight computation because it takes
    // the same points array.
    EXPECT_EQ(PolarBandInfluence(*polar, 3, points, 0, 1, false), 1.0f);
    for (float v : w)
        EXPECT_FALSE(std::isnan(v));
}

TEST(BlendTreeEvaluateTest, PerChildWeightsAndNormalisation)
{
    TreeBuilder builder;
    builder.PerChild({1, 2}, {1, 2}, true);
    builder.Leaf(0);
    builder.Leaf(1);
    BlendTreeDef& tree = builder.Finish();
    // The raw values add up to 1.5 - 1.0 = 0.5, negative one included. The normalising tree must
    // still leave the first leaf at 1.5 instead of scaling it up to 3.
    Parameters parameters({1.5f, -1.0f});
    Evaluation evaluation(3);
    BlendTree::Evaluate(tree, *parameters.schema, *parameters.values, *evaluation.leaves, *evaluation.scratch, {});
    EXPECT_EQ(evaluation.leaves->leaves[0].weight, 1.5f) << "a total of 0.5 divides nothing";
    EXPECT_EQ(evaluation.leaves->leaves[1].clipIndex, -1) << "the weight-0 leaf is not listed";
}

TEST(BlendTreeEvaluateTest, AMissingParameterReadsZero)
{
    TreeBuilder builder;
    builder.Linear(1, {1, 2, 3}, {-1, 0, 1});
    builder.Leaf(0);
    builder.Leaf(1);
    builder.Leaf(2);
    BlendTreeDef& tree = builder.Finish();
    Parameters parameters({1.0f});
    Evaluation evaluation(4);
    BlendTree::Evaluate(tree, *parameters.schema, *parameters.values, *evaluation.leaves, *evaluation.scratch, {});
    EXPECT_EQ(evaluation.leaves->leaves[0].clipIndex, 2);
    // Id 99 is not in the schema and reads as 0, which falls on the middle threshold and selects
    // clip 1. The lists of the first evaluation are reused on purpose, so leftover weights would
    // show.
    builder.nodes[0]->xParameterId = 99;
    BlendTree::Evaluate(tree, *parameters.schema, *parameters.values, *evaluation.leaves, *evaluation.scratch, {});
    EXPECT_EQ(evaluation.leaves->leaves[0].clipIndex, 1) << "the child weights of the last evaluation are not kept";
    EXPECT_EQ(evaluation.leaves->leaves[0].weight, 1.0f);
    EXPECT_EQ(evaluation.leaves->leaves[1].clipIndex, -1);
}

class BlendTreeClipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shutting down first gives each test a fresh object system even if an earlier test left
        // one running.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        // The id tables are built last, once the classes above are registered.
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override
    {
        // The clips have to go while the object system is still up.
        for (ClipAsset* clip : m_Clips)
            DestroySceneObject(clip);
        ShutdownObjectSystem();
    }
    ClipAsset* NewClip(float start, float stop)
    {
        auto* clip = static_cast<ClipAsset*>(
            CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        m_Clips.push_back(clip);
        // The clip data is placed in the clip's own arena, so the test does not free it
        // separately.
        ClipData* data = new (clip->GetArena().Allocate(sizeof(ClipData), 16)) ClipData();
        data->startTime = start;
        data->stopTime = stop;
        clip->SetClipDataRecord(data, int32_t(sizeof(ClipData)));
        return clip;
    }
    std::vector<ClipAsset*> m_Clips;
};

TEST_F(BlendTreeClipTest, LeavesInNodeOrderWithDurationsAndTimeScales)
{
    StateClipEntry entries[4];
    entries[0].clip = NewClip(0.0f, 2.0f);
    entries[1].clip = NewClip(1.0f, 5.0f);
    entries[2].clip = static_cast<ClipAsset*>(
        CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)); // no data
    m_Clips.push_back(entries[2].clip);
    // The fourth entry is left without a clip, while the clip index 7 used below lies outside the
    // list altogether.
    const StateClipList clips{entries, 4};

    TreeBuilder builder;
    builder.PerChild({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, false);
    builder.Leaf(0, 0.5f, 0.25f, 1); // weight 0.25, duration 1
    builder.Leaf(1, 0.0f);           // weight 0 (ordinal 1 still counted)
    builder.Leaf(1, 2.0f);           // weight 0.25, duration 8
    builder.Leaf(2);                 // a clip without data
    builder.Leaf(3);                 // an entry without a clip
    builder.Leaf(7);                 // outside the clip list
    BlendTreeDef& tree = builder.Finish();
    // Value i belongs to leaf i, since the ids 1 to 6 match the child order. The root does not
    // normalise, so the listed weights are these values unchanged.
    Parameters parameters({0.25f, 0.0f, 0.25f, 0.1f, 0.1f, 0.05f});
    Evaluation evaluation(7);
    BlendTree::Evaluate(tree, *parameters.schema, *parameters.values, *evaluation.leaves, *evaluation.scratch, clips);
    const BlendTreeLeaf* leaves = evaluation.leaves->leaves;
    struct Expect
    {
        // Expected time scales are one over the leaf's duration scale: 0.5 gives 2 and 2.0 gives
        // 0.5. The ordinal counts leaves in node order including the skipped one, so it goes from
        // 0 to 2.
        int32_t clip;
        float weight, timeScale;
        uint8_t mirror;
        float cycleOffset;
        int32_t ordinal;
    } expected[] = {{0, 0.25f, 2.0f, 1, 0.25f, 0}, {1, 0.25f, 0.5f, 0, 0, 2}, {2, 0.1f, 1, 0, 0, 3},
                    {3, 0.1f, 1, 0, 0, 4},         {7, 0.05f, 1, 0, 0, 5},    {-1, 0, 0, 0, 0, 0}};
    for (uint32_t k = 0; k < 6; ++k)
    {
        EXPECT_EQ(leaves[k].clipIndex, expected[k].clip) << k;
        // An index of -1 ends the list; the fields of that entry are not compared.
        if (expected[k].clip < 0)
            break;
        EXPECT_FLOAT_EQ(leaves[k].weight, expected[k].weight) << k;
        EXPECT_EQ(leaves[k].timeScale, expected[k].timeScale) << k;
        EXPECT_EQ(leaves[k].mirror, expected[k].mirror) << k;
        EXPECT_EQ(leaves[k].cycleOffset, expected[k].cycleOffset) << k;
        EXPECT_EQ(leaves[k].leafOrdinal, expected[k].ordinal) << k;
    }
    // (1 × 0.25 + 8 × 0.25) over the weight sum 0.75.
    EXPECT_NEAR(evaluation.leaves->averageDuration, 2.25f / 0.75f, 1e-5);

    // Every leaf at weight 0: the average duration is 1.
    Parameters none({0, 0, 0, 0, 0, 0});
    BlendTree::Evaluate(tree, *none.schema, *none.values, *evaluation.leaves, *evaluation.scratch, clips);
    EXPECT_EQ(evaluation.leaves->leaves[0].clipIndex, -1);
    EXPECT_EQ(evaluation.leaves->averageDuration, 1.0f);

    // More weighted leaves than the list holds: the list stops at its capacity.
    BlendTreeLeaf storage[3];
    // A marker just behind the declared capacity reveals a write past the end.
    storage[2].weight = 42.0f;
    BlendTreeLeafList small;
    small.leaves = storage;
    small.capacity = 2;
    BlendTree::Evaluate(tree, *parameters.schema, *parameters.values, small, *evaluation.scratch, clips);
    EXPECT_EQ(storage[1].clipIndex, 1);
    EXPECT_EQ(storage[2].weight, 42.0f) << "nothing written past the capacity";
    // The average is still 3, so leaves that no longer fit in the list are counted in it all the
    // same.
    EXPECT_NEAR(small.averageDuration, 3.0f, 1e-5);
}

TEST(BlendTreeRecordsTest, CreationAndFreeing)
{
    CountingBlobAllocator allocator;
    BlendTreeDef* tree = BlendTree::CreateSingleClip(4, allocator);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->nodes.count, 1u);
    const BlendNodeDef& root = *tree->nodes[0].Get();
    EXPECT_EQ(root.blendType, 0u);
    EXPECT_EQ(root.xParameterId, kNoBlendParameter);
    EXPECT_EQ(root.yParameterId, kNoBlendParameter);
    EXPECT_EQ(root.childIndices.count, 0u);
    EXPECT_TRUE(root.linearData.IsNull() && root.planarData.IsNull() && root.weightedData.IsNull());
    EXPECT_EQ(root.clipIndex, 4u);
    EXPECT_EQ(root.durationScale, 1.0f);
    EXPECT_EQ(root.phaseOffset, 0.0f);
    EXPECT_EQ(root.mirror, 0);

    BlendTreeLeafList* leaves = BlendTreeLeafList::Create(3, allocator);
    ASSERT_EQ(leaves->capacity, 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(leaves->leaves[i].weight, 0.0f);
        // A fresh list holds index 0 rather than the ending -1, so its contents mean nothing until
        // an evaluation has written them.
        EXPECT_EQ(leaves->leaves[i].clipIndex, 0);
        EXPECT_EQ(leaves->leaves[i].timeScale, 1.0f);
    }
    BlendTreeScratch* scratch = BlendTreeScratch::Create(3, allocator);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(scratch->indices[i], 0);
    // A root that is itself a leaf reads no parameter and gets weight 1, so an empty schema is
    // enough.
    Parameters parameters({});
    BlendTree::Evaluate(*tree, *parameters.schema, *parameters.values, *leaves, *scratch, {});
    EXPECT_EQ(leaves->leaves[0].clipIndex, 4);
    EXPECT_EQ(leaves->leaves[0].weight, 1.0f);
    // The clip list is empty, so the duration is 0. This differs from a tree whose leaves all
    // weigh 0, where the average falls back to 1.
    EXPECT_EQ(leaves->averageDuration, 0.0f) << "a weight sum of one keeps the (missing) duration";

    StateBlendRecord* record = CreateStateBlendRecord(allocator);
    EXPECT_EQ(record->second, 0u);
    allocator.Deallocate(record);

    // Each of these destroy functions accepts null, so callers need no check of their own.
    BlendTree::Destroy(nullptr, allocator);
    BlendNodeDef::Destroy(nullptr, allocator);
    BlendTreeScratch::Destroy(nullptr, allocator);
    BlendTree::Destroy(tree, allocator);
    ClipValueBuffer::Destroy(leaves, allocator);
    BlendTreeScratch::Destroy(scratch, allocator);
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_EQ(allocator.unknownDeallocations, 0);
}

TEST(DampValueTest, DampTimeSetsTheShareOfTheStep)
{
    struct Case
    {
        float dampTime, dt, expected;
    } cases[] = {{0.0f, 0.1f, 10.0f}, {0.1f, 0.1f, 5.0f}, {0.1f, -0.1f, 5.0f}, {0.3f, 0.1f, 2.5f}};
    // The step is scaled by |dt| / (dampTime + |dt|). With 0.3 and 0.1 that is 0.1 / 0.4, a
    // quarter of 10, so 2.5. The sign of dt must not matter: with 0.1 and -0.1 a signed sum would
    // be zero and the division would fail.
    for (const Case& c : cases)
    {
        DampedValue damped{c.dampTime, 0.0f};
        DampValue(damped, 10.0f, c.dt);
        EXPECT_FLOAT_EQ(damped.value, c.expected) << c.dampTime << " " << c.dt;
    }
}
