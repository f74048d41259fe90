#pragma once

#include "network/peer/NetworkPeer.h"

#include <cstdint>

// The NAT punch-through exchange with a NAT service: a peer asks the service
// for a path to another peer known by its GUID; the service tells both sides
// at once whom to punch towards (72); each side sends unconnected pings to
// the other's address until one is answered. The result arrives as a packet
// from the other side: 74 (the data byte is 1 on the side that asked and
// connects, 0 on the other) or 73 (one bit: whether this side asked). The
// service answers 69 (target not connected to it) or 71 (target lost) with the
// target's GUID.
constexpr uint8_t kIdNatOpenPathRequest = 68;
constexpr uint8_t kIdNatConnectAt = 72;
// How long one side punches before it gives up, and how often it pings.
constexpr uint64_t kNatPunchTimeoutMs = 3000;
constexpr uint64_t kNatPunchIntervalMs = 100;

// The NAT punch-through client plug-in, attached to a peer while NAT is on.
class NatPunchthroughClient final : public PeerPlugin
{
public:
    void OnAttach(NetworkPeer& peer) override;
    void OnDetach(NetworkPeer& peer) override;
    void Update(NetworkPeer& peer) override;
    bool OnReceive(NetworkPeer& peer, Packet& packet) override;

    // Only this address may tell the client whom to punch towards.
    void SetServiceAddress(const SystemAddress& service) { m_Service = service; }
    // Asks the NAT service for a path to the target: 68, then the 64-bit GUID.
    bool OpenPath(NetworkPeer& peer, const SystemAddress& service, const PeerGuid& target);
    bool IsPunching() const { return m_Punching; }

    uint32_t attachCount = 0;
    uint32_t detachCount = 0;
    uint32_t openPathRequests = 0;
    PeerGuid lastTarget;

private:
    void Finish(NetworkPeer& peer, bool succeeded);

    SystemAddress m_Service;
    bool m_Punching = false;
    bool m_Asked = false;
    SystemAddress m_Target;
    uint64_t m_PunchStartMs = 0;
    uint64_t m_LastPingMs = 0;
};
