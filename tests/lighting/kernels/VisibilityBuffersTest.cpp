/*
 * Runs the caller-facing visibility buffer functions next to direct calls to the workspace and
 * blend kernels, and requires equal output bytes. A block is written from a ring plan, its working
 * size is queried, a workspace is laid out in Quad storage, and the update then needs that
 * workspace together with the block it was laid out for. The refusal cases check the return
 * values, the total of reported errors and, in places, that the output was left alone. The error
 * count runs on through a test until it is cleared.
 */
#include "../VisibilityBlockWriter.h"
#include "InputCoreFixture.h"
#include "KernelReports.h"

#include "lighting/kernels/VisibilityBuffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using namespace visibility_block_writer;
using lighting_data_builder::Block;
using lighting_data_builder::Quad;

using VisibilityBuffersTest = KernelReports;

// Views the block's bytes in place without copying, so the result is usable only while the Block
// lives.
const DirectionalVisibilityData* AsVisibility(const Block& b)
{
    return reinterpret_cast<const DirectionalVisibilityData*>(b.data());
}

// A cube map index block of n nodes.
struct NodeCubeMap
{
    // Owns the words that cubeMap.indexBlock points into. It must not be resized after
    // construction, or that pointer would dangle.
    std::vector<uint32_t> index;
    CubeMapCore cubeMap;
    explicit NodeCubeMap(uint32_t nodes) : index(20 + 4 * nodes, 0)
    {
        index[8] = kCubeMapIndexMagic;
        index[12] = nodes;
        cubeMap.id = SystemId{5, 6};
        cubeMap.indexBlock.data = index.data();
        // The vector counts 32-bit words but the block wants bytes: 11 nodes give 20 + 44 = 64
        // words, so 256 bytes.
        cubeMap.indexBlock.byteSize = int32_t(4 * index.size());
        cubeMap.indexBlock.blockType = 11;
    }
    // The words belong to the vector, so the borrowed pointer is cleared here, before the
    // destructors of the members run.
    ~NodeCubeMap() { cubeMap.indexBlock.data = nullptr; }
};

// Gives values 0 to 3, which fill two bits. Neighbouring cells differ, so a mixed-up index tends
// to show: c = 1, i = 2 gives 5 % 4 = 1, while c = 2, i = 1 gives 7 % 4 = 3.
uint32_t CellValue(uint32_t c, uint32_t i)
{
    return (c * 3 + i) % 4;
}

const float kDirection[4] = {0.3f, -0.8f, 0.5f, 0.0f};
} // namespace

