/*
 * Checks the RendererRegistry, which keeps renderers in a dense array where a handle is an index.
 * Removing an entry moves the last one into the gap, and its bounds, visibility state and dirty
 * mark must follow, while the moved renderer is told its new handle. Additions are refused and
 * removals postponed while entries are being visited. Visibility works by ageing: MarkVisible
 * records sightings, and NotifyBecameInvisible, called once at the start of a frame, ages them and
 * reports entries no longer seen. Most tests use the fixture's own registry, but the frame hooks
 * act on the global one.
 */
#include "gfx/view/RendererRegistry.h"
#include "gfx/view/RenderableBase.h"
#include "app/FrameHooks.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

// A renderable that records what the registry tells it.
struct CountingRenderable : RenderableBase
{
    explicit CountingRenderable(float x = 0.0f) : RenderableBase(9)
    {
        m_LocalAABB = AABB(Vector3(), Vector3(1, 1, 1));
        position = x;
    }
    void UpdateTransformData() override
    {
        ++refreshes;
        m_WorldAABB = AABB(Vector3(position, 0, 0), Vector3(1, 1, 1));
    }
    // The registry calls this when it moves an entry. For a new entry, Add below stores the
    // returned index.
    void SetRegistryHandle(int32_t h) override { handle = h; }
    void OnBecameVisible() override
    {
        ++becameVisible;
        // Runs in the middle of the registry's notification, which lets a test call back into the
        // registry from there.
        if (onVisible)
            onVisible(*this);
    }
    void OnBecameInvisible() override { ++becameInvisible; }
    void StorePreviousTransform() override { ++previousStored; }
    void Move(float x)
    {
        position = x;
        // This marks the renderable alone. The registry does not refresh its copy of the bounds
        // until the entry is queued with QueueDirtyEntry.
        MarkTransformChanged();
    }

    float position = 0.0f;
    int32_t handle = -1;
    int refreshes = 0, becameVisible = 0, becameInvisible = 0, previousStored = 0;
    std::function<void(CountingRenderable&)> onVisible;
};

class RendererRegistryTest : public ::testing::Test
{
protected:
    CountingRenderable* Add(float x = 0.0f)
    {
        // Held by unique_ptr, so the raw pointers given to the registry stay valid when the vector
        // grows.
        m_Renderables.push_back(std::make_unique<CountingRenderable>(x));
        CountingRenderable* r = m_Renderables.back().get();
        r->handle = registry.AddRenderer(r);
        return r;
    }
    // One camera's cull that saw the given dynamic entries.
    void SeeDynamic(std::vector<int32_t> indices)
    {
        VisibleIndexArray arrays[kVisibleIndexArrayCount];
        // Array 1 carries the dynamic entries, and its indices count from the first dynamic one.
        // With no static entries in these tests they equal the handles.
        arrays[1] = {indices.data(), uint32_t(indices.size())};
        registry.MarkVisible(arrays);
    }

    RendererRegistry registry;
    std::vector<std::unique_ptr<CountingRenderable>> m_Renderables;
};

TEST_F(RendererRegistryTest, AnAdditionWhileIteratedIsRefusedWithAnErrorNamingThePlaceholderEntity)
{
    CountingRenderable r;
    registry.AdjustIterationDepth(true);
    {
        LogCapture log;
        EXPECT_EQ(registry.AddRenderer(&r), -1);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kRegistryLockedAddLine);
        EXPECT_EQ(LogCapture::Records()[0].mode & 1, 1u);
        EXPECT_NE(LogCapture::Records()[0].message.find("<no entity>"), std::string::npos);
    }
    registry.AdjustIterationDepth(false);
    EXPECT_EQ(registry.GetEntryCount(), 0);
    EXPECT_EQ(registry.AddRenderer(&r), 0);
    EXPECT_EQ(r.previousStored, 1) << "the first frame has no motion";
    EXPECT_EQ(registry.GetEntryAABB(0).m_Center.x, 0.0f);
    // The renderable is a local and the registry a fixture member that outlives it, so the entry
    // is taken out by hand.
    registry.RemoveEntry(0);
}

