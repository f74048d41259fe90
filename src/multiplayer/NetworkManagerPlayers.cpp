// The player table, message groups, addresses and connection settings, and
// the replicator lists with their replica ids.
#include "multiplayer/NetworkLog.h"
#include "multiplayer/NetworkManager.h"

#include "core/log/LogMessage.h"
#include "object/Entity.h"
#include "object/TransformBase.h"
#include "platform/network/NetAddress.h"

#include <cstdio>

namespace
{

// Twelve tries spaced 500 ms apart give the new NAT service about six seconds to answer.
constexpr uint32_t kNatReplaceAttempts = 12;
constexpr uint32_t kNatReplaceIntervalMs = 500;
constexpr const char* kNatServiceBuiltInHost = "nat.gannet-services.net";

// Only the low five bits of the group count, so the shift stays below 32 whatever comes in. Group
// 33 therefore shares bit 1 with group 1, and group -1 lands on bit 31. Callers that need a real
// group have to check the range themselves.
uint32_t GroupBit(int32_t group)
{
    return 1u << (uint32_t(group) & 31u);
}

// The bound is tested first, so a slot past the end reads as free and no word outside the set is
// touched. Slot 37, for example, is bit 5 of word 1.
bool PlayerSlotUsed(const DynamicBitset& set, uint32_t slot)
{
    return slot < set.m_BitCount && (set.m_Words[slot / 32] >> (slot % 32) & 1u);
}

// The cast holds only for nodes embedded in a ReplicatorListNode. A list head is a bare ListNode,
// so each walk has to stop at the head before calling this.
ReplicatorStateSender* ReplicatorOfNode(ListNode* node)
{
    return static_cast<ReplicatorListNode*>(node)->replicator;
}

// The node to the front of the list at head, out of any list that held it.
void MoveReplicatorNodeToFront(ListNode& head, ReplicatorListNode& node)
{
    if (&node == &head)
        return;
    // The lists are circular: in an empty one head.next is the head itself, and inserting before
    // it still makes the node the first entry.
    ListNode::InsertBefore(head.next, &node);
}

} // namespace

// Gives null for a component of another kind, which is how CountOrAssignReplicaIds picks the
// replicators out of an entity's components.
ReplicatorStateSender* AsReplicator(Component* component)
{
    return dynamic_cast<ReplicatorStateSender*>(component);
}

// Searches the table in order and returns a pointer into it, not a copy. The pointer must not be
// kept past a change to the table. Null means no such player, and the callers here check for it.
PlayerRecord* NetworkManager::FindPlayer(int32_t playerId)
{
    for (PlayerRecord& player : m_Players)
        if (player.playerId == playerId)
            return &player;
    return nullptr;
}

SystemAddress NetworkManager::GetPlayerAddress(int32_t playerId)
{
    const PlayerRecord* player = FindPlayer(playerId);
    return player ? player->address : kUnassignedSystemAddress;
}

// The first record with this address decides. -1 means that no player has it, and callers use that
// value as "unknown sender".
int32_t NetworkManager::GetPlayerIdByAddress(const SystemAddress& address) const
{
    for (const PlayerRecord& player : m_Players)
        if (player.address == address)
            return player.playerId;
    return -1;
}

// This peer's own address may be missing from the table, so a call made locally, as at the end of
// SpawnReplicated, is credited to the own player id here. A disconnected peer gets no such credit
// and keeps the -1.
int32_t NetworkManager::GetCallSenderId(const SystemAddress& address) const
{
    const int32_t player = GetPlayerIdByAddress(address);
    return player == -1 && m_Role != kRoleDisconnected && address == GetOwnAddress() ? m_OwnPlayerId : player;
}

// On a relaying server the id -2 selects the public relay port and the table is not searched. In
// other cases an id without a record gives port 0.
uint16_t NetworkManager::GetPlayerPort(int32_t playerId)
{
    if (playerId == -2 && m_Role == kRoleServer && m_RelayEnabled)
        return m_RelayPublicPort;
    const PlayerRecord* player = FindPlayer(playerId);
    return player ? player->address.port : 0;
}

// The id -2 has two special readings: the relay address on a relaying server, and the own address
// on a client. On a server without the relay it is looked up like any other id. An unassigned
// result becomes an empty text rather than a printed placeholder.
String NetworkManager::GetPlayerAddressText(int32_t playerId)
{
    SystemAddress address = kUnassignedSystemAddress;
    if (playerId == -2 && m_Role == kRoleServer && m_RelayEnabled)
        address = m_RelayAddress;
    else if (playerId == -2 && m_Role == kRoleClient)
        address = GetOwnAddress();
    else
        address = GetPlayerAddress(playerId);
    return address.IsAssigned() ? address.ToText(false) : String();
}

