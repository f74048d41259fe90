/*
 * Runs the end of a camera's cull and checks what reaches the listeners, the per-type lists, the
 * message list and the shadow records. Two tests go through FinishCameraCull with a small scene;
 * another calls the flag, collection and merge steps by hand to see how the work is split into
 * jobs. The listeners write to file-wide vectors and are registered in the global callback lists,
 * so they must be taken out again after use. Tests that collect renderers declare the job queue
 * first, which makes it the last to go, after the scopes that used it.
 */
#include "app/GlobalJobQueue.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/Allocation.h"
#include "culling/CullingTestSupport.h"
#include "gfx/camera/CullCompletion.h"
#include "gfx/lighting/LightSettings.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace
{

struct JobQueueScope
{
    // The worker count is a parameter because the number of collection jobs depends on it.
    explicit JobQueueScope(int32_t workers) { StartBackgroundJobQueue("cull completion test", "collect", workers); }
    ~JobQueueScope() { ShutdownDefaultJobQueue(); }
};

// What the listeners saw, in order.
std::vector<std::string> g_Events;
// The renderers handed to the type 1 listener by its latest call, not gathered over several calls.
std::vector<RenderableBase*> g_TypeOne;

void OnCulled(IndexArray* visible, RendererListDescriptor* lists)
{
    (void)lists;
    // Index 1 is the list in which ScopeWithScene puts the scene.
    g_Events.push_back("culled:" + std::to_string(visible[1].count));
}
void OnTypeOne(RenderableBase** renderers, int32_t count, Camera* camera, const Matrix4x4* worldToView)
{
    (void)camera, (void)worldToView;
    g_Events.push_back("type1:" + std::to_string(count));
    // The pointers are copied out during the call, so the test can compare them after
    // FinishCameraCull has returned.
    g_TypeOne.assign(renderers, renderers + count);
}

CallbackList& List(int index)
{
    return GetEventCallbackLists().lists[index];
}

struct Listeners
{
    // Both records are emptied here, so a block with its own Listeners sees only its own events.
    // typeOne is remembered because the destructor must unregister exactly what was registered.
    explicit Listeners(bool typeOne) : typeOne(typeOne)
    {
        g_Events.clear();
        g_TypeOne.clear();
        List(kCameraCulledEvent).Register(&OnCulled, nullptr);
        if (typeOne)
            List(kVisibleRenderersEventBase + 1).Register(&OnTypeOne, nullptr);
    }
    ~Listeners()
    {
        List(kCameraCulledEvent).Unregister(&OnCulled);
        if (typeOne)
            List(kVisibleRenderersEventBase + 1).Unregister(&OnTypeOne);
    }
    bool typeOne;
};

// A scope whose list 1 is the scene, culled by the test camera of the support file.
struct ScopeWithScene
{
    // The order matters: the scope is begun before it is filled, and the list is set before the
    // index arrays are allocated, since the allocation is given the lists. The scene is declared
    // before the scope in the tests and so outlives it.
    explicit ScopeWithScene(CullTestScene& scene)
    {
        CameraRenderScope::Begin(scope);
        SetTestCameraPlanes(scope.culling);
        scope.lists[1] = scene.List();
        AllocateVisibleIndexArrays(scope, scope.lists);
    }
    ~ScopeWithScene() { CameraRenderScope::End(scope); }
    CameraRenderScope scope;
};

TEST(CullCompletionTest, ACameraThatSeesNothingStillFiresTheCulledListAndNoTypeList)
{
    JobQueueScope queue(2);
    Listeners listeners(true);
    CullTestScene scene;
    scene.Add(Vector3(0, 0, 50)); // behind the camera
    ScopeWithScene s(scene);
    FinishCameraCull(s.scope.culling, nullptr, s.scope);
    // The type 1 listener is registered here, so its absence from the events comes from the empty
    // result and not from a missing listener.
    EXPECT_EQ(g_Events, (std::vector<std::string>{"culled:0"}));
}

TEST(CullCompletionTest, VisibleRenderersReachTheirTypeListAndTheMessageListOnlyWhenAsked)
{
    JobQueueScope queue(2);
    CullTestScene scene;
    // These six stand at x = -3 to 2 in front of the camera and the seventh is behind it, so 6 of
    // 7 are visible and their order is that of the scene.
    for (int i = 0; i < 6; ++i)
        scene.Add(Vector3(float(i) - 3.0f, 0, -20));
    scene.Add(Vector3(0, 0, 50));
    // Only entry 2 asks for messages, so the message list must hold one renderer whether or not a
    // type listener exists.
    scene.entries[2].flags |= kEntryWantsVisibilityEvents;
    {
        // Nobody listens to type 1: nothing is collected for it, though visible.
        Listeners listeners(false);
        ScopeWithScene s(scene);
        FinishCameraCull(s.scope.culling, nullptr, s.scope);
        EXPECT_EQ(g_Events, (std::vector<std::string>{"culled:6"}));
        EXPECT_EQ(s.scope.typeLists[1].size(), 0u);
        ASSERT_EQ(s.scope.messageList.size(), 1u);
        EXPECT_EQ(s.scope.messageList[0], scene.renderables[2].get());
    }
    {
        Listeners listeners(true);
        ScopeWithScene s(scene);
        FinishCameraCull(s.scope.culling, nullptr, s.scope);
        EXPECT_EQ(g_Events, (std::vector<std::string>{"culled:6", "type1:6"}));
        ASSERT_EQ(g_TypeOne.size(), 6u);
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(g_TypeOne[i], scene.renderables[i].get());
    }
}

// A collection made by hand over one full visible array, as the jobs see it.
struct HandCollection
{
    // Stands in for the cull itself: positions 0 to n - 1 of list 0 are declared visible, without
    // planes or a camera. The index array borrows the vector's memory, so the vector has to
    // outlive its use by the scope.
    HandCollection(CameraRenderScope& scope, const RegistryEntry* entries, int32_t n, std::vector<int32_t>& indices)
    {
        void* memory = AllocateTagged(sizeof(VisibleRendererCollection), kCameraScopeCategory, 16, __FILE__, __LINE__);
        collection = new (memory) VisibleRendererCollection();
        collection->scope = &scope;
        scope.visible[0] = IndexArray{indices.data(), n, n};
        scope.lists[0].entries = entries;
        scope.lists[0].count = n;
    }
    VisibleRendererCollection* collection;
};

TEST(CullCompletionTest, CollectionJobsFollowTheVisibleCountAndTheMergeKeepsTheVisibleOrder)
{
    struct Case
    {
        int32_t n;
        int32_t workers;
        int32_t expectedJobs; // 0: at most 16
    };
    // At 1200 renderers the job count is 3 with 2 or 8 workers, so the visible count sets it. At
    // 10000 with 2 workers it is 6, so there the workers limit it. 499 fit in a single job.
    const Case cases[] = {{1200, 2, 3}, {1200, 8, 3}, {10000, 8, 0}, {10000, 2, 6}, {499, 4, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.n);
        SCOPED_TRACE(c.workers);
        JobQueueScope queue(c.workers);
        Listeners listeners(true);
        CullTestScene scene;
        for (int32_t i = 0; i < c.n; ++i)
            scene.Add(Vector3(float(i), 0, -10));
        // 7919 is prime and divides none of the counts used, so each index turns up exactly once;
        // for 1200 the order begins 0, 719, 238. The largest product, 9999 * 7919, still fits in
        // 32 bits.
        std::vector<int32_t> indices;
        // A shuffled visible order, every third entry also wanting messages.
        for (int32_t i = 0; i < c.n; ++i)
            indices.push_back((i * 7919) % c.n);
        for (int32_t i = 0; i < c.n; i += 3)
            scene.entries[size_t(i)].flags |= kEntryWantsVisibilityEvents;

        CameraRenderScope scope;
        CameraRenderScope::Begin(scope);
        HandCollection hand(scope, scene.entries.data(), c.n, indices);
        // The flags come first: they record which types have a listener, and here that is type 1
        // but not type 0.
        CollectRendererTypeFlags(hand.collection);
        EXPECT_EQ(hand.collection->subscribers[1], 1);
        EXPECT_EQ(hand.collection->subscribers[0], 0);
        // List 0 holds the entries and the others are empty. Collecting an empty list must leave a
        // block without ranges, which is checked for list 1.
        CollectVisibleRenderersOfList(hand.collection, 0);
        for (uint32_t l = 1; l < kRendererListCount; ++l)
            CollectVisibleRenderersOfList(hand.collection, l);
        const int32_t jobs = hand.collection->blocks[0].rangeCount;
        if (c.expectedJobs)
            EXPECT_EQ(jobs, c.expectedJobs);
        else
            EXPECT_LE(jobs, 16);
        EXPECT_EQ(hand.collection->blocks[1].rangeCount, 0);
        MergeVisibleRenderers(hand.collection);

        // The merged list must follow the positions in the visible array, not the entry numbers,
        // however many jobs shared the work. The messages are expected in that same order, picked
        // by the rule that set the flags: entry numbers divisible by 3.
        ASSERT_EQ(int32_t(scope.typeLists[1].size()), c.n);
        std::vector<RenderableBase*> messages;
        for (int32_t p = 0; p < c.n; ++p)
        {
            RenderableBase* r = scene.renderables[size_t(indices[size_t(p)])].get();
            EXPECT_EQ(scope.typeLists[1][uint32_t(p)], r);
            if (indices[size_t(p)] % 3 == 0)
                messages.push_back(r);
        }
        EXPECT_EQ(std::vector<RenderableBase*>(scope.messageList.begin(), scope.messageList.end()), messages);
        // The indices belong to the vector of this test, so the array is detached before the scope
        // ends and can't be released with it.
        scope.visible[0] = IndexArray{};
        CameraRenderScope::End(scope);
    }
}

TEST(CullCompletionTest, ShadowRecordsExistOnlyForShadowedLightsWithBothFlags)
{
    LightSettings* shadowed = new LightSettings(MemoryCategory(1));
    shadowed->shadows.shadowKind = 1;
    LightSettings* plain = new LightSettings(MemoryCategory(1));
    plain->shadows.shadowKind = 0;

    VisibleLightArray lights;
    struct Case
    {
        LightSettings* settings;
        uint8_t castsHere;
        int32_t expectedSlot;
    };
    // Slots count the lights that qualify, not their positions: light 3 is the second to qualify
    // and gets slot 1. The record in turn names light 3, so the link holds both ways.
    const Case cases[] = {{shadowed, 1, 0}, {plain, 1, -1}, {shadowed, 0, -1}, {shadowed, 1, 1}};
    for (const Case& c : cases)
    {
        ActiveLight& light = lights.Append();
        light.settings = c.settings;
        light.castsShadowsHere = c.castsHere;
        // A start value that is neither a slot nor -1 shows that lights without a record are
        // written too, not just skipped.
        light.shadowSlot = 99;
    }
    // Room is reserved for as many records as there are lights, the case in which each one casts a
    // shadow.
    ShadowCasterArray records{kCameraScopeCategory};
    ASSERT_TRUE(ReserveShadowCasterArray(records, 4));
    CreateShadowCasterRecords(0, records, lights, 4);
    ASSERT_EQ(records.size(), 2u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(lights.entries[i].shadowSlot, cases[i].expectedSlot) << i;
    EXPECT_EQ(records[0].lightIndex, 0);
    EXPECT_EQ(records[1].lightIndex, 3);
    // The table holds no references here: drop the pointers before it goes.
    for (ActiveLight& light : lights.entries)
        light.settings = nullptr;
    lights.entries.ResizeUninitialized(0);
    records.Free();
    delete shadowed;
    delete plain;
}

TEST(CullCompletionTest, WithoutLightsOrListenersTheMainLightAndShadowBytesAreCleared)
{
    CameraRenderScope scope;
    CameraRenderScope::Begin(scope);
    // Both bytes are set beforehand, so the zeros below can only come from the cull having cleared
    // them.
    scope.visibleLights.hasMainLight = 1;
    scope.visibleLights.anyDirectionalShadows = 1;
    CullLightsForCamera(scope.culling, scope);
    EXPECT_EQ(scope.visibleLights.hasMainLight, 0);
    EXPECT_EQ(scope.visibleLights.anyDirectionalShadows, 0);
    CameraRenderScope::End(scope);
}

} // namespace
