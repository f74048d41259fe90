/*
 * Exercises the building blocks of the forward pass: which passes are drawn, how entries are
 * flagged and sorted, which lights get shadow records, how sorted entries are split into jobs and
 * how shadow maps are fetched. Most tests run a table of inputs and expected results through free
 * functions. In the sort tests an entry points to an item and the item to a node, both by index.
 * The shadow preparation test replaces global hooks and has to put them back for the tests that
 * run after it. Random input comes from fixed seeds, so a failing trial can be run again.
 */
#include "gfx/lighting/LightSettings.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/renderloop/ForwardPass.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/view/DrawNode.h"
#include "gfx/lights/LightCulling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

namespace
{

TEST(ForwardPassFilterTest, LightModesFollowTheItemsLightingTable)
{
    struct Case
    {
        int32_t mode;
        bool vertexLit, lightmapped, second, additional;
        bool drawn;
    };
    // The rows follow one rule: mode 0 is drawn in both lighting states, 1 needs vertexLit without
    // a lightmap, 2 a lightmap with second off, 3 a lightmap with second on, 4 an item that is not
    // vertex lit, 5 the additional flag. So {3, true, false, true} is refused, since second counts
    // for nothing without a lightmap.
    const Case cases[] = {
        {0, true, false, false, false, true},  {0, true, true, true, false, true},
        {1, true, false, false, false, true},  {1, true, true, false, false, false},
        {2, true, true, false, false, true},   {2, true, true, true, false, false},
        {2, true, false, false, false, false}, {3, true, true, true, false, true},
        {3, true, true, false, false, false},  {3, true, false, true, false, false},
        {4, true, false, false, false, false}, {0, false, false, false, false, true},
        {4, false, false, false, false, true}, {5, false, false, false, false, false},
        {5, false, false, false, true, true},  {1, false, false, false, true, false},
        {12, false, false, false, true, false}, {-1, false, false, false, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsForwardPassDrawable(c.mode, c.vertexLit, c.lightmapped, c.second, c.additional), c.drawn)
            << c.mode << c.vertexLit << c.lightmapped << c.second << c.additional;
}

TEST(ForwardPassFilterTest, NodeCandidatesAreTheSlicesOfTheLightLists)
{
    // Node n owns the pairs from offsets[n] up to offsets[n + 1], so three nodes need four
    // offsets, and a table of four does not fit a queue of four nodes. The fading bit shares the
    // word with the offset and has to be masked out before the offset is used as an index.
    PerObjectLightLists lists;
    for (int32_t i = 0; i < 3; ++i)
        lists.pairs.PushBack(LightCandidate{i, float(3 - i)});
    // Node 0: two lights, one fading; node 1: none; node 2: one.
    for (uint32_t offset : {0u | kNodeLightsFadingGroupBit, 2u, 2u, 3u})
        lists.offsets.PushBack(offset);
    EXPECT_EQ(NodeLightCandidates::Of(lists, 4).offsets, nullptr) << "lists of another queue give none";
    const NodeLightCandidates candidates = NodeLightCandidates::Of(lists, 3);
    struct Case
    {
        uint32_t node;
        int32_t first, count;
        bool filter;
    };
    // Node 3 lies past the last node: it has a start offset, 3, but no end, and must come back
    // empty. As pair i holds light i, the expected first value is also the position in the pair
    // list.
    const Case cases[] = {{0, 0, 2, true}, {1, -1, 0, false}, {2, 2, 1, false}, {3, -1, 0, false}};
    for (const Case& c : cases)
    {
        const LightCandidate* first = nullptr;
        // Both start at values that the table does not expect for an empty slice, so Get has to
        // write them for nodes without lights too.
        int32_t count = -1;
        bool filter = true;
        candidates.Get(c.node, first, count, filter);
        EXPECT_EQ(count, c.count) << c.node;
        EXPECT_EQ(filter, c.filter) << c.node;
        EXPECT_EQ(first ? first->lightIndex : -1, c.first) << c.node;
    }
}

TEST(ForwardPassFilterTest, PassModesMapToTheForwardLightModes)
{
    // Always, ForwardBase, ForwardAdd, Vertex, VertexLM, VertexLMRGBM, MotionVectors; ShadowCaster is not drawn.
    EXPECT_EQ(ForwardLightModeOfPassMode(0), 0);
    EXPECT_EQ(ForwardLightModeOfPassMode(1), 4);
    EXPECT_EQ(ForwardLightModeOfPassMode(2), 5);
    EXPECT_EQ(ForwardLightModeOfPassMode(7), 1);
    EXPECT_EQ(ForwardLightModeOfPassMode(9), 2);
    EXPECT_EQ(ForwardLightModeOfPassMode(10), 3);
    EXPECT_EQ(ForwardLightModeOfPassMode(11), 12);
    EXPECT_EQ(ForwardLightModeOfPassMode(6), kForwardLightModeNone);
    EXPECT_EQ(ForwardLightModeOfPassMode(13), kForwardLightModeNone);
    EXPECT_EQ(ForwardLightModeOfPassMode(-1), kForwardLightModeNone);
}

TEST(ForwardPassFilterTest, PassFlagsPackTheirFieldsInTheirBits)
{
    // The pass index fills the low byte and the second argument the next one, so 3 and 5 give
    // 0x503; the booleans take bits from 24 up.
    EXPECT_EQ(MakeForwardPassFlags(3, 5, false, false, false, false), 0x503u);
    EXPECT_EQ(MakeForwardPassFlags(0, 4, true, false, false, false), 0x1000400u);
    EXPECT_EQ(MakeForwardPassFlags(1, 4, false, true, false, false), 0x2000401u);
    // The last two booleans do not follow the argument order: the sixth argument sets bit 26, the
    // fifth sets bit 27.
    EXPECT_EQ(MakeForwardPassFlags(0, 0, false, false, false, true), 0x4000000u);
    EXPECT_EQ(MakeForwardPassFlags(0, 0, false, false, true, false), 0x8000000u);
}

// Two entries over two items over two nodes, all cleared, so that the keys are equal until a test
// changes one and the item index is left to end the tie. Before then asks whether entry 0 sorts
// strictly ahead of entry 1. Loops call SetUp themselves to start over.
class ForwardSortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::memset(static_cast<void*>(nodes), 0, sizeof(nodes));
        std::memset(items, 0, sizeof(items));
        for (uint32_t i = 0; i < 2; ++i)
        {
            items[i].nodeIndex = i;
            entries[i] = {nullptr, i, 0};
        }
    }
    bool Before(bool opaque, bool coarse = false)
    {
        const ForwardSortContext context{items, nodes, coarse};
        return opaque ? CompareOpaqueEntries(context, entries[0], entries[1])
                      : CompareTransparentEntries(context, entries[0], entries[1]);
    }