String NetworkManager::GetPlayerGuidText(int32_t playerId)
{
    // The relay may be on before its GUID is assigned. The text for an unknown player is returned
    // until then, the same one an unknown id gets.
    if (playerId == -2 && m_Role == kRoleServer && m_RelayEnabled)
        return m_RelayGuid.IsAssigned() ? m_RelayGuid.ToText() : String(kUnknownPlayerGuidText);
    const PlayerRecord* player = FindPlayer(playerId);
    return player ? player->guidText : String(kUnknownPlayerGuidText);
}

// The id is not checked here: an unknown player reaches the peer as the unassigned address, and
// the peer's answer is passed on as it is.
int32_t NetworkManager::GetPlayerPing(int32_t playerId)
{
    return m_Peer->GetAveragePing(GetPlayerAddress(playerId));
}

// Only asks the peer to close the connection. The player's record is still in the table when this
// returns, so code that runs right afterwards can still find the player.
void NetworkManager::DropPlayer(int32_t playerId, bool sendNotification)
{
    const PlayerRecord* player = FindPlayer(playerId);
    if (!player)
    {
        NetLogError("Cannot close the connection to player %d: no such player", playerId);
        return;
    }
    m_Peer->CloseConnection(player->address, sendNotification, 0);
}

// The caller provides the array, which must have room for one id per record in the table. Nothing
// here limits the writes, and the return value tells how many were made.
int32_t NetworkManager::CopyPlayerIds(int32_t* ids) const
{
    int32_t count = 0;
    for (const PlayerRecord& player : m_Players)
        ids[count++] = player.playerId;
    return count;
}

// Takes the lowest free slot, so slots of players who left are used again before the set grows.
// With slots 0, 1 and 3 in use the result is 2; with 0 to 2 in use and a set of three bits, it
// grows to four and returns 3. Each enabled replicator is then put in scope for the new player.
int32_t NetworkManager::AllocatePlayerSlot()
{
    uint32_t slot = 0;
    while (slot < m_UsedPlayerSlots.m_BitCount && PlayerSlotUsed(m_UsedPlayerSlots, slot))
        ++slot;
    const bool grow = slot == m_UsedPlayerSlots.m_BitCount;
    // A failed resize returns before a bit is set or a replicator touched, so the caller sees -1
    // and the state is unchanged.
    if (grow && !m_UsedPlayerSlots.Resize(slot + 1, false))
    {
        NetLogError("No room for player slot %u", slot);
        return -1;
    }
    BitReference{&m_UsedPlayerSlots, slot} = true;
    for (ListNode* node = m_AllReplicators.next; node != &m_AllReplicators; node = node->next)
    {
        ReplicatorStateSender* replicator = ReplicatorOfNode(node);
        // A slot used before may hold the bits of the player who had it.
        if (!grow)
            replicator->SetInitialStateSent(slot, false);
        replicator->SetInScope(slot, true);
    }
    return int32_t(slot);
}

// This mask belongs to the manager as a whole. The masks in the player records are separate, and
// changing one does not change the other.
void NetworkManager::SetGroupSending(int32_t group, bool on)
{
    m_SendGroupMask = on ? m_SendGroupMask | GroupBit(group) : m_SendGroupMask & ~GroupBit(group);
}

bool NetworkManager::IsGroupSending(int32_t group) const
{
    return (m_SendGroupMask & GroupBit(group)) != 0;
}

// Changes the receive mask that IsGroupReceivedFrom reads. HandleSpawnCall consults it, so
// switching a group off also stops spawns of that group from this player.
void NetworkManager::SetGroupReceivedFrom(int32_t playerId, int32_t group, bool on)
{
    PlayerRecord* player = FindPlayer(playerId);
    if (!player)
    {
        NetLogError("Cannot set receiving of group %d from player %d: no such player", group, playerId);
        return;
    }
    player->receiveGroups = on ? player->receiveGroups | GroupBit(group) : player->receiveGroups & ~GroupBit(group);
}

// Changes the send mask read by IsGroupSentTo, and by SendEngineCall when a client chooses its
// route to the server.
void NetworkManager::SetGroupSentTo(int32_t playerId, int32_t group, bool on)
{
    PlayerRecord* player = FindPlayer(playerId);
    if (!player)
    {
        NetLogError("Cannot set sending of group %d to player %d: no such player", group, playerId);
        return;
    }
    NetLogInfo("Group %d is %s sent to player %d", group, on ? "now" : "no longer", playerId);
    player->sendGroups = on ? player->sendGroups | GroupBit(group) : player->sendGroups & ~GroupBit(group);
}

