/*
 * Defines the wire format of the transport's control packets: command bytes, lengths, error codes,
 * byte-order helpers and the field structs that the packet functions take or fill. The Put and Get
 * helpers work one byte at a time, so an offset needs no alignment and the result does not depend
 * on the machine's byte order. Writers use fixed offsets that add up to the lengths given here, so
 * a changed field means changing its length constant, its writer and any reader together.
 */
#pragma once

#include <cstdint>
#include <cstring>

// The fixed values every peer shares.
constexpr uint32_t kProtocolConstant = 0x474E5431;      // "GNT1"
constexpr uint32_t kRelayProtocolConstant = 0x474E5252; // "GNRR"

// These values travel in byte 2 of a packet, so renumbering one breaks agreement with peers that
// use the old number.
enum SystemCommand : uint8_t
{
    kConnectRequest = 1,
    kRelayedConnectRequest = 2,
    kDisconnect = 3,
    kPing = 4,
    kRelayJoin = 5,
    kRelayLeave = 6,
    kRelayKeepAlive = 7,
    kBroadcast = 9,
};

// Two zero bytes, the command, four 16-bit fields and two 32-bit ones: 2 + 1 + 8 + 8 = 19.
constexpr uint32_t kConnectRequestLength = 19;
constexpr uint32_t kRelayedConnectRequestLength = 31;
constexpr uint32_t kDisconnectLength = 16;
// The common 11 bytes, three 32-bit times, two rate bytes and a 16-bit session id: 11 + 12 + 2 + 2
// = 27.
constexpr uint32_t kPingLength = 27;
constexpr uint32_t kRelayJoinLength = 27;
constexpr uint32_t kRelayJoinAnswerLength = 10;
constexpr uint32_t kRelayLeaveLength = 5;
constexpr uint32_t kRelayLeaveAnswerLength = 11;
constexpr uint32_t kRelayKeepAliveLength = 5;
// 2 + 1, then 2 for the port and 44 for the credentials; the payload starts at this offset.
constexpr uint32_t kBroadcastHeaderLength = 49;
constexpr uint32_t kBroadcastCredentialLength = 44; // key, 32 zero bytes, version, revision
constexpr uint32_t kRelayPrefixLength = 4;

// Reasons a connection closes or a request is refused.
enum TransportError : uint8_t
{
    kTransportOk = 0,
    kTransportInvalidHost = 1,
    kTransportInvalidConnection = 2,
    kTransportInvalidChannel = 3,
    kTransportOutOfResources = 4,
    kTransportMalformedMessage = 5,
    kTransportTimedOut = 6,
    kTransportMessageTooLarge = 7,
    kTransportInvalidOperation = 8,
    kTransportProtocolMismatch = 9,
    kTransportConfigMismatch = 10,
};

inline void PutU16(uint8_t* out, uint16_t value)
{
    // High byte first: 0x1234 becomes 12 34.
    out[0] = uint8_t(value >> 8);
    out[1] = uint8_t(value);
}
inline void PutU32(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}
inline void PutU16Little(uint8_t* out, uint16_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}
inline void PutU32Little(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(value >> (8 * i));
}
inline uint16_t GetU16(const uint8_t* in)
{
    return uint16_t((in[0] << 8) | in[1]);
}
inline uint32_t GetU32(const uint8_t* in)
{
    // Each high byte is widened before its shift, because a byte of 128 or more moved up by 24
    // would overflow an int.
    return (uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | in[3];
}
inline uint16_t GetU16Little(const uint8_t* in)
{
    return uint16_t(in[0] | (in[1] << 8));
}
inline uint32_t GetU32Little(const uint8_t* in)
{
    return uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
}
inline uint32_t SwapBytes32(uint32_t value)
{
    return __builtin_bswap32(value);
}

// The fields of the packets that carry them; writers answer the length.
struct ConnectRequestFields
{
    // No member has a default, so relayed must be set for a direct request too:
    // WriteConnectRequest branches on it.
    uint16_t packetSequence;
    uint16_t sessionId;
    uint16_t senderId;
    uint16_t receiverId;
    uint32_t protocolConstant;
    uint32_t profileChecksum;
    // A relayed request adds these.
    bool relayed;
    // From here on the members are read only when relayed is true.
    uint16_t relayIdA;
    uint16_t relayIdB;
    uint8_t credentials[8];
};
uint32_t WriteConnectRequest(uint8_t* out, const ConnectRequestFields& fields);

uint32_t WriteDisconnect(uint8_t* out, uint16_t sessionId, uint16_t senderId, uint16_t receiverId,
                         uint8_t reason);

struct PingFields
{
    uint16_t packetSequence;
    uint16_t sessionId;
    uint16_t senderId;
    uint16_t receiverId;
    uint32_t clock;
    uint32_t echoedClock;
    uint32_t holdTime;
    uint8_t overflowRate;
    uint8_t lossRate;
    // Goes low byte first on the wire, unlike the other 16-bit ping fields.
    uint16_t receiverSessionId;
};
uint32_t WritePing(uint8_t* out, const PingFields& fields);
PingFields ReadPing(const uint8_t* in);

uint32_t WriteRelayJoin(uint8_t* out, const uint8_t credentials[16], uint16_t nodeNumber,
                        uint16_t connectionId);
uint32_t WriteRelaySessionPacket(uint8_t* out, uint8_t command, uint16_t relaySessionId);
// key, then 32 zero bytes, version and revision, all big-endian.
void MakeBroadcastCredentials(uint8_t out[kBroadcastCredentialLength], uint32_t key, uint32_t version,
                              uint32_t revision);
uint32_t WriteBroadcast(uint8_t* out, uint16_t port, const uint8_t credentials[kBroadcastCredentialLength],
                        const void* payload, uint32_t payloadLength);
// Longer than 48 bytes, and the credentials at offset 5 match byte for byte.
bool BroadcastMatches(const uint8_t* packet, uint32_t length,
                      const uint8_t credentials[kBroadcastCredentialLength]);
