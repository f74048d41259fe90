/*
 * Encodes and decodes typed cells and whole tables on a bit stream, and builds the client's table
 * requests. Writers and readers come in pairs that must handle the same fields in the same order,
 * because the stream carries no field names. A cell's type is not stored with its value: it comes
 * from the table's column or from the update's type byte, so that has to be read first. The
 * request builders share the code for the table name and password and hand the finished stream to
 * the attached peer.
 */
#include "network/peer/LightweightDatabase.h"

#include "network/peer/StringCompressor.h"

#include <cstring>

namespace
{

// A null text counts as length 0, and a longer one is cut to the limit: a 70-byte column name is
// written as its first 64 bytes. The readers pass the same limits to ReadCompressedString, so
// change both sides together.
uint32_t DatabaseTextLength(const char* text, uint32_t limit)
{
    if (!text)
        return 0;
    const size_t length = std::strlen(text);
    return length > limit ? limit : uint32_t(length);
}

} // namespace

// The cell does not record which kind of value it holds, so type must match how it was filled. A
// cell set with SetText but written as Numeric would send 0, because SetText clears the number.
void WriteDatabaseCell(BitStream& stream, const DatabaseCell& cell, DatabaseCellType type)
{
    stream.Write(cell.isEmpty);
    if (cell.isEmpty)
        return;
    switch (type)
    {
    case DatabaseCellType::Numeric:
    {
        // Copies the double's bit pattern, not a converted value, so that the reader's opposite
        // copy gives back the same number.
        uint64_t bits;
        std::memcpy(&bits, &cell.numeric, sizeof bits);
        stream.Write(bits);
        return;
    }
    case DatabaseCellType::Text:
        stream.WriteLengthPrefixed(cell.text.data(), uint32_t(cell.text.size()));
        return;
    case DatabaseCellType::Binary:
        stream.Write(uint32_t(cell.binary.size()));
        if (!cell.binary.empty())
            stream.WriteBytes(cell.binary.data(), uint32_t(cell.binary.size()));
        return;
    }
}

bool ReadDatabaseCell(BitStream& stream, DatabaseCell& cell, DatabaseCellType type)
{
    // Without this, an empty cell, or a read that fails before its value is set, would leave the
    // previous contents in a reused cell.
    cell.Clear();
    bool empty = true;
    if (!stream.Read(empty))
        return false;
    if (empty)
        return true;
    switch (type)
    {
    case DatabaseCellType::Numeric:
    {
        uint64_t bits = 0;
        if (!stream.Read(bits))
            return false;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        cell.SetNumeric(value);
        return true;
    }
    case DatabaseCellType::Text:
    {
        String text;
        if (!stream.ReadLengthPrefixed(text))
            return false;
        cell.SetText(text);
        return true;
    }
    case DatabaseCellType::Binary:
    {
        uint32_t length = 0;
        // The length is checked before the resize, so a false length cannot cause an allocation
        // larger than the data left. The product is taken in 64 bits: a length of 0x20000000 times
        // 8 would wrap to 0 in 32 bits and pass.
        if (!stream.Read(length) || uint64_t(length) * 8 > stream.GetUnreadBits())
            return false;
        cell.Clear();
        cell.isEmpty = false;
        cell.binary.resize(length);
        // A block of length 0 is a valid value, distinct from an empty cell: isEmpty is already
        // false and there are no bytes to read.
        return length == 0 || stream.ReadBytes(cell.binary.data(), length);
    }
    }
    // Reached only with a type outside the enumeration. The callers here reject such type bytes
    // before they cast them.
    return false;
}

void WriteDatabaseCellUpdate(BitStream& stream, const DatabaseCellUpdate& update)
{
    WriteCompressedString(stream, update.columnName.data(),
                          DatabaseTextLength(update.columnName.c_str(), kDatabaseColumnNameLength));
    stream.Write(uint8_t(update.columnType));
    WriteDatabaseCell(stream, update.cell, update.columnType);
}

bool ReadDatabaseCellUpdate(BitStream& stream, DatabaseCellUpdate& update)
{
    uint8_t type = 0;
    // The type byte is checked before the cast, so a value of 3 or more fails here and the old
    // columnType stays as it was.
    if (!ReadCompressedString(stream, update.columnName, kDatabaseColumnNameLength) || !stream.Read(type) ||
        type > uint8_t(DatabaseCellType::Binary))
        return false;
    update.columnType = DatabaseCellType(type);
    return ReadDatabaseCell(stream, update.cell, update.columnType);
}

// Rows carry no cell count: the reader takes as many cells per row as there are columns. A short
// row is therefore filled up with empty cells and surplus cells are left out. With three columns,
// a row of two cells is written as those two and one set empty bit.
void DatabaseTable::Serialize(BitStream& stream) const
{
    stream.Write(kDatabaseTableVersion);
    stream.Write(uint16_t(columns.size()));
    for (const Column& column : columns)
    {
        WriteCompressedString(stream, column.name.data(),
                              DatabaseTextLength(column.name.c_str(), kDatabaseColumnNameLength));
        stream.Write(uint8_t(column.type));
    }
    stream.Write(uint32_t(rows.size()));
    for (const Row& row : rows)
    {
        stream.Write(row.rowId);
        for (size_t i = 0; i < columns.size(); ++i)
        {
            // One shared empty cell lets the conditional below refer to either operand without
            // copying a cell.
            static const DatabaseCell kEmptyCell;
            WriteDatabaseCell(stream, i < row.cells.size() ? row.cells[i] : kEmptyCell, columns[i].type);
        }
    }
}

