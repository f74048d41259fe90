/*
 * Drives a DrawBatcher through Begin, SetupPass, Add and Flush and checks which nodes reach the
 * draw callbacks, in what order and grouping. The callbacks append to one static log, while a
 * RecordingGraphicsDevice counts the calls that carry matrices and property sheets. The fixture
 * supplies a material, a pass with vertex and fragment programs, and eight combinable nodes that
 * tests alter in place. Because the log and the graphics caps outlive a test, the fixture clears
 * the first and restores the second.
 */
#include "gfx/camera/renderloop/DrawBatcher.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/materials/BatchPassSetup.h"
#include "gfx/materials/MaterialFixture.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/StoredRenderState.h"
#include "support/LogCapture.h"
#include "support/RecordingGraphicsDevice.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// What the node callbacks were asked to draw.
struct Drawn
{
    std::string kind;
    std::vector<uint32_t> nodes;
    // Filled from the request's allowDynamicBatching; among these tests only the instanced runs
    // expect it to be true.
    bool instanced;
    bool withBuffer;
    bool operator==(const Drawn&) const = default;
};

// The node callbacks are plain function pointers and cannot carry a test object, so the log has to
// be reachable without one. SetUp empties it, as do tests that check several rounds.
std::vector<Drawn>& Draws()
{
    static std::vector<Drawn> draws;
    return draws;
}

void SingleDraw(const DrawNode*, uint32_t nodeIndex, const uint32_t* binding, uint32_t)
{
    // A draw may only happen under a pass that was set up, and such a pass has a binding.
    EXPECT_NE(binding, nullptr);
    Draws().push_back({"single", {nodeIndex}, false, false});
}

void BatchDraw(const DrawNode*, const BatchDrawRequest& request, const uint32_t* binding)
{
    EXPECT_NE(binding, nullptr);
    Drawn drawn{"batch", {}, request.allowDynamicBatching, request.instancingBuffer != nullptr};
    // The indices are copied out, so comparing the log after the flush does not depend on the
    // request or its item array.
    for (int32_t i = 0; i < request.count; ++i)
        drawn.nodes.push_back(request.items[i].nodeIndex);
    Draws().push_back(drawn);
}

// A second pair of callbacks, told apart from the first by the recorded kind, lets tests see which
// pointer the batcher followed.
void OtherSingleDraw(const DrawNode*, uint32_t nodeIndex, const uint32_t*, uint32_t)
{
    Draws().push_back({"other single", {nodeIndex}, false, false});
}

void OtherBatchDraw(const DrawNode*, const BatchDrawRequest& request, const uint32_t*)
{
    Drawn drawn{"other batch", {}, request.allowDynamicBatching, request.instancingBuffer != nullptr};
    for (int32_t i = 0; i < request.count; ++i)
        drawn.nodes.push_back(request.items[i].nodeIndex);
    Draws().push_back(drawn);
}

Drawn Batch(std::vector<uint32_t> nodes, bool instanced = false, bool buffer = false)
{
    return {"batch", std::move(nodes), instanced, buffer};
}

Drawn Single(uint32_t node)
{
    return {"single", {node}, false, false};
}

class DrawBatcherTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        SetThreadGraphicsDevice(&device);
        // Saved before any test changes it, because GetGraphicsCaps() hands out shared state that
        // TearDown must put back.
        m_SavedInstancing = GetGraphicsCaps().supportsInstancing;
        material = MakeMaterial(PropertyShader());
        pass.SetRenderState(StoredRenderState{}, pass.GetPropertyIds());
        // SetupPass yields a binding for this pass only with programs in place, so both stages get
        // a set holding one variant with an empty keyword set.
        for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
        {
            DynamicArray<uint8_t> code(kProgramParameterCategory);
            code.PushBack(1);
            auto* variant =
                NewTagged<ProgramVariant>(kProgramParameterCategory, "Props", 3, code, &m_Ids, KeywordSet());
            variant->GetParameters().Finalize();
            auto* set = NewTagged<ProgramVariantSet>(kVariantSetCategory, 1u, kind);
            set->SetBaseValue(0);
            set->AddVariant(variant);
            pass.AttachVariantSet(kind, set, material->GetShader());
            // Comes after the attach: the pass goes on using the set, and this only gives up the
            // function's own hold on it.
            set->Release();
        }
        for (uint32_t i = 0; i < 8; ++i)
        {
            DrawNode node;
            // Zeroing leaves customCallback, propertyBlock and lodFade empty, so a test sees their
            // effect only after setting them.
            std::memset(static_cast<void*>(&node), 0, sizeof(node));
            node.worldMatrix.SetIdentity();
            node.drawFlags = kDrawNodeCombinable | kDrawNodeNotStaticBatched;
            node.drawCallback = &SingleDraw;
            node.batchCallback = &BatchDraw;
            nodes.push_back(node);
        }
        Draws().clear();
    }
    void TearDown() override
    {
        // The pass's programs go back to the device while it is current.
        pass.Release();
        // Tests switch this flag on and off; left changed, it would alter how later tests batch.
        GetGraphicsCaps().supportsInstancing = m_SavedInstancing;
        ForgetShaderInMaterialsNow(nullptr);
        MaterialTest::TearDown();
    }
    // A null pass here means the fixture's own pass. To have the batcher look the pass up in the
    // material by index, call SetupPass directly with null, as the failed set-up test does.
    void Setup(DrawBatcher& batcher, ShaderPass* which = nullptr, int32_t passIndex = 0,
               uint32_t renderFlags = 0, bool allowInstancing = false)
    {
        batcher.SetupPass(global, material->GetState(), *material, which ? which : &pass, passIndex,
                          renderFlags, allowInstancing, 0);
    }
    static void Add(DrawBatcher& batcher, std::initializer_list<uint32_t> indices)
    {
        for (uint32_t index : indices)
            batcher.Add({index, 0});
    }
    // Instancing takes both the device capability and the pass tag. This turns on both, so a test
    // that wants the tag without the capability must reset the capability afterwards.
    void EnableInstancing()
    {
        GetGraphicsCaps().supportsInstancing = true;
        pass.GetTags()[ShaderTagRegistry::Intern(kInstancingPassTag)] =
            ShaderTagRegistry::Intern(kInstancingPassOnValue);
    }

    RecordingGraphicsDevice device;
    ShaderGlobalState global;
    Material* material = nullptr;
    // Held by reference to a heap object, so nothing frees it on its own; TearDown releases it.
    ShaderPass& pass = *NewTagged<ShaderPass>(kShaderPassCategory);
    ShaderPropertyIdSet m_Ids{MemoryCategory(20)};
    std::vector<DrawNode> nodes;
    bool m_SavedInstancing = false;
};

TEST_F(DrawBatcherTest, ARunOfCombinableItemsIsOneBatchCall)
{
    DrawBatcher batcher;
    nodes[3].drawFlags &= ~kDrawNodeCombinable;
    batcher.Begin(nullptr, nodes.data(), true, false);
    Setup(batcher);
    ASSERT_NE(batcher.GetBinding(), nullptr);
    // Node 3 is not combinable, so its arrival closes the run of 0, 1 and 2, and it is drawn
    // through the single callback.
    Add(batcher, {0, 1, 2, 3});
    batcher.Flush();
    EXPECT_EQ(Draws(), (std::vector<Drawn>{Batch({0, 1, 2}), Single(3)}));
    // The lone node got its world matrix first.
    EXPECT_EQ(device.Count("SetWorldMatrixWithKind"), 1u);

    // One pending item is drawn alone by the flush.
    Draws().clear();
    Add(batcher, {4});
    batcher.Flush();
    EXPECT_EQ(Draws(), std::vector<Drawn>{Single(4)});
}

