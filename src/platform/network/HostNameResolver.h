#pragma once

#include "core/containers/String.h"
#include "platform/network/NetAddress.h"

#include <cstdint>

// Host names resolved by asking the system's DNS servers for A records
// (libresolv), following CNAME answers ourselves.

// How many CNAME steps a name may take before it counts as a loop.
constexpr int32_t kMostCanonicalNameSteps = 16;

enum class DnsAnswerKind : int32_t
{
    Address,
    CanonicalName,
    Unreadable,
};
// What the first answer record of a DNS reply says: an IPv4 address (dotted
// text) or the canonical name to ask for next.
DnsAnswerKind ReadFirstDnsAnswer(const uint8_t* reply, int32_t length, String& result);

// The dotted IPv4 address of the name, or false with an error line.
bool ResolveHostName(const char* name, String& dotted);

// Tests point the resolver at a DNS server of their own (unassigned: the system's).
void SetDnsServerForTesting(const NetAddress& server);