bool DatabaseTable::Deserialize(BitStream& stream)
{
    columns.clear();
    rows.clear();
    uint8_t version = 0;
    uint16_t columnCount = 0;
    if (!stream.Read(version) || version != kDatabaseTableVersion || !stream.Read(columnCount))
        return false;
    // A column takes at least its name's 32-bit count and its type byte.
    if (uint64_t(columnCount) * 40 > stream.GetUnreadBits())
        return false;
    columns.resize(columnCount);
    for (Column& column : columns)
    {
        uint8_t type = 0;
        if (!ReadCompressedString(stream, column.name, kDatabaseColumnNameLength) || !stream.Read(type) ||
            type > uint8_t(DatabaseCellType::Binary))
        {
            columns.clear();
            return false;
        }
        column.type = DatabaseCellType(type);
    }
    uint32_t rowCount = 0;
    // A row takes at least its 32-bit id and one bit per cell.
    if (!stream.Read(rowCount) || uint64_t(rowCount) * (32 + columnCount) > stream.GetUnreadBits())
    {
        columns.clear();
        return false;
    }
    rows.resize(rowCount);
    for (Row& row : rows)
    {
        bool whole = stream.Read(row.rowId);
        row.cells.resize(columnCount);
        // Stops at the first failed read, as the position of whatever follows is then unknown. The
        // rows read before it are dropped too, so a caller does not get part of a table.
        for (uint16_t i = 0; whole && i < columnCount; ++i)
            whole = ReadDatabaseCell(stream, row.cells[i], columns[i].type);
        if (!whole)
        {
            columns.clear();
            rows.clear();
            return false;
        }
    }
    return true;
}

void LightweightDatabaseClient::SetProtocolTag(const uint8_t tag[3])
{
    // A null tag turns tagging off; the old bytes stay in m_Tag but are no longer sent.
    m_HasTag = tag != nullptr;
    if (tag)
        std::memcpy(m_Tag, tag, 3);
}

void LightweightDatabaseClient::WriteTableAndPassword(BitStream& stream, const char* table, const char* password)
{
    // A null table name goes out as an empty one: DatabaseTextLength gives 0 for null, which
    // agrees with the "" passed here.
    WriteCompressedString(stream, table ? table : "", DatabaseTextLength(table, kDatabaseTableNameLength));
    const uint32_t passwordLength = DatabaseTextLength(password, kDatabasePasswordLength);
    // Null and empty passwords look the same on the wire: a clear bit and nothing after it, which
    // ReadTableAndPassword turns into an empty string.
    stream.Write(passwordLength > 0);
    if (passwordLength > 0)
        WriteCompressedString(stream, password, passwordLength);
}

bool LightweightDatabaseClient::ReadTableAndPassword(BitStream& stream, String& table, String& password)
{
    bool hasPassword = false;
    if (!ReadCompressedString(stream, table, kDatabaseTableNameLength) || !stream.Read(hasPassword))
        return false;
    // Keeps a password from an earlier request out of the result when this one carries none.
    password = String();
    return !hasPassword || ReadCompressedString(stream, password, kDatabasePasswordLength);
}

// Fails when no peer is attached.
bool LightweightDatabaseClient::SendRequest(const BitStream& request, const SystemAddress& target, bool broadcast)
{
    return m_Peer && m_Peer->Send(request, Priority::High, Reliability::ReliableOrdered, 0, target, broadcast);
}

bool LightweightDatabaseClient::QueryTable(const char* table, const char* password, const SystemAddress& target,
                                           bool broadcast)
{
    BitStream request;
    request.Write(uint8_t(kIdDatabaseQuery));
    // Nothing in the request says whether the tag is there. With it the table name starts at byte
    // 4, without it at byte 1, so both ends must agree beforehand.
    if (m_HasTag)
        request.WriteBytes(m_Tag, 3);
    WriteTableAndPassword(request, table, password);
    request.Write(uint8_t(0));
    request.Write(uint8_t(0));
    request.Write(uint8_t(0));
    return SendRequest(request, target, broadcast);
}

// cells must hold at least cellCount entries and may be null only when the count is 0. rowId is
// ignored unless hasRowId is set.
bool LightweightDatabaseClient::UpdateRow(const char* table, const char* password, uint8_t updateMode, bool hasRowId,
                                          uint32_t rowId, const DatabaseCellUpdate* cells, uint8_t cellCount,
                                          const SystemAddress& target, bool broadcast)
{
    BitStream request;
    request.Write(uint8_t(kIdDatabaseUpdateRow));
    if (m_HasTag)
        request.WriteBytes(m_Tag, 3);
    WriteTableAndPassword(request, table, password);
    request.Write(updateMode);
    request.Write(hasRowId);
    if (hasRowId)
        request.Write(rowId);
    request.Write(cellCount);
    for (uint8_t i = 0; i < cellCount; ++i)
        WriteDatabaseCellUpdate(request, cells[i]);
    return SendRequest(request, target, broadcast);
}

bool LightweightDatabaseClient::RemoveRow(const char* table, const char* password, uint32_t rowId,
                                          const SystemAddress& target, bool broadcast)
{
    BitStream request;
    request.Write(uint8_t(kIdDatabaseRemoveRow));
    WriteTableAndPassword(request, table, password);
    request.Write(rowId);
    return SendRequest(request, target, broadcast);
}
