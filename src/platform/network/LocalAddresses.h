#pragma once

#include "core/containers/String.h"
#include "platform/network/NetAddress.h"

#include <cstdint>

// The machine's IPv4 addresses and which of them others could reach. They
// come from the socket layer's interface list (a table in tests).

constexpr uint32_t kLocalAddressSlots = 10;
constexpr uint32_t kLocalAddressSlotSize = 16;
// What GetLocalAddressText gives when the probe fails.
constexpr const char* kDefaultLocalAddressText = "0.0.0.0";

// Fills at most ten slots with the dotted addresses of the machine's IPv4
// interfaces, 127.0.0.1 left out; returns how many it filled (the others are
// cleared).
int32_t ListLocalAddresses(char slots[kLocalAddressSlots][kLocalAddressSlotSize]);
// Private: strictly inside 10/8, 169.254/16, 172.16/12 or 192.168/16, or
// 127.0.0.1 (the bounds themselves count as public). Host byte order.
bool IsPrivateAddressValue(uint32_t hostOrder);
// True when at least one listed address is public: can others reach this machine.
bool IsPublicAddress();
// The address of the interface that faces the internet: a UDP socket connected
// (nothing is sent) to the probe address, and its local name; the default text
// on every failure.
String GetLocalAddressText();

// The probe address of GetLocalAddressText (a public address, port 80, by default).
void SetLocalAddressProbe(const NetAddress& probe);
