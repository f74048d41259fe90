// Engine calls (sent, relayed and buffered by the server, and the buffered
// calls dropped again), replicated spawning of registered prefabs and the
// destruction of replicated objects on every peer.
#include "multiplayer/NetworkLog.h"
#include "multiplayer/NetworkManager.h"
#include "multiplayer/NetworkStateStream.h"

#include "core/log/LogMessage.h"
#include "object/Entity.h"
#include "object/TransformBase.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/ObjectCloning.h"
#include "scene/transform/Transform.h"

#include <cstdio>

namespace
{

// This value in the component index byte means that the entity itself was spawned; other values
// are positions in the entity's component list.
constexpr uint8_t kSpawnedEntityIndex = 255;
// Bits of a spawn call before its ids: group, the GUID's four words, the
// component index, position, rotation and the id count.
constexpr uint32_t kSpawnHeaderBits = 32 + 128 + 8 + 96 + 128 + 32;
// The shortest wire form of a replica id.
constexpr uint32_t kShortestReplicaIdBits = 16;

// The format must hold exactly one text placeholder, so callers with nothing to insert still pass
// an empty text. Lines are cut at 511 characters.
void SpawnErrorLine(const char* format, const char* text)
{
    char line[512];
    std::snprintf(line, sizeof line, format, text);
    LogMessage(line, 0, __FILE__, __LINE__, 1);
}

// The group wraps at 32, so group 32 tests the same bit as group 0.
uint32_t EngineCallGroupBit(int32_t group)
{
    return 1u << (uint32_t(group) & 31u);
}

ReplicatorStateSender* ReplicatorOf(ListNode* node)
{
    return static_cast<ReplicatorListNode*>(node)->replicator;
}

// Null when the replicator is not a component or the component has no entity. Callers then skip
// the local destruction.
Entity* EntityOfReplicator(ReplicatorStateSender* replicator)
{
    Component* component = dynamic_cast<Component*>(replicator);
    return component ? component->GetEntity() : nullptr;
}

// Timestamps are in milliseconds and become seconds here: 2500 gives 2.5. A call without one gets
// the special no-timestamp value instead of 0, which would look like a real time.
double CallSeconds(const RemoteCallParameters& parameters)
{
    return parameters.hasTimestamp ? double(parameters.timestamp) / 1000.0 : kNoTimestampStateTime;
}

} // namespace

// The fields must be read in exactly the order SpawnReplicated writes them. On failure the call
// may be partly filled, so a caller must not use it after false.
bool NetworkManager::ReadSpawnCall(BitStream& stream, SpawnCall& call)
{
    // The fixed fields take 424 bits, or 53 bytes. They are checked in one go because the single
    // transfers below report no failure.
    if (stream.GetUnreadBits() < kSpawnHeaderBits)
        return false;
    NetworkStateStream fields(stream, true);
    fields.TransferInt32(call.group);
    for (uint32_t& word : call.prefab.data)
    {
        int32_t value = 0;
        fields.TransferInt32(value);
        // The GUID words travel as signed integers; the cast back restores the same 32 bits.
        word = uint32_t(value);
    }
    fields.TransferByte(call.componentIndex);
    fields.TransferVector3(call.position, 0.0f);
    fields.TransferQuaternion(call.rotation, 0.0f);
    int32_t count = 0;
    fields.TransferInt32(count);
    // A count from the network is checked against what is left before any room is made for it.
    if (count < 0 || uint64_t(count) * kShortestReplicaIdBits > stream.GetUnreadBits())
        return false;
    call.ids.clear();
    call.ids.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        ReplicaId id;
        // The count check assumes the shortest form. Longer ids can still use up the stream early,
        // so each read is tested too.
        if (!id.Read(stream))
            return false;
        call.ids.push_back(id);
    }
    return true;
}

