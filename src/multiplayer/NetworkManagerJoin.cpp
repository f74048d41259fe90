// What the manager makes of the peer's connection events, the join handshake
// between a client and the server, and the relay service's messages.
#include "multiplayer/NetworkLog.h"
#include "multiplayer/NetworkManager.h"
#include "multiplayer/ReachabilityTester.h"

namespace
{

constexpr uint32_t kJoinConnectAttempts = 12;
constexpr uint32_t kJoinConnectIntervalMs = 500;
// Bytes before a relayed message's own id: 135 and the player's address.
constexpr uint32_t kRelayedPrefixBytes = 7;

// The registration, the join request and the join answer all go out through here, so they share
// one priority and the same reliable, ordered delivery.
bool SendJoinMessage(NetworkPeer& peer, const BitStream& message, const SystemAddress& target)
{
    return peer.Send(message, Priority::High, Reliability::ReliableOrdered, 0, target, false);
}

} // namespace

// Messages that speak for another player are accepted on the strength of this test. The address
// must be assigned as well as equal, so an unset relay address can never match, and the connection
// must still be live.
bool NetworkManager::IsFromRelayService(const Packet& packet) const
{
    return m_RelayEnabled && m_RelayAddress.IsAssigned() && packet.systemAddress == m_RelayAddress &&
           m_Peer->IsConnected(packet.systemAddress, true);
}

void NetworkManager::HandleConnectionMessage(Packet& packet, uint8_t id)
{
    const String sender = packet.systemAddress.ToText(true);
    switch (id)
    {
    case kIdConnectionAccepted:
        OnConnectionAccepted(packet);
        return;
    case kIdNewIncomingConnection:
        // This is tested before the role, so the service's connection is neither reported as a
        // player nor closed as unwanted, whatever this peer is.
        if (packet.systemAddress == m_ReachabilityServiceAddress)
        {
            // The service reached the game server: the test's answer.
            if (m_ReachabilityTester)
            {
                m_ReachabilityStatus = 2;
                m_ReachabilityTester->Finish(2);
            }
            return;
        }
        if (m_Role == kRoleServer)
        {
            NetLogInfo("A new connection from %s; its join request follows", sender.c_str());
            return;
        }
        // Only a server takes connections.
        m_Peer->CloseConnection(packet.systemAddress, true, 0);
        NetLogError("An incoming connection from %s was closed: this peer is not a server", sender.c_str());
        return;
    // Both endings share one path, and the id travels along as the reason given to the log and, on
    // a client, to the LeftServer event.
    case kIdDisconnectionNotification:
    case kIdConnectionLost:
        OnDisconnection(packet, id);
        return;
    case kIdNatPunchSucceeded:
    {
        // The second byte tells which side opens the connection: nonzero means this one. The
        // length is checked first, so a message of one byte is treated as the waiting side.
        if (packet.length >= 2 && packet.data[1] != 0)
        {
            NetLogInfo("Punch-through to %s succeeded: connecting", sender.c_str());
            // The punched address becomes the server address. Once the connection is accepted,
            // OnConnectionAccepted goes on with the join request.
            m_ServerAddress = packet.systemAddress;
            if (!m_Peer->Connect(packet.systemAddress.ToText(false).c_str(), packet.systemAddress.port,
                                 m_ConnectPassword.c_str(), uint32_t(m_ConnectPassword.size()), kJoinConnectAttempts,
                                 kJoinConnectIntervalMs))
                NetLogError("Failed to connect to %s", sender.c_str());
        }
        else
            NetLogInfo("Punch-through to %s succeeded: the other side connects", sender.c_str());
        return;
    }
    case kIdJoinAccepted:
        OnJoinAccepted(packet);
        return;
    case kIdJoinRequest:
    {
        if (m_Role != kRoleServer)
        {
            NetLogError("A join request from %s was refused: this peer is not a server", sender.c_str());
            return;
        }
        // AcceptPlayer expects the stream just behind the 8-bit id. The unassigned address passed
        // with it marks a direct join.
        BitStream request(packet.data, packet.length);
        request.IgnoreBits(8);
        AcceptPlayer(packet, kUnassignedSystemAddress, request);
        return;
    }
    case kIdRelayedMessage:
        HandleRelayedMessage(packet);
        return;
    case kIdRelayServerRegistration:
        HandleRelayReply(packet);
        return;
    default:
        NetLogError("Message id %d from %s is not handled", int(id), sender.c_str());
        return;
    }
}

