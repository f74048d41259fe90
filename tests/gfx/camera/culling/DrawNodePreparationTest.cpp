/*
 * The tests build a scene of visible renderables, run it through BeginDrawNodePreparation and
 * FinishDrawNodePreparation, and compare the nodes left in the queue with the scene's renderables.
 * Which code fills a node depends on the collect function set for type 1: it can write nodes in
 * the jobs, defer entries, or call the fillers registered for kind 1. The job queue, callbacks and
 * fillers are global, so small scope objects install them and undo that on exit, and they have to
 * stay alive until the finish call returns. Other tests cover chunk adoption, node compaction, LOD
 * fades and extra draw sources without or beside that path.
 */
#include "CullingTestSupport.h"

#include "app/GlobalJobQueue.h"
#include "gfx/camera/culling/DrawNodePreparation.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/ExtraDrawSource.h"
#include "gfx/view/RendererRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

// The tests declare this ahead of their node queues and callback scopes, so the job queue is shut
// down after those are destroyed.
struct JobQueueScope
{
    explicit JobQueueScope(int32_t workers) { StartBackgroundJobQueue("node test", "nodes", workers); }
    ~JobQueueScope() { ShutdownDefaultJobQueue(); }
};

// n renderables in list 1, all visible in their order; every third one
// without shadow bits.
struct VisibleScene
{
    explicit VisibleScene(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
            scene.Add(Vector3(float(i), 0, -10), 0, i % 3 == 0 ? 0u : 1u);
        for (int32_t i = 0; i < n; ++i)
            indices.push_back(i);
        // The descriptor holds raw pointers into the scene's vectors, so it is taken after the
        // last Add; a later Add could reallocate them and leave it dangling. The same goes for
        // indices in the next line.
        lists[1] = scene.List();
        visible[1] = IndexArray{indices.data(), n, n};
    }
    std::vector<RenderableBase*> Nodes(DrawNodeQueue& queue) const
    {
        std::vector<RenderableBase*> out;
        for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
            out.push_back(queue.GetNode(i).renderable);
        return out;
    }
    // Leaves out the indices that the constructor gave shadow mode 0, so the two modulo tests have
    // to change together. With n = 300 and castersOnly set, 100 are skipped and 200 returned, in
    // scene order.
    std::vector<RenderableBase*> All(bool castersOnly = false) const
    {
        std::vector<RenderableBase*> out;
        for (size_t i = 0; i < scene.renderables.size(); ++i)
            if (!castersOnly || i % 3 != 0)
                out.push_back(scene.renderables[i].get());
        return out;
    }
    CullTestScene scene;
    std::vector<int32_t> indices;
    RendererListDescriptor lists[kRendererListCount];
    IndexArray visible[kRendererListCount];
};

void DeferEvery(NodeJobState& state)
{
    // DeferCurrent takes no index and works on state.position, so the state's own cursor is
    // advanced rather than a local one. It ends at state.end with the whole range handled.
    for (; state.position < state.end; ++state.position)
        state.DeferCurrent();
}

// Fills two of three renderers in the job (only the renderable field) and
// defers the third.
void FillSomeInJobs(NodeJobState& state)
{
    for (; state.position < state.end; ++state.position)
    {
        if (state.visible->indices[state.position] % 3 == 0)
            state.DeferCurrent();
        else
        {
            // Takes the next slot through the job's own cursor and writes the queue's array
            // directly, without AppendNode. Deferred entries use up no slot, so the nodes written
            // by one job stay contiguous.
            DrawNode& node = state.queue->nodes[uint32_t(state.nextNode++)];
            // Resets the slot first, so every field but the renderable has its default value.
            node = DrawNode{};
            node.renderable = state.CurrentEntry().renderable;
        }
    }
}

// Puts its own collect function on type 1 for the test, and the previous one back.
struct TypeOne
{
    // The initializer list reads the current callbacks before the body replaces them. Prepare,
    // begin and end are set to null for the test, so only collect runs for type 1.
    TypeOne(NodeTypeFunction collect) : previous(GetRendererTypeCallbacks(1))
    {
        RegisterRendererTypeCallbacks(1, nullptr, collect, nullptr, nullptr);
    }
    ~TypeOne()
    {
        RegisterRendererTypeCallbacks(1, previous.prepare, previous.collect, previous.begin, previous.end);
    }
    RendererTypeCallbacks previous;
};

