/*
 * Checks draw ordering, batch keys, light channels, probe blocks and the device states a render
 * loop sends. The ordering tests build nodes and items that tie by default, then upset one or more
 * keys and call the comparison in both directions. The device tests share a fixture that makes a
 * recording device current for the thread, run one setup function, and compare the recorded
 * argument text with text made from the expected structure. Because that text is compared whole,
 * an extra call of the same name fails as surely as a wrong value.
 */
#include "gfx/camera/renderloop/RenderLoopUtilities.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RenderableBase.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

// The bytes are cleared after construction, so whatever the constructor set is gone and two nodes
// tie on the fields a case leaves alone. The sorting key has to be written after the clearing, or
// it would be lost.
DrawNode Node(uint32_t sortingKey = kDefaultSortingKey)
{
    DrawNode node;
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    node.sortingKey = sortingKey;
    return node;
}

RenderItem Item(uint32_t nodeIndex, int16_t queue = 2000)
{
    RenderItem item{};
    item.nodeIndex = nodeIndex;
    item.queueIndex = queue;
    return item;
}

// Gives a value the same text form the recording device is compared in, so expected and recorded
// arguments can be matched as strings.
template <class T> std::string Hex(const T& value)
{
    return test_support::ArgumentText(value);
}

// Two nodes; item a on node 0 and b on node 1 unless a case says otherwise.
struct PairCase
{
    const char* what;
    // A plain function pointer, so the case lambdas cannot capture; they work only through the
    // nodes, the items and the bucket switch passed by reference.
    void (*setUp)(DrawNode (&nodes)[2], RenderItem& a, RenderItem& b, bool& buckets);
    // Expected result of comparing a with b; bFirst is the same with the arguments swapped. Both
    // false means a tie.
    bool aFirst;
    bool bFirst;
};

