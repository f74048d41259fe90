/*
 * Connects transport hosts over the machine's real loopback interface, so the first test needs
 * working IPv6 there. TransportManager opens the hosts, and the tests poll it until the expected
 * number of events has arrived or a time limit passes. The first test joins two dual-stack hosts
 * in both directions and checks addresses and message order. The second pairs a dual-stack host
 * with one bound to an IPv4 address.
 */
#include "app/transport/HostEngine.h"
#include "app/transport/TransportManager.h"
#include "platform/network/SocketLayer.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
TransportOptions IPv6ManagerOptions()
{
    TransportOptions options;
    options.threadingMode = 0;
    options.receivePoolSize = 64;
    options.sendPoolSize = 256;
    return options;
}

// Drops the connection, channel and error outputs, since the callers go by the event kind, the
// host and the data.
TransportEventKind PollIPv6(TransportManager& manager, int32_t* host, uint8_t* buffer, uint32_t capacity,
                            uint32_t* size)
{
    uint16_t connection = 0;
    uint8_t channel = 0;
    uint8_t error = 0;
    return manager.PollEvent(host, &connection, &channel, buffer, capacity, size, &error);
}

// Gives text such as "::1|" followed by the port, or "error" and its code, so that a failed
// comparison shows the reason.
std::string DescribedAddress(TransportManager& manager, int32_t host, uint16_t connection)
{
    char text[256] = {};
    int32_t port = -1;
    uint8_t error = 0;
    if (!manager.DescribeConnection(host, connection, text, sizeof(text), &port, nullptr, nullptr, &error))
        return "error " + std::to_string(error);
    return std::string(text) + "|" + std::to_string(port);
}
} // namespace

TEST(TransportIPv6, DualStackHostsConnectAndExchangeMessagesOverIPv6Loopback)
{
    TransportManager manager(IPv6ManagerOptions());
    ConnectionProfile profile;
    profile.AddChannel(uint8_t(ChannelKind::ReliableOrdered));
    // Two connections per host: one it opens itself and one it accepts.
    HostLayout layout(profile, 2);
    // Port 0 lets the system choose a free port, which GetHostPort reports afterwards.
    const int32_t a = manager.OpenHost(layout, nullptr, 0);
    const int32_t b = manager.OpenHost(layout, nullptr, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const uint16_t portA = manager.GetHostPort(a);
    const uint16_t portB = manager.GetHostPort(b);

    // One by text, one by a system socket address of family 23.
    uint8_t error = 0;
    ASSERT_EQ(manager.ConnectTo(a, "::1", portB, 0, &error), 1) << int(error);
    uint8_t address[kSocketAddressCapacity];
    const int length = ResolveAddress("::1", portA, address, sizeof(address), kAddressFamilyIPv6);
    ASSERT_GT(length, 0);
    ASSERT_EQ(manager.ConnectToSocketAddress(b, address, length, 0, &error), 1) << int(error);

    // Two connections, each reported as opened by both of its ends, make four events.
    int opened = 0;
    // The second function runs between checks of the first and takes one event per call. No
    // messages are queued yet, so it passes no buffer.
    ASSERT_TRUE(WaitUntil([&] { return opened == 4; },
                          [&] {
                              int32_t host = -1;
                              uint32_t size = 0;
                              if (PollIPv6(manager, &host, nullptr, 0, &size) == kEventConnectionOpened)
                                  ++opened;
                          },
                          20.0));
    // Each host sees the other's IPv6 endpoint; which slot took which connection depends on timing.
    for (int32_t host : {a, b})
        for (uint16_t id : {1, 2})
        {
            const std::string described = DescribedAddress(manager, host, id);
            // Both connections of a host lead to the same peer endpoint, so ids 1 and 2 must give
            // the same text.
            EXPECT_TRUE(described == "::1|" + std::to_string(host == a ? portB : portA)) << host << ":" << id
                                                                                          << " " << described;
        }

    constexpr uint32_t kMessages = 200;
    for (uint32_t i = 0; i < kMessages; ++i)
    {
        uint8_t payload[32] = {};
        // The message number in the first four bytes is what the receiver checks the order by.
        std::memcpy(payload, &i, sizeof(i));
        // Connection 1 may be the opened or the accepted one. Either leads to the other host, so
        // each side should receive 200 messages.
        ASSERT_TRUE(manager.QueueMessage(a, 1, 0, payload, sizeof(payload), &error)) << i;
        ASSERT_TRUE(manager.QueueMessage(b, 1, 0, payload, sizeof(payload), &error)) << i;
    }
    uint32_t next[2] = {0, 0};
    bool inOrder = true;
    ASSERT_TRUE(WaitUntil([&] { return next[0] == kMessages && next[1] == kMessages; },
                          [&] {
                              int32_t host = -1;
                              uint8_t buffer[32];
                              uint32_t size = 0;
                              if (PollIPv6(manager, &host, buffer, sizeof(buffer), &size) != kEventDataReceived)
                                  return;
                              uint32_t value = 0;
                              std::memcpy(&value, buffer, sizeof(value));
                              // Counted by the receiving host: entry 0 for a, entry 1 for b.
                              uint32_t& expected = next[host == a ? 0 : 1];
                              // Once false, it stays false. The count still advances after a
                              // mismatch, so the wait ends on the number of messages and the order
                              // is judged after it.
                              inOrder = inOrder && size == 32 && value == expected;
                              ++expected;
                          },
                          30.0))
        << next[0] << " and " << next[1] << " received";
    EXPECT_TRUE(inOrder);
}

TEST(TransportIPv6, AnIPv4HostRefusesIPv6PeersAndADualStackHostStillReachesIPv4Ones)
{
    TransportManager manager(IPv6ManagerOptions());
    ConnectionProfile profile;
    profile.AddChannel(0);
    // One connection per host, so the refused attempt must not use up the slot of v4 that dual
    // needs later.
    HostLayout layout(profile, 1);
    const int32_t v4 = manager.OpenHost(layout, "127.0.0.1", 0);
    const int32_t dual = manager.OpenHost(layout, nullptr, 0);
    ASSERT_GE(v4, 0);
    ASSERT_GE(dual, 0);
    uint8_t error = 0;
    {
        LogCapture log;
        // An IPv4 host given an IPv6 address fails at once: id 0, an error code, a log line, and
        // slot 1 still free.
        EXPECT_EQ(manager.ConnectTo(v4, "::1", manager.GetHostPort(dual), 0, &error), 0);
        EXPECT_EQ(error, kTransportInvalidOperation);
        EXPECT_FALSE(LogCapture::Records().empty());
        EXPECT_EQ(manager.GetConnectionState(v4, 1), kStateFree);
    }
    ASSERT_EQ(manager.ConnectTo(dual, "127.0.0.1", manager.GetHostPort(v4), 0, &error), 1) << int(error);
    // One connection this time, reported once by each end.
    int opened = 0;
    ASSERT_TRUE(WaitUntil([&] { return opened == 2; },
                          [&] {
                              int32_t host = -1;
                              uint32_t size = 0;
                              if (PollIPv6(manager, &host, nullptr, 0, &size) == kEventConnectionOpened)
                                  ++opened;
                          },
                          20.0));
    // The dual-stack host must show its IPv4 peer in plain dotted form, not as an IPv4-mapped IPv6
    // address.
    EXPECT_EQ(DescribedAddress(manager, dual, 1), "127.0.0.1|" + std::to_string(manager.GetHostPort(v4)));
    EXPECT_EQ(DescribedAddress(manager, v4, 1), "127.0.0.1|" + std::to_string(manager.GetHostPort(dual)));
}
