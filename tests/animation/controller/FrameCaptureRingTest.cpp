/*
 * Checks a recorder that keeps captured frames in a ring or an open-ended list, and the functions
 * that copy a frame's output and workspace into single memory blocks. The ring tests set a
 * capacity, feed frames and compare slot indices, accumulated times and live block counts. A
 * capacity has to be set before the first capture, since otherwise nothing is recorded. The last
 * two tests call the snapshot functions directly, without a ring.
 */
#include "../statemachine/StateMachineTestSupport.h"
#include "../../support/LogCapture.h"
#include "animation/controller/FrameCaptureRing.h"
#include "animation/controller/WorkspaceSnapshot.h"
#include "core/memory/AnimationWindow.h"

#include <gtest/gtest.h>

#include <array>

namespace
{

// Shared by the rings and the snapshot test, so blocks can be counted for this category alone.
constexpr MemoryCategory kRingCategory = MemoryCategory(25);

// A two-state controller with one float and one bool parameter, and its workspace.
struct RingFixture : ::testing::Test
{
    MachineBuilder b;
    ControllerDef* def = nullptr;
    ControllerRunData* workspace = nullptr;
    RigRootState output;

    void SetUp() override
    {
        // One parameter of each kind, so the tests find them at floats[0] and booleans[0] of the
        // workspace values.
        b.Parameters({{11, kValueFloat}, {12, kValueBoolean}});
        b.SetFloat(11, 0.5f);
        StateMachineDef* machine = b.Machine({b.State(1, {0}), b.State(2, {0})});
        LayerDef* layer = LayerDef::Create(0, 0, b.allocator);
        const LayerDef* layers[] = {layer};
        const StateMachineDef* machines[] = {machine};
        def = ControllerDef::Create(1, layers, 1, machines, b.schema, b.values, b.allocator);
        workspace = ControllerRunData::Create(*def, b.allocator);
        ASSERT_NE(workspace, nullptr);
    }
};

TEST_F(RingFixture, ARingOfThreeKeepsTheLastThreeOfFiveFrames)
{
    FrameCaptureRing ring(kRingCategory);
    ring.SetCapacity(3);
    const std::array<float, 5> deltas = {9.0f, 0.25f, 0.5f, 1.0f, 2.0f};
    for (uint32_t i = 0; i < deltas.size(); ++i)
    {
        // The five frames land in slots 0, 1, 2, 0, 1. The oldest one left is then in slot 2 and
        // the newest in slot 1.
        ring.CaptureFrame(deltas[i], &output, workspace);
    }
    EXPECT_EQ(ring.GetFirst(), 2);
    EXPECT_EQ(ring.GetLast(), 1);
    EXPECT_EQ(ring.GetCurrent(), 1);
    // Frames 4, 5 and 3 by their times: the first frame starts at 0 whatever its delta.
    const auto& entries = ring.GetEntries();
    ASSERT_EQ(entries.size(), 3u);
    // Slot 0 was written again by the fourth frame, at 1.75. The 9.0 passed with the first frame
    // is in none of the sums.
    EXPECT_FLOAT_EQ(entries[0].time, 0.25f + 0.5f + 1.0f);
    EXPECT_FLOAT_EQ(entries[1].time, 0.25f + 0.5f + 1.0f + 2.0f);
    EXPECT_FLOAT_EQ(entries[2].time, 0.25f + 0.5f);
    // Each kept frame holds two blocks, one for the output and one for the workspace: 3 * 2 = 6.
    EXPECT_EQ(ring.GetAllocator().GetLiveBlocks(), 6);
}

TEST_F(RingFixture, UnboundedModeAppendsAndTheFirstFrameStartsAtZero)
{
    // A negative count is treated like 0, and both select the mode without a limit.
    for (int32_t count : {0, -5})
    {
        FrameCaptureRing ring(kRingCategory);
        ring.SetCapacity(count);
        EXPECT_EQ(ring.GetCapacity(), 0);
        for (int i = 0; i < 4; ++i)
            ring.CaptureFrame(3.0f, &output, nullptr);
        EXPECT_EQ(ring.GetEntries().size(), 4u);
        EXPECT_EQ(ring.GetFirst(), 0);
        EXPECT_EQ(ring.GetLast(), 3);
        EXPECT_EQ(ring.GetEntries()[0].time, 0.0f);
        // No workspace was passed, so the frame is recorded with its output alone.
        EXPECT_EQ(ring.GetEntries()[0].extraSnapshot, nullptr);
        // With a delta of 3 the four frames start at 0, 3, 6 and 9.
        EXPECT_FLOAT_EQ(ring.GetEntries()[3].time, 9.0f);
    }
}

TEST_F(RingFixture, CapacityAboveTheMaximumIsLoggedOnceAndClamped)
{
    LogCapture log;
    FrameCaptureRing ring(kRingCategory);
    ring.SetCapacity(10000);
    // Exactly 10000 is still accepted without a log entry. Only the larger request is logged and
    // cut back.
    EXPECT_TRUE(LogCapture::Records().empty());
    EXPECT_EQ(ring.GetCapacity(), 10000);
    ring.SetCapacity(20000);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 0x200u);
    EXPECT_EQ(ring.GetCapacity(), 10000);
    // The slots exist as soon as the capacity is set, so the entry count says nothing about
    // captured frames. GetFirst() at -1 shows that there are none.
    EXPECT_EQ(ring.GetEntries().size(), 10000u);
    EXPECT_EQ(ring.GetFirst(), -1);
}