TEST(RenderItemOrder, TheEightStepsDecideInTheirOrder)
{
    const PairCase cases[] = {
        {"sorting key ascending",
         [](DrawNode(&n)[2], RenderItem& a, RenderItem& b, bool&)
         {
             // The queues point the other way (1 before 9), so b can only come first if the
             // sorting key 4 against 5 is looked at before them.
             n[0].sortingKey = 5;
             n[1].sortingKey = 4;
             a.queueIndex = 1;
             b.queueIndex = 9;
         },
         false, true},
        {"queue ascending, signed",
         [](DrawNode(&)[2], RenderItem& a, RenderItem& b, bool&)
         {
             // Read as unsigned 16 bits, -3 would be 65533 and sort after 2.
             a.queueIndex = -3;
             b.queueIndex = 2;
         },
         true, false},
        {"a combined-mesh part before a plain node",
         [](DrawNode(&n)[2], RenderItem& a, RenderItem& b, bool&)
         {
             // Only b's node has sub-meshes. Its material key 99 would put it last, so b coming
             // first shows that this step precedes the material key.
             n[1].submeshCount = 2;
             a.materialKey = 0;
             b.materialKey = 99;
         },
         false, true},
        {"two parts: material key first",
         [](DrawNode(&n)[2], RenderItem& a, RenderItem& b, bool&)
         {
             // The draw keys 1 and 9 favour a while the material keys 7 and 3 favour b, which
             // fixes the order of these two steps.
             n[0].submeshCount = n[1].submeshCount = 1;
             n[0].meshDrawKey = 1;
             n[1].meshDrawKey = 9;
             a.materialKey = 7;
             b.materialKey = 3;
         },
         false, true},
        {"two parts: then the signed draw key",
         [](DrawNode(&n)[2], RenderItem& a, RenderItem& b, bool&)
         {
             n[0].submeshCount = n[1].submeshCount = 1;
             n[0].meshDrawKey = -1;
             n[1].meshDrawKey = 1;
             a.materialKey = b.materialKey = 3;
         },
         true, false},
        {"two parts: then the first sub-mesh",
         [](DrawNode(&n)[2], RenderItem&, RenderItem&, bool&)
         {
             n[0].submeshCount = n[1].submeshCount = 1;
             n[0].firstSubmesh = 4;
             n[1].firstSubmesh = 2;
         },
         false, true},
        {"depth buckets only when asked: off, lightmap decides",
         [](DrawNode(&n)[2], RenderItem& a, RenderItem& b, bool&)
         {
             // The next case repeats these values with buckets on and gets the opposite order.
             a.distanceKey = 100.0f;
             b.distanceKey = 1.0f;
             n[0].lightmapWord = 1;
             n[1].lightmapWord = 2;
         },
         true, false},
        {"depth buckets on: the top 8 bits of the raw distance",
         [](DrawNode(&n)[2], RenderItem& a, RenderItem& b, bool& buckets)
         {
             // 100.0f has the bits 0x42C80000 and 1.0f has 0x3F800000, so the buckets are 0x42 and
             // 0x3F. The smaller bucket goes first, and b wins although its lightmap word is
             // larger.
             buckets = true;
             a.distanceKey = 100.0f;
             b.distanceKey = 1.0f;
             n[0].lightmapWord = 1;
             n[1].lightmapWord = 2;
         },
         false, true},
        {"lightmap word unsigned",
         [](DrawNode(&n)[2], RenderItem&, RenderItem&, bool&)
         {
             // As a signed number this word would be negative and sort before 1.
             n[0].lightmapWord = 0xFFFE0000u;
             n[1].lightmapWord = 1;
         },
         false, true},
        {"material key signed",
         [](DrawNode(&)[2], RenderItem& a, RenderItem& b, bool&)
         {
             // Here the signed reading is the wanted one: 0x80000000 is the lowest 32-bit integer,
             // so a precedes 1.
             a.materialKey = 0x80000000u;
             b.materialKey = 1;
         },
         true, false},
        {"batch key descending",
         [](DrawNode(&)[2], RenderItem& a, RenderItem& b, bool&)
         {
             a.batchKey = 1;
             b.batchKey = 2;
         },
         false, true},
        {"distance descending",
         [](DrawNode(&)[2], RenderItem& a, RenderItem& b, bool&)
         {
             a.distanceKey = -2.0f;
             b.distanceKey = -1.0f;
         },
         false, true},
        {"a NaN distance after a number",
         [](DrawNode(&)[2], RenderItem& a, RenderItem& b, bool&)
         {
             // A NaN makes both < and > false, so without a rule of its own it would tie with any
             // number. Even a number as low as -1e30 has to go before it.
             a.distanceKey = std::numeric_limits<float>::quiet_NaN();
             b.distanceKey = -1e30f;
         },
         false, true},
        {"equal keys: neither first",
         [](DrawNode(&)[2], RenderItem& a, RenderItem& b, bool&)
         {
             // A strict ordering must answer false both ways for a tie; answering true both ways
             // would break the sort's precondition.
             a.distanceKey = b.distanceKey = 2.0f;
             a.materialKey = b.materialKey = 8;
         },
         false, false},
        {"same node, same queue, equal keys",
         [](DrawNode(&)[2], RenderItem& a, RenderItem& b, bool&) { a.nodeIndex = b.nodeIndex = 0; }, false,
         false},
        {"two NaN distances are equal",
         [](DrawNode(&)[2], RenderItem& a, RenderItem& b, bool&)
         { a.distanceKey = b.distanceKey = std::numeric_limits<float>::quiet_NaN(); },
         false, false},
    };
    for (const PairCase& c : cases)
    {
        DrawNode nodes[2] = {Node(), Node()};
        RenderItem a = Item(0);
        RenderItem b = Item(1);
        bool buckets = false;
        c.setUp(nodes, a, b, buckets);
        const RenderItemSortState state{nodes, buckets};
        EXPECT_EQ(CompareRenderItems(state, a, b), c.aFirst) << c.what;
        EXPECT_EQ(CompareRenderItems(state, b, a), c.bFirst) << c.what;
    }
}

