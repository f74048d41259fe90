/*
 * Drives TransportManager through its public calls over real loopback sockets and checks ids, host
 * phases, error codes, log records and message delivery. Most tests open a host from a small
 * layout, then repeat a step inside WaitUntil until a condition holds or a time limit passes. With
 * threading mode 2 those polls are what moves the hosts along; with mode 0 a network thread does
 * the work and polls mainly take events out. Polling is thus part of the state under test: an
 * opened connection goes from unreported to connected once its event is read. The later tests put
 * a counting socket before the hosts' own, compare connection overhead per way of connecting, and
 * time a sender whose thread wakes rarely.
 */
#include "app/transport/HostEngine.h"
#include "app/transport/TransportManager.h"
#include "platform/network/SocketLayer.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Mode 2 runs without a network thread, so hosts advance only while the test polls; mode 0 starts
// one. The pools are small on purpose of no single test: anything that queues more than 256
// messages has to expect refusals and try again.
TransportOptions ManagerOptions(uint8_t mode)
{
    TransportOptions options;
    options.threadingMode = mode;
    // The network thread's period, overridden in the last test by 3000 and 1 to get a slow and a
    // fast side.
    options.firstValue = 5;
    options.receivePoolSize = 64;
    options.sendPoolSize = 256;
    return options;
}

// Channel 0 is the only channel here, so a message on channel 1 or above has no channel to go to.
// All other settings stay at the profile's defaults.
ConnectionProfile OneChannelProfile()
{
    ConnectionProfile profile;
    profile.AddChannel(0);
    return profile;
}

// What one poll reported, without channel and payload: a data event read through Poll loses its
// bytes.
struct PolledEvent
{
    TransportEventKind kind;
    int32_t host;
    uint16_t connection;
    uint8_t error;
};

// Takes at most one event out of the manager. Tests that need the payload or the channel call
// PollEvent or PollHostEvent themselves, since both are dropped here.
PolledEvent Poll(TransportManager& manager)
{
    // The error starts at 0 because a non-zero byte on entry makes PollEvent log a warning, which
    // would disturb tests that count records.
    PolledEvent event{kEventNone, -1, 0, 0};
    uint8_t channel = 0;
    uint8_t buffer[64];
    uint32_t size = 0;
    event.kind = manager.PollEvent(&event.host, &event.connection, &channel, buffer, sizeof(buffer), &size,
                                   &event.error);
    return event;
}

// Polls until the id has no host any more, which GetHostPhase answers with -1, or gives up with
// false after 10 seconds. Events that turn up meanwhile are thrown away, so call it only when none
// of them matter.
bool HostGone(TransportManager& manager, int32_t id)
{
    return WaitUntil([&] { return manager.GetHostPhase(id) == -1; }, [&] { Poll(manager); }, 10.0);
}
} // namespace

// Refusals come first and the accepted layout last on the same manager, so that the final open
// also shows that no refused one took a table entry.
TEST(TransportManager, OpenHostRefusesBadLayoutsAndReservedValuesAndAcceptsTheLargestCount)
{
    TransportManager manager(ManagerOptions(2));
    const ConnectionProfile profile = OneChannelProfile();
    ConnectionProfile tooLarge = OneChannelProfile();
    // One byte more than a packet buffer holds. The cast keeps that meaning only while
    // packetBufferSize is below 65,535; at that value the sum would wrap to 0.
    tooLarge.MaxDatagramSize = uint16_t(manager.Options().packetBufferSize + 1);

    struct Case
    {
        const char* name;
        uint16_t general;
        bool addSpecial;
        // Has an effect only together with addSpecial.
        bool specialTooLarge;
        int32_t reservedA;
        // A piece of the text the first log record must contain, which tells the right refusal
        // from another one that also answers -1.
        const char* logged;
    };
    // General and special connections count together: 65,534 general ones plus one special make
    // 65,535, one over the limit, although the general count alone would pass.
    const Case cases[] = {
        {"no connections", 0, false, false, 0, "between 1 and 65,534"},
        {"65,535 connections", 65534, true, false, 0, "between 1 and 65,534"},
        {"special profile too large", 1, true, true, 0, "special profile 0"},
        {"reserved value", 1, false, false, 7, "reserved"},
    };
    for (const Case& c : cases)
    {
        HostLayout layout(profile, c.general);
        if (c.addSpecial)
            layout.AddSpecialProfile(c.specialTooLarge ? tooLarge : profile);
        // A capture for each case, so that record 0 belongs to this open and not to the case
        // before.
        LogCapture log;
        EXPECT_EQ(manager.OpenHost(layout, "127.0.0.1", 0, c.reservedA, 0), -1) << c.name;
        // Fatal, because the next check reads record 0.
        ASSERT_FALSE(LogCapture::Records().empty()) << c.name;
        EXPECT_NE(LogCapture::Records()[0].message.find(c.logged), std::string::npos) << c.name;
        EXPECT_EQ(manager.HostTableSize(), 0) << c.name;
    }
    // The same 65,534 general connections without a special one are just within the limit, and id
    // 0 is still free.
    HostLayout largest(profile, 65534);
    EXPECT_EQ(manager.OpenHost(largest, "127.0.0.1", 0), 0);
}

// A manager driven inline with one open host, its log captured.
class TransportManagerOneHost : public ::testing::Test
{
protected:
    TransportManager manager{ManagerOptions(2)};
    HostLayout layout{OneChannelProfile(), 1};
    // Initialised from the two members above, so it has to stay below them: members are built in
    // the order of their declaration.
    const int32_t id = manager.OpenHost(layout, "127.0.0.1", 0);
    // Declared last, so that capturing starts after the host is open and the tests see only
    // records of their own calls.
    LogCapture log;
};

