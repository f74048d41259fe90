#pragma once

#include "multiplayer/NetworkManager.h"
#include "multiplayer/NetworkStateStream.h"
#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

constexpr int32_t kNetworkReplicatorClassId = 148;

enum ReplicationMode : int32_t
{
    kReplicationDisabled = 0,
    // Reliable ordered; each value only when it changed against the last state sent.
    kReplicationReliableDelta = 1,
    // Unreliable sequenced; every value every time.
    kReplicationUnreliableFull = 2,
};

// How far a replicated value may drift before it counts as changed.
constexpr float kReplicatedPositionTolerance = 0.001f;
constexpr float kReplicatedRotationTolerance = 0.001f;
constexpr float kReplicatedAnimationTolerance = 0.001f;

// Stored field names.
inline constexpr const char* kReplicatorModeField = "m_ReplicationMode";
inline constexpr const char* kReplicatorTrackedField = "m_TrackedComponent";
inline constexpr const char* kReplicatorIdField = "m_ReplicaId";

// The script component kind: the script layer makes a script-side stream
// object around the native stream, calls the script's serialize method with it
// and the call information, and clears the object's link afterwards. Without
// the hook a script component transfers nothing.
class ScriptComponent;
class ScriptObject;
using ReplicatorScriptSerializer = bool (*)(ScriptComponent* script, NetworkStateStream& stream,
                                            const RemoteCallInfo& info);
void SetReplicatorScriptSerializer(ReplicatorScriptSerializer serializer);
ReplicatorScriptSerializer GetReplicatorScriptSerializer();
// The script method that a replicated script component's state goes through.
inline constexpr const char* kReplicatorSerializeMethodName = "OnSerializeNetworkState";

// Makes its entity a network object: it carries the entity's replica id,
// replicates one tracked component's state to the other peers, belongs to one
// message group and receives the remote calls addressed to the id.
class NetworkReplicator : public Behaviour, public ReplicatorStateSender
{
    GANNET_CLASS(NetworkReplicator, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using StateBytes = NetworkStateStream::StateBytes;

    NetworkReplicator(MemoryCategory category, int32_t creationMode);

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;
    void AttachToUpdater() override;
    void DetachFromUpdater() override;

    static void InitType();
    static void CleanupType();

    // ---- for scripts ----
    // Runs the named script method on this entity's peers: mode's low two bits
    // pick the targets (0 the server, 1 the others, 2 everyone with this peer
    // first), bit 2 keeps the call on the server for later players. arguments
    // is a managed object array; false when nothing was sent.
    bool CallRemote(const char* name, int32_t mode, ScriptObject* arguments);
    bool CallRemoteOnPlayer(const char* name, int32_t player, ScriptObject* arguments);
    void SetReplicaId(const ReplicaId& id) override;
    // 0..31; anything else is refused with an error line.
    bool SetGroup(int32_t group);
    int32_t GetMessageGroup() const { return m_MessageGroup; }
    void SetTrackedComponent(Component* component);
    InstanceId GetTrackedComponentId() const { return m_TrackedComponent; }
    Component* GetTrackedComponent() const;
    bool SetPlayerRelevance(int32_t playerId, bool relevant);
    int32_t GetReplicationMode() const { return m_ReplicationMode; }
    void SetReplicationMode(int32_t mode);

    // ---- for the manager ----
    uint32_t GetGroup() const override { return uint32_t(m_MessageGroup); }
    bool IsOwnedBy(const SystemAddress& address) const override { return m_OwnerAddress == address; }
    const SystemAddress& GetOwnerAddress() const override { return m_OwnerAddress; }
    void SendState(const SystemAddress& target, bool exclude) override;
    void SendStateToAll() { SendState(m_OwnerAddress, true); }
    void ReceiveState(BitStream& stream, uint8_t messageId, const RemoteCallInfo& info) override;
    void ForgetPlayers() override { ResetNetworkState(); }
    void ResetNetworkState();
    void SetRelevance(uint32_t slot, bool relevant);
    void SetInitialStateSentLogged(uint32_t slot, bool sent);
    // Only while the world is not running: an unset id, or one another
    // replicator has, becomes a new scene id.
    void AssignIdIfNeeded();
    // Writes the whole state message into stream: true when a value changed
    // (a plain stream always changes).
    bool SerializeState(BitStream& stream, StateBytes* newState, const StateBytes* previous, uint8_t messageId);

    const StateBytes& GetLastSentState() const { return m_LastSentState; }
    const StateBytes& GetLastReceivedState() const { return m_LastReceivedState; }
    bool HasInitialStateReceived() const { return m_InitialStateReceived != 0; }

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        if constexpr (PassTraits<Pass>::kRemapsReferences)
            TransferObjectRef(pass, m_TrackedComponent, kReplicatorTrackedField, "PPtr<Component>");
        else
        {
            TransferField(pass, m_ReplicationMode, kReplicatorModeField);
            TransferObjectRef(pass, m_TrackedComponent, kReplicatorTrackedField, "PPtr<Component>");
            if (pass.BeginComposite(kReplicatorIdField, "NetworkReplicaId", &replicaId, 0))
            {
                TransferField(pass, replicaId.number, "number");
                TransferField(pass, replicaId.kind, "kind");
                pass.EndComposite();
            }
        }
    }

private:
    // Reads or writes the tracked component's fields; false for a kind that
    // transferred nothing.
    bool TransferTrackedState(NetworkStateStream& stream, const RemoteCallInfo& info, bool reading);
    void SendStateMessage(const BitStream& message, const PlayerRecord& player, Reliability reliability);

    SystemAddress m_OwnerAddress;
    InstanceId m_TrackedComponent = 0;
    int32_t m_MessageGroup = 0;
    int32_t m_ReplicationMode = kReplicationReliableDelta;
    StateBytes m_LastSentState;
    StateBytes m_LastReceivedState;
    uint8_t m_InitialStateReceived = 0;
};
