/*
 * Tests how a game server announces itself to a host registry and how other players query that
 * registry for hosts. The fixture runs a NetworkManager and a SecondaryNetworkManager against an
 * in-process RegistryService over loopback, and nothing moves between them except inside Run,
 * which pumps the service and then updates both managers. Event, interface and clock hooks write
 * to or read from file-level globals, which SetUp resets for each test. Time-based behaviour is
 * driven by advancing the fake clock and then pumping some frames. Tests of single messages skip
 * the network and hand bytes straight to HandlePacket.
 */
#include "multiplayer/SecondaryNetworkManager.h"

#include "core/memory/NewTagged.h"
#include "multiplayer/NetworkManager.h"
#include "object/ManagerTable.h"
#include "platform/network/SocketLayer.h"
#include "services/RegistryService.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Fake wall clock in seconds, read by the registry through the hook set in SetUp. Adding to it
// passes refresh and idle intervals without waiting; the time limit in Run is a separate argument
// and does not depend on it.
int64_t g_HostNow = 1000;
std::vector<std::pair<NetworkEvent, int32_t>> g_HostEvents;
std::vector<std::string> g_HostInterfaces;

// Stands in for the platform's interface list, so the addresses in an announced row do not depend
// on the machine running the test. Texts that do not parse are skipped, and max bounds the writes
// to out; the return value is the number of records filled in.
int ListHostInterfaces(InterfaceRecord* out, int max)
{
    int count = 0;
    for (const std::string& text : g_HostInterfaces)
    {
        NetAddress address;
        if (count < max && AddressFromText(text.c_str(), address))
            out[count++] = InterfaceRecord{kInterfaceUp, address.address, 0};
    }
    return count;
}

// Both the event and the code must match, so an expected count of 1 also catches an event that was
// raised twice.
int HostEvents(NetworkEvent event, int32_t code)
{
    int count = 0;
    for (const auto& [seen, seenCode] : g_HostEvents)
        count += seen == event && seenCode == code;
    return count;
}

// Counts captured records of one mode. The tests here treat mode 1 as errors and mode 4 as plain
// lines.
int HostLogLines(uint32_t mode)
{
    int count = 0;
    for (const auto& record : LogCapture::Records())
        count += record.mode == mode;
    return count;
}

// Addresses as the host registers them: 16-byte entries, zero-padded.
std::vector<uint8_t> AddressEntries(const std::vector<std::string>& texts)
{
    // Starts zeroed, so a short text is padded by what is left untouched and an empty text becomes
    // an all-zero entry. A text of 16 characters or more fills its entry with no terminator.
    std::vector<uint8_t> bytes(texts.size() * 16, 0);
    for (size_t i = 0; i < texts.size(); ++i)
        std::memcpy(bytes.data() + i * 16, texts[i].data(), std::min<size_t>(texts[i].size(), 16));
    return bytes;
}

// Takes the bytes by value because the packet needs a mutable pointer; the copy lives until
// HandlePacket has returned. No connection is involved, so any sender address can be claimed.
void DeliverToRegistry(SecondaryNetworkManager& registry, std::vector<uint8_t> bytes, const SystemAddress& from)
{
    Packet packet;
    packet.systemAddress = from;
    packet.data = bytes.data();
    packet.length = uint32_t(bytes.size());
    packet.bitSize = packet.length * 8;
    registry.HandlePacket(packet);
}

