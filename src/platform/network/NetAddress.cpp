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

String AddressToText(const NetAddress& address, bool withPort)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&address.address);
    char text[32];
    if (withPort)
        std::snprintf(text, sizeof text, "%u.%u.%u.%u|%u", bytes[0], bytes[1], bytes[2], bytes[3], address.port);
    else
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return String(text);
}

bool AddressFromText(const char* text, NetAddress& address)
{
    if (!text)
        return false;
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
