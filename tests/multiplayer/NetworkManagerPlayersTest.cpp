/*
 * Drives a NetworkManager's player table, group masks, connection limit, NAT service, player
 * slots, replicator lists and replica id walk, and checks the results. The fixture installs a new
 * manager in the manager table for each test and deletes it afterwards. Most tests write player
 * records straight into the manager's vector instead of going through a join. Where real
 * connections are needed, Pump runs the test peers and empties the manager's packet queue itself,
 * so the manager's Update is not involved. Log expectations are counted by record mode, where 1 is
 * an error line and 4 an information line.
 */
#include "multiplayer/NetworkManager.h"

#include "../network/peer/PeerTestSupport.h"
#include "core/memory/NewTagged.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/TransformBase.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

SystemAddress LoopbackAt(uint16_t port)
{
    return SystemAddress::FromNet(MakeLoopbackAddress(port));
}

PlayerRecord MakePlayer(int32_t id, uint16_t port)
{
    PlayerRecord player;
    player.playerId = id;
    player.address = LoopbackAt(port);
    return player;
}

// Reads the static record list, so it must be called while the LogCapture of the block in question
// is still alive.
int CountMode(uint32_t mode)
{
    int count = 0;
    for (const auto& record : LogCapture::Records())
        count += record.mode == mode;
    return count;
}

class PlayerTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // DeleteTagged in TearDown must name the same memory category as this allocation.
        manager = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        SetManager(kNetworkManagerSlot, manager);
    }
    void TearDown() override { DeleteTagged(manager, MemoryCategory::Default); }
    // The servers here start on port 0, which lets the system choose, so the real port has to be
    // asked of the peer after the start.
    uint16_t ServerPort() { return manager->GetPeer().GetInternalAddress().port; }
    // The manager's own packets, kept aside (the handshake is not what is tested here).
    bool Pump(const std::function<bool()>& done, std::vector<TestPeer*> peers)
    {
        // The manager's queue is emptied before done() is asked, so the condition sees the state
        // after the packets of that round were taken.
        return PumpUntil(peers, [&] {
            while (Packet* packet = manager->GetPeer().ReceiveIgnoreRemoteCalls())
            {
                // The id byte is copied out first, because the packet's memory goes back to the
                // peer on the next line.
                serverIds.push_back(packet->data[0]);
                manager->GetPeer().DeallocatePacket(packet);
            }
            return done();
        });
    }
    NetworkManager* manager = nullptr;
    std::vector<uint8_t> serverIds;
};

TEST_F(PlayerTableTest, LookupsGoInVectorOrderAndFirstMatchWins)
{
    auto& players = manager->GetPlayers();
    // Players 4 and 9 share port 1000, which makes the address lookup ambiguous. The search from
    // the front has to answer 4, while a lookup by id still reaches 9.
    players = {MakePlayer(4, 1000), MakePlayer(7, 1001), MakePlayer(9, 1000)};
    // The result points into the vector itself, so adding or replacing records can leave such a
    // pointer dangling.
    EXPECT_EQ(manager->FindPlayer(7), &players[1]);
    EXPECT_EQ(manager->FindPlayer(8), nullptr);
    EXPECT_EQ(manager->GetPlayerAddress(7), LoopbackAt(1001));
    // An unknown id gives an unassigned address, where the port lookup gives 0 and the id lookup
    // gives -1.
    EXPECT_FALSE(manager->GetPlayerAddress(8).IsAssigned());
    EXPECT_EQ(manager->GetPlayerIdByAddress(LoopbackAt(1000)), 4);
    EXPECT_EQ(manager->GetPlayerIdByAddress(LoopbackAt(1002)), -1);
    EXPECT_EQ(manager->GetPlayerPort(9), 1000);
    EXPECT_EQ(manager->GetPlayerPort(5), 0);
    int32_t ids[3] = {};
    EXPECT_EQ(manager->CopyPlayerIds(ids), 3);
    EXPECT_EQ(std::vector<int32_t>(ids, ids + 3), (std::vector<int32_t>{4, 7, 9}));

    // -2: the relay's public port on a server with the relay on, else a record with id -2.
    manager->SetRelayPublicPort(4321);
    manager->SetRelayEnabled(true);
    // The relay is on but the role is still disconnected, so id -2 is looked up as an ordinary
    // record. None exists yet, hence 0.
    EXPECT_EQ(manager->GetPlayerPort(-2), 0) << "not a server";
    players.push_back(MakePlayer(-2, 2222));
    EXPECT_EQ(manager->GetPlayerPort(-2), 2222);
    manager->SetRelayEnabled(false);
    ASSERT_EQ(manager->StartServer(2, 0, false), 0);
    // The table is set again after the start, so the expectation does not depend on what
    // StartServer does to the records.
    manager->GetPlayers() = {MakePlayer(-2, 2222)};
    EXPECT_EQ(manager->GetPlayerPort(-2), 2222) << "relay off";
    manager->SetRelayEnabled(true);
    EXPECT_EQ(manager->GetPlayerPort(-2), 4321);
}

