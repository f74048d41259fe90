/*
 * Drives the submission worker with small command contexts and reads back what reached the direct
 * queue, which a queue spy records. The worker keeps a table of resource states: when a context's
 * first use differs from the table, a transition goes into the previous context's list or into a
 * separate fix-up list in front. Fix-up lists stay pending under a fence value until the GPU has
 * passed it. Further cases look at the command ring itself and at the hash table holding the
 * states. Results are read after Stop, because a threaded worker may still be running until then.
 */
#include "D3D12TestSupport.h"

#include "core/memory/Allocation.h"
#include "gfx/d3d12/D3D12SubmissionWorker.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace
{

// The same cases inline and threaded: a threaded worker's results are read
// after Finish has joined its thread.
class D3D12SubmissionWorkerTest : public D3D12DeviceTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        D3D12DeviceTest::SetUp();
        // Returning early leaves m_Worker null, which is what TearDown tests before it touches the
        // worker or the fence.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_A = CreateTestBuffer(D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
        m_B = CreateTestBuffer(D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
        ASSERT_TRUE(m_A && m_B);
        m_Worker = std::make_unique<D3D12SubmissionWorker>(*m_Device, GetParam());
        // The spy is attached before the worker starts, so it sees the queue from the first
        // submission on.
        m_Spy = std::make_unique<QueueSpy>(GetD3D12DirectQueue());
        m_Worker->Start();
    }
    void TearDown() override
    {
        if (m_Worker)
        {
            // A case that already called Finish reaches Stop a second time here, so Stop has to
            // tolerate being repeated.
            Finish();
            // The GPU is done with the fix-up lists before they go; values a
            // case took without signalling them are signalled here.
            D3D12Fence& fence = m_Device->GetFrameFence();
            fence.Signal(GetD3D12DirectQueue(), fence.LastValue());
            fence.WaitForValue(fence.LastValue());
            m_Worker.reset();
        }
        m_Spy.reset();
        // The contexts go only after the fence wait above, since Direct3D 12 requires a command
        // list's memory to stay alive until the GPU has finished executing it.
        m_Contexts.clear();
        ReleaseD3D12Object(m_A);
        ReleaseD3D12Object(m_B);
        D3D12DeviceTest::TearDown();
    }
    void Finish() { m_Worker->Stop(); }
    D3D12CommandContext& NewContext()
    {
        // The vector owns the contexts through pointers, so the returned reference stays valid
        // when a later call makes the vector grow.
        m_Contexts.push_back(std::make_unique<D3D12CommandContext>(*m_Device));
        return *m_Contexts.back();
    }
    // Each call takes a new value. One that is never signalled holds up nothing until somebody
    // waits for it, and TearDown catches up with the last.
    uint64_t NextFence() { return m_Device->GetFrameFence().NextValue(); }
    // Signals the value through the worker and waits for the GPU to pass it.
    void SignalAndWait(uint64_t value)
    {
        m_Worker->Signal(value);
        m_Device->GetFrameFence().WaitForValue(value);
    }
    uint32_t State(ID3D12Resource* resource)
    {
        // The lookup's result is ignored here. The preset matches neither copy state, so an output
        // left unwritten fails the comparison.
        uint32_t state = 0xdead;
        m_Worker->GetResourceState(resource, state);
        return state;
    }

    ID3D12Resource* m_A = nullptr;
    ID3D12Resource* m_B = nullptr;
    std::unique_ptr<D3D12SubmissionWorker> m_Worker;
    std::unique_ptr<QueueSpy> m_Spy;
    std::vector<std::unique_ptr<D3D12CommandContext>> m_Contexts;
};

