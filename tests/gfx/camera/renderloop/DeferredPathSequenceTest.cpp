/*
 * Drives the camera render loop's two deferred paths on a recording graphics device and checks
 * which passes run, in what order, and what they draw, bind or clear. The fixture swaps the
 * engine's hook tables for small lambdas that append strings such as "event 4", "light" or "sky"
 * to one shared step list, which the tests search for order. The lambdas capture nothing, so
 * inputs and counters travel through a second shared object that SetUp resets. Tests run a whole
 * path, or create a loop, hand it the queue's nodes, begin the camera, build the lists and then
 * call one stage. Results are read from the steps, the recorded device calls, the context's
 * texture slots and the global property sheet.
 */
#include "../../../support/LogCapture.h"
#include "gfx/materials/MaterialFixture.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/camera/renderloop/DeferredPaths.h"
#include "gfx/camera/renderloop/DrawBatcher.h"
#include "gfx/camera/renderloop/ForwardDrawJob.h"
#include "gfx/camera/renderloop/ForwardPass.h"
#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "object/ManagerTable.h"
#include "gfx/view/RenderableBase.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/GrabPasses.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraViewHooks.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"
#include "gfx/lights/LightCulling.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/StoredRenderState.h"
#include "FlagKeepingDevice.h"
#include "support/RecordingGraphicsDevice.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The one list all hooks and draw callbacks append to. SetUp empties it; a test that runs a path
// more than once has to clear it between runs, or a lookup could find a step of the earlier run.
std::vector<std::string>& Steps()
{
    static std::vector<std::string> steps;
    return steps;
}

// The mode string becomes both the pass name and the value under tag key 0. Drawable copies the
// tags when it swaps passes, so a shader keeps its modes even after its grab passes are gone.
StoredPass Moded(const char* mode)
{
    ShaderTagMap tags;
    tags[0] = Tag(mode);
    return GrabPass(mode, tags);
}

// Inputs the hooks read when they are called, and counters they write. Because the reading happens
// at call time, a test can change a value between two runs without installing its hook again.
struct Knobs
{
    Shader* lightShader = nullptr;
    Shader* reflectionShader = nullptr;
    Shader* motionShader = nullptr;
    Shader* depthNormalsShader = nullptr;
    int32_t deviceType = 0;
    bool tierCopiesDepth = false;
    bool depthBias = false;
    // The value -1 means the depth pass hook was not called at all, which is different from a call
    // with an empty list, recorded as 0.
    int32_t depthPassItems = -1;
    int32_t depthPassCasters = -1;
    // Counts up with each blit and is zeroed only when SetUp replaces the whole object.
    int32_t blits = 0;
    int32_t preparedCasters = 0;
    // Handed out by the qualityShadows hook. The tests expect prepared shadow casters at 2 and
    // none at 0, so the default leaves shadows on.
    int32_t quality = 2;
    int32_t clearMode = 0;
};
// A function-local static, so that lambdas without captures can reach the same object as the test
// body.
Knobs& K()
{
    static Knobs knobs;
    return knobs;
}

class FlagDevice : public FlagKeepingDevice
{
public:
    int32_t GetDefaultHDRRenderTextureFormat() override { return hdrFormat; }
    int32_t hdrFormat = 0;
    // Every pass applied shows in the steps.
    void BeforeShaderPass() override
    {
        // The recording base is called first so that the call still shows up in
        // Count("BeforeShaderPass"); a count of zero on this device then really means that no pass
        // was applied on it.
        RecordingGraphicsDevice::BeforeShaderPass();
        Steps().push_back("pass");
    }
};

// Counts a step in the half-open range from first up to, but not including, end. For {"event 4",
// "pass", "event 5"} with first 0 and end 2 it finds one "pass".
size_t CountBetween(const std::vector<std::string>& steps, size_t first, size_t end, const std::string& step)
{
    // A lookup that failed arrives here as npos. Returning 0 makes an expected count of 1 fail
    // cleanly instead of forming an iterator outside the list.
    if (first == std::string::npos || end == std::string::npos || end < first)
        return 0;
    return size_t(std::count(steps.begin() + first, steps.begin() + end, step));
}