// The test scene places renderable i at x = i.
int32_t SceneIndex(const RenderableBase* renderable)
{
    // The position is a whole number, and a float holds those exactly far beyond the 1000
    // renderables used here, so the cast gives back the index without rounding.
    return int32_t(renderable->GetWorldMatrix().GetPosition().x);
}

constexpr uint32_t kFilledOnJob = 1;
constexpr uint32_t kFilledOnMain = 2;

// One node per renderable with a chunk record naming it; what value says who filled it.
void FillOne(DrawNodeFillContext& context, uint32_t value)
{
    // The position is read but not advanced; the calling loop does that, which lets FillTwiceOnJob
    // add two nodes for the same renderable.
    RenderableBase* renderable = context.renderables[context.position];
    DrawNode& node = context.queue->GetNode(context.queue->AppendNode());
    node.renderable = renderable;
    node.nodeValue = value;
    // The record is allocated from the queue's chunks and not the stack because the node keeps a
    // pointer to it that the test reads after preparation has finished.
    auto* record = static_cast<int32_t*>(context.queue->AllocateChunkMemory(uint32_t(sizeof(int32_t))));
    *record = SceneIndex(renderable);
    node.customData = record;
}

void FillOnMain(DrawNodeFillContext& context)
{
    for (; context.position < context.count; ++context.position)
        FillOne(context, kFilledOnMain);
}

// Every fifth renderer is handed back to the main thread.
void FillOnJob(DrawNodeFillContext& context)
{
    for (; context.position < context.count; ++context.position)
    {
        // HandBackRenderer gets only the context, so it must be called while position is still at
        // the renderer in question. Of 1000 renderers, 0, 5 and so on up to 995 are handed back:
        // 200, leaving 800 for the job.
        if (SceneIndex(context.renderables[context.position]) % 5 == 0)
            HandBackRenderer(context);
        else
            FillOne(context, kFilledOnJob);
    }
}

// Two nodes for each renderer: more than the job's range holds.
void FillTwiceOnJob(DrawNodeFillContext& context)
{
    for (; context.position < context.count; ++context.position)
    {
        FillOne(context, kFilledOnJob);
        FillOne(context, kFilledOnJob);
    }
}

// Unlike TypeOne, this does not save what was registered before: the destructor leaves kind 1
// without fillers.
struct KindOneFillers
{
    KindOneFillers(DrawNodeFiller job) { GetRendererRegistry().RegisterNodeFillers(1, &FillOnMain, job); }
    ~KindOneFillers() { GetRendererRegistry().RegisterNodeFillers(1, nullptr, nullptr); }
};

TEST(DrawNodePreparationTest, NothingVisibleGivesNoPreparationAndKeepsTheQueue)
{
    JobQueueScope queue(2);
    VisibleScene s(0);
    DrawNodeQueue nodes;
    // A node put in beforehand shows that neither call touches the queue: the count is still 1 at
    // the end. Finishing a null preparation is allowed and returns false.
    nodes.AppendNode();
    EXPECT_EQ(BeginDrawNodePreparation(nodes, s.lists, s.visible, nullptr, 0, 3), nullptr);
    EXPECT_FALSE(FinishDrawNodePreparation(nullptr));
    EXPECT_EQ(nodes.GetNodeCount(), 1u);
    nodes.Clear();
}