// Gives each test fresh managers in their manager table slots and a registry service of its own.
// The fixture owns both managers and deletes them in TearDown.
class HostRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_HostNow = 1000;
        g_HostEvents.clear();
        g_HostInterfaces = {"192.168.1.5", "10.0.0.7"};
        // The hooks go in before the managers are created, so nothing a manager does from its
        // construction on can miss them.
        SetInterfaceLister(&ListHostInterfaces);
        SetNetworkEventSink([](NetworkEvent event, int32_t code) { g_HostEvents.emplace_back(event, code); });
        server = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        SetManager(kNetworkManagerSlot, server);
        registry = NewTagged<SecondaryNetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        SetManager(kSecondaryNetworkManagerSlot, registry);
        registry->SetWallClock([] { return g_HostNow; });
        registry->SetRegistryAddress(service.Address());
    }
    void TearDown() override
    {
        // Managers go in reverse order of creation, and the hooks are cleared last, so an event
        // raised during destruction still reaches a valid sink.
        DeleteTagged(registry, MemoryCategory::Default);
        DeleteTagged(server, MemoryCategory::Default);
        SetNetworkEventSink(nullptr);
        SetInterfaceLister(nullptr);
    }
    // Calls done after each round of pumping and reports whether it came true within the given
    // seconds. The service is pumped before the managers update, so an answer it sends in a round
    // can be picked up in that same round or a later one.
    bool Run(const std::function<bool()>& done, double seconds = 10.0)
    {
        return PumpUntil({}, [&] {
            service.Pump();
            if (other)
                other->Pump();
            server->Update();
            registry->Update();
            return done();
        }, seconds);
    }
    // A few frames in which nothing is expected to happen.
    void RunIdle() { Run([] { return false; }, 0.2); }
    // Appends records directly, without real connections. Ids follow the list size, so with 3
    // players present the next gets id 4 and loopback port 40004.
    void AddPlayers(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            PlayerRecord player;
            player.playerId = int32_t(server->GetPlayers().size()) + 1;
            player.address = SystemAddress::FromNet(MakeLoopbackAddress(uint16_t(40000 + player.playerId)));
            server->GetPlayers().push_back(player);
        }
    }
    // Built from the port the query peer is bound to, so it has meaning only once that peer has
    // been started by a query.
    SystemAddress QueryPeerAddress() const
    {
        return SystemAddress::FromNet(MakeLoopbackAddress(registry->GetQueryPeer()->GetInternalAddress().port));
    }

    RegistryService service;
    // A second registry for Run to pump, or null. It is not owned: the redirect test points it at
    // a local object.
    RegistryService* other = nullptr;
    NetworkManager* server = nullptr;
    SecondaryNetworkManager* registry = nullptr;
};