    DrawNode nodes[2];
    RenderItem items[2];
    ForwardPassEntry entries[2];
    // Their addresses serve as pass pointers that are compared but not followed; as elements of
    // one array, the first has the lower address.
    int passes[2] = {};
};

// Each step changes one key so that entry 0 should come first; the entry
// indices are swapped (item 1 listed first) so that only the step decides.
struct Step
{
    const char* name;
    std::function<void(DrawNode* n, RenderItem* i, ForwardPassEntry* e, int* passes)> apply;
};

TEST_F(ForwardSortTest, EveryOpaqueStepDecidesInItsDirection)
{
    const Step steps[] = {
        {"sorting key", [](DrawNode* n, RenderItem*, ForwardPassEntry*, int*) { n[1].sortingKey = 1; }},
        {"queue", [](DrawNode*, RenderItem* i, ForwardPassEntry*, int*) { i[1].queueIndex = 1; }},
        {"first of item", [](DrawNode*, RenderItem*, ForwardPassEntry* e, int*) { e[0].passFlags |= 0x1000000; }},
        {"combined part", [](DrawNode* n, RenderItem*, ForwardPassEntry*, int*) { n[0].submeshCount = 1; }},
        {"coarse distance", [](DrawNode*, RenderItem* i, ForwardPassEntry*, int*)
         {
             // Distance keys are negative, so the greater key is the nearer object: -10 goes ahead
             // of -1000.
             i[0].distanceKey = -10.0f;
             i[1].distanceKey = -1000.0f;
         }},
        {"lightmap word", [](DrawNode* n, RenderItem*, ForwardPassEntry*, int*) { n[1].lightmapWord = 1; }},
        {"pass", [](DrawNode*, RenderItem*, ForwardPassEntry* e, int* p)
         {
             e[0].pass = reinterpret_cast<ShaderPass*>(&p[0]);
             e[1].pass = reinterpret_cast<ShaderPass*>(&p[1]);
         }},
        {"material key", [](DrawNode*, RenderItem* i, ForwardPassEntry*, int*) { i[0].materialKey = 0xFFFFFFFFu; }},
        {"pass index", [](DrawNode*, RenderItem*, ForwardPassEntry* e, int*) { e[1].passFlags |= 1; }},
        {"batch key", [](DrawNode*, RenderItem* i, ForwardPassEntry*, int*) { i[0].batchKey = 5; }},
        {"distance", [](DrawNode*, RenderItem* i, ForwardPassEntry*, int*)
         {
             i[0].distanceKey = -1.0f;
             i[1].distanceKey = -1.5f;
         }},
        {"tie-breaker", [](DrawNode* n, RenderItem*, ForwardPassEntry*, int*) { n[0].secondaryOrder = -1; }},
    };
    for (const Step& step : steps)
    {
        SetUp();
        DrawNode n[2];
        std::memset(static_cast<void*>(n), 0, sizeof(n));
        RenderItem it[2];
        std::memset(it, 0, sizeof(it));
        ForwardPassEntry e[2] = {{nullptr, 0, 0}, {nullptr, 1, 0}};
        step.apply(n, it, e, passes);
        // The sides are crossed over: the data that must win goes to slot 1, and entry 0 points at
        // item 1. The final tie on the item index would favour entry 1, so a true result shows
        // that the changed key was compared.
        nodes[1] = n[0];
        nodes[0] = n[1];
        items[1] = it[0];
        // The cleared copies both carry nodeIndex 0. Without these assignments the two items would
        // share node 0, and a step that changes a node key would compare that node with itself.
        items[1].nodeIndex = 1;
        items[0] = it[1];
        items[0].nodeIndex = 0;
        entries[0] = {e[0].pass, 1, e[0].passFlags};
        entries[1] = {e[1].pass, 0, e[1].passFlags};
        EXPECT_TRUE(Before(true, true)) << step.name;
        // The reversed question must be false, or the comparison would call both entries smaller
        // and break the strict order a sort needs.
        std::swap(entries[0], entries[1]);
        EXPECT_FALSE(Before(true, true)) << step.name;
    }
    // All keys equal: the item index ends the tie.
    SetUp();
    EXPECT_TRUE(Before(true));
    std::swap(entries[0], entries[1]);
    EXPECT_FALSE(Before(true));
}