// A client sends to the server alone and leaves relaying and keeping to it. A server sends to the
// players and, if the mode has bit 4, keeps the call for later ones. A disconnected peer does
// nothing.
void NetworkManager::SendEngineCall(const char* name, int32_t mode, const BitStream& data, const ReplicaId& id,
                                    int32_t group)
{
    if (m_Role == kRoleClient)
    {
        const PlayerRecord* serverRecord = nullptr;
        for (const PlayerRecord& player : m_Players)
            if (player.address == m_ServerAddress)
                serverRecord = &player;
        if (m_RelayEnabled && serverRecord && (serverRecord->sendGroups & EngineCallGroupBit(group)))
        {
            SendCallToPlayerRecord(name, *serverRecord, data, group);
            return;
        }
        // The send time goes along with the direct call so that the receiver can tell when it was
        // made; CallSeconds turns it into seconds there.
        uint64_t timestamp = GetLibraryTime();
        if (!m_Peer->RemoteCall(name, data.GetData(), data.GetBitsUsed(), Priority::High, Reliability::ReliableOrdered,
                                0, m_ServerAddress, false, 0, kUnassignedSystemAddress, &timestamp))
            SpawnErrorLine("The call %s could not be sent to the server", name);
        return;
    }
    if (m_Role != kRoleServer)
        return;
    SendCallToPlayers(name, data, Priority::High, kUnassignedSystemAddress, nullptr, group);
    NetLogInfo("The call %s went to every player of group %d", name, int(group));
    if (mode & 4)
        BufferCall(name, m_OwnPlayerId, id, group, data);
}

// The two low bits of the mode decide on passing the call on, and bit 4 on keeping it,
// independently of each other. Mode 6 does both, since 6 & 3 is 2 and 6 & 4 is 4; mode 4 only
// keeps the call. On a client this returns after the log line.
void NetworkManager::RelayCall(const char* name, int32_t mode, const BitStream& data, const SystemAddress& sender,
                               const ReplicaId& id, int32_t group)
{
    NetLogFull("The call %s from %s is relayed with mode %d", name, sender.ToText(true).c_str(), int(mode));
    if (m_Role != kRoleServer)
        return;
    if ((mode & 3) == 1 || (mode & 3) == 2)
        SendCallToPlayers(name, data, Priority::High, sender, nullptr, group);
    // The call is kept under the player who made it, not under the server, so that
    // DropBufferedCalls can later find it by that player.
    if (mode & 4)
        BufferCall(name, GetPlayerIdByAddress(sender), id, group, data);
}

void NetworkManager::BufferCall(const char* name, int32_t sender, const ReplicaId& id, int32_t group,
                                const BitStream& data)
{
    BufferedCall call;
    call.name = String(name);
    call.replicaId = id;
    call.sender = sender;
    call.group = group;
    // The bytes are copied because the stream belongs to the caller and may be gone long before a
    // later player joins. New entries go to the end, so the kept calls stay in the order they were
    // made.
    call.data.assign(data.GetData(), data.GetData() + data.GetBytesUsed());
    m_BufferedCalls.push_back(std::move(call));
    NetLogInfo("The call %s of player %d is kept for later players", name, int(sender));
}

// The kept calls are on the server, so a client can only send a request, whose fields
// HandleDropRequest reads back in the same order. On the server a call is dropped only if all
// three filters match. An unset id matches any id, player -1 matches any player, and a mask of 5
// covers groups 0 and 2.
void NetworkManager::DropBufferedCalls(int32_t player, const ReplicaId& id, uint32_t groupMask)
{
    if (m_Role == kRoleClient)
    {
        BitStream message;
        message.Write(uint8_t(kIdDropBufferedCallsRequest));
        message.Write(player);
        id.Write(message);
        message.Write(groupMask);
        if (m_Peer->Send(message, Priority::High, Reliability::ReliableOrdered, 0, m_ServerAddress, false))
            NetLogInfo("Asked the server to drop the kept calls of player %d", int(player));
        else
            NetLogError("The request to drop kept calls could not be sent to the server");
        return;
    }
    if (m_Role != kRoleServer)
        return;
    size_t dropped = 0;
    for (auto it = m_BufferedCalls.begin(); it != m_BufferedCalls.end();)
    {
        // The range test comes before the shift, as shifting by a negative amount or by 32 and
        // more is undefined. A kept call with such a group is not dropped here.
        const bool matches = it->group >= 0 && it->group < 32 && (groupMask & (1u << it->group)) &&
                             (id.IsUnset() || it->replicaId == id) && (player == -1 || it->sender == player);
        if (!matches)
        {
            ++it;
            continue;
        }
        NetLogInfo("Dropping the kept call %s of player %d", it->name.c_str(), int(it->sender));
        // Erasing returns the next entry, so the iterator is advanced by hand only when the entry
        // stays.
        it = m_BufferedCalls.erase(it);
        ++dropped;
    }
    NetLogInfo("%zu kept calls were dropped", dropped);
}

