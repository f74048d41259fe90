#pragma once

#include "core/containers/DynamicBitset.h"
#include "core/containers/ListNode.h"
#include "core/containers/String.h"
#include "core/sync/CriticalSection.h"
#include "core/threads/Thread.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "multiplayer/ReplicaId.h"
#include "multiplayer/SecondaryNetworkManager.h"
#include "network/peer/NatPunchthrough.h"
#include "network/peer/NetworkPeer.h"
#include "object/Manager.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

constexpr int32_t kNetworkManagerClassId = 149;
constexpr float kDefaultReplicationRate = 15.0f;
constexpr uint16_t kDefaultNatServicePort = 50005;
constexpr uint16_t kDefaultReachabilityServicePort = 10737;
constexpr uint16_t kDefaultRelayServicePort = 10746;
// The GUID text scripts get for a player that is not known.
constexpr const char kUnknownPlayerGuidText[] = "0";
constexpr int32_t kDefaultMinimumFreeReplicaIds = 100;
constexpr int32_t kReplicaIdBlockSize = 50;
// The time of a state update that carries no time stamp.
constexpr double kNoTimestampStateTime = 0.0;
// Seconds that a connect-to-any waits for the first ping answer.
constexpr int64_t kConnectToAnyWaitSeconds = 5;

// Fills an address that holds none yet (0 or unassigned) from the host name,
// through DNS and then the system's look-up; the port is kept. False with an
// error line naming what the address was for when neither finds it.
bool ResolveAddress(SystemAddress& address, const char* host, const char* errorText);

// The multiplayer layer's own message ids, above the peer's.
enum NetworkMessageId : uint8_t
{
    kIdStateDelta = 127,
    kIdStateFull = 128,
    kIdJoinAccepted = 129,
    kIdDropBufferedCallsRequest = 130,
    kIdJoinRequest = 131,
    kIdRelayConnectRequest = 132,
    kIdRelayServerRegistration = 136,
};

enum PeerRole : int32_t
{
    kRoleDisconnected = 0,
    kRoleServer = 1,
    kRoleClient = 2,
};

// The codes network events carry to scripts, and the events.
enum class NetworkEvent : int32_t
{
    ServerStarted,
    ConnectFailed,
    LeftServer,
    JoinedServer,
    PeerJoined,
    PeerLeft,
    HostRegistryConnectFailed,
    HostRegistryDisconnected,
    HostRegistryEvent,
};
// Where events go: every active entity's scripts, through the message registry;
// a test may watch them instead.
using NetworkEventSink = void (*)(NetworkEvent event, int32_t code);
void SetNetworkEventSink(NetworkEventSink sink);
void SendNetworkEvent(NetworkEvent event, int32_t code);

struct AssetGuid
{
    uint32_t data[4] = {};
    bool operator<(const AssetGuid& other) const
    {
        for (int i = 0; i < 4; ++i)
            if (data[i] != other.data[i])
                return data[i] < other.data[i];
        return false;
    }
    bool operator==(const AssetGuid& other) const = default;
};

struct PlayerRecord
{
    int32_t playerId = -1;
    int32_t slotIndex = -1;
    SystemAddress address;
    uint32_t receiveGroups = ~0u;
    uint32_t sendGroups = ~0u;
    uint8_t disconnecting = 0;
    uint8_t viaRelay = 0;
    String guidText;
};

// What a script method called from the network learns of the call.
struct RemoteCallInfo
{
    double timestamp = 0;
    int32_t sender = -1;
    ReplicaId replicaId;
};

// A remote call the server keeps for players that join later.
struct BufferedCall
{
    String name;
    ReplicaId replicaId;
    int32_t sender = -1;
    int32_t group = 0;
    // The call's argument bytes, whole bytes.
    std::vector<uint8_t> data;
};

// An ICMP echo that scripts start and poll, run on the network manager's
// ping thread. time, done and host are kept under the lock (the thread and the
// main thread share them); the references change atomically, so either side
// may let go last.
class PingRequest
{
public:
    static constexpr uint32_t kPayloadSize = 56;
    static constexpr uint8_t kPayloadByte = 0x58;
    static constexpr uint32_t kTimeoutMs = 1000;

