/*
 * Exercises datagram sockets over the loopback interface, along with the address parser, name
 * lookup and errno mapping they rely on. Sockets bind to port 0, so the system picks a free port,
 * and the tests read the real one back from GetBoundAddress before using it as a destination.
 * Because a receive does not block, the tests wait for arrival first, mostly through
 * ReceiveWithin. The wake-signal test adds a second thread, and the impairment test sends through
 * a wrapper while it reads from the plain socket behind the destination port.
 */
#include "platform/network/ImpairedSocket.h"
#include "platform/network/SocketErrors.h"
#include "platform/network/SocketLayer.h"
#include "platform/network/UdpSocket.h"
#include "support/LogCapture.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace
{

// Waits in up to 200 slices of 10 ms, so it gives up after about two seconds. The first non-zero
// result ends it, be it a byte count or -1 for an error; a result of 0 counts as nothing received
// and the loop goes on.
int ReceiveWithin(DatagramSocket& socket, void* buffer, uint32_t capacity, NetAddress& from)
{
    for (int i = 0; i < 200; ++i)
    {
        if (socket.Wait(10))
        {
            const int got = socket.ReceiveFrom(buffer, capacity, from);
            if (got != 0)
                return got;
        }
    }
    return 0;
}

} // namespace

TEST(UdpSocket, SendsAndReceivesOnLoopbackWithoutBlocking)
{
    UdpSocket a, b;
    ASSERT_EQ(a.Open(MakeLoopbackAddress(0)), 0);
    ASSERT_EQ(b.Open(MakeLoopbackAddress(0)), 0);
    EXPECT_NE(a.GetBoundAddress().port, 0);
    char buffer[64];
    NetAddress from;
    EXPECT_EQ(b.ReceiveFrom(buffer, sizeof buffer, from), 0) << "nothing waits: no block, no error";
    EXPECT_FALSE(b.Wait(0));

    ASSERT_EQ(a.SendTo("hello", 5, b.GetBoundAddress()), 5);
    ASSERT_EQ(ReceiveWithin(b, buffer, sizeof buffer, from), 5);
    EXPECT_EQ(std::memcmp(buffer, "hello", 5), 0);
    EXPECT_EQ(from, a.GetBoundAddress());

    // A datagram longer than the buffer is reported, not cut silently.
    ASSERT_EQ(a.SendTo("0123456789", 10, b.GetBoundAddress()), 10);
    // The capacity given is 4 although the array holds 64, so the ten-byte datagram does not fit.
    // The -1 comes straight through ReceiveWithin because it is not 0.
    EXPECT_EQ(ReceiveWithin(b, buffer, 4, from), -1);
    EXPECT_EQ(b.LastError(), kSocketMessageSize);
}