TEST(DrawNodePreparationTest, JobAndMainThreadPathsGiveTheSameNodesForAnyWorkerCount)
{
    VisibleScene s(1000);
    for (int32_t workers : {1, 4, 8})
    {
        SCOPED_TRACE(workers);
        JobQueueScope queue(workers);
        DrawNodeQueue plain, deferred, mixed;
        EXPECT_TRUE(FinishDrawNodePreparation(BeginDrawNodePreparation(plain, s.lists, s.visible, nullptr, 0, 0)));
        EXPECT_EQ(s.Nodes(plain), s.All());
        {
            // The inner scope keeps the callback registered until the finish call has returned,
            // then restores the previous one before the next variant.
            TypeOne type(&DeferEvery);
            FinishDrawNodePreparation(BeginDrawNodePreparation(deferred, s.lists, s.visible, nullptr, 0, 0));
        }
        EXPECT_EQ(s.Nodes(deferred), s.All()) << "deferred pairs keep the visible order";
        {
            TypeOne type(&FillSomeInJobs);
            NodePreparation* preparation = BeginDrawNodePreparation(mixed, s.lists, s.visible, nullptr, 0, 0);
            ASSERT_NE(preparation, nullptr);
            EXPECT_LE(preparation->jobCount, 16);
            // Rounds up to one job per 128 renderers: (1000 + 127) / 128 is 8, so this bound is
            // tighter than the 16 above. The count is read while the preparation is still pending.
            EXPECT_LE(preparation->jobCount, (1000 + 127) / 128);
            FinishDrawNodePreparation(preparation);
        }
        // Every renderer once; the job nodes first and contiguous.
        std::vector<RenderableBase*> got = s.Nodes(mixed);
        ASSERT_EQ(got.size(), 1000u);
        // FillSomeInJobs defers indices 0, 3 and so on up to 999, which is 334 renderers, and
        // writes the other 666 in the jobs.
        for (size_t i = 0; i < 667; ++i)
            EXPECT_NE(got[i], nullptr);
        // Mixing job nodes with deferred ones does not keep the visible order, so both lists are
        // sorted and compared as sets; a duplicate or a missing renderer still shows up as a
        // difference.
        std::sort(got.begin(), got.end());
        std::vector<RenderableBase*> all = s.All();
        std::sort(all.begin(), all.end());
        EXPECT_EQ(got, all);
        plain.Clear();
        deferred.Clear();
        mixed.Clear();
    }
}

TEST(DrawNodePreparationTest, JobFillersWriteTheirRangesAndTheMainThreadTakesWhatTheyHandBack)
{
    VisibleScene s(1000);
    for (int32_t workers : {0, 4})
    {
        SCOPED_TRACE(workers);
        JobQueueScope queue(workers);
        TypeOne type(&CollectNodesOnJob);
        DrawNodeQueue nodes;
        {
            KindOneFillers fillers(&FillOnJob);
            EXPECT_TRUE(FinishDrawNodePreparation(BeginDrawNodePreparation(nodes, s.lists, s.visible, nullptr, 0, 0)));
        }
        ASSERT_EQ(nodes.GetNodeCount(), 1000u);
        std::vector<int> seen(1000, 0);
        bool mainPart = false;
        for (uint32_t i = 0; i < nodes.GetNodeCount(); ++i)
        {
            const DrawNode& node = nodes.GetNode(i);
            const int32_t index = SceneIndex(node.renderable);
            // Counts how often each renderer turns up. The final check wants 1000 entries equal to
            // 1, which rules out both duplicates and gaps.
            ++seen[size_t(index)];
            // The job nodes come first and contiguous, the handed-back ones after them.
            mainPart = mainPart || node.nodeValue == kFilledOnMain;
            EXPECT_EQ(node.nodeValue, mainPart ? kFilledOnMain : kFilledOnJob) << "node " << i;
            EXPECT_EQ(node.nodeValue == kFilledOnMain, index % 5 == 0) << "renderer " << index;
            // The job's chunk records outlive the jobs: the queue took their chunks over.
            ASSERT_NE(node.customData, nullptr);
            EXPECT_EQ(*static_cast<const int32_t*>(node.customData), index);
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 1000);
        // The second round fills the same queue again, so it has to start empty or the counts
        // would include the nodes of the first.
        nodes.Clear();

        // Two nodes a renderer eat the room of the range's later renderers: a batch that no longer fits is
        // given back whole and filled on the main thread, so each renderer has either its two job nodes or
        // one main-thread node, never parts of both.
        {
            KindOneFillers fillers(&FillTwiceOnJob);
            FinishDrawNodePreparation(BeginDrawNodePreparation(nodes, s.lists, s.visible, nullptr, 0, 0));
        }
        std::vector<int> onJob(1000, 0), onMain(1000, 0);
        for (uint32_t i = 0; i < nodes.GetNodeCount(); ++i)
        {
            const DrawNode& node = nodes.GetNode(i);
            // Picks the counter array by who filled the node, then raises the entry of that
            // renderer.
            ++(node.nodeValue == kFilledOnJob ? onJob : onMain)[size_t(SceneIndex(node.renderable))];
            EXPECT_EQ(*static_cast<const int32_t*>(node.customData), SceneIndex(node.renderable));
        }
        for (size_t i = 0; i < 1000; ++i)
            EXPECT_TRUE((onJob[i] == 2 && onMain[i] == 0) || (onJob[i] == 0 && onMain[i] == 1))
                << "renderer " << i << ": " << onJob[i] << " job nodes, " << onMain[i] << " main-thread nodes";
        if (workers == 0)
        {
            // One range: the first batches fit twice over, the later ones do not.
            EXPECT_GT(std::count(onJob.begin(), onJob.end(), 2), 0);
            EXPECT_GT(std::count(onMain.begin(), onMain.end(), 1), 0);
        }
        nodes.Clear();
    }
}

