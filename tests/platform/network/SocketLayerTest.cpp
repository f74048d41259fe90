/*
 * Exercises the UDP helpers on real loopback sockets: binding, address conversion, broadcast
 * lookup and the UdpSocket wrapper. Ports are chosen by the system and read back with
 * GetLocalPort, so tests do not compete for fixed numbers. Interface lists come from substitute
 * listers, which are removed before the last lookup. Log records show whether a step passed
 * quietly or was reported.
 */
#include "platform/network/SocketLayer.h"
#include "platform/network/UdpSocket.h"
#include "support/LogCapture.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

TEST(SocketLayer, BindDualStackAndIPv4)
{
    LogCapture log;
    int32_t family = 0;
    // Without a host the socket is bound for IPv6 and also takes IPv4; port 0 lets the system
    // choose.
    const int dual = BindUdpSocket(nullptr, 0, &family);
    ASSERT_GE(dual, 0);
    EXPECT_EQ(family, kAddressFamilyIPv6);
    const uint16_t port = GetLocalPort(dual);
    EXPECT_NE(port, 0);
    // 0xFFFF is what GetLocalPort returns for a bad socket, as checked at the end of this test.
    EXPECT_NE(port, 0xFFFF);

    // An IPv4 datagram reaches the dual-stack socket.
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(sendto(sender, "v4", 2, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 2);
    char buffer[8];
    ssize_t got = -1;
    // Receiving may find nothing yet, so it is retried with 1 ms pauses, about a second at the
    // longest.
    for (int i = 0; i < 1000 && got < 0; ++i)
    {
        got = recv(dual, buffer, sizeof buffer, 0);
        if (got < 0)
            usleep(1000);
    }
    EXPECT_EQ(got, 2);

    const int v4 = BindUdpSocket("127.0.0.1", 0, &family);
    ASSERT_GE(v4, 0);
    EXPECT_EQ(family, kAddressFamilyIPv4);
    // Still empty here, so the single record counted below belongs to the bind on the occupied
    // port.
    EXPECT_TRUE(LogCapture::Records().empty());
    const int busy = BindUdpSocket("127.0.0.1", GetLocalPort(v4), &family);
    EXPECT_EQ(busy, -1);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(GetLocalPort(-1), 0xFFFF);
    close(sender);
    close(dual);
    close(v4);
}

TEST(SocketLayer, ResolveNumericAddressesOnly)
{
    LogCapture log;
    uint8_t address[kSocketAddressCapacity];
    // An IPv4 text asked for as IPv6 turns into a mapped address. The result is the length of the
    // address written, or -1.
    const int mapped = ResolveAddress("127.0.0.1", 4000, address, sizeof address, kAddressFamilyIPv6);
    ASSERT_EQ(mapped, int(sizeof(sockaddr_in6)));
    EXPECT_EQ(AddressToText(address, mapped), "::ffff:127.0.0.1|4000");
    const int v4 = ResolveAddress("10.1.2.3", 80, address, sizeof address, kAddressFamilyIPv4);
    ASSERT_EQ(v4, int(sizeof(sockaddr_in)));
    EXPECT_EQ(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr, inet_addr("10.1.2.3"));
    EXPECT_EQ(AddressToText(address, v4), "10.1.2.3|80");
    // Even localhost is refused, in both families, because it would need a name lookup.
    EXPECT_EQ(ResolveAddress("localhost", 80, address, sizeof address, kAddressFamilyIPv4), -1);
    EXPECT_EQ(ResolveAddress("localhost", 80, address, sizeof address, kAddressFamilyIPv6), -1);
    EXPECT_EQ(ResolveAddress("1.2.3.4", 80, address, sizeof address, 7), -1);
    EXPECT_EQ(ResolveAddress(nullptr, 80, address, sizeof address, kAddressFamilyIPv4), -1);
    // Four calls above were refused but three records exist, so one refusal is silent.
    EXPECT_EQ(LogCapture::Records().size(), 3u);

    // Length 0 stands for no address and gives the placeholder text. Splitting it fails as well
    // and sets the port to -1.
    const String placeholder = AddressToText(address, 0);
    EXPECT_EQ(placeholder, kUnknownAddressText);
    EXPECT_EQ(placeholder.size(), 7u);
    int32_t port = 0;
    char host[64];
    EXPECT_FALSE(AddressToHostAndPort(address, 0, host, sizeof host, &port));
    EXPECT_EQ(port, -1);
    EXPECT_FALSE(GetAddressErrorText(EAI_NONAME).empty());
}

namespace
{
int TableInterfaceRecords(InterfaceRecord* out, int max)
{
    const InterfaceRecord table[] = {
        {kInterfaceUp | kInterfaceLoopback, inet_addr("127.0.0.1"), inet_addr("255.0.0.0")},
        {kInterfaceUp | kInterfaceBroadcast, inet_addr("192.168.1.20"), inet_addr("255.255.255.0")},
        {kInterfaceUp | kInterfaceBroadcast, inet_addr("10.0.0.7"), inet_addr("255.0.0.0")},
        {kInterfaceUp | kInterfaceBroadcast, inet_addr("192.168.1.30"), inet_addr("255.255.255.0")},
        {kInterfaceBroadcast, inet_addr("172.16.0.1"), inet_addr("255.255.0.0")},
        {kInterfaceUp, inet_addr("172.17.0.1"), inet_addr("255.255.0.0")},
    };
    // Copies no more records than the caller has room for.
    const int count = std::min<int>(max, int(std::size(table)));
    std::memcpy(out, table, sizeof(InterfaceRecord) * size_t(count));
    return count;
}
int LoopbackOnly(InterfaceRecord* out, int)
{
    // Up and able to broadcast, so being loopback is the one reason to leave it out.
    out[0] = {kInterfaceUp | kInterfaceLoopback | kInterfaceBroadcast, inet_addr("127.0.0.1"),
              inet_addr("255.0.0.0")};
    return 1;
}
} // namespace

TEST(SocketLayer, BroadcastAddressesOfTheInterfaces)
{
    uint32_t addresses[16];
    SetInterfaceLister(TableInterfaceRecords);
    ASSERT_EQ(GetBroadcastAddresses(addresses, 16), 2);
    const uint32_t a = inet_addr("10.255.255.255");
    const uint32_t b = inet_addr("192.168.1.255");
    // Results are sorted as plain 32-bit numbers. These are in network order, so which comes first
    // depends on the machine's byte order, and min and max avoid assuming it.
    EXPECT_EQ(addresses[0], std::min(a, b));
    EXPECT_EQ(addresses[1], std::max(a, b));
    SetInterfaceLister(LoopbackOnly);
    EXPECT_EQ(GetBroadcastAddresses(addresses, 16), 0);
    SetInterfaceLister(nullptr);
    // Without a substitute the count cannot be known beforehand, so the check is just that it is
    // not negative.
    EXPECT_GE(GetBroadcastAddresses(addresses, 16), 0);
}

TEST(SocketLayer, WrappedSocketsSendBetweenFamilies)
{
    LogCapture log;
    int32_t family = 0;
    const int dual = BindUdpSocket(nullptr, 0, &family);
    UdpSocket receiver(dual, family);
    ASSERT_EQ(receiver.Family(), kAddressFamilyIPv6);
    const int v4 = BindUdpSocket("127.0.0.1", 0, &family);
    UdpSocket sender(v4, family);
    ASSERT_EQ(sender.Family(), kAddressFamilyIPv4);
    EXPECT_TRUE(sender.EnableBroadcast());
    uint8_t to[kSocketAddressCapacity];
    // Resolved in the sender's family, since an IPv4 socket needs an IPv4 destination even though
    // the receiver is IPv6.
    const int length =
        ResolveAddress("127.0.0.1", GetLocalPort(receiver.Handle()), to, sizeof to, kAddressFamilyIPv4);
    ASSERT_GT(length, 0);
    ASSERT_EQ(sender.SendToAddress("hello", 5, to, length), 5);
    uint8_t from[kSocketAddressCapacity];
    int32_t fromLength = sizeof from;
    char buffer[16];
    int got = -1;
    for (int i = 0; i < 1000 && got < 0; ++i)
    {
        // The length is capacity going in and the address size coming out, so it is set again
        // before each try.
        fromLength = sizeof from;
        got = receiver.ReceiveFromAddress(buffer, sizeof buffer, from, &fromLength);
        if (got < 0)
            usleep(1000);
    }
    ASSERT_EQ(got, 5);
    char expected[64];
    // The IPv6 receiver sees its IPv4 sender as a mapped address with the sender's own port.
    std::snprintf(expected, sizeof expected, "::ffff:127.0.0.1|%u", unsigned(GetLocalPort(sender.Handle())));
    EXPECT_EQ(AddressToText(from, fromLength), expected);
    fromLength = sizeof from;
    // The one datagram has been taken, so this returns a negative result at once instead of
    // blocking, and the check below finds that nothing was logged.
    EXPECT_LT(receiver.ReceiveFromAddress(buffer, sizeof buffer, from, &fromLength), 0) << "nothing waits";
    EXPECT_TRUE(LogCapture::Records().empty());
}
