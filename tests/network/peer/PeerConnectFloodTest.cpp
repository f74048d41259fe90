// A flood of connect requests from addresses that never answer (as forged
// ones would be) costs the server little: its cookie check is one keyed hash,
// its answers go through a token bucket and its passes over the socket are
// short, so a connected client's round trips stay quick.
#include "PeerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{

constexpr uint8_t kTripId = 210;

// Waits for the next message of the id, skipping others.
bool AwaitId(NetworkPeer& peer, uint8_t id, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (Packet* packet = peer.ReceiveIgnoreRemoteCalls())
        {
            const bool match = packet->length > 0 && packet->data[0] == id;
            peer.DeallocatePacket(packet);
            if (match)
                return true;
        }
        else
            std::this_thread::yield();
    }
    return false;
}

} // namespace

TEST(PeerConnectFlood, ForgedLookingRequestsLeaveAConnectedClientsRoundTripsQuick)
{
    TestPeer server, client;
    server.Record();
    ASSERT_TRUE(server.peer.Startup(4, 1, 0));
    server.peer.SetMaximumIncomingConnections(3);
    ASSERT_TRUE(client.peer.Startup(1, 1, 0));
    ASSERT_TRUE(ConnectPeers(client, server));
    const SystemAddress toServer = server.Address();
    const SystemAddress toClient = client.Address();

    // Requests from 64 loopback addresses other than the client's, each with
    // a cookie the server never made: at most 100,000 of them at about
    // 100,000 a second.
    constexpr int kSources = 64;
    constexpr int kRequests = 100000;
    constexpr double kPerSecond = 100000.0;
    std::vector<std::unique_ptr<UdpSocket>> sources;
    for (int i = 0; i < kSources; ++i)
    {
        NetAddress local;
        const std::string text = "127.0.0." + std::to_string(2 + i);
        ASSERT_TRUE(AddressFromText(text.c_str(), local));
        local.port = 0;
        sources.push_back(std::make_unique<UdpSocket>());
        ASSERT_EQ(sources.back()->Open(local), 0) << text;
    }
    const NetAddress target = MakeLoopbackAddress(server.Port());
    std::atomic<bool> flooding{true};
    std::atomic<int> sent{0};
    const uint8_t cookie[kTestCookieBytes] = {0xC0, 0x0C, 0x1E};
    std::vector<std::vector<uint8_t>> requests;
    for (int i = 0; i < 1024; ++i)
        requests.push_back(MakeConnectRequest(0xF100D000u + uint64_t(i), uint64_t(i), cookie, ""));
    const auto floodStart = std::chrono::steady_clock::now();
    std::thread flood([&] {
        for (int i = 0; i < kRequests; ++i)
        {
            const double due = i / kPerSecond;
            while (std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count() < due)
                std::this_thread::yield();
            if (std::chrono::steady_clock::now() - floodStart > std::chrono::seconds(3))
                break;
            const std::vector<uint8_t>& request = requests[size_t(i) % requests.size()];
            sources[size_t(i % kSources)]->SendTo(request.data(), uint32_t(request.size()), target);
            sent.fetch_add(1);
        }
        flooding.store(false);
    });

    // Round trips of the connected client while the flood lasts.
    std::vector<double> trips;
    uint8_t message[64] = {kTripId};
    bool ok = true;
    while (flooding.load() && ok)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto start = std::chrono::steady_clock::now();
        ok = client.peer.Send(message, sizeof message, Priority::High, Reliability::ReliableOrdered, 0, toServer,
                              false) &&
             AwaitId(server.peer, kTripId, 5.0) &&
             server.peer.Send(message, sizeof message, Priority::High, Reliability::ReliableOrdered, 0, toClient,
                              false) &&
             AwaitId(client.peer, kTripId, 5.0);
        trips.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    flood.join();
    const double floodSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count();
    ASSERT_TRUE(ok) << "a round trip did not finish";
    ASSERT_FALSE(trips.empty());
    std::sort(trips.begin(), trips.end());
    const double p99 = trips[std::min(trips.size() - 1, size_t(std::ceil(trips.size() * 0.99)) - 1)];
    EXPECT_LT(p99, 20.0) << trips.size() << " round trips, median " << trips[trips.size() / 2] << " ms";
    EXPECT_GE(trips.size(), 50u);
    EXPECT_GE(sent.load(), kRequests / 4);

    // The server answered a few of them with cookies, not every one.
    int answers = 0;
    for (const auto& datagram : server.recorder->Sent())
        answers += datagram.size() >= 3 && datagram[2] == kTestConnectCookie;
    EXPECT_LE(answers, 200 + int(2000 * (floodSeconds + 1.0)));
    EXPECT_TRUE(server.peer.IsConnected(toClient));
    EXPECT_EQ(server.peer.NumberOfConnections(), 1);
}