// Cameras on the two deferred paths through RenderLoop::Execute on the
// recording device: the passes, in order, and what each draws.
class DeferredPathSequenceTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        // The recording device becomes the thread's device before the global state and the texture
        // pool are made, so both are created while it is current.
        SetThreadGraphicsDevice(&device);
        // A fresh global state gives each test an empty starting point. Several tests ask only
        // whether a property is present in its sheet, and a leftover from an earlier test would
        // answer yes.
        ShaderGlobalState::Destroy();
        ShaderGlobalState::Create();
        CreateRenderTexturePool();
        // The capability table is shared by the whole process, so it is copied before every format
        // is switched on, and TearDown copies it back.
        std::memcpy(m_Formats, GetGraphicsCaps().renderTextureFormatSupported, sizeof(m_Formats));
        for (bool& supported : GetGraphicsCaps().renderTextureFormatSupported)
            supported = true;
        // The missing-shader warning is given once and then remembered. Forgetting it here lets a
        // test expect exactly one record whatever ran earlier.
        ForgetDeferredLightShaderWarning();
        K() = Knobs();
        Steps().clear();
        // The hook tables are saved by value before being overwritten below; TearDown assigns the
        // copies back.
        m_Camera = GetRenderLoopCameraHooks();
        m_Paths = GetRenderLoopPathHooks();
        m_Deferred = GetDeferredCameraHooks();
        m_DeferredPaths = GetDeferredPathHooks();
        m_Render = GetCameraViewHooks();
        ForgetLightPassResources();
        // Has to follow the reset of the knobs above, which would set the pointer back to null.
        K().lightShader = Build(StoredForm("Light", {StoredSub({GrabPass("A"), GrabPass("B")})}));

        RenderLoopCameraHooks& hooks = GetRenderLoopCameraHooks();
        // Starting from a default-constructed table drops whatever was installed before, so only
        // the hooks assigned below differ from the defaults.
        hooks = RenderLoopCameraHooks();
        hooks.builtinShader = [](int32_t kind) -> Shader*
        {
            // Kinds 0 and 2 share one shader, so clearing that single knob takes both away at
            // once. Kind 5 gives the motion shader, kind 1 the reflection shader, and any other
            // kind null.
            if (kind == 0 || kind == 2)
                return K().lightShader;
            if (kind == 5)
                return K().motionShader;
            return kind == 1 ? K().reflectionShader : nullptr;
        };
        hooks.drawSky = [](CameraView&) { Steps().push_back("sky"); };
        // The grab passes of the test shaders take frame textures from the pool.
        hooks.releaseGrabTextures = [] { ReleaseGrabTextures(); };
        // These numbers are the landmarks of the order checks: 4 and 5 enclose the base or
        // geometry draws, 6 and 7 the lights, 8 and 9 the pre-pass path's final pass, 21 and 22
        // the reflections.
        hooks.runCommandBuffers = [](CameraView&, int32_t event) { Steps().push_back("event " + std::to_string(event)); };
        GetRenderLoopPathHooks() = RenderLoopPathHooks();
        // Replaces the forward draw by a single descriptive step. One opaque item left over from a
        // deferred path with flags 128 becomes "forward opaque leftovers flags 128 n1", so a test
        // can check queue, flags and item count with one string.
        GetRenderLoopPathHooks().forward = [](RenderLoop&, DynamicArray<RenderItem>& items, const RenderLoopCullResults&,
                                              bool opaque, bool afterDeferred, bool, uint32_t flags)
        {
            // An empty list leaves no step, so the tests need not allow for "n0" entries.
            if (items.empty())
                return;
            std::string step = std::string(opaque ? "forward opaque" : "forward transparent") +
                               (afterDeferred ? " leftovers" : "") + " flags " + std::to_string(flags) + " n" +
                               std::to_string(items.size());
            Steps().push_back(step);
        };
        GetDeferredCameraHooks() = DeferredCameraHooks();
        GetDeferredCameraHooks().clearMode = [](const CameraView&) { return K().clearMode; };
        // Every mesh drawn through this hook is noted as "light", and that includes the boxes of
        // reflection probes, which the reflection test counts under the same name.
        GetDeferredCameraHooks().drawMeshWithPass = [](const uint32_t*, SceneObject*, const Matrix4x4&, int32_t)
        { Steps().push_back("light"); };
        GetDeferredPathHooks() = DeferredPathHooks();
        DeferredPathHooks& paths = GetDeferredPathHooks();
        paths.deviceType = [] { return K().deviceType; };
        paths.tierCopiesDepth = [] { return K().tierCopiesDepth; };
        paths.leftoverDepthBias = [] { return K().depthBias; };
        // Keeps only the latest call's item count and caster argument; a second call overwrites
        // them.
        paths.drawDepthPass = [](RenderLoop&, const DynamicArray<RenderItem>& items, int32_t casters, ShaderGlobalState&)
        {
            K().depthPassItems = int32_t(items.size());
            K().depthPassCasters = casters;
        };
        // Answers with the same shader whatever name is asked for, and with null until a test sets
        // the knob.
        paths.findShader = [](const char*) { return K().depthNormalsShader; };
        paths.blitWithMaterial = [](RenderTexture*, RenderTexture*, Material&) { ++K().blits; };
        GetDeferredCameraHooks().qualityShadows = [] { return K().quality; };
        // The shadow hooks are saved only here, immediately before they are replaced, which is
        // still ahead of any change to them.
        m_Shadows = GetForwardShadowHooks();
        GetForwardShadowHooks() = ForwardShadowHooks();
        GetForwardShadowHooks().prepareShadowCasters = [](const RenderLoopCullResults&, const ActiveLight&,
                                                          const AABB&) -> void*
        {
            ++K().preparedCasters;
            // The tests only compare the result with null, so any lasting address will do. The
            // knobs are static and nothing is allocated for it.
            return &K();
        };
        GetCameraViewHooks().blitMaterial = [](CameraView&, Material&, RenderTexture*) { Steps().push_back("resolve"); };
        GetCameraManager().SetCurrentCamera(&camera);
        SetDeferredPassMaterials(MakeMaterial(PropertyShader()), nullptr);
        camera.farClip = 100.0f;
    }
    void TearDown() override
    {
        // The loop goes first, while the hooks, the lights and the texture pool it was run with
        // are still in place. A test that never created a loop leaves the pointer null.
        if (context.loop)
            RenderLoop::ReleaseForCamera(context);
        for (MaterialState* state : m_States)
            state->Release();
        // Gives back the reference from creating each settings object. The extra one retained for
        // a light's table entry is left to lights.ReleaseAll() below.
        for (LightSettings* settings : m_Settings)
            settings->Release();
        lights.ReleaseAll();
        SetDeferredPassMaterials(nullptr, nullptr);
        GetCameraManager().SetCurrentCamera(nullptr);
        ForgetLightPassResources();
        SetMotionVectorMaterial(nullptr);
        // From here on the tables hold their earlier contents again, so no lambda of this fixture
        // stays installed for the next test.
        GetRenderLoopCameraHooks() = m_Camera;
        GetRenderLoopPathHooks() = m_Paths;
        GetDeferredCameraHooks() = m_Deferred;
        GetDeferredPathHooks() = m_DeferredPaths;
        GetCameraViewHooks() = m_Render;
        GetForwardShadowHooks() = m_Shadows;
        // Grab passes take their frame textures from the pool, so these are returned before the
        // pool is emptied and deleted.
        ReleaseGrabTextures();
        if (RenderTexturePool* pool = GetRenderTexturePool())
            pool->DestroyAll();
        DeleteRenderTexturePool();
        std::memcpy(GetGraphicsCaps().renderTextureFormatSupported, m_Formats, sizeof(m_Formats));
        // The programs the drawable passes compiled go back to this device.
        for (Shader* shader : m_Drawable)
        {
            const RuntimeShader* runtime = shader->GetRuntimeShader();
            // The first pass is removed until the list is empty, since removal shortens the list
            // being walked. This comes before the global state is destroyed and before the base
            // fixture's teardown.
            for (int32_t s = 0; runtime && s < runtime->GetSubShaderCount(); ++s)
                while (!runtime->GetSubShaders()[size_t(s)]->passes.empty())
                    runtime->GetSubShaders()[size_t(s)]->RemovePassAt(0);
        }
        ShaderGlobalState::Destroy();
        MaterialTest::TearDown();
    }

    // Appends a node with one material and default state: no lightmap, and not moved. The tests
    // use queue value 2000 for opaque and 3000 for transparent nodes. Treat the returned reference
    // as good only until the next AddNode, since the nodes sit in one contiguous array; for the
    // same reason the tests take queue.nodes.data() after the last node is added.
    DrawNode& AddNode(Shader* shader, int32_t queueValue, uint32_t lightmapWord = 0xFFFFFFFFu)
    {
        const uint32_t index = queue.AppendNode();
        DrawNode& node = queue.GetNode(index);
        node.worldBounds = AABB(Vector3(0, 0, 5), Vector3(1, 1, 1));
        node.lightmapWord = lightmapWord;
        node.materialCount = 1;
        // The slot lives in the queue's own chunk memory, so the fixture does not free it.
        node.materials = static_cast<DrawNodeMaterialSlot*>(queue.AllocateChunkMemory(sizeof(DrawNodeMaterialSlot)));
        // The draw loops set passes up through the node's material.
        MaterialState* state = MakeMaterial(shader)->AcquireProperties();
        // The reference taken by AcquireProperties is kept here until TearDown, so the pointer
        // stored in the node stays valid for the whole test.
        m_States.push_back(state);
        node.materials[0] = {state, queueValue};
        // Notes the node's index for a draw that reaches the callback. Tests that need the state
        // in force at the draw replace this callback.
        node.drawCallback = [](const DrawNode*, uint32_t nodeIndex, const uint32_t*, uint32_t)
        { Steps().push_back("draw " + std::to_string(nodeIndex)); };
        // With both matrices equal, the node counts as not moved; the motion test changes just the
        // current one to make a moved object.
        node.worldMatrix.SetIdentity();
        node.previousWorldMatrix.SetIdentity();
        return node;
    }
    // Adds one local light that the light pass will draw. It expects an empty table, because it
    // declares that local lights start at entry 0 and that one of them is a first-pass point
    // light.
    void AddPointLight()
    {
        LightSettings* settings = LightSettings::Create(MemoryCategory(2));
        settings->type = kLightPoint;
        settings->worldPose.SetIdentity();
        settings->inverseWorldPose.SetIdentity();
        m_Settings.push_back(settings);
        ActiveLight& light = lights.Append();
        light.settings = settings;
        // The table entry gets a reference of its own, besides the creating one held in
        // m_Settings.
        settings->Retain();
        light.type = kLightPoint;
        // A first-pass light without a scissor is passed over when shadow data is prepared, so
        // this flag puts the light among those that are visited.
        light.hasScissor = 1;
        light.cullingMask = 0xFFFFFFFFu;
        // A slot of -1 means that no shadow data is prepared for the light.
        light.shadowSlot = -1;
        lights.localStart = 0;
        lights.counts[ActiveLightTable::kFirstPoint] = 1;
    }
    // Replaces the shader's grab passes by normal passes with programs, so
    // that applying them gives a binding and the nodes are drawn; the tags stay.
    Shader* Drawable(Shader* shader)
    {
        const RuntimeShader* runtime = shader->GetRuntimeShader();
        // The inner loop takes each pointer by reference, so the new pass replaces the old one in
        // the same position and pass indices stay the same.
        for (int32_t s = 0; s < runtime->GetSubShaderCount(); ++s)
            for (ShaderPass*& pass : runtime->GetSubShaders()[size_t(s)]->passes)
            {
                auto* normal = NewTagged<ShaderPass>(kShaderPassCategory);
                normal->SetRenderState(StoredRenderState{}, normal->GetPropertyIds());
                normal->GetTags() = pass->GetTags();
                // Comes after the tags are copied in, since before that the new pass carries no
                // mode tag to work from.
                normal->RefreshMode();
                // Both stages get a set with a single variant, whose program is one placeholder
                // byte and whose keyword set is empty. There is therefore always exactly one
                // candidate, whatever keywords a draw asks for.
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
                    normal->AttachVariantSet(kind, set, shader);
                    // Drops the creation reference once the set is attached, which leaves the pass
                    // as its holder.
                    set->Release();
                }
                // The old pass may go only now, because its tags were read above.
                pass->Release();
                pass = normal;
            }
        // Remembered so that TearDown can strip the passes, and the programs with them, before the
        // base fixture cleans up.
        m_Drawable.push_back(shader);
        return shader;
    }
    // Runs a whole path for the camera and returns a copy of the steps, which later clearing does
    // not touch. It neither clears the list nor releases an earlier loop, so a test that calls it
    // repeatedly does both first. The context keeps its textures afterwards, which lets tests
    // inspect the slots.
    std::vector<std::string> Execute(int32_t path)
    {
        RenderLoop::Create(camera, queue, nullptr, context);
        RenderLoopCullResults results;
        results.renderPath = path;
        results.lights = &lights;
        RenderLoop::Execute(context, results, nullptr, false);
        return Steps();
    }
    // Gives the index of the first match at or after from, or npos. Passing the previous result as
    // from turns a row of lookups into an order check.
    static size_t Find(const std::vector<std::string>& steps, const std::string& step, size_t from = 0)
    {
        // A from of npos is clamped to the end of the list. If "event 4" is missing, a search for
        // "event 5" starting there also gives npos, so one missing step fails every later lookup
        // chained to it.
        auto it = std::find(steps.begin() + std::min(from, steps.size()), steps.end(), step);
        return it == steps.end() ? std::string::npos : size_t(it - steps.begin());
    }

    // Declared ahead of the other members and so destroyed after them; the queue, context and
    // lights never outlive the device.
    FlagDevice device;
    // Lets a test choose the depth texture mode bits directly through a field.
    struct ModeCamera : CameraView
    {
        uint32_t GetDepthTextureMode() const override { return depthMode; }
        uint32_t depthMode = 0;
    } camera;
    DrawNodeQueue queue;
    CameraRenderContext context;
    ActiveLightTable lights;
    std::vector<MaterialState*> m_States;
    std::vector<LightSettings*> m_Settings;
    RenderLoopCameraHooks m_Camera;
    RenderLoopPathHooks m_Paths;
    DeferredCameraHooks m_Deferred;
    DeferredPathHooks m_DeferredPaths;
    CameraViewHooks m_Render;
    ForwardShadowHooks m_Shadows;
    ShaderPropertyIdSet m_Ids{MemoryCategory(20)};
    std::vector<Shader*> m_Drawable;
    bool m_Formats[kRenderTextureFormatCount];
};

