// The shadow-map rendering on the recording device: how casters are split
// into contexts, what each context leaves on the device, and how one view's
// casters are sorted and drawn with shared pass set-ups.
#include "gfx/camera/CameraShadowMaps.h"

#include "resources/objects/ObjectDestruction.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/materials/MaterialFixture.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/StoredRenderState.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// What the casters' draw callback saw: the node and the third bias component.
struct CasterDraw
{
    uint32_t node;
    float normalBias;
};
// The draw callback is a plain function with no user pointer, so it can reach its log only through
// static storage. TearDown empties the log, or the next test would start with these draws.
std::vector<CasterDraw>& Draws()
{
    static std::vector<CasterDraw> draws;
    return draws;
}
// Reads the bias from the device at the moment of the draw, which shows the value this caster was
// drawn with even though it is changed again afterwards.
void RecordDraw(const DrawNode*, uint32_t nodeIndex, const uint32_t*, uint32_t)
{
    Draws().push_back({nodeIndex, GetGraphicsDevice()->GetBuiltinValues().vectors[kShadowBiasVector].z});
}

// Gives calls.size() when the name does not occur at or after the starting index, so callers check
// the result against the size before they use it. Passing the last hit plus one finds the next
// call of the same name.
size_t IndexOf(const std::vector<RecordingGraphicsDevice::Call>& calls, const std::string& name, size_t from = 0)
{
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].name == name)
            return i;
    return calls.size();
}

size_t CountOf(const std::vector<RecordingGraphicsDevice::Call>& calls, const std::string& name)
{
    return size_t(std::count_if(calls.begin(), calls.end(), [&](const auto& call) { return call.name == name; }));
}

// Owns what a shadow job only points to: the light, the group bounds, the material slots and the
// shaders and materials behind them. Tests make a job, add nodes or bare groups to it, run one of
// the shadow functions and then read the device's call list or the draw log.
class ShadowMapRenderingTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        // The main device too: the shaders give their programs back to it at tear-down.
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        light.shadows.depthBias = 0.5f;
        light.shadows.normalBias = 2.0f;
    }
    void TearDown() override
    {
        // The job goes first because its nodes hold raw pointers to the slots freed next. A test
        // that released its own job has set the pointer to null.
        if (job)
            job->ReleaseJob();
        for (DrawNodeMaterialSlot* slots : m_Slots)
            delete[] slots;
        Draws().clear();
        // Made here and destroyed while the device is current: their programs go back to it.
        for (SceneObject* object : m_Made)
            DestroySceneObject(object);
        // Runs while the thread device is still set, as does the destruction above it; the device
        // pointers are taken away only afterwards.
        ForgetShaderInMaterialsNow(nullptr);
        SetThreadGraphicsDevice(nullptr);
        MaterialTest::TearDown();
        SetMainGraphicsDevice(nullptr);
    }

    // Only one job is tracked at a time, so a test that calls this twice has to release the first
    // job itself. The light's type and range are set before Create, which is given the light.
    ShadowMapJob& MakeJob(int32_t type)
    {
        light.type = type;
        light.range = 10.0f;
        job = ShadowMapJob::Create(light);
        job->width = job->height = 256;
        return *job;
    }
    // A shader whose one sub-shader has a forward pass and a shadow-caster pass.
    Shader* CasterShader(const char* name)
    {
        Shader* shader = Build(StoredForm(name, {StoredSub({PassWithPrograms("ForwardBase"), PassWithPrograms("ShadowCaster")})}));
        m_Made.push_back(shader);
        // Both passes get a render state and programs, so either could be set up on the device;
        // which one is drawn is then decided by the caster code and not by a pass that lacks
        // programs.
        for (ShaderPass* pass : shader->GetRuntimeShader()->GetSubShaders()[0]->passes)
        {
            pass->SetRenderState(StoredRenderState{}, pass->GetPropertyIds());
            AttachTestPrograms(*pass, shader, name);
        }
        return shader;
    }
    // A caster node of the job with one material slot.
    Material* CasterMaterial(const char* name)
    {
        Material* material = MakeMaterial(CasterShader(name));
        // Materials go to the front and shaders to the back of the list. TearDown walks it from
        // the start, so the materials are destroyed before the shaders they use.
        m_Made.insert(m_Made.begin(), material);
        return material;
    }
    uint32_t AddNode(Material* material, const Vector3& centre, uint32_t kind = 1, uint32_t castingMode = 1)
    {
        const uint32_t index = job->casterNodes.AppendNode();
        DrawNode& node = job->casterNodes.GetNode(index);
        node.worldMatrix.SetTranslate(centre);
        node.worldBounds = AABB(centre, Vector3(0.5f, 0.5f, 0.5f));
        // The kind sits in the low bits and the casting mode starts at bit 6: kind 1 with mode 1
        // gives 65, kind 5 with mode 1 gives 69, and kind 1 with mode 2, the two-sided caster,
        // gives 129.
        node.typeWord = kind | (castingMode << 6);
        node.signValue = 1.0f;
        node.drawCallback = &RecordDraw;
        // The node keeps a bare pointer to this array. The fixture remembers it in m_Slots and
        // frees it after the job.
        auto* slots = new DrawNodeMaterialSlot[1];
        slots[0] = {material ? material->GetState() : nullptr, -1};
        m_Slots.push_back(slots);
        node.materials = slots;
        node.materialCount = 1;
        return index;
    }
    void AddGroups(int32_t count)
    {
        // Puts groups straight into the job without nodes or materials, which is enough for tests
        // that count and split but draw nothing. The groups share the address of the fixture's one
        // box.
        for (int32_t i = 0; i < count; ++i)
            job->casterGroups.PushBack(ShadowCasterGroup{&bounds, 0, 1u, 0, 0});
    }

    RecordingGraphicsDevice device;
    LightSettings light{MemoryCategory::Default};
    ShadowMapJob* job = nullptr;
    AABB bounds{Vector3(0, 0, 0), Vector3(1, 1, 1)};
    std::vector<DrawNodeMaterialSlot*> m_Slots;
    std::vector<SceneObject*> m_Made;
};

} // namespace

