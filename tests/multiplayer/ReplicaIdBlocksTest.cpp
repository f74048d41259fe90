/*
 * Runs a server and its clients in one process over loopback and checks how allocated replica ids
 * are shared out in blocks of 50. The server keeps a table of block owners and appends to it
 * directly, while a client whose reserve drops below 100 asks for blocks and counts them as
 * pending until the grants come. The fixture owns the managers, and their requests and grants move
 * while Run pumps them. Tests edit a client's pool between pumps to set up an exact reserve.
 */
#include "multiplayer/NetworkManager.h"

#include "../network/peer/PeerTestSupport.h"
#include "core/memory/NewTagged.h"
#include "object/ManagerTable.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// Mode 1 marks the error lines; records of other modes are passed over, so ordinary log output
// does not disturb the exact counts.
int BlockErrorLines(const LogCapture& log)
{
    int count = 0;
    for (const auto& record : log.Records())
        count += record.mode == 1;
    return count;
}

int32_t FreeIds(const ReplicaIdPool& pool)
{
    int32_t free = 0;
    for (const ReplicaIdPool::Range& range : pool.freeRanges)
        free += range.count;
    return free;
}

class ReplicaIdBlocksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = NewManager();
        SetManager(kNetworkManagerSlot, server);
    }
    void TearDown() override
    {
        // The slot is emptied before the managers are deleted, so it does not keep pointing at a
        // freed one.
        SetManager(kNetworkManagerSlot, nullptr);
        for (NetworkManager* manager : managers)
            DeleteTagged(manager, MemoryCategory::Default);
    }
    NetworkManager* NewManager()
    {
        managers.push_back(NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0));
        return managers.back();
    }
    // Every manager's update with its own slot: the built-in calls find their manager there.
    bool Run(const std::function<bool()>& done, double seconds = 10.0)
    {
        return PumpUntil({}, [&] {
            for (NetworkManager* manager : managers)
            {
                SetManager(kNetworkManagerSlot, manager);
                manager->Update();
            }
            SetManager(kNetworkManagerSlot, server);
            return done();
        }, seconds);
    }
    NetworkManager* Join()
    {
        NetworkManager* client = NewManager();
        EXPECT_EQ(client->Connect(String("127.0.0.1"), server->GetPeer().GetInternalAddress().port, 0, String()), 0);
        // The server sits in managers too, so size() - 1 is the number of clients joined so far.
        // EXPECT is used because the fatal ASSERT macros need a function that returns void.
        EXPECT_TRUE(Run([&] {
            return client->GetRole() == kRoleClient && client->GetPeer().IsConnected(client->GetServerAddress()) &&
                   server->GetPlayerCount() == int32_t(managers.size() - 1);
        }));
        return client;
    }
    NetworkManager* server = nullptr;
    std::vector<NetworkManager*> managers;
};

TEST_F(ReplicaIdBlocksTest, AServerAppendsItsOwnBlocksAtOnce)
{
    ASSERT_EQ(server->StartServer(2, 0, false), 0);
    ASSERT_EQ(server->GetReplicaIdPool().blockSize, 50);
    ASSERT_EQ(server->GetMinimumFreeReplicaIds(), 100);
    EXPECT_EQ(server->AllocateReplicaId(), ReplicaId::Allocated(1));
    EXPECT_EQ(server->GetReplicaIdPool().blockOwners, (std::vector<int32_t>{0, 0, 0}))
        << "49 free ids want (100 - 49 - 1) / 50 + 1 = 2 more blocks";
    // Block 0 gives 49 ids because id 0 is held back; one was just taken, and blocks 1 and 2 add
    // 50 each: 148.
    EXPECT_EQ(FreeIds(server->GetReplicaIdPool()), 48 + 100);
}

