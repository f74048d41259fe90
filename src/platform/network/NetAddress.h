#pragma once

#include "core/containers/String.h"

#include <cstdint>

// An endpoint: an IPv4 address in network byte order (as the socket API keeps
// it), or, when ipv6 is set, the 16 bytes of an IPv6 address that stands for
// no IPv4 one (address then 0); the port in host order.
struct NetAddress
{
    uint32_t address = 0;
    uint16_t port = 0;
    bool ipv6 = false;
    uint8_t address6[16] = {};

    bool operator==(const NetAddress& other) const = default;
};

// ::1 with the port.
NetAddress MakeIPv6LoopbackAddress(uint16_t port);
// The endpoint of a system socket address of either family (an IPv4-mapped
// IPv6 address gives its IPv4 endpoint); false for anything else.
bool NetAddressFromSocketAddress(const void* address, int32_t length, NetAddress& out);

// 127.0.0.1 in network order, whatever the machine's byte order.
uint32_t LoopbackAddress();
NetAddress MakeLoopbackAddress(uint16_t port);

// Dotted text of the address alone, or "a.b.c.d|port" with the port; an IPv6
// endpoint in its numeric text ("::1", "::1|port").
String AddressToText(const NetAddress& address, bool withPort);
// Parses dotted text, optionally followed by '|' or ':' and a port, or numeric
// IPv6 text, optionally followed by '|' and a port or bracketed ("[::1]:port");
// false (the address unchanged) for anything else.
bool AddressFromText(const char* text, NetAddress& address);
// Resolves a host name or dotted text to its first IPv4 address with
// getaddrinfo; the port is kept. 0 on success, else a Winsock error number.
int LookUpAddress(const char* host, NetAddress& address);
