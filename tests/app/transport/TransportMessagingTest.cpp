/*
 * Runs a TransportManager against real UDP sockets on loopback and checks messaging, connection
 * information, relay sessions and host discovery. Messaging tests build two connected hosts inside
 * one manager, queue on host a, and poll the manager until host b's deliveries come out. Relay
 * tests play the server themselves with a plain socket and inspect the datagrams that reach it.
 * Results arrive asynchronously, so tests wait on a condition with a time limit, and polling is
 * what hands events over. Refused calls are checked by their error code and often by a following
 * call that shows the state was left usable.
 */
#include "app/transport/HostEngine.h"
#include "app/transport/TransportManager.h"
#include "app/transport/TransportPacket.h"
#include "platform/network/SocketLayer.h"
#include "platform/network/UdpSocket.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace transport_messaging_test
{
// Gives every test the same manager settings, so a change here reaches all of them.
TransportOptions ThreadedOptions()
{
    TransportOptions options;
    options.firstValue = 5;
    options.receivePoolSize = 256;
    options.sendPoolSize = 512;
    return options;
}

// One polled event with its payload. When the poll reports an error, bytes holds zeros and just
// its length has meaning.
struct Received
{
    TransportEventKind kind = kEventNone;
    int32_t host = -1;
    uint16_t connection = 0;
    uint8_t channel = 0;
    uint8_t error = 0;
    std::vector<uint8_t> bytes;
};

// Polls the manager once, across its hosts, and copies the result out. The default buffer of 70000
// exceeds the 64000 bytes that 128 fragments of 500 can carry, so in these tests a message is too
// large only when a smaller buffer is passed on purpose.
Received PollInto(TransportManager& manager, uint32_t bufferSize = 70000)
{
    Received event;
    std::vector<uint8_t> buffer(bufferSize);
    uint32_t size = 0;
    event.kind = manager.PollEvent(&event.host, &event.connection, &event.channel, buffer.data(), bufferSize, &size,
                                   &event.error);
    // The buffer is copied only on success. With an error, size may exceed the buffer, so copying
    // that many bytes would read past its end.
    if (event.kind == kEventDataReceived && event.error == 0)
        event.bytes.assign(buffer.begin(), buffer.begin() + size);
    else if (event.kind == kEventDataReceived)
        event.bytes.resize(size); // only the size it needs
    return event;
}

// Builds reproducible bytes, so a receiver can rebuild the expected message from size and seed
// alone. The i >> 8 term stops the sequence repeating every 256 bytes: with seed 0, byte 0 is 0
// but byte 256 is 1792 + 1, which is 1 after truncation.
std::vector<uint8_t> Pattern(uint32_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed * 31 + i * 7 + (i >> 8));
    return bytes;
}

// Host a with `general` general connections to host b, all opened and reported.
struct ConnectedHosts
{
    // Declared before the constructor runs its body, so the manager is ready when the hosts are
    // opened. Tests take a reference to it, which is valid only while this object lives.
    TransportManager manager{ThreadedOptions()};
    HostLayout layout;
    int32_t a = -1;
    int32_t b = -1;

