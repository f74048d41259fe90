#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/kernels/TexelCodecs.h"
#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/objects/LightingProbeSet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Counts the runtime's blocks: every one handed out must come back here.
class HostCountingAllocator : public LightingRuntimeAllocator
{
public:
    // std::aligned_alloc wants a size that is a multiple of the alignment, so the alignment is
    // raised to at least 16 and the size rounded up to it: 20 bytes at alignment 8 become 32 bytes
    // at 16.
    void* Allocate(uint32_t size, uint32_t alignment, const char*, int32_t, const char*) override
    {
        ++allocations;
        const size_t align = alignment < 16 ? 16 : alignment;
        return std::aligned_alloc(align, (size + align - 1) / align * align);
    }
    // A null block is counted as well, although std::free ignores it, so the balance holds only if
    // the runtime does not pass null here.
    void Free(void* block, bool, const char*, int32_t, const char*) override
    {
        ++frees;
        std::free(block);
    }
    // Refuses without counting: code that tried to grow a block under this allocator would see a
    // failure.
    void* Reallocate(void*, uint32_t, uint32_t, const char*, int32_t, const char*) override { return nullptr; }
    int allocations = 0;
    int frees = 0;
};

// The test raises waiting and the commit lowers it again, so one raise stands for one batch of
// results.
struct ScriptedOutput : LightingOutputObject
{
    bool HasNewResults() override
    {
        ++asked;
        return waiting;
    }
    void CommitResults() override
    {
        ++commits;
        waiting = false;
    }
    bool waiting = false;
    int asked = 0;
    int commits = 0;
};

// Copies three 64-bit words out of the block instead of keeping its address, so the checks do not
// depend on how long the block lives.
struct RecordingReceiver : LightingInputReceiver
{
    void Receive(const void* block, uint32_t value) override
    {
        std::memcpy(received, block, sizeof(received));
        receivedValue = value;
        ++calls;
    }
    uint64_t received[3] = {};
    uint32_t receivedValue = 0;
    int calls = 0;
};

// An output buffer of count texels of the format whose texel at count - 2
// carries the change value in its fourth lane.
std::vector<uint8_t> ConvergenceBuffer(uint32_t format, int32_t count, float change)
{
    const uint32_t texelSize = GetOutputTexelSize(format);
    // A negative count is taken as 0 for the size. The 16 spare bytes give the lane write below
    // room even when the format's texel size is 0: it then lands on bytes 6 and 7 of the texel
    // area.
    std::vector<uint8_t> bytes(sizeof(LightingBuffer) + size_t(count > 0 ? count : 0) * texelSize + 16, 0);
    LightingBuffer* buffer = reinterpret_cast<LightingBuffer*>(bytes.data());
    buffer->texelFormat = format;
    buffer->texelCount = count;
    buffer->byteSize = int32_t(sizeof(LightingBuffer) + size_t(count > 0 ? count : 0) * texelSize);
    if (count >= 2)
    {
        uint8_t* texel = buffer->Texels() + size_t(count - 2) * texelSize;
        // Format 0 has four floats to a texel, which puts the fourth lane at byte 12; with four
        // halves it is at byte 6.
        if (format == 0)
            std::memcpy(texel + 12, &change, sizeof(change));
        else
        {
            const uint16_t half = LightingRuntime::FloatToHalf(change);
            std::memcpy(texel + 6, &half, sizeof(half));
        }
    }
    return bytes;
}

class HostLightingSystemTest : public ::testing::Test
{
protected:
    void SetUp() override { SetLightingRuntimeAllocator(&allocator); }
    void TearDown() override
    {
        // Taken out before the count is compared, while the member itself is still alive.
        SetLightingRuntimeAllocator(nullptr);
        EXPECT_EQ(allocator.allocations, allocator.frees);
    }
    HostCountingAllocator allocator;
};