TEST_P(D3D12SubmissionWorkerTest, AFirstUseInTheTablesStateNeedsNoBarrierAndNoFixup)
{
    m_Worker->SetResourceState(m_A, D3D12_RESOURCE_STATE_COPY_DEST);
    D3D12CommandContext& context = NewContext();
    // The first use matches the table, so there is nothing to repair before the list. The move to
    // COPY_SOURCE lies inside the context's own list.
    context.SetResourceState(m_A, D3D12_RESOURCE_STATE_COPY_DEST);
    context.SetResourceState(m_A, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12CommandContext* list[] = {&context};
    m_Worker->ExecuteContexts(NextFence(), 1, list);
    Finish();

    const auto calls = m_Spy->Calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].lists.size(), 1u);
    EXPECT_EQ(calls[0].lists[0], context.GetCommandList());
    EXPECT_EQ(m_Worker->GetFixupPool().PendingCount(), 0u);
    EXPECT_EQ(m_Worker->GetFixupContextCount(), 0u);
    // The table takes the state the context ended in, not the one it began with.
    EXPECT_EQ(State(m_A), uint32_t(D3D12_RESOURCE_STATE_COPY_SOURCE));
}

TEST_P(D3D12SubmissionWorkerTest, TheSecondContextsTransitionGoesAtTheEndOfTheFirst)
{
    m_Worker->SetResourceState(m_A, D3D12_RESOURCE_STATE_COPY_DEST);
    D3D12CommandContext& first = NewContext();
    first.SetResourceState(m_A, D3D12_RESOURCE_STATE_COPY_DEST);
    D3D12CommandContext& second = NewContext();
    second.SetResourceState(m_A, D3D12_RESOURCE_STATE_COPY_SOURCE);

    auto spy = std::make_unique<CommandListSpy>(first.GetCommandList());
    std::vector<D3D12_RESOURCE_BARRIER> barriers;
    // In threaded mode the submission happens on the worker's thread. The captured barriers are
    // therefore looked at only after Finish has joined it.
    m_Spy->beforeExecute = [&] {
        // The copy has to come first, because the reset destroys the spy together with its vector.
        barriers = spy->barriers;
        spy.reset();
    };
    D3D12CommandContext* list[] = {&first, &second};
    m_Worker->ExecuteContexts(NextFence(), 2, list);
    Finish();

    // The table agrees with the first context, so the only mismatch is between the two: COPY_DEST
    // left by the first, COPY_SOURCE wanted by the second. One barrier covers it, and no fix-up
    // list is needed.
    ASSERT_EQ(barriers.size(), 1u);
    EXPECT_EQ(barriers[0].Transition.pResource, m_A);
    EXPECT_EQ(barriers[0].Transition.Subresource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
    EXPECT_EQ(barriers[0].Transition.StateBefore, D3D12_RESOURCE_STATE_COPY_DEST);
    EXPECT_EQ(barriers[0].Transition.StateAfter, D3D12_RESOURCE_STATE_COPY_SOURCE);
    const auto calls = m_Spy->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].lists, (std::vector<ID3D12CommandList*>{first.GetCommandList(), second.GetCommandList()}));
    EXPECT_EQ(m_Worker->GetFixupContextCount(), 0u);
    EXPECT_EQ(State(m_A), uint32_t(D3D12_RESOURCE_STATE_COPY_SOURCE));
}