// Walks through the combinations of role, relay flag and player id that decide whether the texts
// come from a record or from the relay service.
TEST_F(PlayerTableTest, AddressAndGuidTextsOfPlayersAndOfTheRelayService)
{
    PlayerRecord known = MakePlayer(-2, 2222);
    known.guidText = String("4242");
    manager->SetRelayAddress(LoopbackAt(10746));
    // One row sets the role and relay flag, asks about one player and gives both expected texts.
    // The record and the relay have the same IP text, so in these rows it is the GUID that tells
    // the two sources apart.
    struct Case
    {
        const char* name;
        int32_t role;
        bool relay;
        int32_t player;
        const char* address;
        const char* guid;
    } cases[] = {
        {"unknown player", kRoleServer, false, 5, "", kUnknownPlayerGuidText},
        {"a record", kRoleServer, false, -2, "127.0.0.1", "4242"},
        {"relay off: the record", kRoleServer, false, -2, "127.0.0.1", "4242"},
        // No relay connection accepted yet: its GUID is not known.
        {"server behind the relay", kRoleServer, true, -2, "127.0.0.1", kUnknownPlayerGuidText},
        {"relay on, another player", kRoleServer, true, 5, "", kUnknownPlayerGuidText},
        {"disconnected with the relay on", kRoleDisconnected, true, -2, "127.0.0.1", "4242"},
    };
    for (const Case& c : cases)
    {
        manager->GetPlayers() = {known};
        // The role is set directly and no peer is started, since the text lookups depend on the
        // field alone.
        manager->SetRole(c.role);
        manager->SetRelayEnabled(c.relay);
        EXPECT_EQ(manager->GetPlayerAddressText(c.player), c.address) << c.name;
        EXPECT_EQ(manager->GetPlayerGuidText(c.player), c.guid) << c.name;
    }
    // The relay service's own address, not a record's, on a server behind it.
    manager->GetPlayers() = {};
    manager->SetRole(kRoleServer);
    manager->SetRelayEnabled(true);
    // With the table empty, the text can come only from the relay address, which the rows above
    // could not show.
    EXPECT_EQ(manager->GetPlayerAddressText(-2), "127.0.0.1");
    manager->SetRelayAddress(kUnassignedSystemAddress);
    EXPECT_EQ(manager->GetPlayerAddressText(-2), "") << "no relay address known";
    // No server was started, so the role goes back to disconnected before TearDown deletes the
    // manager.
    manager->SetRole(kRoleDisconnected);
}