TEST_F(ForwardSortTest, EveryTransparentStepDecidesInItsDirection)
{
    // Distance runs the other way than for opaque entries: -100 goes ahead of 0, since blending
    // needs the far surfaces drawn first. For the sorting key, the queue and the tie-breaker the
    // lower value still wins.
    const Step steps[] = {
        {"sorting key", [](DrawNode* n, RenderItem*, ForwardPassEntry*, int*) { n[1].sortingKey = 1; }},
        {"queue", [](DrawNode*, RenderItem* i, ForwardPassEntry*, int*) { i[1].queueIndex = 1; }},
        {"distance (farther first)", [](DrawNode*, RenderItem* i, ForwardPassEntry*, int*)
         { i[0].distanceKey = -100.0f; }},
        {"tie-breaker", [](DrawNode* n, RenderItem*, ForwardPassEntry*, int*) { n[1].secondaryOrder = 1; }},
        {"slot when materials differ", [](DrawNode*, RenderItem* i, ForwardPassEntry*, int*)
         {
             i[0].materialKey = 9;
             i[1].materialSlot = 1;
         }},
        {"first of item", [](DrawNode*, RenderItem*, ForwardPassEntry* e, int*) { e[0].passFlags |= 0x1000000; }},
        {"combined part", [](DrawNode* n, RenderItem*, ForwardPassEntry*, int*) { n[0].submeshCount = 1; }},
        {"lightmap word", [](DrawNode* n, RenderItem*, ForwardPassEntry*, int*) { n[1].lightmapWord = 1; }},
        {"pass", [](DrawNode*, RenderItem*, ForwardPassEntry* e, int* p)
         {
             e[0].pass = reinterpret_cast<ShaderPass*>(&p[0]);
             e[1].pass = reinterpret_cast<ShaderPass*>(&p[1]);
         }},
        {"material key", [](DrawNode*, RenderItem* i, ForwardPassEntry*, int*) { i[0].materialKey = 0xFFFFFFFFu; }},
        {"pass index", [](DrawNode*, RenderItem*, ForwardPassEntry* e, int*) { e[1].passFlags |= 1; }},
    };
    for (const Step& step : steps)
    {
        SetUp();
        DrawNode n[2];
        std::memset(static_cast<void*>(n), 0, sizeof(n));
        RenderItem it[2];
        std::memset(it, 0, sizeof(it));
        ForwardPassEntry e[2] = {{nullptr, 0, 0}, {nullptr, 1, 0}};
        step.apply(n, it, e, passes);
        nodes[1] = n[0];
        nodes[0] = n[1];
        items[1] = it[0];
        items[1].nodeIndex = 1;
        items[0] = it[1];
        items[0].nodeIndex = 0;
        entries[0] = {e[0].pass, 1, e[0].passFlags};
        entries[1] = {e[1].pass, 0, e[1].passFlags};
        EXPECT_TRUE(Before(false)) << step.name;
        std::swap(entries[0], entries[1]);
        EXPECT_FALSE(Before(false)) << step.name;
    }
}

