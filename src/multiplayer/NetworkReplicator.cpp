// The replicator component: its life in the manager's lists, the per-player
// relevance and initial-state bits, the state messages it sends and receives,
// and the fields of each tracked kind.
#include "multiplayer/NetworkReplicator.h"

#include "app/ModuleInterfaces.h"
#include "app/PhysicsModuleRecords.h"
#include "core/log/LogMessage.h"
#include "multiplayer/NetworkLog.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/TransformBase.h"
#include "object/types/TypeRegistry.h"
#include "scene/script/ScriptComponent.h"
#include "scene/transform/Transform.h"

#include <cstdio>

GANNET_DEFINE_TRANSFER_ENTRIES(NetworkReplicator)

namespace
{

// Persistent class ids of the tracked kinds whose classes live above this folder.
constexpr int32_t kTrackedRigidBodyClassId = 54;
constexpr int32_t kTrackedClipPlayerClassId = 111;

ReplicatorScriptSerializer g_ReplicatorScriptSerializer = nullptr;

// "0": the owner is unknown or, on a client, the server.
constexpr SystemAddress kNoOwnerAddress{0, 0, 0xFFFF};

// Looks the class up by id at run time, so no header of it is needed here. An id with no
// registered type gives false, as a null object does.
bool IsOfClass(const SceneObject* object, int32_t persistentClassId)
{
    if (!object)
        return false;
    const TypeInfo* type = FindTypeById(persistentClassId);
    return type && object->IsDerivedFrom(type);
}

// The animation module's 12-byte state record.
struct ReplicatedAnimationState
{
    uint8_t enabled;
    uint8_t padding[3];
    float weight;
    float time;
};
static_assert(sizeof(ReplicatedAnimationState) == 12);

} // namespace

void SetReplicatorScriptSerializer(ReplicatorScriptSerializer serializer)
{
    g_ReplicatorScriptSerializer = serializer;
}

ReplicatorScriptSerializer GetReplicatorScriptSerializer()
{
    return g_ReplicatorScriptSerializer;
}

NetworkReplicator::NetworkReplicator(MemoryCategory category, int32_t creationMode)
    : Behaviour(category, creationMode), m_OwnerAddress(kNoOwnerAddress)
{
}

void NetworkReplicator::Reset()
{
    Super::Reset();
    // An id whose object is gone or is no component counts as none and is replaced by the entity's
    // transform.
    if (GetTrackedComponent())
        return;
    Entity* entity = GetEntity();
    TransformBase* transform = entity ? entity->GetTransform() : nullptr;
    m_TrackedComponent = transform ? transform->GetInstanceId() : 0;
}

void NetworkReplicator::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    NetworkManager* manager = GetNetworkManager();
    if (!manager)
        return;
    manager->AddEnabledReplicator(enabledNode);
    Entity* entity = GetEntity();
    if (entity && entity->IsEffectivelyActive())
        AssignIdIfNeeded();
    // Only an id's number and kind are stored, so a scene id takes its prefix here, after
    // AssignIdIfNeeded may have made a new one.
    if ((mode & 1) && replicaId.IsScene())
        replicaId.prefix = manager->GetSceneIdPrefix();
}

void NetworkReplicator::AboutToDestroy()
{
    // Both nodes are part of this object; left linked, they would leave the manager's lists
    // pointing into freed memory.
    syncNode.Unlink();
    enabledNode.Unlink();
    Super::AboutToDestroy();
}

void NetworkReplicator::AttachToUpdater()
{
    NetworkManager* manager = GetNetworkManager();
    if (!manager)
        return;
    if (m_ReplicationMode != kReplicationDisabled)
        manager->MarkReplicatorSynced(syncNode);
    else
        manager->MarkReplicatorUnsynced(syncNode);
}

void NetworkReplicator::DetachFromUpdater()
{
    syncNode.Unlink();
}

void NetworkReplicator::SetReplicationMode(int32_t mode)
{
    m_ReplicationMode = mode;
    // A replicator switched between sending and not changes lists at once.
    if (IsAttached())
        AttachToUpdater();
}