TEST(UdpSocket, WakeSignalEndsAWaitUntilCleared)
{
    UdpSocket a, b;
    ASSERT_EQ(a.Open(MakeLoopbackAddress(0)), 0);
    ASSERT_EQ(b.Open(MakeLoopbackAddress(0)), 0);
    WakeSignal wake;
    ASSERT_TRUE(wake.Open());
    // The wrapper holds a pointer to b, so b is declared first and is destroyed after it.
    ImpairedSocket wrapped(&b, Impairment());
    // A signal given from another thread ends an hour's wait; it reports no datagram.
    std::thread signaller([&] { wake.Signal(); });
    // The thread may signal before this wait has begun. The signal stays set until it is cleared,
    // so the wait ends in either order and needs no further synchronisation.
    EXPECT_FALSE(b.WaitOrWake(3600 * 1000, wake));
    signaller.join();
    EXPECT_FALSE(wrapped.WaitOrWake(3600 * 1000, wake)) << "still signalled: the wrapper ends its wait too";
    wake.Clear();
    // With the signal cleared, a long timeout would really be waited out, hence the zero.
    EXPECT_FALSE(b.WaitOrWake(0, wake));
    // A datagram is reported whether or not the signal is given.
    ASSERT_EQ(a.SendTo("x", 1, b.GetBoundAddress()), 1);
    // The datagram is left unread on purpose: it is still waiting for the wrapper's wait below and
    // is taken out near the end of the test.
    EXPECT_TRUE(b.WaitOrWake(3600 * 1000, wake));
    // Signals do not add up. Two are given here, and the one Clear that follows must take back
    // both, or the zero wait after it would report a signal.
    wake.Signal();
    wake.Signal();
    EXPECT_TRUE(wrapped.WaitOrWake(3600 * 1000, wake));
    // Waiting on the signal alone: ended by a signal from another thread, kept until cleared.
    wake.Clear();
    EXPECT_FALSE(wake.Wait(0));
    std::thread again([&] { wake.Signal(); });
    EXPECT_TRUE(wake.Wait(3600 * 1000));
    again.join();
    EXPECT_TRUE(wake.Wait(0));
    wake.Clear();
    EXPECT_FALSE(wake.Wait(1));
    // A closed signal leaves the plain wait, and a wait on it alone only sleeps.
    wake.Close();
    char buffer[4];
    NetAddress from;
    // Takes the "x" sent earlier out of the queue; otherwise the next wait on b would report it.
    ASSERT_EQ(b.ReceiveFrom(buffer, sizeof buffer, from), 1);
    EXPECT_FALSE(b.WaitOrWake(0, wake));
    EXPECT_FALSE(wake.Wait(1));
}

TEST(UdpSocket, PortInUseGivesTheWinsockNumber)
{
    UdpSocket a, b;
    ASSERT_EQ(a.Open(MakeLoopbackAddress(0)), 0);
    // Asks for the very port that a still holds. Open returns the error code itself, while SendTo
    // below returns -1 and leaves its code in LastError.
    EXPECT_EQ(b.Open(a.GetBoundAddress()), kSocketAddressInUse);
    EXPECT_FALSE(b.IsOpen());
    EXPECT_EQ(b.SendTo("x", 1, a.GetBoundAddress()), -1);
    EXPECT_EQ(b.LastError(), kSocketNotSocket);
    EXPECT_FALSE(GetSocketErrorText(kSocketAddressInUse).empty());
}

TEST(SocketErrors, ErrnoValuesMapToWinsockNumbers)
{
    // The expected codes are written as plain Winsock numbers, independent of the named constants.
    // EDOM is a maths error without a Winsock counterpart and comes out as 10022, invalid
    // argument.
    const struct { int error; int code; } cases[] = {
        {0, 0}, {EAGAIN, 10035}, {EADDRINUSE, 10048}, {EADDRNOTAVAIL, 10049}, {ECONNRESET, 10054},
        {EMSGSIZE, 10040}, {ENETUNREACH, 10051}, {EACCES, 10013}, {ENOBUFS, 10055}, {EDOM, 10022},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SocketErrorFromErrno(c.error), c.code) << c.error;
}