TEST_P(D3D12SubmissionWorkerTest, AFirstContextsTransitionRunsOnAFixupListRecycledAfterTheFence)
{
    m_Worker->SetResourceState(m_A, D3D12_RESOURCE_STATE_COPY_SOURCE);
    // Unknown to the table: never transitioned, never added.
    D3D12CommandContext& context = NewContext();
    // The table says COPY_SOURCE and there is no earlier context to append to, so the transition
    // needs a list of its own in front: two lists in one call.
    context.SetResourceState(m_A, D3D12_RESOURCE_STATE_COPY_DEST);
    context.SetResourceState(m_B, D3D12_RESOURCE_STATE_COPY_DEST);
    D3D12CommandContext* list[] = {&context};
    const uint64_t value = NextFence();
    m_Worker->ExecuteContexts(value, 1, list);
    // The fix-up list can be used again only once the GPU has passed the value it was submitted
    // under, so the case waits here before asking for another.
    SignalAndWait(value);
    // There is no swap chain to present, and the spy's record shows no queue call for it.
    m_Worker->Present(nullptr, 0, 0);

    // Reused for the next fix-up rather than made anew.
    D3D12CommandContext& again = NewContext();
    // The first submission left m_A in COPY_DEST, so asking for COPY_SOURCE forces a second
    // fix-up.
    again.SetResourceState(m_A, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12CommandContext* next[] = {&again};
    const uint64_t nextValue = NextFence();
    m_Worker->ExecuteContexts(nextValue, 1, next);
    Finish();

    const auto calls = m_Spy->Calls();
    // The signal is call 1, which makes the second execution call 2 in the checks below.
    ASSERT_EQ(m_Spy->Names(), "Execute Signal Execute");
    ASSERT_EQ(calls[0].lists.size(), 2u);
    EXPECT_EQ(calls[0].lists[1], context.GetCommandList());
    EXPECT_EQ(calls[2].lists.size(), 2u);
    EXPECT_EQ(calls[2].lists[0], calls[0].lists[0]);
    // One context served two fix-ups. It is pending again under nextValue, which nobody has
    // signalled yet.
    EXPECT_EQ(m_Worker->GetFixupContextCount(), 1u);
    ASSERT_EQ(m_Worker->GetFixupPool().PendingCount(), 1u);
    EXPECT_EQ(m_Worker->GetFixupPool().PendingFenceValue(0), nextValue);
    EXPECT_EQ(State(m_A), uint32_t(D3D12_RESOURCE_STATE_COPY_SOURCE));
    uint32_t state = 0;
    // Using a resource in a context does not enter it in the table. m_B neither caused a barrier
    // nor gained an entry.
    EXPECT_FALSE(m_Worker->GetResourceState(m_B, state));
}

TEST_P(D3D12SubmissionWorkerTest, ExecuteWithStatesAppliesTheRecordsAndForgetErases)
{
    m_Worker->SetResourceState(m_A, D3D12_RESOURCE_STATE_COPY_SOURCE);
    m_Worker->SetResourceState(m_B, D3D12_RESOURCE_STATE_COPY_DEST);
    D3D12CommandContext& context = NewContext();
    ID3D12GraphicsCommandList* closed = context.Close();
    // A record holds the resource, the state the list expects on entry and the state it leaves.
    // Both entry states equal the table here, so the closed list goes out alone and the table
    // moves on to the leaving states.
    const D3D12ResourceStateRecord matching[] = {
        {m_A, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_DEST},
        {m_B, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE}};
    m_Worker->ExecuteWithStates(NextFence(), closed, 2, matching);
    Finish();
    auto calls = m_Spy->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].lists, std::vector<ID3D12CommandList*>{closed});
    EXPECT_EQ(State(m_A), uint32_t(D3D12_RESOURCE_STATE_COPY_DEST));
    EXPECT_EQ(State(m_B), uint32_t(D3D12_RESOURCE_STATE_COPY_SOURCE));

    // The worker has stopped by now, yet the erasure must show in the very next lookup, in both
    // modes.
    m_Worker->ForgetResource(m_B);
    uint32_t state = 0;
    EXPECT_FALSE(m_Worker->GetResourceState(m_B, state));
}

TEST_P(D3D12SubmissionWorkerTest, ExecuteWithStatesPutsAFixupInFrontWhenAStateDiffers)
{
    m_Worker->SetResourceState(m_A, D3D12_RESOURCE_STATE_COPY_DEST);
    D3D12CommandContext& context = NewContext();
    ID3D12GraphicsCommandList* closed = context.Close();
    // m_A is in COPY_DEST but expected in COPY_SOURCE, which calls for a fix-up. m_B is unknown to
    // the table, so its record adds no barrier and no entry.
    const D3D12ResourceStateRecord records[] = {
        {m_A, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_SOURCE},
        {m_B, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_SOURCE}};
    const uint64_t value = NextFence();
    m_Worker->ExecuteWithStates(value, closed, 2, records);
    Finish();
    const auto calls = m_Spy->Calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].lists.size(), 2u);
    EXPECT_EQ(calls[0].lists[1], closed);
    ASSERT_EQ(m_Worker->GetFixupPool().PendingCount(), 1u);
    // The fix-up list is held under the same value as the submission it belongs to.
    EXPECT_EQ(m_Worker->GetFixupPool().PendingFenceValue(0), value);
    uint32_t state = 0;
    EXPECT_FALSE(m_Worker->GetResourceState(m_B, state));
}