void NetworkReplicator::AssignIdIfNeeded()
{
    NetworkManager* manager = GetNetworkManager();
    if (!manager || IsWorldRunning())
        return;
    if (replicaId.IsUnset())
    {
        replicaId = manager->NextSceneReplicaId();
        NetLogInfo("A replicator of \"%s\" gets the %s", GetName(), replicaId.ToText().c_str());
        return;
    }
    bool duplicate = false;
    // Both lists are searched, since a replicator that does not send can hold the same id. This
    // one may be listed too and is passed over.
    for (ListNode* head : {&manager->GetSyncedReplicators(), &manager->GetUnsyncedReplicators()})
        for (ListNode* node = head->next; !duplicate && node != head; node = node->next)
        {
            const ReplicatorStateSender* other = static_cast<ReplicatorListNode*>(node)->replicator;
            duplicate = other != this && other->GetReplicaId() == replicaId;
        }
    if (duplicate)
        replicaId = manager->EnsureUniqueSceneId(*this, replicaId);
}

void NetworkReplicator::SetReplicaId(const ReplicaId& id)
{
    NetLogFull("A replicator of \"%s\" gets the %s", GetName(), id.ToText().c_str());
    NetworkManager* manager = GetNetworkManager();
    // The owner follows from the id: this peer's own address, on a server the owning player's
    // address (unassigned without a record), otherwise "0", as on a client for another's id.
    m_OwnerAddress = kNoOwnerAddress;
    if (manager)
    {
        const int32_t owner = manager->GetReplicaIdPool().OwnerOf(id);
        if (owner == manager->GetOwnPlayerId())
            m_OwnerAddress = manager->GetOwnAddress();
        else if (manager->GetRole() == kRoleServer)
        {
            const PlayerRecord* record = manager->FindPlayer(owner);
            m_OwnerAddress = record ? record->address : kUnassignedSystemAddress;
        }
        // Only the slots the set did not have yet become relevant: a player a
        // script made irrelevant stays so under a new id.
        inScope.Resize(manager->GetUsedPlayerSlots().m_BitCount, true);
    }
    replicaId = id;
}

// SendState turns the group into one bit of a 32-bit mask (group 5 gives 0x20), hence the range. A
// refused value leaves the old group in place.
bool NetworkReplicator::SetGroup(int32_t group)
{
    // A negative group would shift by it as well as one of 32 and more.
    if (group < 0 || group > 31)
    {
        char line[160];
        std::snprintf(line, sizeof line, "The message group %d is outside 0 to 31", int(group));
        LogMessage(line, GetInstanceId(), __FILE__, __LINE__, 1);
        return false;
    }
    m_MessageGroup = group;
    return true;
}

Component* NetworkReplicator::GetTrackedComponent() const
{
    // Held by id and resolved on each call, so no pointer can outlive the component.
    SceneObject* object = m_TrackedComponent ? ObjectRef::Get(m_TrackedComponent) : nullptr;
    return object && object->IsDerivedFrom(Component::GetClassTypeInfo()) ? static_cast<Component*>(object) : nullptr;
}

void NetworkReplicator::SetTrackedComponent(Component* component)
{
    m_TrackedComponent = component ? component->GetInstanceId() : 0;
}

bool NetworkReplicator::SetPlayerRelevance(int32_t playerId, bool relevant)
{
    NetworkManager* manager = GetNetworkManager();
    const PlayerRecord* player = manager ? manager->FindPlayer(playerId) : nullptr;
    // Cast to uint32_t, a slot of -1 would address bit 4294967295 of the relevance set.
    if (!player || player->slotIndex == -1)
    {
        NetLogError("Player %d has no slot: its relevance is not set", int(playerId));
        return false;
    }
    SetRelevance(uint32_t(player->slotIndex), relevant);
    return true;
}

void NetworkReplicator::SetRelevance(uint32_t slot, bool relevant)
{
    SetInScope(slot, relevant);
    NetLogInfo("The %s is %s to slot %u", replicaId.ToText().c_str(), relevant ? "relevant" : "not relevant", slot);
}

