#include "multiplayer/ReachabilityTester.h"

#include "../network/peer/PeerTestSupport.h"
#include "core/memory/NewTagged.h"
#include "multiplayer/NetworkManager.h"
#include "object/ManagerTable.h"
#include "platform/network/LocalAddresses.h"
#include "platform/network/SocketLayer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Seconds as the manager sees them. They advance only when a test adds to them.
int64_t g_ReachWallSeconds = 1000;
std::vector<std::string> g_ReachInterfaces;

// Stands in for the system's interface list. It is installed as a function pointer, so it takes
// its addresses from a global. Texts that do not parse are skipped, and no more than max records
// are written.
int ReachInterfaces(InterfaceRecord* out, int max)
{
    int count = 0;
    for (const std::string& text : g_ReachInterfaces)
    {
        NetAddress address;
        if (count < max && AddressFromText(text.c_str(), address))
            out[count++] = InterfaceRecord{kInterfaceUp, address.address, 0};
    }
    return count;
}

// The reachability service as the tests stand it in: it classifies the NAT
// with the kind it is given, answers a probe or connects back to the port it names.
struct ReachabilityService
{
    ReachabilityService()
    {
        EXPECT_TRUE(peer.peer.Startup(4, 1, 0));
        peer.peer.SetMaximumIncomingConnections(4);
    }
    void Pump()
    {
        while (Packet* packet = peer.peer.ReceiveIgnoreRemoteCalls())
        {
            // A packet without data counts as id 0, which avoids reading a first byte that is not
            // there.
            const uint8_t id = packet->length ? packet->data[0] : 0;
            ids.push_back(id);
            if (id == kIdNatTypeDetectionRequest)
            {
                const uint8_t result[2] = {kIdNatTypeDetectionResult, natKind};
                peer.peer.Send(result, 2, Priority::High, Reliability::Reliable, 0, packet->systemAddress, false);
            }
            else if (id == kIdReachabilityProbe && packet->length >= 5)
            {
                // The port follows the id as four bytes, highest first: 00 00 1F 90 gives 0x1F90,
                // which is 8080. The length check above guarantees that all four are present.
                probedPort = int32_t(uint32_t(packet->data[1]) << 24 | uint32_t(packet->data[2]) << 16 |
                                     uint32_t(packet->data[3]) << 8 | packet->data[4]);
                if (connectBack)
                    peer.peer.Connect("127.0.0.1", uint16_t(probedPort), nullptr, 0, 12, 100);
                else
                {
                    const uint8_t reply[1] = {kIdReachabilityProbeReply};
                    peer.peer.Send(reply, 1, Priority::High, Reliability::Reliable, 0, packet->systemAddress, false);
                }
            }
            // Each received packet is given back once, after its bytes and sender address have
            // been used.
            peer.peer.DeallocatePacket(packet);
        }
    }
    int Count(uint8_t id) const
    {
        int count = 0;
        for (uint8_t seen : ids)
            count += seen == id;
        return count;
    }
    TestPeer peer;
    std::vector<uint8_t> ids;
    uint8_t natKind = 0;
    bool connectBack = false;
    int32_t probedPort = -1;
};

class ReachabilityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_ReachWallSeconds = 1000;
        // A private address, so the machine counts as sitting behind a NAT unless a test changes
        // it.
        g_ReachInterfaces = {"192.168.1.5"};
        SetInterfaceLister(&ReachInterfaces);
        manager = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        SetManager(kNetworkManagerSlot, manager);
        manager->SetWallClock([] { return g_ReachWallSeconds; });
        // The service is a fixture member and has been started by its constructor, so its address
        // is known before SetUp runs.
        manager->SetReachabilityService(service.peer.Address());
    }
    void TearDown() override
    {
        SetManager(kNetworkManagerSlot, nullptr);
        DeleteTagged(manager, MemoryCategory::Default);
        SetInterfaceLister(nullptr);
    }
    bool UpdateUntil(const std::function<bool()>& done)
    {
        return PumpUntil({}, [&] {
            service.Pump();
            manager->Update();
            return done();
        }, 10.0);
    }
    ReachabilityService service;
    NetworkManager* manager = nullptr;
};

