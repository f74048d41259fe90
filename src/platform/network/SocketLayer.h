#pragma once

#include "core/containers/String.h"

#include <cstdint>

// The UDP transport's socket seam: binding a host's socket (IPv6 first, dual
// stack), numeric address texts and back, the local broadcast addresses and
// the error lines. Addresses are the system's socket addresses, at most
// kSocketAddressCapacity bytes; the families keep the numbers 2 and 23.
constexpr int32_t kAddressFamilyIPv4 = 2;
constexpr int32_t kAddressFamilyIPv6 = 23;
constexpr int32_t kSocketAddressCapacity = 128;

// The handle of a bound non-blocking datagram socket, or -1 (logged). No host
// text binds every local address.
int BindUdpSocket(const char* hostText, uint16_t port, int32_t* familyOut);
// Numeric texts only; the address length, or -1 (logged). Family 23 takes an
// IPv4 text as its IPv4-mapped address.
int ResolveAddress(const char* text, uint16_t port, void* addressOut, int32_t capacity, int32_t family);
// The bound port, 0xFFFF when the query fails.
uint16_t GetLocalPort(int handle);
// "host|port", or the 7-character placeholder (logged).
String AddressToText(const void* address, int32_t length);
constexpr const char* kUnknownAddressText = "unknown";
// The numeric host into the buffer and the port; false (port -1, logged) on failure.
bool AddressToHostAndPort(const void* address, int32_t length, char* host, int32_t hostCapacity,
                          int32_t* portOut);
// The system's text for an address look-up error, returned by value: both
// the network thread and the application thread ask for it.
String GetAddressErrorText(int code);
// For a handle below 0: logs what with the current socket error's text
// (unless it is ignoredError) and answers true; otherwise false.
bool CheckSocketResult(int handle, const char* what, int ignoredError);

// One IPv4 interface as the system lists it: flags and the two words in network order.
struct InterfaceRecord
{
    uint32_t flags;
    uint32_t address;
    uint32_t netmask;
};
constexpr uint32_t kInterfaceUp = 1;
constexpr uint32_t kInterfaceBroadcast = 2;
constexpr uint32_t kInterfaceLoopback = 8;
// The interfaces, at most max of them, or -1. Tests put a table in its place.
using InterfaceLister = int (*)(InterfaceRecord* out, int max);
void SetInterfaceLister(InterfaceLister lister);
// The interfaces through the lister in place, at most max of them, or -1 (errno
// then tells why, when the system's list could not be read).
int ListInterfaces(InterfaceRecord* out, int max);
// The distinct directed broadcast addresses of up, broadcast-capable,
// non-loopback interfaces, in ascending order of their stored value; their
// count, or -1.
int GetBroadcastAddresses(uint32_t* out, int max);