    explicit PingRequest(const String& host = String()) : m_Host(host) {}
    virtual ~PingRequest() = default;
    PingRequest(const PingRequest&) = delete;
    PingRequest& operator=(const PingRequest&) = delete;

    // The ping thread's work: one echo of the host.
    virtual void Run();
    // The manager lets go of it (when it is destroyed, say).
    virtual void ForgetManager() {}
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Frees the request with its last reference.
    virtual void Release();

    int32_t GetTime() const;
    bool IsDone() const;
    String GetHost() const;
    void SetTime(int32_t time);
    void SetDone(bool done);
    int32_t GetReferenceCount() const { return m_RefCount.load(); }

private:
    mutable CriticalSection m_Lock;
    int32_t m_Time = -1;
    uint8_t m_Done = 0;
    String m_Host;
    std::atomic<int32_t> m_RefCount{1};
};
// A new request with the script's reference.
PingRequest* NewPingRequest(const String& host);

class ReachabilityTester;
class ReplicatorStateSender;
class TransformBase;
class Component;

// A replicator's link in one of the manager's replicator lists.
struct ReplicatorListNode : ListNode
{
    ReplicatorStateSender* replicator = nullptr;
};

// What the manager keeps of a replicator: its links in the synced or unsynced
// list and in the list of enabled replicators, its replica id, the per-player
// slot bits, and what it does in the state-send pass and when a state arrives.
class ReplicatorStateSender
{
public:
    ReplicatorStateSender()
    {
        syncNode.replicator = this;
        enabledNode.replicator = this;
    }
    virtual ~ReplicatorStateSender()
    {
        syncNode.Unlink();
        enabledNode.Unlink();
    }
    ReplicatorStateSender(const ReplicatorStateSender&) = delete;
    ReplicatorStateSender& operator=(const ReplicatorStateSender&) = delete;

    virtual uint32_t GetGroup() const = 0;
    virtual bool IsOwnedBy(const SystemAddress& address) const = 0;
    virtual const SystemAddress& GetOwnerAddress() const = 0;
    // Sends the state to the players at target (or, with exclude, to every
    // player but target); on a client to the server.
    virtual void SendState(const SystemAddress& target, bool exclude) = 0;
    // The stream stands after the replica id.
    virtual void ReceiveState(BitStream& stream, uint8_t messageId, const RemoteCallInfo& info)
    {
        (void)stream, (void)messageId, (void)info;
    }
    virtual void ForgetPlayers() = 0;
    virtual void SetReplicaId(const ReplicaId& id) { replicaId = id; }
    const ReplicaId& GetReplicaId() const { return replicaId; }

    // Per player slot: whether the object is in the player's scope, and
    // whether its initial state was sent to the player.
    bool IsInScope(uint32_t slot) const { return TestSlotBit(inScope, slot); }
    void SetInScope(uint32_t slot, bool value) { SetSlotBit(inScope, slot, value); }
    bool IsInitialStateSent(uint32_t slot) const { return TestSlotBit(initialStateSent, slot); }
    void SetInitialStateSent(uint32_t slot, bool value) { SetSlotBit(initialStateSent, slot, value); }

    ReplicatorListNode syncNode;
    ReplicatorListNode enabledNode;
    ReplicaId replicaId;
    DynamicBitset inScope{MemoryCategory(5)};
    DynamicBitset initialStateSent{MemoryCategory(5)};

private:
    static bool TestSlotBit(const DynamicBitset& set, uint32_t slot)
    {
        return slot < set.m_BitCount && (set.m_Words[slot / 32] >> (slot % 32) & 1u);
    }
    static void SetSlotBit(DynamicBitset& set, uint32_t slot, bool value)
    {
        if (slot >= set.m_BitCount && !set.Resize(slot + 1, false))
            return;
        BitReference{&set, slot} = value;
    }
};

// Finds the replicator a component is, or null; replicator components make
// themselves found by deriving from ReplicatorStateSender.
ReplicatorStateSender* AsReplicator(Component* component);