    // Checks here are EXPECT, since the fatal ASSERT forms return from the function and cannot be
    // used in a constructor. A failed setup is therefore recorded, but the test body still runs.
    ConnectedHosts(const ConnectionProfile& profile, uint32_t general, uint32_t specials = 0) : layout(profile, general)
    {
        // Special profiles take the lowest connection ids. With one special and two general
        // connections, id 1 is the special one and ConnectTo hands out 2 and 3.
        for (uint32_t i = 0; i < specials; ++i)
            layout.AddSpecialProfile(profile);
        // Port 0 lets the system pick a free port, so tests do not collide. The chosen one is read
        // back with GetHostPort.
        a = manager.OpenHost(layout, "127.0.0.1", 0);
        b = manager.OpenHost(layout, "127.0.0.1", 0);
        // Both hosts must be active before connecting. A 16-byte buffer is enough for the polls
        // because no message has been queued yet.
        EXPECT_TRUE(WaitUntil(
            [&] { return manager.GetHostPhase(a) == kHostActive && manager.GetHostPhase(b) == kHostActive; },
            [&] { PollInto(manager, 16); }, 10.0));
        uint32_t opened = 0;
        for (uint32_t i = 0; i < general; ++i)
        {
            uint8_t error = 0;
            EXPECT_EQ(manager.ConnectTo(a, "127.0.0.1", manager.GetHostPort(b), 0, &error), specials + 1 + i);
        }
        // Both ends live in this manager, so each connection is reported opened twice, once per
        // host. Two general connections give four events. Taking them here keeps them out of the
        // tests' own polls.
        EXPECT_TRUE(WaitUntil([&] { return opened == 2 * general; },
                              [&] {
                                  if (PollInto(manager, 16).kind == kEventConnectionOpened)
                                      ++opened;
                              },
                              20.0));
    }

    // Every data event until count arrived or the time is up.
    std::vector<Received> Collect(size_t count, double seconds = 20.0, uint32_t bufferSize = 70000)
    {
        // Events of other kinds are dropped. On a timeout the list is simply shorter than count,
        // so callers check its size before indexing.
        std::vector<Received> got;
        WaitUntil([&] { return got.size() >= count; },
                  [&] {
                      // A message too large for the buffer stays current: one report of it is enough.
                      for (Received event = PollInto(manager, bufferSize); event.kind != kEventNone;
                           event = PollInto(manager, bufferSize))
                      {
                          if (event.kind == kEventDataReceived)
                              got.push_back(event);
                          // Stopping at count leaves later messages queued for the next call. It
                          // also ends the loop for an oversized message, which would otherwise be
                          // reported again on each poll.
                          if (got.size() >= count && count > 0)
                              break;
                      }
                  },
                  seconds);
        return got;
    }
};

// The order of the AddChannel calls fixes the channel numbers that the tests pass: 0 reliable
// fragmented, 1 unreliable fragmented, 2 unreliable sequenced, 3 reliable. Inserting a channel in
// between would silently change what they exercise.
ConnectionProfile FragmentingProfile()
{
    ConnectionProfile profile;
    profile.AddChannel(uint8_t(ChannelKind::ReliableFragmented));
    profile.AddChannel(uint8_t(ChannelKind::UnreliableFragmented));
    profile.AddChannel(uint8_t(ChannelKind::UnreliableSequenced));
    profile.AddChannel(uint8_t(ChannelKind::Reliable));
    // Fragment counts in the tests are worked out from this value: 1200 bytes split into 500, 500
    // and 200.
    profile.FragmentPayload = 500;
    return profile;
}
} // namespace transport_messaging_test

using namespace transport_messaging_test;