// If NaN tied with all numbers, ties would not carry over: 1 ties with NaN and NaN with 2, yet 1
// and 2 differ. A sort given such a comparison may scatter the earlier keys too.
TEST(RenderItemOrder, ASortWithNaNDistancesKeepsTheOtherKeysOrder)
{
    std::vector<DrawNode> nodes(64, Node());
    std::vector<RenderItem> items;
    // The fixed seed gives the same items on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (uint32_t i = 0; i < 2000; ++i)
    {
        // Taking i modulo 64 keeps the node index inside the node array, and three queues over
        // 2000 items force many ties that reach the later keys.
        RenderItem item = Item(i % 64, int16_t(random() % 3));
        item.materialKey = random() % 5;
        item.distanceKey = (i % 7 == 0) ? std::numeric_limits<float>::quiet_NaN() : float(random() % 100);
        items.push_back(item);
    }
    const RenderItemSortState state{nodes.data(), false};
    SortRenderItems(items.data(), uint32_t(items.size()), state);
    for (size_t i = 1; i < items.size(); ++i)
    {
        const RenderItem& p = items[i - 1];
        const RenderItem& q = items[i];
        ASSERT_LE(p.queueIndex, q.queueIndex);
        if (p.queueIndex == q.queueIndex)
        {
            // The keys are compared as signed numbers, as the ordering does, and only within one
            // queue, since a new queue may start again at a low material.
            ASSERT_LE(int32_t(p.materialKey), int32_t(q.materialKey));
            if (p.materialKey == q.materialKey)
            {
                // Equal keys up to here: the distance decides.
                // Numbers descending, NaN last.
                ASSERT_FALSE(std::isnan(p.distanceKey) && !std::isnan(q.distanceKey));
                if (!std::isnan(q.distanceKey))
                {
                    ASSERT_GE(p.distanceKey, q.distanceKey);
                }
            }
        }
    }
}

// The low 15 bits hold the sub-shader, so -1 becomes 0x7FFF. Bit 15 is set for scale classes 4 and
// 6 but not for 0 and 1. A non-zero fade sets bit 16 and a negative one also bit 17: -0.25 gives
// 0x30000, while -0.0 counts as zero and gives 0.
TEST(DrawBatchKeyFlags, SubShaderMirroringAndFadeSign)
{
    struct Case
    {
        int16_t subShader;
        uint32_t scaleClass;
        float fade;
        uint32_t flags;
    };
    const Case cases[] = {
        {5, 0, 0.0f, 5},       {0x7FFF, 1, 0.0f, 0x7FFF}, {-1, 0, 0.0f, 0x7FFF},   {3, 4, 0.0f, 0x8003},
        {3, 6, 0.5f, 0x18003}, {0, 0, -0.0f, 0},          {0, 0, -0.25f, 0x30000},
    };
    // The material pointer is made from a number with no object behind it, so building a key must
    // not read through it.
    DrawNodeMaterialSlot slot = {reinterpret_cast<MaterialState*>(uintptr_t(0x40)), -1};
    for (const Case& c : cases)
    {
        DrawNode node = Node();
        node.scaleClass = c.scaleClass;
        node.lodFade = c.fade;
        node.lightmapWord = 0x00020001u;
        node.materialCount = 1;
        node.materials = &slot;
        RenderItem item = Item(0);
        item.subShaderIndex = c.subShader;
        DrawBatchKey key;
        DrawBatchKey::Init(key, node, item);
        EXPECT_EQ(key.flags, c.flags) << c.subShader << " " << c.scaleClass << " " << c.fade;
        EXPECT_EQ(key.materialInfo, slot.properties);
        EXPECT_EQ(key.lightmapWord, 0x00020001u);
        EXPECT_EQ(key.reserved, 0u);
    }
}

TEST(BoxVolumeOrder, ImportanceThenTheLargerVolume)
{
    const BoxVolume small{1, Vector3(2, 2, 2)};
    // The negative side checks that the size of the volume counts without its sign: 30 * 2 * 2 =
    // 120 beats 8, where a signed -120 would lose.
    const BoxVolume large{1, Vector3(-30, 2, 2)};
    const BoxVolume important{0, Vector3(1, 1, 1)};
    const BoxVolume defaultSized{1, kDefaultBoxVolumeSize};
    EXPECT_TRUE(CompareBoxVolumes(&important, &large));
    EXPECT_FALSE(CompareBoxVolumes(&large, &important));
    EXPECT_TRUE(CompareBoxVolumes(&large, &small));
    EXPECT_FALSE(CompareBoxVolumes(&small, &large));
    // A missing volume is importance 1 with the default size.
    EXPECT_TRUE(CompareBoxVolumes(nullptr, &small));
    EXPECT_TRUE(CompareBoxVolumes(&important, nullptr));
    // False in both directions: the missing volume ties with one of importance 1 and default size.
    EXPECT_FALSE(CompareBoxVolumes(nullptr, &defaultSized));
    EXPECT_FALSE(CompareBoxVolumes(&defaultSized, nullptr));
}

