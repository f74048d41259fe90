/*
 * Lays out the transport's control packets byte by byte in a caller's buffer, reads pings and
 * tests broadcasts. Each packet writer starts with a zero 16-bit value, puts the command byte at
 * offset 2, fills fixed offsets after it and answers the packet's length. No buffer size is passed
 * in, so the caller must provide room for the length that will be answered. Numbers go out high
 * byte first except where a little-endian helper or a raw copy is used, and a reader has to match
 * that field by field.
 */
#include "app/transport/TransportPacket.h"

uint32_t WriteConnectRequest(uint8_t* out, const ConnectRequestFields& fields)
{
    PutU16(out, 0);
    out[2] = fields.relayed ? kRelayedConnectRequest : kConnectRequest;
    PutU16(out + 3, fields.packetSequence);
    PutU16(out + 5, fields.sessionId);
    PutU16(out + 7, fields.senderId);
    PutU16(out + 9, fields.receiverId);
    PutU32(out + 11, fields.protocolConstant);
    // Low byte first, unlike the constant before it: 0x11223344 goes out as 44 33 22 11.
    PutU32Little(out + 15, fields.profileChecksum);
    if (!fields.relayed)
        return kConnectRequestLength;
    PutU16(out + 19, fields.relayIdA);
    PutU16(out + 21, fields.relayIdB);
    std::memcpy(out + 23, fields.credentials, 8);
    return kRelayedConnectRequestLength;
}

uint32_t WriteDisconnect(uint8_t* out, uint16_t sessionId, uint16_t senderId, uint16_t receiverId,
                         uint8_t reason)
{
    PutU16(out, 0);
    out[2] = kDisconnect;
    PutU16(out + 3, 0);
    PutU16(out + 5, sessionId);
    PutU16(out + 7, senderId);
    PutU16(out + 9, receiverId);
    PutU32Little(out + 11, kProtocolConstant);
    out[15] = reason;
    return kDisconnectLength;
}

uint32_t WritePing(uint8_t* out, const PingFields& fields)
{
    PutU16(out, 0);
    out[2] = kPing;
    PutU16(out + 3, fields.packetSequence);
    PutU16(out + 5, fields.sessionId);
    PutU16(out + 7, fields.senderId);
    PutU16(out + 9, fields.receiverId);
    PutU32(out + 11, fields.clock);
    PutU32(out + 15, fields.echoedClock);
    PutU32(out + 19, fields.holdTime);
    out[23] = fields.overflowRate;
    out[24] = fields.lossRate;
    PutU16Little(out + 25, fields.receiverSessionId);
    return kPingLength;
}

PingFields ReadPing(const uint8_t* in)
{
    // Mirrors WritePing offset for offset, so the two must change together. It reads up to offset
    // 26 and has no length to test: the caller must hold kPingLength bytes and know that they are
    // a ping.
    PingFields fields;
    fields.packetSequence = GetU16(in + 3);
    fields.sessionId = GetU16(in + 5);
    fields.senderId = GetU16(in + 7);
    fields.receiverId = GetU16(in + 9);
    fields.clock = GetU32(in + 11);
    fields.echoedClock = GetU32(in + 15);
    fields.holdTime = GetU32(in + 19);
    fields.overflowRate = in[23];
    fields.lossRate = in[24];
    fields.receiverSessionId = GetU16Little(in + 25);
    return fields;
}

uint32_t WriteRelayJoin(uint8_t* out, const uint8_t credentials[16], uint16_t nodeNumber,
                        uint16_t connectionId)
{
    PutU16(out, 0);
    out[2] = kRelayJoin;
    // A raw copy takes the machine's byte order: on a little-endian one the bytes are 52 52 4E 47.
    std::memcpy(out + 3, &kRelayProtocolConstant, 4); // as stored
    std::memcpy(out + 7, credentials, 16);
    PutU16(out + 23, nodeNumber);
    PutU16(out + 25, connectionId);
    return kRelayJoinLength;
}

uint32_t WriteRelaySessionPacket(uint8_t* out, uint8_t command, uint16_t relaySessionId)
{
    PutU16(out, 0);
    out[2] = command;
    PutU16(out + 3, relaySessionId);
    return kRelayLeaveLength;
}

void MakeBroadcastCredentials(uint8_t out[kBroadcastCredentialLength], uint32_t key, uint32_t version,
                              uint32_t revision)
{
    // Bytes 4 to 35 stay zero between key and version. They have to be cleared, since
    // BroadcastMatches compares all 44 bytes.
    std::memset(out, 0, kBroadcastCredentialLength);
    PutU32(out, key);
    PutU32(out + 36, version);
    PutU32(out + 40, revision);
}

uint32_t WriteBroadcast(uint8_t* out, uint16_t port, const uint8_t credentials[kBroadcastCredentialLength],
                        const void* payload, uint32_t payloadLength)
{
    PutU16(out, 0);
    out[2] = kBroadcast;
    PutU16(out + 3, port);
    std::memcpy(out + 5, credentials, kBroadcastCredentialLength);
    // With no payload the pointer is not used, so it may be null.
    if (payloadLength)
        std::memcpy(out + kBroadcastHeaderLength, payload, payloadLength);
    return kBroadcastHeaderLength + payloadLength;
}

bool BroadcastMatches(const uint8_t* packet, uint32_t length,
                      const uint8_t credentials[kBroadcastCredentialLength])
{
    // The length test comes first and keeps the comparison inside the packet, as it reads up to
    // byte 5 + 44 = 49. The command byte is not looked at here.
    return length > 48 && std::memcmp(packet + 5, credentials, kBroadcastCredentialLength) == 0;
}
