/*
 * Sends and receives datagrams over one owned, non-blocking handle, translating between NetAddress
 * and the system's socket addresses. Open makes an IPv4 socket directly, while Bind gets its
 * handle from BindUdpSocket and passes it through a temporary UdpSocket that sets the mode and
 * reads the bound address. The stored family decides how SendTo writes its target. Failing sends
 * and receives return -1 and leave a Winsock number in m_LastError; it is worth reading only after
 * a failure, since not every success resets it.
 */
#include "platform/network/UdpSocket.h"

#include "core/log/LogMessage.h"
#include "platform/network/SocketErrors.h"
#include "platform/network/SocketLayer.h"

#include <fcntl.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace udp_socket_detail
{

sockaddr_in ToSockaddr(const NetAddress& address)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    // The address is already in network order and is copied as it is; the port is kept in host
    // order and needs htons.
    result.sin_addr.s_addr = address.address;
    result.sin_port = htons(address.port);
    return result;
}

// A dual-stack socket reaches IPv4 peers through their IPv4-mapped addresses.
sockaddr_in6 ToMappedSockaddr(const NetAddress& address)
{
    sockaddr_in6 result{};
    result.sin6_family = AF_INET6;
    result.sin6_port = htons(address.port);
    if (address.ipv6)
    {
        std::memcpy(result.sin6_addr.s6_addr, address.address6, 16);
        return result;
    }
    result.sin6_addr.s6_addr[10] = 0xFF;
    result.sin6_addr.s6_addr[11] = 0xFF;
    std::memcpy(&result.sin6_addr.s6_addr[12], &address.address, 4);
    return result;
}

bool FromSockaddr(const sockaddr_storage& from, NetAddress& address)
{
    // The size passed is that of the whole storage, not of the address received; callers zero the
    // storage first, so the bytes behind a shorter address are defined.
    return NetAddressFromSocketAddress(&from, int32_t(sizeof from), address);
}

} // namespace udp_socket_detail

int UdpSocket::Open(const NetAddress& bindAddress)
{
    Close();
    const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return m_LastError = SocketErrorFromErrno(errno);
    // Room for bursts of datagrams while the owner's thread sleeps.
    const int bufferSize = 1 << 20;
    // A request only: Linux caps the size at a system limit, and the socket works with smaller
    // buffers too, so the results are not checked.
    setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    const sockaddr_in local = udp_socket_detail::ToSockaddr(bindAddress);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    {
        // Saved before the close, which may change errno.
        m_LastError = SocketErrorFromErrno(errno);
        ::close(handle);
        return m_LastError;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // Asks for the real address, since a bind to port 0 lets the system choose the port.
    getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length);
    m_Bound.address = bound.sin_addr.s_addr;
    m_Bound.port = ntohs(bound.sin_port);
    m_Handle = handle;
    m_Owns = true;
    m_Family = kAddressFamilyIPv4;
    m_LastError = 0;
    return 0;
}

UdpSocket::UdpSocket(int handle, int32_t family) : m_Handle(handle), m_Owns(handle != -1), m_Family(family)
{
    if (handle < 0)
        return;
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0 || fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0)
    {
        LogMessage("UDP socket: the socket could not be made non-blocking", 0, __FILE__, __LINE__, 1);
        LogMessage(GetSocketErrorText(SocketErrorFromErrno(errno)).c_str(), 0, __FILE__, __LINE__, 1);
        ::close(handle);
        m_Handle = -1;
        m_Owns = false;
        return;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // A family given by the caller is kept; only 0 is filled in from the bound address. The port
    // survives the rewrite to address 0, so a socket on [::]:7777 reports address 0 with port
    // 7777.
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
    {
        // Every local address ("::" as much as 0.0.0.0) is address 0.
        if (!udp_socket_detail::FromSockaddr(bound, m_Bound) ||
            (m_Bound.ipv6 && bound.ss_family == AF_INET6 &&
             IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6&>(bound).sin6_addr)))
            m_Bound = NetAddress{0, m_Bound.port};
        if (m_Family == 0)
            m_Family = bound.ss_family == AF_INET6 ? kAddressFamilyIPv6 : kAddressFamilyIPv4;
    }
}