// One node is drawn by the pre-pass modes, one opaque node has only a forward pass, and one node
// is transparent. Each lookup begins at an earlier landmark, so a step that is present but too
// early is reported as missing.
TEST_F(DeferredPathSequenceTest, APrePassCameraDrawsBaseLightsFinalLeftoversSkyAndTransparent)
{
    Shader* prePass = Build(StoredForm("PrePass", {StoredSub({Moded("PrePassBase"), Moded("PrePassFinal")})}));
    Shader* forwardOnly = Build(StoredForm("Forward", {StoredSub({Moded("ForwardBase")})}));
    AddNode(prePass, 2000);
    AddNode(forwardOnly, 2000);
    AddNode(forwardOnly, 3000);
    AddPointLight();
    const std::vector<std::string> steps = Execute(kRenderPathLightPrePass);

    const size_t base = Find(steps, "event 4");
    const size_t baseEnd = Find(steps, "event 5", base);
    const size_t lightsBegin = Find(steps, "event 6", baseEnd);
    const size_t light = Find(steps, "light", lightsBegin);
    // Searched from the start of the lights rather than from the light itself, so a missing light
    // does not also hide the closing event.
    const size_t lightsEnd = Find(steps, "event 7", lightsBegin);
    const size_t final = Find(steps, "event 8", lightsEnd);
    const size_t finalEnd = Find(steps, "event 9", final);
    const size_t leftovers = Find(steps, "forward opaque leftovers flags 128 n1", finalEnd);
    const size_t sky = Find(steps, "sky", leftovers);
    const size_t transparent = Find(steps, "forward transparent flags 0 n1", sky);
    for (size_t at : {base, baseEnd, lightsBegin, light, lightsEnd, final, finalEnd, leftovers, sky, transparent})
        EXPECT_NE(at, std::string::npos) << testing::PrintToString(steps);
    // The pre-pass item alone is drawn by the base and the final pass; the
    // forward-only item is a leftover.
    EXPECT_EQ(CountBetween(steps, base, baseEnd, "pass"), 1u) << testing::PrintToString(steps);
    EXPECT_EQ(CountBetween(steps, final, finalEnd, "pass"), 1u);
    // Both buffers are still in their slots because the context is not released until TearDown.
    EXPECT_NE(context.textures[kCameraTextureNormalsSpecular], nullptr);
    EXPECT_NE(context.textures[kCameraTextureLightBuffer], nullptr);
    // The light buffer's surfaces are let go after the final pass.
    EXPECT_EQ(device.Count("ReleaseSurfaceContents"), 2u);
}

// Runs the same scene for a low and a high dynamic range camera. The order is the same in both;
// what differs is how the lighting reaches the target.
TEST_F(DeferredPathSequenceTest, ADeferredCameraDrawsGeometryLightsResolveLeftoversSkyAndTransparent)
{
    Shader* deferred = Build(StoredForm("Deferred", {StoredSub({Moded("Deferred")})}));
    Shader* forwardOnly = Build(StoredForm("Forward", {StoredSub({Moded("ForwardBase")})}));
    AddNode(deferred, 2000);
    AddNode(forwardOnly, 2000);
    AddNode(forwardOnly, 3000);
    AddPointLight();
    for (bool hdr : {false, true})
    {
        Steps().clear();
        camera.highDynamicRange = hdr ? 1 : 0;
        // The second round needs a new loop, and releasing the old one also keeps the first
        // round's textures from being mistaken for the second's.
        if (context.loop)
            RenderLoop::ReleaseForCamera(context);
        const std::vector<std::string> steps = Execute(kRenderPathDeferredShading);
        const size_t geometry = Find(steps, "event 4");
        const size_t geometryEnd = Find(steps, "event 5", geometry);
        const size_t lightsBegin = Find(steps, "event 6", geometryEnd);
        const size_t light = Find(steps, "light", lightsBegin);
        const size_t lightsEnd = Find(steps, "event 7", lightsBegin);
        // The high range run has no "resolve" step, so event 8 serves as the landmark between the
        // lights and the leftovers.
        const size_t resolve = Find(steps, hdr ? "event 8" : "resolve", lightsEnd);
        const size_t leftovers = Find(steps, "forward opaque leftovers flags 128 n1", resolve);
        const size_t sky = Find(steps, "sky", leftovers);
        const size_t transparent = Find(steps, "forward transparent flags 0 n1", sky);
        EXPECT_EQ(CountBetween(steps, geometry, geometryEnd, "pass"), 1u) << testing::PrintToString(steps);
        for (size_t at : {geometry, geometryEnd, lightsBegin, light, lightsEnd, resolve, leftovers, sky, transparent})
            EXPECT_NE(at, std::string::npos) << (hdr ? "HDR " : "LDR ") << testing::PrintToString(steps);
        // Compares two booleans: the resolve step has to be absent exactly when the camera is high
        // range.
        EXPECT_EQ(Find(steps, "resolve") == std::string::npos, hdr) << "only LDR cameras copy their lighting";
        // An HDR camera's fourth buffer is its target: slot 13 stays empty.
        EXPECT_EQ(context.textures[kCameraTextureFirstGBuffer + 3] == nullptr, hdr);
        EXPECT_NE(context.textures[kCameraTextureFirstGBuffer], nullptr);
    }
}

// Without the light shader the geometry stage is skipped as a whole, so both deferred nodes appear
// in one forward step with count 2.
TEST_F(DeferredPathSequenceTest, WithoutTheDeferredLightShaderOpaqueObjectsAreDrawnForward)
{
    K().lightShader = nullptr;
    Shader* deferred = Build(StoredForm("Deferred", {StoredSub({Moded("Deferred")})}));
    AddNode(deferred, 2000);
    AddNode(deferred, 2000);
    // Capturing starts before the first run, since the warning appears only once.
    LogCapture log;
    const std::vector<std::string> steps = Execute(kRenderPathDeferredShading);
    EXPECT_NE(Find(steps, "forward opaque leftovers flags 128 n2"), std::string::npos) << testing::PrintToString(steps);
    EXPECT_EQ(Find(steps, "event 4"), std::string::npos) << "nothing else of the path runs";
    size_t logged = 0;
    for (const LogCapture::Record& record : LogCapture::Records())
        logged += record.line == kDeferredLightShaderMissingLine ? 1 : 0;
    // A second camera logs nothing more.
    RenderLoop::ReleaseForCamera(context);
    Steps().clear();
    Execute(kRenderPathDeferredShading);
    // Counts over all records again from the start, not just the new ones. A total that is still 1
    // after the second run shows that the second run added nothing.
    size_t again = 0;
    for (const LogCapture::Record& record : LogCapture::Records())
        again += record.line == kDeferredLightShaderMissingLine ? 1 : 0;
    EXPECT_EQ(logged, 1u);
    EXPECT_EQ(again, 1u);
}

// Two otherwise equal nodes differ only in their lightmap word. With a shadowed directional main
// light the lightmapped one goes to the forward leftovers, and the other is the single pass drawn
// into the geometry buffers.
TEST_F(DeferredPathSequenceTest, LightmappedObjectsUnderAShadowedDirectionalMainLightStayForward)
{
    Shader* deferred = Build(StoredForm("Deferred", {StoredSub({Moded("Deferred")})}));
    // The word 3 marks this node as lightmapped; the next node uses the default, which means no
    // lightmap.
    AddNode(deferred, 2000, 3);
    AddNode(deferred, 2000);
    LightSettings* sun = LightSettings::Create(MemoryCategory(2));
    sun->type = kLightDirectional;
    sun->shadows.shadowKind = 1;
    m_Settings.push_back(sun);
    ActiveLight& main = lights.Append();
    main.settings = sun;
    sun->Retain();
    main.type = kLightDirectional;
    main.cullingMask = 0xFFFFFFFFu;
    lights.hasMainLight = 1;
    // Entry 0 is the main light, so the local lights would start at 1. None are added, and their
    // counts stay untouched.
    lights.localStart = 1;
    const std::vector<std::string> steps = Execute(kRenderPathDeferredShading);
    const size_t geometry = Find(steps, "event 4");
    const size_t geometryEnd = Find(steps, "event 5", geometry);
    // Stops the test here if the geometry stage did not finish, as the count below would have no
    // valid range.
    ASSERT_NE(geometryEnd, std::string::npos);
    EXPECT_EQ(CountBetween(steps, geometry, geometryEnd, "pass"), 1u)
        << "the lightmapped object is not drawn into the geometry buffers";
    EXPECT_NE(Find(steps, "forward opaque leftovers flags 128 n1"), std::string::npos);
}

// ---- motion vectors -----------------------------------------------------------------------------------------

TEST_F(DeferredPathSequenceTest, MotionVectorsNeedTheModeBitsAMaterialAndMoreThanTwoPasses)
{
    // This shader does have a motion pass, yet two passes are not enough: the camera's own motion
    // pass is picked by index 1 or 2, so a shader needs at least three.
    Shader* twoPasses = Build(StoredForm("Motion2", {StoredSub({Moded("Always"), Moded("MotionVectors")})}));
    Shader* threePasses =
        Build(StoredForm("Motion3", {StoredSub({Moded("MotionVectors"), Moded("Always"), Moded("Always")})}));
    struct Case
    {
        uint32_t mode;
        Shader* shader;
        bool drawn;
    };
    // Mode 5 is bits 4 and 1 together. Either bit alone gives nothing, and with both set the
    // result still depends on a shader that exists and has three passes.
    const Case cases[] = {{0, threePasses, false}, {4, threePasses, false}, {1, threePasses, false},
                          {5, nullptr, false},     {5, twoPasses, false},   {5, threePasses, true}};
    RenderLoop::Create(camera, queue, nullptr, context);
    for (const Case& c : cases)
    {
        // Clears the material of the previous case, so that each case is decided by its own
        // shader, and empties the slot below so that a texture found there was put there by this
        // case.
        SetMotionVectorMaterial(nullptr);
        K().motionShader = c.shader;
        camera.depthMode = c.mode;
        context.textures[kCameraTextureMotionVectors] = nullptr;
        RenderMotionVectors(*context.loop);
        EXPECT_EQ(context.textures[kCameraTextureMotionVectors] != nullptr, c.drawn) << "mode " << c.mode;
    }
    // Any position from 0 upwards means the property exists in the sheet; a missing one gives a
    // negative position.
    const ParameterSheet& sheet = GetShaderGlobalState()->sheet;
    EXPECT_GE(sheet.FindPosition(kPropertyTexture, ShaderPropertyName(kMotionTextureProperty).index), 0)
        << "the texture is published as a global property";
}