TEST(NetAddress, TextRoundTripsAndRejectsJunk)
{
    NetAddress address{0, 7};
    ASSERT_TRUE(AddressFromText("127.0.0.1", address));
    EXPECT_EQ(address, MakeLoopbackAddress(7)) << "the port is kept without one in the text";
    ASSERT_TRUE(AddressFromText("10.1.2.3|65535", address));
    EXPECT_EQ(AddressToText(address, true), "10.1.2.3|65535");
    EXPECT_EQ(AddressToText(address, false), "10.1.2.3");
    ASSERT_TRUE(AddressFromText("192.168.0.1:80", address));
    EXPECT_EQ(address.port, 80);
    // A failed parse must leave the output as it was. The texts cover too few parts, a separator
    // with no port, 65536 as the first port out of range, a port that is no number, a host name
    // and an octet above 255.
    const NetAddress before = address;
    for (const char* junk : {"", "1.2.3", "1.2.3.4|", "1.2.3.4|65536", "1.2.3.4|x", "host", "256.0.0.1"})
    {
        EXPECT_FALSE(AddressFromText(junk, address)) << junk;
        EXPECT_EQ(address, before) << junk;
    }
    EXPECT_FALSE(AddressFromText(nullptr, address));

    // IPv6 texts: a '|' or a bracketed ':' before the port; a mapped address is its IPv4 endpoint.
    ASSERT_TRUE(AddressFromText("::1", address));
    // The text has no port, so the 80 parsed before the junk loop is still there.
    EXPECT_EQ(address, MakeIPv6LoopbackAddress(80));
    ASSERT_TRUE(AddressFromText("[::1]:9", address));
    EXPECT_EQ(address, MakeIPv6LoopbackAddress(9));
    ASSERT_TRUE(AddressFromText("fe80::2|17", address));
    EXPECT_EQ(AddressToText(address, true), "fe80::2|17");
    EXPECT_EQ(AddressToText(address, false), "fe80::2");
    ASSERT_TRUE(AddressFromText("::ffff:127.0.0.1|5", address));
    EXPECT_EQ(address, MakeLoopbackAddress(5));
    const NetAddress kept = address;
    // An unclosed bracket, text straight after a bracket, a missing port, ports above and below
    // the range, a stray colon and empty brackets.
    for (const char* junk : {"[::1", "[::1]x", "::1|", "::1|70000", "[::1]:-1", ":::1", "[]"})
    {
        EXPECT_FALSE(AddressFromText(junk, address)) << junk;
        EXPECT_EQ(address, kept) << junk;
    }
}

TEST(NetAddress, LooksUpLocalNames)
{
    NetAddress address{0, 9};
    EXPECT_EQ(LookUpAddress("127.0.0.1", address), 0);
    EXPECT_EQ(address, MakeLoopbackAddress(9));
    // Resets the address so that the loopback result of the lookup before cannot pass for this
    // one's.
    address = NetAddress{};
    EXPECT_EQ(LookUpAddress("localhost", address), 0);
    EXPECT_EQ(address.address, LoopbackAddress());
    EXPECT_NE(LookUpAddress("", address), 0);
}

TEST(ImpairedSocket, LosesAndReordersAboutItsRates)
{
    UdpSocket a, b;
    ASSERT_EQ(a.Open(MakeLoopbackAddress(0)), 0);
    ASSERT_EQ(b.Open(MakeLoopbackAddress(0)), 0);
    Impairment impairment;
    impairment.lossRate = 0.1;
    impairment.reorderRate = 0.1;
    impairment.maxDelayMs = 3;
    ImpairedSocket lossy(&a, impairment);
    constexpr uint32_t kCount = 1000;
    // The payload is the datagram's index, which lets the receiver tell the order of sending.
    for (uint32_t i = 0; i < kCount; ++i)
        lossy.SendTo(&i, sizeof i, b.GetBoundAddress());
    lossy.Wait(10);
    // A rate of 0.1 over 1000 sends gives about 100 losses. Anything from 51 to 199 passes, which
    // leaves wide room for chance.
    EXPECT_GT(lossy.DroppedCount(), kCount / 20);
    EXPECT_LT(lossy.DroppedCount(), kCount / 5);
    EXPECT_GT(lossy.ReorderedCount(), 0u);

    uint32_t received = 0, outOfOrder = 0, last = 0;
    uint32_t value;
    NetAddress from;
    // Stops after 50 misses in a row, each waiting up to 2 ms, so after roughly 100 ms of silence.
    // A datagram received sets the count back to 0.
    for (int idle = 0; idle < 50;)
    {
        lossy.Wait(0);
        if (b.Wait(2) && b.ReceiveFrom(&value, sizeof value, from) == int(sizeof value))
        {
            // Compares with the previous arrival, not with the highest so far: 3, 1, 2 counts
            // once, since 2 follows 1. The first arrival has nothing to be compared with.
            if (received && value < last)
                ++outOfOrder;
            last = value;
            ++received;
            idle = 0;
        }
        else
            ++idle;
    }
    EXPECT_EQ(received, kCount - lossy.DroppedCount());
    EXPECT_GT(outOfOrder, 0u);
}

