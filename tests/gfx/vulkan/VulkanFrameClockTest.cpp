/*
 * Drives the frame clock and the deferred release queue on a lavapipe device. The clock counts
 * frames from 2 and keeps the completed frame two behind the current one, with two fences used in
 * turn (frame modulo 2). A released object that was used is held in the queue until the completed
 * frame reaches its last used frame. CountedResource writes its id to a shared list when it is
 * destroyed, so the tests can check both what has gone and in which order.
 */
#include "gfx/vulkan/VulkanFrameClock.h"

#include "core/memory/NewTagged.h"

#include "support/LogCapture.h"
#include "VulkanTestFixture.h"

#include <string>
#include <vector>

namespace
{

// Ids in order of destruction. The list outlives each test, so SetUp must empty it.
std::vector<int>& Destroyed()
{
    static std::vector<int> destroyed;
    return destroyed;
}

class CountedResource final : public VulkanResource
{
public:
    CountedResource(DeferredReleaseQueue* queue, int id) : VulkanResource(queue), m_Id(id) {}
    ~CountedResource() override { Destroyed().push_back(m_Id); }

private:
    int m_Id;
};

class VulkanFrameClockTest : public LavapipeTest
{
protected:
    void SetUp() override
    {
        LavapipeTest::SetUp();
        Destroyed().clear();
    }
    // The object belongs to m_Queue, and the test ends its life with ReleaseResource, not with
    // delete.
    CountedResource* Make(int id) { return NewTagged<CountedResource>(kGraphicsDeviceCategory, &m_Queue, id); }

