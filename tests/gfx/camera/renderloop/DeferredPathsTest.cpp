/*
 * Checks the per-object decisions of the deferred geometry and motion paths on plain values:
 * stencil reference, shadow range, job split, motion records and sort order. Cases that need a
 * node start from Node(), change a few fields and call one free function. The last test instead
 * drives an ObjectDrawState against a NullGraphicsDevice and reads the device's built-in vectors;
 * its calls share one state, so their order matters.
 */
#include "../../../support/LogCapture.h"
#include "gfx/camera/renderloop/DeferredPaths.h"
#include "gfx/camera/renderloop/ObjectDrawState.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RenderableBase.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Neutral starting node. Everything is zeroed so that a field the test does not set cannot sway a
// result; the all-ones lightmapWord means no lightmap, and equal current and previous matrices
// mean the object has not moved.
DrawNode Node()
{
    DrawNode node;
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    node.lightmapWord = 0xFFFFFFFFu;
    node.worldMatrix.SetIdentity();
    node.previousWorldMatrix.SetIdentity();
    return node;
}

TEST(DeferredPathDecisions, GeometryStencilReferencePerObject)
{
    LightChannelMap channels{};
    // Only layer 5 is in the mask, so the last row gains the 8 that the layer 0 rows lack.
    LightMaskToChannels(channels, 1u << 5);
    struct Case
    {
        bool lightmapped, probeLit, inRange;
        int32_t layer, reference;
    };
    // The 64 appears only for a node with neither a lightmap nor probe usage; being out of shadow
    // range adds 32. The last row is lightmapped, out of range and on layer 5: 128 + 32 + 8 = 168.
    const Case cases[] = {
        {false, false, true, 0, 128 | 64}, {true, false, true, 0, 128},     {false, true, true, 0, 128},
        {false, false, false, 0, 128 | 64 | 32}, {true, false, false, 5, 128 | 32 | 8},
    };
    for (const Case& c : cases)
    {
        DrawNode node = Node();
        if (c.lightmapped)
            node.lightmapWord = 3;
        if (c.probeLit)
            node.typeWord |= 1u << kProbeUsageShift;
        EXPECT_EQ(GeometryStencilReference(node, c.inRange, channels, c.layer), c.reference);
    }
    const StencilStateDescription s = GeometryStencilState();
    // 0xEF leaves out bit 16, so geometry draws keep whatever that stencil bit held. None of the
    // references above contains it.
    EXPECT_EQ(s.writeMask, 0xEF);
    EXPECT_EQ(s.readMask, 0xFF);
    EXPECT_EQ(s.front.function, 8);
    EXPECT_EQ(s.front.passOperation, 2);
    EXPECT_EQ(s.back.passOperation, 2);
}

TEST(DeferredPathDecisions, OutsideTheShadowDistanceOnlyWithTheWholeExtent)
{
    Matrix4x4 view;
    view.SetIdentity();
    DrawNode node = Node();
    // With an identity view the extent along the depth axis is 2, so the item at 11 begins at 9
    // and the one at 13 begins at 11, past the limit of 10.
    node.worldBounds = AABB(Vector3(0, 0, 0), Vector3(1, 1, 2));
    RenderItem item{};
    item.depthKey = 11.0f;
    EXPECT_TRUE(InShadowRange(item, node, view, 10.0f)) << "its near end (9) is inside";
    item.depthKey = 13.0f;
    EXPECT_FALSE(InShadowRange(item, node, view, 10.0f));
    item.depthKey = 5.0f;
    EXPECT_TRUE(InShadowRange(item, node, view, 10.0f));
}

TEST(DeferredPathDecisions, GeometryJobsSplitLikeTheForwardJobs)
{
    struct Case
    {
        uint32_t items, jobs;
        std::vector<uint32_t> sizes;
    };
    // The sizes fit a chunk of items / jobs + 1 with a floor of 128. 1000 items give 251, and
    // three of those leave 247; 300 items would give 76, so 128 applies and only three ranges
    // result. No items still yield one empty range.
    const Case cases[] = {{300, 4, {128, 128, 44}}, {1000, 4, {251, 251, 251, 247}}, {0, 4, {0}}, {50, 1, {50}}};
    for (const Case& c : cases)
    {
        DynamicArray<GBufferJobRange> ranges{MemoryCategory(2)};
        SplitGBufferJobs(c.items, c.jobs, ranges);
        std::vector<uint32_t> sizes;
        for (const GBufferJobRange& r : ranges)
            sizes.push_back(r.end - r.first);
        EXPECT_EQ(sizes, c.sizes) << c.items << " items";
    }
}

