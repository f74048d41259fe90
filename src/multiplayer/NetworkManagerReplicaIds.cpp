// Allocated replica ids: drawing one from this peer's blocks, keeping the
// reserve filled (a server appends its own blocks, a client asks the server),
// and the ownership queries.
#include "multiplayer/NetworkLog.h"
#include "multiplayer/NetworkManager.h"

#include "core/log/LogMessage.h"

#include <cstdio>

namespace
{

// The format must take an integer and then a text, in that order; a caller without a text passes
// an empty one. Lines longer than 255 characters are cut.
void ReplicaIdErrorLine(const char* format, int32_t value, const char* text)
{
    char line[256];
    std::snprintf(line, sizeof line, format, int(value), text);
    LogMessage(line, 0, __FILE__, __LINE__, 1);
}

} // namespace

// The call handlers are static and have no object, so the manager is fetched here. A call that
// came through a peer other than the manager's own gives null, and the handlers then do nothing.
NetworkManager* NetworkManager::OfCall(const RemoteCallParameters* parameters)
{
    NetworkManager* manager = GetNetworkManager();
    if (!manager || !parameters || parameters->peer != manager->m_Peer)
        return nullptr;
    return manager;
}

// Tops up the reserve first and then draws an id. A server adds its blocks on the spot, so the
// draw below can already use them. A client only sends requests: the grants arrive later through
// HandleBlockGrant, and this draw depends on what the pool holds now. The result can therefore be
// unset, and callers must test for that, as SpawnReplicated does.
ReplicaId NetworkManager::AllocateReplicaId()
{
    const int32_t wanted = m_ReplicaIdPool.BlocksWanted();
    if (wanted > 0 && m_Role == kRoleServer)
    {
        for (int32_t i = 0; i < wanted; ++i)
            m_ReplicaIdPool.AddServerBlock(m_ReplicaIdPool.AppendBlock(m_OwnPlayerId));
    }
    else if (wanted > 0 && m_Role == kRoleClient)
    {
        // Counted at once, so that the next allocation does not ask again for the same ids.
        m_ReplicaIdPool.pendingBlocks += wanted;
        // One request stands for one block, so two wanted blocks are two calls, and the server
        // answers each with its own grant.
        for (int32_t i = 0; i < wanted; ++i)
            if (!m_Peer->RemoteCall(kRequestIdsCallName, nullptr, 0, Priority::High, Reliability::ReliableOrdered, 0,
                                    m_ServerAddress, false))
                ReplicaIdErrorLine("Replica id block request %d of %s could not be sent", i + 1, kRequestIdsCallName);
    }
    const ReplicaId id = m_ReplicaIdPool.TakeId();
    if (id.IsUnset())
        ReplicaIdErrorLine("No replica id is free: %d blocks are asked for and not granted yet%s",
                           m_ReplicaIdPool.pendingBlocks, "");
    NetLogInfo("Allocated the %s", id.ToText().c_str());
    return id;
}

int32_t NetworkManager::GetReplicaIdOwner(const ReplicaId& id) const
{
    return m_ReplicaIdPool.OwnerOf(id);
}

bool NetworkManager::IsReplicaIdMine(const ReplicaId& id) const
{
    return m_ReplicaIdPool.OwnerOf(id) == m_OwnPlayerId;
}

// The request carries no data. The new block's owner is taken from the sender's address in the
// player table, so a client cannot ask in another player's name.
void NetworkManager::HandleBlockRequest(const SystemAddress& sender)
{
    const PlayerRecord* player = nullptr;
    for (const PlayerRecord& record : m_Players)
        if (record.address == sender)
        {
            player = &record;
            break;
        }
    if (m_Role != kRoleServer || !player || player->playerId == -1)
    {
        NetLogError("A replica id block request from %s was refused: no such player", sender.ToText(true).c_str());
        return;
    }
    // The block is entered under the player before the grant leaves, so the server already knows
    // the owner when ids from it come back in spawn or destroy calls.
    const int32_t block = m_ReplicaIdPool.AppendBlock(player->playerId);
    BitStream grant;
    grant.Write(block);
    if (m_Peer->RemoteCall(kGrantIdsCallName, grant.GetData(), grant.GetBitsUsed(), Priority::High,
                           Reliability::ReliableOrdered, 0, sender, false))
        NetLogFull("Replica id block %d (%d ids) went to player %d", int(block), int(m_ReplicaIdPool.blockSize),
                   int(player->playerId));
    else
        NetLogError("Replica id block %d could not be sent to player %d", int(block), int(player->playerId));
}

void NetworkManager::HandleBlockGrant(const uint8_t* data, uint32_t bits, const SystemAddress& sender)
{
    // Bits are rounded up to whole bytes: 32 bits make 4 bytes, and 33 make 5.
    BitStream stream(data, (bits + 7) / 8);
    int32_t block = 0;
    // Only the server this client is connected to hands out blocks: a grant
    // from an earlier server would give ids that another player owns here.
    if (!stream.Read(block) || !(sender == m_ServerAddress))
    {
        NetLogError("A replica id block grant from %s was ignored", sender.ToText(true).c_str());
        return;
    }
    m_ReplicaIdPool.AddOwnBlock(block);
    // Balances the count added in AllocateReplicaId: two requested blocks raise it by 2, and each
    // accepted grant takes 1 off again.
    --m_ReplicaIdPool.pendingBlocks;
}

void NetworkManager::BlockRequestCall(RemoteCallParameters* parameters)
{
    if (NetworkManager* manager = OfCall(parameters))
        manager->HandleBlockRequest(parameters->sender);
}

// Passes on the raw data with its length in bits, since HandleBlockGrant reads the block number
// out of it. BlockRequestCall has only a sender to pass on.
void NetworkManager::BlockGrantCall(RemoteCallParameters* parameters)
{
    if (NetworkManager* manager = OfCall(parameters))
        manager->HandleBlockGrant(parameters->input, parameters->numberOfBitsOfData, parameters->sender);
}
