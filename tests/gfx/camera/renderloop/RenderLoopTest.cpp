/*
 * Tests the render loop by replacing its camera and path hooks with ones that append a short text
 * per step, so the order of a whole frame can be compared as a list of strings. What the hooks
 * answer, such as the sort mode or whether fog is on, comes from one Knobs object that a test
 * changes before it calls the loop. The step list and the knobs are function-local statics, so the
 * fixture resets both in SetUp. Tests fill a node queue by hand, build lists or execute the loop
 * over it, and read the lists, the steps or the device. The tests at the end prepare forward
 * passes from the same lists.
 */
#include "app/settings/ApplicationSettings.h"
#include "gfx/materials/MaterialFixture.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"
#include "support/RecordingGraphicsDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// One list for the hooks and the device, so that their steps appear in a common order.
std::vector<std::string>& Steps()
{
    static std::vector<std::string> steps;
    return steps;
}

// Keeps the two device flags the render loop sets and restores.
class FlagDevice : public RecordingGraphicsDevice
{
public:
    void SetSRGBWrite(bool value) override
    {
        RecordingGraphicsDevice::SetSRGBWrite(value);
        srgb = value;
    }
    bool GetSRGBWrite() override { return srgb; }
    // This flag is logged as a step, while the sRGB flag above is merely kept. A change of sRGB
    // state therefore does not show up in the expected lists.
    void SetDeviceFlagD(bool value) override
    {
        RecordingGraphicsDevice::SetDeviceFlagD(value);
        overrideMode = value;
        Steps().push_back(std::string("override ") + (value ? "1" : "0"));
    }
    bool GetDeviceFlagD() override { return overrideMode; }
    void SetProjectionMatrix(const Matrix4x4& m) override
    {
        RecordingGraphicsDevice::SetProjectionMatrix(m);
        projection = m;
    }
    void SetViewMatrix(const Matrix4x4& m) override
    {
        RecordingGraphicsDevice::SetViewMatrix(m);
        view = m;
    }
    bool srgb = false;
    bool overrideMode = false;
    Matrix4x4 projection;
    Matrix4x4 view;
};

// The values the hooks report and the ones they write back. The defaults describe a plain camera:
// perspective, fog on, depth textures supported, no image effects.
struct Knobs
{
    int32_t sortMode = 0;
    bool orthographic = false;
    bool fog = true;
    bool depthCaps = true;
    Shader* depthNormalsShader = nullptr;
    bool usesEffects = false;
    bool needsIntermediate = false;
    bool opaqueEmpty = true;
    bool finalEmpty = true;
    RenderTexture* effectSource = nullptr;
    RenderTexture* currentTarget = nullptr;
    RectInt copied{};
    // Differs from the modes the stereo test expects the loop to set, so "eye 7" in the log can be
    // read as the old mode coming back.
    int32_t eyeMode = 7;
    int32_t forwardCalls = 0;
};
Knobs& K()
{
    static Knobs knobs;
    return knobs;
}

class RenderLoopTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        // After the base set-up, so that this device is the one in force during the test.
        SetThreadGraphicsDevice(&device);
        // The knobs outlive a test, so whatever the previous one changed has to be undone here.
        K() = Knobs();
        Steps().clear();
        m_SavedCamera = GetRenderLoopCameraHooks();
        m_SavedPaths = GetRenderLoopPathHooks();
        RenderLoopCameraHooks& hooks = GetRenderLoopCameraHooks();
        // Empties the table first; hooks not set below keep their defaults.
        hooks = RenderLoopCameraHooks();
        hooks.isOrthographic = [](const CameraView&) { return K().orthographic; };
        hooks.transparencySortMode = [](const CameraView&) { return K().sortMode; };
        hooks.drawSky = [](CameraView&) { Steps().push_back("sky"); };
        hooks.applyRenderState = [](CameraView&, ShaderGlobalState*, uint32_t flags)
        { Steps().push_back("state " + std::to_string(flags)); };
        hooks.runCommandBuffers = [](CameraView&, int32_t event)
        { Steps().push_back("event " + std::to_string(event)); };
        hooks.getFogEnabled = [] { return K().fog; };
        // Writes the knob as well as the log. The getter then reports the new state, and a test
        // can see whether fog ends up as it began.
        hooks.setFogEnabled = [](bool on)
        {
            K().fog = on;
            Steps().push_back(std::string("fog ") + (on ? "1" : "0"));
        };
        hooks.supportsDepthTextures = [] { return K().depthCaps; };
        // Kind 4 alone yields a shader, and that one is null unless a test sets it.
        hooks.builtinShader = [](int32_t kind) { return kind == 4 ? K().depthNormalsShader : nullptr; };
        hooks.bindDepthTarget = [](CameraView&, RenderTexture&, bool alone)
        { Steps().push_back(std::string("bind ") + (alone ? "alone" : "shared")); };
        // Logs "depth" for an empty replacement record, that is a null shader and tag -1. Another
        // record gives "depth?", which matches no expected list.
        hooks.drawDepthPass = [](RenderLoop&, const DynamicArray<RenderItem>&, const ReplacementShaderRecord& r,
                                 ShaderGlobalState*)
        { Steps().push_back(r.shader == nullptr && r.tag == -1 ? "depth" : "depth?"); };
        hooks.drawWithReplacementShader = [](RenderLoop&, const DynamicArray<RenderItem>&, Shader*, const char*,
                                             ShaderGlobalState*) { Steps().push_back("depthnormals"); };
        hooks.usesImageEffects = [](const CameraView&) { return K().usesEffects; };
        hooks.needsIntermediateTarget = [](const CameraView&, bool) { return K().needsIntermediate; };
        hooks.imageEffectSource = [](CameraRenderContext&, bool, bool) { return K().effectSource; };
        // The text holds the point in the frame and, with a trailing " i", the use of an
        // intermediate target: "effects opaque i".
        hooks.runImageEffects = [](CameraRenderContext&, RenderTexture*, bool, bool opaqueOnly, bool intermediate, bool)
        { Steps().push_back(std::string("effects ") + (opaqueOnly ? "opaque" : "end") + (intermediate ? " i" : "")); };
        hooks.currentTarget = [](const CameraView&) { return K().currentTarget; };
        hooks.setCurrentTarget = [](CameraView&, RenderTexture* t) { K().currentTarget = t; };
        hooks.copyFromTarget = [](RenderTexture&, const RectInt& r)
        {
            K().copied = r;
            Steps().push_back("copy");
        };
        hooks.getPoolEyeMode = [] { return K().eyeMode; };
        hooks.setPoolEyeMode = [](int32_t mode)
        {
            K().eyeMode = mode;
            Steps().push_back("eye " + std::to_string(mode));
        };
        hooks.releaseGrabTextures = [] { Steps().push_back("grabs"); };
        RenderLoopPathHooks& paths = GetRenderLoopPathHooks();
        // Packs the arguments into one string. "forward o-s0 n1 opaque" means opaque, not after
        // deferred, with shadows, flags 0, one item, and the loop's own opaque list. A list that
        // belongs to the caller gets no name at the end.
        paths.forward = [](RenderLoop& loop, DynamicArray<RenderItem>& items, const RenderLoopCullResults&, bool opaque,
                           bool afterDeferred, bool drawShadows, uint32_t flags)
        {
            ++K().forwardCalls;
            Steps().push_back(std::string("forward ") + (opaque ? "o" : "t") + (afterDeferred ? "d" : "-") +
                              (drawShadows ? "s" : "-") + std::to_string(flags) + " n" +
                              std::to_string(items.size()) + (&items == &loop.opaqueItems ? " opaque" : "") +
                              (&items == &loop.transparentItems ? " transparent" : ""));
        };
        // Belongs to the context and not to the shared hook table, so it needs no restoring.
        context.imageEffectsEmpty = [](const CameraRenderContext&, bool opaqueOnly)
        { return opaqueOnly ? K().opaqueEmpty : K().finalEmpty; };
        // A mark in the projection matrix, looked for on the device after a frame.
        camera.projectionMatrix.Get(0, 0) = 2.0f;
    }
    void TearDown() override
    {
        // The loop goes first, while the fixture's hooks are still installed, because releasing it
        // calls the grab texture hook. The material states its nodes refer to are released after
        // it.
        if (context.loop)
            RenderLoop::ReleaseForCamera(context);
        for (MaterialState* state : m_States)
            state->Release();
        GetRenderLoopCameraHooks() = m_SavedCamera;
        GetRenderLoopPathHooks() = m_SavedPaths;
        MaterialTest::TearDown();
    }

    // The fixture keeps the creation reference until TearDown; the slots hold plain pointers to
    // the state.
    MaterialState* State(Shader* shader = nullptr)
    {
        MaterialState* state = MaterialState::Create();
        state->shader = shader;
        m_States.push_back(state);
        return state;
    }
    // A node at the point with one slot per queue.
    DrawNode& AddNode(Vector3 at, std::initializer_list<int32_t> queues, Shader* shader = nullptr)
    {
        // The tests finish with the returned node before they add another, and new callers should
        // do the same: growing a contiguous array can move its elements.
        const uint32_t index = queue.AppendNode();
        DrawNode& node = queue.GetNode(index);
        node.worldBounds = AABB(at, Vector3(1, 1, 1));
        node.lightmapWord = 0xFFFFFFFFu; // no lightmap
        node.materialCount = int32_t(queues.size());
        // The slots live in the queue's chunk memory, so they are not freed one by one.
        node.materials = static_cast<DrawNodeMaterialSlot*>(
            queue.AllocateChunkMemory(uint32_t(sizeof(DrawNodeMaterialSlot) * queues.size())));
        int32_t j = 0;
        for (int32_t q : queues)
            node.materials[j++] = {State(shader), q};
        return node;
    }
    // Creates the loop on first use and returns the same one afterwards, so a test can build lists
    // several times on one loop.
    RenderLoop& Loop()
    {
        if (!context.loop)
            RenderLoop::Create(camera, queue, nullptr, context);
        return *context.loop;
    }
    RenderLoop& BuildLists(const ReplacementShaderRecord& replacement = {})
    {
        RenderLoop& loop = Loop();
        // Taken anew for each build. Nodes added since the last one are covered, and no old array
        // address is kept in use.
        loop.nodes = queue.nodes.data();
        loop.nodeCount = queue.GetNodeCount();
        loop.extraNodeCount = queue.extraCount;
        // Starts the camera before the lists are built. Repeated builds replace the lists and do
        // not add to them, which the tests with several cases per loop depend on.
        loop.BeginCamera(false, replacement.shader != nullptr);
        loop.BuildRenderLists(replacement);
        return loop;
    }

    FlagDevice device;
    CameraView camera;
    DrawNodeQueue queue;
    CameraRenderContext context;
    std::vector<MaterialState*> m_States;
    RenderLoopCameraHooks m_SavedCamera;
    RenderLoopPathHooks m_SavedPaths;
};

