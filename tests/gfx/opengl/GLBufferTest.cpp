// GL buffers, the buffer pool and the constant-buffer sets on llvmpipe.

#include "GLMesaFixture.h"

#include <cstring>

namespace
{

constexpr GLenum kArrayBufferBinding = 0x8894;
constexpr GLenum kDynamicDraw = 0x88E8;

class GLBufferTest : public GLMesaFixture
{
protected:
    GLBufferPool& Pool() { return GetGLBufferPool(); }
};

// The limit is strict: for a request of 1000 bytes a free buffer of 1499 is taken and one of 1500
// is not, since 1.5 x 1000 = 1500.
TEST_F(GLBufferTest, AFreeBufferIsReusedBelowOneAndAHalfTimesTheSize)
{
    ASSERT_TRUE(Start(12));
    for (GLsizeiptr freeSize : {GLsizeiptr(1499), GLsizeiptr(1500)})
    {
        // An emptied pool for each round leaves the idle buffer as the sole candidate, so the
        // second round can't pick up what the first one released.
        DestroyGLBufferPool();
        GLBuffer* idle = Pool().Acquire(freeSize, 1, false);
        idle->Allocate(freeSize);
        Pool().Release(idle);
        GLBuffer* got = Pool().Acquire(1000, 1, false);
        if (freeSize == 1499)
        {
            EXPECT_EQ(got, idle);
            EXPECT_EQ(got->GetSize(), 1499); // a reused buffer keeps its larger size
        }
        else
        {
            EXPECT_NE(got, idle);
            EXPECT_EQ(got->GetSize(), 1000);
            EXPECT_FALSE(got->HasStorage());
        }
        Pool().Release(got);
    }
    // Another type's free buffers are not looked at.
    GLBuffer* index = Pool().Acquire(1000, 4, false);
    EXPECT_EQ(index->GetType(), 4);
    Pool().Release(index);
    EXPECT_EQ(Error(), gl::kNoError);
}

TEST_F(GLBufferTest, WithoutSyncObjectsABufferReturnsOnceItsFrameIsCompleted)
{
    ASSERT_TRUE(Start(12));
    // Without fences the pool judges by frame count alone: a frame counts as completed four steps
    // later. A buffer used in frame 4 is therefore free when the counter reaches 8.
    caps.syncObjects = false;
    GLBuffer* buffer = Pool().Acquire(256, 0, false);
    const uint32_t frame = Pool().GetFrameCounter();
    buffer->MarkUsed();
    EXPECT_TRUE(buffer->IsInFlight());
    Pool().Release(buffer);
    EXPECT_EQ(Pool().GetInFlightCount(), 1u);
    int steps = 0;
    std::vector<GLBuffer*> others;
    while (Pool().GetCompletedFrame() < frame)
    {
        // These stay acquired until the end, so a round's request can't be met by an earlier
        // round's buffer and would expose the in-flight one being handed out too soon.
        others.push_back(Pool().Acquire(256, 0, false));
        EXPECT_NE(others.back(), buffer) << steps;
        Pool().FrameStep();
        ++steps;
        EXPECT_EQ(Pool().GetCompletedFrame(), Pool().GetFrameCounter() - 4);
    }
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(Pool().GetInFlightCount(), 0u);
    GLBuffer* again = Pool().Acquire(256, 0, false);
    EXPECT_EQ(again, buffer);
    Pool().Release(again);
    for (GLBuffer* other : others)
        Pool().Release(other);
}

TEST_F(GLBufferTest, FencesCompleteFramesOnTheDriver)
{
    ASSERT_TRUE(Start(12));
    ASSERT_TRUE(caps.syncObjects);
    GLBuffer* buffer = Pool().Acquire(64, 8, false);
    buffer->Update(0, 64, std::vector<uint8_t>(64, 7).data());
    buffer->MarkUsed();
    const uint32_t frame = Pool().GetFrameCounter();
    Pool().Release(buffer);
    // This step places the fence for the frame just ended, and the buffer stays in flight for now.
    // Submit then gets the commands to the driver, and the next step finds the fence signalled.
    Pool().FrameStep();
    EXPECT_EQ(Pool().GetFenceCount(), 1u);
    EXPECT_EQ(Pool().GetInFlightCount(), 1u);
    api.Submit(1);
    Pool().FrameStep();
    // The first fence was signalled: its frame is completed and the buffer free.
    EXPECT_EQ(Pool().GetCompletedFrame(), frame);
    EXPECT_EQ(Pool().GetInFlightCount(), 0u);
    EXPECT_EQ(Pool().GetFreeCount(8), 1u);
    EXPECT_EQ(Error(), gl::kNoError);
}

TEST_F(GLBufferTest, IdleBuffersAreTrimmedEveryTenthFrameBigOnesFirst)
{
    ASSERT_TRUE(Start(12));
    caps.syncObjects = false;
    GLBuffer* small = Pool().Acquire(64, 1, false);
    GLBuffer* big = Pool().Acquire(16 << 20, 1, false);
    Pool().Release(small);
    Pool().Release(big);
    // Score = idle frames + min(cap, size x scale): the big one reaches the limit
    // cap frames earlier than the small one.
    const uint32_t bigAge = uint32_t(GLBufferPool::kTrimScoreLimit - GLBufferPool::kTrimSizeCap);
    std::vector<std::pair<uint32_t, size_t>> counts;
    while (Pool().GetFrameCounter() < uint32_t(GLBufferPool::kTrimScoreLimit) + 10)
    {
        Pool().FrameStep();
        counts.push_back({Pool().GetFrameCounter(), Pool().GetFreeCount(1)});
    }
    for (const auto& [frame, count] : counts)
    {
        // Trimming runs on frames divisible by ten, so the big buffer's age is rounded up to the
        // next ten: 41 would become 50, while 40 stays 40. Two buffers are free before that frame,
        // one until frame 60, then none.
        const size_t expected = frame < (bigAge + 9) / 10 * 10 ? 2 : frame < 60 ? 1 : 0;
        EXPECT_EQ(count, expected) << frame;
        if (frame % 10 != 0 && frame > 5)
        {
            // The first entry belongs to frame 5, so frame - 6 is the index of the frame before:
            // frame 12 looks at entry 6, which is frame 11. The test for frame > 5 keeps the index
            // from wrapping below zero.
            EXPECT_EQ(count, counts[frame - 6].second) << "trimmed off the tenth frame at " << frame;
        }
    }
}

TEST_F(GLBufferTest, DeletingABufferUndoesItsBindings)
{
    ASSERT_TRUE(Start(12));
    GLuint name = api.CreateBuffer(kGLBufferArray, 16, nullptr, kDynamicDraw);
    api.BindBufferTarget(name, kGLBufferArray);
    api.BindUniformBufferBase(3, name);
    table.Install(api);
    api.DeleteBuffer(name);
    EXPECT_EQ(name, kDeletedGLName);
    EXPECT_EQ(api.GetBoundBuffer(kGLBufferArray), 0u);
    EXPECT_EQ(api.GetBoundUniformBuffer(3), 0u);
    const auto bases = table.Named("glBindBufferBase");
    ASSERT_EQ(bases.size(), 1u);
    EXPECT_EQ(bases[0].arguments, (std::vector<double>{double(gl::kUniformBuffer), 3, 0}));
    table.Uninstall();
    GLint bound = -1;
    // The checks above asked the api's own record of bindings; this asks the driver, and the two
    // must agree.
    api.gl.glGetIntegerv(kArrayBufferBinding, &bound);
    EXPECT_EQ(bound, 0);
    // A name handed out again binds for real.
    GLuint again = api.CreateBuffer(kGLBufferArray, 16, nullptr, kDynamicDraw);
    // If the api still remembered the old name as bound, a driver reusing that number would have
    // its bind skipped, and the query would answer 0 here.
    api.gl.glGetIntegerv(kArrayBufferBinding, &bound);
    EXPECT_EQ(GLuint(bound), again);
    api.DeleteBuffer(again);
    EXPECT_EQ(Error(), gl::kNoError);
}

TEST_F(GLBufferTest, AnInvalidTypeIsLoggedAndDrawsDynamically)
{
    ASSERT_TRUE(Start(12));
    PrintCapture lines;
    GLBuffer* buffer = Pool().Acquire(32, 11, false);
    ASSERT_EQ(PrintCapture::Lines().size(), 1u);
    EXPECT_NE(PrintCapture::Lines()[0].find("11"), std::string::npos);
    EXPECT_EQ(buffer->GetUsage(), kDynamicDraw);
    // With no target for type 11, Update returns without touching GL, and Release doesn't put the
    // buffer on a free list.
    EXPECT_EQ(GetBufferTargetIndex(11), -1);
    table.Install(api);
    buffer->Update(0, 32, std::vector<uint8_t>(32).data());
    EXPECT_TRUE(table.Names().empty());
    Pool().Release(buffer);
    EXPECT_EQ(Pool().GetFreeCount(11), 0u);
}

TEST_F(GLBufferTest, ZeroFillClearsTheWholeWords)
{
    ASSERT_TRUE(Start(12));
    // Ten bytes hold two whole four-byte words, so bytes 0 to 7 are cleared and the last two are
    // left as they were. Their content isn't defined in a fresh buffer, hence the loop ends at 8.
    GLBuffer* buffer = Pool().Acquire(10, 9, true);
    ASSERT_TRUE(buffer->HasStorage());
    api.BindBufferTarget(buffer->GetName(), kGLBufferCopyWrite);
    const uint8_t* bytes = static_cast<const uint8_t*>(
        api.MapBufferRange(buffer->GetName(), kGLBufferCopyWrite, 0, 10, 1 /* read */));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    api.UnmapBuffer(buffer->GetName(), kGLBufferCopyWrite);
    table.Install(api);
    std::vector<uint8_t> mapped(10, 0xAB);
    // The map call is answered with this vector instead of driver memory; its 0xAB filling makes
    // the two untouched bytes visible.
    table.answers["glMapBufferRange"] = double(reinterpret_cast<uintptr_t>(mapped.data()));
    table.answers["glUnmapBuffer"] = 1;
    api.ZeroFillBuffer(buffer->GetName(), kGLBufferCopyWrite, 0, 10);
    EXPECT_EQ(table.Named("glMapBufferRange")[0].arguments[3], 10.0);
    EXPECT_EQ(mapped, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xAB}));
    table.Uninstall();
    Pool().Release(buffer);
    EXPECT_EQ(Error(), gl::kNoError);
}