TEST_F(PlayerTableTest, GroupsActOnTheirBitModulo32)
{
    manager->GetPlayers() = {MakePlayer(1, 1000)};
    const SystemAddress known = LoopbackAt(1000);
    const SystemAddress unknown = LoopbackAt(1001);
    ASSERT_EQ(manager->StartServer(2, 0, false), 0);
    manager->GetPlayers() = {MakePlayer(1, 1000)};
    // Group 35 falls on bit 35 % 32 = 3, so the mask becomes 0xFFFFFFF7 and group 3 reads as off.
    // Switching group 3 on again restores all 32 bits.
    manager->SetGroupSending(35, false);
    EXPECT_EQ(manager->GetSendGroupMask(), ~(1u << 3));
    EXPECT_FALSE(manager->IsGroupSending(3));
    manager->SetGroupSending(3, true);
    EXPECT_EQ(manager->GetSendGroupMask(), ~0u);

    // The per-player masks follow the same rule but live in the player record. Receiving and
    // sending have separate masks, so clearing bit 3 here leaves sendGroups alone.
    manager->SetGroupReceivedFrom(1, 35, false);
    EXPECT_EQ(manager->FindPlayer(1)->receiveGroups, ~(1u << 3));
    EXPECT_FALSE(manager->IsGroupReceivedFrom(known, 3));
    // Information lines appear from debug level 1 upwards. Without this the counts of mode 4 below
    // would be 0.
    manager->SetDebugLevel(1);
    {
        LogCapture log;
        // 36 % 32 = 4, so bit 4 is cleared while its neighbour 5 stays set.
        manager->SetGroupSentTo(1, 36, false);
        EXPECT_EQ(manager->FindPlayer(1)->sendGroups, ~(1u << 4));
        EXPECT_EQ(CountMode(4), 1) << "an information line names group and player";
        EXPECT_FALSE(manager->IsGroupSentTo(known, 4));
        EXPECT_TRUE(manager->IsGroupSentTo(known, 5));
    }
    {
        LogCapture log;
        manager->SetGroupReceivedFrom(2, 1, false);
        manager->SetGroupSentTo(2, 1, false);
        EXPECT_EQ(CountMode(1), 2) << "an unknown player gives an error line each";
        // The calls for player 2 must not fall through to another record, so player 1 keeps both
        // masks from before.
        EXPECT_EQ(manager->FindPlayer(1)->receiveGroups, ~(1u << 3));
        EXPECT_EQ(manager->FindPlayer(1)->sendGroups, ~(1u << 4));
    }
    {
        // Both queries answer false for an address without a record, but they differ in logging:
        // the receive side writes nothing and the send side one information line.
        LogCapture log;
        EXPECT_FALSE(manager->IsGroupReceivedFrom(unknown, 0));
        EXPECT_TRUE(log.Records().empty()) << "silently";
        EXPECT_FALSE(manager->IsGroupSentTo(unknown, 0));
        EXPECT_EQ(CountMode(4), 1);
    }
}

TEST_F(PlayerTableTest, ConnectionLimitPasswordSecurityAndNat)
{
    // Set before the start, so the very first connection attempt is already checked against it.
    manager->SetJoinPassword(String("secret"));
    EXPECT_TRUE(manager->HasJoinPassword());
    ASSERT_EQ(manager->StartServer(5, 0, false), 0);

    TestPeer wrong;
    ASSERT_TRUE(wrong.peer.Startup(1, 1, 0));
    ASSERT_TRUE(wrong.peer.Connect("127.0.0.1", ServerPort(), "nope", 4, 12, 100));
    // A wrong password is answered with a packet of its own, so the client can tell it from a full
    // server.
    EXPECT_TRUE(Pump([&] { return wrong.Count(kIdInvalidPassword) == 1; }, {&wrong}));

    TestPeer clients[4];
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(clients[i].peer.Startup(1, 1, 0));
        ASSERT_TRUE(clients[i].peer.Connect("127.0.0.1", ServerPort(), "secret", 6, 12, 100));
        ASSERT_TRUE(Pump([&] { return clients[i].Count(kIdConnectionAccepted) == 1; }, {&clients[i]}));
        // In use: not one that a newcomer displaces.
        Establish(clients[i], SystemAddress::FromNet(MakeLoopbackAddress(ServerPort())));
        // Pump takes the packets without running Update, so no join creates the records. They are
        // added by hand with ids 1 to 3, which puts player 2 on clients[1].
        manager->GetPlayers().push_back(MakePlayer(i + 1, clients[i].Port()));
    }
    // -1 closes the door at the present number of connections: the server was started for 5, three
    // are in, and the limit becomes 3. The fourth client is then turned away despite its correct
    // password.
    manager->SetConnectionLimit(-1);
    EXPECT_EQ(manager->GetServerConnectionLimit(), 3);
    EXPECT_EQ(manager->GetPeer().GetMaximumIncomingConnections(), 3);
    ASSERT_TRUE(clients[3].peer.Startup(1, 1, 0));
    ASSERT_TRUE(clients[3].peer.Connect("127.0.0.1", ServerPort(), "secret", 6, 12, 100));
    EXPECT_TRUE(Pump([&] { return clients[3].Count(kIdNoFreeIncomingConnections) == 1; }, {&clients[3]}));

    // Dropping a player closes its connection; an unknown id only logs.
    {
        LogCapture log;
        manager->DropPlayer(42, true);
        EXPECT_EQ(CountMode(1), 1);
    }
    // Here the flag is true and the client receives a disconnection notification, instead of
    // having to find out by a timeout.
    manager->DropPlayer(2, true);
    EXPECT_TRUE(Pump([&] { return clients[1].Count(kIdDisconnectionNotification) == 1; }, {&clients[1]}));

    {
        LogCapture log;
        // The server's peer is already running, so the request ends in one error line and security
        // stays off.
        manager->EnableSecurity();
        EXPECT_EQ(CountMode(1), 1);
        EXPECT_FALSE(manager->GetPeer().IsSecurityEnabled());
    }

    manager->SetJoinPassword(String(""));
    EXPECT_FALSE(manager->HasJoinPassword());

    // Switching NAT to its current value touches nothing.
    NatPunchthroughClient& nat = manager->GetNatClient();
    manager->SetNatEnabled(false);
    // The sum of both counters must be 0, as NAT is off from the start. Afterwards two equal calls
    // in a row add one attach or one detach, not two.
    EXPECT_EQ(nat.attachCount + nat.detachCount, 0u);
    manager->SetNatEnabled(true);
    manager->SetNatEnabled(true);
    EXPECT_EQ(nat.attachCount, 1u);
    manager->SetNatEnabled(false);
    manager->SetNatEnabled(false);
    EXPECT_EQ(nat.detachCount, 1u);
}