// The multiplayer manager (manager slot 13): one reliable-UDP peer, a server
// or a client of one game, and the routing of every packet that arrives.
class NetworkManager : public GlobalManager
{
    GANNET_CLASS(NetworkManager, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    NetworkManager(MemoryCategory category, int32_t creationMode);
    ~NetworkManager() override;

    void AboutToDestroy() override;
    void AfterRead() override;
    void Reset() override;

    int32_t StartServer(int32_t connections, int32_t port, bool useNat);
    int32_t Connect(const String& host, int32_t remotePort, int32_t localPort, const String& password);
    int32_t ConnectToAny(const std::vector<String>& hosts, int32_t remotePort, int32_t localPort,
                         const String& password);
    int32_t ConnectByGuid(const PeerGuid& guid, int32_t localPort, const String& password);
    void Disconnect(int32_t timeoutMs, bool fullReset);
    // The quit notification and the per-frame step.
    virtual void OnQuit();
    virtual void Update();
    // One packet, with its message id (the first byte, or the one after a timestamp).
    void HandlePacket(Packet& packet, uint8_t id);

    // Incoming password and security: refused with an error line while the peer runs.
    bool SetIncomingPassword(const String& password);
    String ReadPeerPassword() const;
    bool InitializeSecurity(const uint8_t* publicKey, const uint8_t* privateKey);

    // ---- players ----
    PlayerRecord* FindPlayer(int32_t playerId);
    SystemAddress GetPlayerAddress(int32_t playerId);
    int32_t GetPlayerIdByAddress(const SystemAddress& address) const;
    // The player id a call from address carries: this peer's own id for its own address.
    int32_t GetCallSenderId(const SystemAddress& address) const;
    // -2 on a server with the relay on: the relay's public port.
    uint16_t GetPlayerPort(int32_t playerId);
    // A player's address without its port, empty when unknown. -2 is the
    // relay service on a server that serves through it, and this peer itself
    // on a client.
    String GetPlayerAddressText(int32_t playerId);
    // A player's library GUID as text, kUnknownPlayerGuidText when unknown; -2
    // on a server with the relay on is the relay service's GUID.
    String GetPlayerGuidText(int32_t playerId);
    // The relay service's GUID, kept once its connection is accepted; unassigned otherwise.
    const PeerGuid& GetRelayGuid() const { return m_RelayGuid; }
    int32_t GetPlayerPing(int32_t playerId);
    void DropPlayer(int32_t playerId, bool sendNotification);
    int32_t GetPlayerCount() const { return int32_t(m_Players.size()); }
    int32_t CopyPlayerIds(int32_t* ids) const;
    int32_t AllocatePlayerSlot();
    const DynamicBitset& GetUsedPlayerSlots() const { return m_UsedPlayerSlots; }

    // ---- groups (a group number is taken modulo 32) ----
    void SetGroupSending(int32_t group, bool on);
    bool IsGroupSending(int32_t group) const;
    void SetGroupReceivedFrom(int32_t playerId, int32_t group, bool on);
    void SetGroupSentTo(int32_t playerId, int32_t group, bool on);
    bool IsGroupReceivedFrom(const SystemAddress& address, int32_t group) const;
    bool IsGroupSentTo(const SystemAddress& address, int32_t group) const;

    // ---- addresses, ports and time ----
    uint16_t GetListenPort() const;
    uint16_t GetExternalPort() const;
    SystemAddress GetOwnAddress() const;
    uint64_t GetLibraryTime() const;
    double GetLibraryTimeSeconds() const { return double(GetLibraryTime()) / 1000.0; }
    SystemAddress& GetNatServiceAddress(bool resolve);
    void ReplaceNatService(const SystemAddress& address);
    const SystemAddress& GetReplacedNatServiceAddress() const { return m_ReplacedNatServiceAddress; }
    void SetPreviousRegistryAddress(const SystemAddress& address) { m_PreviousRegistryAddress = address; }
    const SystemAddress& GetPreviousRegistryAddress() const { return m_PreviousRegistryAddress; }

    // ---- connection settings ----
    // -1: the current number of players.
    void SetConnectionLimit(int32_t limit);
    void SetJoinPassword(const String& password);
    bool HasJoinPassword() const;
    void EnableSecurity();
    void SetNatEnabled(bool on);
    NatPunchthroughClient& GetNatClient() { return m_NatClient; }
    void RegisterCallName(const char* name, RemoteCallHandler handler);
    void SetSceneIdPrefix(int32_t prefix) { m_SceneIdPrefix = prefix; }
    void SetRelayAddress(const SystemAddress& address) { m_RelayAddress = address; }
    bool IsRelayEnabled() const { return m_RelayEnabled != 0; }
    void SetRelayEnabled(bool on) { m_RelayEnabled = on ? 1 : 0; }
    const String& GetRelayPassword() const { return m_RelayPassword; }
    void SetRelayPassword(const String& password) { m_RelayPassword = password; }
    uint16_t GetRelayPublicPort() const { return m_RelayPublicPort; }
    void SetRelayPublicPort(uint16_t port) { m_RelayPublicPort = port; }

    // ---- replicators ----
    // Each moves the node to the front of its list, out of whatever list held it.
    void MarkReplicatorSynced(ReplicatorListNode& node);
    void MarkReplicatorUnsynced(ReplicatorListNode& node);
    void AddEnabledReplicator(ReplicatorListNode& node);
    ReplicatorStateSender* FindReplicator(const ReplicaId& id);
    ReplicaId NextSceneReplicaId() const;
    ReplicaId EnsureUniqueSceneId(const ReplicatorStateSender& replicator, const ReplicaId& id);
    // Depth first, components before children: counts the replicators, or
    // with assign hands them the ids under the cursor while counter lasts
    // (then counter becomes -1 and the walk stops).
    void CountOrAssignReplicaIds(TransformBase* node, const ReplicaId*& cursor, int32_t& counter, bool assign);
    ReplicaIdPool& GetReplicaIdPoolForEdit() { return m_ReplicaIdPool; }
    // An allocated id from this peer's blocks, refilling the reserve; the
    // unset id (with an error line) when none is free.
    ReplicaId AllocateReplicaId();
    int32_t GetReplicaIdOwner(const ReplicaId& id) const;
    bool IsReplicaIdMine(const ReplicaId& id) const;
    // The server's answer to a client's block request, and a client's grant.
    void HandleBlockRequest(const SystemAddress& sender);
    void HandleBlockGrant(const uint8_t* data, uint32_t bits, const SystemAddress& sender);
    // The manager whose peer received a built-in call (the slot's), or null.
    static NetworkManager* OfCall(const RemoteCallParameters* parameters);

    // The time stamp of state messages: read once per state-send pass (a
    // clock read per replicator would be most of the pass), else the current time.
    void BeginStatePass() { m_StatePassTime = GetLibraryTime(); }
    void EndStatePass() { m_StatePassTime = 0; }
    uint64_t GetStateMessageTime() const { return m_StatePassTime ? m_StatePassTime : GetLibraryTime(); }

    // ---- remote-call delivery (reliable ordered, channel 0, stamped with the library time) ----
    void SendCallToPlayers(const char* name, const BitStream& arguments, Priority priority,
                           const SystemAddress& excluded, uint64_t* timestamp, int32_t group);
    void SendCallToPlayerRecord(const char* name, const PlayerRecord& player, const BitStream& arguments,
                                int32_t group);
    void SendCallToPlayerId(const char* name, const BitStream& arguments, int32_t playerId);
    void ReplayBufferedCalls(const PlayerRecord& player);
    std::vector<BufferedCall>& GetBufferedCalls() { return m_BufferedCalls; }
    // A finished call from this peer: a client's goes to the server (through
    // the relay when the server's record has the group), a server's to every
    // player with the group, kept for later players with mode bit 2.
    void SendEngineCall(const char* name, int32_t mode, const BitStream& data, const ReplicaId& id, int32_t group);
    // A server forwards a received call of targets 1 and 2 to every other
    // player and keeps it with mode bit 2.
    void RelayCall(const char* name, int32_t mode, const BitStream& data, const SystemAddress& sender,
                   const ReplicaId& id, int32_t group);
    void BufferCall(const char* name, int32_t sender, const ReplicaId& id, int32_t group, const BitStream& data);
    // -1 matches every player, the unset id every replica; a client asks the server.
    void DropBufferedCalls(int32_t player, const ReplicaId& id, uint32_t groupMask);

    // ---- replicated spawning and destruction ----
    // The local copy of a registered prefab (or of one of its components),
    // made on every peer with the same replica ids; null when refused.
    SceneObject* SpawnReplicated(SceneObject* source, const Vector3& position, const Quaternion& rotation,
                                 int32_t group);
    SceneObject* SpawnFromStream(const uint8_t* data, uint32_t bits, const SystemAddress& sender, double time);
    void HandleSpawnCall(const RemoteCallParameters& parameters);
    bool DestroyByReplicaId(const ReplicaId& id);
    void HandleDestroyCall(const RemoteCallParameters& parameters);
    void DestroyObjectsOfPlayer(int32_t player);
    // Calls the spawn-notification method on every script component of the
    // tree that has it, depth first, components before children.
    void InvokeOnScriptsOfTree(TransformBase* node, const RemoteCallInfo& info);

    template <class Pass> void Transfer(Pass& pass);

    // The class's hooks: frame hooks 58 and 59 come and go with it.
    static void InitType();
    static void CleanupType();

    // State.
    NetworkPeer& GetPeer() { return *m_Peer; }
    bool GetProcessMessages() const { return m_ProcessMessages != 0; }
    void SetProcessMessages(bool value) { m_ProcessMessages = value ? 1 : 0; }
    float GetReplicationRate() const { return m_ReplicationRate; }
    void SetReplicationRate(float rate) { m_ReplicationRate = rate; }
    int32_t GetRole() const { return m_Role; }
    // The join handshake sets the role of a client; tests of what follows set it here.
    void SetRole(int32_t role) { m_Role = role; }
    int32_t GetOwnPlayerId() const { return m_OwnPlayerId; }
    int32_t GetLastPlayerId() const { return m_LastPlayerId; }
    int32_t GetDebugLevel() const { return m_DebugLevel; }
    void SetDebugLevel(int32_t level) { m_DebugLevel = level; }
    int32_t GetMinimumFreeReplicaIds() const { return m_MinimumFreeReplicaIds; }
    void SetMinimumFreeReplicaIds(int32_t count)
    {
        m_MinimumFreeReplicaIds = count;
        m_ReplicaIdPool.minimumFree = count;
    }
    uint32_t GetSendGroupMask() const { return m_SendGroupMask; }
    int32_t GetSceneIdPrefix() const { return m_SceneIdPrefix; }
    const SystemAddress& GetServerAddress() const { return m_ServerAddress; }
    const String& GetConnectPassword() const { return m_ConnectPassword; }
    const PeerGuid& GetNatTargetGuid() const { return m_NatTargetGuid; }
    bool IsNatEnabled() const { return m_NatEnabled != 0; }
    bool IsConnectPending() const { return m_ConnectPending != 0; }
    const SystemAddress& GetNatServiceAddress() const { return m_NatServiceAddress; }
    void SetNatServiceAddress(const SystemAddress& address)
    {
        m_NatServiceAddress = address;
        m_NatClient.SetServiceAddress(address);
    }
    const SystemAddress& GetReachabilityServiceAddress() const { return m_ReachabilityServiceAddress; }
    int32_t GetReachabilityStatus() const { return m_ReachabilityStatus; }
    // Starts a test unless a result is known (or with force); returns the status.
    int32_t TestReachability(bool natTest, bool force);
    // A new service: the result goes back to -1 and a running test stops.
    void SetReachabilityService(const SystemAddress& address);
    ReachabilityTester* GetReachabilityTester() { return m_ReachabilityTester; }
    int64_t GetWallSeconds() const { return WallSeconds(); }
    void DestroyReachabilityTester();
    const SystemAddress& GetRelayAddress() const { return m_RelayAddress; }
    int32_t GetServerConnectionLimit() const { return m_ServerConnectionLimit; }
    const ReplicaIdPool& GetReplicaIdPool() const { return m_ReplicaIdPool; }
    std::vector<PlayerRecord>& GetPlayers() { return m_Players; }
    const std::map<AssetGuid, InstanceId>& GetPrefabByGuid() const { return m_PrefabByGuid; }
    std::map<AssetGuid, InstanceId>& GetPrefabByGuidForEdit() { return m_PrefabByGuid; }
    const std::map<InstanceId, AssetGuid>& GetGuidByPrefab() const { return m_GuidByPrefab; }
    ListNode& GetSyncedReplicators() { return m_SyncedReplicators; }
    ListNode& GetUnsyncedReplicators() { return m_UnsyncedReplicators; }
    ListNode& GetAllReplicators() { return m_AllReplicators; }
    std::deque<PingRequest*>& GetPendingPings() { return m_PendingPings; }
    // The request gains the manager's reference and runs now, or after the
    // pings before it.
    void StartPing(PingRequest* request);
    bool IsPingThreadRunning() const { return m_PingThread.IsRunning(); }
    // Wall-clock seconds for the connect-to-any wait (tests move it).
    using WallClock = int64_t (*)();
    void SetWallClock(WallClock clock) { m_WallClock = clock; }
    // Real time of the state-send pass (tests move it).
    using RealTimeClock = double (*)();
    void SetRealTimeClock(RealTimeClock clock) { m_RealTime = clock; }

    // The built-in remote-call names.
    static constexpr const char* kSpawnCallName = "__GannetNetSpawn";
    static constexpr const char* kRequestIdsCallName = "__GannetNetRequestIds";
    static constexpr const char* kGrantIdsCallName = "__GannetNetGrantIds";
    static constexpr const char* kDestroyCallName = "__GannetNetDestroy";
    // The script method that replicated spawning calls on the new objects.
    static constexpr const char* kSpawnNotificationMethodName = "NetworkSpawned";

private:
    static void* PingThreadBody(void* self);
    static void BlockRequestCall(RemoteCallParameters* parameters);
    static void SpawnCallHandler(RemoteCallParameters* parameters);
    static void DestroyCallHandler(RemoteCallParameters* parameters);
    struct SpawnCall
    {
        int32_t group = 0;
        AssetGuid prefab;
        uint8_t componentIndex = 255;
        Vector3 position;
        Quaternion rotation;
        std::vector<ReplicaId> ids;
    };
    // False when the call is cut short or its id count exceeds what is left.
    static bool ReadSpawnCall(BitStream& stream, SpawnCall& call);
    void HandleDropRequest(const Packet& packet);
    static void BlockGrantCall(RemoteCallParameters* parameters);
    bool StartPeer(uint16_t slots, int32_t port);
    void ConnectToHost(const String& host, int32_t remotePort, const String& password, int32_t& result);
    void SendStatePass();
    void HandleRemoteCall(Packet& packet);
    // The connection events, the join handshake and the relay's messages.
    void HandleConnectionMessage(Packet& packet, uint8_t id);
    void OnConnectionAccepted(Packet& packet);
    void OnDisconnection(Packet& packet, uint8_t id);
    // relayed: the player's own address when its join came through the relay,
    // else unassigned; request holds the join request from its int32 on.
    void AcceptPlayer(Packet& packet, const SystemAddress& relayed, BitStream& request);
    void OnJoinAccepted(Packet& packet);
    void RemovePlayer(const SystemAddress& address);
    void OnServerConnectionLost(int32_t reason);
    void HandleRelayedMessage(Packet& packet);
    void HandleRelayReply(Packet& packet);
    // The relay's own connection, while the relay is on: only it may send 135 and 136.
    bool IsFromRelayService(const Packet& packet) const;
    // data starts at the id byte (or the time stamp before it); sender is the
    // player the state is from, source the packet's own sender.
    void HandleStateUpdate(const uint8_t* data, uint32_t length, const SystemAddress& sender,
                           const SystemAddress& source);
    int64_t WallSeconds() const;

    uint8_t m_ProcessMessages = 1;
    float m_ReplicationRate = kDefaultReplicationRate;
    double m_LastSendTime = 0;
    int32_t m_Role = kRoleDisconnected;
    int32_t m_OwnPlayerId = -1;
    int32_t m_LastPlayerId = 0;
    int32_t m_MinimumFreeReplicaIds = kDefaultMinimumFreeReplicaIds;
    NetworkPeer* m_Peer = nullptr;
    Packet* m_CurrentPacket = nullptr;
    int32_t m_SceneIdPrefix = 0;
    SystemAddress m_ServerAddress;
    String m_ConnectPassword;
    PeerGuid m_NatTargetGuid;
    std::vector<BufferedCall> m_BufferedCalls;
    ListNode m_SyncedReplicators;
    ListNode m_UnsyncedReplicators;
    ListNode m_AllReplicators;
    std::vector<PlayerRecord> m_Players;
    int32_t m_DebugLevel = 0;
    ReplicaIdPool m_ReplicaIdPool;
    uint32_t m_SendGroupMask = 0;
    uint8_t m_NatEnabled = 0;
    NatPunchthroughClient m_NatClient;
    SystemAddress m_NatServiceAddress;
    uint8_t m_ConnectPending = 0;
    int64_t m_ConnectStartTime = 0;
    SystemAddress m_PreviousRegistryAddress;
    SystemAddress m_ReplacedNatServiceAddress;
    DynamicBitset m_UsedPlayerSlots{MemoryCategory(5)};
    ReachabilityTester* m_ReachabilityTester = nullptr;
    int32_t m_ReachabilityStatus = -1;
    SystemAddress m_ReachabilityServiceAddress;
    int32_t m_ServerConnectionLimit = 0;
    Thread m_PingThread;
    PingRequest* m_RunningPing = nullptr;
    std::deque<PingRequest*> m_PendingPings;
    SystemAddress m_RelayAddress;
    uint8_t m_RelayEnabled = 0;
    String m_RelayPassword;
    uint16_t m_RelayPublicPort = 0;
    PeerGuid m_RelayGuid;
    std::map<AssetGuid, InstanceId> m_PrefabByGuid;
    std::map<InstanceId, AssetGuid> m_GuidByPrefab;
    bool m_RateWarningLogged = false;
    uint64_t m_StatePassTime = 0;
    WallClock m_WallClock = nullptr;
    RealTimeClock m_RealTime = nullptr;
};

template <class Pass> void NetworkManager::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        for (auto& [guid, prefab] : m_PrefabByGuid)
            TransferObjectRef(pass, prefab, "second", "PPtr<Entity>");
    }
    else
    {
        TransferField(pass, m_DebugLevel, "m_DebugLevel");
        TransferField(pass, m_ReplicationRate, "m_Sendrate");
        struct Pair
        {
            AssetGuid first;
            InstanceId second = 0;
        };
        std::vector<Pair> pairs;
        for (const auto& [guid, prefab] : m_PrefabByGuid)
            pairs.push_back(Pair{guid, prefab});
        TransferArray(pass, pairs, "m_AssetToPrefab", 20, 0,
                      [](Pass& p, Pair& pair)
                      {
                          if (!p.BeginComposite(kArrayElementFieldName, "pair", &pair, 0))
                              return;
                          if (p.BeginComposite("first", "GUID", &pair.first, 0))
                          {
                              TransferField(p, pair.first.data[0], "data[0]");
                              TransferField(p, pair.first.data[1], "data[1]");
                              TransferField(p, pair.first.data[2], "data[2]");
                              TransferField(p, pair.first.data[3], "data[3]");
                              p.EndComposite();
                          }
                          TransferObjectRef(p, pair.second, "second", "PPtr<Entity>");
                          p.EndComposite();
                      });
        if constexpr (PassTraits<Pass>::kReads)
        {
            if (FieldWasRead(pass))
            {
                m_PrefabByGuid.clear();
                for (const Pair& pair : pairs)
                    m_PrefabByGuid[pair.first] = pair.second;
            }
        }
    }
}

// Frame hooks 58 and 59: the managers of slots 13 and 14, while the world runs this frame.
void NetworkManagerFrameHook();
void SecondaryNetworkManagerFrameHook();
