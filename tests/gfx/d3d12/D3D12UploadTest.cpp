/*
 * Checks the three places Direct3D 12 upload memory comes from: pages that small requests share, a
 * buffer of its own for a request above the page size, and the copy queue's ring. A test asks the
 * command context, the uploader or an UploadScope for memory, then reads the frame slot, the idle
 * page count or the ring's in-flight ranges to see what holds that memory and when it may be used
 * again. The last test sends bytes along all three routes and compares them after a read-back.
 */
#include "D3D12TestSupport.h"

#include "core/sync/ThreadIdentity.h"

#include <cstring>
#include <thread>

namespace
{

class D3D12UploadTest : public D3D12DeviceTest
{
protected:
    void SetUp() override
    {
        // The test's own thread becomes the main thread before the base set-up runs. The scope
        // test below depends on its second thread being a different one.
        SetMainThreadId(CurrentThreadId());
        D3D12DeviceTest::SetUp();
    }
};

TEST_F(D3D12UploadTest, PagesTakeUpToOneMebibyteAndLargerRequestsGetTheirOwnBuffer)
{
    D3D12CommandContext& context = m_Device->GetContext();
    // A request of exactly the page size still counts as a page; the next one, a single byte
    // larger, does not.
    const UploadAllocation page = context.AllocateUpload(kUploadPageSize, 0);
    ASSERT_NE(page.resource, nullptr);
    EXPECT_EQ(page.offset, 0u);
    // This is a copy of the slot, so it has to be peeked again after the second allocation to show
    // the new release.
    D3D12FrameSlot slot = m_Device->PeekFrameSlot();
    EXPECT_EQ(slot.retiredPages.size(), 1u);
    EXPECT_TRUE(slot.releases.empty());

    const UploadAllocation dedicated = context.AllocateUpload(kUploadPageSize + 1, 256);
    ASSERT_NE(dedicated.resource, nullptr);
    EXPECT_NE(dedicated.resource, page.resource);
    EXPECT_EQ(dedicated.offset, 0u);
    D3D12_RESOURCE_DESC desc = {};
    dedicated.resource->GetDesc(&desc);
    // The dedicated buffer is exactly as wide as the request; nothing is rounded up.
    EXPECT_EQ(desc.Width, uint64_t(kUploadPageSize) + 1);
    slot = m_Device->PeekFrameSlot();
    // The dedicated buffer is already queued for release with the frame, so the caller must not
    // release it, and it adds no retired page.
    ASSERT_EQ(slot.releases.size(), 1u);
    EXPECT_EQ(slot.releases[0].kind, kDeferredReleaseComObject);
    EXPECT_EQ(slot.releases[0].object, static_cast<void*>(dedicated.resource));
    EXPECT_EQ(slot.retiredPages.size(), 1u);
}

TEST_F(D3D12UploadTest, ARequestThatDoesNotFitTakesANewPageAndStaysThere)
{
    D3D12CommandContext& context = m_Device->GetContext();
    // Leaves 16 bytes in the first page, too few for the 32 that follow but enough for the 8 after
    // them.
    const UploadAllocation first = context.AllocateUpload(kUploadPageSize - 16, 0);
    const UploadAllocation second = context.AllocateUpload(32, 0);
    const UploadAllocation third = context.AllocateUpload(8, 0);
    ASSERT_NE(first.resource, nullptr);
    EXPECT_NE(second.resource, first.resource);
    EXPECT_EQ(second.offset, 0u);
    // The smaller request would have fitted the first page; it goes on the current one.
    EXPECT_EQ(third.resource, second.resource);
    EXPECT_EQ(third.offset, 32u);
    // The current page has 32 + 8 = 40 bytes taken, and 40 rounded up to a multiple of 256 is 256.
    const UploadAllocation aligned = context.AllocateUpload(4, 256);
    EXPECT_EQ(aligned.offset, 256u);
    EXPECT_EQ(aligned.cpu, second.cpu + 256);
    EXPECT_EQ(m_Device->PeekFrameSlot().retiredPages.size(), 2u);

    // After the frame the pages are idle again and come back before new ones.
    m_Device->WaitForIdle();
    EXPECT_EQ(m_Device->IdlePageCount(), 2u);
    context.AllocateUpload(16, 0);
    // One of the two idle pages was taken for the 16 bytes; a newly created page would have left
    // the count at 2.
    EXPECT_EQ(m_Device->IdlePageCount(), 1u);
}

TEST_F(D3D12UploadTest, AFailedUploadBufferFailsThatUploadWithOneLine)
{
    // The scripted failure has to last over both requests below, since the page and the dedicated
    // buffer are each created separately.
    Faults().committed = {1, kD3D12OutOfMemory, true};
    PrintCapture log;
    const UploadAllocation page = m_Device->GetContext().AllocateUpload(64, 0);
    EXPECT_EQ(page.resource, nullptr);
    EXPECT_EQ(page.cpu, nullptr);
    const UploadAllocation dedicated = CreateDedicatedUpload(kUploadPageSize * 2);
    EXPECT_EQ(dedicated.resource, nullptr);
    EXPECT_EQ(PrintCapture::Lines().size(), 2u);
    // A failed creation must leave no entry in the slot, neither a page to recycle nor an object
    // to release.
    EXPECT_TRUE(m_Device->PeekFrameSlot().retiredPages.empty());
    EXPECT_TRUE(m_Device->PeekFrameSlot().releases.empty());
}

TEST_F(D3D12UploadTest, TheRingGrowsToALargerRequestRoundedToAMebibyte)
{
    CopyQueueUploader& ring = m_Device->GetCopyUploader();
    EXPECT_EQ(ring.RingSize(), kCopyRingInitialSize);
    // Taken before the ring grows, because Ring() names the new buffer afterwards.
    ID3D12Resource* old = ring.Ring();
    // One byte more than five granules needs a sixth, so the new size is 6 * kCopyRingGranularity.
    const UploadAllocation big = ring.Allocate(5 * kCopyRingGranularity + 1, 0);
    EXPECT_EQ(ring.RingSize(), 6 * kCopyRingGranularity);
    EXPECT_NE(big.resource, old);
    EXPECT_EQ(big.offset, 0u);
    // The old ring goes with the frame, as the GPU may still read it.
    const D3D12FrameSlot slot = m_Device->PeekFrameSlot();
    ASSERT_EQ(slot.releases.size(), 1u);
    EXPECT_EQ(slot.releases[0].object, static_cast<void*>(old));
}

TEST_F(D3D12UploadTest, AWrappingRequestWaitsForTheOldestCopyAndRecordsRetire)
{
    CopyQueueUploader& ring = m_Device->GetCopyUploader();
    ID3D12Resource* target = CreateTestBuffer(D3D12_HEAP_TYPE_DEFAULT, 4 << 20, D3D12_RESOURCE_STATE_COMMON);
    ASSERT_NE(target, nullptr);
    const UploadAllocation first = ring.Allocate(3 << 20, 0);
    ring.GetCommandList()->CopyBufferRegion(target, 0, first.resource, first.offset, 3 << 20);
    ASSERT_EQ(ring.InFlight().size(), 1u);
    // The range already carries the fence value that its copy will signal, although nothing has
    // been submitted yet.
    EXPECT_EQ(ring.InFlight().front().fenceValue, 1u);

    // 2 MiB fits neither after the first range nor before it: the copy is
    // submitted and waited for, and the ring starts again at 0.
    const UploadAllocation second = ring.Allocate(2 << 20, 0);
    EXPECT_EQ(second.offset, 0u);
    // Value 1 can only have been reached if Allocate itself submitted the recorded copy and waited
    // for it.
    EXPECT_GE(m_Device->GetCopyFence().CompletedValue(), 1u);
    ASSERT_EQ(ring.InFlight().size(), 1u);
    EXPECT_EQ(ring.InFlight().front().size, 2u << 20);
    EXPECT_EQ(ring.InFlight().front().fenceValue, 2u);
    // The command list of the finished copy is ready for reuse, and none is left waiting for the
    // GPU.
    EXPECT_EQ(ring.IdleListCount(), 1u);
    EXPECT_EQ(ring.PendingListCount(), 0u);
    EXPECT_EQ(d3d12test::Timeouts().count, 0);

    // A range handed out with no copy recorded still has its value signalled.
    const UploadAllocation third = ring.Allocate(3 << 20, 0);
    // The second range had no copy, yet the third can start at 0 only once value 2 is reached. If
    // that value were never signalled, this wait would end in a timeout.
    EXPECT_EQ(third.offset, 0u);
    EXPECT_EQ(d3d12test::Timeouts().count, 0);
    ring.Flush(true);
    target->Release();
}

TEST_F(D3D12UploadTest, AScopeOffTheMainThreadNeverTouchesTheCopyQueue)
{
    // Starts as true so that the check fails if the worker never writes it.
    bool usedCopyQueue = true;
    std::thread worker(
        [&]
        {
            SetCurrentD3D12Device(m_Device.get());
            // Asks for the copy queue just as the read-back test does on the main thread, where it
            // is granted; here the thread alone makes the scope refuse.
            UploadScope scope(*m_Device, true);
            usedCopyQueue = scope.UsesCopyQueue();
            EXPECT_NE(scope.Allocate(64, 16).resource, nullptr);
            scope.End();
            SetCurrentD3D12Device(nullptr);
        });
    // The join comes before the checks because the worker writes usedCopyQueue and the device's
    // state without a lock.
    worker.join();
    EXPECT_FALSE(usedCopyQueue);
    EXPECT_TRUE(m_Device->GetCopyUploader().InFlight().empty());
    EXPECT_EQ(m_Device->GetPendingCopyWait(), 0u);
    EXPECT_EQ(m_Device->PeekFrameSlot().retiredPages.size(), 1u);
}

// Bytes through a page, a dedicated buffer and the copy queue into one
// default-heap buffer, read back through a read-back buffer.
TEST_F(D3D12UploadTest, UploadedBytesReadBackEqual)
{
    // The offsets keep the three pieces apart in the target, so that no route can overwrite or
    // hide the bytes of another.
    constexpr uint64_t kPageOffset = 0, kDedicatedOffset = 64 << 10, kCopyOffset = 3 << 20;
    constexpr uint32_t kPageBytes = 256, kDedicatedBytes = kUploadPageSize + 1, kCopyBytes = 4096;
    constexpr uint64_t kSize = 4 << 20;
    ID3D12Resource* target = CreateTestBuffer(D3D12_HEAP_TYPE_DEFAULT, kSize, D3D12_RESOURCE_STATE_COMMON);
    ID3D12Resource* readBack = CreateTestBuffer(D3D12_HEAP_TYPE_READBACK, kSize, D3D12_RESOURCE_STATE_COPY_DEST);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(readBack, nullptr);
    // Without the shifted term the bytes would repeat every 256, and a copy displaced by 512 would
    // pass. With it byte 0 is 7 and byte 512 is 7 ^ 1 = 6.
    auto pattern = [](uint64_t i) { return uint8_t((i * 131 + 7) ^ (i >> 9)); };

    UploadScope copy(*m_Device, true);
    ASSERT_TRUE(copy.UsesCopyQueue());
    UploadAllocation ring = copy.Allocate(kCopyBytes, 512);
    ASSERT_NE(ring.cpu, nullptr);
    // The cpu pointer is already at the start of the range, while the GPU copy below needs the
    // resource together with its offset.
    for (uint32_t i = 0; i < kCopyBytes; ++i)
        ring.cpu[i] = pattern(kCopyOffset + i);
    copy.CopyBufferRegion(D3D12_RESOURCE_STATE_COMMON, target, kCopyOffset, ring.resource, ring.offset, kCopyBytes);
    copy.End();
    // Ending the scope leaves a copy fence value for the direct queue to wait on; the submit
    // further down uses it up and sets it back to 0.
    EXPECT_EQ(m_Device->GetPendingCopyWait(), m_Device->GetCopyFence().LastValue());

    UploadScope direct(*m_Device, false);
    EXPECT_FALSE(direct.UsesCopyQueue());
    struct Piece
    {
        uint64_t offset;
        uint32_t bytes;
    };
    // The sizes choose the route: 256 bytes go through a page, and one byte more than a page takes
    // a dedicated buffer.
    for (const Piece& piece : {Piece{kPageOffset, kPageBytes}, Piece{kDedicatedOffset, kDedicatedBytes}})
    {
        UploadAllocation memory = direct.Allocate(piece.bytes, 16);
        ASSERT_NE(memory.cpu, nullptr);
        for (uint32_t i = 0; i < piece.bytes; ++i)
            memory.cpu[i] = pattern(piece.offset + i);
        direct.CopyBufferRegion(D3D12_RESOURCE_STATE_COMMON, target, piece.offset, memory.resource, memory.offset,
                                piece.bytes);
    }
    direct.End();

    D3D12CommandContext& context = m_Device->GetContext();
    // CopyResource needs its source in the copy-source state and both buffers of equal size, which
    // is why both are made with kSize.
    context.Transition(target, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_COPY_SOURCE);
    context.GetCommandList()->CopyResource(readBack, target);
    context.Transition(target, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COMMON);
    m_Device->Submit();
    EXPECT_EQ(m_Device->GetPendingCopyWait(), 0u);

    void* mapped = nullptr;
    ASSERT_TRUE(D3D12Succeeded(readBack->Map(0, nullptr, &mapped)));
    const auto* bytes = static_cast<const uint8_t*>(mapped);
    for (const Piece& piece : {Piece{kPageOffset, kPageBytes}, Piece{kDedicatedOffset, kDedicatedBytes},
                               Piece{kCopyOffset, kCopyBytes}})
    {
        // Mismatches are counted, so a broken piece gives one failure instead of one for each
        // byte.
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < piece.bytes; ++i)
            wrong += bytes[piece.offset + i] != pattern(piece.offset + i);
        EXPECT_EQ(wrong, 0u) << "at " << piece.offset;
    }
    readBack->Unmap(0, nullptr);
    readBack->Release();
    target->Release();
}

} // namespace
