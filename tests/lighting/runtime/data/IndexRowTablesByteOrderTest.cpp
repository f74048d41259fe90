/*
 * Converts a type 11 data block to the foreign byte order and back, and compares the bytes with
 * what the writer recorded. IndexBlockWithRowTables builds the one layout that both tests use, and
 * its writer yields it in either order through Bytes and Foreign. The first test expects a full
 * round trip without an error report, the second expects a shortened block to convert up to its
 * tables and no further.
 */
#include "DataBlockFixtures.h"
#include "LightingErrorReports.h"

#include "lighting/runtime/data/LightingBlockBytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace DataBlockFixtures
{
namespace
{

struct IndexRowTablesByteOrder : ErrorReports
{
};

// Two rows over two nodes and three texel records, one referenced system,
// then the row, node and history tables.
BlockWriter IndexBlockWithRowTables()
{
    BlockWriter w;
    w.type = 11;
    const uint32_t systems = 1, nodes = 2, texels = 3, rows = 2;
    for (int k = 0; k < 8; ++k)
        w.F32(float(k) + 0.5f);
    w.U32(Magic("QXSI")), w.U32(Word(1)), w.U32(2), w.U32(systems), w.U32(nodes), w.U32(texels), w.U32(rows);
    for (int k = 15; k <= 18; ++k)
        w.U32(Word(k));
    w.Nc(4);
    for (uint32_t n = 0; n < nodes; ++n)
    {
        w.Nc(8);
        for (int k = 0; k < 4; ++k)
            w.U16(Half(k + 4 * n));
    }
    for (uint32_t t = 0; t < texels; ++t)
        w.U16(Half(t)), w.U16(Half(20 + t));
    w.Nc(4);
    w.Id(0x0102030405060708ull, 0x1112131415161718ull);
    for (int k = 0; k < 8; ++k)
        w.F32(float(k) * 0.25f);
    // These eight words are the last 32 bytes of the block, and the second test counts back over
    // them. 0x00010203 has four different bytes, so a missed swap shows, while 0 and 0xFFFFFFFF
    // look the same in both orders.
    for (uint32_t v : {0u, 1u, 2u, 0u, 2u, 3u, 0xFFFFFFFFu, 0x00010203u})
        w.U32(v);
    return w;
}

TEST_F(IndexRowTablesByteOrder, TheRowNodeAndHistoryTablesConvertAndRoundTrip)
{
    const BlockWriter w = IndexBlockWithRowTables();
    AlignedBlock block(w.Bytes());
    ASSERT_TRUE(ConvertDataBlockBytes(1, 11, block.Data(), block.size, "Test"));
    EXPECT_EQ(block.Bytes(), w.Foreign());
    ASSERT_TRUE(ConvertDataBlockBytes(2, 11, block.Data(), block.size, "Test"));
    EXPECT_EQ(block.Bytes(), w.Bytes());
    EXPECT_TRUE(Texts().empty());
}

TEST_F(IndexRowTablesByteOrder, ABlockWithoutRoomForTheTablesKeepsWhatFollowsItsVectors)
{
    const BlockWriter w = IndexBlockWithRowTables();
    std::vector<uint8_t> bytes = w.Bytes();
    bytes.resize(bytes.size() - 4);
    const std::vector<uint8_t> foreign = w.Foreign();
    AlignedBlock block(bytes);
    ASSERT_TRUE(ConvertDataBlockBytes(1, 11, block.Data(), block.size, "Test"));
    const std::vector<uint8_t> got = block.Bytes();
    // The tables took 32 bytes and 4 were cut, so the seven words left start 28 bytes before the
    // end.
    const long tables = long(bytes.size()) - 7 * 4;
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + tables),
              std::vector<uint8_t>(foreign.begin(), foreign.begin() + tables));
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + tables, got.end()), std::vector<uint8_t>(bytes.begin() + tables, bytes.end()));
}

} // namespace
} // namespace DataBlockFixtures