void NetworkManager::HandleDropRequest(const Packet& packet)
{
    BitStream stream(packet.data, packet.length);
    // Skips the message id byte that DropBufferedCalls writes first.
    stream.IgnoreBits(8);
    int32_t player = 0;
    ReplicaId id;
    uint32_t mask = 0;
    if (m_Role != kRoleServer || !stream.Read(player) || !id.Read(stream) || !stream.Read(mask))
    {
        NetLogError("A request to drop kept calls from %s was refused", packet.systemAddress.ToText(true).c_str());
        return;
    }
    // A client speaks only for itself: the calls other players left for late
    // joiners are not its to drop.
    const int32_t sender = GetPlayerIdByAddress(packet.systemAddress);
    // An unknown sender has to be stopped here: its -1, passed on as the player, would match the
    // kept calls of every player.
    if (sender == -1 || (player != -1 && player != sender))
    {
        NetLogError("Player %d may not drop the kept calls of player %d", int(sender), int(player));
        return;
    }
    // The sender's own id is passed rather than the requested one. If player 3 asks with -1, only
    // the calls of player 3 are dropped.
    DropBufferedCalls(sender, id, mask);
}

// Writes the spawn into a stream, sends it, and then builds the local object from that same
// stream, so the caller's peer and the receivers go through the same SpawnFromStream. The source
// must be a registered prefab entity or a component of one. Null means nothing was spawned
// locally.
SceneObject* NetworkManager::SpawnReplicated(SceneObject* source, const Vector3& position, const Quaternion& rotation,
                                             int32_t group)
{
    if (m_Role == kRoleDisconnected)
    {
        SpawnErrorLine("Nothing is spawned%s: this peer is neither server nor client", "");
        return nullptr;
    }
    Entity* entity = nullptr;
    Component* component = nullptr;
    if (source && source->IsDerivedFrom(Entity::GetClassTypeInfo()))
        entity = static_cast<Entity*>(source);
    else if (source && source->IsDerivedFrom(Component::GetClassTypeInfo()))
    {
        component = static_cast<Component*>(source);
        entity = component->GetEntity();
    }
    if (!entity)
    {
        SpawnErrorLine("\"%s\" is neither an entity nor a component of one: nothing is spawned",
                       source ? source->GetName() : "null");
        return nullptr;
    }
    const auto found = m_GuidByPrefab.find(entity->GetInstanceId());
    if (found == m_GuidByPrefab.end())
    {
        SpawnErrorLine("\"%s\" is not a registered prefab: nothing is spawned", entity->GetName());
        return nullptr;
    }
    if (group < 0 || group > 31)
    {
        SpawnErrorLine("A spawn of \"%s\" names a group outside 0 to 31", entity->GetName());
        return nullptr;
    }
    const ReplicaId* none = nullptr;
    int32_t count = 0;
    // Counts the replicators on the prefab itself. The clone has to hold the same number, or
    // SpawnFromStream reports a mismatch.
    CountOrAssignReplicaIds(entity->GetTransform(), none, count, false);
    SpawnCall call;
    call.group = group;
    call.prefab = found->second;
    // A component is sent as its position in the entity, so the receiver can pick the same one
    // from its own copy of the prefab.
    call.componentIndex = component ? uint8_t(component->GetIndexInEntity()) : kSpawnedEntityIndex;
    call.position = position;
    call.rotation = rotation;
    for (int32_t i = 0; i < count; ++i)
    {
        const ReplicaId id = AllocateReplicaId();
        // All ids are drawn before anything is sent or cloned, so running out halfway leaves no
        // half-spawned object on any peer.
        if (id.IsUnset())
        {
            SpawnErrorLine("The spawn of \"%s\" is given up: no replica id is free", entity->GetName());
            return nullptr;
        }
        call.ids.push_back(id);
    }
    BitStream data;
    NetworkStateStream fields(data, false);
    fields.TransferInt32(call.group);
    for (uint32_t word : call.prefab.data)
    {
        int32_t value = int32_t(word);
        fields.TransferInt32(value);
    }
    fields.TransferByte(call.componentIndex);
    fields.TransferVector3(call.position, 0.0f);
    fields.TransferQuaternion(call.rotation, 0.0f);
    int32_t written = int32_t(call.ids.size());
    fields.TransferInt32(written);
    for (ReplicaId& id : call.ids)
        fields.TransferReplicaId(id);
    // Mode 6 both sends the call and keeps it for later players. The first id stands for the whole
    // spawn, so the kept call can be dropped by that id. The send comes before the local spawn, so
    // whatever the new object's scripts send while they wake follows the spawn call.
    SendEngineCall(kSpawnCallName, 6, data, call.ids.empty() ? ReplicaId{} : call.ids.front(), group);
    return SpawnFromStream(data.GetData(), data.GetBitsUsed(), GetOwnAddress(), GetLibraryTimeSeconds());
}