TEST_F(GLBufferTest, ConstantBlocksUploadOnlyWhatChangedIntoBuffersNotInFlight)
{
    ASSERT_TRUE(Start(12));
    caps.syncObjects = false;
    ConstantBufferSet set;
    const float initial[4] = {1, 2, 3, 4};
    set.Create(5, 16, initial);
    // Find matches id and size and records the binding point, 2 here, where Commit later binds the
    // buffer. A size of 32 finds nothing in a set that holds one 16-byte block.
    const int32_t index = set.Find(5, 2, 16);
    ASSERT_EQ(index, 0);
    EXPECT_EQ(set.Find(5, -1, 32), -1);
    set.Commit();
    GLBuffer* first = set.GetRecord(index).buffer;
    EXPECT_EQ(api.GetBoundUniformBuffer(2), first->GetName());

    table.Install(api);
    // Offset 4 already holds 2, the second initial float. SetValue compares before it marks the
    // block, so it stays clean and Commit uploads nothing.
    const float same = 2;
    set.SetValue(index, 4, &same, 4);
    EXPECT_FALSE(set.GetRecord(index).dirty);
    set.Commit();
    EXPECT_EQ(table.Count("glBufferSubData") + table.Count("glBufferData"), 0);

    // Used this frame, then changed: the upload goes to a fresh buffer.
    set.MarkUsed();
    ASSERT_TRUE(first->IsInFlight());
    const float changed[2] = {9, 9};
    set.SetValue(index, 8, changed, 8);
    EXPECT_TRUE(set.GetRecord(index).dirty);
    set.Commit();
    EXPECT_NE(set.GetRecord(index).buffer, first);
    EXPECT_EQ(GetGLBufferPool().GetInFlightCount(), 1u);
    EXPECT_EQ(api.GetBoundUniformBuffer(2), set.GetRecord(index).buffer->GetName());
    table.Uninstall();

    // The fresh buffer has no earlier contents, so the whole block had to go up: 1 and 2 from the
    // start, 9 and 9 written at offset 8.
    float read[4] = {};
    GLBuffer* now = set.GetRecord(index).buffer;
    const void* mapped = api.MapBufferRange(now->GetName(), kGLBufferCopyWrite, 0, 16, 1);
    ASSERT_NE(mapped, nullptr);
    std::memcpy(read, mapped, 16);
    api.UnmapBuffer(now->GetName(), kGLBufferCopyWrite);
    EXPECT_EQ(std::vector<float>(read, read + 4), (std::vector<float>{1, 2, 9, 9}));
    set.Clear();
    EXPECT_EQ(set.GetCount(), 0u);
    EXPECT_EQ(Error(), gl::kNoError);
}

TEST_F(GLBufferTest, PresentingStepsThePoolFrame)
{
    ASSERT_TRUE(Start(12));
    // Presenting reaches the pool through this hook, which is why one swap moves the counter by
    // one.
    GetGLContextHooks().afterPresent = &AdvanceGLBufferPoolFrame;
    const uint32_t before = GetGLBufferPool().GetFrameCounter();
    SwapCurrentGLContext();
    EXPECT_EQ(GetGLBufferPool().GetFrameCounter(), before + 1);
}

} // namespace
