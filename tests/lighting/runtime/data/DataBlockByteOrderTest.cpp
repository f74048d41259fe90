/*
 * Checks the conversion of data blocks between native and foreign byte order, along with the check
 * that guards it. BlockWriter fixtures supply the same block in both forms, so results are
 * compared with independently built bytes as well as by round trip. Mode 0 changes nothing, mode 1
 * goes from native to foreign and mode 2 comes back. A block that is truncated, or whose counts,
 * offsets or indices do not fit, must be refused with its bytes untouched and a single report.
 */
#include "DataBlockFixtures.h"
#include "LightingErrorReports.h"

#include "lighting/runtime/data/LightingBlockBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace DataBlockFixtures
{
namespace
{

struct DataBlockByteOrder : ErrorReports
{
};

// Converts the block in place, so callers keep the writer's bytes as the reference. "Test" is the
// label that the report text is later searched for.
bool ConvertCopy(AlignedBlock& block, uint16_t type, int32_t mode)
{
    return ConvertDataBlockBytes(mode, type, block.Data(), block.size, "Test");
}

TEST_F(DataBlockByteOrder, EveryBlockTypeConvertsExactlyItsFieldsAndRoundTrips)
{
    for (const BlockWriter& w : EveryConvertedBlock())
    {
        SCOPED_TRACE(w.type);
        // The check takes native bytes and returns null for a sound block, otherwise a text
        // describing the fault.
        const char* fault = CheckDataBlockBytes(w.type, w.Bytes().data(), int32_t(w.Size()));
        EXPECT_EQ(fault, nullptr) << fault;

        AlignedBlock block(w.Bytes());
        // The same block passes through modes 0, 1 and 2 in turn, so each step starts from the
        // bytes the previous one was shown to leave.
        EXPECT_TRUE(ConvertCopy(block, w.type, 0));
        EXPECT_EQ(block.Bytes(), w.Bytes());

        // The foreign bytes are the writer's own: every swapped field reversed,
        // every nc byte, pad and unconverted word as it was.
        EXPECT_TRUE(ConvertCopy(block, w.type, 1));
        EXPECT_EQ(block.Bytes(), w.Foreign());

        // Mode 2 reads its counts only after converting them: in the foreign
        // form they are other numbers entirely.
        EXPECT_TRUE(ConvertCopy(block, w.type, 2));
        EXPECT_EQ(block.Bytes(), w.Bytes());
    }
    EXPECT_TRUE(Texts().empty());
}

TEST_F(DataBlockByteOrder, ForeignBlocksComeInThroughModeTwo)
{
    for (const BlockWriter& w : EveryConvertedBlock())
    {
        SCOPED_TRACE(w.type);
        // Starts from the writer's foreign bytes, not from the output of mode 1, so an error made
        // alike in both directions cannot cancel itself out.
        AlignedBlock block(w.Foreign());
        EXPECT_TRUE(ConvertCopy(block, w.type, 2));
        EXPECT_EQ(block.Bytes(), w.Bytes());
    }
}

TEST_F(DataBlockByteOrder, TypesWithoutConversionAreLeftAlone)
{
    // The content does not belong to the types below. That is harmless because the bytes of these
    // types are neither checked nor changed.
    const BlockWriter sample = RadiosityLikeBlock(1);
    for (uint16_t type : {0, 2, 3, 7, 9, 12, 13, 14, 16, 21, 25, 26, 28, 300})
    {
        SCOPED_TRACE(type);
        AlignedBlock block(sample.Bytes());
        // Having nothing to convert counts as success, not as a refusal.
        EXPECT_TRUE(ConvertCopy(block, type, 1));
        EXPECT_EQ(block.Bytes(), sample.Bytes());
        EXPECT_EQ(CheckDataBlockBytes(type, block.Data(), block.size), nullptr);
    }
}

TEST_F(DataBlockByteOrder, EveryTruncationIsRefusedAndLeftUnconverted)
{
    for (const BlockWriter& w : EveryConvertedBlock())
    {
        // The octree without nodes ends in bytes nothing reads.
        if (w.type == 17 && (w.Read32(8) & 0xFFFF) == 0)
            continue;
        SCOPED_TRACE(w.type);
        // Covers each shorter length from one byte up to one less than the full size, so the cut
        // falls inside headers, tables and payloads alike.
        for (size_t size = 1; size < w.Size(); ++size)
        {
            std::vector<uint8_t> cut(w.Bytes().begin(), w.Bytes().begin() + ptrdiff_t(size));
            AlignedBlock block(cut);
            ASSERT_NE(CheckDataBlockBytes(w.type, block.Data(), int32_t(size)), nullptr) << size;
            // Emptied just before the conversion, so the count of one below belongs to that call.
            Texts().clear();
            ASSERT_FALSE(ConvertCopy(block, w.type, 1)) << size;
            // Nothing may be swapped before the whole block has been checked. A half converted
            // block could be read in neither byte order.
            ASSERT_EQ(block.Bytes(), cut) << size;
            ASSERT_EQ(Texts().size(), 1u) << size;
        }
    }
}

// One way to spoil a valid block: value is written at byte offset at, over 2 or 4 bytes as width
// says. A 2-byte write can also set two neighbouring byte fields together, as the hierarchy rows
// do at 216 and 217.
struct Damage
{
    const char* what;
    BlockWriter (*make)();
    size_t at;
    uint32_t value;
    int width;
};

// The table stores plain functions without parameters, so fixtures that take an argument are
// wrapped here.
BlockWriter Radiosity() { return RadiosityLikeBlock(1); }
BlockWriter OctreeWithNodes() { return ProbeOctreeBlock(true); }
BlockWriter OctreeWithoutNodes() { return ProbeOctreeBlock(false); }

// Offsets of the first entry, record or node in the fixtures above.
const Damage kDamage[] = {
    {"entry count beyond the block", Radiosity, 8, 0x40000000u, 4},
    {"payload offset beyond the block", Radiosity, 32 + 16, 0x7FFFFFF0u, 4},
    {"id count beyond the block", Radiosity, 12, 1000, 4},
    {"point records beyond the block", InputCoreBlock, 36, 4000, 4},
    {"cluster boxes run backwards", InputCoreBlock, 52, 4000, 4},
    {"cluster table beyond the block", InputCoreBlock, 68, 0xFFFFFFF0u, 4},
    {"clusters hold fewer points than counted", InputCoreBlock, 36, 9, 4},
    // The cluster table at 200: leaf count, parent count, then the leaf byte
    // and the parent's child count at 216 and 217.
    {"hierarchy parents beyond the block", InputCoreBlock, 200 + 12, 1000, 4},
    {"hierarchy children past the leaves and parents", InputCoreBlock, 216, 0x0301, 2},
    {"hierarchy weights beyond the block", InputCoreBlock, 216, 0x0201, 2},
    {"probe payload offset beyond the block", ProbeDataBlock, 16 + 12, 0x10000000u, 4},
    {"probe array length beyond the block", ProbeDataBlock, 16 + 4, 0xFFF0, 2},
    {"id table entry count", IdTableBlock, 8, 0x01000000u, 4},
    {"octree child points back to its parent", OctreeWithNodes, 52 + 36 * 3 + 32, 0, 2},
    {"octree child past the last node", OctreeWithNodes, 52 + 36 * 3 + 32, 2, 2},
    {"octree corner past the derived probes", OctreeWithNodes, 52, 5, 4},
    {"derived probe refers to itself", OctreeWithNodes, 52 + 576 + 12, 4, 4},
    {"root corner past the probes", OctreeWithoutNodes, 52 + 4, 3, 4},
    {"grid coefficients beyond the block", ProbeGridBlock, 8, 0x00100000u, 4},
    {"grid cells beyond the block", GridVisibilityBlock, 8, 0x00100000u, 4},
    {"octree visibility records", OctreeVisibilityBlock, 8, 0x00100000u, 4},
    {"vector count", [] { return VectorBlock(22); }, 0, 4, 4},
    {"link counts above the links", TexelSamplingBlock, 32, 3, 2},
    {"target index past the targets", TexelSamplingBlock, 32 + 16 + 32 + 4, 3, 4},
    {"range starts decrease", TexelSamplingBlock, 32 + 16 + 32 + 32 + 8, 0, 4},
    {"material index past the materials", MaterialCoreBlock, 40 + 24 + 4 + 2, 3, 2},
    {"material links beyond the block", MaterialCoreBlock, 40 + 24, 0xF000, 2},
    {"extension records beyond the block", MaterialExtensionBlock, 28, 50, 4},
    {"group data beyond the block", SolveTableBlock, 16 + 8, 0x00FFFFFFu, 4},
    {"per-input entry counts above the entries", SolveTableBlock, 108, 4, 2},
    {"fewer input slots than inputs", SolveTableBlock, 16 + 4, 1, 2},
    {"index block node count", IndexBlock, 48, 0x00100000u, 4},
    {"index block system count", IndexBlock, 44, 3, 4},
};

TEST_F(DataBlockByteOrder, DamagedCountsOffsetsAndIndicesAreRefusedWithOneReport)
{
    for (const Damage& d : kDamage)
    {
        SCOPED_TRACE(d.what);
        // Built anew for each row, so one row's damage does not carry over to the next.
        BlockWriter w = d.make();
        if (d.width == 2)
            w.Patch16(d.at, uint16_t(d.value));
        else
            w.Patch32(d.at, d.value);
        // The damaged block keeps its full size, so the refusal has to come from the changed value
        // itself.
        EXPECT_NE(CheckDataBlockBytes(w.type, w.Bytes().data(), int32_t(w.Size())), nullptr);

        for (int32_t mode : {1, 2})
        {
            // Each mode gets the damage in the byte order it expects as input: native for mode 1,
            // foreign for mode 2.
            const std::vector<uint8_t> before = mode == 1 ? w.Bytes() : w.Foreign();
            AlignedBlock block(before);
            Texts().clear();
            EXPECT_FALSE(ConvertCopy(block, w.type, mode));
            // In mode 2 the counts have to be converted to be judged, yet a refusal must still
            // leave the foreign bytes as they came.
            EXPECT_EQ(block.Bytes(), before);
            ASSERT_EQ(Texts().size(), 1u);
            // The caller's label has to appear in the report, so that a refused block can be
            // traced to its source.
            EXPECT_NE(Texts()[0].find("Test"), std::string::npos) << Texts()[0];
        }
    }
}

TEST_F(DataBlockByteOrder, IndexBlockStepsConvertHeaderAndBodyApart)
{
    const BlockWriter w = IndexBlock();
    AlignedBlock block(w.Bytes());
    // Mode 1: body first (its counts still readable), then the header.
    EXPECT_TRUE(ConvertIndexBlockBodyBytes(1, block.Data(), block.size, "Test"));
    // The two steps together must equal the foreign form of the whole block, so neither may skip a
    // field or swap one twice.
    EXPECT_TRUE(ConvertIndexBlockHeaderBytes(1, block.Data(), block.size, "Test"));
    EXPECT_EQ(block.Bytes(), w.Foreign());
    // The order is reversed on the way back: the body step takes its counts from the header, which
    // therefore has to be native first.
    EXPECT_TRUE(ConvertIndexBlockHeaderBytes(2, block.Data(), block.size, "Test"));
    EXPECT_TRUE(ConvertIndexBlockBodyBytes(2, block.Data(), block.size, "Test"));
    EXPECT_EQ(block.Bytes(), w.Bytes());
    // The ids sit after the five texel records padded to eight.
    EXPECT_EQ(block.Data()[80 + 32 + 32], 0x08);
    // A body whose header is still foreign has counts far outside the block.
    EXPECT_TRUE(ConvertIndexBlockHeaderBytes(1, block.Data(), block.size, "Test"));
    // The header is foreign again while the body is still native. This mixed state is what the
    // refused call must preserve.
    const std::vector<uint8_t> half = block.Bytes();
    EXPECT_FALSE(ConvertIndexBlockBodyBytes(2, block.Data(), block.size, "Test"));
    EXPECT_EQ(block.Bytes(), half);
    // The list is not cleared in this test, so a count of one also shows that the successful steps
    // above reported nothing.
    EXPECT_EQ(Texts().size(), 1u);
}

} // namespace
} // namespace DataBlockFixtures