TEST_F(ForwardSortTest, CoarseFrontToBackPutsTheNearerObjectFirst)
{
    // Item 0 is the far one. With coarse grouping the distance outranks the batch key, so its key
    // of 2 no longer helps it and item 1 goes first.
    items[0].distanceKey = -1000.0f;
    items[1].distanceKey = -10.0f;
    // Without coarse grouping the higher batch key of the far item decides first.
    items[0].batchKey = 2;
    EXPECT_TRUE(Before(true, false));
    EXPECT_FALSE(Before(true, true));
}

TEST_F(ForwardSortTest, EntriesOfOneTransparentItemKeepPassOrder)
{
    // All three entries name item 0, so distance, material and node keys are equal and the flags
    // decide. The entry marked 0x1000000 is the first of its item and has index 0; indices 1 and 2
    // follow in rising order.
    ForwardPassEntry list[3] = {{nullptr, 0, 2}, {nullptr, 0, 0x1000000}, {nullptr, 0, 1}};
    const ForwardSortContext context{items, nodes, false};
    SortForwardEntries(list, 3, context, false);
    EXPECT_EQ(list[0].passFlags & 0xFF, 0u);
    EXPECT_EQ(list[1].passFlags & 0xFF, 1u);
    EXPECT_EQ(list[2].passFlags & 0xFF, 2u);
}

// A NaN distance must not break the ordering the sort relies on: NaN keys go
// after every number, finite keys keep their order.
TEST(ForwardSortNaNTest, NaNDistancesSortAfterEveryNumberInBothOrders)
{
    const uint32_t count = 600;
    std::vector<DrawNode> nodes(count);
    std::memset(static_cast<void*>(nodes.data()), 0, sizeof(DrawNode) * count);
    std::vector<RenderItem> items(count);
    std::vector<ForwardPassEntry> entries(count);
    std::mt19937 random(7);
    for (uint32_t i = 0; i < count; ++i)
    {
        std::memset(&items[i], 0, sizeof(RenderItem));
        items[i].nodeIndex = i;
        // Every third key is NaN, 200 in all, and the other 400 are drawn from 50 values, which
        // gives many ties. A plain less-than treats NaN as equal to everything: 1 and 2 would both
        // tie with NaN although 1 is below 2, and a sort working with such an order may return a
        // wrong arrangement.
        items[i].distanceKey = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN() : float(random() % 50);
        entries[i] = {nullptr, i, 0};
    }
    for (bool opaque : {true, false})
        for (bool coarse : {false, true})
        {
            std::shuffle(entries.begin(), entries.end(), random);
            const ForwardSortContext context{items.data(), nodes.data(), coarse};
            SortForwardEntries(entries.data(), count, context, opaque);
            bool seenNaN = false;
            for (uint32_t i = 0; i < count; ++i)
            {
                const float d = items[entries[i].itemIndex].distanceKey;
                if (std::isnan(d))
                {
                    seenNaN = true;
                }
                else
                {
                    EXPECT_FALSE(seenNaN) << "a number after a NaN at " << i;
                }
                if (i > 0)
                {
                    // Neighbours may tie, so the check is that the later one does not sort ahead,
                    // not that the earlier one does.
                    EXPECT_FALSE(opaque ? CompareOpaqueEntries(context, entries[i], entries[i - 1])
                                        : CompareTransparentEntries(context, entries[i], entries[i - 1]));
                }
            }
        }
}

