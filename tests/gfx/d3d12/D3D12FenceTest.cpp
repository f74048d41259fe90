/*
 * Checks waiting on a fence, and the release of objects once the GPU is done with them. The fence
 * tests signal from the CPU, a second thread or the direct queue, then compare the value a wait
 * returns with the recorded waits and time-outs. The later tests go through the device: waiting
 * for idle submits open work, and queued releases stay on the frame slot until that wait has run
 * them.
 */
#include "D3D12TestSupport.h"

#include "core/containers/RefCounted.h"
#include "core/memory/NewTagged.h"

#include <chrono>
#include <thread>

namespace
{

using D3D12FenceTest = D3D12DeviceTest;

TEST_F(D3D12FenceTest, AValueAlreadyReachedReturnsWithoutWaiting)
{
    D3D12Fence fence(0);
    ASSERT_TRUE(fence.IsValid());
    // This signals the D3D12 fence directly and leaves the wrapper's own counter alone, which is
    // why NextValue still starts at 1 below.
    fence.Get()->Signal(5);
    EXPECT_EQ(fence.WaitForValue(3), 5u);
    EXPECT_EQ(fence.WaitForValue(5), 5u);
    EXPECT_TRUE(Faults().waitTimeouts.empty());
    EXPECT_EQ(fence.NextValue(), 1u);
    EXPECT_EQ(fence.LastValue(), 1u);
}

TEST_F(D3D12FenceTest, AValueReachedLaterWakesTheWaiter)
{
    D3D12Fence fence(0);
    std::thread signaller(
        [&]
        {
            // The delay lets the main thread enter its wait first, so that a real wait is
            // recorded.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            fence.Get()->Signal(2);
        });
    EXPECT_GE(fence.WaitForValue(2), 2u);
    signaller.join();
    ASSERT_EQ(Faults().waitTimeouts.size(), 1u);
    // lavapipe is a software adapter: the long time-out.
    EXPECT_EQ(Faults().waitTimeouts[0], kD3D12SoftwareFenceTimeoutMs);
    EXPECT_EQ(d3d12test::Timeouts().count, 0);
}

TEST_F(D3D12FenceTest, AValueNeverReachedEndsWithTheErrorNamingBothValues)
{
    D3D12Fence fence(0);
    fence.Get()->Signal(6);
    // Value 7 is never signalled, so the cap is what keeps this wait short.
    Faults().waitCapMs = 20;
    // The capture has to exist before the wait, since the error is printed during it.
    PrintCapture log;
    EXPECT_EQ(fence.WaitForValue(7), 6u);
    EXPECT_EQ(d3d12test::Timeouts().count, 1);
    EXPECT_EQ(d3d12test::Timeouts().awaited, 7u);
    EXPECT_EQ(d3d12test::Timeouts().completed, 6u);
    bool named = false;
    for (const std::string& line : PrintCapture::Lines())
        named |= line.find("fence value 7") != std::string::npos && line.find("completed 6") != std::string::npos;
    EXPECT_TRUE(named);
}

// vkd3d's fence thread may store an earlier signal's value after the
// signalling thread stored a later one it found done at once; the CPU
// signal of the earlier value below is that late store.
TEST_F(D3D12FenceTest, AValueTheFenceForgetsAfterReachingItStillCountsAsReached)
{
    D3D12Fence fence(0);
    ID3D12CommandQueue* queue = GetD3D12DirectQueue();
    fence.Signal(queue, fence.NextValue());
    fence.Signal(queue, fence.NextValue());
    ASSERT_EQ(fence.WaitForValue(2), 2u);
    fence.Get()->Signal(1);
    // The D3D12 fence now stands at 1, so a wait relying on it alone would time out after 20 ms.
    // Returning 2 with no time-out shows that the wrapper remembers the highest value it has seen.
    Faults().waitCapMs = 20;
    EXPECT_EQ(fence.WaitForValue(2), 2u);
    EXPECT_EQ(fence.CompletedValue(), 2u);
    EXPECT_EQ(d3d12test::Timeouts().count, 0);
    // The fence itself reads the reached value again.
    EXPECT_EQ(fence.Get()->GetCompletedValue(), 2u);
}

TEST_F(D3D12FenceTest, AnEventLeftSetByAnEarlierWaitDoesNotEndALaterOneEarly)
{
    D3D12Fence fence(0);
    Faults().waitCapMs = 20;
    fence.WaitForValue(5);
    ASSERT_EQ(d3d12test::Timeouts().count, 1);
    // The entry of the wait that timed out sets the event now.
    fence.Get()->Signal(5);
    // The 20 ms cap would end the next wait before the signal at 30 ms. A wait ended by the stale
    // event would return 5 instead of 7.
    Faults().waitCapMs = 0;
    std::thread signaller(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            fence.Get()->Signal(7);
        });
    EXPECT_EQ(fence.WaitForValue(7), 7u);
    signaller.join();
    EXPECT_EQ(d3d12test::Timeouts().count, 1);
}