TEST(TransportMessaging, FragmentedMessagesArriveWholeAndWaitForALargeEnoughBuffer)
{
    ConnectedHosts hosts(FragmentingProfile(), 1);
    TransportManager& manager = hosts.manager;
    // Taken after the connections are up, so whatever setup added to the counter is left out of
    // the later difference.
    const int32_t receivedBefore = manager.ReceivedMessageCount();
    uint8_t error = 0;
    // 1200 bytes are three fragments; 20,000 bytes forty; one byte fits one.
    const std::vector<uint32_t> sizes = {1200, 20000, 1};
    // The pattern is a temporary that is gone once the check ends, so this relies on QueueMessage
    // being done with the pointer when it returns. The index doubles as the seed, which lets the
    // receiving side tell the messages apart.
    for (uint32_t i = 0; i < sizes.size(); ++i)
        ASSERT_TRUE(manager.QueueMessage(hosts.a, 1, 0, Pattern(sizes[i], i).data(), sizes[i], &error)) << i;

    // The first poll's buffer is too small: the size it needs, and nothing lost.
    std::vector<Received> small = hosts.Collect(1, 20.0, 100);
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0].error, kTransportMessageTooLarge);
    EXPECT_EQ(small[0].bytes.size(), 1200u);
    // Asks for three again, because the message refused above is still current and is now
    // delivered whole as the first of them.
    std::vector<Received> got = hosts.Collect(3);
    ASSERT_EQ(got.size(), 3u);
    for (uint32_t i = 0; i < sizes.size(); ++i)
    {
        EXPECT_EQ(got[i].host, hosts.b);
        EXPECT_EQ(got[i].channel, 0);
        EXPECT_EQ(got[i].bytes, Pattern(sizes[i], i)) << i;
    }
    // The counter counts fragments as the thread posts them.
    EXPECT_EQ(manager.ReceivedMessageCount() - receivedBefore, 3 + 40 + 1);

    // An unreliable fragmented message on a clean link arrives whole as well.
    ASSERT_TRUE(manager.QueueMessage(hosts.a, 1, 1, Pattern(3000, 9).data(), 3000, &error));
    got = hosts.Collect(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].channel, 1);
    EXPECT_EQ(got[0].bytes, Pattern(3000, 9));

    // More than 128 fragments are refused and nothing is queued.
    LogCapture log;
    // 128 fragments of 500 bytes hold 64000, so this single extra byte needs a 129th.
    const std::vector<uint8_t> huge(128 * 500 + 1, 1);
    EXPECT_FALSE(manager.QueueMessage(hosts.a, 1, 0, huge.data(), uint32_t(huge.size()), &error));
    EXPECT_EQ(error, kTransportOutOfResources);
    // Nothing is expected here, so the whole wait is spent. It is kept short for that reason.
    EXPECT_TRUE(hosts.Collect(1, 0.3).empty());
}

TEST(TransportMessaging, ASequencedChannelDeliversItsNewestMessagesAndNeverGoesBack)
{
    ConnectedHosts hosts(FragmentingProfile(), 1);
    TransportManager& manager = hosts.manager;
    uint8_t error = 0;
    // Values start at 1 so that 0 can stand for nothing received yet in the check below.
    for (uint32_t i = 1; i <= 200; ++i)
    {
        ASSERT_TRUE(manager.QueueMessage(hosts.a, 1, 2, &i, sizeof(i), &error));
        if (i % 20 == 0)
            hosts.Collect(0, 0.02);
    }
    // The last one arrives; what arrives before it only ever moves forward.
    uint32_t newest = 0;
    bool forward = true;
    WaitUntil([&] { return newest == 200; },
              [&] {
                  for (Received event = PollInto(manager); event.kind != kEventNone; event = PollInto(manager))
                  {
                      if (event.kind != kEventDataReceived)
                          continue;
                      // A failed ASSERT inside this lambda returns from the lambda alone. The
                      // failure is recorded, but the surrounding wait goes on.
                      ASSERT_EQ(event.bytes.size(), sizeof(uint32_t)) << "a notice reached the application";
                      uint32_t value = 0;
                      // Copied out because the byte vector makes no promise of suitable access as
                      // a uint32_t.
                      std::memcpy(&value, event.bytes.data(), sizeof(value));
                      // The comparison is strict, so a duplicate counts as going back. Gaps are
                      // allowed: 5 followed by 9 passes, 9 followed by 9 or 5 does not. Once
                      // false, the flag stays false.
                      forward = forward && value > newest;
                      newest = value;
                  }
              },
              20.0);
    EXPECT_EQ(newest, 200u);
    EXPECT_TRUE(forward);
}