// Moves the manager from one NAT service to another, with two local peers playing the services.
TEST_F(PlayerTableTest, ReplacedNatServiceIsLeftAndTheNewOneReached)
{
    TestPeer oldService, newService;
    ASSERT_TRUE(oldService.peer.Startup(4, 1, 0));
    ASSERT_TRUE(newService.peer.Startup(4, 1, 0));
    oldService.peer.SetMaximumIncomingConnections(4);
    newService.peer.SetMaximumIncomingConnections(4);
    ASSERT_EQ(manager->StartServer(2, 0, false), 0);
    manager->SetNatServiceAddress(oldService.Address());
    ASSERT_TRUE(manager->GetPeer().Connect("127.0.0.1", oldService.Port(), nullptr, 0, 12, 100));
    // The manager's own peer must know the connection too, or leaving the old
    // service before it does sends it nothing.
    ASSERT_TRUE(Pump([&] {
        // The two ends learn of the connection at different moments, so both are waited for.
        return oldService.Count(kIdNewIncomingConnection) == 1 && manager->GetPeer().IsConnected(oldService.Address());
    }, {&oldService}));

    manager->ReplaceNatService(newService.Address());
    // The old address is kept beside the new one, so the connection that is being left can still
    // be recognised.
    EXPECT_EQ(manager->GetReplacedNatServiceAddress(), oldService.Address());
    EXPECT_EQ(manager->GetNatServiceAddress(false), newService.Address());
    EXPECT_TRUE(Pump([&] {
        return oldService.Count(kIdDisconnectionNotification) == 1 && newService.Count(kIdNewIncomingConnection) == 1;
    }, {&oldService, &newService}));
}

// Supplies just the pure virtual functions. The tests use the base class's list nodes, replica id
// and per-slot bits.
class SlotReplicator final : public ReplicatorStateSender
{
public:
    uint32_t GetGroup() const override { return 0; }
    bool IsOwnedBy(const SystemAddress&) const override { return false; }
    const SystemAddress& GetOwnerAddress() const override { return kUnassignedSystemAddress; }
    void SendState(const SystemAddress&, bool) override {}
    void ForgetPlayers() override {}
};

TEST_F(PlayerTableTest, PlayerSlotsFillTheLowestGapAndGrowAtTheEnd)
{
    SlotReplicator a, b;
    // AllocatePlayerSlot resets the slot's bits in the replicators of the enabled list, so both
    // must be in it before the first slot is taken.
    manager->AddEnabledReplicator(a.enabledNode);
    manager->AddEnabledReplicator(b.enabledNode);
    EXPECT_EQ(manager->AllocatePlayerSlot(), 0);
    EXPECT_EQ(manager->AllocatePlayerSlot(), 1);
    EXPECT_EQ(manager->AllocatePlayerSlot(), 2);
    EXPECT_EQ(manager->GetUsedPlayerSlots().m_BitCount, 3u);
    // Slot 1 freed: its old player's initial-state bit must not stay.
    BitReference{const_cast<DynamicBitset*>(&manager->GetUsedPlayerSlots()), 1} = false;
    // Both bits are set to the opposite of what a new player needs: sent becomes true and in scope
    // false. AllocatePlayerSlot must turn both round when it hands out slot 1 again.
    a.SetInitialStateSent(1, true);
    a.SetInScope(1, false);
    EXPECT_EQ(manager->AllocatePlayerSlot(), 1);
    EXPECT_FALSE(a.IsInitialStateSent(1));
    EXPECT_TRUE(a.IsInScope(1));
    EXPECT_TRUE(b.IsInScope(1));
    // Slots 0, 1 and 2 are now taken, so there is no gap left and the set grows from 3 bits to 4.
    EXPECT_EQ(manager->AllocatePlayerSlot(), 3);
    EXPECT_EQ(manager->GetUsedPlayerSlots().m_BitCount, 4u);
    EXPECT_TRUE(a.IsInScope(3) && b.IsInScope(3));
}

