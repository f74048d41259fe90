/*
 * Checks how a command context tracks resource states inside one command list, and how the device
 * carries those states across submissions. The tests ask for states through the context, then
 * compare the barriers a spy sees on the list with the first and current state kept in the
 * context's map. Tests that submit also read back the state the device holds afterwards. Fetching
 * the command list by itself moves an empty context to the recorded state, so a test that checks
 * for an empty context does so before it makes a spy.
 */
#include "D3D12TestSupport.h"

#include "gfx/d3d12/D3D12CommandContext.h"

namespace
{

class D3D12CommandContextTest : public D3D12DeviceTest
{
protected:
    void SetUp() override
    {
        D3D12DeviceTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so both must
        // be asked for here before the buffer is made.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_Buffer = CreateTestBuffer(D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
        ASSERT_NE(m_Buffer, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs even after a SetUp that stopped early, so m_Buffer can still be null here.
        // The buffer goes before the base teardown.
        ReleaseD3D12Object(m_Buffer);
        D3D12DeviceTest::TearDown();
    }
    // Asks the device on each call, so a test that records again after a submission gets the
    // context the device hands out then.
    D3D12CommandContext& Context() { return m_Device->GetContext(); }

    ID3D12Resource* m_Buffer = nullptr;
};

TEST_F(D3D12CommandContextTest, AFirstUseRecordsNothingAndALaterChangeOneBarrier)
{
    D3D12CommandContext& context = Context();
    CommandListSpy spy(context.GetCommandList());

    // The buffer has no registered state, so there is nothing to name as StateBefore. The context
    // notes the wanted state as both first and current state and leaves the list alone.
    context.SetResourceState(m_Buffer, D3D12_RESOURCE_STATE_COPY_DEST);
    EXPECT_EQ(spy.barrierCalls, 0);
    // The reference is read again after the later changes to this same resource, so it shows the
    // updated entry without a second lookup.
    const ResourceStateEntry& entry = *context.FindResourceState(m_Buffer);
    EXPECT_EQ(entry.firstState, D3D12_RESOURCE_STATE_COPY_DEST);
    EXPECT_EQ(entry.currentState, D3D12_RESOURCE_STATE_COPY_DEST);

    context.SetResourceState(m_Buffer, D3D12_RESOURCE_STATE_GENERIC_READ);
    ASSERT_EQ(spy.barrierCalls, 1);
    ASSERT_EQ(spy.barriers.size(), 1u);
    const D3D12_RESOURCE_BARRIER& barrier = spy.barriers[0];
    EXPECT_EQ(barrier.Type, D3D12_RESOURCE_BARRIER_TYPE_TRANSITION);
    EXPECT_EQ(barrier.Flags, D3D12_RESOURCE_BARRIER_FLAG_NONE);
    EXPECT_EQ(barrier.Transition.pResource, m_Buffer);
    EXPECT_EQ(barrier.Transition.Subresource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
    EXPECT_EQ(barrier.Transition.StateBefore, D3D12_RESOURCE_STATE_COPY_DEST);
    EXPECT_EQ(barrier.Transition.StateAfter, D3D12_RESOURCE_STATE_GENERIC_READ);

    // The same state again, compared as 16-bit values: nothing.
    context.SetResourceState(m_Buffer, 0x10000u | D3D12_RESOURCE_STATE_GENERIC_READ);
    // 0x10AC3 cut to 16 bits is 0xAC3, which is GENERIC_READ again, so the count stays at 1. A
    // 32-bit comparison would see a change here. firstState keeps COPY_DEST through later changes,
    // because it tells what the list expects at its start.
    EXPECT_EQ(spy.barrierCalls, 1);
    EXPECT_EQ(entry.firstState, D3D12_RESOURCE_STATE_COPY_DEST);
    EXPECT_EQ(entry.currentState, D3D12_RESOURCE_STATE_GENERIC_READ);
}

TEST_F(D3D12CommandContextTest, TheQueuedVariantAppendsToTheCallersList)
{
    D3D12CommandContext& context = Context();
    CommandListSpy spy(context.GetCommandList());
    D3D12BarrierList barriers;
    // Follows the same rules and the same map as SetResourceState: a first use is noted, a change
    // gives a barrier and a repeat gives none. Three requests therefore leave one barrier.
    context.QueueResourceState(m_Buffer, D3D12_RESOURCE_STATE_COPY_SOURCE, barriers);
    EXPECT_TRUE(barriers.empty());
    context.QueueResourceState(m_Buffer, D3D12_RESOURCE_STATE_COPY_DEST, barriers);
    context.QueueResourceState(m_Buffer, D3D12_RESOURCE_STATE_COPY_DEST, barriers);
    ASSERT_EQ(barriers.size(), 1u);
    EXPECT_EQ(barriers[0].Transition.StateBefore, D3D12_RESOURCE_STATE_COPY_SOURCE);
    EXPECT_EQ(barriers[0].Transition.StateAfter, D3D12_RESOURCE_STATE_COPY_DEST);
    // The map already says COPY_DEST although the list has received nothing. The caller has to
    // record the queued barriers before commands that rely on the new state.
    EXPECT_EQ(spy.barrierCalls, 0);
}

TEST_F(D3D12CommandContextTest, RecordingStatesAndReset)
{
    D3D12CommandContext& context = Context();
    EXPECT_EQ(context.GetRecordingState(), kD3D12ContextEmpty);
    // A first use fills the map but records no command, so the context still counts as empty while
    // holding one entry.
    context.SetResourceState(m_Buffer, D3D12_RESOURCE_STATE_COPY_DEST);
    EXPECT_EQ(context.GetRecordingState(), kD3D12ContextEmpty);

    // Reset of an open context, empty or recorded, changes nothing.
    context.Reset();
    EXPECT_EQ(context.GetResourceStates().size(), 1u);
    // This change needs a barrier, and recording it is what moves the context from empty to
    // recorded.
    context.SetResourceState(m_Buffer, D3D12_RESOURCE_STATE_COPY_SOURCE);
    EXPECT_EQ(context.GetRecordingState(), kD3D12ContextRecorded);
    context.Reset();
    EXPECT_EQ(context.GetRecordingState(), kD3D12ContextRecorded);
    EXPECT_EQ(context.GetResourceStates().size(), 1u);

    ID3D12GraphicsCommandList* list = context.Close();
    EXPECT_NE(list, nullptr);
    EXPECT_EQ(context.GetRecordingState(), kD3D12ContextClosed);
    // Reset takes effect now because Close came first; it drops the map along with the recorded
    // state.
    context.Reset();
    EXPECT_EQ(context.GetRecordingState(), kD3D12ContextEmpty);
    EXPECT_TRUE(context.GetResourceStates().empty());

    // After the reset the next use is a first use again.
    CommandListSpy spy(context.GetCommandList());
    // Getting the list for the spy is enough to count as recorded, even with no command on it yet.
    EXPECT_EQ(context.GetRecordingState(), kD3D12ContextRecorded);
    context.SetResourceState(m_Buffer, D3D12_RESOURCE_STATE_GENERIC_READ);
    EXPECT_EQ(spy.barrierCalls, 0);
    // Had the old entry survived the reset, its current state COPY_SOURCE would have led to a
    // barrier and firstState would still be COPY_DEST.
    EXPECT_EQ(context.FindResourceState(m_Buffer)->firstState, D3D12_RESOURCE_STATE_GENERIC_READ);
}

TEST_F(D3D12CommandContextTest, TransitionRecordsOnlyARealChangeAndLeavesTheMap)
{
    D3D12CommandContext& context = Context();
    // Equal states return false before the list is touched, which the still empty context proves.
    // The spy is made after this check because it fetches the list.
    EXPECT_FALSE(context.Transition(m_Buffer, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_COMMON));
    EXPECT_EQ(context.GetRecordingState(), kD3D12ContextEmpty);
    CommandListSpy spy(context.GetCommandList());
    EXPECT_TRUE(context.Transition(m_Buffer, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_COPY_DEST, 3));
    ASSERT_EQ(spy.barriers.size(), 1u);
    EXPECT_EQ(spy.barriers[0].Transition.Subresource, 3u);
    // Transition takes both states from its caller and leaves no entry behind, so the caller must
    // keep track of the state itself.
    EXPECT_TRUE(context.GetResourceStates().empty());
}

TEST_F(D3D12CommandContextTest, TheStateMapKeepsTenThousandResourcesApart)
{
    // Addresses 16 bytes apart, as heap blocks lie: every one stays findable.
    D3D12CommandContext& context = Context();
    // The last fake address starts at byte 160000 of 160016. The addresses serve as map keys with
    // no resource behind them, and the test ends without submitting the list.
    std::vector<uint8_t> space(10000 * 16 + 16);
    auto fake = [&](int i) { return reinterpret_cast<ID3D12Resource*>(space.data() + 16 + 16 * i); };
    for (int i = 0; i < 10000; ++i)
        context.SetResourceState(fake(i), uint32_t(i & 0x3FFF));
    ASSERT_EQ(context.GetResourceStates().size(), 10000u);
    for (int i = 0; i < 10000; ++i)
    {
        const ResourceStateEntry* found = context.FindResourceState(fake(i));
        ASSERT_NE(found, nullptr) << i;
        // 0x3FFF is 16383, above the largest index 9999, so the mask changes nothing and the 10000
        // states all differ. An entry mixed up with another would show the wrong number.
        EXPECT_EQ(found->firstState, uint16_t(i & 0x3FFF));
    }
    // The finaliser's published constants, low 32 bits.
    EXPECT_EQ(ResourcePointerHasher()(reinterpret_cast<void*>(uintptr_t(1))), size_t(0x34C2CB2Cu));
}

// A resource no list has used yet changes state in the first list that uses
// it, in order with that list's commands (Vulkan-based runtimes prepare a new
// resource where a list first uses it, so a barrier put in front at
// submission would come before that); once used, a list's first use records
// nothing again.
TEST_F(D3D12CommandContextTest, ANewResourcesFirstChangeIsRecordedByTheFirstListThatUsesIt)
{
    D3D12CommandContext& context = Context();
    // Registering tells the device the state of a resource that no list has used yet. That known
    // state is what lets the first use below record a barrier, unlike the unregistered buffer of
    // the first test.
    RegisterResourceState(m_Buffer, D3D12_RESOURCE_STATE_COPY_SOURCE);
    {
        CommandListSpy spy(context.GetCommandList());
        context.SetResourceState(m_Buffer, D3D12_RESOURCE_STATE_COPY_DEST);
        ASSERT_EQ(spy.barriers.size(), 1u);
        EXPECT_EQ(spy.barriers[0].Transition.StateBefore, D3D12_RESOURCE_STATE_COPY_SOURCE);
        EXPECT_EQ(spy.barriers[0].Transition.StateAfter, D3D12_RESOURCE_STATE_COPY_DEST);
        // The list holds the change itself, so the state it expects at its start is the registered
        // one and not the one asked for.
        EXPECT_EQ(context.FindResourceState(m_Buffer)->firstState, D3D12_RESOURCE_STATE_COPY_SOURCE);
    }
    m_Device->Submit();
    uint32_t state = 0;
    // Submission hands the list's last state to the device, where the next list's first state is
    // compared with it.
    ASSERT_TRUE(m_Device->GetResourceState(m_Buffer, state));
    EXPECT_EQ(state, uint32_t(D3D12_RESOURCE_STATE_COPY_DEST));

    D3D12CommandContext& next = Context();
    {
        CommandListSpy spy(next.GetCommandList());
        next.SetResourceState(m_Buffer, D3D12_RESOURCE_STATE_GENERIC_READ);
        EXPECT_EQ(spy.barrierCalls, 0) << "no longer new: the submission brings it into the state";
        // The step from COPY_DEST to GENERIC_READ is not in this list; firstState carries the
        // request to the submission.
        EXPECT_EQ(next.FindResourceState(m_Buffer)->firstState, D3D12_RESOURCE_STATE_GENERIC_READ);
    }
    m_Device->Submit();
    ASSERT_TRUE(m_Device->GetResourceState(m_Buffer, state));
    EXPECT_EQ(state, uint32_t(D3D12_RESOURCE_STATE_GENERIC_READ));
}

TEST_F(D3D12CommandContextTest, SubmitBringsEachResourceIntoTheStateTheListExpects)
{
    D3D12CommandContext& context = Context();
    RegisterResourceState(m_Buffer, D3D12_RESOURCE_STATE_COPY_SOURCE);
    context.SetResourceState(m_Buffer, D3D12_RESOURCE_STATE_COPY_DEST);
    context.SetResourceState(m_Buffer, D3D12_RESOURCE_STATE_GENERIC_READ);
    m_Device->Submit();
    uint32_t state = 0;
    ASSERT_TRUE(m_Device->GetResourceState(m_Buffer, state));
    EXPECT_EQ(state, uint32_t(D3D12_RESOURCE_STATE_GENERIC_READ));
    // Submit also closes and resets the context, so it is ready for the next recording.
    EXPECT_EQ(context.GetRecordingState(), kD3D12ContextEmpty);
    EXPECT_GE(m_Device->GetFrameFence().CompletedValue(), 1u);
}

} // namespace