TEST(TransportMessaging, APreparedMessageGoesToGeneralConnectionsOnlyAndBlocksTheHostUntilReleased)
{
    // One special profile and two general connections: id 1 is special, 2 and 3 are general.
    ConnectedHosts hosts(FragmentingProfile(), 2, 1);
    TransportManager& manager = hosts.manager;
    LogCapture log;
    uint8_t error = 0;
    const std::vector<uint8_t> message = Pattern(1700, 3);
    ASSERT_TRUE(manager.PrepareSharedMessage(hosts.a, 0, message.data(), uint32_t(message.size()), &error));
    // Four bytes would easily fit, so the refusal comes from the message already held and not from
    // the size.
    EXPECT_FALSE(manager.PrepareSharedMessage(hosts.a, 0, message.data(), 4, &error));
    EXPECT_EQ(error, kTransportInvalidOperation);

    // The special connection 1 cannot take it; other sends and receives wait for the release.
    EXPECT_FALSE(manager.SendPreparedMessage(hosts.a, 1, &error));
    EXPECT_EQ(error, kTransportInvalidConnection);
    EXPECT_FALSE(manager.QueueMessage(hosts.a, 2, 3, "x", 1, &error));
    EXPECT_EQ(error, kTransportInvalidOperation);
    uint16_t connection = 0;
    // Refusal and an empty queue both return kEventNone here. The error code is what tells them
    // apart.
    EXPECT_EQ(manager.PollHostEvent(hosts.a, &connection, nullptr, nullptr, 0, nullptr, &error), kEventNone);
    EXPECT_EQ(error, kTransportInvalidOperation);

    EXPECT_TRUE(manager.SendPreparedMessage(hosts.a, 2, &error));
    EXPECT_TRUE(manager.SendPreparedMessage(hosts.a, 3, &error));
    // This polls the manager as a whole, so host b's deliveries come out although host a still
    // holds its prepared message.
    std::vector<Received> got = hosts.Collect(2);
    ASSERT_EQ(got.size(), 2u);
    // One copy per connection, not two on the same one.
    EXPECT_NE(got[0].connection, got[1].connection);
    for (const Received& event : got)
        EXPECT_EQ(event.bytes, message);

    EXPECT_TRUE(manager.ReleasePreparedMessage(hosts.a, &error));
    // A release is valid once per prepared message, and sending after it is refused in the same
    // way.
    EXPECT_FALSE(manager.ReleasePreparedMessage(hosts.a, &error));
    EXPECT_EQ(error, kTransportInvalidOperation);
    EXPECT_FALSE(manager.SendPreparedMessage(hosts.a, 2, &error));
    EXPECT_EQ(error, kTransportInvalidOperation);
    EXPECT_TRUE(manager.QueueMessage(hosts.a, 2, 3, "x", 1, &error));

    // More than 32 fragments cannot be prepared, and nothing is held after the refusal.
    const std::vector<uint8_t> large(32 * 500 + 1, 2);
    EXPECT_FALSE(manager.PrepareSharedMessage(hosts.a, 0, large.data(), uint32_t(large.size()), &error));
    EXPECT_EQ(error, kTransportMessageTooLarge);
    EXPECT_TRUE(manager.QueueMessage(hosts.a, 2, 3, "y", 1, &error));
    EXPECT_TRUE(manager.PrepareSharedMessage(hosts.a, 0, large.data(), 32 * 500, &error));
    // Needed after the successful prepare above, since a held message blocks the host.
    EXPECT_TRUE(manager.ReleasePreparedMessage(hosts.a, &error));
}

