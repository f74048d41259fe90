/*
 * Makes and describes the sockets under the UDP transport: it binds datagram sockets, turns
 * numeric address texts into socket addresses and back, and works out the local broadcast
 * addresses. A bound handle belongs to the caller, who must close it, while look-up results and
 * interface lists are freed before the functions return. Failures come back as -1, 0xFFFF, false
 * or a placeholder text. The one piece of shared state is the interface lister, a plain pointer
 * without a lock: ListInterfaces calls it, and GetBroadcastAddresses goes through ListInterfaces.
 */
#include "platform/network/SocketLayer.h"

#include "core/log/LogMessage.h"
#include "platform/network/SocketErrors.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace socket_layer_detail
{
void LogLine(const char* what, const char* detail)
{
    // Longer messages are cut to 511 characters plus the closing zero.
    char line[512];
    std::snprintf(line, sizeof(line), "Transport sockets: %s%s%s", what, detail ? ": " : "",
                  detail ? detail : "");
    LogMessage(line, 0, __FILE__, __LINE__, 1);
}

int SystemInterfaces(InterfaceRecord* out, int max)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    int count = 0;
    for (ifaddrs* entry = list; entry && count < max; entry = entry->ifa_next)
    {
        // getifaddrs gives one entry per address, so an interface can turn up several times with
        // other families, and ifa_addr may be null; entries without an IPv4 address and mask do
        // not use up a slot in out.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask)
            continue;
        InterfaceRecord& record = out[count++];
        // Flags are translated one by one, so other system bits such as IFF_RUNNING do not reach
        // the record.
        record.flags = ((entry->ifa_flags & IFF_UP) ? kInterfaceUp : 0) |
                       ((entry->ifa_flags & IFF_BROADCAST) ? kInterfaceBroadcast : 0) |
                       ((entry->ifa_flags & IFF_LOOPBACK) ? kInterfaceLoopback : 0);
        record.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        record.netmask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
    }
    freeifaddrs(list);
    return count;
}

// Never null: SetInterfaceLister swaps a null for SystemInterfaces, which is why ListInterfaces
// calls it unchecked.
InterfaceLister g_Lister = SystemInterfaces;

int FamilyNumber(int systemFamily)
{
    // AF_INET6 is 10 on Linux while callers expect 23, so the system's number must not leak out;
    // other families become 0.
    return systemFamily == AF_INET6 ? kAddressFamilyIPv6 : (systemFamily == AF_INET ? kAddressFamilyIPv4 : 0);
}

// Non-blocking and not inherited; the dual-stack switch for IPv6. -1 when the entry cannot be used.
int MakeSocket(const addrinfo& entry)
{
    // Setting both flags in the socket call itself leaves no moment in which another thread's fork
    // and exec could inherit the handle.
    const int handle =
        socket(entry.ai_family, entry.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, entry.ai_protocol);
    if (handle < 0)
    {
        LogLine("a socket could not be made", GetSocketErrorText(SocketErrorFromErrno(errno)).c_str());
        return -1;
    }
    if (entry.ai_family == AF_INET6)
    {
        const int off = 0;
        // This has to happen before bind. The default comes from a system setting, so it is
        // switched off explicitly rather than assumed.
        if (setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0)
        {
            LogLine("an IPv6 socket could not take IPv4 datagrams too", nullptr);
            ::close(handle);
            return -1;
        }
    }
    return handle;
}
} // namespace socket_layer_detail

String GetAddressErrorText(int code)
{
    // Look-up codes are a numbering of their own, apart from errno, so they must not go through
    // SocketErrorFromErrno.
    return String(gai_strerror(code));
}

bool CheckSocketResult(int handle, const char* what, int ignoredError)
{
    if (handle >= 0)
    {
        errno = 0;
        return false;
    }
    // errno is read before any logging, which could overwrite it. The comparison uses Winsock
    // numbers: to silence EAGAIN a caller passes kSocketWouldBlock (10035), and the answer is
    // still true.
    const int error = SocketErrorFromErrno(errno);
    if (error != ignoredError)
        socket_layer_detail::LogLine(what, GetSocketErrorText(error).c_str());
    return true;
}

int BindUdpSocket(const char* hostText, uint16_t port, int32_t* familyOut)
{
    using namespace socket_layer_detail;
    // Room for the longest port, "65535", and its closing zero.
    char portText[8];
    std::snprintf(portText, sizeof(portText), "%u", unsigned(port));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // With a null host this flag yields the wildcard addresses for binding; with a host text it
    // has no effect.
    hints.ai_flags = AI_PASSIVE;
    addrinfo* results = nullptr;
    const int looked = getaddrinfo(hostText, portText, &hints, &results);
    if (looked != 0)
    {
        LogLine("the bind address could not be looked up", GetAddressErrorText(looked).c_str());
        return -1;
    }
    int handle = -1;
    const addrinfo* chosen = nullptr;
    for (const addrinfo* entry = results; entry && handle < 0; entry = entry->ai_next)
        if (entry->ai_family == AF_INET6 && (handle = MakeSocket(*entry)) >= 0)
            chosen = entry;
    for (const addrinfo* entry = results; entry && handle < 0; entry = entry->ai_next)
        if ((handle = MakeSocket(*entry)) >= 0)
            chosen = entry;
    if (handle < 0)
    {
        LogLine("no socket could be made for the bind address", hostText ? hostText : "(any)");
        freeaddrinfo(results);
        return -1;
    }
    // chosen points into results, so the list must stay alive until the bind is done and the
    // family has been read.
    if (bind(handle, chosen->ai_addr, chosen->ai_addrlen) != 0)
    {
        char line[160];
        std::snprintf(line, sizeof(line), "%s port %u: %s", hostText ? hostText : "(any)", unsigned(port),
                      GetSocketErrorText(SocketErrorFromErrno(errno)).c_str());
        LogLine("the socket could not be bound to", line);
        ::close(handle);
        freeaddrinfo(results);
        return -1;
    }
    if (familyOut)
        *familyOut = FamilyNumber(chosen->ai_family);
    freeaddrinfo(results);
    return handle;
}