void NetworkReplicator::SetInitialStateSentLogged(uint32_t slot, bool sent)
{
    // A slot past the end has no bit to clear. Clearing a real one makes SendState give the slot a
    // full state again.
    if (slot >= initialStateSent.m_BitCount && !sent)
        return;
    SetInitialStateSent(slot, sent);
    NetLogInfo("The initial state of the %s is %s for slot %u", replicaId.ToText().c_str(),
               sent ? "sent" : "pending", slot);
}

void NetworkReplicator::ResetNetworkState()
{
    // Without these bits no slot counts as having had its full state, so sending starts over with
    // full ones. The relevance bits are kept.
    initialStateSent.Resize(0, false);
    m_OwnerAddress = kNoOwnerAddress;
}

// Takes one of three routes: a server wraps messages for relayed players, a client using the relay
// sends to it, and the rest go straight to the player's address. The caller must have checked the
// manager for null, as SendState does.
void NetworkReplicator::SendStateMessage(const BitStream& message, const PlayerRecord& player, Reliability reliability)
{
    NetworkManager* manager = GetNetworkManager();
    NetworkPeer& peer = manager->GetPeer();
    bool sent;
    if (player.viaRelay && manager->GetRole() == kRoleServer)
    {
        BitStream wrapped;
        wrapped.Write(uint8_t(kIdRelayToClient));
        wrapped.Write(player.address);
        wrapped.WriteBytes(message.GetData(), message.GetBytesUsed());
        sent = peer.Send(wrapped, Priority::High, reliability, 0, manager->GetRelayAddress(), false);
    }
    else if (manager->GetRole() == kRoleClient && manager->IsRelayEnabled())
        sent = peer.Send(message, Priority::High, reliability, 0, manager->GetRelayAddress(), false);
    else
        sent = peer.Send(message, Priority::High, reliability, 0, player.address, false);
    if (!sent)
        NetLogErrorFor(this, "The state of the %s could not be sent to %s", replicaId.ToText().c_str(),
                       player.address.ToText(true).c_str());
}

// Sorts the players by whether they have had a full state, then builds one message for each set
// and sends it to every member. On a server, exclude false means only target and true means all
// but target; a client ignores target and the message group.
void NetworkReplicator::SendState(const SystemAddress& target, bool exclude)
{
    NetworkManager* manager = GetNetworkManager();
    if (!manager)
        return;
    const bool client = manager->GetRole() == kRoleClient;
    const uint32_t groupBit = 1u << (uint32_t(m_MessageGroup) & 31u);
    // A copy: a refused send may take a player record away.
    const PeerVector<PlayerRecord> players(manager->GetPlayers().begin(), manager->GetPlayers().end());
    PeerVector<const PlayerRecord*> deltaPlayers;
    PeerVector<const PlayerRecord*> fullPlayers;
    for (const PlayerRecord& player : players)
    {
        // For the target, exclude true gives true == true and skips it; for the others it gives
        // false == true and keeps them. Group 3 also needs bit 0x8 in sendGroups.
        if (!client && ((player.address == target) == exclude || !(player.sendGroups & groupBit)))
            continue;
        if (player.slotIndex < 0)
            continue;
        const uint32_t slot = uint32_t(player.slotIndex);
        if (slot >= inScope.m_BitCount)
        {
            // Players are relevant until a script says otherwise.
            inScope.Resize(slot + 1, true);
            SetInScope(slot, true);
            NetLogInfo("The %s becomes relevant to slot %u", replicaId.ToText().c_str(), slot);
        }
        else if (!IsInScope(slot))
            continue;
        if (IsInitialStateSent(slot))
            deltaPlayers.push_back(&player);
        else
        {
            fullPlayers.push_back(&player);
            SetInitialStateSent(slot, true);
            NetLogInfo("The initial state of the %s goes to slot %u", replicaId.ToText().c_str(), slot);
        }
    }
    const bool delta = m_ReplicationMode == kReplicationReliableDelta;
    // Delta players go first, because both branches replace m_LastSentState: after a full state
    // the comparison here would be with the values just stored, and these players would miss the
    // change.
    if (!deltaPlayers.empty())
    {
        BitStream message;
        StateBytes newState;
        if (SerializeState(message, delta ? &newState : nullptr, delta ? &m_LastSentState : nullptr, kIdStateDelta))
        {
            const Reliability reliability = delta ? Reliability::ReliableOrdered : Reliability::UnreliableSequenced;
            for (const PlayerRecord* player : deltaPlayers)
                SendStateMessage(message, *player, reliability);
            NetLogFull("A state of the %s went to %zu players", replicaId.ToText().c_str(), deltaPlayers.size());
        }
        // Stored even when nothing changed: unchanged values keep their old bytes, so small drifts
        // add up. With steps of 0.0004 and a tolerance of 0.001, the third step (0.0012 in all) is
        // sent.
        if (delta)
            m_LastSentState = std::move(newState);
    }
    // With no previous state values are compared with zeros, so in delta mode a zero still goes as
    // a cleared change bit.
    if (!fullPlayers.empty())
    {
        BitStream message;
        StateBytes newState;
        // Sent whatever changed: the receiver starts its delta chain from it.
        SerializeState(message, delta ? &newState : nullptr, nullptr, kIdStateFull);
        for (const PlayerRecord* player : fullPlayers)
            SendStateMessage(message, *player, Reliability::ReliableOrdered);
        if (delta)
            m_LastSentState = std::move(newState);
    }
}