TEST_P(D3D12SubmissionWorkerTest, RecordsLargerThanAQuarterOfTheRingStillArrive)
{
    // Resources unknown to the table, then one that needs a transition.
    std::vector<uint8_t> space(1100 * 16);
    std::vector<D3D12ResourceStateRecord> records;
    // The addresses only serve as distinct keys, 16 bytes apart, and are never dereferenced. None
    // is in the table, so these records ask for no transition.
    for (size_t i = 0; i < 1100; ++i)
        records.push_back({reinterpret_cast<ID3D12Resource*>(space.data() + 16 * i), 1, 2});
    m_Worker->SetResourceState(m_A, D3D12_RESOURCE_STATE_COPY_DEST);
    // This record comes last on purpose: the second list and the final state of m_A appear only if
    // the array arrived whole, to its very end.
    records.push_back({m_A, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_SOURCE});
    // Guards the premise: should the ring grow or the record shrink, the case fails here instead
    // of quietly testing the ordinary path.
    ASSERT_GT(records.size() * sizeof(records[0]), kD3D12WorkerRingBytes / 4);
    D3D12CommandContext& context = NewContext();
    ID3D12GraphicsCommandList* closed = context.Close();
    m_Worker->ExecuteWithStates(NextFence(), closed, uint32_t(records.size()), records.data());
    Finish();
    const auto calls = m_Spy->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].lists.size(), 2u);
    EXPECT_EQ(State(m_A), uint32_t(D3D12_RESOURCE_STATE_COPY_SOURCE));
}

TEST_P(D3D12SubmissionWorkerTest, APendingCopyWaitIsQueuedOnlyWhenTheCopyFenceIsBehindAndThenCleared)
{
    D3D12Fence& copy = m_Device->GetCopyFence();
    const uint64_t reached = copy.CompletedValue();
    // This value is taken but stays unsignalled until the end of the case. The second execution is
    // held back on the GPU until then, and without that signal the frame fence wait in TearDown
    // would never return.
    const uint64_t ahead = copy.NextValue();
    D3D12CommandContext& first = NewContext();
    first.GetCommandList();
    D3D12CommandContext* list[] = {&first};
    // The copy fence has already completed this value, so the first execution goes out with no
    // wait in front.
    m_Worker->SetQueueWait(reached);
    m_Worker->ExecuteContexts(NextFence(), 1, list);
    m_Worker->SetQueueWait(ahead);
    D3D12CommandContext& second = NewContext();
    second.GetCommandList();
    D3D12CommandContext* next[] = {&second};
    m_Worker->ExecuteContexts(NextFence(), 1, next);
    Finish();
    // The copy queue gets there, so the direct queue goes on.
    GetD3D12CopyQueue()->Signal(copy.Get(), ahead);

    EXPECT_EQ(m_Spy->Names(), "Execute Wait Execute");
    EXPECT_EQ(m_Spy->Calls()[1].value, ahead);
    // Zero means that no wait is pending: a wait once queued must not be queued again before later
    // executions.
    EXPECT_EQ(m_Worker->GetPendingQueueWait(), 0u);
}

TEST_P(D3D12SubmissionWorkerTest, SignalsFollowTheExecutionsTheyCoverOnTheGpu)
{
    std::vector<uint64_t> values;
    for (int i = 0; i < 3; ++i)
    {
        D3D12CommandContext& context = NewContext();
        // m_A is unknown to the table, so no fix-up lists join the executions.
        context.SetResourceState(m_A, D3D12_RESOURCE_STATE_COPY_DEST);
        D3D12CommandContext* list[] = {&context};
        values.push_back(NextFence());
        m_Worker->ExecuteContexts(values.back(), 1, list);
        m_Worker->Signal(values.back());
    }
    // Fence values grow, so reaching the last one covers the two before it.
    EXPECT_GE(m_Device->GetFrameFence().WaitForValue(values.back()), values.back());
    Finish();
    const auto calls = m_Spy->Calls();
    ASSERT_EQ(m_Spy->Names(), "Execute Signal Execute Signal Execute Signal");
    // Calls 1, 3 and 5 are the signals, each carrying the value of the execution just before it.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(calls[2 * i + 1].value, values[i]);
}