    // Built without a device; the flush test makes a second queue on the real one to count the
    // wait for idle.
    DeferredReleaseQueue m_Queue{nullptr};
};

TEST_F(VulkanFrameClockTest, TheFirstFrameIsTwoInSlotZeroAndAdvancingWaitsOnSlotOne)
{
    EXPECT_EQ(GetCurrentFrame(), 2u);
    EXPECT_EQ(GetCompletedFrame(), 0u);
    EXPECT_EQ(BeginFrameFence(Device()), GetFrameFence(0));
    // Slot 0 was reset and nothing signals it; slot 1 is still signalled.
    EXPECT_EQ(vk().vkGetFenceStatus(Device(), GetFrameFence(0)), VK_NOT_READY);
    EXPECT_EQ(vk().vkGetFenceStatus(Device(), GetFrameFence(1)), VK_SUCCESS);
    PrintCapture lines;
    AdvanceFrame(Device());
    EXPECT_EQ(GetCurrentFrame(), 3u);
    EXPECT_EQ(GetCompletedFrame(), 1u);
    EXPECT_TRUE(lines.Lines().empty());
    // A submission signals the frame's fence; the clock waits on it two frames on.
    VkFence fence = BeginFrameFence(Device());
    EXPECT_EQ(fence, GetFrameFence(1));
    // A submission of no batches is valid and still signals its fence, so no command buffer is
    // needed here.
    ASSERT_EQ(vk().vkQueueSubmit(m_Context->queue, 0, nullptr, fence), VK_SUCCESS);
    // The counter jumps from 3 to 5 because the current frame itself is now finished, and
    // completed has to stay at current - 2.
    WaitForCurrentFrame(Device());
    EXPECT_EQ(GetCompletedFrame(), 3u);
    EXPECT_EQ(GetCurrentFrame(), 5u);
}

TEST_F(VulkanFrameClockTest, ReleasedObjectsGoAtOnceOrWhenTheirFrameHasFinished)
{
    // Never used: destroyed at once.
    ReleaseResource(Make(1));
    EXPECT_EQ(Destroyed(), std::vector<int>{1});

    // Used in frame F = 2 and released in it: queued until completed >= 2.
    CountedResource* used = Make(2);
    // Stamps the record with the current frame; without this the release below would destroy the
    // object at once, as it did with the first one.
    MarkResourceUsed(used->GetUseRecord());
    EXPECT_EQ(used->GetUseRecord().lastUsedFrame, 2u);
    ReleaseResource(used);
    EXPECT_EQ(m_Queue.GetQueuedCount(), 1u);
    ProcessDeferredReleases(m_Queue);
    EXPECT_EQ(Destroyed().size(), 1u);
    // No test step has reset a fence here, so both are still signalled and the clock advances
    // without any GPU work.
    AdvanceFrame(Device()); // completed 1
    ProcessDeferredReleases(m_Queue);
    EXPECT_EQ(Destroyed().size(), 1u);
    AdvanceFrame(Device()); // completed 2
    ProcessDeferredReleases(m_Queue);
    EXPECT_EQ(Destroyed(), (std::vector<int>{1, 2}));
}

TEST_F(VulkanFrameClockTest, TheScanStopsAtTheFirstObjectStillInUse)
{
    AdvanceFrame(Device()); // current 3, completed 1
    CountedResource* late = Make(3);
    MarkResourceUsed(late->GetUseRecord()); // frame 3
    CountedResource* early = Make(2);
    // The record is written by hand to pose as an object last used in frame 2 while the clock
    // stands at 3. The neverUsed mark has to be cleared too, or the release would not queue it.
    early->GetUseRecord().lastUsedFrame = 2;
    early->GetUseRecord().neverUsed = 0;
    ReleaseResource(late);
    ReleaseResource(early);
    AdvanceFrame(Device()); // completed 2: early could go, but late is in front
    ProcessDeferredReleases(m_Queue);
    EXPECT_TRUE(Destroyed().empty());
    // The clock stands at 4 here, so completed becomes 4, which covers frame 3 of the object in
    // front and lets the scan go on to the second.
    WaitForCurrentFrame(Device()); // everything recorded so far has finished
    ProcessDeferredReleases(m_Queue);
    EXPECT_EQ(Destroyed(), (std::vector<int>{3, 2}));
}

TEST_F(VulkanFrameClockTest, AFlushWaitsForIdleAndDestroysAllInQueueOrder)
{
    for (int id : {7, 8, 9})
    {
        CountedResource* resource = Make(id);
        MarkResourceUsed(resource->GetUseRecord());
        ReleaseResource(resource);
    }
    // A lambda that becomes a plain function pointer cannot capture, so the counter is static, and
    // it is set to zero by hand for repeated runs.
    static int idleWaits = 0;
    idleWaits = 0;
    DeferredReleaseQueue queue(Device());
    for (int id : {4, 5})
    {
        CountedResource* resource = NewTagged<CountedResource>(kGraphicsDeviceCategory, &queue, id);
        MarkResourceUsed(resource->GetUseRecord());
        ReleaseResource(resource);
    }
    {
        ScopedEntryPoint<PFN_vkDeviceWaitIdle> idle(vk().vkDeviceWaitIdle, [](VkDevice) -> VkResult {
            ++idleWaits;
            return VK_SUCCESS;
        });
        // No frame has completed yet, so these objects go because of the wait for idle and not
        // because of their frame numbers.
        FlushDeferredReleases(queue);
    }
    EXPECT_EQ(idleWaits, 1);
    EXPECT_EQ(Destroyed(), (std::vector<int>{4, 5}));
    // The ids 7, 8 and 9 were released before 4 and 5 but are still there: a flush empties only
    // the queue it is given.
    FlushDeferredReleases(m_Queue);
    EXPECT_EQ(Destroyed(), (std::vector<int>{4, 5, 7, 8, 9}));
}

TEST_F(VulkanFrameClockTest, AFailedWaitIsLoggedWithItsNameAndNumberAndTheClockMovesOn)
{
    ScopedEntryPoint<PFN_vkWaitForFences> wait(vk().vkWaitForFences,
                                                [](VkDevice, uint32_t, const VkFence*, VkBool32, uint64_t) -> VkResult
                                                { return VK_ERROR_DEVICE_LOST; });
    PrintCapture lines;
    // The replaced wait fails at once. The counters still move to 3 and 1, as after a successful
    // wait, so a lost device does not stop the clock.
    AdvanceFrame(Device());
    ASSERT_EQ(lines.Lines().size(), 1u);
    EXPECT_NE(lines.Lines()[0].find("VK_ERROR_DEVICE_LOST (-4)"), std::string::npos) << lines.Lines()[0];
    EXPECT_EQ(GetCurrentFrame(), 3u);
    EXPECT_EQ(GetCompletedFrame(), 1u);
}

} // namespace