TEST_F(DrawBatcherTest, OtherCallbacksEndTheRunEvenWhenCombinable)
{
    nodes[2].drawCallback = &OtherSingleDraw;
    nodes[2].batchCallback = &OtherBatchDraw;
    // Nodes 2 and 3 share the second pair of callbacks, so they form a run of their own instead of
    // falling back to single draws.
    nodes[3] = nodes[2];
    DrawBatcher batcher;
    batcher.Begin(nullptr, nodes.data(), true, false);
    Setup(batcher);
    Add(batcher, {0, 1, 2, 3});
    batcher.Flush();
    EXPECT_EQ(Draws(), (std::vector<Drawn>{Batch({0, 1}), {"other batch", {2, 3}, false, false}}));
}

TEST_F(DrawBatcherTest, AFailedPassSetUpDrawsNothingUntilTheNextOne)
{
    LogCapture log;
    DrawBatcher batcher;
    batcher.Begin(nullptr, nodes.data(), true, false);
    // Pass 5 of the material's only sub-shader does not exist.
    batcher.SetupPass(global, material->GetState(), *material, nullptr, 5, 0, false, 0);
    EXPECT_EQ(batcher.GetBinding(), nullptr);
    batcher.drawProperties.SetFloat(ShaderPropertyName("_PerDraw"), 2.0f);
    // Values queued for a draw that never happens must be dropped as well, or they would leak into
    // the first draw of the next pass.
    batcher.drawPropertiesDirty = true;
    Add(batcher, {0, 1});
    batcher.Flush();
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(batcher.drawProperties.GetEntryCount(), 0);
    EXPECT_FALSE(batcher.drawPropertiesDirty);
    EXPECT_EQ(device.Count("SetDrawParameterSheet"), 0u);

    // A successful set-up alone brings the batcher back; no second Begin is needed.
    Setup(batcher);
    Add(batcher, {2});
    batcher.Flush();
    EXPECT_EQ(Draws(), std::vector<Drawn>{Single(2)});
}

TEST_F(DrawBatcherTest, TheShadersBatchingModeDecides)
{
    struct Case
    {
        const char* value;
        float fade;
        std::vector<Drawn> expected;
    };
    // An empty value batches even while fading and True never batches. LODFading batches only at a
    // fade of zero, and -0.0f must count as zero although its bits differ from those of 0.0f, so
    // the test has to be a float comparison.
    const std::vector<Case> cases = {
        {"", 0.5f, {Batch({0, 1})}},           {"True", 0.0f, {Single(0), Single(1)}},
        {"LODFading", 0.0f, {Batch({0, 1})}},  {"LODFading", 0.5f, {Single(0), Single(1)}},
        {"LODFading", -0.0f, {Batch({0, 1})}},
    };
    for (const Case& c : cases)
    {
        // The pass stays the same in every row; only the material's shader carries the tag, so
        // each row needs a new material.
        material = MakeMaterial(PropertyShader(c.value, Tags({{kDisableBatchingTag, c.value}})));
        nodes[0].lodFade = nodes[1].lodFade = c.fade;
        Draws().clear();
        DrawBatcher batcher;
        batcher.Begin(nullptr, nodes.data(), true, false);
        Setup(batcher);
        Add(batcher, {0, 1});
        batcher.Flush();
        EXPECT_EQ(Draws(), c.expected) << c.value << " " << c.fade;
    }
}

