/*
 * Runs IPv4 TCP connections and a listener without blocking the calling thread. A client goes
 * through BeginConnect, then repeated PollConnected calls until the answer is 1, and only then
 * Send and Receive; a handle from TcpListener::Accept enters through Adopt and counts as connected
 * at once. Each object owns its handle and closes it before taking another. A failed Send or
 * Receive leaves the stream open, so the caller has to close it.
 */
#include "platform/network/TcpStream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

bool MakeTcpNonBlocking(int handle)
{
    const int flags = fcntl(handle, F_GETFL, 0);
    return flags >= 0 && fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0;
}

sockaddr_in TcpSocketAddress(const NetAddress& address)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address.address;
    in.sin_port = htons(address.port);
    return in;
}

} // namespace

bool TcpStream::BeginConnect(const NetAddress& to)
{
    Close();
    const int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return false;
    if (!MakeTcpNonBlocking(handle))
    {
        close(handle);
        return false;
    }
    const int one = 1;
    // Turns off Nagle's algorithm, so small writes go out without waiting for earlier ones to be
    // acknowledged.
    setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const sockaddr_in in = TcpSocketAddress(to);
    // EINPROGRESS is the usual answer of a non-blocking connect and means that it is under way.
    if (connect(handle, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0 && errno != EINPROGRESS)
    {
        close(handle);
        return false;
    }
    m_Handle = handle;
    // Stays false even if connect succeeded at once; the next PollConnected finds that out.
    m_Connected = false;
    return true;
}

void TcpStream::Adopt(int handle)
{
    Close();
    if (handle < 0)
        return;
    MakeTcpNonBlocking(handle);
    m_Handle = handle;
    m_Connected = true;
}

int TcpStream::PollConnected()
{
    if (m_Handle < 0)
        return -1;
    if (m_Connected)
        return 1;
    // The zero timeout makes this a mere look. A socket turns writable when the connect ends
    // either way, so SO_ERROR must be read to tell success from refusal.
    pollfd entry{m_Handle, POLLOUT, 0};
    const int ready = poll(&entry, 1, 0);
    if (ready == 0)
        return 0;
    int error = 0;
    socklen_t length = sizeof error;
    if (ready < 0 || getsockopt(m_Handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
    {
        Close();
        return -1;
    }
    m_Connected = true;
    return 1;
}

int TcpStream::Send(const void* data, uint32_t size)
{
    if (m_Handle < 0 || !m_Connected)
        return -1;
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and by
    // default end the process.
    const ssize_t sent = send(m_Handle, data, size, MSG_NOSIGNAL);
    if (sent >= 0)
        return int(sent);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

int TcpStream::Receive(void* buffer, uint32_t capacity)
{
    if (m_Handle < 0 || !m_Connected)
        return -1;
    const ssize_t got = recv(m_Handle, buffer, capacity, 0);
    if (got > 0)
        return int(got);
    // recv reports an orderly close as 0, but 0 means "nothing yet" to this method's callers, so
    // the close becomes -1.
    if (got == 0)
        return -1;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

void TcpStream::Close()
{
    if (m_Handle >= 0)
        close(m_Handle);
    m_Handle = -1;
    m_Connected = false;
}

bool TcpListener::Listen(const NetAddress& at)
{
    Close();
    const int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return false;
    const int one = 1;
    // Lets the port be bound again while old connections on it linger in TIME_WAIT.
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in in = TcpSocketAddress(at);
    socklen_t length = sizeof in;
    // getsockname comes after bind and overwrites in, so a requested port 0 is replaced by the
    // port the system picked.
    if (bind(handle, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0 || listen(handle, 8) != 0 ||
        !MakeTcpNonBlocking(handle) || getsockname(handle, reinterpret_cast<sockaddr*>(&in), &length) != 0)
    {
        close(handle);
        return false;
    }
    m_Handle = handle;
    m_Port = ntohs(in.sin_port);
    return true;
}

int TcpListener::Accept()
{
    if (m_Handle < 0)
        return -1;
    // Linux does not pass the listener's non-blocking mode on to accepted sockets, so it is asked
    // for here.
    const int handle = accept4(m_Handle, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (handle >= 0)
    {
        const int one = 1;
        setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return handle;
}

void TcpListener::Close()
{
    if (m_Handle >= 0)
        close(m_Handle);
    m_Handle = -1;
    m_Port = 0;
}