// Adds nothing of its own; it exists so that a test can read the reference count.
class CountedOwner : public RefCounted
{
};

} // namespace

// Traces the owner's count: 1 from creation, 2 with the test's reference, 3 once the loop holds
// it. Releasing the camera's loop leaves it at 3 while the job's reference is out, and the last
// release of the loop brings it to 2.
TEST_F(RenderLoopTest, CreateStoresTheLoopAndHoldsTheQueueUntilTheLastRelease)
{
    CountedOwner* owner = NewTagged<CountedOwner>(kRenderLoopCategory);
    owner->Retain(); // the test's own look
    RenderLoop* loop = RenderLoop::Create(camera, queue, owner, context);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(context.loop, loop);
    EXPECT_EQ(owner->GetRefCount(), 3);
    loop->Retain(); // a draw job
    RenderLoop::ReleaseForCamera(context);
    EXPECT_EQ(context.loop, nullptr);
    EXPECT_EQ(owner->GetRefCount(), 3) << "the job's reference keeps the loop";
    EXPECT_EQ(Steps(), std::vector<std::string>{"grabs"});
    RenderLoop::ReleaseReference(loop);
    EXPECT_EQ(owner->GetRefCount(), 2);
    // One release for the creation reference and one for the test's own.
    owner->Release(kRenderLoopCategory);
    owner->Release(kRenderLoopCategory);
}