// The target is 64 by 32 and the viewport covers half its width. With four samples the motion
// texture is camera-sized, 32 wide, and has depth format 2; with one sample it matches the
// target's 64 and has depth format 0, because it is drawn on the target's depth.
TEST_F(DeferredPathSequenceTest, AnAntiAliasedTargetGivesTheMotionTextureItsOwnDepth)
{
    K().motionShader =
        Build(StoredForm("Motion3", {StoredSub({Moded("MotionVectors"), Moded("Always"), Moded("Always")})}));
    camera.depthMode = 5;
    camera.normalizedViewport = Rect(0, 0, 0.5f, 1);
    for (int32_t antiAliasing : {4, 1})
    {
        RenderTexture* target = GetRenderTexturePool()->Acquire(64, 32, 2, 7, 0, 0, 0, antiAliasing);
        ASSERT_NE(target, nullptr);
        camera.targetTexture = target;
        if (context.loop)
            RenderLoop::ReleaseForCamera(context);
        RenderLoop::Create(camera, queue, nullptr, context);
        // Set by hand, since the motion stage is called directly and no full run has chosen a
        // target.
        context.loop->target = target;
        RenderMotionVectors(*context.loop);
        RenderTexture* motion = context.textures[kCameraTextureMotionVectors];
        ASSERT_NE(motion, nullptr);
        EXPECT_EQ(motion->GetWidth(), antiAliasing == 4 ? 32 : 64) << "anti-aliasing " << antiAliasing;
        EXPECT_EQ(motion->GetDepthFormat(), antiAliasing == 4 ? 2 : 0);
        EXPECT_EQ(motion->GetColorFormat(), kMotionTextureFormat);
        // The camera lets go of the target before it returns to the pool, so it never points at a
        // texture that may be handed out again.
        camera.targetTexture = nullptr;
        GetRenderTexturePool()->Release(target);
    }
}

// Six nodes cover the reasons for getting a motion record. Nodes 1 to 4 qualify; node 0 gives no
// reason, and node 5 is left out although its shader has a motion pass, because its type word
// turns motion vectors off.
TEST_F(DeferredPathSequenceTest, OnlyMovedForcedOrSelfDrawingObjectsGetMotionRecords)
{
    Shader* plain = Build(StoredForm("Plain", {StoredSub({Moded("ForwardBase")})}));
    Shader* ownPass = Build(StoredForm("Own", {StoredSub({Moded("ForwardBase"), Moded("MotionVectors")})}));
    AddNode(plain, 2000).typeWord = 0x400;                        // 0 static, not moved
    AddNode(plain, 2000).typeWord = 0x800;                        // 1 forced
    DrawNode& moved = AddNode(plain, 2000);                       // 2 moved
    moved.typeWord = 0x400;
    moved.worldMatrix.SetTranslate(Vector3(0, 1, 0));
    AddNode(ownPass, 2000).typeWord = 0x400;                      // 3 own motion pass
    DrawNode& positions = AddNode(plain, 2000);                   // 4 own previous positions
    positions.typeWord = 0x400;
    positions.drawFlags = kNodeOwnPreviousPositions;
    AddNode(ownPass, 2000).typeWord = 0;                          // 5 motion vectors off
    RenderLoop& loop = *RenderLoop::Create(camera, queue, nullptr, context);
    // A full run would normally supply these. When a stage is called directly the loop needs the
    // node array and count first, then BeginCamera, then the render lists.
    loop.nodes = queue.nodes.data();
    loop.nodeCount = queue.GetNodeCount();
    loop.BeginCamera(false, false);
    loop.BuildRenderLists({});
    DynamicArray<MotionVectorRecord> records{MemoryCategory(2)};
    CollectMotionRecords(loop, records);
    // A record refers to a position in the loop's opaque list, not to a node, and that list need
    // not follow the order of creation. The records are mapped back to nodes and sorted before
    // comparing.
    std::vector<uint32_t> nodesWithRecords;
    for (const MotionVectorRecord& record : records)
        nodesWithRecords.push_back(loop.opaqueItems[record.itemIndex].nodeIndex);
    std::sort(nodesWithRecords.begin(), nodesWithRecords.end());
    EXPECT_EQ(nodesWithRecords, (std::vector<uint32_t>{1, 2, 3, 4}));
    // Only node 3 draws with its own shader's motion pass; the other records are marked as not
    // having one.
    for (const MotionVectorRecord& record : records)
        EXPECT_EQ(record.ownPass, loop.opaqueItems[record.itemIndex].nodeIndex == 3);
}

// ---- the light pre-pass path's steps ---------------------------------------------------------------------------

namespace
{
// Keeps each viewport it is given and also adds a step, so both the values and the moment of the
// call can be checked against the command buffer events.
class ViewportHeadset : public VrModuleInterface
{
public:
    void SetCameraViewport(const Rect& viewport) override
    {
        Steps().push_back("headset viewport");
        viewports.push_back(viewport);
    }
    std::vector<Rect> viewports;
};
} // namespace

// Runs both deferred paths with and without a headset. The queue holds one node for each path, so
// either path has something to draw into its buffers.
TEST_F(DeferredPathSequenceTest, TheGeometryPassesHandTheCameraViewportToAHeadsetBeforeTheirCommandBuffers)
{
    Shader* prePass = Build(StoredForm("PrePass", {StoredSub({Moded("PrePassBase"), Moded("PrePassFinal")})}));
    Shader* deferred = Build(StoredForm("Deferred", {StoredSub({Moded("Deferred")})}));
    AddNode(prePass, 2000);
    AddNode(deferred, 2000);
    camera.normalizedViewport = Rect(0.25f, 0.0f, 0.5f, 1.0f);
    for (int32_t path : {kRenderPathLightPrePass, kRenderPathDeferredShading})
        for (bool present : {false, true})
        {
            ViewportHeadset headset;
            SetVrModule(present ? &headset : nullptr);
            Steps().clear();
            if (context.loop)
                RenderLoop::ReleaseForCamera(context);
            const std::vector<std::string> steps = Execute(path);
            // The module is unset right after the run, before any assertion can leave the test,
            // because the headset is a local that ends with this round.
            SetVrModule(nullptr);
            const size_t handed = Find(steps, "headset viewport");
            if (!present)
            {
                EXPECT_EQ(handed, std::string::npos) << path;
                continue;
            }
            ASSERT_EQ(headset.viewports.size(), 1u) << path << testing::PrintToString(steps);
            // The values match the camera's normalized viewport, which shows that it is passed on
            // as it is and not converted to pixels.
            EXPECT_EQ(headset.viewports[0].x, 0.25f);
            EXPECT_EQ(headset.viewports[0].width, 0.5f);
            EXPECT_NE(handed, std::string::npos);
            EXPECT_LT(handed, Find(steps, "event 4")) << path << testing::PrintToString(steps);
        }
}

// Compares the first recorded clear under two clear modes. Mode 4 gives flags 1, colour alone,
// while mode 1 gives flags 7, which has two further bits set.
TEST_F(DeferredPathSequenceTest, ClearModeFourClearsOnlyColourWhenTheNormalsBufferIsBound)
{
    Shader* prePass = Build(StoredForm("PrePass", {StoredSub({Moded("PrePassBase"), Moded("PrePassFinal")})}));
    AddNode(prePass, 2000);
    for (int32_t mode : {4, 1})
    {
        K().clearMode = mode;
        device.ClearCalls();
        if (context.loop)
            RenderLoop::ReleaseForCamera(context);
        Execute(kRenderPathLightPrePass);
        std::string first;
        // Stops at the first clear, the one made for the normals buffer; later clears in the same
        // run belong to other steps and could differ.
        for (const RecordingGraphicsDevice::Call& call : device.Calls())
            if (call.name == "Clear")
            {
                first = call.arguments;
                break;
            }
        EXPECT_EQ(first, test_support::ArgumentText(mode == 4 ? 1u : 7u, Color(0, 0, 0, 0), 1.0f, 0)) << mode;
        EXPECT_NE(context.textures[kCameraTextureNormalsSpecular], nullptr) << "slot 7 holds the normals buffer";
    }
}