// Three refusals, each for another reason: a host id that was not opened, a null address, and a
// discovery read with no event to read from. The third is logged from a different source file than
// the first two.
TEST_F(TransportManagerOneHost, ARefusalsRecordNamesTheFileAndLineOfTheCallThatRefused)
{
    ASSERT_EQ(id, 0);
    uint8_t error = 0;
    char text[32];
    int32_t port = 0;
    EXPECT_FALSE(manager.CloseHost(7));
    EXPECT_EQ(manager.ConnectTo(id, nullptr, 9, 0, &error), 0);
    EXPECT_FALSE(manager.GetDiscoverySender(id, text, sizeof(text), &port, &error));
    const std::vector<LogCapture::Record>& records = LogCapture::Records();
    // The exact count matters: a call that logged twice would shift the records compared below by
    // index.
    ASSERT_EQ(records.size(), 3u);
    // Compares only the end of the path, as the directories before it depend on where the build
    // runs. The size check comes first, or the subtraction would wrap for a path shorter than the
    // name.
    const auto endsWith = [](const std::string& path, const std::string& name) {
        return path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0;
    };
    EXPECT_TRUE(endsWith(records[0].sourceFile, "/TransportManager.cpp")) << records[0].sourceFile;
    EXPECT_TRUE(endsWith(records[1].sourceFile, "/TransportManager.cpp")) << records[1].sourceFile;
    EXPECT_TRUE(endsWith(records[2].sourceFile, "/TransportHostMessages.cpp")) << records[2].sourceFile;
    EXPECT_GT(records[0].line, 0);
    // Two refusals in one file must carry two lines; a shared helper that logged its own position
    // would give the same one twice.
    EXPECT_NE(records[0].line, records[1].line);
}

// Both discovery reads get the same three hosts: one past the opened ones, a negative id, and an
// open host that has no discovery event.
TEST_F(TransportManagerOneHost, TheDiscoveryEventReadsRefuseAMissingHostOrEvent)
{
    ASSERT_EQ(id, 0);
    struct Case
    {
        int32_t host;
        uint8_t error;
    };
    const Case cases[] = {{5, kTransportInvalidHost}, {-1, kTransportInvalidHost}, {id, kTransportInvalidOperation}};
    for (const Case& c : cases)
    {
        // The start values show what a refusal writes. The error must change from 0xEE and the
        // text must become empty, while the port stays 77 and the size below stays 99.
        uint8_t error = 0xEE;
        char text[8] = "stale";
        int32_t port = 77;
        EXPECT_FALSE(manager.GetDiscoverySender(c.host, text, sizeof(text), &port, &error)) << c.host;
        EXPECT_EQ(error, c.error) << c.host;
        EXPECT_EQ(text[0], 0) << c.host;
        EXPECT_EQ(port, 77) << c.host;
        // Set back, or the value left by the first read would pass for one written by the second.
        error = 0xEE;
        uint8_t buffer[4] = {};
        uint32_t size = 99;
        EXPECT_FALSE(manager.GetDiscoveryPayload(c.host, buffer, sizeof(buffer), &size, &error)) << c.host;
        EXPECT_EQ(error, c.error) << c.host;
        EXPECT_EQ(size, 99u) << c.host;
    }
}

// Follows one host through joining, active, leaving and gone. In mode 2 nothing happens between
// calls, so each phase can be checked exactly, without waiting for a thread.
TEST(TransportManager, HostPhasesFollowTheHandoversAndARemovedHostIsInvalid)
{
    TransportManager manager(ManagerOptions(2));
    HostLayout layout(OneChannelProfile(), 2);
    const int32_t id = manager.OpenHost(layout, "127.0.0.1", 0);
    ASSERT_EQ(id, 0);
    EXPECT_EQ(manager.GetHostPhase(id), kHostJoining);
    // A single poll reports nothing yet completes the handover from joining to active.
    EXPECT_EQ(Poll(manager).kind, kEventNone);
    EXPECT_EQ(manager.GetHostPhase(id), kHostActive);

    EXPECT_TRUE(manager.CloseHost(id));
    EXPECT_EQ(manager.GetHostPhase(id), kHostLeaving);
    {
        LogCapture log;
        // A leaving host still has a phase but already counts as missing: closing it again and
        // connecting from it are both refused.
        EXPECT_FALSE(manager.CloseHost(id));
        uint8_t error = 0;
        EXPECT_EQ(manager.ConnectTo(id, "127.0.0.1", 9, 0, &error), 0);
        EXPECT_EQ(error, kTransportInvalidHost);
        // No such host was opened here, so its reserved id gets the same error as the leaving one.
        EXPECT_EQ(manager.ConnectTo(kWebSocketHostId, "127.0.0.1", 9, 0, &error), 0);
        EXPECT_EQ(error, kTransportInvalidHost);
    }
    EXPECT_TRUE(HostGone(manager, id));
    EXPECT_EQ(Poll(manager).kind, kEventNone);
}

// Ids are table positions. Closing the middle one of three makes the next open answer 1 again
// instead of 3.
TEST(TransportManager, AClosedHostsIdIsReusedAndTheTableHoldsSixteenEntries)
{
    TransportManager manager(ManagerOptions(0));
    HostLayout layout(OneChannelProfile(), 1);
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_EQ(manager.OpenHost(layout, "127.0.0.1", 0), i);
    // The host must be active before it is closed, so that the id comes back after the full way
    // through the phases.
    ASSERT_TRUE(WaitUntil([&] { return manager.GetHostPhase(1) == kHostActive; }, [&] { Poll(manager); }, 10.0));
    ASSERT_TRUE(manager.CloseHost(1));
    ASSERT_TRUE(HostGone(manager, 1));
    EXPECT_EQ(manager.OpenHost(layout, "127.0.0.1", 0), 1);

    // Ids 0 to 2 are taken, with 1 reopened above, so this fills the table from 3 up to its last
    // entry.
    for (int32_t i = 3; i < kMostTransportHosts; ++i)
        ASSERT_EQ(manager.OpenHost(layout, "127.0.0.1", 0), i);
    // 15 is the last id only while kMostTransportHosts is 16; change the two together.
    ASSERT_TRUE(WaitUntil([&] { return manager.GetHostPhase(15) == kHostActive; }, [&] { Poll(manager); }, 10.0));
    ASSERT_TRUE(manager.CloseHost(15));
    ASSERT_TRUE(HostGone(manager, 15));
    LogCapture log;
    // Unlike id 1 above, the last entry is not handed out again once the table has grown to its
    // full size: the open answers -1 and the size stays at 16, although host 15 is gone.
    EXPECT_EQ(manager.OpenHost(layout, "127.0.0.1", 0), -1);
    EXPECT_EQ(manager.HostTableSize(), kMostTransportHosts);
}