TEST_F(ReplicaIdBlocksTest, AClientAsksForWhatItsReserveLacksAndTakesOnlyTheServersGrants)
{
    ASSERT_EQ(server->StartServer(2, 0, false), 0);
    NetworkManager* client = Join();
    ReplicaIdPool& pool = client->GetReplicaIdPoolForEdit();
    // Block 0 is the server's, so the joining client starts with blocks 1 and 2, ids 50 to 149,
    // which just meets the minimum of 100.
    ASSERT_EQ(pool.ownBlocks, (std::vector<int32_t>{1, 2}));

    // 40 free and one block pending: 90 < 100, one more block.
    pool.freeRanges = {ReplicaIdPool::Range{60, 40}};
    pool.pendingBlocks = 1;
    EXPECT_EQ(client->AllocateReplicaId(), ReplicaId::Allocated(60));
    EXPECT_EQ(pool.pendingBlocks, 2) << "counted before the grant";
    ASSERT_TRUE(Run([&] { return pool.ownBlocks.size() == 3; }));
    EXPECT_EQ(pool.ownBlocks.back(), 3);
    EXPECT_EQ(pool.pendingBlocks, 1);
    EXPECT_EQ(server->GetReplicaIdPool().blockOwners, (std::vector<int32_t>{0, 1, 1, 1}));
    EXPECT_EQ(client->GetReplicaIdOwner(ReplicaId::Allocated(160)), 1);

    // A burst before the grants arrive runs dry: the unset id and an error line.
    pool.freeRanges = {ReplicaIdPool::Range{170, 2}};
    pool.pendingBlocks = 0;
    {
        LogCapture log;
        // With 2 free ids the client wants (100 - 2 - 1) / 50 + 1 = 2 blocks. Those 100 pending
        // ids then cover the minimum, so the next two calls ask for nothing more, and the third
        // finds no range to take from.
        EXPECT_EQ(client->AllocateReplicaId(), ReplicaId::Allocated(170));
        EXPECT_EQ(client->AllocateReplicaId(), ReplicaId::Allocated(171));
        EXPECT_TRUE(client->AllocateReplicaId().IsUnset());
        EXPECT_EQ(BlockErrorLines(log), 1);
    }
    ASSERT_TRUE(Run([&] { return pool.pendingBlocks == 0; }));
    // The server's table held blocks 0 to 3, so the two grants are blocks 4 and 5, and block 4
    // starts at 4 * 50 = 200.
    EXPECT_EQ(client->AllocateReplicaId(), ReplicaId::Allocated(200));

    // A grant that does not come from this client's server, or is cut short, changes nothing.
    BitStream grant;
    grant.Write(int32_t(9));
    const size_t blocks = pool.ownBlocks.size();
    LogCapture log;
    // The first grant is whole but comes from another address; the second has the right sender but
    // 16 of its 32 bits.
    client->HandleBlockGrant(grant.GetData(), grant.GetBitsUsed(), SystemAddress::FromNet(MakeLoopbackAddress(1)));
    client->HandleBlockGrant(grant.GetData(), 16, client->GetServerAddress());
    EXPECT_EQ(pool.ownBlocks.size(), blocks);
    EXPECT_EQ(BlockErrorLines(log), 2);
    client->HandleBlockGrant(grant.GetData(), grant.GetBitsUsed(), client->GetServerAddress());
    EXPECT_EQ(pool.ownBlocks.back(), 9);
}

TEST_F(ReplicaIdBlocksTest, ARequestFromNoPlayerAppendsNothing)
{
    ASSERT_EQ(server->StartServer(2, 0, false), 0);
    PlayerRecord unnumbered;
    unnumbered.address = SystemAddress::FromNet(MakeLoopbackAddress(2));
    server->GetPlayers().push_back(unnumbered);
    LogCapture log;
    server->HandleBlockRequest(SystemAddress::FromNet(MakeLoopbackAddress(1)));
    // This address does match a record, but one whose player id was not filled in, so a known
    // address alone does not earn a block.
    server->HandleBlockRequest(unnumbered.address);
    EXPECT_EQ(server->GetReplicaIdPool().blockOwners.size(), 1u);
    EXPECT_EQ(BlockErrorLines(log), 2);
}

TEST_F(ReplicaIdBlocksTest, OwnersOfSceneIdsOwnBlocksAndOtherPlayersBlocks)
{
    ASSERT_EQ(server->StartServer(2, 0, false), 0);
    NetworkManager* client = Join();
    const struct
    {
        ReplicaId id;
        int32_t onServer;
        int32_t onClient;
    } kCases[] = {
        {ReplicaId::Scene(4), 0, 0},
        {ReplicaId::Allocated(7), 0, 0},     // the server's block 0
        {ReplicaId::Allocated(77), 1, 1},    // the client's block 1
        {ReplicaId::Allocated(149), 1, 1},   // the client's block 2
        {ReplicaId::Allocated(5000), -1, 0}, // a block nobody was given
    };
    // The block index is number / 50: 77 gives 1, 149 gives 2, 5000 gives 100. The server looks
    // the owner up in its table and finds none for block 100, whereas a client knows just its own
    // blocks and takes any other id as the server's.
    for (const auto& row : kCases)
    {
        EXPECT_EQ(server->GetReplicaIdOwner(row.id), row.onServer) << row.id.ToText().c_str();
        EXPECT_EQ(client->GetReplicaIdOwner(row.id), row.onClient) << row.id.ToText().c_str();
        EXPECT_EQ(server->IsReplicaIdMine(row.id), row.onServer == 0) << row.id.ToText().c_str();
        EXPECT_EQ(client->IsReplicaIdMine(row.id), row.onClient == 1) << row.id.ToText().c_str();
    }
}

} // namespace