TEST(UdpSocket, DualStackSocketTalksToIPv4EndpointsThroughMappedAddresses)
{
    UdpSocket dual, v4;
    ASSERT_EQ(dual.Bind(nullptr, 0), 0);
    ASSERT_EQ(dual.Family(), kAddressFamilyIPv6);
    ASSERT_EQ(v4.Bind("127.0.0.1", 0), 0);
    ASSERT_EQ(v4.Family(), kAddressFamilyIPv4);
    EXPECT_EQ(v4.GetBoundAddress(), MakeLoopbackAddress(v4.GetBoundAddress().port));
    // The dual socket was bound without an address, so its IPv4 destination is put together from
    // the loopback address and its port.
    const NetAddress dualAddress = MakeLoopbackAddress(dual.GetBoundAddress().port);
    ASSERT_NE(dualAddress.port, 0);

    // An IPv6 peer is read as an IPv6 endpoint and answered there.
    const int v6 = socket(AF_INET6, SOCK_DGRAM, 0);
    ASSERT_GE(v6, 0);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(dualAddress.port);
    to.sin6_addr = in6addr_loopback;
    ASSERT_EQ(sendto(v6, "six", 3, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 3);

    char buffer[16];
    NetAddress from;
    ASSERT_EQ(ReceiveWithin(dual, buffer, sizeof buffer, from), 3);
    EXPECT_EQ(std::memcmp(buffer, "six", 3), 0);
    sockaddr_in6 v6Bound{};
    socklen_t v6Length = sizeof v6Bound;
    // The system gives this unbound socket its port at the first sendto, so the port can be asked
    // for only after that.
    ASSERT_EQ(getsockname(v6, reinterpret_cast<sockaddr*>(&v6Bound), &v6Length), 0);
    EXPECT_EQ(from, MakeIPv6LoopbackAddress(ntohs(v6Bound.sin6_port)));
    ASSERT_EQ(dual.SendTo("vi", 2, from), 2);
    // The plain socket blocks in recv. Polling for at most two seconds makes a lost answer fail
    // the test instead of hanging it.
    pollfd waiting{v6, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 2000), 1);
    EXPECT_EQ(recv(v6, buffer, sizeof buffer, 0), 2);
    EXPECT_EQ(std::memcmp(buffer, "vi", 2), 0);
    // An IPv4 socket has no way to it.
    EXPECT_EQ(v4.SendTo("x", 1, from), -1);
    EXPECT_EQ(v4.LastError(), kSocketAddressFamilyNotSupported);

    ASSERT_EQ(v4.SendTo("ping", 4, dualAddress), 4);
    ASSERT_EQ(ReceiveWithin(dual, buffer, sizeof buffer, from), 4);
    EXPECT_EQ(std::memcmp(buffer, "ping", 4), 0);
    // An IPv6 socket sees this sender as a mapped address, yet the endpoint must equal the plain
    // IPv4 one. It is then handed back unchanged to SendTo for the answer.
    EXPECT_EQ(from, v4.GetBoundAddress());

    ASSERT_EQ(dual.SendTo("pong", 4, from), 4);
    ASSERT_EQ(ReceiveWithin(v4, buffer, sizeof buffer, from), 4);
    EXPECT_EQ(std::memcmp(buffer, "pong", 4), 0);
    EXPECT_EQ(from, dualAddress);
    close(v6);

    UdpSocket busy;
    LogCapture log;
    EXPECT_EQ(busy.Bind("127.0.0.1", v4.GetBoundAddress().port), kSocketAddressInUse);
    EXPECT_FALSE(busy.IsOpen());
}