// The sort keys each entry once into a packed key; whatever the spread of the
// keys, it must give the comparison's order, ties included. Every trial picks
// for each field whether it is equal for all, takes a few values (many ties)
// or any value (full width), so that the packed keys range from one word to
// the widest.
TEST(ForwardSortPackedKeyTest, OpaqueSortGivesTheComparisonsOrder)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    // Edge values for packing floats into integer bits: NaN with either sign, infinities, the
    // smallest and largest magnitudes. -0.0f and 0.0f compare equal although their bits differ, so
    // keys made from the raw bits would part what a float comparison ties.
    const float distances[] = {kNaN, -kNaN, std::numeric_limits<float>::signaling_NaN(), -0.0f, 0.0f, kInf, -kInf,
                               -1.0f, -1.0f, -10.0f, -1000.0f, 1.0f, std::numeric_limits<float>::denorm_min(),
                               -std::numeric_limits<float>::max()};
    static int passObjects[4];
    std::mt19937 random(2024);
    // 0: equal for all, 1: a few values, 2: any value.
    auto pick = [&](int spread, uint32_t few, uint32_t any) -> uint32_t
    {
        if (spread == 0)
            return few;
        if (spread == 1)
            return random() % 2 ? few : any;
        return random();
    };
    for (int trial = 0; trial < 70; ++trial)
    {
        // First each field alone with a few values, then all equal, all any, and mixes.
        int spread[12];
        // Trials 0 to 11 give one slot spread 1 and the rest 0, trial 12 has all at 0, trial 13
        // all at 2, and the remaining 56 are random. Slots 0 to 4 belong to nodes, 5 to 8 to
        // items, 9 and 10 to passes, 11 to the shuffle.
        for (int k = 0; k < 12; ++k)
            spread[k] = trial < 12 ? (k == trial ? 1 : 0) : trial == 12 ? 0 : trial == 13 ? 2 : int(random() % 3);
        const uint32_t nodeCount = 1 + random() % 400;
        const uint32_t itemCount = 1 + random() % 900;
        std::vector<DrawNode> nodes(nodeCount);
        std::memset(static_cast<void*>(nodes.data()), 0, sizeof(DrawNode) * nodeCount);
        for (DrawNode& node : nodes)
        {
            // The two values change places depending on whether they are read as signed or
            // unsigned, so packing with the wrong sign handling shows up as a wrong order.
            node.sortingKey = pick(spread[0], 0x80008000u, 0x7FFF0000u);
            node.lightmapWord = pick(spread[1], 0xFFFFFFFFu, 3u);
            node.secondaryOrder = int16_t(pick(spread[2], 0u, 0xFFFFu));
            if (spread[3] != 0 && random() % 3 == 0)
            {
                node.submeshCount = uint16_t(1 + random() % 2);
                node.firstSubmesh = uint16_t(pick(spread[3], 0u, 7u));
            }
            node.meshDrawKey = int32_t(pick(spread[4], 5u, 0x80000000u));
        }
        std::vector<RenderItem> items(itemCount);
        std::vector<ForwardPassEntry> entries;
        for (uint32_t i = 0; i < itemCount; ++i)
        {
            RenderItem& item = items[i];
            std::memset(&item, 0, sizeof(item));
            item.nodeIndex = random() % nodeCount;
            item.queueIndex = int16_t(pick(spread[5], 2000u, 0x8000u));
            item.materialKey = pick(spread[6], 0u, 0xFFFFFFFFu);
            item.batchKey = pick(spread[7], 0x10000u, 0x10001u);
            item.distanceKey = spread[8] == 0   ? -5.0f
                               : spread[8] == 1 ? distances[random() % std::size(distances)]
                                                : -float(random() % 100000) * 0.25f;
            // Up to three passes per item, listed as the preparation lists them.
            const uint32_t passCount = 1 + random() % 3;
            for (uint32_t p = 0; p < passCount; ++p)
            {
                // These pointers are compared, not followed. Spread 2 shifts a 32-bit value by 0
                // to 32 places, so the significant bits can lie anywhere in a 64-bit pointer.
                ShaderPass* pass = nullptr;
                if (spread[9] == 1)
                    pass = reinterpret_cast<ShaderPass*>(&passObjects[random() % 4]);
                else if (spread[9] == 2)
                    pass = reinterpret_cast<ShaderPass*>(uintptr_t(random()) << (random() % 33));
                // The mask keeps the index in its byte; the higher bits of a random value would
                // otherwise spill into the flags that are added next.
                const uint32_t index = (spread[10] == 0 ? p : pick(spread[10], p, random() % 256)) & 0xFFu;
                entries.push_back({pass, i, index | (p == 0 ? kForwardPassFirstOfItem : 0u) |
                                                (passCount > 1 ? kForwardPassItemHasSeveral : 0u)});
            }
        }
        // Half the trials list the entries out of item order.
        if (spread[11] != 0)
            std::shuffle(entries.begin(), entries.end(), random);
        for (bool coarse : {false, true})
        {
            const ForwardSortContext context{items.data(), nodes.data(), coarse};
            auto before = [&](const ForwardPassEntry& a, const ForwardPassEntry& b)
            { return CompareOpaqueEntries(context, a, b); };
            std::vector<ForwardPassEntry> expected = entries;
            std::sort(expected.begin(), expected.end(), before);
            std::vector<ForwardPassEntry> sorted = entries;
            SortForwardEntries(sorted.data(), uint32_t(sorted.size()), context, true);
            ASSERT_EQ(sorted.size(), expected.size());
            // Neither entry may sort ahead of the other, which accepts tied entries in either
            // arrangement. This alone would not notice an entry overwritten by one that ties with
            // it, hence the second check by content.
            for (size_t i = 0; i < sorted.size(); ++i)
                ASSERT_TRUE(!before(sorted[i], expected[i]) && !before(expected[i], sorted[i]))
                    << "trial " << trial << " coarse " << coarse << ": entry " << i << " is item "
                    << sorted[i].itemIndex << " pass " << (sorted[i].passFlags & 0xFF) << ", the comparison puts item "
                    << expected[i].itemIndex << " pass " << (expected[i].passFlags & 0xFF) << " there";
            // Nothing lost or doubled on the way.
            auto identity = [](const ForwardPassEntry& a, const ForwardPassEntry& b)
            {
                return std::tie(a.itemIndex, a.passFlags, a.pass) < std::tie(b.itemIndex, b.passFlags, b.pass);
            };
            std::sort(sorted.begin(), sorted.end(), identity);
            std::sort(expected.begin(), expected.end(), identity);
            for (size_t i = 0; i < sorted.size(); ++i)
                ASSERT_FALSE(identity(sorted[i], expected[i]) || identity(expected[i], sorted[i])) << trial;
        }
    }
}

