// The render loop's depth passes as the camera fills them: the depth pass
// draws each item with its shadow-caster pass only, and the depth-normals
// pass draws each item with the replacement's sub-shader whose tag value is
// the item's own, skipping the items without a match.
#include "gfx/camera/CameraRenderLoopHooks.h"
#include "gfx/materials/MaterialFixture.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The draw callback is a lambda without captures, so it logs to static storage; SetUp clears what
// an earlier test left.
std::vector<std::string>& Draws()
{
    static std::vector<std::string> draws;
    return draws;
}

// The mode travels as the tag value under key 0. Drawable later copies it to the program pass that
// takes this one's place.
StoredPass Moded(const char* mode)
{
    ShaderTagMap tags;
    tags[0] = Tag(mode);
    return GrabPass(mode, tags);
}

class CameraDepthPassesTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        // No recorded pass states: they would point into this device after it is gone.
        device.recordsStates = false;
        // The device becomes the thread's before the shader global state is rebuilt, so no state
        // from before the switch carries over into the test.
        SetThreadGraphicsDevice(&device);
        ShaderGlobalState::Destroy();
        ShaderGlobalState::Create();
        Draws().clear();
    }
    void TearDown() override
    {
        // The loop goes first, since it points at the queue's nodes, and those point at the
        // material states released next.
        if (context.loop)
            RenderLoop::ReleaseForCamera(context);
        // Balances the one AcquireProperties made by each AddItem call.
        for (MaterialState* state : states)
            state->Release();
        for (Shader* shader : drawable)
        {
            const RuntimeShader* runtime = shader->GetRuntimeShader();
            // Removing index 0 moves the rest down, so the loop ends when the list is empty. The
            // passes go before the base TearDown runs.
            for (int32_t s = 0; runtime && s < runtime->GetSubShaderCount(); ++s)
                while (!runtime->GetSubShaders()[size_t(s)]->passes.empty())
                    runtime->GetSubShaders()[size_t(s)]->RemovePassAt(0);
        }
        ShaderGlobalState::Destroy();
        MaterialTest::TearDown();
    }

    // The shader's grab passes become passes with programs (the tags kept),
    // so that applying one gives a binding and the node is drawn.
    Shader* Drawable(Shader* shader)
    {
        const RuntimeShader* runtime = shader->GetRuntimeShader();
        for (int32_t s = 0; s < runtime->GetSubShaderCount(); ++s)
            for (ShaderPass*& pass : runtime->GetSubShaders()[size_t(s)]->passes)
            {
                // The loop variable is a reference to the sub-shader's slot, so the new pass takes
                // the old one's place and the pass order stays. The tags are copied before the old
                // pass is released, and RefreshMode follows the copy because the mode comes from
                // the tags.
                ShaderPass* normal = MakeOneByteProgramPass(shader, "Props", ids);
                normal->GetTags() = pass->GetTags();
                normal->RefreshMode();
                pass->Release();
                pass = normal;
            }
        drawable.push_back(shader);
        return shader;
    }
    void AddItem(Shader* shader)
    {
        const uint32_t index = queue.AppendNode();
        DrawNode& node = queue.GetNode(index);
        node.worldBounds = AABB(Vector3(0, 0, 5), Vector3(1, 1, 1));
        node.materialCount = 1;
        // The slot lives in the queue's own chunk memory, so the test does not free it.
        node.materials = static_cast<DrawNodeMaterialSlot*>(queue.AllocateChunkMemory(sizeof(DrawNodeMaterialSlot)));
        MaterialState* state = MakeMaterial(shader)->AcquireProperties();
        states.push_back(state);
        node.materials[0] = {state, 2000};
        // Logs the node index on each draw, so the list shows which items were drawn, in what
        // order and how many times.
        node.drawCallback = [](const DrawNode*, uint32_t nodeIndex, const uint32_t*, uint32_t)
        { Draws().push_back("node " + std::to_string(nodeIndex)); };
        node.worldMatrix.SetIdentity();
        node.previousWorldMatrix.SetIdentity();
        RenderItem item{};
        item.shader = shader;
        // Ties the item to the node just appended. Indices start at 0 in each test, which is why
        // the expected texts follow the order of the AddItem calls.
        item.nodeIndex = index;
        item.subShaderIndex = -1;
        items.PushBack(item);
    }
    // Call it after the last AddItem: the loop takes a raw pointer to the nodes and their count,
    // so a node appended later would be missed and could move the array away from under the
    // pointer.
    RenderLoop& Loop()
    {
        RenderLoop::Create(camera, queue, nullptr, context);
        context.loop->nodes = queue.nodes.data();
        context.loop->nodeCount = queue.GetNodeCount();
        return *context.loop;
    }

    StateRecordingDevice device;
    CameraView camera;
    DrawNodeQueue queue;
    CameraRenderContext context;
    DynamicArray<RenderItem> items{kRenderLoopCategory};
    // One acquired reference for each item, even where items share a shader.
    std::vector<MaterialState*> states;
    std::vector<Shader*> drawable;
    ShaderPropertyIdSet ids{MemoryCategory(20)};
};

TEST_F(CameraDepthPassesTest, TheDepthPassDrawsOnlyTheShadowCasterPassOfEachItem)
{
    Shader* caster = Drawable(Build(StoredForm("Caster", {StoredSub({Moded("ForwardBase"), Moded("ShadowCaster")})})));
    Shader* plain = Drawable(Build(StoredForm("Plain", {StoredSub({Moded("ForwardBase")})})));
    AddItem(caster);
    AddItem(plain);
    AddItem(caster);
    RenderLoop& loop = Loop();
    DrawItemsDepthPass(loop, items, loop.noReplacement, nullptr);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"node 0", "node 2"})) << "one caster pass each, none without one";
    // Running every pass would give 5: two for each of the two casters and one for the plain
    // shader. Just 2 means that the ForwardBase passes were not even applied.
    EXPECT_EQ(device.passRuns, 2);
}

TEST_F(CameraDepthPassesTest, TheReplacementDrawsTheSubShaderMatchingEachItemsTagValue)
{
    ShaderTagMap opaque;
    opaque[Tag("RenderType")] = Tag("Opaque");
    ShaderTagMap cutout;
    cutout[Tag("RenderType")] = Tag("Cutout");
    // The matching sub-shader comes second and has two passes, against one in the cutout
    // sub-shader. Taking the first by mistake would draw node 1 once, and ignoring the tag would
    // draw node 0 as well.
    Shader* replacement = Drawable(Build(StoredForm(
        "Normals", {StoredSub({Moded("Always")}, 0, cutout), StoredSub({Moded("Always"), Moded("Always")}, 0, opaque)})));
    Shader* tagged = Drawable(Build(StoredForm("Opaque", {StoredSub({Moded("ForwardBase")}, 0, opaque)})));
    Shader* untagged = Drawable(Build(StoredForm("Untagged", {StoredSub({Moded("ForwardBase")})})));
    AddItem(untagged);
    AddItem(tagged);
    RenderLoop& loop = Loop();
    DrawItemsWithReplacementShader(loop, items, replacement, "RenderType", nullptr);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"node 1", "node 1"}))
        << "both passes of the opaque sub-shader; the untagged item has no match";

    // Emptied so that the check below covers the second call alone. The items do not fall back to
    // their own shaders when the replacement is null.
    Draws().clear();
    DrawItemsWithReplacementShader(loop, items, nullptr, "RenderType", nullptr);
    EXPECT_TRUE(Draws().empty()) << "no replacement shader: nothing drawn";
}

} // namespace