TEST(DrawNodePreparationTest, AQueueAdoptsAnotherQueuesChunksAndKeepsAllocatingInItsOwn)
{
    DrawNodeQueue own, other;
    void* first = own.AllocateChunkMemory(16);
    // The first allocation fills a whole chunk, so the 64 bytes after it need a second one. With
    // the single chunk of the other queue that makes the 3 expected below.
    other.AllocateChunkMemory(kDrawNodeChunkSize);
    other.AllocateChunkMemory(64);
    own.AdoptChunks(other);
    EXPECT_EQ(own.GetChunkCount(), 3u);
    EXPECT_EQ(other.GetChunkCount(), 0u);
    // The next allocation continues in the queue's own chunk, right after the first.
    EXPECT_EQ(static_cast<uint8_t*>(own.AllocateChunkMemory(16)), static_cast<uint8_t*>(first) + 16);
    // Adoption also has to work for a queue that has no chunk yet. It takes all three, so this is
    // the queue that gets cleared.
    DrawNodeQueue empty;
    empty.AdoptChunks(own);
    EXPECT_EQ(empty.GetChunkCount(), 3u);
    empty.Clear();
}

TEST(DrawNodePreparationTest, ShadowCasterPreparationSkipsRenderablesWithoutShadowBits)
{
    JobQueueScope queue(4);
    VisibleScene s(300);
    DrawNodeQueue nodes;
    FinishDrawNodePreparation(BeginDrawNodePreparation(nodes, s.lists, s.visible, nullptr, 0, kPrepareShadowCastersOnly));
    EXPECT_EQ(s.Nodes(nodes), s.All(true));
    nodes.Clear();
}

TEST(DrawNodePreparationTest, CompactionFillsGapsFromTheLastRanges)
{
    std::vector<DrawNode> nodes(12);
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i].nodeValue = uint32_t(i);
    const JobRange ranges[3] = {{0, 4, 3}, {4, 4, 3}, {8, 4, 3}};
    // Ranges start at 0, 4 and 8, so the written nodes are 0 and 1, then 4, then 8, 9 and 10. Six
    // nodes have to end up in slots 0 to 5, where 2, 3 and 5 are gaps. They are filled from the
    // back: 10 goes to slot 2, 9 to slot 3 and 8 to slot 5, while 4 stays put.
    int32_t written[3] = {2, 1, 3};
    EXPECT_EQ(CompactPreparedNodes(nodes.data(), ranges, written, 3), 6);
    std::vector<uint32_t> values;
    for (int i = 0; i < 6; ++i)
        values.push_back(nodes[size_t(i)].nodeValue);
    EXPECT_EQ(values, (std::vector<uint32_t>{0, 1, 10, 9, 4, 8}));
    int32_t none[3] = {0, 0, 0};
    EXPECT_EQ(CompactPreparedNodes(nodes.data(), ranges, none, 3), 0);
}

