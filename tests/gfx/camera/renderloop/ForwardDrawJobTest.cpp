/*
 * Drives the forward draw jobs over a hand-built node queue and checks what they draw, in which
 * order, and how often they send state to a recording device. The fixture builds nodes, items,
 * entries and light lists; a test then runs one job directly or submits the list to be split over
 * several. Node callbacks and hooks append to the global logs, which the assertions compare with
 * the expected traces. Hook tables are global too, so the fixture resets them before each test and
 * puts them back afterwards. Nodes must be in the queue before the loop is synced, because the
 * loop holds only a raw pointer and counts.
 */
#include "core/memory/NewTagged.h"
#include "gfx/materials/MaterialFixture.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/camera/renderloop/DrawBatcher.h"
#include "gfx/camera/renderloop/ForwardDrawJob.h"
#include "gfx/camera/renderloop/ForwardShadows.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"
#include "gfx/lights/LightCulling.h"
#include "support/RecordingGraphicsDevice.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace
{

// One draw a node callback saw: the device context, the node, the pass
// context's level-of-detail keyword bits and the main light colour's red.
struct SeenDraw
{
    // Tells the worker contexts apart: DrawnNodes can filter on it to get the sequence of one
    // context.
    GraphicsDevice* device;
    uint32_t node;
    // Zero when the draw came through SubmitForwardDrawJobs or DrawForward, as only RunOneJob
    // publishes a pass context.
    int32_t lodBits;
    float lightRed;
    // The pass context's shadow keyword bits.
    uint32_t shadowBits;
};

// Held by the draw and extra callbacks while they append to the logs. Test bodies read and clear
// the logs without it, so they do that only between runs.
std::mutex g_DrawLock;
std::vector<SeenDraw> g_Draws;
// The pass context the job under test draws with (single-job tests only).
const ShaderGlobalState* g_PassContext = nullptr;
// One ordered trace shared by draws, batches, extra nodes and the step hooks, so a single
// comparison checks how they interleave.
std::vector<std::string> g_Events;

// Samples the state at the moment of the draw. The job changes the same pass context and light
// values from one draw to the next, so reading them after the run would show only the last state.
void NoteDraw(uint32_t node)
{
    GraphicsDevice* device = GetGraphicsDevice();
    const int32_t lod = g_PassContext ? g_PassContext->value & (kLodNegativeKeywordBit | kLodPositiveKeywordBit) : 0;
    std::lock_guard<std::mutex> lock(g_DrawLock);
    const uint32_t shadow = g_PassContext ? uint32_t(g_PassContext->value) & kShadowKeywordMask : 0u;
    g_Draws.push_back({device, node, lod, device ? device->GetLightValues().mainLightColor.x : 0.0f, shadow});
    g_Events.push_back("draw " + std::to_string(node));
}

void SingleDraw(const DrawNode*, uint32_t nodeIndex, const uint32_t*, uint32_t)
{
    NoteDraw(nodeIndex);
}

// Whether each run handed to the batch callback let its small meshes go into dynamic batches.
std::vector<bool> g_RunsAllowDynamic;

// Logs the run first and then each of its items, so a run of two reads "batch 2", "draw 0", "draw
// 1".
void BatchDraw(const DrawNode*, const BatchDrawRequest& request, const uint32_t*)
{
    {
        // The inner scope lets go of the lock before the loop below: NoteDraw takes the same
        // non-recursive mutex and would otherwise block on itself.
        std::lock_guard<std::mutex> lock(g_DrawLock);
        g_Events.push_back("batch " + std::to_string(request.count));
        g_RunsAllowDynamic.push_back(request.allowDynamicBatching);
    }
    for (int32_t i = 0; i < request.count; ++i)
        NoteDraw(request.items[i].nodeIndex);
}

// Adds an event but no SeenDraw, so extra nodes never show up in g_Draws or DrawnNodes.
void ExtraCallback(const DrawNode*, int32_t queue, uint32_t nodeIndex, ShaderGlobalState&)
{
    std::lock_guard<std::mutex> lock(g_DrawLock);
    g_Events.push_back("extra " + std::to_string(nodeIndex) + " q" + std::to_string(queue));
}

// Lists node indices in logged order, from every device when the argument is null. Repeats are
// kept: a node drawn once for each of two lights appears twice.
std::vector<uint32_t> DrawnNodes(GraphicsDevice* onlyOn = nullptr)
{
    std::vector<uint32_t> nodes;
    for (const SeenDraw& draw : g_Draws)
        if (!onlyOn || draw.device == onlyOn)
            nodes.push_back(draw.node);
    return nodes;
}

// Owns one camera, queue, loop and pass data per test. The lists in the data hold plain pointers
// to passes and lights, so an ActiveLight local to a test has to outlive the run that draws it.
class ForwardDrawJobTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        // NoteDraw asks for the calling thread's device, so this must be in place before anything
        // draws.
        SetThreadGraphicsDevice(&device);
        // The getter returns a reference to the shared table. It is copied here and then reset, so
        // each test starts from default hooks and sets only those it needs.
        m_SavedHooks = GetForwardDrawHooks();
        GetForwardDrawHooks() = ForwardDrawHooks();
        m_SavedShadowHooks = GetForwardShadowMapHooks();
        GetForwardShadowMapHooks() = ForwardShadowMapHooks();
        material = MakeMaterial(PropertyShader());
        for (ShaderPass*& pass : passes)
        {
            // Both passes are built the same way from the same shader. They differ as objects,
            // which is enough for a test to force a pass change by picking the other index.
            pass = MakeOneByteProgramPass(material->GetShader(), "Props", m_Ids);
        }
        loop = RenderLoop::Create(camera, queue, nullptr, context);
        // The fixture keeps this reference until TearDown. A test that lets the device release the
        // data must call Retain first.
        data = NewTagged<ForwardPassData>(kRenderLoopCategory);
        data->loop = loop;
        g_Draws.clear();
        g_Events.clear();
        g_RunsAllowDynamic.clear();
        g_PassContext = nullptr;
    }
    void TearDown() override
    {
        // The data goes first, since it points at the loop and its entries point at the passes
        // released below.
        if (data)
            data->Release(kRenderLoopCategory);
        RenderLoop::ReleaseForCamera(context);
        for (ShaderPass* pass : passes)
            pass->Release();
        for (LightSettings* settings : m_Lights)
            settings->Release();
        GetForwardDrawHooks() = m_SavedHooks;
        GetForwardShadowMapHooks() = m_SavedShadowHooks;
        ForgetShaderInMaterialsNow(nullptr);
        MaterialTest::TearDown();
    }

    // A node that draws alone or in runs, unlit, with the material.
    DrawNode& AddNode(bool combinable = true)
    {
        // Tests that change a node after adding others fetch it again by index instead of keeping
        // the returned reference.
        const uint32_t index = queue.AppendNode();
        DrawNode& node = queue.GetNode(index);
        node.worldMatrix.SetIdentity();
        // With all bits set the node counts as unlit. The lightmap test makes a node lit by
        // putting 3 in the low half.
        node.lightmapWord = 0xFFFFFFFFu;
        node.lightmapScaleOffsets[0] = node.lightmapScaleOffsets[1] = Vector4(1, 1, 0, 0);
        // Without the combinable flag a node is drawn through SingleDraw even when its neighbours
        // share its state.
        node.drawFlags = (combinable ? kDrawNodeCombinable : 0u) | kDrawNodeNotStaticBatched;
        node.drawCallback = &SingleDraw;
        node.batchCallback = &BatchDraw;
        node.materialCount = 1;
        // The slot lives in the queue's chunk memory, so nothing here frees it.
        node.materials = static_cast<DrawNodeMaterialSlot*>(queue.AllocateChunkMemory(sizeof(DrawNodeMaterialSlot)));
        node.materials[0] = {material->GetState(), -1};
        // -1 means no probe volume; an index of 0 or more picks a record from the list the hook
        // returns.
        node.probeVolumeIndices[0] = node.probeVolumeIndices[1] = -1;
        return node;
    }
    // An extra node at the end of the queue that draws through its callback.
    void AddExtraNode(int32_t extraQueue)
    {
        // Extra nodes have to come after all ordinary ones, because RunOneJob finds the first of
        // them by subtracting their count from the node count.
        DrawNode& node = queue.GetNode(queue.AppendNode());
        node.extraQueue = extraQueue;
        node.extraKind = kDrawNodeExtraWithCallback;
        node.extraCallback = &ExtraCallback;
        ++queue.extraCount;
    }
    // One item and one entry of the node, with the item's light list.
    void AddEntry(uint32_t nodeIndex, int32_t mode, int16_t queueIndex = 2000, uint32_t passIndex = 0,
                  std::vector<const ActiveLight*> pixelLights = {}, float pixelFade = 1.0f,
                  const SphericalHarmonics9* ambient = nullptr)
    {
        RenderItem item{};
        item.nodeIndex = nodeIndex;
        item.queueIndex = queueIndex;
        item.subShaderIndex = 0;
        data->items.PushBack(item);
        // Taken before the list's bytes are appended, so it is the byte offset at which this
        // item's list starts. Offsets and items stay parallel, one each.
        data->lightListOffsets.PushBack(int32_t(data->lightLists.size()));
        ObjectLightList list{};
        if (ambient)
            list.ambient = *ambient;
        list.perPixelLightCount = int32_t(pixelLights.size());
        list.pixelFade = pixelFade;
        const uint32_t at = data->lightLists.size();
        // A list is a header followed directly by its light pointers: two lights take sizeof(list)
        // plus two pointers. The new bytes are uninitialised, so the copies below must fill all of
        // them.
        data->lightLists.ResizeUninitialized(at + uint32_t(sizeof(list) + pixelLights.size() * sizeof(void*)));
        std::memcpy(data->lightLists.data() + at, &list, sizeof(list));
        if (!pixelLights.empty())
            std::memcpy(data->lightLists.data() + at + sizeof(list), pixelLights.data(),
                        pixelLights.size() * sizeof(void*));
        // Entries name their item by index, so they can be reordered later without touching items
        // or light lists.
        const uint32_t itemIndex = data->items.size() - 1;
        data->entries.PushBack({passes[passIndex], itemIndex, MakeForwardPassFlags(0, mode, true, false, false, false)});
    }
    // The settings belong to m_Lights and are released in TearDown; the returned light only points
    // at them. Green and blue stay zero, so the red value alone identifies the light in a
    // SeenDraw.
    ActiveLight MakeLight(int32_t type, float red, bool scissor = false)
    {
        LightSettings* settings = LightSettings::Create(MemoryCategory(2));
        settings->type = type;
        settings->lightInfo.color = Vector4(red, 0, 0, 1);
        m_Lights.push_back(settings);
        ActiveLight light{};
        light.settings = settings;
        light.type = type;
        light.hasScissor = scissor ? 1 : 0;
        light.scissor[0] = Rect(0.25f, 0.25f, 0.5f, 0.5f);
        return light;
    }
    // Must run again after nodes are added, or the loop keeps the old count and perhaps an old
    // array address.
    void SyncLoop()
    {
        loop->nodes = queue.nodes.data();
        loop->nodeCount = queue.GetNodeCount();
        loop->extraNodeCount = queue.extraCount;
        loop->viewportPixels = Rect(0, 0, 100, 100);
    }
    // Runs all entries as one job on the calling thread's device.
    ForwardDrawJobStats RunOneJob(bool isLast = true, int32_t queueMin = 0, int32_t queueMax = 2501)
    {
        SyncLoop();
        ForwardDrawJobRange range;
        range.endEntry = data->entries.size();
        // Index of the first extra node: with three ordinary nodes and two extra ones it is 5 - 2
        // = 3.
        range.callbackCursor = loop->nodeCount - loop->extraNodeCount;
        range.currentQueue = queueMin;
        range.isLast = isLast;
        ForwardDrawJob* job = NewTagged<ForwardDrawJob>(kRenderLoopCategory, *loop, global, range, queueMin, queueMax);
        // Points into the job itself, so it is cleared again before the job is released.
        g_PassContext = &job->passContext;
        ForwardDrawJob::Run(*job, *data);
        g_PassContext = nullptr;
        // Copied out because the release below may destroy the job.
        const ForwardDrawJobStats stats = job->stats;
        job->Release(kRenderLoopCategory);
        return stats;
    }

    RecordingGraphicsDevice device;
    // The state each job's pass context is made from; tests set its value or jobs field before
    // running.
    ShaderGlobalState global;
    Material* material = nullptr;
    ShaderPass* passes[2] = {};
    CameraView camera;
    DrawNodeQueue queue;
    CameraRenderContext context;
    RenderLoop* loop = nullptr;
    ForwardPassData* data = nullptr;
    ShaderPropertyIdSet m_Ids{MemoryCategory(20)};
    // Everything MakeLight created, kept so that TearDown can release it.
    std::vector<LightSettings*> m_Lights;
    ForwardDrawHooks m_SavedHooks;
    ForwardShadowMapHooks m_SavedShadowHooks;
};

