#pragma once

#include "core/containers/String.h"
#include "network/peer/BitStream.h"
#include "network/peer/NetworkPeer.h"

#include <cstdint>

// A small table service: tables by name, rows of typed cells. Requests go
// from the client to the server; the server answers a query with a table.
enum DatabaseMessageId : uint8_t
{
    kIdDatabaseQuery = 75,
    kIdDatabaseUpdateRow = 76,
    kIdDatabaseRemoveRow = 77,
    kIdDatabaseQueryReply = 78,
    kIdDatabaseUnknownTable = 79,
    kIdDatabaseIncorrectPassword = 80,
};

constexpr uint32_t kDatabaseTableNameLength = 32;
constexpr uint32_t kDatabaseColumnNameLength = 64;
constexpr uint32_t kDatabasePasswordLength = 32;
// The version of the serialized table below.
constexpr uint8_t kDatabaseTableVersion = 1;

enum class DatabaseCellType : uint8_t
{
    Numeric = 0,
    Text = 1,
    Binary = 2,
};

// One cell: empty, or a number, a text or a block of bytes as its column says.
struct DatabaseCell
{
    bool isEmpty = true;
    double numeric = 0;
    String text;
    PeerVector<uint8_t> binary;

    void Clear()
    {
        isEmpty = true;
        numeric = 0;
        text = String();
        binary.clear();
    }
    void SetNumeric(double value)
    {
        Clear();
        isEmpty = false;
        numeric = value;
    }
    void SetText(const String& value)
    {
        Clear();
        isEmpty = false;
        text = value;
    }
    void SetBinary(const uint8_t* data, uint32_t length)
    {
        Clear();
        isEmpty = false;
        binary.assign(data, data + length);
    }
};

// A cell value for a named column, as an update request carries it.
struct DatabaseCellUpdate
{
    DatabaseCell cell;
    DatabaseCellType columnType = DatabaseCellType::Numeric;
    String columnName;
};

// Cell values: the empty bit, then a 64-bit number, a length-prefixed text
// or a length-prefixed block. Reads check every length against the bits left.
void WriteDatabaseCell(BitStream& stream, const DatabaseCell& cell, DatabaseCellType type);
bool ReadDatabaseCell(BitStream& stream, DatabaseCell& cell, DatabaseCellType type);
// Column name (compressed), type byte, value.
void WriteDatabaseCellUpdate(BitStream& stream, const DatabaseCellUpdate& update);
bool ReadDatabaseCellUpdate(BitStream& stream, DatabaseCellUpdate& update);

// A query's answer: the columns with their types, then every row.
struct DatabaseTable
{
    struct Column
    {
        String name;
        DatabaseCellType type = DatabaseCellType::Numeric;
    };
    struct Row
    {
        uint32_t rowId = 0;
        PeerVector<DatabaseCell> cells;
    };
    PeerVector<Column> columns;
    PeerVector<Row> rows;

    // Version byte, 16-bit column count, each column's name and type, 32-bit
    // row count, each row's id and cells.
    void Serialize(BitStream& stream) const;
    // False (the table left empty) for another version, a bad type, or a
    // count or length that cannot fit in the bits left.
    bool Deserialize(BitStream& stream);
};

// The client plug-in: builds the three requests and sends them reliable and
// ordered at high priority on channel 0 through the peer it is attached to.
// A server that wants a version of its clients' requests gets a three-byte
// tag after the id of queries and row updates.
class LightweightDatabaseClient final : public PeerPlugin
{
public:
    void OnAttach(NetworkPeer& peer) override { m_Peer = &peer; }
    void OnDetach(NetworkPeer& peer) override
    {
        if (m_Peer == &peer)
            m_Peer = nullptr;
    }
    NetworkPeer* GetPeer() const { return m_Peer; }

    void SetProtocolTag(const uint8_t tag[3]);
    // 75, the tag, the table name, the password bit (and the password), then
    // the column-subset, filter and row-id counts (none here, each a byte).
    bool QueryTable(const char* table, const char* password, const SystemAddress& target, bool broadcast);
    // 76, the tag, the table name, the password bit, the update mode byte, the
    // row-id bit (and the 32-bit row id), the cell count byte and the cells.
    bool UpdateRow(const char* table, const char* password, uint8_t updateMode, bool hasRowId, uint32_t rowId,
                   const DatabaseCellUpdate* cells, uint8_t cellCount, const SystemAddress& target, bool broadcast);
    // 77, the table name, the password bit, the 32-bit row id.
    bool RemoveRow(const char* table, const char* password, uint32_t rowId, const SystemAddress& target,
                   bool broadcast);

    // Reads the parts both requests start with after their id (and tag).
    static bool ReadTableAndPassword(BitStream& stream, String& table, String& password);

private:
    static void WriteTableAndPassword(BitStream& stream, const char* table, const char* password);
    bool SendRequest(const BitStream& request, const SystemAddress& target, bool broadcast);

    NetworkPeer* m_Peer = nullptr;
    bool m_HasTag = false;
    uint8_t m_Tag[3] = {};
};