TEST(DrawNodePreparationTest, TypesBeyondTheTableAndEntriesWithoutGroupUseTheDefaults)
{
    // Type 40 lies outside the callback table: registering it has no effect, and looking it up
    // gives null callbacks.
    RegisterRendererTypeCallbacks(40, &DeferEvery, &DeferEvery, nullptr, nullptr);
    EXPECT_EQ(GetRendererTypeCallbacks(40).collect, nullptr);
    RegistryEntry entry;
    EXPECT_EQ(ComputeEntryLodFade(nullptr, 0, entry), kDefaultLodFade);
    uint8_t masks[2] = {0, 1};
    float fades[2] = {0, 0.25f};
    CameraLodLevels levels{masks, fades, 2};
    entry.groupIndex = 1;
    entry.levelMask = 1;
    // Group index 1 selects the second slot of both arrays, mask 1 and fade 0.25. Changing only
    // lodManagerId to 3 afterwards brings back the default fade.
    EXPECT_EQ(ComputeEntryLodFade(&levels, 1, entry), ComputeLodFade(1, 1, 0.25f));
    entry.lodManagerId = 3;
    EXPECT_EQ(ComputeEntryLodFade(&levels, 1, entry), kDefaultLodFade);
}

// Appends one node that carries its key, as a projector adds its draw.
struct KeyedExtraSource : ExtraDrawSource
{
    bool AddExtraDrawNode(const CameraView&, DrawNodeQueue& queue, uint32_t visibleCount, int32_t key) override
    {
        seenVisible = visibleCount;
        DrawNode& node = queue.GetNode(queue.AppendNode());
        node.nodeValue = uint32_t(key);
        // The source itself raises the queue's count of extra nodes for the one it appended.
        ++queue.extraCount;
        return true;
    }
    uint32_t seenVisible = 0;
};

TEST(DrawNodePreparationTest, ExtraDrawSourcesAppendTheirNodesAfterTheRenderersWhenAsked)
{
    JobQueueScope jobs(2);
    VisibleScene s(300);
    CameraView camera;
    CameraManager& manager = GetCameraManager();
    manager.SetCurrentCamera(&camera);
    KeyedExtraSource late, early;
    // The higher key is registered first, so the order checked below can only come from the keys
    // and not from the order of registration.
    manager.RegisterExtraDrawSource(&late, 3000);
    manager.RegisterExtraDrawSource(&early, 2000);
    const std::vector<RenderableBase*> casters = s.All(true);
    for (uint32_t flags : {kPrepareExtraSources, 0u, kPrepareExtraSources | kPrepareShadowCastersOnly})
    {
        SCOPED_TRACE(flags);
        DrawNodeQueue nodes;
        EXPECT_TRUE(FinishDrawNodePreparation(BeginDrawNodePreparation(nodes, s.lists, s.visible, nullptr, 0, flags)));
        const size_t renderers = (flags & kPrepareShadowCastersOnly) ? casters.size() : size_t(300);
        const size_t extras = (flags & kPrepareExtraSources) ? 2 : 0;
        ASSERT_EQ(nodes.GetNodeCount(), renderers + extras);
        if (extras)
        {
            // The sources see the renderer nodes only, and come in key order.
            EXPECT_EQ(early.seenVisible, renderers);
            // With all 300 renderers the extra nodes sit at 300 and 301; with shadow casters only,
            // at 200 and 201.
            EXPECT_EQ(nodes.GetNode(uint32_t(renderers)).nodeValue, 2000u);
            EXPECT_EQ(nodes.GetNode(uint32_t(renderers + 1)).nodeValue, 3000u);
        }
        nodes.Clear();
    }
    // The manager is global and was given the addresses of these locals, so they are taken out
    // before they go out of scope.
    manager.UnregisterExtraDrawSource(&late);
    manager.UnregisterExtraDrawSource(&early);
    manager.SetCurrentCamera(nullptr);
}

} // namespace