TEST_F(ForwardDrawJobTest, EqualStateDrawsInOneRunAndEveryChangeFlushesFirst)
{
    for (int i = 0; i < 5; ++i)
        AddNode();
    // Nodes 0 and 1 share everything; node 2 is in another level-of-detail
    // bucket of the same sign (a value change, no new pass); node 3 draws
    // another pass; node 4 the first pass again.
    queue.GetNode(0).lodFade = queue.GetNode(1).lodFade = 0.1f;
    queue.GetNode(2).lodFade = 0.9f;
    queue.GetNode(3).lodFade = queue.GetNode(4).lodFade = 0.9f;
    // The passes in list order are 0, 0, 0, 1, 0.
    for (uint32_t n = 0; n < 5; ++n)
        AddEntry(n, kForwardLightModeAlways, 2000, n == 3 ? 1 : 0);
    const ForwardDrawJobStats stats = RunOneJob();
    // Only nodes 0 and 1 form a run. A run of one goes through the single callback, which is why
    // there is no "batch 1".
    EXPECT_EQ(g_Events, (std::vector<std::string>{"batch 2", "draw 0", "draw 1", "draw 2", "draw 3", "draw 4"}));
    // Pass 0 at node 0, pass 1 at node 3 and pass 0 again at node 4. The bucket change at node 2
    // ends the run but sets no pass up.
    EXPECT_EQ(stats.passSetups, 3u) << "one per state change in the list";
    EXPECT_EQ(stats.lodSends, 3u) << "the default, then two buckets";
}