TEST(ProbeBlocks, AllOneHundredAndTwentyFourBytesCount)
{
    // Four bytes beyond the block leave room to change the byte just after its end, which must not
    // count as a change.
    uint8_t a[kProbeBlockSize + 4] = {};
    uint8_t b[kProbeBlockSize + 4] = {};
    EXPECT_FALSE(ProbeBlockChanged(a, b));
    b[kProbeBlockSize - 1] = 1;
    EXPECT_TRUE(ProbeBlockChanged(a, b));
    b[kProbeBlockSize - 1] = 0;
    b[kProbeBlockSize] = 1;
    EXPECT_FALSE(ProbeBlockChanged(a, b));
}

TEST(LightChannels, TheFirstFourSetBitsGetChannelsThreeToZero)
{
    LightChannelMap map;
    // Bits 0, 2, 3 and 5 are set, counted from the lowest, and get channels 3, 2, 1 and 0. Clear
    // bits get -1.
    LightMaskToChannels(map, 0b101101);
    EXPECT_EQ(map.mask, 0b101101u);
    EXPECT_EQ(map.count, 4);
    const int32_t expected[6] = {3, -1, 2, 1, -1, 0};
    for (int bit = 0; bit < 6; ++bit)
        EXPECT_EQ(map.channels[bit], expected[bit]) << bit;
    for (int bit = 6; bit < 32; ++bit)
        EXPECT_EQ(map.channels[bit], -1);
    // Bit 31 is a fifth set bit: it raises the count to 5 but finds no channel left, and the first
    // four keep theirs.
    LightMaskToChannels(map, 0b101101 | (1u << 31));
    EXPECT_EQ(map.count, 5);
    EXPECT_EQ(map.channels[31], -1);
    EXPECT_EQ(map.channels[5], 0);
}

TEST(BlendDefaults, EveryTargetWritesAllChannelsOneZero)
{
    BlendDescription description;
    // Filling with 0xAB first exposes a byte that InitDefault leaves unwritten, since neither
    // expected value contains it.
    std::memset(&description, 0xAB, sizeof(description));
    description.InitDefault();
    const auto* bytes = reinterpret_cast<const uint8_t*>(&description);
    const uint8_t entry[8] = {0x0F, 0x01, 0x00, 0x01, 0, 0, 0, 0};
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(std::memcmp(bytes + t * 8, entry, 8), 0) << t;
    EXPECT_EQ(description.finalWord, 0u);
}

class DeviceStateTest : public ::testing::Test
{
protected:
    void SetUp() override { SetThreadGraphicsDevice(&device); }
    // The device is a member of the fixture and dies with it, so the thread's pointer to it has to
    // be cleared first. The light stencil material is reset as well, so it cannot carry over into
    // the next test.
    void TearDown() override
    {
        SetThreadGraphicsDevice(nullptr);
        SetLightStencilMaterial(nullptr);
    }
    // Returns the argument texts of the calls with this name, in call order. Comparing with a
    // one-element list therefore also checks that the call was made exactly once.
    std::vector<std::string> Arguments(const std::string& name)
    {
        std::vector<std::string> out;
        for (const RecordingGraphicsDevice::Call& call : device.Calls())
        {
            if (call.name == name)
                out.push_back(call.arguments);
        }
        return out;
    }
    RecordingGraphicsDevice device;
};

TEST_F(DeviceStateTest, TheLightStencilPassSendsItsFixedStates)
{
    ShaderGlobalState global;
    for (int32_t mode : {0, 1})
    {
        // Without this the second mode would still see the first mode's calls, and the one-element
        // comparisons would fail.
        device.ClearCalls();
        EXPECT_EQ(SetupLightStencilPass(global, mode, 0x40), nullptr);
        BlendDescription blend;
        blend.InitDefault();
        blend.targets[0].writeMask = 0;
        const RasterStateDescription raster = {0, 0, 0.0f};
        const DepthStateDescription depth = {0x00, 0x04, {0, 0}};
        // Mode 0 expects comparison 8 and any other mode 6, the same for both faces of the
        // stencil.
        const uint8_t comparison = mode == 0 ? 8 : 6;
        const StencilStateDescription stencil = {
            0x01, 0xFF, 0x10, 0x00, {comparison, 0, 0, 5}, {comparison, 0, 0, 5}};
        EXPECT_EQ(Arguments("CreateBlendState"), std::vector<std::string>{Hex(blend.ToDevice())});
        EXPECT_EQ(Arguments("CreateRasterState"), std::vector<std::string>{Hex(raster)});
        EXPECT_EQ(Arguments("CreateDepthState"), std::vector<std::string>{Hex(depth)});
        EXPECT_EQ(Arguments("CreateStencilState"), std::vector<std::string>{Hex(stencil)});
        const std::vector<std::string> set = Arguments("SetStencilState");
        ASSERT_EQ(set.size(), 1u);
        // Drops the first argument, up to the first semicolon, and checks the second: 0 | 0x40
        // gives "64;" and 1 | 0x40 gives "65;".
        EXPECT_EQ(set[0].substr(set[0].find(";") + 1), std::to_string(mode | 0x40) + ";");
    }
    // The depth state is the 16-bit word 0x0400 and the stencil's faces end in the 16-bit 0x0500.
    const DepthStateDescription depth = {0x00, 0x04, {0, 0}};
    uint16_t word = 0;
    std::memcpy(&word, &depth, 2);
    EXPECT_EQ(word, 0x0400);
}