ActiveLight MakeLight(int32_t type, Vector3 position, float range)
{
    ActiveLight light;
    std::memset(static_cast<void*>(&light), 0, sizeof(light));
    light.type = type;
    light.position = position;
    light.range = range;
    return light;
}

TEST(AddShadowLightTest, RecordsAreWidenedNotDuplicatedAndFarLocalLightsSkipped)
{
    Matrix4x4 view;
    std::memset(&view, 0, sizeof(view));
    view.Get(2, 2) = -1.0f; // depth = z
    DynamicArray<ShadowLightRecord> records{MemoryCategory(2)};
    ActiveLight sun = MakeLight(kLightDirectional, {0, 0, 500}, 0);
    // The nearest point of a local light counts: 40 - 15 = 25 lies within the limit of 50, so this
    // light gets a record, while 80 - 15 = 65 for the spot light does not. The directional light
    // is recorded although it stands at 500, as its position has no bearing on what it lights.
    ActiveLight near = MakeLight(kLightPoint, {0, 0, 40}, 15);
    ActiveLight far = MakeLight(kLightSpot, {0, 0, 80}, 15);
    AddShadowLight(sun, AABB({0, 0, 0}, {1, 1, 1}), view, 50.0f, records);
    // A box is given by centre and half size. The first spans x from -1 to 1 and the second from 4
    // to 6, so the sun's single record grows to -1 to 6; in y the second box is the larger and
    // sets -2.
    AddShadowLight(sun, AABB({5, 0, 0}, {1, 2, 1}), view, 50.0f, records);
    AddShadowLight(near, AABB({0, 0, 0}, {1, 1, 1}), view, 50.0f, records);
    AddShadowLight(far, AABB({0, 0, 0}, {1, 1, 1}), view, 50.0f, records);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].light, &sun);
    EXPECT_EQ(records[0].receiverMin.x, -1.0f);
    EXPECT_EQ(records[0].receiverMax.x, 6.0f);
    EXPECT_EQ(records[0].receiverMin.y, -2.0f);
    EXPECT_EQ(records[1].light, &near);
}

} // namespace

