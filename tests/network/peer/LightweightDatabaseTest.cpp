/*
 * Checks that database tables and single-cell updates survive a trip through BitStream, and that
 * damaged input is refused. A table goes out as a version, its columns with name and type, then
 * its rows, each with an id and one cell per column. The refusal tests build such streams by hand,
 * field by field in that order, so a change to the layout has to be made here too.
 */
#include "network/peer/LightweightDatabase.h"

#include "network/peer/StringCompressor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

DatabaseTable MakeHostTable()
{
    DatabaseTable table;
    table.columns = {{String("players"), DatabaseCellType::Numeric},
                     {String("title"), DatabaseCellType::Text},
                     {String("addresses"), DatabaseCellType::Binary}};
    DatabaseTable::Row full;
    full.rowId = 17;
    full.cells.resize(3);
    full.cells[0].SetNumeric(4.5);
    full.cells[1].SetText(String("Grand prix"));
    const uint8_t bytes[3] = {1, 0, 255};
    full.cells[2].SetBinary(bytes, 3);
    DatabaseTable::Row sparse;
    sparse.rowId = 18;
    sparse.cells.resize(3);
    // Storing an empty text still clears isEmpty, while the two cells never set keep it; that is
    // how an empty value differs from none.
    sparse.cells[1].SetText(String());
    table.rows = {full, sparse};
    return table;
}

} // namespace

TEST(LightweightDatabase, TablesRoundTripAndCutTablesAreRefused)
{
    BitStream stream;
    MakeHostTable().Serialize(stream);
    DatabaseTable read;
    BitStream input(stream.GetData(), stream.GetBytesUsed());
    ASSERT_TRUE(read.Deserialize(input));
    ASSERT_EQ(read.columns.size(), 3u);
    EXPECT_EQ(read.columns[2].name, "addresses");
    EXPECT_EQ(read.columns[2].type, DatabaseCellType::Binary);
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.rows[0].rowId, 17u);
    EXPECT_EQ(read.rows[0].cells[0].numeric, 4.5);
    EXPECT_EQ(read.rows[0].cells[1].text, "Grand prix");
    EXPECT_EQ(std::vector<uint8_t>(read.rows[0].cells[2].binary.begin(), read.rows[0].cells[2].binary.end()),
              (std::vector<uint8_t>{1, 0, 255}));
    EXPECT_TRUE(read.rows[1].cells[0].isEmpty);
    EXPECT_FALSE(read.rows[1].cells[1].isEmpty) << "an empty text is a value";
    EXPECT_TRUE(read.rows[1].cells[2].isEmpty);

    // Adding to length rather than subtracting from the size avoids unsigned wrap-around. With 10
    // bytes the lengths run from 0 to 8, so each cut loses at least two bytes.
    for (uint32_t length = 0; length + 1 < stream.GetBytesUsed(); ++length)
    {
        SCOPED_TRACE(length);
        BitStream cut(stream.GetData(), length);
        DatabaseTable partial;
        EXPECT_FALSE(partial.Deserialize(cut));
        EXPECT_TRUE(partial.columns.empty());
        EXPECT_TRUE(partial.rows.empty());
    }
}

TEST(LightweightDatabase, CountsAndLengthsBeyondTheBytesLeftAreRefused)
{
    // Another version; a column count, a row count and a block length that
    // the bytes left cannot hold (nothing of that size is made).
    BitStream version;
    // Zero columns and zero rows would otherwise make a valid empty table, so the version alone
    // gets this one refused.
    version.Write(uint8_t(kDatabaseTableVersion + 1));
    version.Write(uint16_t(0));
    version.Write(uint32_t(0));
    BitStream columns;
    columns.Write(kDatabaseTableVersion);
    columns.Write(uint16_t(0xFFFF));
    BitStream rows;
    rows.Write(kDatabaseTableVersion);
    rows.Write(uint16_t(0));
    rows.Write(uint32_t(0xFFFFFFFF));
    BitStream block;
    block.Write(kDatabaseTableVersion);
    block.Write(uint16_t(1));
    WriteCompressedString(block, String("addresses"));
    block.Write(uint8_t(DatabaseCellType::Binary));
    block.Write(uint32_t(1));
    block.Write(uint32_t(1));
    // False marks the cell as not empty, so the reader goes on to a block length with no bytes
    // behind it.
    block.Write(false);
    block.Write(uint32_t(0x7FFFFFFF));
    for (BitStream* stream : {&version, &columns, &rows, &block})
    {
        BitStream input(stream->GetData(), stream->GetBytesUsed());
        DatabaseTable table;
        EXPECT_FALSE(table.Deserialize(input));
        EXPECT_TRUE(table.rows.empty());
    }
    // A column type past the three known ones.
    BitStream unknownType;
    unknownType.Write(kDatabaseTableVersion);
    unknownType.Write(uint16_t(1));
    WriteCompressedString(unknownType, String("x"));
    // With no rows, no cell is ever decoded by this type, so it has to be checked as the columns
    // are read.
    unknownType.Write(uint8_t(7));
    unknownType.Write(uint32_t(0));
    BitStream input(unknownType.GetData(), unknownType.GetBytesUsed());
    DatabaseTable table;
    EXPECT_FALSE(table.Deserialize(input));
}

// The update carries its column's name and type, so the reader can decode the cell without having
// the table.
TEST(LightweightDatabase, CellUpdatesRoundTripWithTheirColumn)
{
    DatabaseCellUpdate update;
    update.columnName = String("title");
    update.columnType = DatabaseCellType::Text;
    update.cell.SetText(String("night"));
    BitStream stream;
    WriteDatabaseCellUpdate(stream, update);
    DatabaseCellUpdate read;
    ASSERT_TRUE(ReadDatabaseCellUpdate(stream, read));
    EXPECT_EQ(read.columnName, "title");
    EXPECT_EQ(read.columnType, DatabaseCellType::Text);
    EXPECT_EQ(read.cell.text, "night");
}