// The count of five has to agree in three places: the fixture's entries, the plan and the byte
// target.
TEST_F(VisibilityBuffersTest, SystemBufferBlendsOneBytePerCluster)
{
    // Five clusters, two bits per cluster.
    InputCoreFixture system(std::vector<uint8_t>(5, 1));
    const Block block = WriteVisibilityBlock(PlanRings({2, 3, 2}, 4, 2, 5, CellValue));
    const VisibilityByteTarget target{5};
    const int32_t size = GetVisibilityBufferSize(&system.input, block.data());
    // Must stop the test on a mismatch: a refusal returns -1, which the size_t cast below would
    // turn into an enormous vector.
    ASSERT_EQ(size, int32_t(VisibilityWorkspace::GetSize(&target, AsVisibility(block))));

    // Adding one covers the remainder of the division: 100 bytes give 7 units of 16, and an exact
    // multiple gets one spare.
    std::vector<Quad> buffer(size_t(size) / 16 + 1);
    ASSERT_EQ(CreateVisibilityBuffer(buffer.data(), &system.input, block.data()),
              reinterpret_cast<VisibilityWorkspace*>(buffer.data()));
    // The prefill differs from the zeros in the reference output, so the two match only if old
    // contents do not leak into the result.
    std::vector<uint8_t> bytes(5, 0xEE);
    ASSERT_TRUE(UpdateVisibilityBuffer(kDirection, &system.input, block.data(), buffer.data(), bytes.data()));

    // The reference blend gets a workspace of its own, so it cannot pick up state left by the call
    // under test.
    std::vector<Quad> reference(buffer.size());
    VisibilityWorkspace* ws = VisibilityWorkspace::Init(reference.data(), &target, AsVisibility(block));
    std::vector<uint8_t> expected(5, 0);
    BlendVisibilityBytes(AsVisibility(block), &target, ws, expected.data(), kDirection);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(VisibilityBuffersTest, SystemFormsRefuseWithOneReport)
{
    InputCoreFixture system(std::vector<uint8_t>(5, 1));
    const Block block = WriteVisibilityBlock(PlanRings({2, 3, 2}, 4, 2, 5, CellValue));
    VisibilityPlan damagedPlan = PlanRings({2, 3, 2}, 4, 2, 5, CellValue);
    // Only the version differs from the good plan, so the refusal of this block comes down to that
    // field.
    damagedPlan.version = 3;
    const Block damaged = WriteVisibilityBlock(damagedPlan);
    // Built from an equal plan but held in separate storage. The refusal below therefore shows
    // that a buffer is tied to one particular block, not merely to a matching layout.
    const Block other = WriteVisibilityBlock(PlanRings({2, 3, 2}, 4, 2, 5, CellValue));
    std::vector<Quad> buffer(64), otherBuffer(64);
    ASSERT_TRUE(CreateVisibilityBuffer(buffer.data(), &system.input, block.data()));
    ASSERT_TRUE(CreateVisibilityBuffer(otherBuffer.data(), &system.input, other.data()));
    uint8_t bytes[8] = {};

    // Drops whatever the setup recorded, so the count of six covers just the six refused calls
    // that follow.
    Kinds().clear();
    EXPECT_EQ(GetVisibilityBufferSize(nullptr, block.data()), -1);
    EXPECT_EQ(GetVisibilityBufferSize(&system.input, damaged.data()), -1);
    EXPECT_EQ(CreateVisibilityBuffer(nullptr, &system.input, block.data()), nullptr);
    EXPECT_FALSE(UpdateVisibilityBuffer(kDirection, &system.input, block.data(), buffer.data(), nullptr));
    EXPECT_FALSE(UpdateVisibilityBuffer(kDirection, &system.input, block.data(), nullptr, bytes));
    // A buffer laid out for another block would be read against this one.
    EXPECT_FALSE(UpdateVisibilityBuffer(kDirection, &system.input, block.data(), otherBuffer.data(), bytes));
    EXPECT_EQ(ErrorCount(), 6);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(8, 0));
}

TEST_F(VisibilityBuffersTest, CubeMapStateNeedsOneBitPerNode)
{
    NodeCubeMap cube(11);
    // Values are limited to 0 and 1 so that each fits the one-bit format that the cube map path
    // needs.
    const Block bits = WriteVisibilityBlock(PlanRings({2, 3, 2}, 8, 2, 11, [](uint32_t c, uint32_t i) {
        return (c + i) % 2;
    }));
    // Same rings and node count, but with cell values up to 3. It serves only as the refused input
    // further down.
    const Block quarters = WriteVisibilityBlock(PlanRings({2, 3, 2}, 4, 2, 11, CellValue));
    const VisibilityBitTarget target{11};
    const int32_t size = GetVisibilityWorkSize(&cube.cubeMap, bits.data());
    ASSERT_EQ(size, int32_t(VisibilityWorkspace::GetSize(&target, AsVisibility(bits))));
    std::vector<Quad> state(size_t(size) / 16 + 1);
    ASSERT_TRUE(CreateVisibilityState(state.data(), &cube.cubeMap, bits.data()));
    std::vector<uint8_t> out(11, 0xEE);
    ASSERT_TRUE(ApplyVisibility(kDirection, &cube.cubeMap, bits.data(), state.data(), out.data()));

    std::vector<Quad> reference(state.size());
    VisibilityWorkspace* ws = VisibilityWorkspace::Init(reference.data(), &target, AsVisibility(bits));
    std::vector<uint8_t> expected(11, 0);
    BlendVisibilityBits(AsVisibility(bits), &target, ws, expected.data(), kDirection);
    EXPECT_EQ(out, expected);
    // Nothing is cleared after this point, so the zero here is what lets the final count of six
    // stand for the refusals alone.
    EXPECT_EQ(ErrorCount(), 0);

    // Refusals: data without the one-bit format, no index block, no output.
    NodeCubeMap noIndex(11);
    // The words stay owned by the vector, so dropping the pointer leaks nothing.
    noIndex.cubeMap.indexBlock.data = nullptr;
    noIndex.cubeMap.indexBlock.blockType = 0;
    EXPECT_EQ(GetVisibilityWorkSize(&cube.cubeMap, quarters.data()), -1);
    EXPECT_EQ(CreateVisibilityState(state.data(), &cube.cubeMap, quarters.data()), nullptr);
    EXPECT_EQ(GetVisibilityWorkSize(&noIndex.cubeMap, bits.data()), -1);
    EXPECT_EQ(CreateVisibilityState(nullptr, &cube.cubeMap, bits.data()), nullptr);
    EXPECT_FALSE(ApplyVisibility(kDirection, &cube.cubeMap, bits.data(), state.data(), nullptr));
    EXPECT_FALSE(ApplyVisibility(kDirection, &cube.cubeMap, bits.data(), nullptr, out.data()));
    EXPECT_EQ(ErrorCount(), 6);
}