// A lit run of items with one drawable pass each (the usual lit mesh) may be
// merged into dynamic batches when the pass allows combined draws, as the
// shadow casters' runs are; without combined draws it never is.
TEST_F(ForwardDrawJobTest, ALitRunOfOnePassItemsMayGoIntoDynamicBatchesOnlyWithCombinedDraws)
{
    for (int i = 0; i < 3; ++i)
        AddNode();
    for (uint32_t n = 0; n < 3; ++n)
        AddEntry(n, kForwardLightModeBase);
    for (const bool combined : {true, false})
    {
        SCOPED_TRACE(combined ? "combined draws" : "no combined draws");
        g_Events.clear();
        g_RunsAllowDynamic.clear();
        // Assigned rather than added, so the second round does not inherit the combined-draw flag
        // from the first.
        data->flags = kForwardInstancing | (combined ? kForwardCombinedDraws : 0u);
        RunOneJob();
        // The run stays whole in both rounds; only the permission passed along with it differs.
        EXPECT_EQ(g_Events, (std::vector<std::string>{"batch 3", "draw 0", "draw 1", "draw 2"}));
        EXPECT_EQ(g_RunsAllowDynamic, std::vector<bool>{combined});
    }
}

TEST_F(ForwardDrawJobTest, LevelOfDetailSignSetsItsKeywordForItsOwnDraws)
{
    // Negative, positive, none, then negative again: the last one shows that the keyword comes
    // back after a draw that cleared it.
    const float fades[] = {-0.5f, 0.5f, 0.0f, -0.25f};
    for (float fade : fades)
        AddNode().lodFade = fade;
    for (uint32_t n = 0; n < 4; ++n)
        AddEntry(n, kForwardLightModeAlways);
    RunOneJob();
    ASSERT_EQ(g_Draws.size(), 4u);
    EXPECT_EQ(g_Draws[0].lodBits, kLodNegativeKeywordBit);
    EXPECT_EQ(g_Draws[1].lodBits, kLodPositiveKeywordBit);
    EXPECT_EQ(g_Draws[2].lodBits, 0);
    EXPECT_EQ(g_Draws[3].lodBits, kLodNegativeKeywordBit);
}