// Each case states whether depth is copied, drawn separately and resolved, or neither. Type 1
// shows the effect of the tier setting: it copies only when the tier hook says so, whereas type 8
// is the one that takes the separate draw.
TEST_F(DeferredPathSequenceTest, DepthComesFromACopyOrFromASeparateResolvedDraw)
{
    struct Case
    {
        int32_t type;
        bool tier;
        bool copied, resolvedDraw;
    };
    const Case cases[] = {{2, false, true, false},  {11, false, true, false}, {14, false, true, false},
                          {17, false, true, false}, {18, false, true, false}, {21, false, true, false},
                          {1, false, false, false},
                          {1, true, true, false},   {0, false, false, false}, {8, false, false, true}};
    Shader* prePass = Build(StoredForm("PrePass", {StoredSub({Moded("PrePassBase"), Moded("PrePassFinal")})}));
    AddNode(prePass, 2000);
    for (const Case& c : cases)
    {
        K().deviceType = c.type;
        K().tierCopiesDepth = c.tier;
        // Without this the count of depth copies would add up over the cases.
        device.ClearCalls();
        if (context.loop)
            RenderLoop::ReleaseForCamera(context);
        RenderLoop& loop = *RenderLoop::Create(camera, queue, nullptr, context);
        loop.nodes = queue.nodes.data();
        loop.nodeCount = queue.GetNodeCount();
        loop.BeginCamera(false, false);
        loop.BuildRenderLists({});
        RenderLoopCullResults results;
        results.renderPath = kRenderPathLightPrePass;
        DynamicArray<RenderItem> leftovers{MemoryCategory(1)};
        RenderTexture* depth = nullptr;
        RenderTexture* depthNormals = nullptr;
        bool resolved = false;
        // Called directly because the depth texture and the resolved flag come back through
        // reference arguments, which a full run would not show.
        RenderLightPrePass(loop, loop.opaqueItems, leftovers, results, depth, depthNormals, resolved);
        EXPECT_EQ(device.Count("CopyDepthToTexture"), c.copied ? 1u : 0u) << "type " << c.type;
        EXPECT_EQ(context.textures[kCameraTextureDepth] != nullptr, c.copied);
        EXPECT_EQ(context.textures[kCameraTextureResolvedDepth] != nullptr, c.resolvedDraw);
        EXPECT_EQ(resolved, c.copied || c.resolvedDraw);
        // Starts from the normals buffer, the fallback, and is replaced if the case expects a copy
        // or a resolved draw. The table never asks for both.
        RenderTexture* expected = context.textures[kCameraTextureNormalsSpecular];
        if (c.copied)
            expected = context.textures[kCameraTextureDepth];
        if (c.resolvedDraw)
            expected = context.textures[kCameraTextureResolvedDepth];
        EXPECT_EQ(depth, expected) << "without a copy or a resolved draw the base buffer serves";
    }
}

// Of the three nodes only the first both receives shadows and has a ShadowCaster pass. The second
// does not receive, and the third has no caster pass, so the depth pass gets a single item.
TEST_F(DeferredPathSequenceTest, LeftoverDepthDrawsShadowReceivingCastersWithTheDepthBias)
{
    Shader* caster = Build(StoredForm("Caster", {StoredSub({Moded("ShadowCaster"), Moded("ForwardBase")})}));
    Shader* plain = Build(StoredForm("Plain", {StoredSub({Moded("ForwardBase")})}));
    AddNode(caster, 2000).typeWord = kShadowReceivingBit;
    AddNode(caster, 2000).typeWord = 0;
    AddNode(plain, 2000).typeWord = kShadowReceivingBit;
    RenderLoop& loop = *RenderLoop::Create(camera, queue, nullptr, context);
    loop.nodes = queue.nodes.data();
    loop.nodeCount = queue.GetNodeCount();
    loop.BeginCamera(false, false);
    loop.BuildRenderLists({});
    for (bool bias : {true, false})
    {
        K().depthBias = bias;
        device.ClearCalls();
        RenderLeftoverDepth(loop, loop.opaqueItems, nullptr, nullptr, false);
        EXPECT_EQ(K().depthPassItems, 1) << "only the receiving caster";
        EXPECT_EQ(K().depthPassCasters, 1);
        std::vector<std::string> biases;
        for (const RecordingGraphicsDevice::Call& call : device.Calls())
            if (call.name == "SetDepthBias")
                biases.push_back(call.arguments);
        // With the hook on, the bias is set to 1 and then put back to 0, so later draws do not
        // inherit it. With the hook off the device's bias is not touched at all.
        const std::vector<std::string> expected =
            bias ? std::vector<std::string>{test_support::ArgumentText(1.0f, 0.0f), test_support::ArgumentText(0.0f, 0.0f)}
                 : std::vector<std::string>{};
        EXPECT_EQ(biases, expected);
    }
    // All leftovers when the camera asked for a depth texture.
    RenderLeftoverDepth(loop, loop.opaqueItems, nullptr, nullptr, true);
    EXPECT_EQ(K().depthPassItems, 3);
    // Nothing to draw: nothing bound.
    K().depthPassItems = -1;
    device.ClearCalls();
    DynamicArray<RenderItem> none{MemoryCategory(1)};
    RenderLeftoverDepth(loop, none, nullptr, nullptr, false);
    EXPECT_EQ(device.Count("SetRenderTargets"), 0u);
    // Still -1, so the depth pass was not even called with an empty list.
    EXPECT_EQ(K().depthPassItems, -1);
}

// Entry 0 is the main light and is kept apart from the list. Of the others, only entries 1 and 3
// are listed: entry 2 has no scissor and entry 4 belongs to the second pass.
TEST_F(DeferredPathSequenceTest, LightShadowDataVisitsDirectionalAndFirstPassLightsWithScissors)
{
    LightSettings* settings = LightSettings::Create(MemoryCategory(2));
    m_Settings.push_back(settings);
    // All five lights share one settings object, so each table entry retains it once more.
    auto add = [&](int32_t type, uint8_t scissor, int32_t slot) -> ActiveLight&
    {
        ActiveLight& light = lights.Append();
        light.settings = settings;
        settings->Retain();
        light.type = type;
        light.hasScissor = scissor;
        light.shadowSlot = slot;
        return light;
    };
    add(kLightDirectional, 0, 0);  // 0 the main light: no scissor needed
    add(kLightDirectional, 1, -1); // 1 visited, no shadow slot
    add(kLightSpot, 0, 1);         // 2 first pass without scissor
    add(kLightPoint, 1, 2);        // 3 first pass
    add(kLightPoint, 1, 3);        // 4 second pass: not visited
    lights.hasMainLight = 1;
    // Local lights begin at entry 2, and the counts below divide them by group: one first-pass
    // spot is entry 2, one first-pass point is entry 3, one second-pass point is entry 4.
    lights.localStart = 2;
    lights.counts[ActiveLightTable::kFirstSpot] = 1;
    lights.counts[ActiveLightTable::kFirstPoint] = 1;
    lights.counts[ActiveLightTable::kSecondPoint] = 1;
    RenderLoopCullResults results;
    for (int32_t quality : {2, 0})
    {
        K().quality = quality;
        // Zeroed for each quality, as the hook only ever adds to it.
        K().preparedCasters = 0;
        LightPassList list;
        PrepareLightShadowData(list, lights, results, nullptr, AABB());
        ASSERT_EQ(list.entries.size(), 2u);
        EXPECT_EQ(list.entries[0].light, &lights.entries[1]);
        EXPECT_EQ(list.entries[1].light, &lights.entries[3]);
        EXPECT_EQ(list.entries[0].createdShadowData, nullptr) << "no shadow slot";
        // Quality 0 creates no shadow data, but the light stays in the list and would still be
        // drawn, just without shadows.
        EXPECT_EQ(list.entries[1].createdShadowData != nullptr, quality != 0);
        ASSERT_TRUE(list.hasMain);
        EXPECT_EQ(list.main.light, &lights.entries[0]);
        // The two prepared casters are the main light with slot 0 and entry 3 with slot 2. Entry 1
        // is listed but has slot -1, so it asks for none.
        EXPECT_EQ(K().preparedCasters, quality != 0 ? 2 : 0);
        ReleaseLightShadowData(list);
    }
}

