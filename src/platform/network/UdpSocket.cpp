#include "platform/network/UdpSocket.h"

#include "platform/network/SocketErrors.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{

sockaddr_in ToSockaddr(const NetAddress& address)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address.address;
    result.sin_port = htons(address.port);
    return result;
}

} // namespace

int UdpSocket::Open(const NetAddress& bindAddress)
{
    Close();
    const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return m_LastError = SocketErrorFromErrno(errno);
    // Room for bursts of datagrams while the owner's thread sleeps.
    const int bufferSize = 1 << 20;
    setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    const sockaddr_in local = ToSockaddr(bindAddress);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    {
        m_LastError = SocketErrorFromErrno(errno);
        ::close(handle);
        return m_LastError;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length);
    m_Bound.address = bound.sin_addr.s_addr;
    m_Bound.port = ntohs(bound.sin_port);
    m_Handle = handle;
    m_LastError = 0;
    return 0;
}

void UdpSocket::Close()
{
    if (m_Handle >= 0)
        ::close(m_Handle);
    m_Handle = -1;
    m_Bound = NetAddress{};
}

int UdpSocket::SendTo(const void* data, uint32_t size, const NetAddress& to)
{
    if (m_Handle < 0)
    {
        m_LastError = kSocketNotSocket;
        return -1;
    }
    const sockaddr_in target = ToSockaddr(to);
    ssize_t sent;
    do
        sent = sendto(m_Handle, data, size, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    while (sent < 0 && errno == EINTR);
    if (sent < 0)
    {
        m_LastError = SocketErrorFromErrno(errno);
        return -1;
    }
    return int(sent);
}

int UdpSocket::ReceiveFrom(void* buffer, uint32_t capacity, NetAddress& from)
{
    if (m_Handle < 0)
    {
        m_LastError = kSocketNotSocket;
        return -1;
    }
    for (;;)
    {
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        msghdr message{};
        iovec part{buffer, capacity};
        message.msg_name = &sender;
        message.msg_namelen = length;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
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
        from.address = sender.sin_addr.s_addr;
        from.port = ntohs(sender.sin_port);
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
    pollfd entry{m_Handle, POLLIN, 0};
    int ready;
    do
        ready = poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && (entry.revents & POLLIN);
}