// The list is circular and its head is a bare ListNode without a replicator. The walk therefore
// stops on reaching the head, which must not be cast and read like the other nodes.
std::vector<ReplicatorStateSender*> ListOrder(ListNode& head)
{
    std::vector<ReplicatorStateSender*> order;
    for (ListNode* node = head.next; node != &head; node = node->next)
        order.push_back(static_cast<ReplicatorListNode*>(node)->replicator);
    return order;
}

TEST_F(PlayerTableTest, ReplicatorListsAndSceneIds)
{
    SlotReplicator a, b, c;
    for (SlotReplicator* r : {&a, &b, &c})
    {
        // A replicator has two nodes, so it can be in the enabled list and in one of the two sync
        // lists at once.
        manager->MarkReplicatorUnsynced(r->syncNode);
        manager->AddEnabledReplicator(r->enabledNode);
    }
    // New nodes go in at the front, so adding a, b, c gives c, b, a.
    EXPECT_EQ(ListOrder(manager->GetUnsyncedReplicators()), (std::vector<ReplicatorStateSender*>{&c, &b, &a}));
    manager->MarkReplicatorSynced(b.syncNode);
    EXPECT_EQ(ListOrder(manager->GetSyncedReplicators()), (std::vector<ReplicatorStateSender*>{&b}));
    EXPECT_EQ(ListOrder(manager->GetUnsyncedReplicators()), (std::vector<ReplicatorStateSender*>{&c, &a}));
    // Marking a node that is already in the list moves it: c, a becomes a, c, with no second
    // entry.
    manager->MarkReplicatorUnsynced(a.syncNode);
    EXPECT_EQ(ListOrder(manager->GetUnsyncedReplicators()), (std::vector<ReplicatorStateSender*>{&a, &c}));
    manager->MarkReplicatorSynced(*static_cast<ReplicatorListNode*>(&manager->GetSyncedReplicators()));
    EXPECT_EQ(ListOrder(manager->GetSyncedReplicators()), (std::vector<ReplicatorStateSender*>{&b}))
        << "the list head itself is left alone";

    a.SetReplicaId(ReplicaId::Scene(7));
    b.SetReplicaId(ReplicaId::Scene(7));
    // The same number as the scene ids but of the allocated kind. The lookup has to compare the
    // kind too, or c could be mistaken for a or b.
    c.SetReplicaId(ReplicaId::Allocated(7));
    // Synced first: b is found though a (unsynced) has the same id.
    EXPECT_EQ(manager->FindReplicator(ReplicaId::Scene(7)), &b);
    EXPECT_EQ(manager->FindReplicator(ReplicaId::Allocated(7)), &c);
    {
        LogCapture log;
        EXPECT_EQ(manager->FindReplicator(ReplicaId::Scene(8)), nullptr);
        ASSERT_EQ(CountMode(1), 1);
        EXPECT_NE(log.Records()[0].message.find("8"), std::string::npos);
    }

    // The highest scene number in use is 7, so the next one is 8. The allocated 7 of c has a
    // numbering of its own.
    EXPECT_EQ(manager->NextSceneReplicaId(), ReplicaId::Scene(8));
    EXPECT_EQ(manager->EnsureUniqueSceneId(a, a.GetReplicaId()), ReplicaId::Scene(8)) << "b holds it too";
    a.SetReplicaId(ReplicaId::Scene(12));
    EXPECT_EQ(manager->EnsureUniqueSceneId(b, b.GetReplicaId()), ReplicaId::Scene(7)) << "unique now";
    // The highest scene number is now 12 on a, so a replacement gets 13. The next call, with an id
    // that is not a scene id, gives 13 again, as the result is returned and not stored in b.
    EXPECT_EQ(manager->EnsureUniqueSceneId(b, ReplicaId::Scene(0)), ReplicaId::Scene(13)) << "number 0 is replaced";
    EXPECT_EQ(manager->EnsureUniqueSceneId(b, ReplicaId::Allocated(3)), ReplicaId::Scene(13));
}