TEST_F(ReachabilityTest, NatKindsGiveTheirResults)
{
    const struct
    {
        uint8_t kind;
        // Pairs the NAT kind the service reports with the status it must lead to. Kind 5 has no
        // result of its own: it ends as -2 and logs the one error counted below.
        int32_t result;
    } cases[] = {{0, 2}, {1, 7}, {2, 8}, {3, 5}, {4, 6}, {5, -2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.kind));
        service.natKind = c.kind;
        LogCapture log;
        // Moves well past the 60 seconds for which a failed result is kept, so that an earlier
        // case cannot hold up this one.
        g_ReachWallSeconds += 1000;
        EXPECT_EQ(manager->TestReachability(true, true), -1) << "running";
        ASSERT_TRUE(UpdateUntil([&] { return manager->GetReachabilityStatus() != -1; }));
        EXPECT_EQ(manager->GetReachabilityStatus(), c.result);
        int errors = 0;
        for (const auto& record : log.Records())
            errors += record.mode == 1;
        EXPECT_EQ(errors, c.result == -2 ? 1 : 0);
    }
    // A known result is kept without force, and the tester is left alone.
    service.natKind = 3;
    // Needed here because the last case of the loop failed, and even a forced test would return -2
    // for the next 60 seconds.
    g_ReachWallSeconds += 1000;
    manager->TestReachability(true, true);
    ASSERT_TRUE(UpdateUntil([&] { return manager->GetReachabilityStatus() == 5; }));
    const int requests = service.Count(kIdNatTypeDetectionRequest);
    EXPECT_EQ(manager->TestReachability(true, false), 5);
    // Phase 0 means that no test is under way. Together with the unchanged request count it shows
    // that the stored 5 was returned without asking the service.
    EXPECT_EQ(manager->GetReachabilityTester()->phase, 0);
    EXPECT_EQ(service.Count(kIdNatTypeDetectionRequest), requests);
}

TEST_F(ReachabilityTest, PublicMachinesTestTheirServer)
{
    g_ReachInterfaces = {"203.0.113.9"};
    EXPECT_EQ(manager->TestReachability(false, false), 4) << "no server runs here";
    // Without a server the answer is immediate, so the tester's own peer is not even started.
    EXPECT_FALSE(manager->GetReachabilityTester()->peer->IsActive());

    ASSERT_EQ(manager->StartServer(2, 0, false), 0);
    EXPECT_EQ(manager->TestReachability(false, true), -1);
    // Here the service merely replies to the probe, which gives 3. With connectBack it opens a
    // connection to the game server's port instead, and that gives 2.
    ASSERT_TRUE(UpdateUntil([&] { return manager->GetReachabilityStatus() == 3; }));
    EXPECT_EQ(service.probedPort, manager->GetListenPort()) << "the probe names the listening port";

    // The service reaching the game server answers the test too.
    service.connectBack = true;
    g_ReachWallSeconds += 100;
    EXPECT_EQ(manager->TestReachability(false, true), -1);
    ASSERT_TRUE(UpdateUntil([&] { return manager->GetReachabilityStatus() == 2; }));
}

TEST_F(ReachabilityTest, RunningFailedAndSilentTests)
{
    // Nobody at the service address: the test fails, and stays failed for 60 seconds.
    TestPeer gone;
    // Starting and then stopping a peer yields an address with a port where nobody listens any
    // more.
    ASSERT_TRUE(gone.peer.Startup(1, 1, 0));
    const SystemAddress nobody = gone.Address();
    gone.peer.Shutdown(0);
    manager->SetReachabilityService(nobody);
    EXPECT_EQ(manager->TestReachability(true, false), -1);
    EXPECT_EQ(manager->TestReachability(true, true), -1) << "a forced test while one runs";
    ASSERT_TRUE(UpdateUntil([&] { return manager->GetReachabilityStatus() == -2; }));
    // 30 seconds after the failure force has no effect. The next 31 make it 61, past the limit.
    g_ReachWallSeconds += 30;
    EXPECT_EQ(manager->TestReachability(true, true), -2);
    g_ReachWallSeconds += 31;
    EXPECT_EQ(manager->TestReachability(true, true), -1) << "after 60 seconds it starts again";

    // Changing the service resets the result and stops the test.
    manager->SetReachabilityService(service.peer.Address());
    EXPECT_EQ(manager->GetReachabilityStatus(), -1);
    EXPECT_EQ(manager->GetReachabilityTester()->phase, 0);
    EXPECT_FALSE(manager->GetReachabilityTester()->peer->IsActive());

    // A test without an answer ends after 60 seconds with a plain line.
    service.peer.peer.SetMaximumIncomingConnections(0);
    EXPECT_EQ(manager->TestReachability(true, true), -1);
    LogCapture log;
    // The clock jumps before the single Update, which therefore finds the time limit passed.
    g_ReachWallSeconds += 61;
    manager->Update();
    EXPECT_EQ(manager->GetReachabilityStatus(), -2);
    bool plain = false;
    for (const auto& record : log.Records())
        plain |= record.mode == 4;
    EXPECT_TRUE(plain);
}

} // namespace