TEST_F(ForwardDrawJobTest, LightmapAmbientProbesAndReflectionsAreSentOnlyWhenTheyChange)
{
    for (int i = 0; i < 5; ++i)
        AddNode();
    // Unlit, unlit, lit, unlit, lit but part of a static batch (counts as unlit).
    queue.GetNode(2).lightmapWord = 0xFFFF0003u;
    queue.GetNode(2).lightmapScaleOffsets[0] = Vector4(0.5f, 0.5f, 0.25f, 0);
    queue.GetNode(4).lightmapWord = 0xFFFF0003u;
    queue.GetNode(4).submeshCount = 2;
    queue.GetNode(3).reserved[0] = 7; // another reflection probe block
    queue.GetNode(1).probeVolumeIndices[0] = 0;
    queue.GetNode(2).probeVolumeIndices[0] = 0;
    // Passed for nodes 3 and 4 only; the first three get an all-zero ambient from AddEntry.
    SphericalHarmonics9 bright{};
    bright.m_Coefficients[0] = 2.0f;
    for (uint32_t n = 0; n < 5; ++n)
        AddEntry(n, kForwardLightModeBase, 2000, 0, {}, 1.0f, n >= 3 ? &bright : nullptr);
    // Static so that the hook's lambda can reach it without a capture. It outlives the test, hence
    // the emptying on the next line.
    static ProbeVolumeList volumes;
    volumes.records.ResizeUninitialized(0);
    volumes.Append(ProbeVolumeShaderData{});
    ForwardDrawHooks& hooks = GetForwardDrawHooks();
    hooks.probeVolumes = [] { return static_cast<const ProbeVolumeList*>(&volumes); };
    // Reports the node's first reserved word as its cube texture, so changing that word is enough
    // to give a node another reflection block.
    hooks.nodeReflectionProbes = [](const DrawNode& node, ReflectionProbeBlock& out)
    { out.cubeTextures[0] = int32_t(node.reserved[0]); };

    ForwardDrawJobStats stats = RunOneJob();
    // Node 4 has a lit word, but its static batch makes it unlit like node 3, so it causes no
    // further send.
    EXPECT_EQ(stats.lightmapSends, 3u) << "the default (1, 1, 0, 0), the lit node, back to unlit once";
    EXPECT_EQ(stats.ambientSends, 2u) << "the default, then the two bright objects once";
    // Compares the job's own count with the calls that reached the device.
    EXPECT_EQ(device.Count("SetAmbientHarmonics"), 2u);
    EXPECT_EQ(stats.reflectionSends, 3u) << "the default, node 3's block, node 4 back to the first";
    EXPECT_EQ(stats.probeVolumeSends, 0u) << "probe volumes only when the pass has shadows on";

    // The volume indices in node order are -1, 0, 0, -1, -1. That gives three stretches and so
    // three sends once shadows are on.
    data->flags |= kForwardShadowsEnabled;
    stats = RunOneJob();
    EXPECT_EQ(stats.probeVolumeSends, 3u) << "the default, volume 0 for nodes 1 and 2, the default again";
}