TEST_F(RendererRegistryTest, ABadHandleLogsAndChangesNothing)
{
    Add();
    // With one entry, just handle 0 is valid: these are below the range, one past its end, and far
    // outside.
    for (int32_t handle : {-1, 1, 1000})
    {
        LogCapture log;
        EXPECT_EQ(registry.RemoveEntry(handle), nullptr);
        ASSERT_EQ(LogCapture::Records().size(), 1u) << handle;
        EXPECT_EQ(LogCapture::Records()[0].line, kRegistryBadHandleLine);
    }
    EXPECT_EQ(registry.GetEntryCount(), 1);
}

TEST_F(RendererRegistryTest, DynamicEntriesAreSwapRemovedAndTheLastShrinksWithoutACopy)
{
    CountingRenderable* a = Add(1);
    CountingRenderable* b = Add(2);
    CountingRenderable* c = Add(3);
    // Marks the last entry as seen, so the test can tell that its visibility state moves along
    // with it to index 0.
    SeeDynamic({2});
    EXPECT_EQ(registry.RemoveEntry(a->handle), a);
    ASSERT_EQ(registry.GetEntryCount(), 2);
    EXPECT_EQ(registry.GetEntry(0).renderable, c);
    EXPECT_EQ(c->handle, 0) << "the moved renderer is told its new handle";
    EXPECT_EQ(registry.GetEntryAABB(0).m_Center.x, 3.0f);
    EXPECT_EQ(registry.GetVisibilityState(0), kVisibleThisFrame | kBecameVisibleSent);

    // A value the registry would not assign: if the removal told anyone a new handle, 77 would be
    // gone.
    b->handle = 77;
    EXPECT_EQ(registry.RemoveEntry(1), b);
    EXPECT_EQ(registry.GetEntryCount(), 1);
    EXPECT_EQ(b->handle, 77) << "removing the last entry moves nothing";
}

TEST_F(RendererRegistryTest, RemovingBesideAQueuedLastEntryQueuesTheSlotSoTheMovedBoundsAreRefreshed)
{
    CountingRenderable* a = Add(1);
    Add(2);
    CountingRenderable* c = Add(3);
    c->Move(30);
    registry.QueueDirtyEntry(c->handle);
    registry.QueueDirtyEntry(c->handle);
    EXPECT_EQ(registry.GetDirtyList().size(), 1u) << "queued at most once";
    // The dirty list names index 2, which no longer exists after this removal. Slot 0 has to be
    // queued in its place, or the stale centre of 3 would stay instead of 30.
    registry.RemoveEntry(a->handle);
    EXPECT_EQ(registry.GetEntry(0).renderable, c);
    registry.UpdateDirtyBounds();
    EXPECT_EQ(registry.GetEntryAABB(0).m_Center.x, 30.0f);
    EXPECT_EQ(registry.GetEntry(0).flags & kEntryQueuedDirty, 0);
    EXPECT_TRUE(registry.GetDirtyList().empty());
}

TEST_F(RendererRegistryTest, RemovalsDuringVisibilityNotificationsApplyFromTheHighestIndexDown)
{
    std::vector<CountingRenderable*> r;
    for (int i = 0; i < 5; ++i)
        r.push_back(Add(float(i)));
    // Entry 1's notification removes entries 3 and 1; entry 4 stays.
    r[1]->onVisible = [&](CountingRenderable&)
    {
        EXPECT_EQ(registry.AddRenderer(r[0]), -1) << "no additions while notifying";
        // Called from inside MarkVisible's notifications, these removals just mark the entries.
        // Moving entries now would pull entry 4 away from the index that is still waiting to be
        // notified.
        registry.RemoveEntry(3);
        registry.RemoveEntry(1);
    };
    LogCapture log;
    SeeDynamic({1, 4});
    EXPECT_EQ(registry.GetEntryCount(), 5) << "the removals wait";
    EXPECT_TRUE(registry.GetEntry(1).flags & kEntryRemovalPending);
    EXPECT_EQ(r[4]->becameVisible, 1);
    // Going down from the highest index keeps the waiting ones valid. If 1 and 4 were removed
    // lowest first, 4 would move into slot 1 and index 4 would then lie past the end.
    registry.ApplyDeferredRemovals();
    ASSERT_EQ(registry.GetEntryCount(), 3);
    // 3 goes first (4 moves into it), then 1 (the moved 4 moves into it).
    EXPECT_EQ(registry.GetEntry(0).renderable, r[0]);
    EXPECT_EQ(registry.GetEntry(1).renderable, r[4]);
    EXPECT_EQ(registry.GetEntry(2).renderable, r[2]);
    EXPECT_EQ(r[4]->handle, 1);
    EXPECT_TRUE(registry.GetPendingRemovals().empty());
}