namespace
{

TEST(ForwardDrawJobsTest, EntriesSplitIntoJobsOfAtLeast128)
{
    struct Case
    {
        uint32_t entries, workers;
        bool single;
        std::vector<uint32_t> sizes;
    };
    // The share per worker is raised to at least 128 entries: 300 over 4 workers would be 75 each,
    // so the result is two jobs of 128 and one of 44. For 1000 entries the size is 251 and the
    // last job takes the 247 left. No entries still give one empty job, and single puts everything
    // into one.
    const Case cases[] = {
        {300, 4, false, {128, 128, 44}},
        {1000, 4, false, {251, 251, 251, 247}},
        {0, 4, false, {0}},
        {1000, 4, true, {1000}},
        {100, 1, false, {100}},
    };
    DynamicArray<ForwardDrawJobRange> jobs{MemoryCategory(2)};
    for (const Case& c : cases)
    {
        SplitForwardDrawJobs(c.entries, c.workers, c.single, 7, 2501, jobs);
        std::vector<uint32_t> sizes;
        for (const ForwardDrawJobRange& job : jobs)
        {
            sizes.push_back(job.endEntry - job.firstEntry);
            EXPECT_EQ(job.callbackCursor, 7u);
            EXPECT_EQ(job.currentQueue, 2501);
            EXPECT_EQ(job.isLast, &job == &jobs[jobs.size() - 1]);
        }
        EXPECT_EQ(sizes, c.sizes) << c.entries << " on " << c.workers;
    }
}

TEST(ForwardDrawJobsTest, CallbackCursorsPartitionTheExtraNodesAcrossJobs)
{
    // 300 sorted transparent entries: queues 2501 up to entry 199, then 3000,
    // then 3100; extra nodes at queues 2600, 3000 and 4000 (node indices 50..52).
    std::vector<int32_t> queues(300, 2501);
    for (uint32_t i = 200; i < 260; ++i)
        queues[i] = 3000;
    for (uint32_t i = 260; i < 300; ++i)
        queues[i] = 3100;
    const int32_t extra[] = {2600, 3000, 4000};
    DynamicArray<ForwardDrawJobRange> jobs{MemoryCategory(2)};
    SplitForwardDrawJobs(300, 4, false, 50, 2501, jobs);
    // Must come from the same entry and worker counts as the split, since it fixes where the jobs
    // start: entries 0, 128 and 256.
    const uint32_t perJob = ForwardEntriesPerJob(300, 4);
    AssignCallbackCursors(jobs, queues.data(), 300, perJob, extra, 3, 50, 2501, false);
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].callbackCursor, 50u);
    EXPECT_EQ(jobs[1].callbackCursor, 50u) << "entry 128 is still below the first extra node's queue";
    EXPECT_EQ(jobs[1].currentQueue, 2501);
    // Job 1 covers entries 128 to 255 and meets queue 3000 at entry 200, which uses up nodes 50
    // and 51. Job 2 starts at entry 256 with node 52, whose queue of 4000 is above that of all
    // entries.
    EXPECT_EQ(jobs[2].callbackCursor, 52u) << "job 2 starts past the 2600 and 3000 nodes job 1 called";
    EXPECT_EQ(jobs[2].currentQueue, 3000);

    // Suppressed callbacks: no cursor ever moves.
    SplitForwardDrawJobs(300, 4, false, 50, 2501, jobs);
    // The jobs were split afresh because the first assignment moved job 2 to node 52; with the
    // last argument true, all cursors stay at 50.
    AssignCallbackCursors(jobs, queues.data(), 300, perJob, extra, 3, 50, 2501, true);
    for (const ForwardDrawJobRange& job : jobs)
        EXPECT_EQ(job.callbackCursor, 50u);
}

// ObjectLightList reads its light pointers from the memory right behind it, perPixelLightCount of
// them. The array therefore has to follow the list directly, and copying the struct copies both.
struct TwoLights
{
    ObjectLightList list;
    const ActiveLight* lights[2];
};

TEST(ForwardDrawJobsTest, LightListsCompareTheirLightsAndFadesWithAnEpsilon)
{
    // Both lights have the same content, so lists that differ in a light differ in its address
    // alone: below, putting &a in place of &b is enough to make them unequal.
    ActiveLight a{};
    ActiveLight b{};
    TwoLights x{};
    x.list.perPixelLightCount = 2;
    x.lights[0] = &a;
    x.lights[1] = &b;
    x.list.pixelFade = 0.5f;
    TwoLights y = x;
    EXPECT_TRUE(ObjectLightList::Equals(x.list, y.list));
    y.list.pixelFade = 0.5f + kLightListFadeEpsilon / 2;
    EXPECT_TRUE(ObjectLightList::Equals(x.list, y.list));
    y.list.pixelFade = 0.5f + kLightListFadeEpsilon * 4;
    EXPECT_FALSE(ObjectLightList::Equals(x.list, y.list));
    y = x;
    y.lights[1] = &a;
    EXPECT_FALSE(ObjectLightList::Equals(x.list, y.list));
    y = x;
    y.list.mainLight = &a;
    EXPECT_FALSE(ObjectLightList::Equals(x.list, y.list));
}

} // namespace

namespace
{

TEST(ShadowKeywordsTest, TheKeywordBitsFollowLightTypeKindQualityAndScreenSpace)
{
    struct Case
    {
        int32_t type, kind, quality;
        bool screenSpace, soft;
        uint32_t bits;
    };
    // In these rows bit 5 marks directional and spot lights, bit 7 point lights, and bit 6
    // replaces bit 5 in screen space. Bit 9 appears for a directional light of kind 2, bit 8 for
    // kind 2 with soft set; soft has no effect with kind 1, as the third and last rows show.
    const Case cases[] = {
        {kLightDirectional, 2, 1, false, true, (1u << 8) | (1u << 9) | (1u << 5)},
        {kLightDirectional, 2, 1, true, false, (1u << 9) | (1u << 6)},
        {kLightDirectional, 1, 0, false, true, 1u << 5},
        {kLightDirectional, 0, 1, false, false, 1u << 5},
        {kLightPoint, 2, 1, false, true, (1u << 8) | (1u << 7)},
        {kLightSpot, 1, 1, false, true, 1u << 5},
    };
    for (const Case& c : cases)
    {
        // Starting with all bits set shows both sides: stale keyword bits must be cleared, while
        // bits outside the mask must survive.
        uint32_t word = 0xFFFFFFFFu;
        SetShadowKeywords(word, c.type, c.kind, c.quality, c.screenSpace, c.soft);
        EXPECT_EQ(word & kShadowKeywordMask, c.bits) << c.type << c.kind << c.quality << c.screenSpace << c.soft;
        EXPECT_EQ(word | kShadowKeywordMask, 0xFFFFFFFFu) << "other bits stay";
        ClearShadowKeywords(word);
        EXPECT_EQ(word & kShadowKeywordMask, 0u);
    }
    // All the conditions hold here; each line after it breaks one, such as the fourth argument
    // being 1 in place of 2, or the last one 0.
    EXPECT_TRUE(SoftShadowsAllowed(true, true, false, 2, 50.0f));
    EXPECT_FALSE(SoftShadowsAllowed(false, true, false, 2, 50.0f));
    EXPECT_FALSE(SoftShadowsAllowed(true, false, false, 2, 50.0f));
    EXPECT_FALSE(SoftShadowsAllowed(true, true, true, 2, 50.0f));
    EXPECT_FALSE(SoftShadowsAllowed(true, true, false, 1, 50.0f));
    EXPECT_FALSE(SoftShadowsAllowed(true, true, false, 2, 0.0f));
}

} // namespace