TEST_F(ForwardDrawJobTest, AdditionalLightsDrawOnceEachWithTheFadeOnTheLastAndTheirScissor)
{
    AddNode();
    AddNode();
    const ActiveLight sun = MakeLight(kLightDirectional, 0.5f);
    const ActiveLight lamp = MakeLight(kLightPoint, 0.8f, true);
    // The lamp comes first, so the 0.25 fade falls on the sun and the lamp keeps its full 0.8.
    AddEntry(0, kForwardLightModeAdd, 2000, 0, {&lamp, &sun}, 0.25f);
    AddEntry(1, kForwardLightModeAdd, 2000, 0, {&sun}, 1.0f);
    const RectInt kept{1, 2, 3, 4};
    // Sets the rectangle the job has to bring back. The calls are cleared afterwards so that this
    // one is not counted.
    device.SetScissorRect(kept);
    device.ClearCalls();
    const ForwardDrawJobStats stats = RunOneJob();
    ASSERT_EQ(g_Draws.size(), 3u);
    EXPECT_EQ(DrawnNodes(), (std::vector<uint32_t>{0, 0, 1}));
    // Expected reds are 0.8 for the lamp, then 0.5 * 0.25 = 0.125 for the sun on node 0.
    EXPECT_FLOAT_EQ(g_Draws[0].lightRed, 0.8f);
    EXPECT_FLOAT_EQ(g_Draws[1].lightRed, 0.5f * 0.25f) << "the list's fade on its last light";
    // One draw for each pair of object and light: two for node 0 and one for node 1.
    EXPECT_EQ(stats.singleDraws, 3u);
    EXPECT_EQ(stats.passSetups, 0u);
    // The point light's rectangle, the kept one back, and once more at the end of the job.
    EXPECT_EQ(device.Count("SetScissorRect"), 3u);
    // The scissor was on before the job, so it must still be on, with the same rectangle.
    EXPECT_TRUE(device.IsScissorEnabled());
    RectInt after;
    device.GetScissorRect(after);
    EXPECT_EQ(after.x, 1);
    EXPECT_EQ(after.width, 3);
}