TEST_F(RendererRegistryTest, BecameInvisibleComesOnceEarlyInTheSecondFrameWithoutASighting)
{
    CountingRenderable* r = Add();
    CountingRenderable* steady = Add();
    // Frame N: both seen.
    registry.NotifyBecameInvisible();
    SeeDynamic({0, 1});
    SeeDynamic({1});
    EXPECT_EQ(r->becameVisible, 1);
    EXPECT_EQ(steady->becameVisible, 1) << "two cameras, one notification";
    // Frame N + 1: only the steady one is seen.
    registry.NotifyBecameInvisible();
    SeeDynamic({1});
    EXPECT_EQ(r->becameInvisible, 0);
    // Frame N + 2 begins.
    registry.NotifyBecameInvisible();
    EXPECT_EQ(r->becameInvisible, 1);
    SeeDynamic({1});
    registry.NotifyBecameInvisible();
    SeeDynamic({1});
    registry.NotifyBecameInvisible();
    EXPECT_EQ(r->becameInvisible, 1) << "exactly one";
    EXPECT_EQ(steady->becameVisible, 1) << "visible in consecutive frames: one notification";
    EXPECT_EQ(steady->becameInvisible, 0);
}

TEST_F(RendererRegistryTest, StorePreviousTransformsAndTheTransientList)
{
    CountingRenderable* r = Add();
    registry.StorePreviousTransforms();
    // One call came from the addition, the second from this sweep.
    EXPECT_EQ(r->previousStored, 2);
    registry.GetTransientList().Add(new CountingRenderable());
    registry.GetTransientList().Add(new CountingRenderable());
    EXPECT_EQ(registry.GetTransientList().GetCount(), 2u);
    // The hook clears the global registry's list, not the fixture's, which is why the fixture's
    // needs its own call below.
    ClearTransientListFrameHook();
    EXPECT_EQ(GetRendererRegistry().GetTransientList().GetCount(), 0u);
    registry.ClearTransientList();
    EXPECT_EQ(registry.GetTransientList().GetCount(), 0u);
}

TEST_F(RendererRegistryTest, WithoutStaticDataEveryEntryIsDynamic)
{
    Add();
    Add();
    // This only raises a flag; the work is done by RebuildIfRequested, which lowers it again.
    registry.RequestRebuild();
    EXPECT_TRUE(registry.IsRebuildRequested());
    registry.RebuildIfRequested();
    EXPECT_FALSE(registry.IsRebuildRequested());
    EXPECT_EQ(registry.GetStaticCount(), 0);
    EXPECT_EQ(registry.GetDynamicCount(), 2);
    // With no static entries, the dynamic part starts at the very beginning of the array.
    EXPECT_EQ(registry.GetDynamicEntries(), registry.GetEntries());
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(registry.GetEntry(i).staticIndex, -1);
}

TEST_F(RendererRegistryTest, FrameHookTwentyNotifiesOnlyWhileAFrameRuns)
{
    CountingRenderable r;
    RendererRegistry& global = GetRendererRegistry();
    const int32_t handle = global.AddRenderer(&r);
    // Visible indices are relative to the dynamic part, while handles count from the start of the
    // whole array.
    int32_t indices[1] = {handle - global.GetStaticCount()};
    VisibleIndexArray arrays[kVisibleIndexArrayCount];
    arrays[1] = {indices, 1};
    global.MarkVisible(arrays);
    // The first ageing after the sighting. One more sends the notification, so the hook calls
    // below show whether they age at all.
    global.NotifyBecameInvisible();
    ASSERT_EQ(GetFrameTickFlag(), 0);
    NotifyBecameInvisibleFrameHook();
    EXPECT_EQ(r.becameInvisible, 0) << "no frame running: the bytes do not age";
    GetFrameTickFlag() = 1;
    NotifyBecameInvisibleFrameHook();
    // The flag is global, so it is put back to 0 at once for the tests that follow.
    GetFrameTickFlag() = 0;
    EXPECT_EQ(r.becameInvisible, 1);
    // The global registry outlives this test, and the renderable does not.
    global.RemoveEntry(handle);
}

} // namespace