TEST_F(ShadowMapRenderingTest, PointLightsSplitTheirFacesOverTheContexts)
{
    ShadowMapJob& point = MakeJob(kLightPoint);
    ShaderGlobalState state;
    // The default state has no parallel recording, so the allowed maximum of 4 makes no
    // difference.
    EXPECT_EQ(ComputeShadowContextCount(point, state, 4), 1) << "one context without parallel recording";
    state.jobs = 1;
    struct Case
    {
        int32_t groups, contexts;
        int32_t faces[3][2];
    };
    // The six faces are dealt out as inclusive ranges: 500 groups give three contexts with two
    // faces each, 300 give two contexts with three faces each. The last pair of the second case is
    // filler and is not compared, since the loop stops at the context count.
    const Case cases[] = {{500, 3, {{0, 1}, {2, 3}, {4, 5}}}, {300, 2, {{0, 2}, {3, 5}, {0, 0}}}};
    for (const Case& c : cases)
    {
        // The same job serves both cases, so the groups of the case before are dropped; otherwise
        // the second case would hold 800 and not 300.
        point.casterGroups.ResizeUninitialized(0);
        AddGroups(c.groups);
        const int32_t count = ComputeShadowContextCount(point, state, 4);
        ASSERT_EQ(count, c.contexts) << c.groups;
        std::vector<ShadowRenderContext*> contexts;
        for (int32_t i = 0; i < count; ++i)
            contexts.push_back(ShadowRenderContext::Create());
        SplitShadowCasterWork(contexts.data(), count, point, state, nullptr);
        for (int32_t i = 0; i < count; ++i)
        {
            EXPECT_EQ(contexts[i]->firstFace, c.faces[i][0]) << c.groups << " " << i;
            EXPECT_EQ(contexts[i]->lastFace, c.faces[i][1]) << c.groups << " " << i;
            // The work is divided by face here, so the groups are not divided as well: each face
            // needs the full list.
            EXPECT_EQ(int32_t(contexts[i]->casterGroups.size()), c.groups) << "every context takes every group";
            EXPECT_EQ(contexts[i]->renderState.jobs, 1);
            contexts[i]->ReleaseContext();
        }
    }
}

