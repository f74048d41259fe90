#include "platform/network/NetAddress.h"

#include "platform/network/SocketErrors.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

uint32_t LoopbackAddress()
{
    return htonl(INADDR_LOOPBACK);
}

NetAddress MakeLoopbackAddress(uint16_t port)
{
    return NetAddress{LoopbackAddress(), port};
}

NetAddress MakeIPv6LoopbackAddress(uint16_t port)
{
    NetAddress result;
    result.ipv6 = true;
    result.address6[15] = 1;
    result.port = port;
    return result;
}

bool NetAddressFromSocketAddress(const void* address, int32_t length, NetAddress& out)
{
    if (!address || length < int32_t(sizeof(sa_family_t)))
        return false;
    sockaddr_storage stored{};
    std::memcpy(&stored, address, size_t(length) < sizeof stored ? size_t(length) : sizeof stored);
    NetAddress result;
    if (stored.ss_family == AF_INET && length >= int32_t(sizeof(sockaddr_in)))
    {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(stored);
        result.address = v4.sin_addr.s_addr;
        result.port = ntohs(v4.sin_port);
    }
    else if (stored.ss_family == AF_INET6 && length >= int32_t(sizeof(sockaddr_in6)))
    {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(stored);
        result.port = ntohs(v6.sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
            std::memcpy(&result.address, &v6.sin6_addr.s6_addr[12], 4);
        else
        {
            result.ipv6 = true;
            std::memcpy(result.address6, v6.sin6_addr.s6_addr, 16);
        }
    }
    else
        return false;
    out = result;
    return true;
}

String AddressToText(const NetAddress& address, bool withPort)
{
    if (address.ipv6)
    {
        char host[INET6_ADDRSTRLEN];
        if (!inet_ntop(AF_INET6, address.address6, host, sizeof host))
            host[0] = 0;
        char text[INET6_ADDRSTRLEN + 8];
        if (withPort)
            std::snprintf(text, sizeof text, "%s|%u", host, address.port);
        else
            std::snprintf(text, sizeof text, "%s", host);
        return String(text);
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&address.address);
    char text[32];
    if (withPort)
        std::snprintf(text, sizeof text, "%u.%u.%u.%u|%u", bytes[0], bytes[1], bytes[2], bytes[3], address.port);
    else
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return String(text);
}

namespace net_address_detail
{
bool ParsePortText(const char* text, uint16_t& port)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != 0 || value > 65535 || *text == '-' || *text == '+')
        return false;
    port = uint16_t(value);
    return true;
}

// "addr", "addr|port" or "[addr]" / "[addr]:port" / "[addr]|port".
bool IPv6FromText(const char* text, NetAddress& address)
{
    const char* begin = text;
    const char* end = nullptr;
    const char* portText = nullptr;
    if (*text == '[')
    {
        begin = text + 1;
        end = std::strchr(begin, ']');
        if (!end)
            return false;
        if (end[1] == ':' || end[1] == '|')
            portText = end + 2;
        else if (end[1] != 0)
            return false;
    }
    else
    {
        end = std::strchr(text, '|');
        if (end)
            portText = end + 1;
        else
            end = text + std::strlen(text);
    }
    char host[INET6_ADDRSTRLEN + 1];
    const size_t length = size_t(end - begin);
    if (length == 0 || length >= sizeof host)
        return false;
    std::memcpy(host, begin, length);
    host[length] = 0;
    in6_addr parsed;
    if (!std::strchr(host, ':') || inet_pton(AF_INET6, host, &parsed) != 1)
        return false;
    uint16_t port = address.port;
    if (portText && !ParsePortText(portText, port))
        return false;
    sockaddr_in6 full{};
    full.sin6_family = AF_INET6;
    full.sin6_addr = parsed;
    full.sin6_port = htons(port);
    return NetAddressFromSocketAddress(&full, int32_t(sizeof full), address);
}
} // namespace net_address_detail

bool AddressFromText(const char* text, NetAddress& address)
{
    if (!text)
        return false;
    if (net_address_detail::IPv6FromText(text, address))
        return true;
    char host[INET_ADDRSTRLEN + 1];
    const char* separator = std::strpbrk(text, "|:");
    const size_t length = separator ? size_t(separator - text) : std::strlen(text);
    if (length == 0 || length >= sizeof host)
        return false;
    std::memcpy(host, text, length);
    host[length] = 0;
    in_addr parsed;
    if (inet_pton(AF_INET, host, &parsed) != 1)
        return false;
    uint16_t port = address.port;
    if (separator)
    {
        char* end = nullptr;
        const unsigned long value = std::strtoul(separator + 1, &end, 10);
        if (end == separator + 1 || *end != 0 || value > 65535)
            return false;
        port = uint16_t(value);
    }
    address.address = parsed.s_addr;
    address.port = port;
    return true;
}

int LookUpAddress(const char* host, NetAddress& address)
{
    if (!host || !*host)
        return kSocketHostNotFound;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    const int status = getaddrinfo(host, nullptr, &hints, &results);
    if (status != 0 || !results)
    {
        if (results)
            freeaddrinfo(results);
        return status == EAI_AGAIN ? kSocketTryAgain : status == EAI_NODATA ? kSocketNoData : kSocketHostNotFound;
    }
    address.address = reinterpret_cast<const sockaddr_in*>(results->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(results);
    return kSocketNoError;
}