TEST_F(RingFixture, RecordingBeforePreparationLogsAndRecordsNothing)
{
    LogCapture log;
    FrameCaptureRing ring(kRingCategory);
    ring.CaptureFrame(0.1f, &output, workspace);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 0x200u);
    EXPECT_TRUE(ring.GetEntries().empty());
    EXPECT_EQ(ring.GetCurrent(), -1);
    // The refused capture must not leave a snapshot block behind.
    EXPECT_EQ(ring.GetAllocator().GetLiveBlocks(), 0);
}

TEST_F(RingFixture, EveryBlockIsFreedWhenOverwrittenResetClearedOrDestroyed)
{
    // Both starting values are read before the ring exists, so the final checks do not depend on
    // what the fixture already uses.
    const size_t start = GetAnimationWindowUsedBytes();
    const int64_t startBlocks = NodeBlobAllocator::GetLiveBlocksOfCategory(kRingCategory);
    {
        FrameCaptureRing ring(kRingCategory);
        ring.SetCapacity(2);
        for (int i = 0; i < 5; ++i)
            ring.CaptureFrame(0.1f, &output, workspace);
        // Five frames went through two slots. Only the last two still own blocks, 2 * 2 = 4, so
        // the overwritten ones were freed.
        EXPECT_EQ(ring.GetAllocator().GetLiveBlocks(), 4);
        // Changing the capacity drops all the recorded frames along with their blocks.
        ring.SetCapacity(0);
        EXPECT_EQ(ring.GetAllocator().GetLiveBlocks(), 0);
        ring.CaptureFrame(0.1f, &output, workspace);
        ring.Clear();
        EXPECT_EQ(ring.GetAllocator().GetLiveBlocks(), 0);
        // A cleared ring without a limit starts at 0, while an empty one with a fixed capacity
        // reports -1.
        EXPECT_EQ(ring.GetFirst(), 0);
        ring.SetCapacity(3);
        // Leaves one frame recorded, so the destructor at the end of this scope has blocks to
        // free.
        ring.CaptureFrame(0.1f, &output, workspace);
    }
    EXPECT_EQ(GetAnimationWindowUsedBytes(), start);
    EXPECT_EQ(NodeBlobAllocator::GetLiveBlocksOfCategory(kRingCategory), startBlocks);
}

TEST_F(RingFixture, AWorkspaceSnapshotIsSelfContained)
{
    ValueArray& live = *workspace->values.Get();
    live.floats[0] = 7.5f;
    live.booleans[0] = 1;
    workspace->layerWeights[0] = 0.25f;
    workspace->stateMachines[0].Get()->currentState = 1;
    NodeBlobAllocator allocator(kRingCategory);
    uint32_t size = 0;
    void* block = SnapshotToBlock(*workspace, allocator, size);
    ASSERT_NE(block, nullptr);
    // Measuring and copying must agree on the size, or the copy would run past its block or waste
    // part of it.
    EXPECT_EQ(size, MeasureWorkspaceSnapshot(*workspace));
    // The source changes afterwards; the copy reads only itself.
    live.floats[0] = 1.0f;
    workspace->stateMachines[0].Get()->currentState = 0;
    // The copied workspace starts at the first byte of the block, so the block can be read as one
    // directly.
    const auto* copy = static_cast<const ControllerRunData*>(block);
    const ValueArray* values = copy->values.Get();
    ASSERT_NE(values, nullptr);
    // The values must lie between the block's start and its end. An address outside would mean
    // that the copy still refers to the live workspace.
    EXPECT_GE(reinterpret_cast<const char*>(values), static_cast<const char*>(block));
    EXPECT_LT(reinterpret_cast<const char*>(values), static_cast<const char*>(block) + size);
    // Still 7.5, although the source now holds 1.0.
    EXPECT_EQ(values->floats[0], 7.5f);
    EXPECT_EQ(values->booleans[0], 1);
    EXPECT_EQ(copy->layerWeights[0], 0.25f);
    EXPECT_EQ(copy->stateMachines[0].Get()->currentState, 1);
    EXPECT_EQ(copy->stateMachines[0].Get()->motionSetWeights.count, 1u);
    allocator.Deallocate(block);
    EXPECT_EQ(allocator.GetLiveBlocks(), 0);
}

TEST_F(RingFixture, AFrameOutputSnapshotLandsInAGivenBufferOnlyWhenItFits)
{
    output.rootTransform.translation = Float3{1.0f, 2.0f, 3.0f, 0.0f};
    output.restFlag = 0;
    alignas(16) unsigned char buffer[sizeof(RigRootState)] = {};
    uint32_t size = 0;
    FixedBufferAllocator fits(buffer, sizeof(buffer));
    // The result is the buffer itself, so no other memory was used.
    EXPECT_EQ(SnapshotOutputToBlock(output, fits, size), buffer);
    EXPECT_EQ(size, uint32_t(sizeof(RigRootState)));
    const auto* copy = reinterpret_cast<const RigRootState*>(buffer);
    EXPECT_EQ(copy->rootTransform.translation.y, 2.0f);
    EXPECT_EQ(copy->restFlag, 0);
    EXPECT_EQ(fits.Allocate(16, 16), nullptr) << "the buffer serves one request";

    // 16 bytes short, so the snapshot gives null, and the size left by the successful call is set
    // back to 0.
    FixedBufferAllocator tooSmall(buffer, sizeof(buffer) - 16);
    EXPECT_EQ(SnapshotOutputToBlock(output, tooSmall, size), nullptr);
    EXPECT_EQ(size, 0u);
    // Starts 4 bytes past a 16-byte boundary, so a request for 16-byte alignment gets null.
    FixedBufferAllocator misaligned(buffer + 4, sizeof(buffer) - 4);
    EXPECT_EQ(misaligned.Allocate(16, 16), nullptr);
}

} // namespace
