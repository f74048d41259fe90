/*
 * Runs at most one punch attempt at a time, driven by the peer's calls to OnReceive and Update. An
 * order from the NAT service starts it, and a new order replaces one under way. It ends with the
 * target's pong, the time-out, a refusal from the service or a detach; only the first two produce
 * a result packet.
 */
#include "network/peer/NatPunchthrough.h"

#include "core/log/LogMessage.h"

void NatPunchthroughClient::OnAttach(NetworkPeer& peer)
{
    (void)peer;
    ++attachCount;
}

void NatPunchthroughClient::OnDetach(NetworkPeer& peer)
{
    (void)peer;
    ++detachCount;
    m_Punching = false;
}

// Only asks: punching starts when the service's order arrives. The service address is stored
// because OnReceive drops orders from any other system.
bool NatPunchthroughClient::OpenPath(NetworkPeer& peer, const SystemAddress& service, const PeerGuid& target)
{
    m_Service = service;
    lastTarget = target;
    ++openPathRequests;
    BitStream request;
    request.Write(kIdNatOpenPathRequest);
    request.Write(target.g);
    return peer.Send(request, Priority::High, Reliability::ReliableOrdered, 0, service, false);
}

void NatPunchthroughClient::Finish(NetworkPeer& peer, bool succeeded)
{
    m_Punching = false;
    if (succeeded)
    {
        const uint8_t event[2] = {kIdNatPunchSucceeded, uint8_t(m_Asked ? 1 : 0)};
        peer.PushPluginPacket(event, 2, m_Target);
        return;
    }
    // The flag is a single bit here, but a whole byte in the success packet above, so the two must
    // be read differently.
    BitStream event;
    event.Write(kIdNatPunchFailed);
    event.Write(m_Asked);
    peer.PushPluginPacket(event.GetData(), event.GetBytesUsed(), m_Target);
}

void NatPunchthroughClient::Update(NetworkPeer& peer)
{
    if (!m_Punching)
        return;
    const uint64_t now = peer.GetTime();
    // For a start at 10000, pings repeat from 10100 on, and the attempt fails at the first update
    // after 13000. Updates run inside the owner's Receive, so rare calls stretch both times.
    if (now - m_PunchStartMs > kNatPunchTimeoutMs)
    {
        Finish(peer, false);
        return;
    }
    if (now - m_LastPingMs >= kNatPunchIntervalMs)
    {
        m_LastPingMs = now;
        peer.Ping(m_Target.ToText(false).c_str(), m_Target.port, false);
    }
}

// True consumes the packet; false lets it go on to later plug-ins and the owner.
bool NatPunchthroughClient::OnReceive(NetworkPeer& peer, Packet& packet)
{
    if (packet.length == 0)
        return false;
    const uint8_t id = packet.data[0];
    if (id == kIdNatConnectAt)
    {
        // Anyone else could make this peer ping an address of its choosing.
        if (!m_Service.IsAssigned() || !(packet.systemAddress == m_Service))
        {
            LogMessage("A punch-through order from a system that is not the NAT service was dropped", 0, __FILE__,
                       __LINE__, 1);
            return true;
        }
        BitStream stream(packet.data, packet.length);
        stream.IgnoreBits(8);
        uint64_t guid = 0;
        SystemAddress target;
        bool asked = false;
        if (!stream.Read(guid) || !stream.Read(target) || !stream.Read(asked) || !target.IsAssigned())
        {
            LogMessage("A malformed punch-through order from the NAT service was dropped", 0, __FILE__, __LINE__, 1);
            return true;
        }
        m_Punching = true;
        m_Asked = asked;
        m_Target = target;
        m_PunchStartMs = peer.GetTime();
        // The first ping leaves right below, so the next is due a full interval later.
        m_LastPingMs = m_PunchStartMs;
        peer.Ping(target.ToText(false).c_str(), target.port, false);
        return true;
    }
    // Pongs from other addresses, or with no punch under way, pass through as answers to ordinary
    // pings.
    if (id == kIdPong && m_Punching && packet.systemAddress == m_Target)
    {
        // The other side answered: the path is open.
        Finish(peer, true);
        return true;
    }
    // No failure packet is pushed: the service's own message goes on to the owner and tells it.
    if ((id == kIdNatTargetNotConnected || id == kIdNatTargetLost) && packet.systemAddress == m_Service)
        m_Punching = false;
    return false;
}