// The least tree: a transform with children, on an entity of its own.
class TreeNode final : public TransformBase
{
public:
    TreeNode() : TransformBase(MemoryCategory::Default, 0) {}
    TransformBase* GetParentTransform() const override { return nullptr; }
    int32_t GetChildCount() const override { return int32_t(children.size()); }
    // The children are borrowed pointers. Their lifetime is that of the component list in the
    // test.
    TransformBase* GetChildTransform(int32_t index) const override { return children[size_t(index)]; }
    void HandOverInto(TransformBase&, bool) override {}
    void DetachFromParent(bool) override {}
    std::vector<TreeNode*> children;
};

// Has two bases, so the walk over an entity's components must get from the Component to its
// replicator part.
class ReplicatorComponent final : public Component, public ReplicatorStateSender
{
public:
    ReplicatorComponent() : Component(MemoryCategory::Default, 0) {}
    uint32_t GetGroup() const override { return 0; }
    bool IsOwnedBy(const SystemAddress&) const override { return false; }
    const SystemAddress& GetOwnerAddress() const override { return kUnassignedSystemAddress; }
    void SendState(const SystemAddress&, bool) override {}
    void ForgetPlayers() override {}
};

// A component without a replicator part, which the walk has to pass over without counting it or
// using up an id.
class OtherComponent final : public Component
{
public:
    OtherComponent() : Component(MemoryCategory::Default, 0) {}
};

TEST_F(PlayerTableTest, CountOrAssignWalksComponentsBeforeChildren)
{
    // root: [transform, other, replicator r1]; child 1: [transform, r2]; grandchild: [transform, r3]; child 2: [transform]
    std::vector<std::unique_ptr<Entity>> entities;
    // Owns every component made below, while the entities hold raw pointers to them.
    std::vector<std::unique_ptr<Component>> components;
    auto makeNode = [&](std::vector<Component*> extra) {
        entities.push_back(std::make_unique<Entity>(MemoryCategory::Default, 0));
        // The transform is added first, so it is the first component of its entity. The walk
        // starts from such a transform and goes through it to the other components.
        auto* node = new TreeNode();
        components.emplace_back(node);
        entities.back()->AddComponentRaw(node);
        for (Component* component : extra)
        {
            components.emplace_back(component);
            entities.back()->AddComponentRaw(component);
        }
        return node;
    };
    auto* r1 = new ReplicatorComponent();
    auto* r2 = new ReplicatorComponent();
    auto* r3 = new ReplicatorComponent();
    TreeNode* root = makeNode({new OtherComponent(), r1});
    TreeNode* child = makeNode({r2});
    TreeNode* grandchild = makeNode({r3});
    TreeNode* leaf = makeNode({});
    root->children = {child, leaf};
    child->children = {grandchild};

    // The counting pass hands out no ids, so a null cursor is allowed. The counter rises by one
    // for each replicator found.
    const ReplicaId* cursor = nullptr;
    int32_t counter = 0;
    manager->CountOrAssignReplicaIds(root, cursor, counter, false);
    EXPECT_EQ(counter, 3);

    const ReplicaId ids[3] = {ReplicaId::Allocated(101), ReplicaId::Allocated(102), ReplicaId::Allocated(103)};
    cursor = ids;
    // Two ids for three replicators. The counter goes 2, 1, 0, -1: it falls for r3 as well, but r3
    // gets no id and the cursor stops after the second. A negative counter thus tells the caller
    // that the ids ran out.
    counter = 2;
    manager->CountOrAssignReplicaIds(root, cursor, counter, true);
    EXPECT_EQ(counter, -1);
    EXPECT_EQ(r1->GetReplicaId(), ids[0]);
    EXPECT_EQ(r2->GetReplicaId(), ids[1]);
    EXPECT_EQ(r3->GetReplicaId(), ReplicaId{});
    EXPECT_EQ(cursor, ids + 2);

    // The components go while the entities that point to them still exist.
    components.clear();
}

} // namespace