// The accepted connection may lead to the NAT service, the relay or the game server, and the
// address and role tell which. What the first three branches do not take is treated as the way
// into a game and gets a join message.
void NetworkManager::OnConnectionAccepted(Packet& packet)
{
    const bool fromNat = packet.systemAddress == m_NatServiceAddress;
    const bool fromRelay = packet.systemAddress == m_RelayAddress;
    const String sender = packet.systemAddress.ToText(true);
    // For a client this is only the first leg. The path request leads to a punch-through message,
    // that to a new Connect, and its acceptance comes back here to reach the join request.
    if (m_NatEnabled && fromNat && m_Role != kRoleServer)
    {
        NetLogInfo("Connected to the NAT service at %s; asking for a path to %s", sender.c_str(),
                   m_NatTargetGuid.ToText().c_str());
        if (!m_NatClient.OpenPath(*m_Peer, packet.systemAddress, m_NatTargetGuid))
            NetLogError("The path request to the NAT service at %s could not be sent", sender.c_str());
        return;
    }
    if (fromNat && m_Role == kRoleServer)
    {
        NetLogInfo("Connected to the NAT service at %s", sender.c_str());
        return;
    }
    if (fromRelay && m_Role == kRoleServer)
    {
        if (!m_RelayEnabled)
        {
            NetLogError("Connected to the relay service at %s, but the relay is off", sender.c_str());
            return;
        }
        // The relay answers this registration with the same message id, which HandleRelayReply
        // handles. ServerStarted is raised there, not here.
        m_RelayGuid = packet.guid;
        BitStream registration;
        registration.Write(uint8_t(kIdRelayServerRegistration));
        registration.Write(int32_t(1));
        if (!SendJoinMessage(*m_Peer, registration, packet.systemAddress))
            NetLogError("The registration with the relay service at %s could not be sent", sender.c_str());
        else
            NetLogInfo("Registering with the relay service at %s", sender.c_str());
        return;
    }
    BitStream message;
    // Through the relay, m_ServerAddress must stay as it is, since the request names the wanted
    // server by it.
    if (m_RelayEnabled)
    {
        // The password goes to the relay as the message fixes it, and never to the log.
        message.Write(uint8_t(kIdRelayConnectRequest));
        message.Write(int32_t(1));
        message.Write(m_ServerAddress);
        // The flag goes first so that the reader knows whether a length and password follow. An
        // empty password adds nothing beyond the flag.
        message.Write(!m_ConnectPassword.empty());
        if (!m_ConnectPassword.empty())
            message.WriteLengthPrefixed(m_ConnectPassword.data(), uint32_t(m_ConnectPassword.size()));
        message.Write(m_NatEnabled != 0);
        message.Write(int32_t(1));
    }
    else
    {
        // On a direct connection the accepted address is the server. It is stored before the
        // request goes out because OnJoinAccepted refuses answers from other direct senders.
        m_ServerAddress = packet.systemAddress;
        message.Write(uint8_t(kIdJoinRequest));
        message.Write(int32_t(1));
    }
    if (!SendJoinMessage(*m_Peer, message, packet.systemAddress))
        NetLogError("The join request to %s could not be sent", sender.c_str());
    else
        NetLogInfo("Connected to %s; asking to join", sender.c_str());
}