// An address without a record counts as not received, so calls from an unknown sender are turned
// away by the same test as a group that is switched off.
bool NetworkManager::IsGroupReceivedFrom(const SystemAddress& address, int32_t group) const
{
    for (const PlayerRecord& player : m_Players)
        if (player.address == address)
            return (player.receiveGroups & GroupBit(group)) != 0;
    return false;
}

bool NetworkManager::IsGroupSentTo(const SystemAddress& address, int32_t group) const
{
    for (const PlayerRecord& player : m_Players)
        if (player.address == address)
            return (player.sendGroups & GroupBit(group)) != 0;
    NetLogInfo("No player has the address %s", address.ToText(true).c_str());
    return false;
}

uint16_t NetworkManager::GetListenPort() const
{
    return m_Peer->IsActive() ? m_Peer->GetInternalAddress().port : 0;
}

uint16_t NetworkManager::GetExternalPort() const
{
    return m_Peer->GetExternalAddress(kUnassignedSystemAddress).port;
}

SystemAddress NetworkManager::GetOwnAddress() const
{
    return m_Peer->GetInternalAddress();
}

uint64_t NetworkManager::GetLibraryTime() const
{
    return m_Peer->GetTime();
}

SystemAddress& NetworkManager::GetNatServiceAddress(bool resolve)
{
    // The lookup runs only while the stored address is still zero. If it fails, the zero stays and
    // the next resolving call tries again. The port is kept either way. The result is a reference
    // to the member, so a caller that writes to it changes the stored service address.
    if (resolve && m_NatServiceAddress.binaryAddress == 0)
    {
        NetAddress resolved{0, m_NatServiceAddress.port};
        if (LookUpAddress(kNatServiceBuiltInHost, resolved) == 0)
            m_NatServiceAddress.binaryAddress = resolved.address;
    }
    return m_NatServiceAddress;
}

void NetworkManager::ReplaceNatService(const SystemAddress& address)
{
    // The old address is copied before the member is overwritten, because the close, the
    // remembered replaced address and the connection test below all need it.
    const SystemAddress old = m_NatServiceAddress;
    m_Peer->CloseConnection(old, true, 0);
    m_ReplacedNatServiceAddress = old;
    m_NatServiceAddress = address;
    m_NatClient.SetServiceAddress(address);
    // The close is asynchronous: while the old connection still shows, the
    // new service is reached at once rather than after the disconnect.
    if (m_Peer->IsConnected(old, true) &&
        !m_Peer->Connect(address.ToText(false).c_str(), address.port, nullptr, 0, kNatReplaceAttempts,
                         kNatReplaceIntervalMs))
        NetLogError("Failed to connect to the NAT service at %s", address.ToText(true).c_str());
}

void NetworkManager::SetConnectionLimit(int32_t limit)
{
    // -1 stands for the number of players now in the table: with five records the limit becomes 5.
    if (limit == -1)
        limit = int32_t(m_Players.size());
    // The peer takes a 16-bit count, so a larger value would wrap in the cast: 65536 would turn
    // into 0. A refused limit leaves both the peer and the stored limit as they were.
    if (limit < 0 || limit > 65535)
    {
        NetLogError("A connection limit of %d is out of range", limit);
        return;
    }
    m_Peer->SetMaximumIncomingConnections(uint16_t(limit));
    m_ServerConnectionLimit = limit;
}

void NetworkManager::SetJoinPassword(const String& password)
{
    // An empty password is passed as null with length 0, which leaves the peer without one.
    // HasJoinPassword relies on this, as it looks only at the length.
    m_Peer->SetIncomingPassword(password.empty() ? nullptr : password.c_str(), uint32_t(password.size()));
}

bool NetworkManager::HasJoinPassword() const
{
    uint32_t length = 0;
    // With no buffer given, the call serves only to fetch the length; the password itself is not
    // copied out.
    m_Peer->GetIncomingPassword(nullptr, length);
    return length != 0;
}

void NetworkManager::EnableSecurity()
{
    // The keys have to be in place before the peer starts, so a running peer is refused and keeps
    // its present state.
    if (m_Peer->IsActive())
    {
        NetLogError("Security cannot be enabled while the network peer is active");
        return;
    }
    uint8_t publicKey[32];
    uint8_t privateKey[32];
    // Each call makes a new key pair. The order of the two tests matters: if generation fails, the
    // unfilled buffers are not handed to the peer.
    if (!NetworkPeer::GenerateSecurityKeys(publicKey, privateKey) || !m_Peer->InitializeSecurity(publicKey, privateKey))
        NetLogError("Security could not be enabled");
}

void NetworkManager::SetNatEnabled(bool on)
{
    // Asking for the present state does nothing, which keeps the plugin from being attached or
    // detached twice in a row.
    if (on == (m_NatEnabled != 0))
        return;
    m_NatEnabled = on ? 1 : 0;
    if (on)
        m_Peer->AttachPlugin(&m_NatClient);
    else
        m_Peer->DetachPlugin(&m_NatClient);
}