// Reads the call, finds the prefab by GUID, clones it, gives out the ids, and only then wakes the
// clone. Each failure before the clone exists is logged and returns null. The sender is needed
// only for messages and for the caller id given to the scripts.
SceneObject* NetworkManager::SpawnFromStream(const uint8_t* data, uint32_t bits, const SystemAddress& sender,
                                             double time)
{
    BitStream stream(data, (bits + 7) / 8);
    SpawnCall call;
    if (!ReadSpawnCall(stream, call))
    {
        SpawnErrorLine("A spawn call from %s cannot be read", sender.ToText(true).c_str());
        return nullptr;
    }
    const auto found = m_PrefabByGuid.find(call.prefab);
    if (found == m_PrefabByGuid.end())
    {
        char guid[64];
        std::snprintf(guid, sizeof guid, "%08x%08x%08x%08x", call.prefab.data[0], call.prefab.data[1],
                      call.prefab.data[2], call.prefab.data[3]);
        SpawnErrorLine("No prefab is registered under %s: nothing is spawned", guid);
        return nullptr;
    }
    // The table can hold a prefab id of 0, which is treated as no prefab without a lookup.
    SceneObject* prefab = found->second ? ObjectRef::Get(found->second) : nullptr;
    if (!prefab || !prefab->IsDerivedFrom(Entity::GetClassTypeInfo()))
    {
        SpawnErrorLine("The prefab of a spawn call from %s is neither live nor loadable", sender.ToText(true).c_str());
        return nullptr;
    }
    Entity* entity = static_cast<Entity*>(prefab);
    SceneObject* source = entity;
    if (call.componentIndex != kSpawnedEntityIndex)
    {
        // The index comes from the network and this peer's prefab may have fewer components, so it
        // is checked before use. With three components, 0 to 2 are valid.
        if (call.componentIndex >= entity->GetComponentCount())
        {
            SpawnErrorLine("A spawn call names a component beyond those of \"%s\"", entity->GetName());
            return nullptr;
        }
        source = entity->GetComponentAtIndex(call.componentIndex);
    }
    CloneMapRecord record;
    SceneObject* clone = CloneObjectAt(source, nullptr, call.position, call.rotation, record);
    if (!clone)
    {
        SpawnErrorLine("\"%s\" could not be cloned", entity->GetName());
        return nullptr;
    }
    TransformBase* root = TransformOfObject(clone);
    const ReplicaId* none = nullptr;
    int32_t replicators = 0;
    CountOrAssignReplicaIds(root, none, replicators, false);
    // A mismatch is reported but does not stop the spawn. With three ids for four replicators, the
    // first three in walking order get theirs and the last gets none from this call; surplus ids
    // are left unused.
    if (replicators != int32_t(call.ids.size()))
    {
        char line[256];
        std::snprintf(line, sizeof line, "A spawn of \"%s\" carries %zu replica ids for %d replicators",
                      entity->GetName(), call.ids.size(), int(replicators));
        LogMessage(line, 0, __FILE__, __LINE__, 1);
    }
    const ReplicaId* cursor = call.ids.data();
    int32_t counter = int32_t(call.ids.size());
    // The ids must be set before the clones wake, so that scripts already see them when they
    // start. With no ids the cursor may be null, but the counter is 0 and it is not read.
    CountOrAssignReplicaIds(root, cursor, counter, true);
    CloneObjects::AwakeClones(record.map);
    // Waking the clones needs the map, so it is freed only afterwards.
    record.map.Free();
    InvokeOnScriptsOfTree(root, RemoteCallInfo{time, GetCallSenderId(sender),
                                               call.ids.empty() ? ReplicaId{} : call.ids.front()});
    return clone;
}