// Known services are sorted out before the role is looked at, since what remains is taken for the
// server on a client and for a player on a server.
void NetworkManager::OnDisconnection(Packet& packet, uint8_t id)
{
    const SystemAddress& sender = packet.systemAddress;
    // These connections carry no player. Without this exit, a client would take the end of a
    // reachability test for the loss of its server.
    if ((m_Role == kRoleServer && (sender == m_PreviousRegistryAddress || sender == m_ReplacedNatServiceAddress)) ||
        sender == m_ReachabilityServiceAddress)
        return;
    // A server connects to the NAT service again, without a password, and its players are not
    // touched.
    if (sender == m_NatServiceAddress && m_Role == kRoleServer)
    {
        if (m_Peer->Connect(sender.ToText(false).c_str(), sender.port, nullptr, 0, kJoinConnectAttempts,
                            kJoinConnectIntervalMs))
            NetLogInfo("Lost the NAT service at %s: connecting again", sender.ToText(true).c_str());
        else
            NetLogError("Lost the NAT service at %s and could not connect again", sender.ToText(true).c_str());
        return;
    }
    if (sender == m_RelayAddress)
    {
        NetLogFull("The relay service at %s is gone (%d)", sender.ToText(true).c_str(), int(id));
        if (m_Role == kRoleClient)
            SendNetworkEvent(NetworkEvent::LeftServer, id);
        return;
    }
    if (m_Role != kRoleServer)
    {
        NetLogInfo("The connection to the server at %s ended (%d)", sender.ToText(true).c_str(), int(id));
        OnServerConnectionLost(id);
        return;
    }
    // The id is looked up for the log before RemovePlayer erases the record that holds it.
    NetLogInfo("Player %d at %s left (%d)", GetPlayerIdByAddress(sender), sender.ToText(true).c_str(), int(id));
    RemovePlayer(sender);
}

// An assigned relayed address means that the packet came from the relay on the player's behalf;
// otherwise its sender is the player. The answer is sent first, then the record is stored, the
// buffered calls are replayed and PeerJoined is raised, so scripts find the player in the list.
void NetworkManager::AcceptPlayer(Packet& packet, const SystemAddress& relayed, BitStream& request)
{
    // Ids only count up, so a player who leaves does not pass the id on to the next one; the slot
    // below is a separate number that RemovePlayer releases.
    const int32_t playerId = ++m_LastPlayerId;
    int32_t value = 0;
    // The number is only logged, and a request without it is still accepted.
    if (request.Read(value))
        NetLogFull("Join request of player %d carries %d", playerId, value);
    const int32_t slot = AllocatePlayerSlot();
    PlayerRecord player;
    player.playerId = playerId;
    player.slotIndex = slot;
    player.guidText = packet.guid.ToText();
    BitStream message;
    if (relayed.IsAssigned())
    {
        player.address = relayed;
        player.viaRelay = 1;
        NetLogInfo("Player %d joins through the relay from %s", playerId, relayed.ToText(true).c_str());
        // The relay's header goes into the same stream ahead of the answer, which is then sent to
        // packet.systemAddress, here the relay itself.
        message.Write(uint8_t(kIdRelayToClient));
        message.Write(relayed);
    }
    else
        player.address = packet.systemAddress;
    const int32_t blockSize = m_ReplicaIdPool.blockSize;
    // The division rounds up: with blocks of 50, a minimum of 100 gives 99 / 50 + 1 = 2 blocks and
    // 101 gives 3. If either number is zero or negative, one block is handed out.
    const int32_t blocks = blockSize > 0 && m_MinimumFreeReplicaIds > 0 ? (m_MinimumFreeReplicaIds - 1) / blockSize + 1 : 1;
    message.Write(uint8_t(kIdJoinAccepted));
    message.Write(int32_t(1));
    message.Write(m_OwnPlayerId);
    message.Write(playerId);
    message.Write(blockSize);
    message.Write(blocks);
    // Each new block is booked to the player in the server's pool and its number written right
    // behind the count, the order in which OnJoinAccepted reads them.
    for (int32_t i = 0; i < blocks; ++i)
        message.Write(m_ReplicaIdPool.AppendBlock(playerId));
    if (SendJoinMessage(*m_Peer, message, packet.systemAddress))
        NetLogInfo("Player %d joined from %s", playerId, player.address.ToText(true).c_str());
    else
        NetLogError("The join answer to player %d could not be sent", playerId);
    m_Players.push_back(player);
    ReplayBufferedCalls(m_Players.back());
    SendNetworkEvent(NetworkEvent::PeerJoined, playerId);
}