TEST_F(ForwardDrawJobTest, ShadowedLightsSetTheirShadowValuesAndOthersClearTheKeywords)
{
    AddNode().typeWord = 0x100; // receives shadows
    ActiveLight sun = MakeLight(kLightDirectional, 1.0f);
    // ActiveLight holds its settings as const; the fixture made them, so the test may change them
    // through the cast.
    const_cast<LightSettings*>(sun.settings)->shadows.shadowKind = 1;
    ActiveLight lamp = MakeLight(kLightPoint, 1.0f);
    const_cast<LightSettings*>(lamp.settings)->shadows.shadowKind = 1;
    data->flags |= kForwardShadowsEnabled;
    data->mainShadowLight = &sun;
    data->mainShadow.light = &sun;
    data->mainShadow.texture = &sun; // only compared
    ShadowLightRecord record;
    // The record exists but its texture stays null, which is what tells the lamp from the sun
    // here.
    record.light = &lamp; // no shadow map
    data->shadowLights.PushBack(record);
    AddEntry(0, kForwardLightModeAdd, 2000, 0, {&sun, &lamp}, 1.0f);
    // Static so that the captureless hook can append to it, and cleared in case the test runs more
    // than once in a process.
    static std::vector<const ShadowLightRecord*> set;
    set.clear();
    GetForwardDrawHooks().setShadowParameters = [](ForwardPassData&, const ShadowLightRecord& r, ShaderGlobalState& pc)
    {
        set.push_back(&r);
        pc.value |= int32_t(kShadowKeywordOther);
    };
    global.value = 0;
    RunOneJob();
    // The hook runs for the sun's record only, since the lamp has no map to take values from.
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0], &data->mainShadow);
    // Lacking a map does not drop a light: the lamp still gets its draw.
    EXPECT_EQ(g_Draws.size(), 2u);
}

// The shadow maps are made before the draw jobs, and the pass clears their
// keywords before the jobs run: a receiver's draw takes them from its light's record.
TEST_F(ForwardDrawJobTest, AShadowedLightsDrawsTakeTheKeywordsItsMapWasMadeWith)
{
    AddNode().typeWord = 0x100; // receives shadows
    ActiveLight sun = MakeLight(kLightDirectional, 1.0f);
    const_cast<LightSettings*>(sun.settings)->shadows.shadowKind = 1;
    ActiveLight lamp = MakeLight(kLightPoint, 1.0f);
    const_cast<LightSettings*>(lamp.settings)->shadows.shadowKind = 1;
    data->flags |= kForwardShadowsEnabled;
    data->mainShadowLight = &sun;
    data->mainShadow.light = &sun;
    data->mainShadow.texture = &sun; // only compared
    // Stands for what making the map left in the record. The pass context itself starts without
    // any keyword.
    data->mainShadow.keywordBits = kShadowKeywordOther;
    ShadowLightRecord record;
    record.light = &lamp; // no shadow map
    // Set on purpose although there is no map: a job that copied the bits without looking at the
    // texture would fail the check on the second draw.
    record.keywordBits = kShadowKeywordOther;
    data->shadowLights.PushBack(record);
    AddEntry(0, kForwardLightModeAdd, 2000, 0, {&sun, &lamp}, 1.0f);
    // The values alone: the keywords are the job's to set.
    GetForwardDrawHooks().setShadowParameters = [](ForwardPassData&, const ShadowLightRecord&, ShaderGlobalState&) {};
    // With no bits at the start and a hook that sets none, any shadow bit a draw sees must come
    // from the job reading the record.
    global.value = 0;
    RunOneJob();
    ASSERT_EQ(g_Draws.size(), 2u);
    EXPECT_EQ(g_Draws[0].shadowBits, kShadowKeywordOther) << "the sun's map was made";
    EXPECT_EQ(g_Draws[1].shadowBits, 0u) << "a light without a map draws without shadow keywords";
}

TEST_F(ForwardDrawJobTest, ExtraNodesAreCalledAtTheirQueueOnceAcrossJobs)
{
    for (int i = 0; i < 3; ++i)
        AddNode(false);
    AddExtraNode(3000);
    AddExtraNode(4000);
    // Chosen so that one item shares queue 3000 with the first extra node and none reaches 4000.
    const int16_t queues[] = {2600, 3000, 3100};
    for (uint32_t n = 0; n < 3; ++n)
        AddEntry(n, kForwardLightModeAlways, queues[n]);
    RunOneJob(true, kForwardTransparentQueueMin, kForwardTransparentQueueMax);
    // Extra node 3 comes before the item of its own queue. Extra node 4 lies past every item, so
    // it is called after the last draw, in the job marked as last.
    EXPECT_EQ(g_Events, (std::vector<std::string>{"draw 0", "extra 3 q3000", "draw 1", "draw 2", "extra 4 q4000"}));

    // Suppressed callbacks: none is called.
    g_Events.clear();
    loop->suppressNodeCallbacks = 1;
    RunOneJob(true, kForwardTransparentQueueMin, kForwardTransparentQueueMax);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"draw 0", "draw 1", "draw 2"}));
    loop->suppressNodeCallbacks = 0;

    // Many entries over four jobs: each extra node once, in queue order.
    for (uint32_t n = 0; n < 600; ++n)
        AddEntry(n % 3, kForwardLightModeAlways, int16_t(n < 300 ? 2600 : 3200));
    // Keep the entries in queue order after the first three.
    std::stable_sort(data->entries.begin(), data->entries.end(),
                     [&](const ForwardPassEntry& a, const ForwardPassEntry& b)
                     { return data->items[a.itemIndex].queueIndex < data->items[b.itemIndex].queueIndex; });
    g_Events.clear();
    SyncLoop();
    GetForwardDrawHooks().workerCount = [] { return 4; };
    global.jobs = 1;
    // The sorted list holds 301 entries at queue 2600, one at 3000, one at 3100 and 300 at 3200,
    // 603 in all. Extra node 3 falls due inside the list and extra node 4 after its end. The jobs
    // have to split the calls between them without repeating or losing one, so the summed count is
    // 2.
    const ForwardDrawJobStats stats = SubmitForwardDrawJobs(*data, JobGroup(), false, global);
    EXPECT_EQ(stats.callbacks, 2u);
    std::vector<std::string> extras;
    for (const std::string& e : g_Events)
        if (e.rfind("extra", 0) == 0)
            extras.push_back(e);
    EXPECT_EQ(extras, (std::vector<std::string>{"extra 3 q3000", "extra 4 q4000"}));
}