// Reads the call once to judge it, and SpawnFromStream reads the same bytes again from the start.
// Nothing is created or relayed until the group, the sender and, on a server, the ids have passed.
void NetworkManager::HandleSpawnCall(const RemoteCallParameters& parameters)
{
    BitStream stream(parameters.input, (parameters.numberOfBitsOfData + 7) / 8);
    SpawnCall call;
    if (!ReadSpawnCall(stream, call) || call.group < 0 || call.group > 31)
    {
        SpawnErrorLine("A spawn call from %s cannot be read", parameters.sender.ToText(true).c_str());
        return;
    }
    if (!IsGroupReceivedFrom(parameters.sender, call.group) || GetPlayerIdByAddress(parameters.sender) == -1)
    {
        NetLogInfo("A spawn in group %d from %s is not received", int(call.group),
                   parameters.sender.ToText(true).c_str());
        return;
    }
    if (m_Role == kRoleServer)
    {
        // A client spawns only with ids of its own blocks: otherwise it could
        // take over the server's or another player's objects.
        const int32_t sender = GetPlayerIdByAddress(parameters.sender);
        // One foreign id refuses the whole spawn, because the ids are tied to positions in the
        // tree and leaving one out would shift the rest.
        for (const ReplicaId& id : call.ids)
            if (m_ReplicaIdPool.OwnerOf(id) != sender)
            {
                NetLogError("A spawn from player %d with the %s, which is not its own, was refused", int(sender),
                            id.ToText().c_str());
                return;
            }
    }
    SpawnFromStream(parameters.input, parameters.numberOfBitsOfData, parameters.sender, CallSeconds(parameters));
    BitStream data(parameters.input, (parameters.numberOfBitsOfData + 7) / 8);
    // Runs on clients too, where RelayCall returns without sending; only a server passes the spawn
    // on and keeps it.
    RelayCall(kSpawnCallName, 6, data, parameters.sender, ReplicaId{}, call.group);
}

// Destroys the object here first and then tells the others: a client informs the server, which
// passes it on, and a server informs the players itself. False means that the id was not found or
// is not this client's to destroy, and nothing was sent.
bool NetworkManager::DestroyByReplicaId(const ReplicaId& id)
{
    NetLogInfo("Destroying the object of the %s", id.ToText().c_str());
    ReplicatorStateSender* replicator = FindReplicator(id);
    if (!replicator)
        return false;
    // A client destroys only what it owns: the server refuses the others, and
    // this peer would lose an object that every other peer keeps.
    if (m_Role == kRoleClient && !IsReplicaIdMine(id))
    {
        SpawnErrorLine("The %s is not this player's: it is not destroyed", id.ToText().c_str());
        return false;
    }
    // The group is read before the destruction because the replicator goes away with its entity,
    // while the call below still needs the group.
    const int32_t group = int32_t(replicator->GetGroup());
    if (Entity* entity = EntityOfReplicator(replicator))
        DestroyObjectWithChecks(entity, false);
    BitStream data;
    id.Write(data);
    if (m_Role == kRoleClient)
    {
        for (const PlayerRecord& player : m_Players)
            if (player.address == m_ServerAddress)
            {
                SendCallToPlayerRecord(kDestroyCallName, player, data, group);
                break;
            }
    }
    else if (m_Role == kRoleServer)
        SendCallToPlayers(kDestroyCallName, data, Priority::High, kUnassignedSystemAddress, nullptr, group);
    return true;
}