TEST(TransportMessaging, ConnectionInformationDescribesThePeerAndItsClock)
{
    ConnectedHosts hosts(FragmentingProfile(), 1);
    TransportManager& manager = hosts.manager;
    LogCapture log;
    uint8_t error = 0;
    // The outputs start with values other than the expected ones, so a call that left them
    // untouched would show.
    char text[256] = "x";
    int32_t port = 0;
    uint64_t relayValue = 1;
    uint16_t relayIdB = 1;
    ASSERT_TRUE(manager.DescribeConnection(hosts.a, 1, text, sizeof(text), &port, &relayValue, &relayIdB, &error));
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(port, manager.GetHostPort(hosts.b));
    // This connection was made directly and not through a relay, so its relay id reads 0.
    EXPECT_EQ(relayIdB, 0);

    struct Refusal
    {
        int32_t host;
        uint16_t connection;
        uint8_t error;
    };
    // The cases are the reserved web socket host id, a connection id past the single one
    // configured, id 0, and a host number that is not open.
    for (const Refusal& refusal : {Refusal{int32_t(kWebSocketHostId), 1, kTransportInvalidOperation},
                                   Refusal{hosts.a, 2, kTransportInvalidConnection},
                                   Refusal{hosts.a, 0, kTransportInvalidConnection}, Refusal{7, 1, kTransportInvalidHost}})
    {
        EXPECT_FALSE(manager.DescribeConnection(refusal.host, refusal.connection, text, sizeof(text), &port,
                                                &relayValue, &relayIdB, &error));
        EXPECT_EQ(error, refusal.error) << refusal.host << " " << refusal.connection;
        // A refusal clears the text, so a caller cannot mistake an earlier peer address for this
        // result.
        EXPECT_STREQ(text, "");
        manager.GetRoundTripTime(refusal.host, refusal.connection, &error);
        // For the web socket host id the error of GetRoundTripTime is left unpinned. For the other
        // cases it must match that of DescribeConnection.
        if (refusal.host != int32_t(kWebSocketHostId))
        {
            EXPECT_EQ(error, refusal.error);
        }
    }

    // After the handshake's pings the peer's clock is known: a value of now is no delay.
    ASSERT_TRUE(WaitUntil(
        [&] {
            manager.GetRemoteDelay(hosts.a, 1, GetTransportClock(), &error);
            return error == 0;
        },
        [] {}, 10.0));
    // A stamp taken 5000 ago should read as a delay near 5000. The bounds of 4000 and 10000 leave
    // room for the error in the estimated peer clock and for a slow machine.
    EXPECT_LT(manager.GetRemoteDelay(hosts.a, 1, GetTransportClock() - 5000, &error), 10000u);
    EXPECT_GE(manager.GetRemoteDelay(hosts.a, 1, GetTransportClock() - 5000, &error), 4000u);
    EXPECT_LT(manager.GetRoundTripTime(hosts.a, 1, &error), 1000u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(manager.GetLostPackets(hosts.a, 1, &error), 0u);
    // With messages flowing, the rates of the last ping interval are not 0 on either side.
    auto send = [&] {
        uint8_t sendError = 0;
        manager.QueueMessage(hosts.a, 1, 3, "ping", 4, &sendError);
        hosts.Collect(0, 0.01);
    };
    EXPECT_TRUE(WaitUntil([&] { return manager.GetOutgoingPacketRate(hosts.a, 1, &error) > 0; }, send, 10.0));
    EXPECT_TRUE(WaitUntil([&] { return manager.GetIncomingPacketRate(hosts.b, 1, &error) > 0; }, send, 10.0));
}

TEST(TransportMessaging, AHostJoinsAndLeavesARelayServerThroughTheManager)
{
    TransportManager manager(ThreadedOptions());
    ConnectionProfile profile;
    profile.AddChannel(0);
    HostLayout layout(profile, 1);
    const int32_t host = manager.OpenHost(layout, "127.0.0.1", 0);
    UdpSocket server;
    ASSERT_EQ(server.Open(MakeLoopbackAddress(0)), 0);
    const uint16_t serverPort = server.GetBoundAddress().port;
    const uint32_t credentials[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    LogCapture log;
    uint8_t error = 0;

    // Closing before it joined asks it to leave all the same; the poll then reports the close once.
    manager.OpenRelaySession(host, "127.0.0.1", serverPort, credentials, 5, &error);
    EXPECT_EQ(error, 0);
    // A second open while the first session is still in progress is refused and leaves that
    // session as it was.
    manager.OpenRelaySession(host, "127.0.0.1", serverPort, credentials, 5, &error);
    EXPECT_EQ(error, kTransportOutOfResources);
    manager.CloseRelaySession(host, &error);
    EXPECT_EQ(error, kTransportInvalidOperation);
    EXPECT_TRUE(WaitUntil([&] { return manager.PollRelaySession(host, &error) == kEventConnectionClosed; }, [] {},
                          10.0));
    // The close is handed out a single time. Once it has been taken, the host can open a new
    // session, as happens below.
    EXPECT_EQ(manager.PollRelaySession(host, &error), kEventNone);
    manager.OpenRelaySession(9, "127.0.0.1", serverPort, credentials, 5, &error);
    EXPECT_EQ(error, kTransportInvalidChannel) << "a bad host reads 3 here";

    // The server answers the first join with equal ids: joined, reported once.
    uint8_t bytes[64];
    NetAddress from;
    // Discards datagrams left over from the first session. Otherwise an old join or leave could be
    // taken for the new session's join.
    while (server.ReceiveFrom(bytes, sizeof(bytes), from) > 0)
    {
    }
    manager.OpenRelaySession(host, "127.0.0.1", serverPort, credentials, 5, &error);
    int length = 0;
    // The length is assigned inside the condition, so the value checked next belongs to the
    // datagram that ended the wait.
    ASSERT_TRUE(WaitUntil([&] { return (length = server.ReceiveFrom(bytes, sizeof(bytes), from)) > 0; }, [] {},
                          10.0));
    ASSERT_EQ(length, int(kRelayJoinLength));
    // The 16 credential bytes start at offset 7 and are compared as they lie in memory.
    EXPECT_EQ(std::memcmp(bytes + 7, credentials, 16), 0);
    // The same pair 0x12, 0x34 fills bytes 6 to 7 and 8 to 9, which makes the two ids equal. Bytes
    // not listed are zero.
    uint8_t answer[kRelayJoinAnswerLength] = {0, 0, kRelayJoin, 0, 0, 0, 0x12, 0x34, 0x12, 0x34};
    // The receive above filled in from, so the answer returns to the socket that sent the join.
    server.SendTo(answer, sizeof(answer), from);
    ASSERT_TRUE(WaitUntil([&] { return manager.PollRelaySession(host, &error) == kEventConnectionOpened; }, [] {},
                          10.0));
    EXPECT_EQ(manager.PollRelaySession(host, &error), kEventNone);
    manager.CloseRelaySession(host, &error);
    EXPECT_EQ(error, 0);
    // The leave names the session the server gave.
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Datagrams that are not a leave are consumed and skipped, so a repeated join does not
            // end the wait.
            return server.ReceiveFrom(bytes, sizeof(bytes), from) == int(kRelayLeaveLength) && bytes[2] == kRelayLeave;
        },
        [] {}, 10.0));
    EXPECT_EQ(bytes[3], 0x12);
    EXPECT_EQ(bytes[4], 0x34);
    EXPECT_TRUE(WaitUntil([&] { return manager.PollRelaySession(host, &error) == kEventConnectionClosed; }, [] {},
                          10.0));
}