TEST_F(HostLightingSystemTest, ANewSystemHasNoTextureSetTheAllOnesEnvironmentAndAPendingChange)
{
    HostLightingSystem* system = HostLightingSystem::Create();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->textureSet, nullptr);
    EXPECT_EQ(system->EnvironmentId(), LightingObjectId::FromWords(~0u, ~0u, ~0u, ~0u));
    EXPECT_EQ(system->ChangeFlags() & kLightingSystemChangePending, kLightingSystemChangePending);
    EXPECT_EQ(system->CreationParameter(), 0);
    EXPECT_TRUE(system->IsConverged()) << "no output yet";
    EXPECT_FALSE(system->CommitOutput()) << "no output object";
    HostLightingSystem::Release(system);
    EXPECT_EQ(allocator.frees, allocator.allocations) << "the object and its blocks back to the runtime's allocator";
    // The count is kept so that releasing null can be shown to free nothing.
    const int frees = allocator.frees;
    HostLightingSystem::Release(nullptr);
    EXPECT_EQ(allocator.frees, frees);
}

TEST_F(HostLightingSystemTest, DestructionDropsTwoReferencesOfItsTextureSetAndLeavesTheSetAlone)
{
    // The set lives on the stack, so a system that freed it on destruction would break here. The
    // count goes from 5 to 3 with the first release, and the system without a set leaves it at 3.
    LightmapTextureSet set;
    set.userCount = 5;
    HostLightingSystem* with = HostLightingSystem::Create();
    HostLightingSystem* without = HostLightingSystem::Create();
    ASSERT_NE(with, nullptr);
    ASSERT_NE(without, nullptr);
    with->textureSet = &set;
    HostLightingSystem::Release(with);
    EXPECT_EQ(set.userCount.load(), 3);
    HostLightingSystem::Release(without);
    EXPECT_EQ(set.userCount.load(), 3);
}

TEST_F(HostLightingSystemTest, CommitOutputCommitsWaitingResultsAndFlagsTheTwoOutputTextures)
{
    HostLightingSystem* system = HostLightingSystem::Create();
    ASSERT_NE(system, nullptr);
    LightmapTextureSet set;
    // Flag 1 starts raised and the others clear, so a call without results shows that it neither
    // raises nor clears a flag.
    set.changed[0] = 0;
    set.changed[1] = 1;
    set.changed[2] = 0;
    ScriptedOutput output;
    system->AttachOutput(&output);
    system->textureSet = &set;

    // Nothing is waiting yet: the call returns false and does not reach CommitResults.
    EXPECT_FALSE(system->CommitOutput());
    EXPECT_EQ(output.commits, 0);
    EXPECT_EQ(set.changed[0].load(), 0);
    EXPECT_EQ(set.changed[1].load(), 1) << "flags stay as they were";

    output.waiting = true;
    EXPECT_TRUE(system->CommitOutput());
    EXPECT_EQ(output.commits, 1);
    EXPECT_EQ(set.changed[0].load(), 1);
    EXPECT_EQ(set.changed[1].load(), 1);
    EXPECT_EQ(set.changed[2].load(), 0) << "texture 2 is not an output";

    // Before the manager made the textures the results are still committed.
    system->textureSet = nullptr;
    // Raised again because the commit before lowered it.
    output.waiting = true;
    EXPECT_TRUE(system->CommitOutput());
    EXPECT_EQ(output.commits, 2);
    HostLightingSystem::Release(system);
}