// Writes the headers first, then the values, which are compared with previous while newState is
// filled; the two buffers must therefore be different ones.
bool NetworkReplicator::SerializeState(BitStream& stream, StateBytes* newState, const StateBytes* previous,
                                       uint8_t messageId)
{
    NetworkManager* manager = GetNetworkManager();
    stream.Reset();
    // A relayed client's message carries the relay id from the start, so SendStateMessage need not
    // wrap it.
    if (manager && manager->IsRelayEnabled() && manager->GetRole() == kRoleClient)
        stream.Write(uint8_t(kIdRelayToServer));
    stream.Write(uint8_t(kIdTimestamp));
    stream.Write(uint64_t(manager ? manager->GetStateMessageTime() : 0));
    stream.Write(messageId);
    if (!replicaId.Write(stream))
    {
        NetLogErrorFor(this, "The %s has no wire form: its state is not sent", replicaId.ToText().c_str());
        return false;
    }
    // Sized like the previous state up front, so that the values are copied in
    // without growing it one by one; cut to what was written afterwards.
    if (newState)
        newState->resize(previous ? previous->size() : 0);
    NetworkStateStream state(stream, newState, previous ? previous->data() : nullptr,
                             previous ? int32_t(previous->size()) : 0, false);
    const RemoteCallInfo info{kNoTimestampStateTime, -1, replicaId};
    const bool transferred = TransferTrackedState(state, info, false);
    // writeOffset counts the bytes really stored: 12 + 16 + 12 = 40 for a Transform. When a string
    // got shorter, a leftover tail would be taken for old values next time.
    if (newState)
        newState->resize(size_t(state.writeOffset));
    // A message can hold a changed value next to a replica id that cannot be written, so
    // HasChanged alone is not enough.
    return transferred && state.HasChanged() && !state.IsUnsendable();
}

// The message does not name the replication mode, yet the mode decides whether change bits are
// read, so both peers need the same one.
void NetworkReplicator::ReceiveState(BitStream& stream, uint8_t messageId, const RemoteCallInfo& info)
{
    const bool delta = m_ReplicationMode == kReplicationReliableDelta;
    if (messageId == kIdStateFull)
    {
        m_InitialStateReceived = 1;
        // Full states are built against zeros, so the reader must start from an empty state too.
        m_LastReceivedState.clear();
    }
    else if (delta && !m_InitialStateReceived)
    {
        // A delta leaves unchanged values out; without a base they would read as zeros.
        NetLogError("A delta of the %s came before its full state: dropped", replicaId.ToText().c_str());
        return;
    }
    StateBytes newState;
    if (delta)
        newState.reserve(m_LastReceivedState.size());
    NetworkStateStream state =
        delta ? NetworkStateStream(stream, &newState, m_LastReceivedState.data(), int32_t(m_LastReceivedState.size()),
                                   true)
              : NetworkStateStream(stream, true);
    TransferTrackedState(state, info, true);
    NetLogFull("A state of the %s was received", replicaId.ToText().c_str());
    if (delta)
        m_LastReceivedState = std::move(newState);
}