TEST(TransportMessaging, ARelayedConnectionJoinsItsServerWithItsCredentialsFirst)
{
    TransportManager manager(ThreadedOptions());
    ConnectionProfile profile;
    profile.AddChannel(0);
    HostLayout layout(profile, 1);
    const int32_t host = manager.OpenHost(layout, "127.0.0.1", 0);
    UdpSocket server;
    ASSERT_EQ(server.Open(MakeLoopbackAddress(0)), 0);
    const uint32_t credentials[4] = {0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10};
    uint8_t error = 0;
    // An empty server address is refused with connection id 0, meaning no connection. The layout
    // has room for one connection, so getting id 1 next shows that the refusal used up no place.
    EXPECT_EQ(manager.ConnectThroughRelay(host, "", server.GetBoundAddress().port, 0, 7, credentials, 3, 1000, 1.0f,
                                          &error),
              0);
    EXPECT_EQ(error, kTransportInvalidOperation);
    ASSERT_EQ(manager.ConnectThroughRelay(host, "127.0.0.1", server.GetBoundAddress().port, 0, 7, credentials, 3,
                                          1000, 1.0f, &error),
              1);
    uint8_t bytes[64];
    NetAddress from;
    int length = 0;
    ASSERT_TRUE(WaitUntil([&] { return (length = server.ReceiveFrom(bytes, sizeof(bytes), from)) > 0; }, [] {},
                          10.0));
    ASSERT_EQ(length, int(kRelayJoinLength));
    // This is the first datagram to reach the server, so the type check also proves that the join
    // goes out before anything else.
    EXPECT_EQ(bytes[2], kRelayJoin);
    EXPECT_EQ(std::memcmp(bytes + 7, credentials, 16), 0);
    // The server never answers, so the connection must still be waiting.
    EXPECT_EQ(manager.GetConnectionState(host, 1), uint32_t(kStateConnecting));
}