TEST_P(D3D12SubmissionWorkerTest, ListArraysOf2000BytesOrMoreComeFromTheTemporaryCategory)
{
    // Static storage lets the observer lambda use the counter without a capture. It also survives
    // from one mode's run to the next, hence the reset below.
    static std::atomic<uint32_t> temporaryBytes{0};
    temporaryBytes = 0;
    SetAllocationObserver([](uint32_t size, MemoryCategory category) {
        if (category == kD3D12TemporaryCategory)
            temporaryBytes += size;
    });
    // With a limit of 2000 bytes and 8-byte pointers this is 249 lists, or 1992 bytes. One more
    // reaches the limit exactly.
    const uint32_t onStack = kD3D12WorkerStackListBytes / sizeof(void*) - 1;
    std::vector<D3D12CommandContext*> contexts;
    for (uint32_t i = 0; i <= onStack; ++i)
    {
        contexts.push_back(&NewContext());
        contexts.back()->GetCommandList();
    }
    const uint64_t firstValue = NextFence();
    m_Worker->ExecuteContexts(firstValue, onStack, contexts.data());
    SignalAndWait(firstValue);
    // These contexts are submitted again below, so they are reset, which is allowed only because
    // the GPU has passed firstValue. The one at index onStack has not been executed yet and is
    // left alone.
    for (uint32_t i = 0; i < onStack; ++i)
        contexts[i]->Reset();
    // Passing the fence also proves that the worker has dealt with the small submission, so the
    // figure is final.
    const uint32_t afterSmall = temporaryBytes;
    m_Worker->ExecuteContexts(NextFence(), onStack + 1, contexts.data());
    Finish();
    // The observer goes after Finish, when the worker's thread can no longer allocate.
    SetAllocationObserver(nullptr);
    EXPECT_EQ(afterSmall, 0u);
    EXPECT_EQ(temporaryBytes.load(), (onStack + 1) * uint32_t(sizeof(void*)));
}

INSTANTIATE_TEST_SUITE_P(Modes, D3D12SubmissionWorkerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Threaded" : "Inline";
                         });

// The ring's own cases: a worker that has not started yet leaves what was
// written in the ring for the test to read.
class D3D12SubmissionRingTest : public D3D12DeviceTest
{
};

TEST_F(D3D12SubmissionRingTest, SixtyFourBitValuesSitAtEightBytePositionsAndUnknownIdsAreSkipped)
{
    // Asked to be threaded but not started, so the commands stay in the ring at known offsets,
    // counted from zero.
    D3D12SubmissionWorker worker(*m_Device, true);
    ASSERT_TRUE(worker.IsValid());
    const uint32_t words[2] = {7, 8};
    worker.WriteRawCommand(kD3D12WorkerNothing, words, 2); // offsets 0 to 12
    worker.SetQueueWait(0x1111222233334444ull);            // id at 12, value at 16
    // An id the reader does not know, with no payload. Only the id itself has to be stepped over.
    worker.WriteRawCommand(4242);                           // at 24
    worker.SetQueueWait(0x5555666677778888ull);            // id at 28, value at 32
    const uint8_t* ring = worker.GetRing().GetBuffer();
    uint64_t first = 0;
    uint64_t second = 0;
    std::memcpy(&first, ring + 16, 8);
    std::memcpy(&second, ring + 32, 8);
    EXPECT_EQ(first, 0x1111222233334444ull);
    EXPECT_EQ(second, 0x5555666677778888ull);

    // The reader now works through what was written before it started.
    worker.Start();
    EXPECT_TRUE(worker.IsThreaded());
    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
    // The second value can only be here if the reader went on correctly past the unknown id. Had
    // it stopped there, the first value would remain.
    EXPECT_EQ(worker.GetPendingQueueWait(), 0x5555666677778888ull);
}