TEST_F(DrawBatcherTest, TheInstancingKeywordNeedsTheDeviceAndThePass)
{
    struct Case
    {
        bool device;
        bool pass;
        uint32_t renderFlags;
        bool keyword;
    };
    // The keyword needs the capability, the tag and render flag 2 together. The fourth row has the
    // first two without the flag: the buffer is active there, but the keyword stays off.
    const Case cases[] = {
        {false, false, 2, false}, {true, false, 2, false}, {false, true, 2, false},
        {true, true, 0, false},   {true, true, 2, true},
    };
    for (const Case& c : cases)
    {
        GetGraphicsCaps().supportsInstancing = c.device;
        pass.GetTags().clear();
        if (c.pass)
            EnableInstancing();
        // EnableInstancing has just switched the capability on, so the row's value is written
        // again; without this the third row would run with device support.
        GetGraphicsCaps().supportsInstancing = c.device;
        // The keyword bit lands in this shared state, so a bit left from an earlier row must not
        // count for the next.
        global.value = 0;
        DrawBatcher batcher;
        batcher.Begin(nullptr, nodes.data(), true, true);
        Setup(batcher, nullptr, 0, c.renderFlags, true);
        EXPECT_EQ((global.value & kPassContextInstancingBit) != 0, c.keyword)
            << c.device << " " << c.pass << " " << c.renderFlags;
        EXPECT_EQ(batcher.GetInstancingBuffer().active, c.device && c.pass);
    }
}

TEST_F(DrawBatcherTest, TheInstancingBufferFollowsThePassState)
{
    EnableInstancing();
    DrawBatcher batcher;
    batcher.Begin(nullptr, nodes.data(), true, true);
    Setup(batcher, nullptr, 0, 2, true);
    EXPECT_EQ(batcher.GetInstancingBuffer().setups, 1u);
    // The same pass again keeps the buffer; another pass index is another state.
    Setup(batcher, nullptr, 0, 2, true);
    EXPECT_EQ(batcher.GetInstancingBuffer().setups, 1u);
    Setup(batcher, nullptr, 1, 2, true);
    EXPECT_EQ(batcher.GetInstancingBuffer().setups, 2u);
    // Returning to index 0 sets the buffer up a third time: only the latest state is compared, and
    // earlier ones are not kept.
    Setup(batcher, nullptr, 0, 2, true);
    EXPECT_EQ(batcher.GetInstancingBuffer().setups, 3u);

    // Instanced, a node that cannot be batched still joins a run (of its own
    // flags), and a held block is not handed over again.
    int block = 0;
    nodes[0].propertyBlock = &block;
    nodes[1].propertyBlock = &block;
    nodes[2].drawFlags = 0;
    batcher.Add({0, 0});
    // The flag tells whether the block of the item just added was already held. Node 0 brings it
    // in, so the flag is clear, and node 1 finds the same address and sets it.
    EXPECT_EQ(batcher.GetFlags() & kBatcherBlockHeld, 0u);
    EXPECT_EQ(batcher.GetInstancingBuffer().heldBlock, &block);
    batcher.Add({1, 0});
    EXPECT_NE(batcher.GetFlags() & kBatcherBlockHeld, 0u);
    batcher.Add({2, 0});
    batcher.Flush();
    // Node 2 forms a run of one and still goes through the batch callback; without instancing a
    // lone item takes the single callback.
    EXPECT_EQ(Draws(), (std::vector<Drawn>{Batch({0, 1}, true, true), Batch({2}, true, true)}));

    // Without instancing the buffer is given back.
    GetGraphicsCaps().supportsInstancing = false;
    batcher.Begin(nullptr, nodes.data(), true, true);
    Setup(batcher, nullptr, 0, 2, true);
    EXPECT_FALSE(batcher.GetInstancingBuffer().active);
}

TEST_F(DrawBatcherTest, PerDrawValuesAreSentOnlyWhenThereAreAny)
{
    DrawBatcher batcher;
    batcher.Begin(nullptr, nodes.data(), true, false);
    Setup(batcher);
    Add(batcher, {0, 1});
    EXPECT_EQ(device.Count("SetDrawParameterSheet"), 0u);
    // The values go out during the next Add, not at the flush, and the sheet is emptied right
    // after, so node 3 sends nothing.
    batcher.drawProperties.SetFloat(ShaderPropertyName("_PerDraw"), 2.0f);
    Add(batcher, {2});
    EXPECT_EQ(device.Count("SetDrawParameterSheet"), 1u);
    EXPECT_EQ(batcher.drawProperties.GetEntryCount(), 0);
    Add(batcher, {3});
    EXPECT_EQ(device.Count("SetDrawParameterSheet"), 1u);
    // The dirty flag forces a send of its own, even though the sheet is empty.
    batcher.drawPropertiesDirty = true;
    Add(batcher, {4});
    EXPECT_EQ(device.Count("SetDrawParameterSheet"), 2u);
    batcher.Flush();
}