// Special profiles take the first ids, so with two of them the three general slots are 3, 4 and 5.
// Passing 0 asks for any general slot; passing 1 or 2 asks for that special one.
TEST(TransportManager, ConnectClaimsGeneralSlotsInOrderAndRefusesBadRequests)
{
    TransportManager manager(ManagerOptions(2));
    const ConnectionProfile profile = OneChannelProfile();
    HostLayout layout(profile, 3);
    layout.AddSpecialProfile(profile);
    layout.AddSpecialProfile(profile);
    const int32_t id = manager.OpenHost(layout, "127.0.0.1", 0);
    ASSERT_EQ(id, 0);
    uint8_t error = 0;
    for (uint16_t expected : {3, 4, 5})
        EXPECT_EQ(manager.ConnectTo(id, "127.0.0.1", 9, 0, &error), expected);
    EXPECT_EQ(manager.ConnectTo(id, "127.0.0.1", 9, 2, &error), 2);
    LogCapture log;
    // Special slot 1 is still free at this point, but a request for a general slot does not fall
    // back to it.
    EXPECT_EQ(manager.ConnectTo(id, "127.0.0.1", 9, 0, &error), 0);
    EXPECT_EQ(error, kTransportOutOfResources);
    // Id 3 is a general slot and cannot be asked for by number, whether taken or not; hence
    // another error than the one for running out.
    EXPECT_EQ(manager.ConnectTo(id, "127.0.0.1", 9, 3, &error), 0);
    EXPECT_EQ(error, kTransportInvalidOperation);
    EXPECT_EQ(manager.ConnectTo(id, "", 9, 1, &error), 0);
    EXPECT_EQ(error, kTransportInvalidOperation);
    EXPECT_EQ(manager.ConnectTo(id, "not.a.numeric.address", 9, 1, &error), 0);
    EXPECT_EQ(error, kTransportInvalidOperation);
    // The two bad addresses above named this same slot, so getting it now shows that a refused
    // connect leaves the slot unclaimed.
    EXPECT_EQ(manager.ConnectTo(id, "127.0.0.1", 9, 1, &error), 1);
}

// An address may come as plain IPv4 or as IPv4 in IPv6 form; the host bound to an IPv4 address has
// to accept both.
TEST(TransportManager, ConnectToSocketAddressTakesBothFamiliesAndRefusesOverlongOrForeignAddresses)
{
    TransportManager manager(ManagerOptions(2));
    HostLayout layout(OneChannelProfile(), 2);
    const int32_t id = manager.OpenHost(layout, "127.0.0.1", 0);
    uint8_t v4[kSocketAddressCapacity];
    uint8_t mapped[kSocketAddressCapacity];
    uint8_t v6[kSocketAddressCapacity];
    const int v4Length = ResolveAddress("127.0.0.1", 9, v4, sizeof(v4), kAddressFamilyIPv4);
    // IPv4 text resolved for the IPv6 family gives the mapped form of the same peer.
    const int mappedLength = ResolveAddress("127.0.0.1", 9, mapped, sizeof(mapped), kAddressFamilyIPv6);
    const int v6Length = ResolveAddress("::1", 9, v6, sizeof(v6), kAddressFamilyIPv6);
    ASSERT_GT(v4Length, 0);
    ASSERT_GT(mappedLength, 0);
    ASSERT_GT(v6Length, 0);
    uint8_t error = 0;
    EXPECT_EQ(manager.ConnectToSocketAddress(id, v4, v4Length, 0, &error), 1);
    EXPECT_EQ(manager.ConnectToSocketAddress(id, mapped, mappedLength, 0, &error), 2);

    // The first host has both of its slots in use now. A fresh one makes sure that the refusals
    // below come from the address and not from a lack of slots.
    TransportManager other(ManagerOptions(2));
    const int32_t otherId = other.OpenHost(layout, "127.0.0.1", 0);
    // Begins with a valid IPv4 address and is zero after it, so only the length is at fault.
    uint8_t overlong[kSocketAddressCapacity + 8] = {};
    std::memcpy(overlong, v4, size_t(v4Length));
    // A copy of the valid address in which only the family is changed, with its length left
    // correct.
    uint8_t foreign[kSocketAddressCapacity] = {};
    std::memcpy(foreign, v4, size_t(v4Length));
    foreign[0] = 1; // AF_UNIX in the family's first byte
    foreign[1] = 0;
    struct Case
    {
        const char* name;
        const uint8_t* address;
        int32_t length;
        // The mode the log record must carry: 2 for an address that cannot be used at all, 1 for a
        // well-formed IPv6 peer that this IPv4 host cannot reach.
        uint32_t mode;
    };
    const Case cases[] = {
        {"over 128 bytes", overlong, int32_t(sizeof(overlong)), 2},
        {"another family", foreign, v4Length, 2},
        {"an IPv6 peer", v6, v6Length, 1},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        EXPECT_EQ(other.ConnectToSocketAddress(otherId, c.address, c.length, 0, &error), 0) << c.name;
        EXPECT_EQ(error, kTransportInvalidOperation) << c.name;
        // Exactly one record per refusal, counted by a capture that lives for this case only.
        ASSERT_EQ(LogCapture::Records().size(), 1u) << c.name;
        EXPECT_EQ(LogCapture::Records()[0].mode, c.mode) << c.name;
        // Slot 1 would be the next one claimed, so it shows whether a refused connect left
        // something behind.
        EXPECT_EQ(other.GetConnectionState(otherId, 1), kStateFree) << c.name;
    }
}

// Two hosts of one manager connected both ways: each has two open events.
struct CrossConnected
{
    TransportManager manager;
    // Two slots a host: one for the connection it makes and one for the connection the other host
    // makes to it.
    HostLayout layout{OneChannelProfile(), 2};
    int32_t a = -1;
    int32_t b = -1;

