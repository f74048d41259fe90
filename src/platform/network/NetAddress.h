#pragma once

#include "core/containers/String.h"

#include <cstdint>

// An IPv4 endpoint: the address in network byte order (as the socket API keeps
// it) and the port in host order.
struct NetAddress
{
    uint32_t address = 0;
    uint16_t port = 0;

    bool operator==(const NetAddress& other) const = default;
};

// 127.0.0.1 in network order, whatever the machine's byte order.
uint32_t LoopbackAddress();
NetAddress MakeLoopbackAddress(uint16_t port);

// Dotted text of the address alone, or "a.b.c.d|port" with the port.
String AddressToText(const NetAddress& address, bool withPort);
// Parses dotted text, optionally followed by '|' or ':' and a port; false (the
// address unchanged) for anything else.
bool AddressFromText(const char* text, NetAddress& address);
// Resolves a host name or dotted text to its first IPv4 address with
// getaddrinfo; the port is kept. 0 on success, else a Winsock error number.
int LookUpAddress(const char* host, NetAddress& address);