// The whole answer is read and checked before any member changes, so a refused or malformed one
// leaves the manager as it was.
void NetworkManager::OnJoinAccepted(Packet& packet)
{
    // Only the server this client joins, or the relay that stands for it, may answer.
    const bool fromServer = m_ServerAddress.IsAssigned() && packet.systemAddress == m_ServerAddress;
    if (m_Role == kRoleServer || !(fromServer || IsFromRelayService(packet)))
    {
        NetLogError("A join answer from %s was refused: it does not come from the server joined",
                    packet.systemAddress.ToText(true).c_str());
        return;
    }
    BitStream stream(packet.data, packet.length);
    stream.IgnoreBits(8);
    int32_t first = 0, serverId = 0, ownId = 0, blockSize = 0, count = 0;
    // The count comes from the network and sizes the vector below, so it may not exceed what the
    // message holds: 3 blocks need 96 unread bits. The 64-bit product keeps a huge count from
    // wrapping past the test.
    if (!stream.Read(first) || !stream.Read(serverId) || !stream.Read(ownId) || !stream.Read(blockSize) ||
        !stream.Read(count) || blockSize <= 0 || count < 0 || uint64_t(count) * 32 > stream.GetUnreadBits())
    {
        NetLogError("A join answer from %s is malformed", packet.systemAddress.ToText(true).c_str());
        return;
    }
    std::vector<int32_t> blocks(size_t(count), 0);
    for (int32_t& block : blocks)
    {
        stream.Read(block);
        // The last id of a block must still be within the limit: block 2 of size 50 ends at 2 * 50
        // + 49 = 149. The sum is done in 64 bits so that a large block number cannot overflow.
        if (block < 0 || int64_t(block) * blockSize + blockSize - 1 > ReplicaId::kLongAllocatedNumberLimit)
        {
            NetLogError("A join answer from %s names block %d, which holds no valid id",
                        packet.systemAddress.ToText(true).c_str(), block);
            return;
        }
    }
    m_OwnPlayerId = ownId;
    // The pool takes the server's block size before the granted blocks are added, since block
    // numbers mean nothing without it.
    m_ReplicaIdPool.Reset(blockSize, m_MinimumFreeReplicaIds, serverId, ownId);
    for (int32_t block : blocks)
        m_ReplicaIdPool.AddOwnBlock(block);
    PlayerRecord server;
    server.playerId = serverId;
    server.slotIndex = 0;
    // This is the address the answer came from, so for a relayed join the server's record holds
    // the relay's address.
    server.address = packet.systemAddress;
    // A client's list holds just the server, and records from an earlier session are dropped here.
    m_Players.clear();
    m_Players.push_back(server);
    m_Role = kRoleClient;
    // All 32 group bits are set, so a new session starts with no group masked out.
    m_SendGroupMask = ~0u;
    // The real server address was needed only for the join request; from here on the relay stands
    // in its place.
    if (m_RelayEnabled)
        m_ServerAddress = m_RelayAddress;
    // The event comes after the id, pool, player list and role are set, so scripts handling it see
    // a finished join.
    SendNetworkEvent(NetworkEvent::JoinedServer, 0);
    NetLogInfo("Joined the server as player %d", ownId);
}

void NetworkManager::RemovePlayer(const SystemAddress& address)
{
    PlayerRecord* player = nullptr;
    for (PlayerRecord& record : m_Players)
        if (record.address == address)
        {
            player = &record;
            break;
        }
    // A record with id -1 is treated like a missing one: it is logged and neither announced nor
    // erased.
    if (!player || player->playerId == -1)
    {
        NetLogError("No player is connected from %s", address.ToText(true).c_str());
        return;
    }
    // From here SendCallToPlayers passes over this player, though the record stays in the list
    // until the event has been handled.
    player->disconnecting = 1;
    // Scripts still see the record while they handle the event.
    SendNetworkEvent(NetworkEvent::PeerLeft, player->playerId);
    // The record is searched for again by address, because scripts run by the event could have
    // changed m_Players and left the earlier pointer dangling.
    for (auto it = m_Players.begin(); it != m_Players.end(); ++it)
    {
        if (!(it->address == address))
            continue;
        // A negative slot would turn into a huge unsigned number, so the signed value is tested
        // too. Only a slot inside the bit set is released.
        const uint32_t slot = uint32_t(it->slotIndex);
        if (it->slotIndex >= 0 && slot < m_UsedPlayerSlots.m_BitCount)
            BitReference{&m_UsedPlayerSlots, slot} = false;
        // Erasing invalidates the iterator, so the method returns at once instead of continuing
        // the loop.
        m_Players.erase(it);
        return;
    }
}