// A renderer's property block goes to the device before its node draws (a
// run's first node's for the run); the first node without one after a node
// with one takes the pass's values back, later ones send nothing.
TEST_F(DrawBatcherTest, PropertyBlocksAreTheDrawsOwnValues)
{
    ParameterSheet block(MemoryCategory(20));
    block.SetVector(ShaderPropertyName("_Color"), Vector4(1.0f, 0.0f, 0.0f, 1.0f));
    block.UpdateHash();
    nodes[1].propertyBlock = &block;
    nodes[1].propertyBlockKeys[0] = 1;
    nodes[2].propertyBlock = &block;
    nodes[2].propertyBlockKeys[0] = 1;
    // Without the combinable flag each node is drawn inside Add, so the counts can be checked
    // after every step without a flush.
    for (uint32_t i : {0u, 1u, 2u, 3u, 4u})
        nodes[i].drawFlags = kDrawNodeNotStaticBatched;
    DrawBatcher batcher;
    batcher.Begin(nullptr, nodes.data(), true, false);
    Setup(batcher);
    const struct
    {
        uint32_t node;
        size_t sheets;
    } steps[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}};
    for (const auto& step : steps)
    {
        Add(batcher, {step.node});
        EXPECT_EQ(device.Count("SetDrawParameterSheet"), step.sheets) << "node " << step.node;
    }
    EXPECT_EQ(Draws().size(), 5u);

    // A combined run of the block's nodes sends it once.
    nodes[1].drawFlags = nodes[2].drawFlags = kDrawNodeCombinable | kDrawNodeNotStaticBatched;
    Add(batcher, {1, 2});
    batcher.Flush();
    EXPECT_EQ(device.Count("SetDrawParameterSheet"), 4u);
    // The nodes belong to the fixture and outlive the local block, so the pointers are cleared
    // before it goes out of scope.
    nodes[1].propertyBlock = nodes[2].propertyBlock = nullptr;
}

TEST_F(DrawBatcherTest, DrawSingleUsesTheAlternateCallbackWhenAsked)
{
    nodes[5].customCallback = &OtherSingleDraw;
    DrawBatcher batcher;
    batcher.Begin(nullptr, nodes.data(), true, false);
    // DrawSingle sets up its pass itself and draws at once, so there is no Setup or Flush here.
    // Node 5 has a custom callback that is used only when the last argument is true; node 6 has
    // none and falls back to its normal one.
    batcher.DrawSingle(global, material->GetState(), *material, &pass, 0, 5, 0, true);
    batcher.DrawSingle(global, material->GetState(), *material, &pass, 0, 5, 0, false);
    batcher.DrawSingle(global, material->GetState(), *material, &pass, 0, 6, 0, true);
    EXPECT_EQ(Draws(), (std::vector<Drawn>{{"other single", {5}, false, false}, Single(5), Single(6)}));
}

TEST_F(DrawBatcherTest, TheTransformSignFollowsTheNegativeScale)
{
    // The sign is carried in w alone: -1 for a mirrored transform, 1 otherwise. The second call
    // shows that the value is written back and does not stick.
    SetNegativeScaleSign(device, true);
    EXPECT_EQ(device.GetBuiltinValues().vectors[kTransformSignVector].w, -1.0f);
    SetNegativeScaleSign(device, false);
    EXPECT_EQ(device.GetBuiltinValues().vectors[kTransformSignVector].w, 1.0f);
}

} // namespace