TEST_F(ForwardDrawJobTest, WorkerContextsDrawTheSameSequencesAsOneJobSplitAtTheSameEntries)
{
    constexpr uint32_t kEntries = 600;
    for (uint32_t n = 0; n < kEntries; ++n)
    {
        // Every fifth node cannot be combined, the fade changes every 7 nodes and the pass every
        // 11. Runs therefore break at many places that have nothing to do with the job borders.
        DrawNode& node = AddNode(n % 5 != 0);
        node.lodFade = (n / 7) % 2 ? 0.5f : 0.0f;
    }
    for (uint32_t n = 0; n < kEntries; ++n)
        AddEntry(n, kForwardLightModeAlways, 2000, (n / 11) % 2);
    SyncLoop();
    global.jobs = 1;
    GetForwardDrawHooks().workerCount = [] { return 4; };

    // One job on the calling thread's device.
    data->flags |= kForwardSingleJob;
    // The baseline: one job draws the whole list in order, and its slices are what the worker
    // contexts are compared with.
    SubmitForwardDrawJobs(*data, JobGroup(), true, global);
    const std::vector<uint32_t> single = DrawnNodes();
    ASSERT_EQ(single.size(), kEntries);

    // Four jobs of 151, 151, 151 and 147 entries, one per worker context.
    g_Draws.clear();
    data->flags &= ~kForwardSingleJob;
    device.SetWorkerContexts(4);
    const ForwardDrawJobStats stats = SubmitForwardDrawJobs(*data, JobGroup(), true, global);
    // 600 entries over four workers give 151 per job, so the jobs start at 0, 151, 302 and 453.
    const uint32_t perJob = ForwardEntriesPerJob(kEntries, 4);
    ASSERT_EQ(perJob, 151u);
    for (int32_t c = 0; c < 4; ++c)
    {
        // Order is compared within each context only; how draws of different contexts interleave
        // in the log is left open.
        const std::vector<uint32_t> drawn = DrawnNodes(device.GetWorkerContext(c));
        const uint32_t first = uint32_t(c) * perJob;
        // The last job would end at 453 + 151 = 604, so it is cut to 600 and gets 147 entries.
        const uint32_t end = std::min(first + perJob, kEntries);
        EXPECT_EQ(drawn, std::vector<uint32_t>(single.begin() + first, single.begin() + end)) << "context " << c;
        // A context cannot rely on state another one sent, so each has to send its own ambient
        // values.
        EXPECT_GT(static_cast<RecordingGraphicsDevice*>(device.GetWorkerContext(c))->Count("SetAmbientHarmonics"),
                  0u);
    }
    // A lower bound, as the pass changes inside the jobs add to the sum.
    EXPECT_GE(stats.passSetups, 4u) << "every job sets its first pass up";
    device.SetWorkerContexts(0);
}