TEST_F(ShadowMapRenderingTest, OtherLightsCutTheirGroupsIntoRuns)
{
    ShadowMapJob& sun = MakeJob(kLightDirectional);
    // The same 300 groups that give a point light two contexts give a directional light three, as
    // it is cut by groups and not by its six faces.
    AddGroups(300);
    ShaderGlobalState state;
    state.jobs = 1;
    const int32_t count = ComputeShadowContextCount(sun, state, 4);
    ASSERT_EQ(count, 3);
    ShadowRenderContext* contexts[3] = {ShadowRenderContext::Create(), ShadowRenderContext::Create(),
                                        ShadowRenderContext::Create()};
    SplitShadowCasterWork(contexts, count, sun, state, nullptr);
    EXPECT_EQ(contexts[0]->casterGroups.size(), 100u);
    EXPECT_EQ(contexts[1]->casterGroups.size(), 100u);
    EXPECT_EQ(contexts[2]->casterGroups.size(), 100u);
    // 301 groups over three contexts are runs of 100, 100 and 101. The contexts are used again
    // without being emptied, so a split that appended to the old run would show 201 here.
    sun.casterGroups.PushBack(ShadowCasterGroup{&bounds, 0, 1u, 0, 0});
    SplitShadowCasterWork(contexts, count, sun, state, nullptr);
    EXPECT_EQ(contexts[2]->casterGroups.size(), 101u) << "the last run takes the remainder";
    for (ShadowRenderContext* context : contexts)
        context->ReleaseContext();
}

TEST_F(ShadowMapRenderingTest, OneCascadeDrawsInsideAScissorAndTwoIntoTheirHalves)
{
    for (const int32_t cascades : {1, 2})
    {
        ShadowMapJob& sun = MakeJob(kLightDirectional);
        sun.cascadeCount = cascades;
        sun.gridColumns = cascades;
        sun.gridRows = 1;
        sun.width = 512;
        sun.height = cascades == 1 ? 512 : 256;
        // One cascade fills the 512 by 512 map. Two cascades share a 512 by 256 map as two squares
        // of 256, since 512 / 2 = 256 and there is one row.
        sun.cascadeWidth = sun.width / cascades;
        sun.cascadeHeight = sun.height;
        for (int32_t i = 0; i < cascades; ++i)
        {
            sun.cascades[i].used = 1;
            sun.cascades[i].view.SetIdentity();
            sun.cascades[i].projection.SetIdentity();
            sun.cascades[i].viewProjection.SetIdentity();
        }
        ShadowRenderContext* context = ShadowRenderContext::Create();
        ShaderGlobalState state;
        SplitShadowCasterWork(&context, 1, sun, state, nullptr);
        // Forgets the calls made so far, so that the list holds just what rendering this context
        // does.
        device.ClearCalls();
        RenderShadowMapContext(*context, sun);
        const std::vector<RecordingGraphicsDevice::Call> calls = device.Calls();
        // The target binding sets a viewport of its own first.
        const size_t drawing = IndexOf(calls, "SetProjectionMatrix");
        if (cascades == 1)
        {
            EXPECT_EQ(calls[IndexOf(calls, "SetViewport", drawing)].arguments,
                      test_support::ArgumentText(RectInt{0, 0, 512, 512}));
            const size_t scissor = IndexOf(calls, "SetScissorRect");
            ASSERT_LT(scissor, calls.size());
            // The scissor leaves a border of one texel on each side: it starts at 1 and spans 512
            // - 2 = 510.
            EXPECT_EQ(calls[scissor].arguments, test_support::ArgumentText(RectInt{1, 1, 510, 510}));
            EXPECT_LT(scissor, IndexOf(calls, "DisableScissor"));
        }
        else
        {
            // The second search starts one past the first hit, or it would find the same call
            // again. The cascades lie side by side, so the second viewport begins at x = 256.
            const size_t first = IndexOf(calls, "SetViewport", drawing);
            const size_t second = IndexOf(calls, "SetViewport", first + 1);
            ASSERT_LT(second, calls.size());
            EXPECT_EQ(calls[first].arguments, test_support::ArgumentText(RectInt{0, 0, 256, 256}));
            EXPECT_EQ(calls[second].arguments, test_support::ArgumentText(RectInt{256, 0, 256, 256}));
            EXPECT_EQ(CountOf(calls, "SetScissorRect"), 0u);
        }
        context->ReleaseContext();
        job->ReleaseJob();
        // The next round makes its own job, and TearDown would release this one again if the
        // pointer stayed.
        job = nullptr;
    }
}