TEST_F(DeviceStateTest, ScissorsFromNormalisedRectangles)
{
    // Index 0 is also the rectangle used when the eye is ignored: the first two cases set eye 1
    // with useEye false and still expect it. With useEye true, eye 1 selects the full rectangle.
    const Rect rects[2] = {Rect(0.25f, 0.5f, 0.5f, 0.25f), Rect(0.0f, 0.0f, 1.0f, 1.0f)};
    const Rect viewport(10, 20, 200, 100);
    struct Case
    {
        bool useEye;
        int32_t eye;
        bool absolute;
        RectInt expected;
    };
    // For the first rectangle x is 10 + 0.25 * 200 = 60 and y is 20 + 0.5 * 100 = 70. The absolute
    // form leaves out the viewport's origin and gives 50 and 50.
    const Case cases[] = {
        {false, 1, false, {60, 70, 100, 25}},
        {false, 1, true, {50, 50, 100, 25}},
        {true, 1, false, {10, 20, 200, 100}},
        {true, 0, true, {50, 50, 100, 25}},
    };
    for (const Case& c : cases)
    {
        device.ClearCalls();
        device.SetStereoActiveEye(c.eye);
        SetScissorFromViewportRect(rects, c.useEye, viewport, c.absolute, device);
        EXPECT_EQ(Arguments("SetScissorRect"), std::vector<std::string>{Hex(c.expected)});
    }

    // Both eyes side by side: half the viewport width each, the second one moved by half the eye target.
    device.SetStereoActiveEye(0);
    device.SetStereoMode(kStereoSideBySide);
    // Width 400 shifts the second eye by 200. Width 1 halves to 0 in integers and is raised to 1,
    // so the shift does not vanish.
    for (int32_t targetWidth : {400, 1})
    {
        device.ClearCalls();
        device.SetEyeTargetWidth(targetWidth);
        SetScissorFromViewportRect(rects, true, viewport, false, device);
        const int32_t shift = std::max(targetWidth / 2, 1);
        // The horizontal values are halved, origin included: (10 + 50) / 2 = 30 and 100 / 2 = 50.
        // The vertical ones stay as in the single-eye case.
        const RectInt left = {30, 70, 50, 25};
        const RectInt right = {5 + shift, 20, 100, 100};
        EXPECT_EQ(Arguments("SetScissorRectPair"), std::vector<std::string>{Hex(left) + Hex(right)});
    }
    device.SetStereoMode(0);
}

TEST_F(DeviceStateTest, AKeptScissorStateIsRestored)
{
    const RectInt rect = {1, 2, 3, 4};
    SetScissor(true, rect, device);
    // With false the rectangle is passed but not used: the device gets a plain disable call and no
    // second rectangle.
    SetScissor(false, rect, device);
    const std::vector<RecordingGraphicsDevice::Call> calls = device.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "SetScissorRect");
    EXPECT_EQ(calls[0].arguments, Hex(rect));
    EXPECT_EQ(calls[1].name, "DisableScissor");
}

TEST_F(DeviceStateTest, TheDefaultBlendStateIsMadeCurrent)
{
    ResetBlendState(device);
    BlendDescription blend;
    blend.InitDefault();
    // The comparison is made on the form handed to the device, so the description has to be
    // converted first.
    EXPECT_EQ(Arguments("CreateBlendState"), std::vector<std::string>{Hex(blend.ToDevice())});
    EXPECT_EQ(device.Count("SetBlendState"), 1u);
}

} // namespace