TEST_F(HostLightingSystemTest, ConvergenceIsTheFourthLaneOfTheNextToLastTexelBelowTheFormatsThreshold)
{
    // The comparison with the threshold is strict: half of kConvergedChangeFloat4 counts as
    // converged, the constant itself does not. With a count of 4 the texel read is number 2; with
    // a count of 1 there is no next-to-last texel and the answer is converged.
    struct Case
    {
        const char* name;
        uint32_t format;
        int32_t count;
        float change;
        bool converged;
    };
    const Case cases[] = {
        {"float, no change left", 0, 4, 0.0f, true},
        {"float, just below", 0, 4, kConvergedChangeFloat4 * 0.5f, true},
        {"float, at the threshold", 0, 4, kConvergedChangeFloat4, false},
        {"float, still changing", 0, 4, 0.5f, false},
        {"half, no change left", 1, 3, 0.0f, true},
        {"half, still changing", 1, 3, 0.25f, false},
        {"one texel: none to read", 0, 1, 0.0f, true},
        {"format without texels", 7, 4, 0.0f, true},
    };
    HostLightingSystem* system = HostLightingSystem::Create();
    ASSERT_NE(system, nullptr);
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = ConvergenceBuffer(c.format, c.count, c.change);
        // Entry 0 is null and index 1 picks the real buffer, so reading the wrong entry would
        // show. The system is given addresses into bytes and records, which outlive both
        // IsConverged calls of this round.
        LightingBuffer* records[2] = {nullptr, reinterpret_cast<LightingBuffer*>(bytes.data())};
        system->SetOutputRecords(records, 2, 1);
        EXPECT_EQ(system->IsConverged(), c.converged) << c.name;
        // An index outside the records means no current output.
        system->SetOutputRecords(records, 2, 2);
        EXPECT_TRUE(system->IsConverged()) << c.name;
    }
    HostLightingSystem::Release(system);
}

TEST_F(HostLightingSystemTest, InputHandOverAndEnvironmentChangesRaiseTheChangeBit)
{
    HostLightingSystem* system = HostLightingSystem::Create();
    ASSERT_NE(system, nullptr);
    RecordingReceiver receiver;
    system->SetInputReceiver(&receiver, 77);
    // A new system already has the change bit raised, so it is cleared first to show that the
    // hand-over raises it.
    system->SetChangeFlags(0);
    system->HandOverInput(1, 2, 3);
    EXPECT_EQ(receiver.calls, 1);
    EXPECT_EQ(receiver.received[0], 1u);
    EXPECT_EQ(receiver.received[2], 3u);
    // The 77 registered with the receiver comes back as the second argument of Receive.
    EXPECT_EQ(receiver.receivedValue, 77u);
    EXPECT_EQ(system->ChangeFlags(), kLightingSystemChangePending);

    struct Step
    {
        uint64_t first, second;
        uint32_t flagsBefore;
        uint32_t flagsAfter;
    };
    // The stored id starts as all ones.
    const Step steps[] = {
        {~0ull, ~0ull, 0, 0},                           // same id: clear stays clear
        {~0ull, ~0ull, 0x5, 0x5},                       // same id: nothing else touched
        {~0ull, 0x1ull, 0, kLightingSystemChangePending}, // one word differs
        {~0ull, 0x1ull, 0, 0},                          // now stored
        {0x10ull, 0x1ull, 0x1, 0x1 | kLightingSystemChangePending},
    };
    // The steps depend on their order, since each compares with the id the one before left behind.
    // The third stores a second word of 1, the fourth repeats it and raises nothing, and the fifth
    // changes the first word and adds the change bit to the 0x1 already there.
    for (const Step& step : steps)
    {
        system->SetChangeFlags(step.flagsBefore);
        system->SetEnvironment(step.first, step.second);
        EXPECT_EQ(system->ChangeFlags(), step.flagsAfter);
        EXPECT_EQ(system->EnvironmentId().first, step.first);
        EXPECT_EQ(system->EnvironmentId().second, step.second);
    }
    HostLightingSystem::Release(system);

    LightingProbeSet* probes = LightingProbeSet::Create();
    ASSERT_NE(probes, nullptr);
    probes->SetEnvironment(4, 5);
    probes->SetEnvironment(4, 5);
    // The two 64-bit words split into 32-bit halves, low half first: 4 becomes 4, 0 and 5 becomes
    // 5, 0. Setting the same pair twice leaves the id as it was.
    EXPECT_EQ(probes->EnvironmentId(), LightingObjectId::FromWords(4, 0, 5, 0));
    LightingObject::Release(probes);
}
} // namespace
