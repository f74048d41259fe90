/*
 * Checks the light lists that BuildLightLists makes for a whole queue of nodes in jobs, and the
 * steps behind them: job size, importance, the spot test, collecting for one node and the choice
 * of slots that need lists. A case adds lights group by group, adds nodes and calls Build, which
 * also waits for the jobs, since the output must not be read before they end. LightsOf then cuts
 * one node's lights out of the shared pairs by its own offset and the next one. Results are sorted
 * before comparing where scores can tie.
 */
#include "app/GlobalJobQueue.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/lighting/LightShaderValues.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/RuntimeShaderNames.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RenderableBase.h"
#include "gfx/lights/LightCulling.h"
#include "gfx/lights/PerObjectLightLists.h"

#include "../shaders/HandMadeShaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace
{

// Gives a node a layer of the case's choice, for the culling mask to be tested against.
class LayeredRenderable : public RenderableBase
{
public:
    explicit LayeredRenderable(int32_t layer) : RenderableBase(1), m_Layer(layer) {}
    int32_t GetLayer() const override { return m_Layer; }

private:
    int32_t m_Layer;
};

// The order is that of the table. kDirectional is counted in localStart and the others in counts
// at their value minus one, so kSpot goes to counts[0] and kFadingPoint to counts[3].
enum Group
{
    kDirectional,
    kSpot,
    kPoint,
    kFadingSpot,
    kFadingPoint
};

// A frame light table of hand-made entries in the five groups, and a queue of
// unit boxes on the identity pose unless a test moves them.
class PerObjectLightListsTest : public ::testing::Test
{
protected:
    void TearDown() override { table.Clear(); }

    // Lights must be added group by group, in group order.
    int32_t Add(Group group, const Vector3& position = Vector3(), float range = 10.0f, float brightness = 1.0f,
                int32_t bakeState = 0, uint32_t cullingMask = 0xFFFFFFFFu, int32_t renderMode = 0)
    {
        // The table keeps only group sizes, so an entry's group follows from its position. A light
        // added out of order would be counted in one group and stored in the range of another.
        ActiveLight& entry = table.Append();
        LightSettings* settings = LightSettings::Create(MemoryCategory::Default);
        const bool spot = group == kSpot || group == kFadingSpot;
        settings->type = group == kDirectional ? kLightDirectional : spot ? kLightSpot : kLightPoint;
        settings->range = range;
        settings->coneAngle = 60.0f;
        settings->worldPose.SetTranslate(position);
        // Has to follow SetTranslate, or the inverse would belong to the old pose.
        settings->worldPose.InvertAffine(settings->inverseWorldPose);
        settings->UpdateDerived();
        entry.settings = settings;
        entry.type = settings->type;
        entry.bakeState = bakeState;
        entry.cullingMask = cullingMask;
        entry.renderMode = renderMode;
        entry.brightness = brightness;
        entry.position = position;
        entry.range = range;
        // Spots get the full sphere around their apex too; their box below is the tighter bound.
        entry.sphere = LightCullSphere{position, range};
        // Infinite extents make a directional light reach a node at whatever position.
        if (group == kDirectional)
            entry.bounds = AABB(Vector3(), Vector3(INFINITY, INFINITY, INFINITY));
        else if (spot)
        {
            // The cone's box: from the apex forward (+z) to the range.
            const float r = range;
            // A spot at z -4 with range 10 gets the centre z 1 and extents (10, 10, 5): the box
            // runs from z -4 to 6 and 10 to each side.
            entry.bounds = AABB(position + Vector3(0, 0, r * 0.5f), Vector3(r, r, r * 0.5f));
        }
        else
            entry.bounds = AABB(position, Vector3(range, range, range));
        if (group == kDirectional)
            ++table.localStart;
        else
            ++table.counts[group - 1];
        return int32_t(table.entries.size()) - 1;
    }

    DrawNode& AddNode(const Vector3& position, uint32_t lightmapWord = 0xFFFFFFFFu)
    {
        // The local box stays at the origin and the matrix moves it, while worldBounds is the same
        // box already moved, so both must use one position. A lightmap word of all ones means no
        // lightmap.
        DrawNode& node = queue.GetNode(queue.AppendNode());
        node.worldMatrix.SetTranslate(position);
        node.localBounds = AABB(Vector3(), Vector3(0.5f, 0.5f, 0.5f));
        node.worldBounds = AABB(position, Vector3(0.5f, 0.5f, 0.5f));
        node.lightmapWord = lightmapWord;
        return node;
    }

    // Node n's light indices in list order, and its fading bit.
    std::vector<int32_t> LightsOf(const PerObjectLightLists& lists, uint32_t n, bool* fading = nullptr) const
    {
        std::vector<int32_t> out;
        const uint32_t begin = lists.offsets[n] & kNodeLightsOffsetMask;
        // The end is the next node's offset, which carries that node's own fading bit, so it needs
        // the mask as well. The last node works the same way because offsets has one entry more
        // than there are nodes.
        const uint32_t end = lists.offsets[n + 1] & kNodeLightsOffsetMask;
        for (uint32_t i = begin; i < end; ++i)
            out.push_back(lists.pairs[i].lightIndex);
        if (fading)
            *fading = (lists.offsets[n] & kNodeLightsFadingGroupBit) != 0;
        return out;
    }

    // Waiting here lets the cases read offsets and pairs at once, whether or not workers are
    // running.
    void Build(int32_t path, PerObjectLightLists& lists)
    {
        BuildLightLists(path, queue, table, lists);
        WaitForJobGroup(lists.jobGroup);
    }

    ActiveLightTable table;
    DrawNodeQueue queue;
};

TEST_F(PerObjectLightListsTest, TheJobMinimumAimsAtFiveHundredPairsAndCountsInSixtyFourBits)
{
    struct Case
    {
        uint32_t nodes;
        uint32_t lights;
        int32_t minimum;
    };
    // The result is nodes per job: pairs / 500, rounded up, is the number of jobs, and nodes are
    // divided by it. 10000 x 64 gives 640000 pairs and 1280 jobs, and 10000 / 1280 rounds down to
    // 7. 499 pairs still make one job, and where there would be more jobs than nodes the result
    // stays at 1.
    const Case cases[] = {
        {1000, 1, 500}, {10000, 64, 7}, {1, 1, 1}, {499, 1, 499}, {100000, 50000, 1},
        // 100000 × 42950 wraps to 32704 in 32 bits, which would ask for 1515 nodes a job.
        {100000, 42950, 1},
        // 65536² wraps to 0 in 32 bits: no job count at all, a division by zero.
        {65536, 65536, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeLightListJobMinimum(c.nodes, c.lights), c.minimum) << c.nodes << " x " << c.lights;
}

TEST_F(PerObjectLightListsTest, ImportanceIsTheShadowedDirectionalFactorOrTheAttenuation)
{
    // Made outside the table, so the test releases it itself at the end.
    LightSettings* s = LightSettings::Create(MemoryCategory::Default);
    s->worldPose.SetTranslate(Vector3(0, 0, 0));
    struct Case
    {
        int32_t type;
        int32_t shadowKind;
        float range;
        float areaRange;
        Vector3 position;
        float expected;
    };
    const float k = kAttenuationScale;
    // The brightness passed in is 2. A directional light ignores the distance of 100, and shadows
    // raise it by the factor but leave a point light alone. Local lights get range² / (k *
    // distance² + range²): position (3, 4, 0) gives 25 for the squared distance and range 10 gives
    // 100.
    const Case cases[] = {
        {kLightDirectional, 0, 10, 0, Vector3(100, 0, 0), 2.0f},
        {kLightDirectional, 1, 10, 0, Vector3(100, 0, 0), 2.0f * kShadowedDirectionalImportanceFactor},
        {kLightPoint, 1, 10, 0, Vector3(0, 0, 0), 2.0f},
        {kLightPoint, 0, 10, 0, Vector3(3, 4, 0), 2.0f * 100.0f / (k * 25.0f + 100.0f)},
        {kLightSpot, 0, 5, 0, Vector3(0, 5, 0), 2.0f * 25.0f / (k * 25.0f + 25.0f)},
        // Area lights reach as far as their area range.
        {kLightArea, 0, 100, 5, Vector3(0, 5, 0), 2.0f * 25.0f / (k * 25.0f + 25.0f)},
    };
    for (const Case& c : cases)
    {
        // One settings object serves all rows, so each row writes every field the result depends
        // on.
        s->type = c.type;
        s->shadows.shadowKind = c.shadowKind;
        s->range = c.range;
        s->areaRange = c.areaRange;
        EXPECT_NEAR(LightImportance(*s, c.position, 2.0f), c.expected, 1e-5f) << c.type << " " << c.shadowKind;
    }
    s->Release();
}

TEST_F(PerObjectLightListsTest, ABoxIsOutsideASpotLightOffItsConeBehindItOrPastItsRange)
{
    const int32_t spot = Add(kSpot, Vector3(0, 0, 0), 10.0f);
    struct Case
    {
        Vector3 node;
        bool outside;
    };
    // The cone opens from the origin along +z. At z 12 the box begins at 11.5, beyond the range of
    // 10; at z -5 it lies behind the apex, and at x 20 far to the side.
    const Case cases[] = {
        {Vector3(0, 0, 5), false}, {Vector3(1, 1, 8), false}, {Vector3(0, 0, -5), true},
        {Vector3(20, 0, 5), true}, {Vector3(0, 0, 12), true},
    };
    for (const Case& c : cases)
    {
        // The local box at the origin placed by the node's matrix.
        DrawNode node{};
        // The node's worldBounds are left unset: the test places the local box by the matrix
        // alone.
        node.worldMatrix.SetTranslate(c.node);
        EXPECT_EQ(IsBoxOutsideSpotLight(table.entries[uint32_t(spot)], AABB(Vector3(), Vector3(0.5f, 0.5f, 0.5f)),
                                        node),
                  c.outside)
            << c.node.x << " " << c.node.y << " " << c.node.z;
    }
}

TEST_F(PerObjectLightListsTest, NodesCollectTheLightsThatReachThemMostImportantFirst)
{
    const int32_t sun = Add(kDirectional, Vector3(), 0, 0.1f);
    const int32_t spot = Add(kSpot, Vector3(0, 0, -4), 10.0f, 1.0f);
    const int32_t farSpot = Add(kSpot, Vector3(50, 0, -4), 10.0f);
    const int32_t near = Add(kPoint, Vector3(1, 0, 0), 5.0f, 1.0f);
    const int32_t bright = Add(kPoint, Vector3(2, 0, 0), 5.0f, 4.0f);
    const int32_t otherLayer = Add(kPoint, Vector3(1, 0, 0), 5.0f, 1.0f, 0, 0x2u);
    const int32_t important = Add(kPoint, Vector3(4, 0, 0), 5.0f, 0.01f, 0, 0xFFFFFFFFu, 1);
    const int32_t farPoint = Add(kPoint, Vector3(30, 0, 0), 5.0f);
    DrawNode& node = AddNode(Vector3());
    // Two lights are out of reach, farSpot with its box from x 40 to 60 and farPoint from x 25 to
    // 35. The mask 0x2 of otherLayer shares no bit with the 1u passed below. Five of the eight
    // lights remain.
    DynamicArray<LightCandidate> pairs{MemoryCategory::Default};
    EXPECT_FALSE(CollectNodeLights(pairs, table, node, 1u, false)) << "no fading group gave a light";
    std::vector<int32_t> got;
    // Important has brightness 0.01 and leads by its bias alone. Distance² / range² is 0.04 for
    // near and 0.16 for spot, so near wins at equal brightness; bright has 0.16 as well but four
    // times the brightness.
    for (const LightCandidate& pair : pairs)
        got.push_back(pair.lightIndex);
    // The important mode's bias first, then by attenuated brightness; the
    // directional light's base alone is the least.
    const std::vector<int32_t> expected = {important, bright, near, spot, sun};
    EXPECT_EQ(got, expected);
    for (uint32_t i = 1; i < pairs.size(); ++i)
        EXPECT_GE(pairs[i - 1].score, pairs[i].score);
    (void)farSpot;
    (void)otherLayer;
    (void)farPoint;
}

TEST_F(PerObjectLightListsTest, OffsetsMarkFadingLightsAndTheLastHoldsTheTotal)
{
    Add(kDirectional);
    Add(kPoint, Vector3(0, 0, 0), 3.0f);
    const int32_t fadingSpot = Add(kFadingSpot, Vector3(10, 0, -4), 10.0f);
    const int32_t fadingPoint = Add(kFadingPoint, Vector3(20, 0, 0), 3.0f, 0.5f);
    // The nodes lie 10 or more apart, so each point light, with range 3, touches one node and the
    // spot's box is the only other local reach.
    AddNode(Vector3(0, 0, 0));  // directional, point
    AddNode(Vector3(10, 0, 0)); // directional, fading spot
    AddNode(Vector3(40, 0, 0)); // directional
    AddNode(Vector3(20, 0, 0)); // directional, fading point
    PerObjectLightLists lists;
    Build(1, lists);
    ASSERT_TRUE(lists.Covers(4));
    struct Expected
    {
        size_t count;
        bool fading;
    };
    // A fading light marks its whole node, here nodes 1 and 3. The counts 2, 2, 1, 2 give the
    // masked offsets 0, 2, 4, 5 and the total 7.
    const Expected expected[] = {{2, false}, {2, true}, {1, false}, {2, true}};
    for (uint32_t n = 0; n < 4; ++n)
    {
        bool fading = false;
        EXPECT_EQ(LightsOf(lists, n, &fading).size(), expected[n].count) << n;
        EXPECT_EQ(fading, expected[n].fading) << n;
    }
    // The local light is second in both lists: the directional one scores 1, the spot is
    // attenuated over a distance of 4 and the point light has brightness 0.5.
    EXPECT_EQ(LightsOf(lists, 1)[1], fadingSpot);
    EXPECT_EQ(LightsOf(lists, 3)[1], fadingPoint);
    // Compared without the mask, so the closing entry must carry no fading bit.
    EXPECT_EQ(lists.offsets[4], 7u);
    EXPECT_EQ(lists.pairs.size(), 7u);
}

TEST_F(PerObjectLightListsTest, OnTheDeferredPathsOnlyNodesThatNeedThemGetLists)
{
    Add(kDirectional);
    Add(kPoint, Vector3(0, 0, 0), 3.0f);
    // No material slot gives a reason: the node is lit by the path itself.
    AddNode(Vector3(0, 0, 0));
    AddNode(Vector3(0, 0, 0));
    queue.nodes[1].materialCount = 1;
    DrawNodeMaterialSlot slot{nullptr, 2000};
    // A slot without a shader to draw it on the path goes forward.
    queue.nodes[1].materials = &slot;
    // Paths 0 and 1 give lights to both nodes, 2 and 3 only to node 1. A node left out still has
    // its offset with an empty range, so Covers holds and LightsOf can be called for it.
    for (int32_t path : {0, 1, 2, 3})
    {
        PerObjectLightLists lists;
        Build(path, lists);
        ASSERT_TRUE(lists.Covers(2));
        // Starts as true, so the check below passes only if the bit was really read as clear.
        bool fading = true;
        EXPECT_EQ(LightsOf(lists, 0, &fading).size(), path <= 1 ? 2u : 0u) << "path " << path;
        EXPECT_FALSE(fading);
        EXPECT_EQ(LightsOf(lists, 1).size(), 2u) << "path " << path;
    }
}

TEST_F(PerObjectLightListsTest, ASlotNeedsListsAboveQueue2500OrWithoutAPassOfThePathsGroup)
{
    // The registry is global and may already exist; remembering who made it keeps the test from
    // destroying one that it does not own.
    const bool created = !ShaderTagRegistry::Exists();
    if (created)
        ShaderTagRegistry::Create();
    // A throwaway pass shows whether the mode name becomes a mode index. If not, the rows below
    // could not tell the two groups apart, so the test is skipped.
    ShaderPass* probe = ModePass(kShaderPassGrab, kPassModeNames[3]);
    const bool modes = probe->GetModeIndex() == 3;
    probe->Release();
    if (!modes)
        GTEST_SKIP() << "passes take their mode from their tags once the pass runtime is in";
    // Each shader has a pass for one group only: mode 3 serves kLightListPrePassGroup and mode 5
    // kLightListDeferredGroup.
    RuntimeShader prePass;
    prePass.GetSubShaders().push_back(HandSubShader({ModePass(kShaderPassGrab, kPassModeNames[3])}));
    prePass.SelectSubShader(nullptr);
    RuntimeShader deferred;
    deferred.GetSubShaders().push_back(HandSubShader({ModePass(kShaderPassGrab, kPassModeNames[5])}));
    deferred.SelectSubShader(nullptr);
    struct Case
    {
        int32_t queue;
        const RuntimeShader* runtime;
        int32_t group;
        bool needs;
    };
    // Queue 2500 is the last one the path can draw itself; from 2501 on lists are needed even with
    // the right pass. A queue of -1 falls back to the shader's own. A missing shader or a pass of
    // the other group also means lists.
    const Case cases[] = {
        {2500, &prePass, kLightListPrePassGroup, false},
        {2501, &prePass, kLightListPrePassGroup, true},
        {-1, &prePass, kLightListPrePassGroup, false}, // the shader's queue, 2000
        {2000, &prePass, kLightListDeferredGroup, true},
        {2000, &deferred, kLightListDeferredGroup, false},
        {2000, &deferred, kLightListPrePassGroup, true},
        {2000, nullptr, kLightListPrePassGroup, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SlotNeedsPerObjectLights(c.queue, c.runtime, c.group), c.needs)
            << c.queue << " group " << c.group << (c.runtime ? "" : " no shader");
    prePass.Destroy();
    deferred.Destroy();
    if (created)
        ShaderTagRegistry::Destroy();
}

TEST_F(PerObjectLightListsTest, ALightmappedNodeNeverReceivesBakedLights)
{
    // The last argument is the bake state: 0 and 2 still light a lightmapped node, 1 does not.
    const int32_t realtime = Add(kDirectional, Vector3(), 10, 1.0f, 0);
    const int32_t baked = Add(kDirectional, Vector3(), 10, 1.0f, 1);
    const int32_t mixed = Add(kPoint, Vector3(), 3.0f, 1.0f, 2);
    const int32_t bakedPoint = Add(kPoint, Vector3(), 3.0f, 1.0f, 1);
    // The low half of the word holds the lightmap index 3; the high half is all ones.
    AddNode(Vector3(), 0xFFFF0003u); // baked lightmap 3
    AddNode(Vector3());              // none
    for (int32_t path : {0, 1})
    {
        PerObjectLightLists lists;
        Build(path, lists);
        std::vector<int32_t> lit = LightsOf(lists, 0);
        // The mixed point light stands on the node and so keeps its full brightness of 1, the same
        // score as the directional light; their order is open.
        std::sort(lit.begin(), lit.end());
        EXPECT_EQ(lit, (std::vector<int32_t>{realtime, mixed})) << "path " << path;
        EXPECT_EQ(LightsOf(lists, 1).size(), 4u);
    }
    (void)baked;
    (void)bakedPoint;
}

TEST_F(PerObjectLightListsTest, ALightLitsOnlyTheLayersOfItsCullingMask)
{
    const int32_t all = Add(kDirectional);
    // Layer n answers to bit n of the mask, so 1u << 5 admits layer 5 and shuts out layer 0.
    const int32_t layer5 = Add(kPoint, Vector3(), 3.0f, 1.0f, 0, 1u << 5);
    LayeredRenderable onLayer5(5), onLayer0(0);
    AddNode(Vector3()).renderable = &onLayer5;
    AddNode(Vector3()).renderable = &onLayer0;
    PerObjectLightLists lists;
    Build(1, lists);
    // Sorted because both lights score 1 here: the point light is at distance 0.
    std::vector<int32_t> lit = LightsOf(lists, 0);
    std::sort(lit.begin(), lit.end());
    EXPECT_EQ(lit, (std::vector<int32_t>{all, layer5}));
    EXPECT_EQ(LightsOf(lists, 1), (std::vector<int32_t>{all}));
}

TEST_F(PerObjectLightListsTest, LightsOfEqualKeysComeInEitherOrder)
{
    const int32_t a = Add(kDirectional, Vector3(), 10, 1.0f);
    const int32_t b = Add(kDirectional, Vector3(), 10, 1.0f);
    const int32_t c = Add(kDirectional, Vector3(), 10, 3.0f);
    AddNode(Vector3());
    PerObjectLightLists lists;
    Build(1, lists);
    const std::vector<int32_t> lit = LightsOf(lists, 0);
    // Stops the test before the indexing and the iterator arithmetic below, which need three
    // elements.
    ASSERT_EQ(lit.size(), 3u);
    // Brightness 3 puts c first although it was added last; a and b tie, so they are compared as a
    // set.
    EXPECT_EQ(lit[0], c);
    EXPECT_EQ(std::set<int32_t>(lit.begin() + 1, lit.end()), (std::set<int32_t>{a, b}));
}

TEST_F(PerObjectLightListsTest, JobsOnWorkersGiveTheListsOfTheCallingThread)
{
    Add(kDirectional);
    for (int i = 0; i < 16; ++i)
        Add(kSpot, Vector3(float(i * 4), 0, -3), 6.0f, 1.0f + float(i % 3));
    for (int i = 0; i < 16; ++i)
        Add(kPoint, Vector3(float(i * 4), 2, 0), 3.0f + float(i % 4), 1.0f + float(i % 5));
    // 3000 nodes and 33 lights are 99000 pairs; by the job rule above that is 198 jobs of at least
    // 15 nodes, enough to split the work.
    for (int i = 0; i < 3000; ++i)
        AddNode(Vector3(float(i % 64), float(i % 7) - 3.0f, float(i % 5) - 2.0f));
    // Built before the job queue starts, so this is the calling thread's result to compare with.
    PerObjectLightLists serial;
    Build(1, serial);
    StartBackgroundJobQueue("light list test", "lists", 4);
    PerObjectLightLists threaded;
    Build(1, threaded);
    // Again into the same output, as a camera reuses it.
    Build(1, threaded);
    // Shut down before the first ASSERT, since a failing one leaves the test at once and would
    // keep the workers running into later tests.
    ShutdownDefaultJobQueue();
    ASSERT_TRUE(threaded.Covers(queue.GetNodeCount()));
    ASSERT_EQ(threaded.pairs.size(), serial.pairs.size());
    // The directional light alone gives one pair per node, so a larger total shows that local
    // lights take part too.
    EXPECT_GT(serial.pairs.size(), queue.GetNodeCount());
    // Runs up to and including the closing entry and compares the raw values, fading bits
    // included.
    for (uint32_t n = 0; n <= queue.GetNodeCount(); ++n)
        ASSERT_EQ(threaded.offsets[n], serial.offsets[n]) << n;
    for (uint32_t n = 0; n < queue.GetNodeCount(); ++n)
    {
        std::vector<int32_t> x = LightsOf(serial, n), y = LightsOf(threaded, n);
        // Lights with equal scores may come out in a different order, so each node's lights are
        // compared sorted.
        std::sort(x.begin(), x.end());
        std::sort(y.begin(), y.end());
        ASSERT_EQ(x, y) << n;
    }
}

TEST_F(PerObjectLightListsTest, NoNodeOrNoLightLeavesTheOutputAsItWas)
{
    PerObjectLightLists lists;
    // A marker from outside: if the output were cleared or filled, its size would no longer be 1.
    // The first build has neither nodes nor lights, the second a light but still no node. A caller
    // therefore has to ask Covers before it trusts what is in the lists.
    lists.offsets.PushBack(7);
    Build(1, lists);
    EXPECT_EQ(lists.offsets.size(), 1u);
    Add(kDirectional);
    Build(1, lists);
    EXPECT_EQ(lists.offsets.size(), 1u);
    EXPECT_TRUE(lists.jobGroup.IsEmpty());
}

} // namespace