// Follows one row through its life: announced, refreshed when the counts change, left alone when
// they do not, and removed. The steps build on each other, since each one relies on the clock,
// player list and row id left by the step before.
TEST_F(HostRegistryTest, AnnouncedHostKeepsItsRowCurrentUntilWithdrawn)
{
    ASSERT_EQ(server->StartServer(8, 0, false), 0);
    AddPlayers(3);
    // Not connected to the registry yet: nothing goes out until it accepts.
    registry->AnnounceHost(String("race"), String("Grand prix"), String("night"));
    EXPECT_TRUE(registry->IsAnnounceConnectPending());
    EXPECT_FALSE(registry->IsAnnounced());
    // The row id arrives in the service's answer, so waiting for 17 covers connecting, sending the
    // row and reading the reply.
    ASSERT_TRUE(Run([&] { return registry->GetRowId() == 17; }));
    EXPECT_FALSE(registry->IsAnnounceConnectPending());
    EXPECT_TRUE(registry->IsAnnounced());
    EXPECT_EQ(HostEvents(NetworkEvent::HostRegistryEvent, 3), 1);

    ASSERT_EQ(service.Count(kIdDatabaseUpdateRow), 1);
    const RegistryService::Request& first = *service.Last(kIdDatabaseUpdateRow);
    ASSERT_TRUE(first.whole);
    // Compares the leading bytes raw, so a change of the wire format shows even if the service's
    // own reader were changed along with it.
    EXPECT_EQ(std::vector<uint8_t>(first.bytes.begin(), first.bytes.begin() + 4),
              (std::vector<uint8_t>{76, 0x02, 0x00, 0x00}));
    EXPECT_EQ(first.table, "race");
    EXPECT_FALSE(first.hasPassword);
    EXPECT_EQ(first.mode, 1);
    EXPECT_FALSE(first.hasRowId);
    ASSERT_EQ(first.cells.size(), 8u);
    // The position of a cell matters as well as its name: the checks below pair cell i with
    // kHostColumnNames[i] and types[i].
    const DatabaseCellType types[8] = {DatabaseCellType::Numeric, DatabaseCellType::Text,
                                       DatabaseCellType::Numeric, DatabaseCellType::Numeric,
                                       DatabaseCellType::Numeric, DatabaseCellType::Binary,
                                       DatabaseCellType::Numeric, DatabaseCellType::Text};
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(first.cells[i].columnName, SecondaryNetworkManager::kHostColumnNames[i]);
        EXPECT_EQ(first.cells[i].columnType, types[i]);
    }
    // The row describes the server started above: 3 players plus the host give 4, and 8 allowed
    // players plus the host give 9. No join password was set, so cell 4 is 0.
    EXPECT_EQ(first.cells[0].cell.numeric, 0.0);
    EXPECT_EQ(first.cells[1].cell.text, "Grand prix");
    EXPECT_EQ(first.cells[2].cell.numeric, 4.0) << "the host counts itself";
    EXPECT_EQ(first.cells[3].cell.numeric, 9.0);
    EXPECT_EQ(first.cells[4].cell.numeric, 0.0);
    const std::vector<uint8_t> addresses = AddressEntries({"192.168.1.5", "10.0.0.7"});
    EXPECT_EQ(std::vector<uint8_t>(first.cells[5].cell.binary.begin(), first.cells[5].cell.binary.end()), addresses);
    EXPECT_EQ(first.cells[6].cell.numeric, double(server->GetListenPort()));
    EXPECT_EQ(first.cells[7].cell.text, "night");

    // Twice within 2 seconds: one update, no event.
    const size_t events = g_HostEvents.size();
    registry->AnnounceHost(String("race"), String("Grand prix"), String("night"));
    RunIdle();
    EXPECT_EQ(service.Count(kIdDatabaseUpdateRow), 1);
    EXPECT_EQ(g_HostEvents.size(), events);

    // Past the refresh interval with nothing changed: nothing is sent.
    g_HostNow += 11;
    // The clock now reads 1011, which is 11 seconds after the row went out and past the default
    // interval of 10. The elapsed time alone does not cause an update.
    RunIdle();
    EXPECT_EQ(service.Count(kIdDatabaseUpdateRow), 1);
    // This time marks the last row sent, not the last check, so it stays at 1000 and the next
    // change can go out at once.
    EXPECT_EQ(registry->GetLastRowUpdateTime(), 1000);

    // A new player: the refresh names the row it was given.
    AddPlayers(1);
    // No clock step is needed here because the interval has already run out. The count becomes 4
    // players plus the host, which is 5.
    ASSERT_TRUE(Run([&] { return service.Count(kIdDatabaseUpdateRow) == 2; }));
    const RegistryService::Request& refresh = *service.Last(kIdDatabaseUpdateRow);
    EXPECT_TRUE(refresh.hasRowId);
    EXPECT_EQ(refresh.rowId, 17u);
    EXPECT_EQ(refresh.cells[2].cell.numeric, 5.0);
    EXPECT_EQ(registry->GetLastRowUpdateTime(), 1011);
    EXPECT_EQ(service.tables["race"].rows.size(), 1u) << "the row is updated in place";

    // Without the host in the counts: 3 players of 8 carry 3 and 8.
    server->GetPlayers().pop_back();
    registry->SetExcludeHostFromCounts(true);
    g_HostNow += 11;
    // The last row went out at 1011 and the clock is now 1022, so the interval has passed again
    // and the changed counts are sent.
    ASSERT_TRUE(Run([&] { return service.Count(kIdDatabaseUpdateRow) == 3; }));
    EXPECT_EQ(service.Last(kIdDatabaseUpdateRow)->cells[2].cell.numeric, 3.0);
    EXPECT_EQ(service.Last(kIdDatabaseUpdateRow)->cells[3].cell.numeric, 8.0);

    // A refresh interval of 0 turns refreshes off.
    registry->SetRefreshInterval(0);
    AddPlayers(2);
    g_HostNow += 100;
    RunIdle();
    EXPECT_EQ(service.Count(kIdDatabaseUpdateRow), 3);

    // The local state is cleared at once, while the removal reaches the service during later
    // frames. The request must therefore carry row 17 and its table even though GetRowId already
    // returns -1.
    registry->WithdrawHost();
    EXPECT_EQ(registry->GetRowId(), -1);
    EXPECT_FALSE(registry->IsAnnounced());
    EXPECT_TRUE(registry->GetCategory().empty());
    ASSERT_TRUE(Run([&] { return service.Count(kIdDatabaseRemoveRow) == 1; }));
    EXPECT_EQ(service.Last(kIdDatabaseRemoveRow)->table, "race");
    EXPECT_EQ(service.Last(kIdDatabaseRemoveRow)->rowId, 17u);
    EXPECT_TRUE(service.tables["race"].rows.empty());
}