TEST_F(D3D12SubmissionRingTest, AFullRingMakesTheWriterWaitAndKeepsTheOrder)
{
    static std::atomic<uintptr_t> next{1};
    static std::atomic<bool> inOrder{true};
    next = 1;
    inOrder = true;
    D3D12SubmissionWorker worker(*m_Device, true);
    // The reader dawdles over the first record, so the writer fills the ring.
    worker.SetCloneReturnHandler([](void* clone) {
        if (clone == reinterpret_cast<void*>(1))
            SleepSeconds(0.05);
        // fetch_add returns the number expected for this call and moves on to the next, so a lost,
        // doubled or swapped record clears the flag.
        if (reinterpret_cast<uintptr_t>(clone) != next.fetch_add(1))
            inOrder = false;
    });
    worker.Start();
    // 16 bytes each: four times what the ring holds.
    const uintptr_t count = 4 * kD3D12WorkerRingBytes / 16;
    for (uintptr_t i = 1; i <= count; ++i)
        worker.ReturnClone(reinterpret_cast<void*>(i));
    worker.Stop();
    EXPECT_TRUE(inOrder.load());
    // Stop returns only after the remaining records have been handled, so the total can be checked
    // at once.
    EXPECT_EQ(next.load(), count + 1);
    EXPECT_GT(worker.GetRing().GetWriterWaitTime(), 0.0);
}

TEST_F(D3D12SubmissionRingTest, InlineRunsEachCommandAtOnceWithoutAThread)
{
    static int returned = 0;
    returned = 0;
    D3D12SubmissionWorker worker(*m_Device, false);
    worker.SetCloneReturnHandler([](void*) { ++returned; });
    worker.Start();
    EXPECT_FALSE(worker.IsRunning());
    // Inline commands run inside the call that issues them, so no ring memory is allocated.
    EXPECT_EQ(worker.GetRing().GetBuffer(), nullptr);
    worker.ReturnClone(&worker);
    EXPECT_EQ(returned, 1);
    worker.SetQueueWait(9);
    EXPECT_EQ(worker.GetPendingQueueWait(), 9u);
    // With no thread to end, a quit command changes nothing: the clone returned after it is still
    // handled.
    worker.WriteRawCommand(kD3D12WorkerQuit);
    worker.ReturnClone(&worker);
    EXPECT_EQ(returned, 2);
    // Zero clears the wait set above before the worker goes away.
    worker.SetQueueWait(0);
}

} // namespace

namespace
{

TEST(D3D12ResourceStateTable, KeepsEveryResourceThroughGrowthErasureAndShrinking)
{
    D3D12ResourceStateTable table;
    std::vector<uint8_t> space(10000 * 16 + 16);
    // Keys start 16 bytes into the block and lie 16 bytes apart. They are addresses only, never
    // read through.
    auto fake = [&](int i) { return reinterpret_cast<ID3D12Resource*>(space.data() + 16 + 16 * i); };
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(table.Set(fake(i), uint16_t(i)));
    EXPECT_EQ(table.Size(), 10000u);
    const size_t grown = table.BucketCount();
    // At least two buckets for each entry: the table stays no more than half full as it grows.
    EXPECT_GE(grown, 20000u);
    for (int i = 0; i < 10000; i += 2)
        table.Erase(fake(i));
    for (int i = 0; i < 10000; ++i)
    {
        const uint16_t* state = table.Find(fake(i));
        if (i % 2)
        {
            ASSERT_NE(state, nullptr) << i;
            EXPECT_EQ(*state, uint16_t(i));
        }
        else
            EXPECT_EQ(state, nullptr) << i;
    }
    // The odd keys up to 9989 go, leaving 9991, 9993, 9995, 9997 and 9999.
    for (int i = 1; i < 9990; i += 2)
        table.Erase(fake(i));
    EXPECT_EQ(table.Size(), 5u);
    EXPECT_LT(table.BucketCount(), grown / 8) << "the table shrinks once mostly empty";
    for (int i = 9991; i < 10000; i += 2)
        EXPECT_NE(table.Find(fake(i)), nullptr) << i;
    // Erased buckets are reused rather than making the table grow.
    for (int round = 0; round < 1000; ++round)
    {
        // Keys 0 to 999 were all erased above, so these rounds cannot disturb the five survivors.
        table.Set(fake(round), 1);
        table.Erase(fake(round));
    }
    EXPECT_EQ(table.Size(), 5u);
    EXPECT_LE(table.BucketCount(), 64u);
    // The two reserved keys are never entered.
    EXPECT_FALSE(table.Set(nullptr, 1));
    EXPECT_FALSE(table.Set(D3D12ResourceStateTable::DeletedKey(), 1));
    EXPECT_EQ(table.Find(nullptr), nullptr);
}

} // namespace
