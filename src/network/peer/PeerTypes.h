#pragma once

#include "core/containers/String.h"
#include "core/memory/Allocation.h"
#include "platform/network/NetAddress.h"

#include <cstdint>

// Every block of the peer, its bit streams and its packets.
constexpr MemoryCategory kNetworkPeerCategory = MemoryCategory(79);

// The first byte of every packet the peer delivers: the ids of its own events
// and services. The multiplayer layer adds its own ids above these.
enum PeerMessageId : uint8_t
{
    kIdInternalPing = 1,
    kIdRemoteCall = 11,
    kIdConnectionAccepted = 14,
    kIdConnectionAttemptFailed = 15,
    kIdAlreadyConnected = 16,
    kIdNewIncomingConnection = 17,
    kIdNoFreeIncomingConnections = 18,
    kIdDisconnectionNotification = 19,
    kIdConnectionLost = 20,
    kIdSecurityKeyMismatch = 21,
    kIdConnectionBanned = 22,
    kIdInvalidPassword = 23,
    kIdModifiedPacket = 26,
    kIdTimestamp = 27,
    kIdPong = 28,
    kIdNatTargetNotConnected = 69,
    kIdNatTargetLost = 71,
    kIdNatPunchFailed = 73,
    kIdNatPunchSucceeded = 74,
    kIdRelayToServer = 133,
    kIdRelayToClient = 134,
    kIdRelayedMessage = 135,
};

// How a message travels.
enum class Reliability : uint8_t
{
    Unreliable = 0,
    UnreliableSequenced = 1,
    Reliable = 2,
    ReliableOrdered = 3,
    ReliableSequenced = 4,
};

// Higher priorities leave first; Immediate leaves on the network thread's next pass.
enum class Priority : uint8_t
{
    Immediate = 0,
    High = 1,
    Medium = 2,
    Low = 3,
};
constexpr uint32_t kPriorityCount = 4;
constexpr uint32_t kOrderingChannelCount = 32;

// The peer's address record: IPv4 address in network order, port, and the
// index of the connection slot it was found in (not part of equality).
struct SystemAddress
{
    uint32_t binaryAddress = 0xFFFFFFFFu;
    uint16_t port = 0xFFFF;
    uint16_t systemIndex = 0xFFFF;

    bool operator==(const SystemAddress& other) const
    {
        return binaryAddress == other.binaryAddress && port == other.port;
    }
    bool IsAssigned() const { return !(binaryAddress == 0xFFFFFFFFu && port == 0xFFFF); }
    NetAddress ToNet() const { return NetAddress{binaryAddress, port}; }
    static SystemAddress FromNet(const NetAddress& address)
    {
        SystemAddress result;
        result.binaryAddress = address.address;
        result.port = address.port;
        return result;
    }
    // "a.b.c.d" or "a.b.c.d|port".
    String ToText(bool withPort) const { return AddressToText(ToNet(), withPort); }
};
inline const SystemAddress kUnassignedSystemAddress{};

// A peer's identity for its whole run: 64 random bits, and the slot index it
// was found in (not part of equality).
struct PeerGuid
{
    uint64_t g = ~0ull;
    uint16_t systemIndex = 0xFFFF;

    bool operator==(const PeerGuid& other) const { return g == other.g; }
    bool IsAssigned() const { return g != ~0ull; }
    // Decimal digits of the 64-bit value.
    String ToText() const;
    // False (unchanged) unless the text is decimal digits that fit 64 bits.
    bool FromText(const char* text);
};
inline const PeerGuid kUnassignedPeerGuid{};

// A fresh random identity.
PeerGuid MakeRandomPeerGuid();