// Queue 2500 is the last opaque one and 2501 the first transparent one, so the first node lands in
// both lists. With nodes 2 and 3 that makes three opaque items.
TEST_F(RenderLoopTest, BuildRenderListsSplitsByQueueAndSkipsHiddenAndExtraNodes)
{
    DrawNode& a = AddNode({0, 0, 5}, {2500, 2501});
    a.meshDrawKey = 3;
    // Hidden because both bits are set. The two nodes after it have one bit each and stay in the
    // list.
    AddNode({0, 0, 6}, {100}).drawFlags = 0x40 | 0x80;
    AddNode({0, 0, 7}, {101}).drawFlags = 0x40;
    AddNode({0, 0, 8}, {102}).drawFlags = 0x80;
    AddNode({0, 0, 9}, {103});
    // Counts the last node as an extra one, so queue 103 must not appear.
    queue.extraCount = 1;
    RenderLoop& loop = BuildLists();
    ASSERT_EQ(loop.opaqueItems.size(), 3u);
    ASSERT_EQ(loop.transparentItems.size(), 1u);
    EXPECT_EQ(loop.opaqueItems[0].queueIndex, 2500);
    EXPECT_EQ(loop.opaqueItems[1].nodeIndex, 2u);
    EXPECT_EQ(loop.opaqueItems[2].nodeIndex, 3u);
    EXPECT_EQ(loop.transparentItems[0].queueIndex, 2501);
    EXPECT_EQ(loop.transparentItems[0].materialSlot, 1u);
    // The node's mesh draw key 3 is in the upper half and 1 in the lower, which gives 0x30001.
    EXPECT_EQ(loop.transparentItems[0].batchKey, (3u << 16) | 1u);
    EXPECT_EQ(loop.transparentItems[0].subShaderIndex, -1);
}

// The first node starts at submesh 5 and has two, so its slots give 5, 6 and again 6, the last one
// it has. A count of 0 means no clamping: the second node's slots give 0 and 1.
TEST_F(RenderLoopTest, SubMeshIndicesClampToTheNodesSubMeshCount)
{
    DrawNode& node = AddNode({}, {1, 1, 1});
    node.firstSubmesh = 5;
    node.submeshCount = 2;
    DrawNode& own = AddNode({}, {1, 1});
    own.submeshCount = 0;
    RenderLoop& loop = BuildLists();
    ASSERT_EQ(loop.opaqueItems.size(), 5u);
    const uint16_t expected[] = {5, 6, 6, 0, 1};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(loop.opaqueItems[i].subMeshIndex, expected[i]) << i;
}

// The key is the view depth or the negated squared distance to the camera, less the sorting bias:
// -3 - 0.5 = -3.5, or -25 - 0.5 = -25.5. Mode 2 takes the depth and mode 1 the distance, whatever
// the projection. Mode 0 follows the projection: depth when orthographic, distance when not.
TEST_F(RenderLoopTest, DistancesFollowTheTransparencySortMode)
{
    camera.worldPosition = Vector3(1, 0, 0);
    // The view looks down -z: view depth is -z + 2.
    camera.worldToCameraMatrix.Get(2, 2) = -1.0f;
    // With the node at z = 5 this gives -5 + 2 = -3.
    camera.worldToCameraMatrix.Get(2, 3) = 2.0f;
    struct Case
    {
        int32_t mode;
        bool orthographic;
        float distance;
    };
    // Node at (1, 0, 5) with sorting bias 0.5: view depth -3, squared distance 25.
    const Case cases[] = {{2, false, -3.5f}, {1, true, -25.5f}, {0, true, -3.5f}, {0, false, -25.5f}};
    // Added once for all the cases, as each round builds its lists afresh from the same node.
    AddNode({1, 0, 5}, {1}).sortBias = 0.5f;
    for (const Case& c : cases)
    {
        K().sortMode = c.mode;
        K().orthographic = c.orthographic;
        RenderLoop& loop = BuildLists();
        ASSERT_EQ(loop.opaqueItems.size(), 1u);
        EXPECT_FLOAT_EQ(loop.opaqueItems[0].distanceKey, c.distance) << c.mode << c.orthographic;
        // The depth key is the view depth with its sign turned. The bias does not enter it, and it
        // is the same in each mode.
        EXPECT_FLOAT_EQ(loop.opaqueItems[0].depthKey, 3.0f);
    }
}