namespace
{

// Holds the switches the hooks obey and what they record. The hooks are lambdas without captures,
// so they reach this state through Calls, and the test resets it before each case.
struct ShadowCalls
{
    int made = 0;
    AABB bounds;
    bool cacheMain = false;
    bool makeMain = false;
};
ShadowCalls& Calls()
{
    static ShadowCalls calls;
    return calls;
}
int g_ShadowMap = 0;
ActiveLight g_Main{};
ActiveLight g_Other{};

TEST(PrepareShadowLightsTest, CachedDataIsReusedAndNeitherCachedNorNewGivesNoMainLight)
{
    ForwardShadowHooks saved = GetForwardShadowHooks();
    ForwardShadowHooks& hooks = GetForwardShadowHooks();
    hooks.findCachedShadowData = [](const CameraView*, const ActiveLight& light) -> void*
    { return (&light == &g_Main && Calls().cacheMain) || &light == &g_Other ? &g_ShadowMap : nullptr; };
    hooks.prepareShadowCasters = [](const RenderLoopCullResults&, const ActiveLight&, const AABB& bounds) -> void*
    {
        ++Calls().made;
        Calls().bounds = bounds;
        return Calls().makeMain ? &g_ShadowMap : nullptr;
    };
    hooks.cachedShadowMap = [](void* cached) { return cached; };
    hooks.cachedViewMatrix = [](void*)
    {
        Matrix4x4 m;
        std::memset(&m, 0, sizeof(m));
        m.Get(0, 0) = 7.0f;
        return m;
    };
    struct Case
    {
        bool cached, made;
        bool main;
        int casterPreparations;
    };
    // The columns are cached, made, main light returned, caster preparations. A cached map saves
    // the preparation; without one it runs once, and the main light is kept only if that yields a
    // map.
    const Case cases[] = {{true, false, true, 0}, {false, true, true, 1}, {false, false, false, 1}};
    for (const Case& c : cases)
    {
        Calls() = ShadowCalls();
        Calls().cacheMain = c.cached;
        Calls().makeMain = c.made;
        ForwardPassData* data = NewTagged<ForwardPassData>(MemoryCategory(2));
        data->mainShadow.light = &g_Main;
        data->mainShadow.receiverMin = Vector3(0, 0, 0);
        data->mainShadow.receiverMax = Vector3(2, 2, 2);
        ShadowLightRecord other;
        other.light = &g_Other;
        data->shadowLights.PushBack(other);
        const ActiveLight* main = PrepareShadowLights(*data, &g_Main, RenderLoopCullResults());
        EXPECT_EQ(main, c.main ? &g_Main : nullptr) << c.cached << c.made;
        EXPECT_EQ(Calls().made, c.casterPreparations) << "a cached map renders no casters";
        // A map that was just prepared is not stored here: the texture is set from a cached map
        // alone, so it stays null in the second case.
        EXPECT_EQ(data->mainShadow.texture, c.cached ? &g_ShadowMap : nullptr);
        if (c.casterPreparations)
        {
            EXPECT_LT(Calls().bounds.GetMin().x, 0.0f) << "receiver bounds widened";
            EXPECT_GT(Calls().bounds.GetMax().x, 2.0f);
        }
        EXPECT_EQ(data->shadowLights[0].viewMatrix.Get(0, 0), 7.0f);
        data->Release(MemoryCategory(2));
    }
    // The table is global, so later tests would otherwise call these lambdas. EXPECT checks carry
    // on after a failure; an ASSERT added above would return early and skip this line.
    GetForwardShadowHooks() = saved;
}

} // namespace