TEST_F(ForwardDrawJobTest, AGrabPassKeepsOneJobAndFinishingHandsTheDataToTheDevice)
{
    for (uint32_t n = 0; n < 600; ++n)
    {
        AddNode(false);
        AddEntry(n, kForwardLightModeAlways);
    }
    SyncLoop();
    global.jobs = 1;
    GetForwardDrawHooks().workerCount = [] { return 4; };
    // Without this flag 600 entries and four workers would be split, as the test above shows.
    data->flags |= kForwardSingleJob;
    device.ClearCalls();
    SubmitForwardDrawJobs(*data, JobGroup(), true, global);
    const std::vector<RecordingGraphicsDevice::Call> calls = device.Calls();
    const auto run = std::find_if(calls.begin(), calls.end(),
                                  [](const RecordingGraphicsDevice::Call& c) { return c.name == "ExecuteDeviceJobs"; });
    ASSERT_NE(run, calls.end());
    // The text up to the semicolon is the job count. Taking the semicolon along keeps a count such
    // as 10 from matching.
    EXPECT_EQ(run->arguments.substr(0, 2), "1;") << run->arguments;

    static std::vector<void*> released;
    released.clear();
    // Only notes the addresses, so pointers to local integers can stand in for caster data.
    GetForwardShadowMapHooks().releaseShadowCasters = [](void* casterData) { released.push_back(casterData); };
    int main = 0;
    int other = 0;
    data->mainShadow.createdShadowData = &main;
    ShadowLightRecord record;
    record.createdShadowData = &other;
    data->shadowLights.PushBack(record);
    // Finishing gives one reference away to the device. This extra one keeps the data alive for
    // the count below and for the release in TearDown.
    data->Retain();
    FinishForward(*data);
    // The main light's casters are released first, then those of the other records.
    EXPECT_EQ(released, (std::vector<void*>{&main, &other}));
    EXPECT_EQ(device.Count("ReleaseSharedDataWhenDone"), 1u);
    EXPECT_EQ(data->refCount.load(), 1) << "the device dropped its reference";
}

TEST_F(ForwardDrawJobTest, DrawForwardRunsItsStepsInOrderAndGivesTheDataToTheDevice)
{
    // The global state is created only if there is none, and destroyed at the end only in that
    // case.
    const bool made = !GetShaderGlobalState();
    if (made)
        ShaderGlobalState::Create();
    ASSERT_NE(GetShaderGlobalState(), nullptr);
    AddNode(false);
    AddEntry(0, kForwardLightModeAlways);
    SyncLoop();
    ForwardDrawHooks& hooks = GetForwardDrawHooks();
    hooks.renderShadowMaps = [](ForwardPassData&, const ActiveLight*, bool drawShadows, uint32_t, ShaderGlobalState&)
    { g_Events.push_back(drawShadows ? "shadow maps" : "shadow maps, none drawn"); };
    hooks.applyLightmapValues = [](ShaderGlobalState&) { g_Events.push_back("lightmap values"); };
    hooks.clearCamera = [](CameraView&, bool colourOnly) { g_Events.push_back(colourOnly ? "clear colour" : "clear"); };
    hooks.applySceneRenderOptions = [] { g_Events.push_back("scene options"); };
    // The fixture does not save the camera hooks, so this test keeps its own copy and puts it back
    // at the end.
    const RenderLoopCameraHooks savedCamera = GetRenderLoopCameraHooks();
    RenderLoopCameraHooks& cameraHooks = GetRenderLoopCameraHooks();
    cameraHooks.runCommandBuffers = [](CameraView&, int32_t event)
    { g_Events.push_back("event " + std::to_string(event)); };
    cameraHooks.applyTargetState = [] { g_Events.push_back("target state"); };

    data->Retain(); // the test's look after the device's release
    DrawForward(*data, JobGroup(), nullptr, false, true, true, 0);
    // Shadow maps come before the clear, and the two command buffer events enclose the draws.
    EXPECT_EQ(g_Events, (std::vector<std::string>{"shadow maps", "lightmap values", "clear", "scene options",
                                                  "event 10", "draw 0", "event 11"}));
    EXPECT_EQ(device.Count("ReleaseSharedDataWhenDone"), 1u);
    EXPECT_EQ(data->refCount.load(), 1);
    EXPECT_NE(data->flags & kForwardInstancing, 0u);
    EXPECT_NE(data->flags & kForwardCombinedDraws, 0u) << "no parallel jobs in the frame's pass context";

    // The transparent pass draws into the target as it is.
    g_Events.clear();
    // Each DrawForward call gives up one reference, so the second call needs another.
    data->Retain();
    DrawForward(*data, JobGroup(), nullptr, true, false, false, 0);
    // The target state takes the place of the clear, and events 16 and 17 replace 10 and 11 around
    // the draw.
    EXPECT_EQ(g_Events, (std::vector<std::string>{"shadow maps, none drawn", "lightmap values", "target state",
                                                  "scene options", "event 16", "draw 0", "event 17"}));
    // The first call left this flag set on the same data, so the check shows that it is taken away
    // and not merely left unset.
    EXPECT_EQ(data->flags & kForwardCombinedDraws, 0u) << "not after a deferred path";
    GetRenderLoopCameraHooks() = savedCamera;
    if (made)
        ShaderGlobalState::Destroy();
}

} // namespace
