/*
 * Exercises how a block's list of input ids is counted, read and matched against lighting buffers,
 * and how inputs are judged settled. ListBlock writes a raw block whose list position depends on
 * its type, and SmallBuffer makes a buffer with a chosen id and root change. The later tests go
 * through radiosity and probe set objects, whose blocks must pass a header check before their
 * lists are used. Report counts are part of the expected results, so the list of kinds is cleared
 * wherever a count starts afresh.
 */
#include "KernelReports.h"

#include "lighting/kernels/InputSystems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using InputSystemsTest = KernelReports;

// A block of the given type with n entries and the ids as its input list.
struct ListBlock
{
    std::vector<uint32_t> words;
    DataBlockRef ref;

    ListBlock(uint16_t type, uint32_t entries, const std::vector<SystemId>& ids)
    {
        // Types 1 and 10 have a 32-byte header and 32 bytes per entry before the ids, the others
        // 16 and 16. With two entries the list starts at byte 96 or 48.
        const bool wide = type == 1 || type == 10;
        const uint32_t first = wide ? 32 + 32 * entries : 16 + 16 * entries;
        // Each id takes 16 bytes in the list, and 4 more bytes per id follow after the whole list.
        const uint32_t size = first + 20 * uint32_t(ids.size());
        words.assign(size / 4, 0);
        words[2] = entries;
        if (type == 5)
            words[3] = uint32_t(ids.size()) | 0xABCD0000u; // only the low 16 bits count
        else
            words[3] = uint32_t(ids.size());
        std::memcpy(reinterpret_cast<uint8_t*>(words.data()) + first, ids.data(), 16 * ids.size());
        ref.data = words.data();
        ref.byteSize = int32_t(size);
        ref.blockType = type;
    }
    // The vector owns the bytes, so the ref lets go of them before either member is destroyed.
    ~ListBlock() { ref.data = nullptr; }
};

struct alignas(16) SmallBuffer
{
    uint8_t bytes[32 + 16 * 4] = {};
    LightingBuffer* Make(SystemId id, float rootChange = 0.0f)
    {
        LightingBuffer* b = InitValueBuffer(bytes, id, 2, 0);
        b->byteSize = sizeof(bytes);
        const float root[4] = {0, 0, 0, rootChange};
        // The fourth float of this entry decides whether the buffer counts as settled: 0 does, 0.5
        // does not.
        WriteLightingEntry(*b, 2, root);
        return b;
    }
};
} // namespace

TEST_F(InputSystemsTest, CountsAndIdsFollowEachLayout)
{
    const std::vector<SystemId> ids = {{1, 1}, {2, 2}, {3, 3}};
    for (uint16_t type : {uint16_t(1), uint16_t(10), uint16_t(5), uint16_t(24)})
    {
        ListBlock block(type, 2, ids);
        EXPECT_EQ(GetInputCount(&block.ref), 3) << type;
        SystemId id;
        EXPECT_EQ(*GetInputId(&id, &block.ref, 2), (SystemId{3, 3})) << type;
        EXPECT_EQ(ErrorCount(), 0);
        // Index 3 equals the count, so it is the first one refused, and the refusal reports one
        // error.
        EXPECT_EQ(*GetInputId(&id, &block.ref, 3), InvalidSystemId);
        EXPECT_EQ(ErrorCount(), 1);
        Kinds().clear();
    }
    ListBlock wide(1, 0, ids);
    wide.words[3] = 0x00010003u; // all 32 bits count for a radiosity block
    EXPECT_EQ(GetInputCount(&wide.ref), 0x00010003);
    ListBlock other(7, 0, ids);
    SystemId id;
    EXPECT_EQ(GetInputCount(&other.ref), -1);
    EXPECT_EQ(*GetInputId(&id, &other.ref, 0), InvalidSystemId);
    EXPECT_EQ(GetInputCount(nullptr), -1);
    // A list longer than its block reads no id past the block.
    EXPECT_EQ(*GetInputId(&id, &wide.ref, 5), InvalidSystemId);
    EXPECT_EQ(ErrorCount(), 1);
}