TEST_F(DeferredPathSequenceTest, TheDepthNormalsTextureIsClearedBlittedAndStoredInSlotFour)
{
    K().depthNormalsShader = Build(StoredForm("DepthNormals", {StoredSub({GrabPass("A")})}));
    RenderLoop& loop = *RenderLoop::Create(camera, queue, nullptr, context);
    device.ClearCalls();
    // Passing no depth texture still has to give a result, which is stored in the context slot and
    // filled by one blit.
    RenderTexture* texture = MakeDepthNormalsTexture(loop, nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(context.textures[kCameraTextureDepthNormals], texture);
    EXPECT_EQ(K().blits, 1);
    bool cleared = false;
    // The wanted clear may stand anywhere among the recorded calls, so every clear is compared and
    // one match is enough. Flags 1 means that only colour is cleared.
    for (const RecordingGraphicsDevice::Call& call : device.Calls())
        cleared = cleared || (call.name == "Clear" &&
                              call.arguments == test_support::ArgumentText(1u,
                                                                           Color(kDepthNormalsClearValue,
                                                                                 kDepthNormalsClearValue, 1, 1),
                                                                           1.0f, 0));
    EXPECT_TRUE(cleared);
}

// ---- deferred reflections ------------------------------------------------------------------------------------

TEST(DeferredReflectionDecisions, ProbesMeetTheViewAsQuadsMarkedBoxesOrBackFaces)
{
    // An identity view leaves the probe centre unchanged, so a centre at z = -50 lies at view
    // depth 50.
    Matrix4x4 view;
    view.SetIdentity();
    struct Case
    {
        float depth, extent;
        bool quad, mark, back;
    };
    // The camera looks down -z; near depth 0.3, far 100.
    const Case cases[] = {{50, 60, true, false, false},
                          {50, 5, false, true, false},
                          {2, 5, false, false, true},
                          {98, 5, false, false, false}};
    // Depth plus and minus the extent is compared with 0.3 and 100. 50 and 60 span -10 to 110 and
    // cross both planes: a screen quad. 50 and 5 give 45 to 55 and cross neither: a marked box. 2
    // and 5 give -3 to 7 and cross the near plane: back faces. 98 and 5 give 93 to 103 and cross
    // only the far plane: no flag is set.
    for (const Case& c : cases)
    {
        DeferredReflectionProbe probe{};
        probe.centre = Vector3(0, 0, -c.depth);
        // The extent lies along x although the view looks along z. That it still decides the depth
        // range shows the reach is taken as a radius, not per axis.
        probe.extents = Vector3(c.extent, 0, 0);
        const ProbeDrawPlan plan = PlanProbeDraw(probe, view, 0.3f, 100.0f);
        EXPECT_EQ(plan.screenQuad, c.quad) << c.depth << " " << c.extent;
        EXPECT_EQ(plan.markVolume, c.mark);
        EXPECT_EQ(plan.backFaces, c.back);
    }
    // An output argument that each call fills in together with the returned state.
    int32_t reference = 0;
    StencilStateDescription s = ProbeStencil(false, reference);
    EXPECT_EQ(s.readMask, 0x80);
    EXPECT_EQ(s.writeMask, 0xFF);
    EXPECT_EQ(reference, 0x80);
    s = ProbeStencil(true, reference);
    // The marked variant tests one bit more: 0x90 is 0x80 with 0x10 added. Its write mask is 0x10
    // alone, so drawing the probe can change the mark bit but leaves the others as they were.
    EXPECT_EQ(s.readMask, 0x90);
    EXPECT_EQ(s.writeMask, 0x10);
    EXPECT_EQ(reference, 0x90);
    EXPECT_EQ(s.front.passOperation, 1);
    EXPECT_EQ(s.back.depthFailOperation, 1);
}

// Static storage, because the probe hook hands out a raw pointer to these elements, which must
// stay valid while the reflections are drawn.
std::vector<DeferredReflectionProbe>& Probes()
{
    static std::vector<DeferredReflectionProbe> probes;
    return probes;
}

// The large probe is stored first but has the higher importance, 1 against 0, so the order has to
// come from sorting. Its radius is about 173 around depth 50 and passes both planes, while the
// small one reaches only about 1.7 either way.
TEST_F(DeferredPathSequenceTest, ReflectionsDrawTheDefaultFirstThenTheSortedProbes)
{
    K().reflectionShader = Build(StoredForm("Reflections", {StoredSub({GrabPass("A")})}));
    Probes().clear();
    DeferredReflectionProbe quad{};
    quad.volume = {1, Vector3(200, 200, 200)};
    quad.centre = Vector3(0, 0, -50);
    quad.extents = Vector3(100, 100, 100);
    DeferredReflectionProbe marked{};
    marked.volume = {0, Vector3(2, 2, 2)};
    marked.centre = Vector3(0, 0, -50);
    marked.extents = Vector3(1, 1, 1);
    Probes() = {quad, marked};
    GetDeferredPathHooks().reflectionProbes = [](const DeferredReflectionProbe*& probes)
    {
        probes = Probes().data();
        return int32_t(Probes().size());
    };
    for (bool sceneHasDefault : {true, false})
    {
        // Named as a function pointer first, because the conditional below cannot combine a bare
        // lambda with nullptr.
        bool (*none)(SceneObject*&, Vector4&) = [](SceneObject*&, Vector4&) { return false; };
        // With no hook set the default reflection is drawn; a hook returning false reports that
        // the scene has none.
        GetDeferredPathHooks().defaultReflection = sceneHasDefault ? nullptr : none;
        Steps().clear();
        device.ClearCalls();
        if (context.loop)
            RenderLoop::ReleaseForCamera(context);
        RenderLoop& loop = *RenderLoop::Create(camera, queue, nullptr, context);
        loop.BeginCamera(false, false);
        RenderTexture* reflections = RenderDeferredReflections(loop, nullptr);
        ASSERT_NE(reflections, nullptr);
        EXPECT_EQ(context.textures[kCameraTextureReflections], reflections);
        // The default is a full-screen quad (four vertices); the lower-importance
        // probe comes first and, reaching neither plane, marks its box (one mesh)
        // before drawing it (another mesh); the large probe is a screen quad.
        EXPECT_EQ(device.Count("ImmediateVertex"), sceneHasDefault ? 8u : 4u);
        // Both come from the small probe, once for marking its box and once for drawing it. The
        // large probe and the default are immediate quads and leave no such step.
        EXPECT_EQ(std::count(Steps().begin(), Steps().end(), std::string("light")), 2);
        EXPECT_EQ(Steps().front(), "event 21");
        EXPECT_EQ(Steps().back(), "event 22");
    }
}

// With the pool deleted no texture can be acquired, so the reflections stage returns null and logs
// a record that names the format.
TEST_F(DeferredPathSequenceTest, AMissingReflectionsBufferIsLoggedWithItsFormat)
{
    RenderLoop& loop = *RenderLoop::Create(camera, queue, nullptr, context);
    ReleaseGrabTextures();
    GetRenderTexturePool()->DestroyAll();
    DeleteRenderTexturePool();
    LogCapture log;
    EXPECT_EQ(RenderDeferredReflections(loop, nullptr), nullptr);
    bool logged = false;
    for (const LogCapture::Record& record : LogCapture::Records())
        logged = logged || (record.line == kReflectionsBufferMissingLine &&
                            record.message.find("format 0") != std::string::npos);
    EXPECT_TRUE(logged);
    // Recreated because TearDown releases the camera's loop and then deletes the pool.
    CreateRenderTexturePool();
}

// ---- geometry jobs on worker contexts ---------------------------------------------------------------------------

TEST_F(DeferredPathSequenceTest, GeometryJobsSpreadOverWorkerContextsDrawEveryItemOnce)
{
    // No current camera: the test's grab passes then touch no shared texture pool.
    GetCameraManager().SetCurrentCamera(nullptr);
    Shader* deferred = Build(StoredForm("Deferred", {StoredSub({Moded("Deferred")})}));
    constexpr uint32_t kItems = 600;
    // Every fourth node is lightmapped, so the jobs meet both kinds of object rather than one
    // uniform run.
    for (uint32_t i = 0; i < kItems; ++i)
        AddNode(deferred, 2000, i % 4 == 0 ? 2u : 0xFFFFFFFFu);
    RenderLoop& loop = *RenderLoop::Create(camera, queue, nullptr, context);
    loop.nodes = queue.nodes.data();
    loop.nodeCount = queue.GetNodeCount();
    loop.BeginCamera(false, false);
    loop.BuildRenderLists({});
    // The class array below is read in parallel with the opaque items, so their numbers have to
    // agree before the jobs start.
    ASSERT_EQ(loop.opaqueItems.size(), kItems);
    std::vector<uint8_t> classes(kItems, kDeferredInShadowRange);
    // One item in the middle of the list is also marked forward-only, which the jobs have to skip:
    // 599 passes for 600 items.
    classes[7] = kDeferredInShadowRange | kDeferredForwardOnly;
    LightChannelMap channels{};
    LightMaskToChannels(channels, 0);
    // Holds plain pointers to the items, classes and channel map, all of which have to stay alive
    // and unchanged until the jobs are finished.
    const GBufferJobData data{&loop, loop.opaqueItems.data(), kItems, classes.data(), &channels,
                              GetShaderGlobalState()};
    device.SetWorkerContexts(4);
    Steps().clear();
    RenderGBufferJobs(data, 4);
    size_t passes = 0;
    size_t busy = 0;
    for (int32_t c = 0; c < 4; ++c)
    {
        // Passes are counted from what each worker context recorded for itself, so no shared list
        // is needed to add up the work of several jobs.
        auto* worker = static_cast<RecordingGraphicsDevice*>(device.GetWorkerContext(c));
        const size_t count = worker->Count("BeforeShaderPass");
        passes += count;
        busy += count != 0 ? 1 : 0;
        // Each job sets its stencil on its own context.
        if (count != 0)
        {
            EXPECT_GE(worker->Count("SetStencilState"), 1u);
        }
    }
    EXPECT_EQ(passes, kItems - 1) << "every item once, less the forward-only one";
    EXPECT_EQ(busy, 4u) << "600 items make four jobs of 151, 151, 151 and 147";
    EXPECT_EQ(device.Count("BeforeShaderPass"), 0u) << "nothing drawn on the main context";
    // Switches the worker contexts off again, so nothing after this point is drawn through them.
    device.SetWorkerContexts(0);
}

// The wide format, 8, is expected for buffers 2 and 3 only, and only when the hook allows it;
// buffers 0 and 1 have format 0 either way.
TEST_F(DeferredPathSequenceTest, GeometryBuffersTakeTheWideFormatWhereTheDeviceAllowsIt)
{
    Shader* deferred = Build(StoredForm("Deferred", {StoredSub({Moded("Deferred")})}));
    AddNode(deferred, 2000);
    for (bool wide : {true, false})
    {
        // A named function pointer gives the conditional below a type it can share with nullptr.
        bool (*allows)() = [] { return true; };
        GetDeferredPathHooks().wideGBuffers = wide ? allows : nullptr;
        if (context.loop)
            RenderLoop::ReleaseForCamera(context);
        Execute(kRenderPathDeferredShading);
        // All four slots are filled because this camera is not high range; a high range one leaves
        // the fourth empty.
        for (int32_t i = 0; i < 4; ++i)
        {
            RenderTexture* buffer = context.textures[kCameraTextureFirstGBuffer + i];
            ASSERT_NE(buffer, nullptr) << i;
            EXPECT_EQ(buffer->GetColorFormat(), i >= 2 && wide ? 8 : 0) << "buffer " << i << (wide ? " wide" : "");
        }
    }
}

// The path changes these words while it draws and has to put them back, since code running later
// reads the same global state.
TEST_F(DeferredPathSequenceTest, TheDeferredPathPutsBackThePassContextWords)
{
    Shader* deferred = Build(StoredForm("Deferred", {StoredSub({Moded("Deferred")})}));
    AddNode(deferred, 2000);
    AddPointLight();
    lights.entries[0].settings->shadows.shadowKind = 1;
    ShaderGlobalState& global = *GetShaderGlobalState();
    // A pattern unlike any default, so that resetting the word to zero would fail just as leaving
    // it changed would.
    global.value = 0x5A5A0000;
    global.fullStencil = 0;
    global.jobs = 0;
    const std::vector<std::string> steps = Execute(kRenderPathDeferredShading);
    // Makes sure the lights were drawn, as otherwise unchanged words would prove nothing.
    ASSERT_NE(Find(steps, "light"), std::string::npos);
    EXPECT_EQ(uint32_t(global.value), 0x5A5A0000u);
    EXPECT_EQ(global.fullStencil, 0);
    EXPECT_EQ(global.jobs, 0);
    // The shading data and the classification's data go to the device for release.
    EXPECT_EQ(device.Count("ReleaseSharedDataWhenDone"), 2u);
}

// ---- per-object state of the deferred draw loops ----------------------------------------------------------------

struct SeenObjectDraw
{
    // One record per draw callback, holding the state in force at that moment; by the end of the
    // loop it would have been overwritten.
    uint32_t node;
    int32_t lodBits;
    float lodValue;
    float transformSign;
    // The first component of the probe volume parameters: 1 for a node in a volume, 0 for the
    // default record, and -9 if the vector was never set.
    float probeVolumeOn;
    // The texture id of the first reflection cube, or -1 if the property is not in the sheet.
    int32_t reflectionCube;
};
std::vector<SeenObjectDraw>& ObjectDraws()
{
    static std::vector<SeenObjectDraw> draws;
    return draws;
}
// The pass context the loop under test draws with.
ShaderGlobalState*& DrawContext()
{
    // Handed out by reference so a test can point it at the context its loop draws with. It has to
    // be set before any draw reaches NoteObjectDraw, which dereferences it without a check.
    static ShaderGlobalState* context = nullptr;
    return context;
}

// Installed as a node's draw callback, so it runs after the loop has set up that object's state.
// The keyword bits, vectors and cube come from the draw context, while the transform sign comes
// from the current device.
void NoteObjectDraw(const DrawNode*, uint32_t nodeIndex, const uint32_t*, uint32_t)
{
    const ShaderGlobalState& context = *DrawContext();
    const ParameterSheet& sheet = context.sheet;
    auto vector = [&](int32_t id)
    {
        const int32_t at = sheet.FindPosition(kPropertyVector, id);
        // Components of -9 stand for a missing vector, so an unset value cannot pass for a valid
        // 0.
        return at >= 0 ? sheet.GetVector(at) : Vector4(-9, -9, -9, -9);
    };
    const int32_t cubeAt = sheet.FindPosition(kPropertyTexture, kBuiltinReflectionCube0);
    const int32_t cube = cubeAt >= 0 ? sheet.GetTextureEntry(cubeAt).slot.texture : -1;
    ObjectDraws().push_back({nodeIndex, context.value & (kLodNegativeKeywordBit | kLodPositiveKeywordBit),
                             vector(kBuiltinLodVector).x,
                             GetGraphicsDevice()->GetBuiltinValues().vectors[kTransformSignVector].w,
                             vector(kBuiltinProbeVolumeParams).x, cube});
}

// Runs four variants of the draw loops over the same three nodes. The nodes differ from one
// another, so state carried over from the previous object would show as a wrong value in the next.
TEST_F(DeferredPathSequenceTest, TheDeferredDrawLoopsKeepEachObjectsLevelOfDetailSignProbeVolumeAndProbes)
{
    GetCameraManager().SetCurrentCamera(nullptr);
    Shader* shader = Drawable(Build(StoredForm(
        "All", {StoredSub({Moded("PrePassBase"), Moded("PrePassFinal"), Moded("Deferred")})})));
    // Node 0: negative level of detail and mirrored; 1: positive, in probe volume 1; 2: zero.
    const float lods[3] = {-0.5f, 0.5f, 0.0f};
    for (int32_t i = 0; i < 3; ++i)
    {
        DrawNode& node = AddNode(shader, 2000);
        node.lodFade = lods[i];
        // Scale class 4 marks the mirrored node, for which a transform sign of -1 is expected;
        // class 0 gives 1.
        node.scaleClass = i == 0 ? 4u : 0u;
        // Node 1 uses volume record 1, while -1 puts the other two in no volume.
        node.probeVolumeIndices[0] = int16_t(i == 1 ? 1 : -1);
        node.drawCallback = &NoteObjectDraw;
    }
    // SetUp and TearDown do not handle the forward draw hooks, so this test saves them here and
    // restores them itself at the end.
    ForwardDrawHooks saved = GetForwardDrawHooks();
    // Static, so the lambda below can return its address without capturing. It may hold records
    // from an earlier run in the same process and is emptied before two are added, which makes
    // index 1 valid.
    static ProbeVolumeList volumes;
    volumes.records.ResizeUninitialized(0);
    volumes.Append(ProbeVolumeShaderData{});
    volumes.Append(ProbeVolumeShaderData{});
    GetForwardDrawHooks().probeVolumes = []() -> const ProbeVolumeList* { return &volumes; };
    // Ids 11 and 12 come from a node's own probes and 7 from the scene's default, so the id seen
    // at a draw tells where its probe came from.
    GetForwardDrawHooks().nodeReflectionProbes = [](const DrawNode& node, ReflectionProbeBlock& out)
    { out.cubeTextures[0] = node.lodFade < 0 ? 11 : 12; };
    GetForwardDrawHooks().defaultReflectionProbes = [](ReflectionProbeBlock& out) { out.cubeTextures[0] = 7; };

    RenderLoop& loop = *RenderLoop::Create(camera, queue, nullptr, context);
    loop.nodes = queue.nodes.data();
    loop.nodeCount = queue.GetNodeCount();
    loop.BeginCamera(false, false);
    loop.BuildRenderLists({});
    // Sorting is done on a copy, which leaves the loop's own opaque list in its original order.
    DynamicArray<RenderItem> items{MemoryCategory(1)};
    for (const RenderItem& item : loop.opaqueItems)
        items.PushBack(item);
    ASSERT_EQ(items.size(), 3u);
    // Keep the nodes' order: the state of each draw is read by node.
    std::sort(items.begin(), items.end(), [](const RenderItem& a, const RenderItem& b) { return a.nodeIndex < b.nodeIndex; });
    DynamicArray<RenderItem> leftovers{MemoryCategory(1)};
    LightChannelMap channels{};
    LightMaskToChannels(channels, 0);
    ShaderGlobalState& global = *GetShaderGlobalState();

    // What a draw loop is expected to set: whether it supplies probe volume data, and which
    // reflection probes it gives to the objects.
    struct Loop
    {
        const char* name;
        bool probeVolumes;
        // The node's own probes, or the scene's default for every object.
        bool ownProbes;
    };
    const Loop loops[] = {{"base", false, true}, {"final", true, false}, {"geometry", true, true},
                          {"geometry with deferred reflections", true, false}};
    for (const Loop& run : loops)
    {
        ObjectDraws().clear();
        const std::string name = run.name;
        ShaderGlobalState jobContext;
        if (name == "base")
        {
            // The base and final loops draw with the global context itself, so that is where the
            // callback has to look.
            DrawContext() = &global;
            BoxMinMax receivers = BoxMinMax::Empty();
            bool hasReceivers = false;
            RenderPrePassBase(loop, items, leftovers, channels, 100.0f, receivers, hasReceivers);
        }
        else if (name == "final")
        {
            DrawContext() = &global;
            RenderPrePassFinal(loop, items, nullptr, false);
        }
        else
        {
            // The geometry job draws with a context passed to it. It starts as a copy of the
            // global one, as the job adds only its own changes.
            jobContext.CopyFrom(global);
            DrawContext() = &jobContext;
            GBufferJobData data{&loop, items.data(), items.size(), nullptr, &channels, &global};
            // When reflections are drawn as a deferred step, the geometry pass gives every object
            // the default probe instead of its own.
            data.deferredReflections = !run.ownProbes;
            // Runs the job directly over the whole range on the main device, so all three draws
            // take place in one context and in node order.
            RunGBufferJob(data, GBufferJobRange{0, items.size()}, device, jobContext);
        }
        ASSERT_EQ(ObjectDraws().size(), 3u) << name;
        const SeenObjectDraw* seen = ObjectDraws().data();
        // The sign of the fade picks the keyword and its magnitude goes into the vector: -0.5
        // gives the negative bit with 0.5, 0.5 the positive bit, and 0 neither bit.
        EXPECT_EQ(seen[0].lodBits, kLodNegativeKeywordBit) << name;
        EXPECT_EQ(seen[1].lodBits, kLodPositiveKeywordBit) << name;
        EXPECT_EQ(seen[2].lodBits, 0) << name;
        EXPECT_EQ(seen[0].lodValue, 0.5f) << name << ": the magnitude";
        EXPECT_EQ(seen[2].lodValue, 0.0f) << name;
        EXPECT_EQ(seen[0].transformSign, -1.0f) << name << ": the mirrored node";
        EXPECT_EQ(seen[1].transformSign, 1.0f) << name;
        if (run.probeVolumes)
        {
            EXPECT_EQ(seen[1].probeVolumeOn, 1.0f) << name << ": the node's volume record";
            EXPECT_EQ(seen[2].probeVolumeOn, 0.0f) << name << ": the default record";
        }
        // Node 0 has a negative fade, so its own probe is 11, and node 1 gets 12; without own
        // probes both show the default, 7.
        EXPECT_EQ(seen[0].reflectionCube, run.ownProbes ? 11 : 7) << name;
        EXPECT_EQ(seen[1].reflectionCube, run.ownProbes ? 12 : 7) << name;
        // The job's instancing keyword is cleared at the end.
        EXPECT_EQ(DrawContext()->value & kForwardJobInstancingBit, 0) << name;
    }
    DrawContext() = nullptr;
    GetForwardDrawHooks() = saved;
}

// Both nodes are forced to have motion vectors, so neither has to move. One has a negative fade
// and is mirrored, the other has neither property.
TEST_F(DeferredPathSequenceTest, TheMotionJobWritesEachRecordsLevelOfDetailAndSign)
{
    K().motionShader = Drawable(
        Build(StoredForm("Motion3", {StoredSub({Moded("MotionVectors"), Moded("Always"), Moded("Always")})})));
    camera.depthMode = 5;
    Shader* plain = Drawable(Build(StoredForm("Plain", {StoredSub({Moded("ForwardBase")})})));
    for (float lod : {-0.25f, 0.75f})
    {
        DrawNode& node = AddNode(plain, 2000);
        node.typeWord = kMotionModeForced;
        node.lodFade = lod;
        node.scaleClass = lod < 0 ? 4u : 0u;
        node.drawCallback = &NoteObjectDraw;
    }
    RenderLoop& loop = *RenderLoop::Create(camera, queue, nullptr, context);
    loop.nodes = queue.nodes.data();
    loop.nodeCount = queue.GetNodeCount();
    loop.BeginCamera(false, false);
    loop.BuildRenderLists({});
    ASSERT_EQ(loop.opaqueItems.size(), 2u);
    ObjectDraws().clear();
    DrawContext() = GetShaderGlobalState();
    // Without worker contexts the job draws with a copy of the frame's context;
    // its keyword bits are read from the device-side copy the job made.
    RenderMotionVectors(loop);
    DrawContext() = nullptr;
    ASSERT_EQ(ObjectDraws().size(), 2u);
    for (const SeenObjectDraw& seen : ObjectDraws())
    {
        // The expected sign is looked up from the node that was drawn, so the test does not depend
        // on the order of the records.
        const bool negative = queue.GetNode(seen.node).lodFade < 0;
        EXPECT_EQ(seen.transformSign, negative ? -1.0f : 1.0f);
    }
}

// ---- what the geometry buffers, the motion pass and the light pass take -----------------------------------------

TEST_F(DeferredPathSequenceTest, GeometryBuffersTwoAndThreeAreLinearInALinearProject)
{
    // The settings object is a local placed in the manager table, so the previous pointer is kept
    // and put back at the end, before the local goes away.
    ApplicationSettings* saved = GetApplicationSettings();
    ApplicationSettings linear;
    linear.colorSpace = 1;
    SetManager(kApplicationSettingsSlot, &linear);
    // The pool keeps HDR-format textures linear: the default HDR format is another one here.
    device.hdrFormat = 2;
    Shader* deferred = Build(StoredForm("Deferred", {StoredSub({Moded("Deferred")})}));
    AddNode(deferred, 2000);
    Execute(kRenderPathDeferredShading);
    for (int32_t i = 0; i < 4; ++i)
    {
        RenderTexture* buffer = context.textures[kCameraTextureFirstGBuffer + i];
        ASSERT_NE(buffer, nullptr) << i;
        // Buffers 0 and 1 stay sRGB even in a linear project, while 2 and 3 hold linear data.
        EXPECT_EQ(buffer->GetSRGB(), i < 2) << "buffer " << i << ": colour-space argument " << (i < 2 ? 0 : 1);
    }
    SetManager(kApplicationSettingsSlot, saved);
}

// Each candidate pass grabs into a texture with its own name. Applying a grab pass publishes that
// name in the global sheet, so the name found there tells which pass index was used.
TEST_F(DeferredPathSequenceTest, TheCameraMotionPassIsMaterialPassOwnDepthPlusOne)
{
    ShaderTagMap always;
    always[0] = Tag("Always");
    StoredPass targetDepth = GrabPass("TargetDepth", always);
    targetDepth.grabTextureName = "_TargetDepthMotion";
    StoredPass ownDepth = GrabPass("OwnDepth", always);
    ownDepth.grabTextureName = "_OwnDepthMotion";
    // Positions matter here: the motion mode is pass 0, the pass for the target's depth is 1 and
    // the pass for an own depth is 2.
    K().motionShader = Build(StoredForm("Motion3", {StoredSub({Moded("MotionVectors"), targetDepth, ownDepth})}));
    camera.depthMode = 5;
    const ParameterSheet& sheet = GetShaderGlobalState()->sheet;
    auto applied = [&](const char* name)
    { return sheet.FindPosition(kPropertyTexture, ShaderPropertyName(name).index) >= 0; };
    for (int32_t antiAliasing : {1, 4})
    {
        // The sheet is emptied each round, since the name published by the first round would
        // otherwise still be found in the second.
        GetShaderGlobalState()->sheet.Clear(true);
        RenderTexture* target = GetRenderTexturePool()->Acquire(64, 32, 2, 7, 0, 0, 0, antiAliasing);
        ASSERT_NE(target, nullptr);
        camera.targetTexture = target;
        if (context.loop)
            RenderLoop::ReleaseForCamera(context);
        RenderLoop::Create(camera, queue, nullptr, context);
        context.loop->target = target;
        RenderMotionVectors(*context.loop);
        // Four samples give the motion texture its own depth, so the pass index is 1 + 1 = 2; with
        // one sample it is 1 + 0 = 1.
        const bool ownDepth = antiAliasing == 4;
        EXPECT_EQ(applied("_OwnDepthMotion"), ownDepth) << "pass 2 with its own depth";
        EXPECT_EQ(applied("_TargetDepthMotion"), !ownDepth) << "pass 1 on the target's depth";
        camera.targetTexture = nullptr;
        ReleaseGrabTextures();
        GetRenderTexturePool()->Release(target);
    }
}

// Failing to get the reflections buffer must not end the path: the failure is logged, and the
// light is still drawn between events 6 and 7.
TEST_F(DeferredPathSequenceTest, TheLightPassRunsWhenTheReflectionsBufferCannotBeMade)
{
    // Set so that the reflections stage is attempted at all; the failure then comes from the
    // missing pool.
    K().reflectionShader = Build(StoredForm("Reflections", {StoredSub({GrabPass("A"), GrabPass("B")})}));
    Shader* deferred = Build(StoredForm("Deferred", {StoredSub({Moded("Deferred")})}));
    AddNode(deferred, 2000);
    AddPointLight();
    // Without a pool no camera-size texture can be acquired.
    ReleaseGrabTextures();
    GetRenderTexturePool()->DestroyAll();
    DeleteRenderTexturePool();
    LogCapture log;
    const std::vector<std::string> steps = Execute(kRenderPathDeferredShading);
    bool logged = false;
    for (const LogCapture::Record& record : LogCapture::Records())
        logged = logged || record.line == kReflectionsBufferMissingLine;
    EXPECT_TRUE(logged);
    const size_t lightsBegin = Find(steps, "event 6");
    EXPECT_NE(Find(steps, "light", lightsBegin), std::string::npos) << testing::PrintToString(steps);
    EXPECT_NE(Find(steps, "event 7", lightsBegin), std::string::npos);
    // The pool is put back for TearDown, which releases the loop and deletes the pool.
    CreateRenderTexturePool();
}

// One node carries the modes of both paths, so the same scene can check the pre-pass inputs and
// then the deferred surfaces.
TEST_F(DeferredPathSequenceTest, DevicesThatSampleSurfacesGetTheDepthNormalsAndTargetBound)
{
    GetDeferredPathHooks().sampleSurfaces = [] { return true; };
    Shader* both = Build(StoredForm(
        "Both", {StoredSub({Moded("PrePassBase"), Moded("PrePassFinal"), Moded("Deferred")})}));
    AddNode(both, 2000);
    AddPointLight();
    const ParameterSheet& sheet = GetShaderGlobalState()->sheet;
    auto bound = [&](const char* name)
    { return sheet.FindPosition(kPropertyTexture, ShaderPropertyName(name).index) >= 0; };
    Execute(kRenderPathLightPrePass);
    EXPECT_TRUE(bound(kLightInputProperties[2]));
    EXPECT_TRUE(bound(kLightInputProperties[3]));
    RenderLoop::ReleaseForCamera(context);
    // Removes what the previous path bound, so that a name found next was set by the run that
    // follows.
    GetShaderGlobalState()->sheet.Clear(true);
    Execute(kRenderPathDeferredShading);
    EXPECT_TRUE(bound(kDeferredSurfaceProperties[0]));
    EXPECT_TRUE(bound(kDeferredSurfaceProperties[1]));
    GetShaderGlobalState()->sheet.Clear(true);
    // Without the hook the deferred surface property has to stay unbound, which shows that the
    // earlier binding came from the device's answer and is not always made.
    GetDeferredPathHooks().sampleSurfaces = nullptr;
    RenderLoop::ReleaseForCamera(context);
    Execute(kRenderPathDeferredShading);
    EXPECT_FALSE(bound(kDeferredSurfaceProperties[0])) << "only where the device samples surfaces";
}

} // namespace