void NetworkManager::OnServerConnectionLost(int32_t reason)
{
    // Scripts are told first, while the role and the player list still describe the session that
    // ended.
    SendNetworkEvent(NetworkEvent::LeftServer, reason);
    m_Role = kRoleDisconnected;
    m_Players.clear();
}

// The relay wraps a player's message behind its own id and that player's address. This takes off
// the wrapping and passes the message on under the player's address, as if it had come directly.
void NetworkManager::HandleRelayedMessage(Packet& packet)
{
    // Anyone could send 135 and pose as any player: only the relay this
    // server connected to may.
    if (!IsFromRelayService(packet) || m_Role != kRoleServer)
    {
        NetLogError("A relayed message from %s was dropped: it is not the relay service",
                    packet.systemAddress.ToText(true).c_str());
        return;
    }
    BitStream stream(packet.data, packet.length);
    stream.IgnoreBits(8);
    SystemAddress player;
    uint8_t inner = 0;
    if (!stream.Read(player) || !stream.Read(inner))
    {
        NetLogError("A relayed message from %s is too short", packet.systemAddress.ToText(true).c_str());
        return;
    }
    // A time stamp may stand before the real id. It is read here only to find the id that selects
    // the case.
    if (inner == kIdTimestamp)
    {
        uint64_t time = 0;
        if (!stream.Read(time) || !stream.Read(inner))
        {
            NetLogError("A relayed message from %s is too short", packet.systemAddress.ToText(true).c_str());
            return;
        }
    }
    m_RelayAddress = packet.systemAddress;
    switch (inner)
    {
    case kIdRemoteCall:
        // The handler gets the bytes from offset 7, behind 1 byte of id and 6 of address. A time
        // stamp lies after that point and so is still part of what it receives: a 40-byte packet
        // passes on 33 bytes.
        if (!m_Peer->HandleRemoteCallPacket(packet.data + kRelayedPrefixBytes, packet.length - kRelayedPrefixBytes,
                                            player))
            NetLogError("A relayed remote call from %s could not be handled", player.ToText(true).c_str());
        return;
    // The connection to the relay carries on; only the player behind it is removed.
    case kIdDisconnectionNotification:
        NetLogInfo("Player %d left through the relay", GetPlayerIdByAddress(player));
        RemovePlayer(player);
        return;
    case kIdStateDelta:
    case kIdStateFull:
        // The state handler gets both addresses: the player whose update it is and the relay that
        // delivered it.
        HandleStateUpdate(packet.data + kRelayedPrefixBytes, packet.length - kRelayedPrefixBytes, player,
                          packet.systemAddress);
        return;
    case kIdJoinRequest:
    {
        // From the inner id on (after the time stamp, when there is one).
        const uint32_t innerAt = stream.GetReadOffset() / 8 - 1;
        BitStream request(packet.data + innerAt, packet.length - innerAt);
        request.IgnoreBits(8);
        // The packet still names the relay as sender, and the player's assigned address makes
        // AcceptPlayer answer through it.
        AcceptPlayer(packet, player, request);
        return;
    }
    default:
        NetLogError("Relayed message id %d from %s is not handled", int(inner), player.ToText(true).c_str());
        return;
    }
}

// This completes the registration sent by OnConnectionAccepted. ServerStarted is raised for either
// outcome, so scripts must look at its argument to tell them apart.
void NetworkManager::HandleRelayReply(Packet& packet)
{
    if (!IsFromRelayService(packet))
    {
        NetLogError("A relay reply from %s was dropped: it is not the relay service",
                    packet.systemAddress.ToText(true).c_str());
        return;
    }
    BitStream stream(packet.data, packet.length);
    stream.IgnoreBits(8);
    int32_t value = 0;
    uint16_t port = 0;
    // The first number is read only to reach the port behind it; a reply without both raises no
    // event.
    if (!stream.Read(value) || !stream.Read(port))
    {
        NetLogError("A relay reply from %s is too short", packet.systemAddress.ToText(true).c_str());
        return;
    }
    // A nonzero port is stored before the event with -2 is raised, so a handler can already use
    // it. Port 0 stores nothing and raises the event with -1.
    if (port != 0)
    {
        m_RelayPublicPort = port;
        SendNetworkEvent(NetworkEvent::ServerStarted, -2);
    }
    else
        SendNetworkEvent(NetworkEvent::ServerStarted, -1);
}
