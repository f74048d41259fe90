/*
 * Keeps host tables in memory and answers database messages over a real peer. Pump receives each
 * packet, Parse turns it into a Request, and Handle records that request and then changes or reads
 * the tables. A test has to call Pump for anything to happen, and can afterwards look at the
 * tables, the requests and the ids. Nothing here locks, so pumping and checking belong on one
 * thread.
 */
#pragma once

#include "../../network/peer/PeerTestSupport.h"
#include "network/peer/LightweightDatabase.h"
#include "network/peer/StringCompressor.h"

#include <map>
#include <string>
#include <vector>

// The host registry as the tests stand it in: one table per category, a row
// per update without a row id (answered with its row id, 200), queries
// answered with the whole table (78) or 79 for an unknown one. Every request
// is kept as it was read.
struct RegistryService
{
    struct Request
    {
        uint8_t id = 0;
        std::vector<uint8_t> bytes;
        SystemAddress sender;
        uint8_t tag[3] = {};
        String table;
        bool hasPassword = false;
        // Starts at 9 so that a count that was never read can be told from a count of 0.
        uint8_t counts[3] = {9, 9, 9};
        uint8_t mode = 0;
        bool hasRowId = false;
        uint32_t rowId = 0;
        std::vector<DatabaseCellUpdate> cells;
        // Set only when every field was read; a message cut short keeps what was read up to that
        // point.
        bool whole = false;
    };

    explicit RegistryService(uint32_t firstRowId = 17) : nextRowId(firstRowId)
    {
        EXPECT_TRUE(peer.peer.Startup(8, 1, 0));
        peer.peer.SetMaximumIncomingConnections(8);
    }

    SystemAddress Address() const { return peer.Address(); }

    void Send(const BitStream& message, const SystemAddress& to)
    {
        peer.peer.Send(message, Priority::High, Reliability::ReliableOrdered, 0, to, false);
    }

    // Reads the fields in the order they are sent and stops at the first one that fails. The
    // packet must not be empty, which Pump ensures by its check of the id.
    static Request Parse(const Packet& packet)
    {
        Request request;
        request.id = packet.data[0];
        request.bytes.assign(packet.data, packet.data + packet.length);
        request.sender = packet.systemAddress;
        BitStream stream(packet.data, packet.length);
        stream.IgnoreBits(8);
        String password;
        // A row removal carries no tag, so its table name follows the id directly.
        if (request.id != kIdDatabaseRemoveRow && !stream.ReadBytes(request.tag, 3))
            return request;
        // The password is read only to move past it; the request keeps just whether there was one.
        if (!ReadCompressedString(stream, request.table, kDatabaseTableNameLength) || !stream.Read(request.hasPassword) ||
            (request.hasPassword && !ReadCompressedString(stream, password)))
            return request;
        if (request.id == kIdDatabaseQuery)
            request.whole = stream.Read(request.counts[0]) && stream.Read(request.counts[1]) &&
                            stream.Read(request.counts[2]);
        else if (request.id == kIdDatabaseRemoveRow)
            request.whole = stream.Read(request.rowId);
        else
        {
            uint8_t count = 0;
            // The row id is in the message only when the flag before it is set, so skipping the
            // flag would shift all later fields.
            if (!stream.Read(request.mode) || !stream.Read(request.hasRowId) ||
                (request.hasRowId && !stream.Read(request.rowId)) || !stream.Read(count))
                return request;
            request.cells.resize(count);
            for (DatabaseCellUpdate& cell : request.cells)
                if (!ReadDatabaseCellUpdate(stream, cell))
                    return request;
            request.whole = true;
        }
        return request;
    }