TEST(DeferredPathDecisions, MotionRecordsForMovedForcedOrOwnPassObjects)
{
    struct Case
    {
        uint32_t mode;
        uint32_t drawFlags;
        bool moved, ownPass, record;
    };
    // With neither mode bit set, movement, an own pass and the 0x200 draw flag are all ignored.
    // Mode 0x400 needs one of those three; 0x800 records even a still object.
    const Case cases[] = {
        {0, 0, true, true, false},        {0x400, 0, false, false, false}, {0x800, 0, false, false, true},
        {0x400, 0, true, false, true},    {0x400, 0, false, true, true},   {0x400, 0x200, false, false, true},
        {0, 0x200, false, false, false},
    };
    for (const Case& c : cases)
    {
        DrawNode node = Node();
        node.typeWord = c.mode;
        node.drawFlags = c.drawFlags;
        // previousWorldMatrix stays the identity, so a shift of 0.01 already counts as movement.
        if (c.moved)
            node.worldMatrix.SetTranslate(Vector3(0, 0.01f, 0));
        EXPECT_EQ(NeedsMotionRecord(node, c.ownPass), c.record)
            << std::hex << c.mode << " " << c.drawFlags << " moved " << c.moved;
    }
}

TEST(DeferredPathDecisions, CompareDeferredItemsStepByStep)
{
    // Each step makes the previous key equal before it changes the next one, so the order of the
    // steps is the order of precedence. Moving a step would let an earlier key decide.
    DrawNode nodes[2] = {Node(), Node()};
    const DeferredSortContext context{nodes, true, true};
    RenderItem a{}, b{};
    a.nodeIndex = 0;
    b.nodeIndex = 1;
    auto before = [&] { return CompareDeferredItems(context, a, b); };
    auto after = [&] { return CompareDeferredItems(context, b, a); };
    nodes[0].sortingKey = 1;
    nodes[1].sortingKey = 2;
    EXPECT_TRUE(before());
    nodes[1].sortingKey = 1;
    a.queueIndex = 2001;
    b.queueIndex = 2000;
    EXPECT_TRUE(after());
    b.queueIndex = 2001;
    // Coarse distance groups: the top byte of the key's bits.
    a.distanceKey = -1000.0f;
    b.distanceKey = -10.0f;
    // As bits, -1000 is 0xC47A0000 and -10 is 0xC1200000, so the top bytes 0xC4 and 0xC1 differ.
    // Only a strict order is required here, not which item leads.
    EXPECT_NE(before(), after());
    b.distanceKey = a.distanceKey;
    nodes[0].lightmapWord = 1;
    nodes[1].lightmapWord = 2;
    EXPECT_TRUE(before());
    nodes[1].lightmapWord = 1;
    // As an unsigned number this would be 4294967291 and sort after 3.
    a.materialKey = uint32_t(-5);
    b.materialKey = 3;
    EXPECT_TRUE(before()) << "material keys compare signed";
    b.materialKey = a.materialKey;
    a.batchKey = 1;
    b.batchKey = 9;
    EXPECT_TRUE(after()) << "batch keys descending";
    b.batchKey = 1;
    nodes[0].secondaryOrder = 1;
    nodes[1].secondaryOrder = 7;
    EXPECT_TRUE(after()) << "tie-breaker descending";
    // With the last flag off, secondaryOrder 1 against 7 no longer counts, and the items must
    // compare as equivalent in both directions.
    const DeferredSortContext noTie{nodes, true, false};
    EXPECT_FALSE(CompareDeferredItems(noTie, a, b));
    EXPECT_FALSE(CompareDeferredItems(noTie, b, a));
}

TEST(DeferredPathDecisions, LightmapScaleOffsetsGoToTheDeviceOnlyWhenTheyChange)
{
    NullGraphicsDevice device;
    ShaderGlobalState passContext;
    Vector4* vectors = device.GetBuiltinValues().vectors;
    ForwardDrawJobStats stats;
    ObjectDrawState state(passContext, device, nullptr, &stats);
    DrawNode unlit = Node();
    unlit.lightmapScaleOffsets[0] = Vector4(9, 9, 9, 9);
    state.Lightmap(unlit);
    EXPECT_EQ(vectors[kDeviceVectorLightmapScaleOffset].x, 1.0f) << "no lightmap: (1, 1, 0, 0)";
    EXPECT_EQ(vectors[kDeviceVectorDynamicLightmapScaleOffset].z, 0.0f);
    // A second unlit object sends nothing.
    vectors[kDeviceVectorLightmapScaleOffset] = Vector4(7, 7, 7, 7);
    // The 7s were written behind the state's back, so they survive only if this call sends
    // nothing.
    state.Lightmap(unlit);
    EXPECT_EQ(vectors[kDeviceVectorLightmapScaleOffset].x, 7.0f);
    EXPECT_EQ(stats.lightmapSends, 1u);

    DrawNode lit = unlit;
    lit.lightmapWord = 3;
    lit.lightmapScaleOffsets[0] = Vector4(0.5f, 0.5f, 0.25f, 0);
    lit.lightmapScaleOffsets[1] = Vector4(2, 2, 0, 0);
    state.Lightmap(lit);
    EXPECT_EQ(vectors[kDeviceVectorLightmapScaleOffset].z, 0.25f);
    EXPECT_EQ(vectors[kDeviceVectorDynamicLightmapScaleOffset].x, 2.0f);
    // A statically batched part draws with its combined mesh's own coordinates.
    DrawNode batched = lit;
    // The node still has its lightmapWord and its own scale of 0.5, yet the identity scale must be
    // sent.
    batched.submeshCount = 2;
    state.Lightmap(batched);
    EXPECT_EQ(vectors[kDeviceVectorLightmapScaleOffset].x, 1.0f);
}

} // namespace