int UdpSocket::Bind(const char* hostText, uint16_t port)
{
    Close();
    int32_t family = 0;
    // A look-up failure inside BindUdpSocket comes with a code of its own and need not set errno.
    // Clearing it first keeps a stale value from being taken for the cause; if it is still 0
    // afterwards, kSocketInvalidArgument stands in.
    errno = 0;
    const int handle = BindUdpSocket(hostText, port, &family);
    if (handle < 0)
        return m_LastError = errno ? SocketErrorFromErrno(errno) : kSocketInvalidArgument;
    // The temporary owns the handle from here on, and its constructor closes it if the mode cannot
    // be set.
    UdpSocket wrapped(handle, family);
    if (!wrapped.IsOpen())
        return m_LastError = kSocketNotSocket;
    m_Handle = wrapped.m_Handle;
    m_Family = wrapped.m_Family;
    m_Bound = wrapped.m_Bound;
    m_Owns = true;
    // Hands over ownership: without this the temporary's destructor would close the handle that
    // this object has just taken.
    wrapped.m_Handle = -1;
    m_LastError = 0;
    return 0;
}

// Unlike SendTo, this does no mapping: the address must already fit the socket's family, as
// ResolveAddress produces it when given Family().
int UdpSocket::SendToAddress(const void* data, uint32_t size, const void* address, int32_t length)
{
    if (m_Handle < 0 || length <= 0 || length > 128)
    {
        m_LastError = m_Handle < 0 ? kSocketNotSocket : kSocketInvalidArgument;
        return -1;
    }
    ssize_t sent;
    // A signal can interrupt the call before anything is sent, so repeating it does not send the
    // datagram twice.
    do
        sent = sendto(m_Handle, data, size, 0, static_cast<const sockaddr*>(address), socklen_t(length));
    while (sent < 0 && errno == EINTR);
    if (sent < 0)
    {
        m_LastError = SocketErrorFromErrno(errno);
        return -1;
    }
    m_LastError = 0;
    return int(sent);
}

// On entry *length is the room at address, on success the size of the sender's address; a failure
// leaves it alone. The answers differ from ReceiveFrom: nothing waiting is -1 with
// kSocketWouldBlock, and 0 is an empty datagram.
int UdpSocket::ReceiveFromAddress(void* buffer, uint32_t capacity, void* address, int32_t* length)
{
    if (m_Handle < 0)
    {
        m_LastError = kSocketNotSocket;
        return -1;
    }
    for (;;)
    {
        socklen_t addressLength = socklen_t(*length > 0 ? *length : 0);
        const ssize_t received = recvfrom(m_Handle, buffer, capacity, MSG_DONTWAIT,
                                          static_cast<sockaddr*>(address), &addressLength);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0)
        {
            m_LastError = SocketErrorFromErrno(errno);
            return -1; // nothing waiting is a negative answer too
        }
        *length = int32_t(addressLength);
        return int(received);
    }
}