    // The registry's columns: four of its own, the cells as the first update
    // named them, and the host's GUID as text.
    static DatabaseTable NewTable(const std::vector<DatabaseCellUpdate>& cells)
    {
        DatabaseTable table;
        for (const char* name : {"__rowId", "__address", "__port", "__created"})
            table.columns.push_back({String(name), DatabaseCellType::Numeric});
        for (const DatabaseCellUpdate& cell : cells)
            table.columns.push_back({cell.columnName, cell.columnType});
        // The GUID column comes last. With three cells the table has eight columns: 0 to 3 are the
        // registry's own, 4 to 6 the cells and 7 the GUID.
        table.columns.push_back({String("__guid"), DatabaseCellType::Text});
        return table;
    }

    void Pump()
    {
        while (Packet* packet = peer.peer.ReceiveIgnoreRemoteCalls())
        {
            const uint8_t id = packet->length ? packet->data[0] : 0;
            ids.push_back(id);
            if (id >= kIdDatabaseQuery && id <= kIdDatabaseRemoveRow)
                Handle(*packet, Parse(*packet));
            peer.peer.DeallocatePacket(packet);
        }
    }

    void Handle(const Packet& packet, const Request& request)
    {
        // Recorded before the check, so a test can also look at a request that was cut short; such
        // a request changes no table and gets no answer.
        requests.push_back(request);
        if (!request.whole)
            return;
        auto found = tables.find(std::string(request.table.c_str()));
        if (request.id == kIdDatabaseQuery)
        {
            BitStream answer;
            if (found == tables.end())
                answer.Write(uint8_t(kIdDatabaseUnknownTable));
            else
            {
                answer.Write(uint8_t(kIdDatabaseQueryReply));
                found->second.Serialize(answer);
            }
            Send(answer, request.sender);
            return;
        }
        // Removal sends no answer, and an unknown table or row is passed over.
        if (request.id == kIdDatabaseRemoveRow)
        {
            if (found != tables.end())
                std::erase_if(found->second.rows,
                              [&](const DatabaseTable::Row& row) { return row.rowId == request.rowId; });
            return;
        }
        // The first update for a name creates the table, and its cells fix the columns for all
        // later updates.
        if (found == tables.end())
            found = tables.emplace(std::string(request.table.c_str()), NewTable(request.cells)).first;
        DatabaseTable& table = found->second;
        DatabaseTable::Row* row = nullptr;
        for (DatabaseTable::Row& existing : table.rows)
            if (request.hasRowId && existing.rowId == request.rowId)
                row = &existing;
        // Also reached when the request names a row id that the table lacks: an update for row 5
        // in an empty table becomes row 17 with the default start.
        if (!row)
        {
            table.rows.emplace_back();
            // Taken after the row is added, since adding may move the rows in memory.
            row = &table.rows.back();
            row->rowId = nextRowId++;
            if (sendRowIds)
            {
                BitStream message;
                message.Write(uint8_t(200));
                message.Write(int32_t(row->rowId));
                Send(message, request.sender);
            }
        }
        // An update replaces the whole row: cells that it does not send become empty again.
        row->cells.assign(table.columns.size(), DatabaseCell());
        row->cells[0].SetNumeric(row->rowId);
        // Cells are placed by position, not by column name, and the bound drops those beyond the
        // table's width.
        for (size_t i = 0; i < request.cells.size() && 4 + i < row->cells.size(); ++i)
            row->cells[4 + i] = request.cells[i].cell;
        // Written last, so the GUID also wins when a surplus cell landed in its column.
        row->cells.back().SetText(packet.guid.ToText());
    }

    int Count(uint8_t id) const
    {
        int count = 0;
        for (const Request& request : requests)
            count += request.id == id;
        return count;
    }
    // Searches from the newest request back and gives null when there is none. The pointer goes
    // stale once another request is recorded, so use it before the next Pump.
    const Request* Last(uint8_t id) const
    {
        for (auto at = requests.rbegin(); at != requests.rend(); ++at)
            if (at->id == id)
                return &*at;
        return nullptr;
    }

    TestPeer peer;
    std::map<std::string, DatabaseTable> tables;
    std::vector<Request> requests;
    std::vector<uint8_t> ids;
    uint32_t nextRowId;
    // When false, new rows still get their ids, but the sender is not told.
    bool sendRowIds = true;
};