// The replacement shader has "Solid" as sub-shader 0 and "Cutout" as 1. A material's value for the
// tag picks between them, and an item whose value matches neither is dropped.
TEST_F(RenderLoopTest, ReplacementShadersPickSubShadersByTheMaterialsTag)
{
    Shader* replacement = Build(StoredForm("Replace", {StoredSub({GrabPass("A")}, 0, Tags({{"Kind", "Solid"}})),
                                                       StoredSub({GrabPass("B")}, 0, Tags({{"Kind", "Cutout"}}))}));
    Shader* cutout = PropertyShader("Cut", Tags({{"Kind", "Cutout"}}));
    Shader* glass = PropertyShader("Glass", Tags({{"Kind", "Glass"}}));
    AddNode({}, {10}, cutout);
    AddNode({}, {20}, glass);
    // This slot has no shader, so its tag value can come from the override alone.
    AddNode({}, {30}, nullptr).materials[0].properties->SetTagOverride(Tag("Kind"), Tag("Solid"));
    RenderLoop& loop = BuildLists({replacement, Tag("Kind")});
    ASSERT_EQ(loop.opaqueItems.size(), 2u) << "the glass slot matches nothing";
    EXPECT_EQ(loop.opaqueItems[0].subShaderIndex, 1);
    EXPECT_EQ(loop.opaqueItems[0].shader, replacement);
    EXPECT_EQ(loop.opaqueItems[1].subShaderIndex, 0);
    EXPECT_EQ(loop.opaqueItems[1].queueIndex, 30);

    // The same loop object as before with new lists, so the checks on the first result have to
    // come before this line. Tag -1 turns the matching off: every item stays and takes sub-shader
    // 0.
    RenderLoop& all = BuildLists({replacement, -1});
    ASSERT_EQ(all.opaqueItems.size(), 3u);
    for (const RenderItem& item : all.opaqueItems)
        EXPECT_EQ(item.subShaderIndex, 0);
}

// One node with a slot in each list goes through a whole frame. The sky and the opaque image
// effects must fall between the opaque and the transparent pass.
TEST_F(RenderLoopTest, ExecuteRunsTheForwardPathAndRestoresTheDevice)
{
    AddNode({}, {2000, 3000});
    // Sets the member directly and so logs nothing. The "override 1" at the end of the expected
    // list is then the loop putting the flag back.
    device.overrideMode = true;
    Loop();
    // Copied before the frame, so the comparison at the end also notices if the camera's own
    // matrix was changed and sent on.
    const Matrix4x4 cameraView = camera.worldToCameraMatrix;
    RenderLoopCullResults results;
    results.renderPath = kRenderPathVertexLit;
    RenderLoop::Execute(context, results, nullptr, false);
    const std::vector<std::string> expected = {"forward o-s0 n1 opaque", "sky",   "event 12", "effects opaque",
                                               "event 13", "forward t--0 n1 transparent", "override 1"};
    EXPECT_EQ(Steps(), expected);
    EXPECT_TRUE(device.overrideMode);
    EXPECT_EQ(device.srgb, GetColorSpace() == 1);
    EXPECT_EQ(device.projection.Get(0, 0), 2.0f);
    EXPECT_EQ(std::memcmp(&device.view, &cameraView, sizeof(Matrix4x4)), 0);
}

// The results carry no leftover items, so a deferred path has nothing opaque to draw forward. The
// one forward call left is the transparent pass, and no step comes before the sky.
TEST_F(RenderLoopTest, DeferredPathsWithEmptyLeftoversDrawNothingForward)
{
    AddNode({}, {2000});
    Loop();
    for (int32_t path : {kRenderPathLightPrePass, kRenderPathDeferredShading})
    {
        Steps().clear();
        K().forwardCalls = 0;
        RenderLoopCullResults results;
        results.renderPath = path;
        RenderLoop::Execute(context, results, nullptr, false);
        EXPECT_EQ(K().forwardCalls, 1) << "only the transparent pass, path " << path;
        EXPECT_EQ(Steps().front(), "sky");
    }
}