    // Returns with both connects under way, not finished; the tests wait for the handshakes in the
    // way their mode needs. The checks are EXPECT because the fatal ASSERT macros return from the
    // function and cannot be used in a constructor.
    explicit CrossConnected(uint8_t mode) : manager(ManagerOptions(mode))
    {
        a = manager.OpenHost(layout, "127.0.0.1", 0);
        b = manager.OpenHost(layout, nullptr, 0); // dual-stack
        // Both in the ring before anything happens on them.
        EXPECT_TRUE(WaitUntil(
            [&] { return manager.GetHostPhase(a) == kHostActive && manager.GetHostPhase(b) == kHostActive; },
            [&] { Poll(manager); }, 10.0));
        uint8_t error = 0;
        // The ports are asked for after opening, since both hosts were opened with port 0 and let
        // the system choose.
        EXPECT_EQ(manager.ConnectTo(a, "127.0.0.1", manager.GetHostPort(b), 0, &error), 1);
        EXPECT_EQ(manager.ConnectTo(b, "127.0.0.1", manager.GetHostPort(a), 0, &error), 1);
    }
    // True while all four connection ends are open and none has been reported. Reading one open
    // event makes this false for good, so wait for it without polling, which needs a network
    // thread.
    bool AllOpened() const
    {
        for (int32_t host : {a, b})
            for (uint16_t id : {1, 2})
                if (manager.GetConnectionState(host, id) != kStateConnectedUnreported)
                    return false;
        return true;
    }
};

TEST(TransportManager, ConsecutivePollsAlternateBetweenHostsThatBothHaveEvents)
{
    CrossConnected pair(0);
    // The step is empty so that all four events are waiting before the first poll; otherwise one
    // host could run out of events and the order would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return pair.AllOpened(); }, [] {}, 20.0));
    std::vector<PolledEvent> events;
    // Four open events, two a host, and a fifth poll that must find nothing.
    for (int i = 0; i < 5; ++i)
        events.push_back(Poll(pair.manager));
    // The ring's order is the order in which the hosts became active.
    EXPECT_NE(events[0].host, events[1].host);
    // The first host may be either one, so the order is compared with the first two events: a, b,
    // a, b and b, a, b, a both pass.
    EXPECT_EQ(events[2].host, events[0].host);
    EXPECT_EQ(events[3].host, events[1].host);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(events[i].kind, kEventConnectionOpened) << i;
        EXPECT_EQ(events[i].error, 0) << i;
    }
    EXPECT_EQ(events[4].kind, kEventNone);
    // Reading the events has moved all four ends from unreported to connected.
    for (int32_t host : {pair.a, pair.b})
        for (uint16_t id : {1, 2})
            EXPECT_EQ(pair.manager.GetConnectionState(host, id), kStateConnected);
}

TEST(TransportManager, WithoutANetworkThreadTheReceiveCallsDriveTheHosts)
{
    CrossConnected pair(2);
    std::vector<PolledEvent> opened;
    // Two connections with two ends each give four open events. AllOpened cannot be waited for
    // here, because the polls that drive the handshakes also report their results.
    ASSERT_TRUE(WaitUntil([&] { return opened.size() == 4; },
                          [&] {
                              const PolledEvent event = Poll(pair.manager);
                              if (event.kind == kEventConnectionOpened)
                                  opened.push_back(event);
                          },
                          20.0));
    for (int32_t host : {pair.a, pair.b})
        for (uint16_t id : {1, 2})
            EXPECT_EQ(pair.manager.GetConnectionState(host, id), kStateConnected);

    // A non-zero error byte on entry is a warning, and cleared.
    LogCapture log;
    uint8_t error = 99;
    // All outputs but the error may be null, with a capacity of 0.
    pair.manager.PollEvent(nullptr, nullptr, nullptr, nullptr, 0, nullptr, &error);
    EXPECT_EQ(error, 0);
    ASSERT_FALSE(LogCapture::Records().empty());
    EXPECT_EQ(LogCapture::Records()[0].mode, 2u);
}

TEST(TransportManager, DiscoveryBroadcastStartsOnceStopsAfterAPassAndBoundsItsPayload)
{
    TransportManager manager(ManagerOptions(2));
    // Sends the broadcasts to this machine only, so that the test neither needs nor disturbs a
    // network.
    const uint32_t loopback[1] = {LoopbackAddress()};
    manager.SetBroadcastAddresses(loopback, 1);
    HostLayout layout(OneChannelProfile(), 1);
    const int32_t id = manager.OpenHost(layout, "127.0.0.1", 0);
    ASSERT_EQ(id, 0);
    LogCapture log;
    uint8_t error = 0;
    struct Bad
    {
        int32_t port, key, version, subVersion;
    };
    // Each entry spoils one value of the accepted set 4000, 1, 1, 1. Port 65535 is refused as well
    // as 0, and key, version and sub-version must not be negative.
    for (const Bad& bad : {Bad{0, 1, 1, 1}, Bad{65535, 1, 1, 1}, Bad{4000, -1, 1, 1}, Bad{4000, 1, -1, 1},
                           Bad{4000, 1, 1, -1}})
    {
        EXPECT_FALSE(manager.StartDiscoveryBroadcast(id, bad.port, bad.key, bad.version, bad.subVersion, nullptr,
                                                     0, 100, &error));
        EXPECT_EQ(error, kTransportInvalidOperation);
    }
    // The header and the payload share one packet buffer. This is one byte more than fits beside
    // the header; the accepted start below passes size() - 1, exactly the largest payload.
    std::vector<uint8_t> payload(manager.Options().packetBufferSize - kBroadcastHeaderLength + 1, 7);
    EXPECT_FALSE(manager.StartDiscoveryBroadcast(id, 4000, 1, 1, 1, payload.data(), uint32_t(payload.size()), 100,
                                                 &error));
    EXPECT_EQ(error, kTransportMessageTooLarge);
    EXPECT_FALSE(manager.IsDiscoveryBroadcasting());

    EXPECT_TRUE(manager.StartDiscoveryBroadcast(id, 4000, 1, 1, 1, payload.data(), uint32_t(payload.size() - 1),
                                                100, &error));
    EXPECT_TRUE(manager.IsDiscoveryBroadcasting());
    // One broadcast at a time for the manager: a second start is refused even for the same host
    // and port.
    EXPECT_FALSE(manager.StartDiscoveryBroadcast(id, 4000, 1, 1, 1, nullptr, 0, 100, &error));
    EXPECT_EQ(error, kTransportInvalidOperation);
    // Stopping is only a request. Until the next pass the broadcast counts as running and blocks a
    // new start; in mode 2 the Poll below is that pass.
    manager.StopDiscoveryBroadcast();
    EXPECT_TRUE(manager.IsDiscoveryBroadcasting());
    EXPECT_FALSE(manager.StartDiscoveryBroadcast(id, 4000, 1, 1, 1, nullptr, 0, 100, &error));
    Poll(manager);
    EXPECT_FALSE(manager.IsDiscoveryBroadcasting());
    EXPECT_TRUE(manager.StartDiscoveryBroadcast(id, 4000, 1, 1, 1, nullptr, 0, 100, &error));
    // The refused start left an invalid operation in this byte, so the value shows that a
    // successful call writes it too.
    EXPECT_EQ(error, kTransportOk);
}