// Each case breaks one precondition and expects its own event code: 0 for no category, 1 for no
// title, 2 for no running server.
TEST_F(HostRegistryTest, AnnouncementsWithoutCategoryTitleOrServerAreRefused)
{
    const struct
    {
        const char* category;
        const char* title;
        bool serve;
        int32_t code;
    } cases[] = {{"", "Grand prix", true, 0}, {"race", "", true, 1}, {"race", "Grand prix", false, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        if (c.serve)
            ASSERT_EQ(server->StartServer(8, 0, false), 0);
        else
            server->Disconnect(0, true);
        // Cleared after the server was started or stopped, because those steps can raise events of
        // their own. The log capture begins here for the same reason.
        g_HostEvents.clear();
        LogCapture log;
        registry->AnnounceHost(String(c.category), String(c.title), String("d"));
        EXPECT_EQ(HostEvents(NetworkEvent::HostRegistryEvent, c.code), 1);
        EXPECT_EQ(HostLogLines(1), 1);
        EXPECT_TRUE(registry->GetCategory().empty()) << "nothing is stored";
        EXPECT_FALSE(registry->IsAnnounceConnectPending());
    }
    // Pumps some frames so that an announcement queued by mistake would have time to arrive before
    // the count is checked.
    RunIdle();
    EXPECT_EQ(service.Count(kIdDatabaseUpdateRow), 0);
}

// Fills the service's table by hand with one good row and six odd ones, then checks which rows
// become hosts, what ends the query and how long the query peer stays up.
TEST_F(HostRegistryTest, HostQueryReadsTheAnswerRows)
{
    std::vector<DatabaseCellUpdate> cells(8);
    const DatabaseCellType types[8] = {DatabaseCellType::Numeric, DatabaseCellType::Text,
                                       DatabaseCellType::Numeric, DatabaseCellType::Numeric,
                                       DatabaseCellType::Numeric, DatabaseCellType::Binary,
                                       DatabaseCellType::Numeric, DatabaseCellType::Text};
    for (size_t i = 0; i < 8; ++i)
    {
        cells[i].columnName = String(SecondaryNetworkManager::kHostColumnNames[i]);
        cells[i].columnType = types[i];
    }
    // The row lambda below writes through this reference, so the rows land in the table the
    // service will answer from.
    DatabaseTable& table = service.tables["race"] = RegistryService::NewTable(cells);
    auto addRow = [&](const char* title, std::vector<uint8_t> addresses, int port, const char* guid) {
        DatabaseTable::Row row;
        // Rows are numbered from 1. The eight host columns sit at cells 4 to 11 and the host's
        // GUID at cell 12, so those indexes are four higher than in an announced row.
        row.rowId = uint32_t(table.rows.size() + 1);
        row.cells.resize(table.columns.size());
        row.cells[4].SetNumeric(1);
        if (title)
            row.cells[5].SetText(String(title));
        row.cells[6].SetNumeric(2);
        row.cells[7].SetNumeric(9);
        row.cells[8].SetNumeric(1);
        row.cells[9].SetBinary(addresses.data(), uint32_t(addresses.size()));
        row.cells[10].SetNumeric(port);
        row.cells[11].SetText(String("fast"));
        if (guid)
            row.cells[12].SetText(String(guid));
        table.rows.push_back(std::move(row));
    };
    // A, C and D are kept. The second row has no title, E has port 0, F has no addresses and G has
    // no GUID, so those four are skipped.
    addRow("A", AddressEntries({"10.0.0.1", "10.0.0.2", "10.0.0.3"}), 7000, "111");
    addRow(nullptr, AddressEntries({"10.0.0.1"}), 7000, "112");
    // Three entries take 48 bytes; cutting them to 40 leaves two and a half, which makes the whole
    // list unusable without dropping the row.
    std::vector<uint8_t> forty = AddressEntries({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
    forty.resize(40);
    addRow("C", forty, 7001, "113");
    addRow("D", AddressEntries({"10.0.0.4", ""}), 7002, "114");
    addRow("E", AddressEntries({"10.0.0.5"}), 0, "115");
    addRow("F", {}, 7003, "116");
    addRow("G", AddressEntries({"10.0.0.6"}), 7004, nullptr);

    // Serving from the start: a server start stops the query peer.
    ASSERT_EQ(server->StartServer(8, 0, false), 0);
    LogCapture log;
    registry->QueryHosts(String("race"));
    EXPECT_TRUE(registry->IsQueryConnectPending());
    // Event 4 marks the end of a query, so the host list is read only after it.
    ASSERT_TRUE(Run([&] { return HostEvents(NetworkEvent::HostRegistryEvent, 4) == 1; }));
    const RegistryService::Request& query = *service.Last(kIdDatabaseQuery);
    ASSERT_TRUE(query.whole);
    EXPECT_EQ(std::vector<uint8_t>(query.bytes.begin(), query.bytes.begin() + 4),
              (std::vector<uint8_t>{75, 0x02, 0x00, 0x00}));
    EXPECT_EQ(query.table, "race");
    EXPECT_FALSE(query.hasPassword);
    EXPECT_EQ(query.counts[0] + query.counts[1] + query.counts[2], 0);
    EXPECT_EQ(query.sender, QueryPeerAddress()) << "queries go over the query peer";

    const std::vector<HostRecord>& hosts = registry->GetHosts();
    ASSERT_EQ(hosts.size(), 3u);
    EXPECT_EQ(hosts[0].title, "A");
    EXPECT_EQ(hosts[0].category, "race");
    EXPECT_EQ(hosts[0].natPunch, 1);
    EXPECT_EQ(hosts[0].playerCount, 2);
    EXPECT_EQ(hosts[0].maxPlayers, 9);
    ASSERT_EQ(hosts[0].addresses.size(), 3u);
    EXPECT_EQ(hosts[0].addresses[2], "10.0.0.3");
    EXPECT_EQ(hosts[0].port, 7000);
    EXPECT_EQ(hosts[0].hasPassword, 1);
    EXPECT_EQ(hosts[0].description, "fast");
    EXPECT_EQ(hosts[0].hostGuid, "111");
    EXPECT_EQ(hosts[1].title, "C");
    EXPECT_TRUE(hosts[1].addresses.empty()) << "40 bytes are not whole entries";
    EXPECT_EQ(hosts[2].title, "D");
    EXPECT_EQ(hosts[2].addresses.size(), 1u) << "an empty entry ends the list";
    EXPECT_EQ(HostLogLines(1), 5) << "four rows skipped, one address list refused";

    std::vector<HostRecord> copy;
    registry->CopyHosts(copy);
    EXPECT_EQ(copy.size(), 3u);
    registry->ClearHosts();
    EXPECT_TRUE(registry->GetHosts().empty());

    // An answer that cannot be read still ends the query.
    BitStream unreadable;
    // The reply id is followed by a single byte, so there is no table to read. The event must
    // still come, or a caller waiting for the query to end would wait forever.
    unreadable.Write(uint8_t(kIdDatabaseQueryReply));
    unreadable.Write(uint8_t(99));
    service.Send(unreadable, QueryPeerAddress());
    // The events were not cleared since the first answer, hence 2.
    ASSERT_TRUE(Run([&] { return HostEvents(NetworkEvent::HostRegistryEvent, 4) == 2; }));
    EXPECT_TRUE(registry->GetHosts().empty());

    // The query peer stops 20 seconds after the last query, unless a host is registered.
    registry->AnnounceHost(String("race"), String("Grand prix"), String());
    ASSERT_TRUE(Run([&] { return registry->IsAnnounced(); }));
    g_HostNow += 25;
    // The clock moved 25 seconds, past the limit of 20, so it is the registration that keeps the
    // peer active here.
    RunIdle();
    EXPECT_TRUE(registry->GetQueryPeer()->IsActive());
    registry->WithdrawHost();
    // One update is enough: the 25 seconds have already passed, and withdrawing removed the last
    // reason to stay connected.
    registry->Update();
    EXPECT_FALSE(registry->GetQueryPeer()->IsActive());
}

// Sends the host from one registry to another and then a querying client back again. The registry
// address and the repeated request must both follow each redirect.
TEST_F(HostRegistryTest, RedirectMovesRegistrationsAndQueriesToTheNewRegistry)
{
    // This registry hands out row id 30 where the first gives 17, so the id tells which of them
    // answered.
    RegistryService moved(30);
    other = &moved;
    ASSERT_EQ(server->StartServer(8, 0, false), 0);
    registry->AnnounceHost(String("race"), String("Grand prix"), String());
    ASSERT_TRUE(Run([&] { return registry->GetRowId() == 17; }));

    // A server re-registers with the new registry and takes the new NAT service.
    const SystemAddress oldRegistry = service.Address();
    const SystemAddress oldNat = server->GetNatServiceAddress();
    // Sent at once after the row went out: the registration still moves.
    const SystemAddress newNat = SystemAddress::FromNet(MakeLoopbackAddress(9));
    BitStream redirect;
    // A redirect carries the message id, the new registry's address and then the new NAT service's
    // address.
    redirect.Write(uint8_t(kIdRegistryRedirect));
    redirect.Write(moved.Address());
    redirect.Write(newNat);
    service.Send(redirect, service.Last(kIdDatabaseUpdateRow)->sender);
    // The count shows that the request reached the new registry, and the row id shows that its
    // answer came back.
    ASSERT_TRUE(Run([&] { return moved.Count(kIdDatabaseUpdateRow) == 1 && registry->GetRowId() == 30; }));
    EXPECT_EQ(registry->GetRegistryAddress(), moved.Address());
    // The replaced addresses are kept, which lets a late message from an old service be told apart
    // from one that matters.
    EXPECT_EQ(server->GetPreviousRegistryAddress(), oldRegistry);
    EXPECT_EQ(server->GetNatServiceAddress(), newNat);
    EXPECT_EQ(server->GetReplacedNatServiceAddress(), oldNat);
    EXPECT_FALSE(moved.Last(kIdDatabaseUpdateRow)->hasRowId) << "registered anew";

    // The old registry's goodbye is ignored while serving.
    {
        LogCapture log;
        Packet packet;
        uint8_t bytes[1] = {kIdDisconnectionNotification};
        packet.systemAddress = oldRegistry;
        packet.data = bytes;
        packet.length = 1;
        server->HandlePacket(packet, bytes[0]);
        EXPECT_EQ(HostLogLines(1), 0);
        EXPECT_EQ(server->GetRole(), kRoleServer);
    }

    // A client stops its query peer and asks the registry it is sent to.
    server->Disconnect(0, true);
    registry->QueryHosts(String("race"));
    // The query goes to the redirected address, not to the one set in SetUp.
    ASSERT_TRUE(Run([&] { return moved.Count(kIdDatabaseQuery) == 1; }));
    BitStream back;
    back.Write(uint8_t(kIdRegistryRedirect));
    back.Write(oldRegistry);
    back.Write(newNat);
    moved.Send(back, QueryPeerAddress());
    // QueryHosts is not called again: the redirect alone makes the client repeat its query at the
    // registry it was sent to.
    ASSERT_TRUE(Run([&] { return service.Count(kIdDatabaseQuery) == 1; }));
    EXPECT_EQ(registry->GetRegistryAddress(), oldRegistry);
}

// Hands each message to the registry directly and checks its log lines and events. None of them
// may change the row id or the registry address.
TEST_F(HostRegistryTest, RegistryMessagesAndConnectionEvents)
{
    const SystemAddress from = service.Address();
    // A code of 99 means that no event is expected, and the event beside it is then a filler. A
    // notice is an id, a big-endian 32-bit length and the text: 0, 0, 0, 5 fits "hello", while 100
    // or 0xFFFFFFFF exceeds the two bytes that follow and counts as an error.
    const struct
    {
        std::vector<uint8_t> bytes;
        int errors;
        int plainLines;
        NetworkEvent event;
        int32_t code;
    } cases[] = {
        {{kIdRegistryNotice, 0, 0, 0, 0}, 0, 0, NetworkEvent::ServerStarted, 99},
        {{kIdRegistryNotice, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'}, 0, 1, NetworkEvent::ServerStarted, 99},
        {{kIdRegistryNotice, 0, 0, 0, 100, 'h', 'i'}, 1, 0, NetworkEvent::ServerStarted, 99},
        {{kIdRegistryNotice, 0xFF, 0xFF, 0xFF, 0xFF, 'h', 'i'}, 1, 0, NetworkEvent::ServerStarted, 99},
        {{kIdRegistryRowId, 0, 1}, 1, 0, NetworkEvent::ServerStarted, 99},
        {{kIdRegistryRedirect, 1, 2, 3}, 1, 0, NetworkEvent::ServerStarted, 99},
        {{kIdDatabaseUnknownTable}, 1, 0, NetworkEvent::ServerStarted, 99},
        {{kIdDatabaseIncorrectPassword}, 1, 0, NetworkEvent::ServerStarted, 99},
        {{99}, 1, 0, NetworkEvent::ServerStarted, 99},
        {{kIdConnectionAttemptFailed}, 1, 0, NetworkEvent::HostRegistryConnectFailed, 15},
        {{kIdAlreadyConnected}, 1, 0, NetworkEvent::HostRegistryConnectFailed, 16},
        {{kIdConnectionBanned}, 1, 0, NetworkEvent::HostRegistryConnectFailed, 22},
        {{kIdDisconnectionNotification}, 0, 0, NetworkEvent::HostRegistryDisconnected, 19},
        {{kIdConnectionLost}, 1, 0, NetworkEvent::HostRegistryDisconnected, 20},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.bytes[0]));
        g_HostEvents.clear();
        LogCapture log;
        DeliverToRegistry(*registry, c.bytes, from);
        EXPECT_EQ(HostLogLines(1), c.errors);
        EXPECT_EQ(HostLogLines(4), c.plainLines);
        EXPECT_EQ(HostEvents(c.event, c.code), c.code == 99 ? 0 : 1);
        EXPECT_EQ(registry->GetRowId(), -1);
        EXPECT_EQ(registry->GetRegistryAddress(), from);
    }
    // The loop checks how many lines there are; this checks that the notice's text is in the line.
    LogCapture log;
    DeliverToRegistry(*registry, {kIdRegistryNotice, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'}, from);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_NE(LogCapture::Records()[0].message.find("hello"), std::string::npos);
}

// Moves every checked setting away from its default first, so the checks after OnQuit cannot pass
// merely because nothing was ever changed.
TEST_F(HostRegistryTest, OnQuitRestoresTheDefaults)
{
    registry->SetRegistryAddress(SystemAddress::FromNet(MakeLoopbackAddress(1234)));
    registry->SetRefreshInterval(3);
    registry->SetExcludeHostFromCounts(true);
    registry->QueryHosts(String("race"));
    // The row id is a big-endian 32-bit value, here 17.
    DeliverToRegistry(*registry, {kIdRegistryRowId, 0, 0, 0, 17}, service.Address());
    EXPECT_EQ(registry->GetRowId(), 17);
    registry->OnQuit();
    EXPECT_EQ(registry->GetRegistryAddress().binaryAddress, 0u);
    EXPECT_EQ(registry->GetRegistryAddress().port, kDefaultRegistryPort);
    EXPECT_EQ(registry->GetRowId(), -1);
    EXPECT_EQ(registry->GetRefreshInterval(), 10);
    EXPECT_FALSE(registry->GetExcludeHostFromCounts());
    EXPECT_FALSE(registry->IsQueryConnectPending());
    EXPECT_TRUE(registry->GetCategory().empty());
    EXPECT_FALSE(registry->GetQueryPeer()->IsActive());
}

} // namespace