// Calls the leftover pass directly. Both paths draw the same forward pass, but deferred shading
// wraps it in fog off and fog on.
TEST_F(RenderLoopTest, DeferredLeftoversSwitchFogOffForDeferredShadingOnly)
{
    AddNode({}, {2000});
    RenderLoop& loop = Loop();
    RenderTexture* depth = reinterpret_cast<RenderTexture*>(&device); // only compared, never read
    for (int32_t path : {kRenderPathLightPrePass, kRenderPathDeferredShading})
    {
        Steps().clear();
        DynamicArray<RenderItem> leftovers{kRenderLoopCategory};
        // A default item is enough, because the forward hook looks at the size of the list and not
        // at its contents.
        leftovers.PushBack(RenderItem{});
        loop.RenderDeferredLeftovers(leftovers, path, RenderLoopCullResults(), false, depth, nullptr);
        // The "d" stands for after deferred, the dash for no shadows, and 128 for the flags. The
        // list is the test's own, so the text has no name at the end.
        std::vector<std::string> expected = {"forward od-128 n1"};
        if (path == kRenderPathDeferredShading)
            expected = {"fog 0", "forward od-128 n1", "fog 1"};
        EXPECT_EQ(Steps(), expected) << path;
        EXPECT_TRUE(K().fog);
    }
}

// Bit 1 of the mode asks for the depth texture and bit 2 for depth with normals. The first needs
// the device capability, the second the built-in shader; without it the step is left out.
TEST_F(RenderLoopTest, DepthTexturesNeedTheCapabilityAndTheModeBits)
{
    // The mode comes from a virtual method, so a derived camera is the way to choose it.
    class ModeCamera : public CameraView
    {
    public:
        uint32_t GetDepthTextureMode() const override { return mode; }
        uint32_t mode = 0;
    } modeCamera;
    RenderLoop& loop = Loop();
    loop.camera = &modeCamera;
    DynamicArray<RenderItem> items{kRenderLoopCategory};
    items.PushBack(RenderItem{});
    DynamicArray<RenderItem> none{kRenderLoopCategory};
    // Addresses of other objects, used for their identity; they must not be read as textures.
    RenderTexture* depth = reinterpret_cast<RenderTexture*>(&device);
    RenderTexture* normals = reinterpret_cast<RenderTexture*>(&camera);
    Shader* shader = PropertyShader();
    struct Case
    {
        uint32_t mode;
        bool caps;
        Shader* normalsShader;
        bool skipDepth, keepClear, resolved, empty;
        std::vector<std::string> steps;
    };
    // A resolved target is bound alone and otherwise shared. Keeping the clear state changes the
    // flags from 36 to 4, which drops 0x20. In the last row the capability is missing, so mode 3
    // draws the normals and leaves out the plain depth.
    const Case cases[] = {
        {1, true, nullptr, false, false, false, false, {"bind shared", "depth", "state 36"}},
        {1, true, nullptr, false, true, true, false, {"bind alone", "depth", "state 4"}},
        {1, false, nullptr, false, false, false, false, {}},
        {1, true, nullptr, true, false, false, false, {}},
        {1, true, nullptr, false, false, false, true, {}},
        {2, true, nullptr, false, false, false, false, {}},
        {2, true, shader, false, false, false, false, {"bind shared", "depthnormals", "state 36"}},
        {3, false, shader, false, true, false, false, {"bind shared", "depthnormals", "state 4"}},
    };
    for (const Case& c : cases)
    {
        Steps().clear();
        modeCamera.mode = c.mode;
        K().depthCaps = c.caps;
        K().depthNormalsShader = c.normalsShader;
        // Resolved comes before the skip flag here, unlike in the rows above.
        loop.RenderDepthTextures(depth, normals, c.empty ? none : items, c.resolved, c.skipDepth, c.keepClear,
                                 nullptr);
        EXPECT_EQ(Steps(), c.steps) << c.mode << c.caps << c.skipDepth << c.empty;
    }
    Steps().clear();
    // The knobs of the last row still ask for depth with normals, so it is the missing depth
    // target that stops the work.
    loop.RenderDepthTextures(nullptr, normals, items, false, false, false, nullptr);
    EXPECT_TRUE(Steps().empty());
}