// Linux refuses a send to a broadcast address with EACCES until this option is set, so it has to
// come before the first such send.
bool UdpSocket::EnableBroadcast()
{
    const int on = 1;
    return m_Handle >= 0 && setsockopt(m_Handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

void UdpSocket::Close()
{
    if (m_Handle >= 0 && m_Owns)
        ::close(m_Handle);
    m_Handle = -1;
    // Back to the default, so a handle stored later is closed again. m_LastError is not touched
    // and can still be read after closing.
    m_Owns = true;
    m_Bound = NetAddress{};
}

int UdpSocket::SendTo(const void* data, uint32_t size, const NetAddress& to)
{
    if (m_Handle < 0)
    {
        m_LastError = kSocketNotSocket;
        return -1;
    }
    const bool dual = m_Family == kAddressFamilyIPv6;
    // An IPv4 socket has no way to an IPv6 peer.
    if (to.ipv6 && !dual)
    {
        m_LastError = kSocketAddressFamilyNotSupported;
        return -1;
    }
    const sockaddr_in target = udp_socket_detail::ToSockaddr(to);
    const sockaddr_in6 mapped = udp_socket_detail::ToMappedSockaddr(to);
    // The form must match the socket, not the peer: on a dual-stack socket even an IPv4 target
    // goes out as a 28-byte IPv6 address, on an IPv4 socket as a 16-byte one.
    const sockaddr* address = dual ? reinterpret_cast<const sockaddr*>(&mapped)
                                   : reinterpret_cast<const sockaddr*>(&target);
    const socklen_t addressLength = dual ? socklen_t(sizeof mapped) : socklen_t(sizeof target);
    ssize_t sent;
    do
        sent = sendto(m_Handle, data, size, 0, address, addressLength);
    while (sent < 0 && errno == EINTR);
    if (sent < 0)
    {
        m_LastError = SocketErrorFromErrno(errno);
        return -1;
    }
    return int(sent);
}

// Returns the size of the next datagram with content, 0 when nothing waits, or -1. The loop skips
// what the caller has no use for, and it ends because each pass takes something off the socket's
// queue or finds it empty.
int UdpSocket::ReceiveFrom(void* buffer, uint32_t capacity, NetAddress& from)
{
    if (m_Handle < 0)
    {
        m_LastError = kSocketNotSocket;
        return -1;
    }
    for (;;)
    {
        sockaddr_storage sender{};
        socklen_t length = sizeof sender;
        msghdr message{};
        iovec part{buffer, capacity};
        message.msg_name = &sender;
        message.msg_namelen = length;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        // recvmsg is used because its msg_flags tell whether the datagram was cut. MSG_DONTWAIT
        // keeps the call from blocking whatever the handle's mode.
        const ssize_t received = recvmsg(m_Handle, &message, MSG_DONTWAIT);
        if (received < 0)
        {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return 0;
            // A refusal reported for an earlier send says nothing about what waits.
            if (errno == ECONNREFUSED)
                continue;
            m_LastError = SocketErrorFromErrno(errno);
            return -1;
        }
        // A sender of another family is passed over.
        if (!udp_socket_detail::FromSockaddr(sender, from))
            continue;
        // The datagram is already off the queue and its tail is lost: 1500 bytes read into a
        // buffer of 1200 give -1 with kSocketMessageSize, not 1200 bytes that look complete. The
        // next call goes on with the next datagram.
        if (message.msg_flags & MSG_TRUNC)
        {
            m_LastError = kSocketMessageSize;
            return -1;
        }
        // An empty datagram carries nothing; it is read and passed over.
        if (received == 0)
            continue;
        return int(received);
    }
}

bool UdpSocket::Wait(int timeoutMs)
{
    if (m_Handle < 0)
        return false;
    // poll takes a negative timeout as "forever"; here it is turned into 0, an immediate look.
    pollfd entry{m_Handle, POLLIN, 0};
    int ready;
    do
        ready = poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
    while (ready < 0 && errno == EINTR);
    // An error event alone also ends poll, but it answers false because there is no datagram to
    // read.
    return ready > 0 && (entry.revents & POLLIN);
}

bool UdpSocket::WaitOrWake(int timeoutMs, const WakeSignal& wake)
{
    if (wake.Handle() < 0)
        return Wait(timeoutMs);
    // poll skips negative handles, so with the socket closed this waits for the wake signal or the
    // timeout alone.
    pollfd entries[2] = {{m_Handle, POLLIN, 0}, {wake.Handle(), POLLIN, 0}};
    int ready;
    do
        ready = poll(entries, 2, timeoutMs < 0 ? 0 : timeoutMs);
    while (ready < 0 && errno == EINTR);
    // True only for a waiting datagram. A wake ends the wait early but answers false, just like a
    // timeout, and the signal is not reset here.
    return ready > 0 && (entries[0].revents & POLLIN);
}