void NetworkManager::RegisterCallName(const char* name, RemoteCallHandler handler)
{
    m_Peer->RegisterRemoteCall(name, handler);
}

// A node sits in one list at a time, so entering the synced list takes it out of the unsynced one.
// MarkReplicatorUnsynced is the reverse step. FindReplicator searches both, so a replicator can be
// found by id in either state.
void NetworkManager::MarkReplicatorSynced(ReplicatorListNode& node)
{
    MoveReplicatorNodeToFront(m_SyncedReplicators, node);
}

void NetworkManager::MarkReplicatorUnsynced(ReplicatorListNode& node)
{
    MoveReplicatorNodeToFront(m_UnsyncedReplicators, node);
}

// Because a node can be in only one list, a replicator that is in this list and also in the synced
// or unsynced one needs a separate node for each.
void NetworkManager::AddEnabledReplicator(ReplicatorListNode& node)
{
    MoveReplicatorNodeToFront(m_AllReplicators, node);
}

// Looks through the synced list and then the unsynced one. A miss is logged as an error, so this
// is meant for ids that are expected to exist.
ReplicatorStateSender* NetworkManager::FindReplicator(const ReplicaId& id)
{
    for (ListNode* head : {&m_SyncedReplicators, &m_UnsyncedReplicators})
        for (ListNode* node = head->next; node != head; node = node->next)
            if (ReplicatorOfNode(node)->GetReplicaId() == id)
                return ReplicatorOfNode(node);
    NetLogError("No replicator has the %s", id.ToText().c_str());
    return nullptr;
}

// Goes one past the largest scene number among the enabled replicators and does not fill gaps: 3
// and 7 give 8. With no scene ids the result is 1, which keeps clear of 0, the number
// EnsureUniqueSceneId treats as unset.
ReplicaId NetworkManager::NextSceneReplicaId() const
{
    int32_t largest = 0;
    for (const ListNode* node = m_AllReplicators.next; node != &m_AllReplicators; node = node->next)
    {
        const ReplicaId& id = static_cast<const ReplicatorListNode*>(node)->replicator->GetReplicaId();
        if (id.kind == ReplicaId::kScene && id.number > largest)
            largest = id.number;
    }
    return ReplicaId::Scene(largest + 1);
}

// Returns the id to use but does not store it; applying it is up to the caller. An id of another
// kind, or with number 0, is replaced even when no other replicator has it.
ReplicaId NetworkManager::EnsureUniqueSceneId(const ReplicatorStateSender& replicator, const ReplicaId& id)
{
    bool unique = id.kind == ReplicaId::kScene && id.number != 0;
    for (ListNode* head : {&m_SyncedReplicators, &m_UnsyncedReplicators})
        for (ListNode* node = head->next; unique && node != head; node = node->next)
            if (ReplicatorOfNode(node) != &replicator && ReplicatorOfNode(node)->GetReplicaId() == id)
                unique = false;
    if (unique)
        return id;
    char line[256];
    std::snprintf(line, sizeof line, "The %s is taken or unset: the replicator gets a new scene id", id.ToText().c_str());
    LogMessage(line, 0, __FILE__, __LINE__, 4);
    return NextSceneReplicaId();
}

// Walks the tree from the top: an entity's components in index order, then its children. The order
// must be the same when counting and assigning, and on every peer, since ids are matched to
// replicators by position alone. When counting, the counter goes up and the cursor is unused, so
// it may be null. When assigning, the counter holds the ids left and the cursor the next one.
void NetworkManager::CountOrAssignReplicaIds(TransformBase* node, const ReplicaId*& cursor, int32_t& counter,
                                             bool assign)
{
    if (!node || (assign && counter < 0))
        return;
    if (Entity* entity = node->GetEntity())
    {
        for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
        {
            ReplicatorStateSender* replicator = AsReplicator(entity->GetComponentAtIndex(i));
            if (!replicator)
                continue;
            if (!assign)
            {
                ++counter;
                continue;
            }
            // Tested before the cursor is read, so nothing is read past the last id. With two ids
            // for three replicators the counter goes 2, 1, 0, and the third replicator turns it
            // into -1, which ends the walk at every level.
            if (counter <= 0)
            {
                counter = -1;
                return;
            }
            replicator->SetReplicaId(*cursor++);
            --counter;
        }
    }
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
    {
        // Cursor and counter are references, so each subtree goes on where the previous one
        // stopped.
        CountOrAssignReplicaIds(node->GetChildTransform(i), cursor, counter, assign);
        if (assign && counter < 0)
            return;
    }
}