TEST_F(InputSystemsTest, AssignTakesTheEarlierOfEqualIdsAndNullsUnknownOnes)
{
    ListBlock block(24, 1, {{1, 1}, {9, 9}});
    SmallBuffer m0, m1, m2;
    LightingBuffer* early = m0.Make({1, 1});
    LightingBuffer* late = m1.Make({1, 1});
    LightingBuffer* stranger = m2.Make({5, 5});
    // Null candidates are allowed and skipped.
    LightingBuffer* candidates[4] = {nullptr, early, stranger, late};
    LightingBuffer* out[2] = {stranger, stranger};
    // The caller keeps this value between calls; it is how a repeated candidate list is
    // recognised.
    uint32_t state = 0;
    EXPECT_TRUE(AssignProbeSetInputs(&block.ref, candidates, 4, out, &state));
    EXPECT_EQ(out[0], early);
    EXPECT_EQ(out[1], nullptr);

    // The same list again: the output stays as the caller left it.
    out[0] = stranger;
    EXPECT_TRUE(AssignProbeSetInputs(&block.ref, candidates, 4, out, &state));
    EXPECT_EQ(out[0], stranger);
    // The two buffers of one id trade places: matched again.
    LightingBuffer* swapped[4] = {nullptr, late, stranger, early};
    EXPECT_TRUE(AssignProbeSetInputs(&block.ref, swapped, 4, out, &state));
    EXPECT_EQ(out[0], late);
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(InputSystemsTest, CheckedAssignRefusesMissingListsAndArguments)
{
    ListBlock block(5, 1, {{1, 1}});
    ListBlock noList(3, 1, {{1, 1}});
    LightingBuffer* out[1] = {};
    uint32_t state = 0;
    // Three separate refusals, one error each: a block type without an input list, a null
    // candidate array with a count of 2, and a null output array. A null candidate array is fine
    // when the count is 0, as the last call shows.
    EXPECT_FALSE(AssignProbeSetInputs(&noList.ref, nullptr, 0, out, &state));
    EXPECT_FALSE(AssignProbeSetInputs(&block.ref, nullptr, 2, out, &state));
    EXPECT_FALSE(AssignProbeSetInputs(&block.ref, nullptr, 0, nullptr, &state));
    EXPECT_EQ(ErrorCount(), 3);
    EXPECT_TRUE(AssignProbeSetInputs(&block.ref, nullptr, 0, out, &state));
}

TEST_F(InputSystemsTest, InputsSettleWithTheirRootsAndTheExtraBuffer)
{
    SmallBuffer m0, m1;
    LightingBuffer* calm = m0.Make({1, 1}, 0.0f);
    LightingBuffer* moving = m1.Make({2, 2}, 0.5f);
    // A null input does not keep the list from being settled.
    LightingBuffer* list[2] = {calm, nullptr};
    EXPECT_TRUE(AreInputsSettled(list, 2, nullptr));
    EXPECT_FALSE(AreInputsSettled(list, 2, moving));
    list[1] = moving;
    EXPECT_FALSE(AreInputsSettled(list, 2, calm));
    EXPECT_TRUE(IsBufferSettledForwarder(calm));
    // With no buffers to mix in, the hash is the seed itself.
    EXPECT_EQ(HashInputIds(list, 0, 17), 17u);
}

namespace
{
uint32_t InputMagic(char last)
{
    // The first character lands in the lowest byte. The cast through uint8_t keeps a negative char
    // from spreading sign bits over the other three.
    return uint32_t('Q') | uint32_t('X') << 8 | uint32_t('S') << 16 | uint32_t(uint8_t(last)) << 24;
}
} // namespace

TEST_F(InputSystemsTest, ObjectFormsCheckTheirObjectFirst)
{
    ListBlock radiosityBlock(1, 1, {{4, 4}, {6, 6}});
    radiosityBlock.words[0] = InputMagic('G');
    radiosityBlock.words[1] = 37;
    RadiosityCore radiosity;
    // The copied ref points at the same words, so the later change to words[1] is seen through the
    // object.
    radiosity.radiosityBlock = radiosityBlock.ref;
    SystemId id;
    EXPECT_EQ(GetRadiosityInputCount(&radiosity), 2);
    EXPECT_EQ(*GetRadiosityInputId(&id, &radiosity, 1), (SystemId{6, 6}));
    SmallBuffer m0;
    LightingBuffer* six = m0.Make({6, 6});
    LightingBuffer* out[2] = {six, six};
    uint32_t state = 0;
    EXPECT_TRUE(AssignRadiosityInputsValidated(&state, &radiosity, &six, 1, out));
    // No candidate has id {4, 4}, so its slot is overwritten with null although the call succeeds.
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], six);
    EXPECT_EQ(ErrorCount(), 0);
    // The block now fails its header check, and each of the three calls below reports one error of
    // its own.
    radiosityBlock.words[1] = 36;
    EXPECT_EQ(GetRadiosityInputCount(&radiosity), -1);
    EXPECT_EQ(*GetRadiosityInputId(&id, &radiosity, 1), InvalidSystemId);
    EXPECT_FALSE(AssignRadiosityInputsValidated(&state, &radiosity, &six, 1, out));
    EXPECT_EQ(ErrorCount(), 3);
    radiosity.radiosityBlock.data = nullptr;

    // The probe data's list while it passes, then the solve table's.
    ListBlock probeData(5, 0, {{1, 0}});
    ListBlock solveTable(24, 0, {{2, 0}, {3, 0}});
    probeData.words[0] = solveTable.words[0] = InputMagic('H');
    probeData.words[1] = solveTable.words[1] = 30;
    ProbeSetCore probeSet;
    probeSet.probeData = probeData.ref;
    probeSet.solveTable = solveTable.ref;
    Kinds().clear();
    EXPECT_EQ(GetProbeSetInputCount(&probeSet), 1);
    EXPECT_EQ(*GetProbeSetInputId(&id, &probeSet, 0), (SystemId{1, 0}));
    // The differing list lengths, one id against two, show which block answered. Once both blocks
    // fail, there is no list left and the count is -1.
    probeData.words[1] = 29;
    EXPECT_EQ(GetProbeSetInputCount(&probeSet), 2);
    EXPECT_EQ(*GetProbeSetInputId(&id, &probeSet, 1), (SystemId{3, 0}));
    solveTable.words[1] = 29;
    EXPECT_EQ(GetProbeSetInputCount(&probeSet), -1);
    EXPECT_EQ(*GetProbeSetInputId(&id, &probeSet, 0), InvalidSystemId);
    probeSet.probeData.data = probeSet.solveTable.data = nullptr;
}