// Takes the component's current values, passes them through the stream and, when reading, writes
// the result back. No names or counts are sent, so the order of the calls is the wire format and
// must be the same on both peers. False tells SerializeState there is nothing to send.
bool NetworkReplicator::TransferTrackedState(NetworkStateStream& stream, const RemoteCallInfo& info, bool reading)
{
    Component* tracked = GetTrackedComponent();
    if (!tracked)
    {
        if (reading)
            NetLogInfo("The replicator of the %s tracks no component", replicaId.ToText().c_str());
        return false;
    }
    if (IsOfClass(tracked, kTrackedRigidBodyClassId))
    {
        PhysicsModuleInterface* physics = GetPhysicsModule();
        if (!physics)
            return false;
        // The body class lives above this folder; it is a component at the same address.
        PhysicsBody* body = reinterpret_cast<PhysicsBody*>(tracked);
        BodyState state;
        // Needed when reading too: a plain stream that runs short leaves the remaining fields at
        // these values.
        physics->GetBodyState(body, state);
        stream.TransferVector3(state.position, kReplicatedPositionTolerance);
        stream.TransferQuaternion(state.rotation, kReplicatedRotationTolerance);
        stream.TransferVector3(state.linearVelocity, kReplicatedPositionTolerance);
        stream.TransferVector3(state.angularVelocity, kReplicatedPositionTolerance);
        if (reading)
            physics->SetBodyState(body, state);
        return true;
    }
    if (tracked->IsDerivedFrom(Transform::GetClassTypeInfo()))
    {
        Transform* transform = static_cast<Transform*>(tracked);
        Vector3 position = transform->GetLocalPosition();
        Quaternion rotation = transform->GetLocalRotation();
        Vector3 scale = transform->GetLocalScale();
        stream.TransferVector3(position, kReplicatedPositionTolerance);
        stream.TransferQuaternion(rotation, kReplicatedRotationTolerance);
        stream.TransferVector3(scale, kReplicatedPositionTolerance);
        // In delta mode an unchanged field holds the last received value, so a local move is
        // undone by the next state that arrives.
        if (reading)
            transform->SetLocalPose(position, rotation, scale);
        return true;
    }
    if (IsOfClass(tracked, kTrackedClipPlayerClassId))
    {
        AnimationSyncModuleInterface* animation = GetAnimationSyncModule();
        if (!animation)
            return false;
        // The count is not sent, so peers with differing counts would run short or leave values
        // unread.
        const int32_t count = animation->GetStateCount(tracked);
        if (count <= 0)
            return true;
        PeerVector<ReplicatedAnimationState> states(size_t(count), ReplicatedAnimationState{});
        animation->GetStateSnapshots(tracked, states.data(), count);
        for (ReplicatedAnimationState& state : states)
        {
            // Going through a bool costs one bit and brings back exactly 0 or 1. An unchanged
            // state takes 3 bits in delta mode: this one and two cleared change bits.
            bool enabled = state.enabled != 0;
            stream.TransferBool(enabled);
            state.enabled = enabled ? 1 : 0;
            stream.TransferFloat(state.weight, kReplicatedAnimationTolerance);
            stream.TransferFloat(state.time, kReplicatedAnimationTolerance);
        }
        if (reading)
            animation->SetStateSnapshots(tracked, states.data(), count);
        return true;
    }
    if (ScriptComponent* script = AsScriptComponent(tracked))
    {
        Entity* entity = script->GetEntity();
        // If the hook, the script object or an active entity is missing, the script's state is
        // neither written nor read.
        if (!entity || !entity->IsEffectivelyActive() || !script->GetScriptObject() || !g_ReplicatorScriptSerializer)
            return false;
        return g_ReplicatorScriptSerializer(script, stream, info);
    }
    NetLogErrorFor(this, "The replicator of \"%s\" tracks a %s, whose state cannot be replicated", GetName(),
                   tracked->GetTypeName());
    return false;
}