// A copy needs both an intermediate target and effects at that point of the frame. The opaque
// point looks at its own list and the end point at the final one: the first row copies although
// the final list is empty, and the second does not although it has final effects.
TEST_F(RenderLoopTest, ImageEffectsCopyTheSourceOnlyWithAnIntermediateTargetAndEffects)
{
    Loop();
    RenderTexture source(MemoryCategory::Default);
    source.SetWidth(4);
    source.SetHeight(2);
    K().effectSource = &source;
    camera.targetTexture = nullptr;
    struct Case
    {
        bool opaqueOnly, intermediate, opaqueEmpty, finalEmpty;
        bool copies;
    };
    const Case cases[] = {{true, true, false, true, true},  {true, true, true, false, false},
                          {true, false, false, false, false}, {false, true, true, false, true},
                          {false, true, true, true, false}};
    for (const Case& c : cases)
    {
        Steps().clear();
        K().needsIntermediate = c.intermediate;
        K().opaqueEmpty = c.opaqueEmpty;
        K().finalEmpty = c.finalEmpty;
        RenderLoop::RunImageEffects(context, nullptr, c.opaqueOnly);
        const bool copied = std::find(Steps().begin(), Steps().end(), "copy") != Steps().end();
        EXPECT_EQ(copied, c.copies) << c.opaqueOnly << c.intermediate << c.opaqueEmpty << c.finalEmpty;
        // The events around the effects run whether or not anything is copied: 12 and 13 at the
        // opaque point, 18 and 19 at the end.
        EXPECT_EQ(Steps().front(), c.opaqueOnly ? "event 12" : "event 18");
        EXPECT_EQ(Steps().back(), c.opaqueOnly ? "event 13" : "event 19");
    }
    // Reads the rectangle of the latest copy; rows without a copy leave it alone. The source is 4
    // by 2, which bounds it.
    EXPECT_LE(K().copied.width, 4) << "the copy is clamped to the texture";
    EXPECT_LE(K().copied.height, 2);
    // At the end point without an intermediate target the chain's texture becomes the camera's target.
    K().needsIntermediate = false;
    // Cleared, because the rows above may have left a target here and the check would then prove
    // nothing.
    K().currentTarget = nullptr;
    RenderLoop::RunImageEffects(context, nullptr, false);
    EXPECT_EQ(K().currentTarget, &source);
}

// Stereo mode 1 sets eye mode 2 and mode 2 sets 0. Each run must end by setting the 7 the knobs
// began with, which is also what the second round starts from.
TEST_F(RenderLoopTest, StereoTargetsSetThePoolEyeModeAndRestoreIt)
{
    Loop();
    for (int32_t mode : {1, 2})
    {
        Steps().clear();
        device.SetStereoMode(mode);
        RenderLoop::RunImageEffects(context, nullptr, true);
        EXPECT_EQ(Steps().front(), mode == 1 ? "eye 2" : "eye 0");
        EXPECT_EQ(Steps().back(), "eye 7");
    }
    device.SetStereoMode(0);
}

namespace
{

// Uses the mode text both as the pass name and as the value of tag 0, the tag by which these tests
// tell the passes apart.
StoredPass ModedPass(const char* mode)
{
    ShaderTagMap tags;
    tags[0] = Tag(mode);
    return GrabPass(mode, tags);
}

} // namespace

// Prepares forward passes over nodes the test adds, with shadows enabled and default cull results
// that carry no lights.
class ForwardPrepareTest : public RenderLoopTest
{
protected:
    // Builds the lists again on each call, so a test can prepare the same node for two paths
    // without the first choice of sub-shader carrying over. The caller owns the result and has to
    // release it.
    ForwardPassData* Prepare(int32_t path, bool opaque = true)
    {
        RenderLoop& loop = BuildLists();
        RenderLoopCullResults results;
        results.renderPath = path;
        ForwardPreparationSettings settings;
        settings.shadowsEnabled = true;
        return PrepareForwardPass(loop, opaque ? loop.opaqueItems : loop.transparentItems, results, opaque, settings);
    }
};