void NetworkManager::HandleDestroyCall(const RemoteCallParameters& parameters)
{
    BitStream stream(parameters.input, (parameters.numberOfBitsOfData + 7) / 8);
    ReplicaId id;
    if (!id.Read(stream))
    {
        SpawnErrorLine("A destroy call from %s cannot be read", parameters.sender.ToText(true).c_str());
        return;
    }
    NetLogFull("A destroy call for the %s came from %s", id.ToText().c_str(), parameters.sender.ToText(true).c_str());
    // The owner of the id's block must be the sender. A refused call returns before the lookup, so
    // it neither destroys the object here nor reaches the other players.
    if (m_Role == kRoleServer && m_ReplicaIdPool.OwnerOf(id) != GetPlayerIdByAddress(parameters.sender))
    {
        NetLogError("Player %d may not destroy the %s: it is not its own", int(GetPlayerIdByAddress(parameters.sender)),
                    id.ToText().c_str());
        return;
    }
    // Stays 0 when the object is not found here. A server still passes the call on then, in group
    // 0, since other peers may have the object.
    int32_t group = 0;
    if (ReplicatorStateSender* replicator = FindReplicator(id))
    {
        group = int32_t(replicator->GetGroup());
        if (Entity* entity = EntityOfReplicator(replicator))
            DestroyObjectWithChecks(entity, false);
    }
    if (m_Role == kRoleServer)
    {
        BitStream data;
        id.Write(data);
        SendCallToPlayers(kDestroyCallName, data, Priority::High, parameters.sender, nullptr, group);
    }
}

// Goes through both lists and calls DestroyByReplicaId for each match, so each object is announced
// to the other peers by its own call. A client may name only itself.
void NetworkManager::DestroyObjectsOfPlayer(int32_t player)
{
    if (m_Role == kRoleClient && player != m_OwnPlayerId)
    {
        NetLogError("A client destroys only its own objects, not those of player %d", int(player));
        return;
    }
    NetLogInfo("Destroying the objects of player %d", int(player));
    int32_t matched = 0;
    for (ListNode* head : {&m_SyncedReplicators, &m_UnsyncedReplicators})
    {
        // Each entry goes back before it is looked at: a destruction unlinks
        // only the entry it destroys.
        ListNode aside;
        aside.InitHead();
        // The entries move to a local head and return one by one, so each is visited once even
        // though destructions change the list. The loop ends only when the local head is empty, so
        // no node is left linked to it when it goes out of scope.
        aside.TakeListFrom(*head);
        head->InitHead();
        while (!aside.IsEmptyList())
        {
            ListNode* node = aside.next;
            node->Unlink();
            // Inserting before the head puts the node at the end, which keeps the order. It must
            // be back before DestroyByReplicaId runs, because FindReplicator searches only the two
            // real lists.
            ListNode::InsertBefore(head, node);
            // A copy, not a reference: the id is still used for the outgoing call after the
            // replicator that held it has been destroyed.
            const ReplicaId id = ReplicatorOf(node)->GetReplicaId();
            if (m_ReplicaIdPool.OwnerOf(id) == player)
            {
                ++matched;
                DestroyByReplicaId(id);
            }
        }
    }
    if (matched == 0)
        NetLogInfo("Player %d has no objects to destroy", int(player));
}

// OfCall has already ruled out null parameters when it returns a manager, so they can be passed on
// by reference.
void NetworkManager::SpawnCallHandler(RemoteCallParameters* parameters)
{
    if (NetworkManager* manager = OfCall(parameters))
        manager->HandleSpawnCall(*parameters);
}

void NetworkManager::DestroyCallHandler(RemoteCallParameters* parameters)
{
    if (NetworkManager* manager = OfCall(parameters))
        manager->HandleDestroyCall(*parameters);
}
