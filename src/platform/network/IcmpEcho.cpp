#include "platform/network/IcmpEcho.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace
{

std::atomic<uint16_t> g_EchoSequence{1};

uint16_t IcmpChecksum(const uint8_t* data, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (size & 1)
        sum += uint32_t(data[size - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

} // namespace

IcmpEchoResult SendIcmpEcho(uint32_t addressNetworkOrder, const uint8_t* payload, uint32_t size, uint32_t timeoutMs,
                            uint32_t& roundTripMs, int& errorCode)
{
    errorCode = 0;
    bool raw = false;
    int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0)
    {
        fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        raw = true;
    }
    if (fd < 0)
    {
        errorCode = errno;
        return IcmpEchoResult::Unavailable;
    }
    const uint16_t sequence = g_EchoSequence.fetch_add(1);
    const uint16_t identifier = uint16_t(::getpid());
    std::vector<uint8_t> request(8 + size, 0);
    request[0] = ICMP_ECHO;
    request[4] = uint8_t(identifier >> 8);
    request[5] = uint8_t(identifier);
    request[6] = uint8_t(sequence >> 8);
    request[7] = uint8_t(sequence);
    if (size)
        std::memcpy(request.data() + 8, payload, size);
    const uint16_t checksum = IcmpChecksum(request.data(), request.size());
    request[2] = uint8_t(checksum >> 8);
    request[3] = uint8_t(checksum);

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = addressNetworkOrder;
    const auto sent = std::chrono::steady_clock::now();
    if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0)
    {
        errorCode = errno;
        ::close(fd);
        return IcmpEchoResult::SendFailed;
    }
    const auto deadline = sent + std::chrono::milliseconds(timeoutMs);
    uint8_t reply[1500];
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got =
            ::recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got <= 0 || from.sin_addr.s_addr != addressNetworkOrder)
            continue;
        size_t at = 0;
        if (raw)
        {
            // A raw socket hands over the IP header too.
            at = size_t(reply[0] & 0x0F) * 4;
        }
        if (size_t(got) < at + 8 || reply[at] != ICMP_ECHOREPLY)
            continue;
        const uint16_t answeredSequence = uint16_t(reply[at + 6] << 8 | reply[at + 7]);
        const uint16_t answeredIdentifier = uint16_t(reply[at + 4] << 8 | reply[at + 5]);
        // A datagram socket's identifier is the kernel's own.
        if (answeredSequence != sequence || (raw && answeredIdentifier != identifier))
            continue;
        roundTripMs = uint32_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count());
        ::close(fd);
        return IcmpEchoResult::Answered;
    }
    ::close(fd);
    return IcmpEchoResult::NoAnswer;
}