// A shader with nothing but a shadow caster pass gives no draw entry. The item still counts in the
// light list offsets, so these are sized by items and not by entries.
TEST_F(ForwardPrepareTest, ItemsWithoutForwardOrVertexLitSubShadersGetNoEntries)
{
    REQUIRE_PASS_MODES();
    Shader* casterOnly = Build(StoredForm("Caster", {StoredSub({ModedPass("ShadowCaster")})}));
    AddNode({}, {2000}, casterOnly);
    ForwardPassData* data = Prepare(kRenderPathForward);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->entries.size(), 0u);
    EXPECT_EQ(data->lightListOffsets.size(), 1u) << "every item still has its light list";
    data->Release(kRenderLoopCategory);
}

// The shader has a base and an additive pass. Without a per-pixel light the additive one has
// nothing to add, so one entry is left, which is the first of its item and not one of several.
TEST_F(ForwardPrepareTest, ForwardAddPassesNeedAPerPixelLight)
{
    REQUIRE_PASS_MODES();
    Shader* lit = Build(StoredForm("Lit", {StoredSub({ModedPass("ForwardBase"), ModedPass("ForwardAdd")})}));
    AddNode({}, {2000}, lit);
    ForwardPassData* data = Prepare(kRenderPathForward);
    ASSERT_EQ(data->entries.size(), 1u) << "no lights: the base pass alone";
    // The masks leave the pass mode and the pass index, so the other flag bits cannot disturb the
    // comparison.
    EXPECT_EQ(data->entries[0].passFlags & (kForwardPassModeMask | kForwardPassIndexMask), 0x400u);
    EXPECT_NE(data->entries[0].passFlags & kForwardPassFirstOfItem, 0u);
    EXPECT_EQ(data->entries[0].passFlags & kForwardPassItemHasSeveral, 0u);
    EXPECT_NE(data->flags & kForwardSingleJob, 0u) << "the test's passes grab the screen";
    data->Release(kRenderLoopCategory);
}

// One shader with a sub-shader for each path. The forward path must choose the second, with pass
// mode 4, and the vertex-lit path the first, with pass mode 1.
TEST_F(ForwardPrepareTest, TheVertexLitPathTakesTheVertexLitSubShaderWithoutShadows)
{
    REQUIRE_PASS_MODES();
    // The vertex-lit sub-shader comes first: a later one would be outranked by the forward choice.
    Shader* both = Build(StoredForm("Both", {StoredSub({ModedPass("Vertex")}), StoredSub({ModedPass("ForwardBase")})}));
    AddNode({}, {2000}, both);
    ForwardPassData* forward = Prepare(kRenderPathForward);
    ASSERT_EQ(forward->entries.size(), 1u);
    // Read from the pass's items, where the preparation puts the sub-shader it chose; after the
    // list build alone the index is -1.
    EXPECT_EQ(forward->items[0].subShaderIndex, 1);
    EXPECT_EQ((forward->entries[0].passFlags & kForwardPassModeMask) >> kForwardPassModeShift, 4u);
    EXPECT_NE(forward->flags & kForwardShadowsEnabled, 0u);
    forward->Release(kRenderLoopCategory);

    ForwardPassData* vertex = Prepare(kRenderPathVertexLit);
    ASSERT_EQ(vertex->entries.size(), 1u);
    EXPECT_EQ(vertex->items[0].subShaderIndex, 0);
    EXPECT_EQ((vertex->entries[0].passFlags & kForwardPassModeMask) >> kForwardPassModeShift, 1u);
    // Prepare enabled shadows in the settings for both paths, so it is the vertex-lit path itself
    // that leaves them off.
    EXPECT_EQ(vertex->flags & kForwardShadowsEnabled, 0u);
    EXPECT_EQ(vertex->mainShadowLight, nullptr);
    vertex->Release(kRenderLoopCategory);
}

