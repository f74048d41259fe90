/*
 * Checks how a compute buffer limits its transfers, which buffers have a counter, and what
 * releasing one does. Two recording devices are installed, one as the main device and one for the
 * calling thread, so each test can tell from the records which of them got a call. The last test
 * covers a small range check by itself.
 */
#include "ComputeShaderFixture.h"

#include "gfx/shaders/ComputeBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// The active device makes and releases the buffers; the calling thread's
// device moves their data.
class ComputeBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMainGraphicsDevice(&active);
        SetThreadGraphicsDevice(&thread);
    }
    void TearDown() override
    {
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
    }

    ComputeTestDevice active;
    ComputeTestDevice thread;
};

TEST_F(ComputeBufferTest, TransfersMoveWholeElementsUpToCountTimesStride)
{
    const struct
    {
        int32_t count;
        int32_t stride;
        int64_t size;
        // 100 bytes hold 8 whole elements of 12, so 96 move; 200 bytes are cut to the buffer's 10
        // x 12 = 120, and 11 bytes hold no element. The last case has 2^32 bytes, limited to
        // 0x7FFFFFFF and rounded down to a multiple of 0x10000.
        int64_t moved;
    } cases[] = {
        {10, 12, 100, 96}, {10, 12, 200, 120}, {10, 0, 100, 0}, {10, 12, 11, 0}, {10, 12, 0, 0}, {0, 12, 100, 0},
        // count x stride is counted in 64 bits and a transfer stays below 2^31 bytes.
        {0x10000, 0x10000, int64_t(1) << 40, 0x7FFF0000},
    };
    std::vector<uint8_t> bytes(256, 7);
    for (const auto& c : cases)
    {
        ComputeBuffer buffer(c.count, c.stride, 0);
        EXPECT_EQ(buffer.GetTransferSize(c.size), c.moved) << c.count << " x " << c.stride << " given " << c.size;
        // The huge case checks the arithmetic alone, as the vector has just 256 bytes to move.
        if (c.size <= int64_t(bytes.size()))
        {
            EXPECT_EQ(buffer.SetData(bytes.data(), c.size), c.moved);
            EXPECT_EQ(buffer.GetData(bytes.data(), c.size), c.moved);
        }
        buffer.Release();
    }
    // The active device hands out handles from 41 upwards, so these are the first two buffers. The
    // contents are with the thread's device, which moved them.
    EXPECT_EQ(thread.contents[41].size(), 96u);
    EXPECT_EQ(thread.contents[42].size(), 120u);
    // Two reads for seven cases: a transfer of 0 bytes never reaches the device.
    EXPECT_EQ(thread.readSizes, (std::vector<int32_t>{96, 120}));
    // Nothing at all moves without data.
    ComputeBuffer buffer(4, 4, 0);
    thread.calls.clear();
    EXPECT_EQ(buffer.SetData(nullptr, 16), 0);
    EXPECT_TRUE(thread.calls.empty());
    buffer.Release();
}

TEST_F(ComputeBufferTest, OnlyAppendAndCounterBuffersReachTheCounter)
{
    // The third argument is the buffer's type: 1 has no counter, 2 appends and 4 counts.
    ComputeBuffer plain(4, 4, 1);
    ComputeBuffer append(4, 4, 2);
    ComputeBuffer counter(4, 4, 4);
    for (ComputeBuffer* buffer : {&plain, &append, &counter})
        buffer->SetCounter(9);
    EXPECT_EQ(thread.counters, (std::vector<std::vector<int32_t>>{{append.GetHandle(), 9}, {counter.GetHandle(), 9}}));
    // The source needs a counter and the destination has to exist, but the destination may be a
    // plain buffer. So just the third copy reaches the device.
    ComputeBuffer::CopyCounter(&plain, &append, 8);
    ComputeBuffer::CopyCounter(&append, nullptr, 8);
    ComputeBuffer::CopyCounter(&append, &plain, 8);
    EXPECT_EQ(thread.counterCopies, (std::vector<std::vector<int32_t>>{{append.GetHandle(), plain.GetHandle(), 8}}));
    for (ComputeBuffer* buffer : {&plain, &append, &counter})
        buffer->Release();
}

TEST_F(ComputeBufferTest, ReleaseUnbindsOnThisThreadReleasesOnTheActiveDeviceAndLeavesTheList)
{
    ComputeBuffer buffer(4, 4, 2);
    // Kept here because Release sets the buffer's own handle to 0.
    const int32_t handle = buffer.GetHandle();
    ASSERT_NE(handle, 0);
    ASSERT_EQ(GetFirstComputeBuffer(), &buffer);
    buffer.Release();
    EXPECT_EQ(buffer.GetHandle(), 0);
    EXPECT_EQ(GetFirstComputeBuffer(), nullptr);
    EXPECT_EQ(thread.unbound, std::vector<int32_t>{handle});
    EXPECT_EQ(active.released, std::vector<int32_t>{handle});
    EXPECT_TRUE(thread.released.empty());
    // A second release does nothing, so the count below stays 1.
    buffer.Release();
    EXPECT_EQ(active.released.size(), 1u);
    // Released: transfers and counters do nothing.
    thread.calls.clear();
    const uint32_t value = 1;
    EXPECT_EQ(buffer.SetData(&value, 4), 0);
    buffer.SetCounter(3);
    EXPECT_TRUE(thread.calls.empty());
}

TEST(ComputeBufferRange, IsInRangeUpToFourComparesSigned)
{
    const struct
    {
        int32_t value;
        int32_t lower;
        bool inside;
    } cases[] = {{1, 1, true}, {4, 1, true}, {5, 1, false}, {0, 1, false}, {-1, 1, false}, {-2, -3, true}};
    // Both ends belong to the range. -2 lies within -3 to 4, which an unsigned comparison would
    // deny.
    for (const auto& c : cases)
        EXPECT_EQ(IsInRangeUpToFour(c.value, c.lower), c.inside) << c.value << " from " << c.lower;
}

} // namespace