TEST_F(ShadowMapRenderingTest, AContextPutsBackWireframeStereoAndTheCubeFaceMode)
{
    ShadowMapJob& point = MakeJob(kLightPoint);
    for (ShadowCubeFace& face : point.faces)
    {
        face.view.SetIdentity();
        face.projection.SetIdentity();
        face.viewProjection.SetIdentity();
    }
    ShadowRenderContext* context = ShadowRenderContext::Create();
    ShaderGlobalState state;
    // The stereo bit is set in the state before the split, because the split hands the state on to
    // the context. It must still be there after rendering.
    state.value = int32_t(kRenderStateStereoBit);
    SplitShadowCasterWork(&context, 1, point, state, nullptr);
    device.SetWireframe(true);
    device.SetStereoRenderingMode(2);
    // Cleared after wireframe and stereo were switched on, so the first SetWireframe in the list
    // belongs to the rendering and not to this test.
    device.ClearCalls();
    RenderShadowMapContext(*context, point);
    const std::vector<RecordingGraphicsDevice::Call> calls = device.Calls();
    EXPECT_TRUE(device.GetWireframe());
    EXPECT_EQ(device.GetStereoMode(), 2);
    EXPECT_NE(uint32_t(context->renderState.value) & kRenderStateStereoBit, 0u);
    // The mode is switched on and then off again, so the first call carries true and the one after
    // it false.
    const size_t on = IndexOf(calls, "SetCubeFaceMode");
    ASSERT_LT(on, calls.size());
    EXPECT_EQ(calls[on].arguments, test_support::ArgumentText(true));
    const size_t off = IndexOf(calls, "SetCubeFaceMode", on + 1);
    ASSERT_LT(off, calls.size());
    EXPECT_EQ(calls[off].arguments, test_support::ArgumentText(false));
    // All six faces are cleared, each after its face was bound.
    EXPECT_EQ(CountOf(calls, "Clear"), 6u);
    const size_t wireOff = IndexOf(calls, "SetWireframe");
    EXPECT_EQ(calls[wireOff].arguments, test_support::ArgumentText(false)) << "no wireframe while drawing";
    context->ReleaseContext();
}

TEST_F(ShadowMapRenderingTest, CastersShareAPassPerMaterialAndTwoSidedOnesDrawLastWithoutCulling)
{
    ShadowMapJob& sun = MakeJob(kLightDirectional);
    Material* a = CasterMaterial("CasterA");
    Material* b = CasterMaterial("CasterB");
    // This shader has no shadow-caster pass, so of the five nodes added here only four become
    // caster groups.
    Material* noCaster = MakeMaterial(PropertyShader("NoCaster"));
    const uint32_t a0 = AddNode(a, Vector3(0, 0, 0.2f));
    const uint32_t a1 = AddNode(a, Vector3(1, 0, 0.4f), 5); // kind 5: the alternative bias
    const uint32_t b0 = AddNode(b, Vector3(2, 0, 0.1f));
    // Casting mode 2 marks the two-sided caster. It uses material a again, so its place at the end
    // of the order can come only from the mode and not from the material.
    const uint32_t twoSided = AddNode(a, Vector3(3, 0, 0.0f), 1, 2);
    AddNode(noCaster, Vector3(4, 0, 0.0f));
    CollectShadowCasters(sun);
    ASSERT_EQ(sun.casterGroups.size(), 4u) << "the material without a caster pass adds nothing";

    // The z component, 3, is the bias that has to be in place for the ordinary casters and after
    // the run. Being different from 0, it also shows when the alternative bias is in use.
    device.GetBuiltinValues().vectors[kShadowBiasVector] = Vector4(-0.5f, 1.0f, 3.0f, 0.0f);
    ShaderGlobalState state;
    Matrix4x4 identity;
    identity.SetIdentity();
    device.ClearCalls();
    DrawShadowCasters(0, identity, state, sun.casterGroups.data(), int32_t(sun.casterGroups.size()),
                      sun.casterRecords.data(), sun.casterNodes.nodes.data(), true);
    const std::vector<RecordingGraphicsDevice::Call> calls = device.Calls();

    // Material order first (by sort id), the two-sided caster last.
    ASSERT_EQ(Draws().size(), 4u);
    // The materials are ordered by instance id, and the test does not assume which of the two got
    // the lower one, so both orders are spelled out. In either, a0 comes before a1 and the
    // two-sided caster is last.
    const bool aFirst = a->GetInstanceId() < b->GetInstanceId();
    std::vector<uint32_t> order;
    for (const CasterDraw& draw : Draws())
        order.push_back(draw.node);
    const std::vector<uint32_t> expected =
        aFirst ? std::vector<uint32_t>{a0, a1, b0, twoSided} : std::vector<uint32_t>{b0, a0, a1, twoSided};
    EXPECT_EQ(order, expected);
    // Node a1 is drawn with 0 and the others with 3. The bias thus has to return to 3 between a1
    // and the next caster, not just at the end.
    for (const CasterDraw& draw : Draws())
        EXPECT_FLOAT_EQ(draw.normalBias, draw.node == a1 ? 0.0f : 3.0f) << draw.node;
    EXPECT_FLOAT_EQ(device.GetBuiltinValues().vectors[kShadowBiasVector].z, 3.0f) << "the kept bias comes back";

    // Three pass set-ups: material a (shared by a0 and a1), b, and a again for the two-sided run.
    EXPECT_EQ(CountOf(calls, "BeforeShaderPass"), 3u);
    // The pass values around the draws, culling off for the two-sided run
    // only; after the casters no cull mode stays forced over the passes drawn
    // later in the frame (-1, each pass's own).
    const size_t on = IndexOf(calls, "SetShadowPassValues");
    ASSERT_LT(on, calls.size());
    EXPECT_EQ(calls[on].arguments, test_support::ArgumentText(1, 1));
    const size_t cullOff = IndexOf(calls, "SetCullMode");
    ASSERT_LT(cullOff, calls.size());
    EXPECT_EQ(calls[cullOff].arguments, test_support::ArgumentText(0));
    // The reset of the cull mode has to be the last call of all, after the pass values are back at
    // 0.
    EXPECT_EQ(calls.back().name, "SetCullMode");
    EXPECT_EQ(calls.back().arguments, test_support::ArgumentText(-1));
    const size_t off = IndexOf(calls, "SetShadowPassValues", on + 1);
    ASSERT_LT(off, calls.size());
    EXPECT_EQ(calls[off].arguments, test_support::ArgumentText(0, 0));
    EXPECT_EQ(uint32_t(state.value) & kRenderStateInstancingBit, 0u);
}