TEST_F(D3D12FenceTest, WaitForIdleSubmitsSignalsTheNextValueAndWaits)
{
    D3D12Fence& frame = m_Device->GetFrameFence();
    const uint64_t before = frame.LastValue();
    // Asking for the command list opens a recording, so that WaitForIdle has something to submit.
    m_Device->GetContext().GetCommandList();
    m_Device->WaitForIdle();
    EXPECT_EQ(m_Device->GetContext().GetRecordingState(), kD3D12ContextEmpty);
    // More than one value is taken: with a last value of 4 before, it must be at least 6
    // afterwards.
    EXPECT_GT(frame.LastValue(), before + 1);
    EXPECT_EQ(frame.CompletedValue(), frame.LastValue());
}

TEST_F(D3D12FenceTest, DeferredReleasesLandOnTheFrameSlot)
{
    ID3D12Resource* buffer = CreateTestBuffer(D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
    ASSERT_NE(buffer, nullptr);
    // Gives the device a recorded state for the buffer, so its removal can be seen at the end.
    RegisterResourceState(buffer, D3D12_RESOURCE_STATE_COPY_DEST);
    int program = 0, computeProgram = 0;
    void* computeReference = &computeProgram;
    void* cleared = nullptr;

    ReleaseWhenGpuDone(buffer);
    ReleaseProgramWhenGpuDone(&program);
    ReleaseComputeProgramWhenGpuDone(computeReference);
    EXPECT_EQ(computeReference, nullptr);
    // Nothing to release pushes nothing.
    ReleaseWhenGpuDone(nullptr);
    ReleaseProgramWhenGpuDone(nullptr);
    ReleaseComputeProgramWhenGpuDone(cleared);

    // A copy of the slot, so the checks see the queue as it stands before WaitForIdle empties it.
    const D3D12FrameSlot slot = m_Device->PeekFrameSlot();
    ASSERT_EQ(slot.releases.size(), 3u);
    EXPECT_EQ(slot.releases[0].kind, kDeferredReleaseComObject);
    EXPECT_EQ(slot.releases[0].object, static_cast<void*>(buffer));
    EXPECT_EQ(slot.releases[1].kind, kDeferredReleaseProgram);
    EXPECT_EQ(slot.releases[1].object, &program);
    EXPECT_EQ(slot.releases[2].kind, kDeferredReleaseComputeProgram);
    EXPECT_EQ(slot.releases[2].object, &computeProgram);

    // Once the frame's fence has passed: the programs go to their owners,
    // the resource is released and its process-wide state forgotten.
    static std::vector<void*> released;
    released.clear();
    SetD3D12ProgramReleaseHooks([](void* p) { released.push_back(p); }, [](void* p) { released.push_back(p); });
    // The extra reference keeps the buffer alive past the queued release. The count of 0 from
    // Release below then proves that the queue gave up its own reference.
    buffer->AddRef();
    m_Device->WaitForIdle();
    SetD3D12ProgramReleaseHooks(nullptr, nullptr);
    EXPECT_EQ(released, (std::vector<void*>{&program, &computeProgram}));
    EXPECT_EQ(buffer->Release(), 0u);
    uint32_t state = 0;
    EXPECT_FALSE(m_Device->GetResourceState(buffer, state));
    EXPECT_TRUE(m_Device->PeekFrameSlot().releases.empty());
}

// Reports its destruction through a flag owned by the test, which must outlive the object.
class Shared final : public RefCounted
{
public:
    explicit Shared(bool& gone) : m_Gone(gone) {}
    ~Shared() override { m_Gone = true; }

private:
    bool& m_Gone;
};

TEST_F(D3D12FenceTest, SharedObjectsGoThroughTheWorkersReleaseCommandWhenItIsThreaded)
{
    bool gone = false;
    Shared* object = NewTagged<Shared>(kD3D12DeviceCategory, gone);
    static RefCounted* queued = nullptr;
    queued = nullptr;
    // While a command is set, the object is handed to it and its reference is kept, so it is still
    // alive afterwards. Once the command is cleared, the second call drops that reference at once
    // and destroys the object.
    SetD3D12WorkerReleaseCommand([](RefCounted* o) { queued = o; });
    ReleaseSharedObject(object);
    SetD3D12WorkerReleaseCommand(nullptr);
    EXPECT_EQ(queued, object);
    EXPECT_FALSE(gone);
    ReleaseSharedObject(object);
    EXPECT_TRUE(gone);
}

} // namespace