TEST_F(VisibilityBuffersTest, BuffersMadeHerePassTheValidatorAndDamagedOnesAreRefused)
{
    InputCoreFixture system(std::vector<uint8_t>(5, 1));
    const Block block = WriteVisibilityBlock(PlanRings({2, 3, 2}, 4, 2, 5, CellValue));
    const Block other = WriteVisibilityBlock(PlanRings({2, 3, 2}, 4, 2, 5, CellValue));
    NodeCubeMap cube(11);
    const Block bits = WriteVisibilityBlock(PlanRings({2, 3, 2}, 8, 2, 11, [](uint32_t c, uint32_t i) {
        return (c + i) % 2;
    }));
    // State made for a cube map goes through the same validator as the system buffers in the loop
    // below.
    std::vector<Quad> state(64);
    ASSERT_TRUE(CreateVisibilityState(state.data(), &cube.cubeMap, bits.data()));
    EXPECT_TRUE(ValidateVisibilityBuffer(state.data(), "test"));

    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture; the second block reaches them
        // as a parameter instead.
        void (*damage)(VisibilityWorkspace&, const Block& other);
    };
    // The first entry is the control: it changes nothing and must still succeed, which shows that
    // the other refusals come from the damage.
    const Case cases[] = {
        {"intact", [](VisibilityWorkspace&, const Block&) {}},
        {"magic copy cleared", [](VisibilityWorkspace& ws, const Block&) { ws.magic = 0; }},
        {"slots too small for the clusters", [](VisibilityWorkspace& ws, const Block&) { ws.slotSize = 1; }},
        {"made for another block",
         [](VisibilityWorkspace& ws, const Block& o) { VisibilityWorkspace::Init(&ws, 5, AsVisibility(o)); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh buffer that passes the validator, so damage does not carry
        // over.
        std::vector<Quad> buffer(64);
        ASSERT_TRUE(CreateVisibilityBuffer(buffer.data(), &system.input, block.data()));
        EXPECT_TRUE(ValidateVisibilityBuffer(buffer.data(), "test"));
        c.damage(*reinterpret_cast<VisibilityWorkspace*>(buffer.data()), other);
        // The expectation hangs on this name, so renaming the control case means changing both
        // strings.
        const bool intact = std::strcmp(c.name, "intact") == 0;
        Kinds().clear();
        std::vector<uint8_t> bytes(5, 0xEE);
        EXPECT_EQ(UpdateVisibilityBuffer(kDirection, &system.input, block.data(), buffer.data(), bytes.data()), intact);
        EXPECT_EQ(ErrorCount(), intact ? 0 : 1);
        if (!intact)
        {
            // The prefill survives, so a refused update has written nothing to the output, not
            // even part of it.
            EXPECT_EQ(bytes, std::vector<uint8_t>(5, 0xEE));
        }
    }
}