TEST(TransportMessaging, TheDiscoveryEventsSenderAndPayloadAreReadWhileItIsCurrent)
{
    TransportManager manager(ThreadedOptions());
    const uint32_t loopback[1] = {LoopbackAddress()};
    // Sends the announcements to loopback instead of the network's broadcast addresses, which
    // keeps the test on this machine.
    manager.SetBroadcastAddresses(loopback, 1);
    ConnectionProfile profile;
    profile.AddChannel(0);
    HostLayout layout(profile, 1);
    const int32_t announcer = manager.OpenHost(layout, "127.0.0.1", 0);
    const int32_t listener = manager.OpenHost(layout, "127.0.0.1", 0);
    LogCapture log;
    uint8_t error = 0;
    char text[256];
    int32_t port = 0;
    EXPECT_FALSE(manager.GetDiscoverySender(listener, text, sizeof(text), &port, &error));
    EXPECT_EQ(error, kTransportInvalidOperation);
    // The three values match those given to StartDiscoveryBroadcast below.
    manager.SetDiscoveryCredentials(listener, 4, 5, 6, &error);
    const uint8_t payload[6] = {'s', 'e', 'r', 'v', 'e', 'r'};
    ASSERT_TRUE(manager.StartDiscoveryBroadcast(announcer, manager.GetHostPort(listener), 4, 5, 6, payload,
                                                sizeof(payload), 10, &error));
    // A buffer too small for the payload still reports the event.
    ASSERT_TRUE(WaitUntil(
        [&] {
            uint32_t size = 0;
            return manager.PollHostEvent(listener, nullptr, nullptr, nullptr, 0, &size, &error) ==
                   kEventBroadcastReceived;
        },
        [] {}, 10.0));
    // The sender and payload can be read repeatedly while the event is current. Reading does not
    // let it go.
    ASSERT_TRUE(manager.GetDiscoverySender(listener, text, sizeof(text), &port, &error));
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(port, manager.GetHostPort(announcer));
    uint8_t small[3];
    uint32_t size = 0;
    EXPECT_FALSE(manager.GetDiscoveryPayload(listener, small, sizeof(small), &size, &error));
    EXPECT_EQ(error, kTransportMessageTooLarge);
    // The refusal still reports the full size, 6 here, so a caller can retry with a larger buffer.
    // The second read succeeds because the event was kept.
    EXPECT_EQ(size, sizeof(payload));
    uint8_t buffer[16] = {};
    ASSERT_TRUE(manager.GetDiscoveryPayload(listener, buffer, sizeof(buffer), &size, &error));
    EXPECT_EQ(std::memcmp(buffer, payload, sizeof(payload)), 0);
    // Stopped before draining, so that new announcements do not keep arriving during the loop
    // below.
    manager.StopDiscoveryBroadcast();
    // The next poll lets the event go.
    manager.PollHostEvent(listener, nullptr, nullptr, nullptr, 0, nullptr, &error);
    // Several announcements may already have been received. Each poll drops the current one and
    // may make another current, so polling goes on until none is returned.
    while (manager.PollHostEvent(listener, nullptr, nullptr, nullptr, 0, nullptr, &error) == kEventBroadcastReceived)
    {
    }
    EXPECT_FALSE(manager.GetDiscoveryPayload(listener, buffer, sizeof(buffer), &size, &error));
    EXPECT_EQ(error, kTransportInvalidOperation);
}