int ResolveAddress(const char* text, uint16_t port, void* addressOut, int32_t capacity, int32_t family)
{
    using namespace socket_layer_detail;
    if (!text)
        return -1;
    char portText[8];
    std::snprintf(portText, sizeof(portText), "%u", unsigned(port));
    if (family != kAddressFamilyIPv4 && family != kAddressFamilyIPv6)
    {
        char line[160];
        std::snprintf(line, sizeof(line), "%.100s port %u (family %d)", text, unsigned(port), int(family));
        LogLine("an address of an unknown family", line);
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = family == kAddressFamilyIPv4 ? AF_INET : AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;
    // Numeric flags keep getaddrinfo from asking a name server, so a host name fails at once
    // instead of blocking.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* results = nullptr;
    int looked = getaddrinfo(text, portText, &hints, &results);
    if (looked != 0 && family == kAddressFamilyIPv6 && std::strlen(text) <= 64)
    {
        char mapped[80];
        std::snprintf(mapped, sizeof(mapped), "::ffff:%s", text);
        looked = getaddrinfo(mapped, portText, &hints, &results);
    }
    if (looked != 0)
    {
        LogLine("the address is not a numeric address", GetAddressErrorText(looked).c_str());
        return -1;
    }
    const int32_t length = int32_t(results->ai_addrlen);
    if (length > capacity)
    {
        freeaddrinfo(results);
        LogLine("the address does not fit its buffer", text);
        return -1;
    }
    // Clears the whole buffer, not just the address, so the bytes past the returned length are
    // zero rather than leftovers.
    std::memset(addressOut, 0, size_t(capacity));
    std::memcpy(addressOut, results->ai_addr, size_t(length));
    freeaddrinfo(results);
    return length;
}

uint16_t GetLocalPort(int handle)
{
    // sockaddr_storage is large enough for either family; ss_family then tells which layout to
    // read the port from.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (handle < 0 || getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return 0xFFFF;
    if (bound.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
    if (bound.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    return 0xFFFF;
}

bool AddressToHostAndPort(const void* address, int32_t length, char* host, int32_t hostCapacity,
                          int32_t* portOut)
{
    char service[16];
    // The length checks run before getnameinfo, which would otherwise read as many bytes as the
    // caller claims.
    if (!address || length <= 0 || length > kSocketAddressCapacity ||
        getnameinfo(static_cast<const sockaddr*>(address), socklen_t(length), host, socklen_t(hostCapacity),
                    service, sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    {
        socket_layer_detail::LogLine("an address could not be written as text", nullptr);
        if (portOut)
            *portOut = -1;
        return false;
    }
    if (portOut)
        *portOut = std::atoi(service);
    return true;
}

String AddressToText(const void* address, int32_t length)
{
    char host[NI_MAXHOST];
    int32_t port = -1;
    if (!AddressToHostAndPort(address, length, host, sizeof(host), &port))
        return String(kUnknownAddressText);
    char text[NI_MAXHOST + 8];
    std::snprintf(text, sizeof(text), "%s|%d", host, int(port));
    return String(text);
}

void SetInterfaceLister(InterfaceLister lister)
{
    socket_layer_detail::g_Lister = lister ? lister : socket_layer_detail::SystemInterfaces;
}

int ListInterfaces(InterfaceRecord* out, int max)
{
    return max > 0 ? socket_layer_detail::g_Lister(out, max) : 0;
}

int GetBroadcastAddresses(uint32_t* out, int max)
{
    if (max <= 0)
        return 0;
    InterfaceRecord records[64];
    const int listed = ListInterfaces(records, std::min(max, 64));
    if (listed < 0)
        return -1;
    int count = 0;
    for (int i = 0; i < listed; ++i)
    {
        const InterfaceRecord& record = records[i];
        if (!(record.flags & kInterfaceUp) || !(record.flags & kInterfaceBroadcast) ||
            (record.flags & kInterfaceLoopback))
            continue;
        const uint32_t broadcast = record.address | ~record.netmask;
        // Two interfaces on the same subnet share a broadcast address, which is kept once so that
        // a sender does not reach that subnet twice.
        if (std::find(out, out + count, broadcast) == out + count && count < max)
            out[count++] = broadcast;
    }
    // Sorting makes the result independent of the order in which the system lists its interfaces.
    std::sort(out, out + count);
    return count;
}