TEST_F(ShadowMapRenderingTest, AViewWithoutCastersDrawsNothing)
{
    ShadowMapJob& sun = MakeJob(kLightDirectional);
    Material* a = CasterMaterial("CasterA");
    AddNode(a, Vector3(0, 0, 0));
    CollectShadowCasters(sun);
    ASSERT_EQ(sun.casterGroups.size(), 1u);
    ShaderGlobalState state;
    Matrix4x4 identity;
    identity.SetIdentity();
    device.ClearCalls();
    // View 1 is asked for, while the collected group belongs to view 0 alone. With nothing left to
    // draw, even the pass values stay untouched.
    DrawShadowCasters(1, identity, state, sun.casterGroups.data(), 1, sun.casterRecords.data(),
                      sun.casterNodes.nodes.data(), true);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(CountOf(device.Calls(), "SetShadowPassValues"), 0u) << "group's mask lacks view 1";
}

TEST_F(ShadowMapRenderingTest, CastersOutOfViewCastWhenNoneIsInView)
{
    ShadowMapJob& sun = MakeJob(kLightDirectional);
    Material* a = CasterMaterial("CasterA");
    AddNode(a, Vector3(0, 0, 0));
    AddNode(a, Vector3(4, 0, 0));
    // The camera sees only x above 100.
    sun.camera.planes = FrustumPlanes{};
    // The plane keeps points where x - 100 is not negative, so the casters at x = 0 and x = 4 are
    // both behind it.
    sun.camera.planes.planes[0] = Plane(Vector3(1, 0, 0), -100.0f);
    CollectShadowCasters(sun);
    ASSERT_EQ(sun.casterGroups.size(), 2u);
    // Nodes reach 0.5 from their centre, so the two casters together span x from -0.5 to 4.5. The
    // box is filled although neither is in view.
    EXPECT_EQ(sun.casterMin, Vector3(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(sun.casterMax, Vector3(4.5f, 0.5f, 0.5f));

    // With one caster in view, only that one sets the box.
    AddNode(a, Vector3(150, 0, 0));
    // Turns the box inside out again, so that any caster widens it and nothing is left of the
    // first collection.
    sun.casterMin = Vector3::Infinity;
    sun.casterMax = -Vector3::Infinity;
    CollectShadowCasters(sun);
    // The caster at x = 150 is in front of the plane and gives 149.5 to 150.5. Had the other two
    // counted as well, the minimum would still be -0.5.
    EXPECT_EQ(sun.casterMin, Vector3(149.5f, -0.5f, -0.5f));
    EXPECT_EQ(sun.casterMax, Vector3(150.5f, 0.5f, 0.5f));
}