TEST(TransportMessaging, AConnectionWhosePeerStoppedHoldsBackNoneOfTheHostsOthers)
{
    TransportManager manager(ThreadedOptions());
    ConnectionProfile profile;
    // Ordered messages are not combined: each takes a place in the window.
    profile.AddChannel(uint8_t(ChannelKind::ReliableOrdered));
    // A low limit makes the queue to the stopped peer fill quickly.
    profile.SendQueueLimit = 8;
    // The silent peer is not closed while the test runs.
    profile.SilenceLimit = 60000;
    // Host a needs two places, one for the peer that goes away and one for the peer that stays.
    HostLayout layout(profile, 2);
    const int32_t a = manager.OpenHost(layout, "127.0.0.1", 0);
    const int32_t b = manager.OpenHost(layout, "127.0.0.1", 0);
    const int32_t gone = manager.OpenHost(layout, "127.0.0.1", 0);
    ASSERT_TRUE(WaitUntil([&] { return manager.GetHostPhase(gone) == kHostActive; }, [&] { PollInto(manager, 16); },
                          10.0));
    uint8_t error = 0;
    // The order of these calls matters: the peer that will vanish gets id 1 and the live one id 2,
    // and the sends below use those numbers.
    ASSERT_EQ(manager.ConnectTo(a, "127.0.0.1", manager.GetHostPort(gone), 0, &error), 1);
    ASSERT_EQ(manager.ConnectTo(a, "127.0.0.1", manager.GetHostPort(b), 0, &error), 2);
    int opened = 0;
    // Two connections, each reported at both ends, give four events.
    ASSERT_TRUE(WaitUntil([&] { return opened == 4; },
                          [&] {
                              if (PollInto(manager, 16).kind == kEventConnectionOpened)
                                  ++opened;
                          },
                          20.0));
    ASSERT_TRUE(manager.CloseHost(gone));
    // Waits until the host is really gone, so nothing is left to acknowledge what is sent to it.
    ASSERT_TRUE(WaitUntil([&] { return manager.GetHostPhase(gone) == -1; }, [&] { PollInto(manager, 16); }, 10.0));

    // Connection 1's queue fills and stays full; connection 2's messages still go.
    for (uint32_t i = 0; i < 300; ++i)
        ASSERT_TRUE(manager.QueueMessage(a, 1, 0, &i, sizeof(i), &error)) << i;
    for (uint32_t i = 0; i < 10; ++i)
        ASSERT_TRUE(manager.QueueMessage(a, 2, 0, &i, sizeof(i), &error)) << i;
    std::vector<Received> got;
    WaitUntil([&] { return got.size() >= 10; },
              [&] {
                  // Filtering on host b counts just what came over connection 2.
                  for (Received event = PollInto(manager); event.kind != kEventNone; event = PollInto(manager))
                      if (event.kind == kEventDataReceived && event.host == b)
                          got.push_back(event);
              },
              5.0);
    // If connection 2 had to wait for connection 1, fewer than 10 messages would have arrived
    // within the five seconds.
    EXPECT_EQ(got.size(), 10u);
}