TEST(TransportManager, QueueMessageChecksSizesFirstThenTheHostConnectionAndChannel)
{
    TransportManager manager(ManagerOptions(2));
    HostLayout layout(OneChannelProfile(), 2);
    const int32_t id = manager.OpenHost(layout, "127.0.0.1", 0);
    // As large as the biggest size in the table, so that no case names more bytes than there are.
    std::vector<uint8_t> bytes(0xfff8, 1);
    LogCapture log;
    struct Case
    {
        const char* name;
        int32_t host;
        uint16_t connection;
        uint8_t channel;
        uint32_t size;
        uint8_t error;
    };
    // The first two cases combine a bad size with host 9, which does not exist; getting the size
    // error shows which check comes first. The layout has connections 1 and 2, so 3 is the first
    // id past them.
    const Case cases[] = {
        {"empty, bad host", 9, 1, 0, 0, kTransportMalformedMessage},
        {"0xfff8 bytes, bad host", 9, 1, 0, 0xfff8, kTransportMessageTooLarge},
        {"WebSocket host id", kWebSocketHostId, 1, 0, 4, kTransportInvalidHost},
        {"connection 0", id, 0, 0, 4, kTransportInvalidConnection},
        {"connection not connected", id, 1, 0, 4, kTransportInvalidConnection},
        {"connection past the records", id, 3, 0, 4, kTransportInvalidConnection},
    };
    for (const Case& c : cases)
    {
        uint8_t error = 0;
        EXPECT_FALSE(manager.QueueMessage(c.host, c.connection, c.channel, bytes.data(), c.size, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // No bytes behind a size is the caller's mistake, told apart from an empty
    // message and from a bad connection; a bad host still says so first.
    uint8_t error = 0;
    // Connection 1 is not connected either, so this error shows that the missing bytes are noticed
    // before the connection is looked at.
    EXPECT_FALSE(manager.QueueMessage(id, 1, 0, nullptr, 4, &error));
    EXPECT_EQ(error, kTransportInvalidOperation);
    EXPECT_FALSE(manager.QueueMessage(9, 1, 0, nullptr, 4, &error));
    EXPECT_EQ(error, kTransportInvalidHost);
    // Refused messages are not counted as sent.
    EXPECT_EQ(manager.SentMessageCount(), 0);
}

// Sends far more messages than the send pool holds, so queueing and receiving have to take turns
// until all are through. Afterwards one more message shows what a buffer that is too small does.
TEST(TransportManager, ReliableOrderedMessagesCrossTheNetworkThreadInOrder)
{
    TransportManager manager(ManagerOptions(0));
    ConnectionProfile profile;
    profile.AddChannel(uint8_t(ChannelKind::ReliableOrdered));
    profile.AddChannel(uint8_t(ChannelKind::Unreliable));
    HostLayout layout(profile, 1);
    const int32_t a = manager.OpenHost(layout, "127.0.0.1", 0);
    const int32_t b = manager.OpenHost(layout, nullptr, 0);
    uint8_t error = 0;
    ASSERT_EQ(manager.ConnectTo(a, "127.0.0.1", manager.GetHostPort(b), 0, &error), 1);
    int opened = 0;
    ASSERT_TRUE(WaitUntil([&] { return opened == 2; },
                          [&] {
                              if (Poll(manager).kind == kEventConnectionOpened)
                                  ++opened;
                          },
                          20.0));

    // Too large for one datagram of the connection, and a channel it does not have.
    std::vector<uint8_t> large(1500, 0);
    EXPECT_FALSE(manager.QueueMessage(a, 1, 0, large.data(), uint32_t(large.size()), &error));
    EXPECT_EQ(error, kTransportMessageTooLarge);
    // Channels 0 and 1 exist, so 2 is the first that does not. The size is small here, or the
    // message would be refused for its length.
    EXPECT_FALSE(manager.QueueMessage(a, 1, 2, large.data(), 4, &error));
    EXPECT_EQ(error, kTransportInvalidChannel);
    error = 0;

    constexpr uint32_t kMessages = 2000;
    uint32_t queued = 0;
    uint32_t received = 0;
    bool inOrder = true;
    ASSERT_TRUE(WaitUntil([&] { return received == kMessages; },
                          [&] {
                              // A refusal ends the burst without advancing the number, so the same
                              // message is tried again in the next step, after the drain below has
                              // run.
                              while (queued < kMessages)
                              {
                                  uint8_t payload[64] = {};
                                  // The running number leads the payload; the rest stays zero.
                                  std::memcpy(payload, &queued, sizeof(queued));
                                  uint8_t sendError = 0;
                                  if (!manager.QueueMessage(a, 1, 0, payload, sizeof(payload), &sendError))
                                      break;
                                  ++queued;
                              }
                              for (;;)
                              {
                                  int32_t host = -1;
                                  uint16_t connection = 0;
                                  uint8_t channel = 0;
                                  uint8_t buffer[64];
                                  uint32_t size = 0;
                                  uint8_t pollError = 0;
                                  const TransportEventKind kind = manager.PollEvent(
                                      &host, &connection, &channel, buffer, sizeof(buffer), &size, &pollError);
                                  if (kind == kEventNone)
                                      break;
                                  if (kind != kEventDataReceived)
                                      continue;
                                  uint32_t value = 0;
                                  std::memcpy(&value, buffer, sizeof(value));
                                  // Comparing with the count of messages received so far catches a
                                  // lost, doubled or swapped message alike: if 7 comes after 5,
                                  // the value is 7 while received is 6.
                                  inOrder = inOrder && host == b && channel == 0 && size == 64 && value == received;
                                  // Counted even when out of order, so that the wait can end and
                                  // the order check reports the failure.
                                  ++received;
                              }
                          },
                          60.0))
        << queued << " queued, " << received << " received";
    EXPECT_TRUE(inOrder);
    // Only accepted messages count: neither the two refused above nor the tries that found no room
    // are included.
    EXPECT_EQ(manager.SentMessageCount(), int32_t(kMessages));

    // A buffer too small keeps the message for the next call.
    uint8_t payload[64] = {9};
    ASSERT_TRUE(manager.QueueMessage(a, 1, 0, payload, sizeof(payload), &error));
    uint32_t size = 0;
    uint8_t small[8];
    // The error is the sign that the message has arrived but does not fit into 8 bytes. It is
    // cleared in each step because a poll must not start with the error of the last one.
    ASSERT_TRUE(WaitUntil([&] { return error == kTransportMessageTooLarge; },
                          [&] {
                              error = 0;
                              manager.PollHostEvent(b, nullptr, nullptr, small, sizeof(small), &size, &error);
                          },
                          20.0));
    // The refused read still tells the full size, so a caller knows how large a buffer to bring.
    EXPECT_EQ(size, 64u);
    error = 0;
    uint8_t whole[64] = {};
    // No waiting here: the message was kept and must come out at once, complete.
    EXPECT_EQ(manager.PollHostEvent(b, nullptr, nullptr, whole, sizeof(whole), &size, &error), kEventDataReceived);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(whole[0], 9);
}

// Collects events until the wanted closes arrived; answers their close reasons by host.
std::vector<std::pair<int32_t, uint8_t>> WaitForCloses(TransportManager& manager, size_t count)
{
    std::vector<std::pair<int32_t, uint8_t>> closes;
    // Takes one event a step and drops those that are not closes, so the result holds at most
    // count entries. After 20 seconds it returns with fewer, so check the size before reading an
    // entry.
    WaitUntil([&] { return closes.size() >= count; },
              [&] {
                  const PolledEvent event = Poll(manager);
                  if (event.kind == kEventConnectionClosed)
                      closes.push_back({event.host, event.error});
              },
              20.0);
    return closes;
}

TEST(TransportManager, ClosedConnectionsReportTheirReasonToBothSides)
{
    ConnectionProfile profile = OneChannelProfile();
    // Short, so that the connection whose peer vanishes ends well within the wait for its close.
    profile.SilenceLimit = 300;
    HostLayout layout(profile, 1);
    TransportManager manager(ManagerOptions(0));
    const int32_t a = manager.OpenHost(layout, "127.0.0.1", 0);
    const int32_t b = manager.OpenHost(layout, "127.0.0.1", 0);
    uint8_t error = 0;
    ASSERT_EQ(manager.ConnectTo(a, "127.0.0.1", manager.GetHostPort(b), 0, &error), 1);
    int opened = 0;
    ASSERT_TRUE(WaitUntil([&] { return opened == 2; },
                          [&] { opened += Poll(manager).kind == kEventConnectionOpened ? 1 : 0; }, 20.0));

    // An orderly close: reason 0 on both sides, and the slot is free again.
    EXPECT_FALSE(manager.CloseConnection(a, 0, &error));
    EXPECT_EQ(error, kTransportInvalidConnection);
    EXPECT_TRUE(manager.CloseConnection(a, 1, &error));
    // The first close has been accepted but not yet reported, and already a second one is refused.
    EXPECT_FALSE(manager.CloseConnection(a, 1, &error));
    const auto orderly = WaitForCloses(manager, 2);
    ASSERT_EQ(orderly.size(), 2u);
    for (const auto& close : orderly)
        EXPECT_EQ(close.second, kTransportOk) << close.first;
    EXPECT_EQ(manager.GetConnectionState(a, 1), kStateFree);

    // A peer that vanishes: its host closes without a word, the other side times out.
    ASSERT_EQ(manager.ConnectTo(a, "127.0.0.1", manager.GetHostPort(b), 0, &error), 1);
    opened = 0;
    ASSERT_TRUE(WaitUntil([&] { return opened == 2; },
                          [&] { opened += Poll(manager).kind == kEventConnectionOpened ? 1 : 0; }, 20.0));
    ASSERT_TRUE(manager.CloseHost(b));
    // Only one close is expected: the closed host reports none for its own end, so the event comes
    // from a with the time-out as its reason.
    const auto timedOut = WaitForCloses(manager, 1);
    ASSERT_EQ(timedOut.size(), 1u);
    EXPECT_EQ(timedOut[0].first, a);
    EXPECT_EQ(timedOut[0].second, kTransportTimedOut);
}

TEST(TransportManager, AnotherHostTakesTheDiscoveryBroadcastOnlyWithMatchingCredentials)
{
    TransportManager manager(ManagerOptions(0));
    const uint32_t loopback[1] = {LoopbackAddress()};
    manager.SetBroadcastAddresses(loopback, 1);
    HostLayout layout(OneChannelProfile(), 1);
    const int32_t announcer = manager.OpenHost(layout, "127.0.0.1", 0);
    const int32_t listener = manager.OpenHost(layout, "127.0.0.1", 0);
    uint8_t error = 0;
    // Key and version match what the announcer sends; only the sub-version differs, 3 against 2.
    manager.SetDiscoveryCredentials(listener, 7, 1, 3, &error);
    const uint8_t payload[5] = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_TRUE(manager.StartDiscoveryBroadcast(announcer, manager.GetHostPort(listener), 7, 1, 2, payload,
                                                sizeof(payload), 10, &error));

    // Reads only the listener's events and answers kEventNone for all but a broadcast with
    // connection 0. The capacity is fixed at 16, so the buffer passed in must have at least that
    // many bytes.
    auto pollListener = [&](uint8_t* buffer, uint32_t& size) {
        uint8_t pollError = 0;
        // Starts at a value that is not 0, so that the 0 checked below must have been written by
        // the call.
        uint16_t connection = 0xFFFF;
        const TransportEventKind kind =
            manager.PollHostEvent(listener, &connection, nullptr, buffer, 16, &size, &pollError);
        return kind == kEventBroadcastReceived && connection == 0 ? kind : kEventNone;
    };
    uint8_t buffer[16] = {};
    uint32_t size = 0;
    // Another sub-version: several intervals pass without an event.
    EXPECT_FALSE(WaitUntil([&] { return pollListener(buffer, size) == kEventBroadcastReceived; }, [] {}, 0.3));

    // Now all values match. The broadcast was not restarted, so the listener's credentials alone
    // decided whether it got an event.
    manager.SetDiscoveryCredentials(listener, 7, 1, 2, &error);
    ASSERT_TRUE(WaitUntil([&] { return pollListener(buffer, size) == kEventBroadcastReceived; }, [] {}, 10.0));
    EXPECT_EQ(size, sizeof(payload));
    EXPECT_EQ(std::memcmp(buffer, payload, sizeof(payload)), 0);
    manager.StopDiscoveryBroadcast();
}

namespace
{

// Passes every datagram on and counts those sent through it.
class CountingSocket final : public DatagramSocket
{
public:
    // Borrows the inner socket: nothing here deletes it, so it must outlive this object.
    explicit CountingSocket(DatagramSocket* inner) : m_Inner(inner) {}
    int SendTo(const void* data, uint32_t size, const NetAddress& to) override
    {
        // Counts attempts, whether or not the inner socket manages to send.
        ++sent;
        return m_Inner->SendTo(data, size, to);
    }
    int ReceiveFrom(void* buffer, uint32_t capacity, NetAddress& from) override
    {
        return m_Inner->ReceiveFrom(buffer, capacity, from);
    }
    bool Wait(int timeoutMs) override { return m_Inner->Wait(timeoutMs); }
    NetAddress GetBoundAddress() const override { return m_Inner->GetBoundAddress(); }
    int LastError() const override { return m_Inner->LastError(); }
    // Atomic because a network thread may be sending while another thread reads the count.
    std::atomic<int> sent{0};

private:
    DatagramSocket* m_Inner;
};

// Reached through the wrapper's context pointer, so it must live longer than the hosts that were
// opened with that wrapper.
struct WrapperCounts
{
    std::atomic<int> wrapped{0};
    std::atomic<int> released{0};
    std::atomic<int> sentThroughReleased{0};
};

} // namespace

// Two hosts are opened behind counting sockets. They must keep them after the wrapper is taken
// away, and each must be released once by the time the manager is destroyed.
TEST(TransportManager, ASocketWrapperStandsBeforeEveryNewHostUntilTheHostEnds)
{
    WrapperCounts counts;
    TransportSocketWrapper wrapper;
    wrapper.context = &counts;
    wrapper.wrap = [](DatagramSocket* socket, void* context) -> DatagramSocket*
    {
        ++static_cast<WrapperCounts*>(context)->wrapped;
        return new CountingSocket(socket);
    };
    wrapper.release = [](DatagramSocket* wrapped, void* context)
    {
        auto* counting = static_cast<CountingSocket*>(wrapped);
        // Read before the delete below; the count would be gone with the socket.
        static_cast<WrapperCounts*>(context)->sentThroughReleased += counting->sent.load();
        ++static_cast<WrapperCounts*>(context)->released;
        delete counting;
    };
    // Must come before the pair is built, as its constructor opens both hosts.
    SetTransportSocketWrapper(wrapper);
    {
        CrossConnected pair(0);
        // Later hosts are plain again; the two made before keep their stand-ins.
        SetTransportSocketWrapper(TransportSocketWrapper());
        // The network thread opens them; polling here would report the first
        // opened connections (making them connected) while later ones still
        // wait, and the condition could never hold.
        ASSERT_TRUE(WaitUntil([&] { return pair.AllOpened(); }, [] {}, 20.0));
        EXPECT_EQ(counts.wrapped.load(), 2);
        EXPECT_EQ(counts.released.load(), 0);
    }
    // The end of the block destroyed the manager and with it both hosts, so both releases have
    // happened by now.
    EXPECT_EQ(counts.released.load(), 2);
    // The handshakes went out through the stand-ins.
    EXPECT_GT(counts.sentThroughReleased.load(), 0);
}

// Connecting by text or through a relay adds the size of the IP header to the connection's
// overhead: 20 bytes for IPv4, 40 for IPv6. The family of the host's socket decides, so an IPv4
// peer of a dual-stack host also costs 40. A connect by ready socket address adds nothing.
TEST(TransportManager, AResolvedConnectCountsTheIPHeaderOfTheHostsSocketFamily)
{
    enum class Way
    {
        Text,
        Relay,
        SocketAddress
    };
    struct Case
    {
        const char* name;
        // Null opens a dual-stack host.
        const char* bindText;
        Way way;
        const char* peer;
        // Bytes by which the overhead must grow over the value read before connecting.
        uint32_t added;
    };
    const Case cases[] = {
        {"IPv4 host, by text", "127.0.0.1", Way::Text, "127.0.0.1", 20},
        {"dual-stack host, IPv4 peer by text", nullptr, Way::Text, "127.0.0.1", 40},
        {"dual-stack host, IPv6 peer by text", nullptr, Way::Text, "::1", 40},
        {"IPv4 host, through a relay", "127.0.0.1", Way::Relay, "127.0.0.1", 20},
        {"IPv4 host, by socket address", "127.0.0.1", Way::SocketAddress, "127.0.0.1", 0},
        {"dual-stack host, by socket address", nullptr, Way::SocketAddress, "::1", 0},
    };
    const uint32_t credentials[4] = {1, 2, 3, 4};
    for (const Case& c : cases)
    {
        TransportManager manager(ManagerOptions(2));
        HostLayout layout(OneChannelProfile(), 1);
        const int32_t id = manager.OpenHost(layout, c.bindText, 0);
        ASSERT_GE(id, 0) << c.name;
        // Read from slot 1 while it is still free, so the later difference comes from the connect
        // alone.
        const uint32_t base = manager.GetConnectionOverhead(id, 1);
        EXPECT_GT(base, 8u) << c.name;
        uint8_t error = 0;
        uint16_t connection = 0;
        if (c.way == Way::Text)
            connection = manager.ConnectTo(id, c.peer, 9, 0, &error);
        else if (c.way == Way::Relay)
            connection = manager.ConnectThroughRelay(id, c.peer, 9, 0, 7, credentials, 1, 10000, 2.0f, &error);
        else
        {
            uint8_t address[kSocketAddressCapacity];
            // A colon occurs in IPv6 text but not in dotted IPv4 text.
            const int32_t family = std::strchr(c.peer, ':') ? kAddressFamilyIPv6 : kAddressFamilyIPv4;
            const int length = ResolveAddress(c.peer, 9, address, sizeof(address), family);
            ASSERT_GT(length, 0) << c.name;
            connection = manager.ConnectToSocketAddress(id, address, length, 0, &error);
        }
        ASSERT_EQ(connection, 1) << c.name << " error " << int(error);
        EXPECT_EQ(manager.GetConnectionOverhead(id, 1), base + c.added) << c.name;
    }
}

// Goes through the only slot twice. If closing left the 20 bytes in place, the second round would
// find base + 40 instead of base + 20.
TEST(TransportManager, AReusedSlotCountsTheIPHeaderOnlyForItsOwnConnect)
{
    HostLayout layout(OneChannelProfile(), 1);
    TransportManager manager(ManagerOptions(0));
    const int32_t a = manager.OpenHost(layout, "127.0.0.1", 0);
    const int32_t b = manager.OpenHost(layout, "127.0.0.1", 0);
    const uint32_t base = manager.GetConnectionOverhead(a, 1);
    uint8_t error = 0;
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_EQ(manager.ConnectTo(a, "127.0.0.1", manager.GetHostPort(b), 0, &error), 1) << round;
        EXPECT_EQ(manager.GetConnectionOverhead(a, 1), base + 20) << round;
        int opened = 0;
        ASSERT_TRUE(WaitUntil([&] { return opened == 2; },
                              [&] { opened += Poll(manager).kind == kEventConnectionOpened ? 1 : 0; }, 20.0));
        // The accepting side resolved nothing.
        EXPECT_EQ(manager.GetConnectionOverhead(b, 1), base) << round;
        ASSERT_TRUE(manager.CloseConnection(a, 1, &error));
        // Both ends must have reported their close before the next round, which needs the single
        // slot on either host again.
        ASSERT_EQ(WaitForCloses(manager, 2).size(), 2u) << round;
        EXPECT_EQ(manager.GetConnectionOverhead(a, 1), base) << round;
    }
}

// The sender's thread has a period of 3000 ms and the messages get 2 seconds to arrive. Sending
// that waited for the period to end would miss the limit, so passing means that the connection's
// own tick of 1 sets the pace.
TEST(TransportManager, MessagesQueuedOnASlowNetworkThreadGoOutAtTheirConnectionsPaceNotAtItsPeriod)
{
    ConnectionProfile profile;
    profile.TickLength = 1;
    profile.AddChannel(uint8_t(ChannelKind::ReliableOrdered));
    HostLayout layout(profile, 1);
    TransportOptions slowOptions = ManagerOptions(0);
    slowOptions.firstValue = 3000;
    // Two managers, because the period belongs to a manager's options and the two sides need
    // different ones.
    TransportManager slow(slowOptions);
    TransportOptions fastOptions = ManagerOptions(0);
    fastOptions.firstValue = 1;
    TransportManager fast(fastOptions);
    const int32_t sender = slow.OpenHost(layout, "127.0.0.1", 0);
    const int32_t receiver = fast.OpenHost(layout, "127.0.0.1", 0);
    ASSERT_GE(sender, 0);
    ASSERT_GE(receiver, 0);
    uint8_t error = 0;
    // The slow side only answers (at once, on arrival); the fast one connects.
    ASSERT_EQ(fast.ConnectTo(receiver, "127.0.0.1", slow.GetHostPort(sender), 0, &error), 1);
    int opened = 0;
    ASSERT_TRUE(WaitUntil([&] { return opened == 2; },
                          [&] {
                              opened += Poll(slow).kind == kEventConnectionOpened ? 1 : 0;
                              opened += Poll(fast).kind == kEventConnectionOpened ? 1 : 0;
                          },
                          20.0));
    // Each fills a datagram of its own: ten sends, ten turns of the connection.
    constexpr int kMessages = 10;
    uint8_t message[1000];
    for (int i = 0; i < kMessages; ++i)
    {
        // Fills each message with its number, so that one byte is enough to tell them apart.
        std::memset(message, i, sizeof(message));
        ASSERT_TRUE(slow.QueueMessage(sender, 1, 0, message, sizeof(message), &error)) << int(error);
    }
    int received = 0;
    bool inOrder = true;
    // Kept in a variable instead of asserted, so that the order check below still runs when
    // messages are missing.
    const bool all = WaitUntil([&] { return received == kMessages; },
                               [&] {
                                   uint8_t buffer[1200];
                                   uint32_t size = 0;
                                   uint16_t connection = 0;
                                   uint8_t channel = 0;
                                   if (fast.PollHostEvent(receiver, &connection, &channel, buffer, sizeof(buffer),
                                                          &size, &error) == kEventDataReceived)
                                   {
                                       // The number in the message must equal the count received
                                       // before it, which fails for a lost or swapped one.
                                       inOrder = inOrder && size == sizeof(message) && buffer[0] == received;
                                       ++received;
                                   }
                               },
                               2.0);
    EXPECT_TRUE(all) << received << " of " << kMessages << " arrived before the sender's period ended";
    EXPECT_TRUE(inOrder);
}
