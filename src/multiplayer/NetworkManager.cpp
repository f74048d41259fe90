/*
 * Runs a multiplayer session over one network peer: starting or joining a server, dispatching
 * packets, sending object state and tearing everything down. A connect call only begins the work;
 * its outcome arrives later as a packet that Update receives and HandlePacket turns into an event
 * or a further step. Disconnect is the common way back to a clean session, and the start and
 * connect paths that call it store their new session values afterwards, because it clears them.
 * Pings run one at a time on a separate thread, which Update starts and collects.
 */
#include "multiplayer/NetworkManager.h"
#include "multiplayer/RemoteCalls.h"

#include "app/FrameHooks.h"
#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "input/InputManager.h"
#include "multiplayer/NetworkLog.h"
#include "multiplayer/ReachabilityTester.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/types/TypeRegistry.h"
#include "platform/network/HostNameResolver.h"
#include "platform/network/NetAddress.h"
#include "resources/objects/ObjectDestruction.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

GANNET_DEFINE_TRANSFER_ENTRIES(NetworkManager)
GANNET_DEFINE_TRANSFER_ENTRIES(SecondaryNetworkManager)

namespace
{

// 12 attempts, 500 ms apart, spread one connect over about 6 seconds.
constexpr uint32_t kConnectAttempts = 12;
constexpr uint32_t kConnectIntervalMs = 500;
constexpr int32_t kFrameHookNetworkManager = 58;
constexpr int32_t kFrameHookSecondaryNetworkManager = 59;
// The services' built-in host names; the addresses set by scripts win.
constexpr const char* kNatServiceHostName = "nat.gannet-services.net";
constexpr const char* kRelayServiceHostName = "relay.gannet-services.net";

// SendToEntities uses the NetworkEvent value as the index into this table, so the rows must keep
// the order of that enum.
MessageDescriptor kNetworkEventMessages[] = {
    {"ServerStartedEvent", 0, kNoMessageId, nullptr, kMessageDefaultHandled},
    {"ConnectFailedEvent", 0, kNoMessageId, nullptr, kMessageDefaultHandled},
    {"LeftServerEvent", 0, kNoMessageId, nullptr, kMessageDefaultHandled},
    {"JoinedServerEvent", 0, kNoMessageId, nullptr, kMessageDefaultHandled},
    {"PeerJoinedEvent", 0, kNoMessageId, nullptr, kMessageDefaultHandled},
    {"PeerLeftEvent", 0, kNoMessageId, nullptr, kMessageDefaultHandled},
    {"HostRegistryConnectFailed", 0, kNoMessageId, nullptr, kMessageDefaultHandled},
    {"HostRegistryDisconnected", 0, kNoMessageId, nullptr, kMessageDefaultHandled},
    {"HostRegistryEvent", 0, kNoMessageId, nullptr, kMessageDefaultHandled},
};

// Registers the messages during static initialisation. The registry is given pointers to the table
// rows, not to temporaries, so the table has static storage.
struct NetworkMessagesAtStartup
{
    NetworkMessagesAtStartup()
    {
        for (MessageDescriptor& descriptor : kNetworkEventMessages)
            AddMessageDescriptor(&descriptor);
    }
} g_NetworkMessagesAtStartup;

void SendToEntities(NetworkEvent event, int32_t code)
{
    MessageData data;
    // The code is widened with its sign before it becomes unsigned, so a negative code such as -5
    // comes back as -5 when the receiver casts it to a signed type.
    data.value = uintptr_t(intptr_t(code));
    SendMessageToAllEntities(kNetworkEventMessages[int32_t(event)], data);
}

NetworkEventSink g_EventSink = &SendToEntities;

int64_t SystemWallSeconds()
{
    return int64_t(std::time(nullptr));
}

// A zero binary address with a port means "not resolved yet": ResolveAddress fills in the address
// part later and keeps the port.
SystemAddress ServiceAddress(uint16_t port)
{
    SystemAddress address;
    address.binaryAddress = 0;
    address.port = port;
    return address;
}

// Resolves a service's built-in host name unless a script gave its address.
bool ResolveService(SystemAddress& address, const char* hostName)
{
    return ResolveAddress(address, hostName, "a network service");
}

// Error lines that go to the log whatever the debug level.
__attribute__((format(printf, 1, 2))) void ErrorLine(const char* format, ...)
{
    // Longer lines are cut at 1023 characters.
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    LogMessage(line, 0, __FILE__, __LINE__, 1);
}

} // namespace

// Keeps an address that is already set, so a second call costs no lookup. Otherwise it tries three
// ways in turn and stops at the first that works: the host as dotted text, the host name resolver
// whose answer is parsed as dotted text, and LookUpAddress, where 0 means success. The address is
// written only at the end, so a failure leaves it as it was and the next call tries again.
bool ResolveAddress(SystemAddress& address, const char* host, const char* errorText)
{
    if (address.binaryAddress != 0 && address.IsAssigned())
        return true;
    NetAddress resolved{0, address.port};
    String dotted;
    // Dotted text needs no name server.
    if (!AddressFromText(host, resolved) && !(ResolveHostName(host, dotted) && AddressFromText(dotted.c_str(), resolved)) &&
        LookUpAddress(host, resolved) != 0)
    {
        NetLogError("The address of %s (%s) could not be found", errorText, host);
        return false;
    }
    address.binaryAddress = resolved.address;
    return true;
}

void SetNetworkEventSink(NetworkEventSink sink)
{
    // A null sink restores the default one, so g_EventSink can be called without a test.
    g_EventSink = sink ? sink : &SendToEntities;
}

void SendNetworkEvent(NetworkEvent event, int32_t code)
{
    g_EventSink(event, code);
}

NetworkManager::NetworkManager(MemoryCategory category, int32_t creationMode) : GlobalManager(category, creationMode)
{
    // The list heads must be linked before the Disconnect call below, which walks
    // m_AllReplicators.
    m_SyncedReplicators.InitHead();
    m_UnsyncedReplicators.InitHead();
    m_AllReplicators.InitHead();
    m_ReplicaIdPool.Reset(kReplicaIdBlockSize, kDefaultMinimumFreeReplicaIds, 0, -1);
    m_Peer = NewTagged<NetworkPeer>(kNetworkPeerCategory);
    m_ProcessMessages = 1;
    m_Peer->RegisterRemoteCall(kSpawnCallName, &SpawnCallHandler);
    m_Peer->RegisterRemoteCall(kDestroyCallName, &DestroyCallHandler);
    m_Peer->RegisterRemoteCall(kRequestIdsCallName, &BlockRequestCall);
    m_Peer->RegisterRemoteCall(kGrantIdsCallName, &BlockGrantCall);
    RegisterKnownScriptCallNames(*m_Peer);
    m_Peer->SetOccasionalPing(true);
    m_NatEnabled = 0;
    m_MinimumFreeReplicaIds = kDefaultMinimumFreeReplicaIds;
    // Gives the session fields their starting values through the same code that ends a session. It
    // comes after the peer is created, so that the full reset also reaches the peer's security and
    // password.
    Disconnect(0, true);
    m_ServerAddress = kUnassignedSystemAddress;
    m_NatServiceAddress = ServiceAddress(kDefaultNatServicePort);
    m_ReachabilityStatus = -1;
    m_ReachabilityServiceAddress = ServiceAddress(kDefaultReachabilityServicePort);
    m_RelayAddress = ServiceAddress(kDefaultRelayServicePort);
    m_RelayEnabled = 0;
    m_RelayPassword = String();
    m_PingThread.SetName("NetworkPing");
}

NetworkManager::~NetworkManager()
{
    AboutToDestroy();
}

// The destructor calls this as well, so it may run twice: the peer and the running ping are set to
// null and the pending pings are cleared, which lets a second pass skip them.
void NetworkManager::AboutToDestroy()
{
    DestroyReachabilityTester();
    if (m_Peer)
    {
        DeleteTagged(m_Peer, kNetworkPeerCategory);
        m_Peer = nullptr;
    }
    // PingThreadBody reads m_RunningPing through the manager, so the thread has to end before that
    // request is released below. A ping that is still held makes this wait even when its thread
    // has already finished.
    if (m_PingThread.IsRunning() || m_RunningPing)
        m_PingThread.WaitForExit(false);
    if (m_RunningPing)
    {
        m_RunningPing->ForgetManager();
        m_RunningPing->Release();
        m_RunningPing = nullptr;
    }
    for (PingRequest* request : m_PendingPings)
    {
        request->ForgetManager();
        request->Release();
    }
    m_PendingPings.clear();
    for (ListNode* head : {&m_SyncedReplicators, &m_UnsyncedReplicators, &m_AllReplicators})
        while (head->next && !head->IsEmptyList())
            head->next->Unlink();
    UnregisterManager(this);
    GlobalManager::AboutToDestroy();
}

void NetworkManager::AfterRead()
{
    GlobalManager::AfterRead();
    // The reverse map is derived from m_PrefabByGuid and rebuilt after each read. When one prefab
    // stands under several guids, the last one visited wins.
    m_GuidByPrefab.clear();
    for (const auto& [guid, prefab] : m_PrefabByGuid)
        m_GuidByPrefab[prefab] = guid;
}

void NetworkManager::Reset()
{
    GlobalManager::Reset();
    m_DebugLevel = 0;
    m_ReplicationRate = kDefaultReplicationRate;
    m_PrefabByGuid.clear();
}

// The wait in ConnectToAny is started and checked through this function, so a replaced clock
// governs both ends of it.
int64_t NetworkManager::WallSeconds() const
{
    return m_WallClock ? m_WallClock() : SystemWallSeconds();
}

bool NetworkManager::StartPeer(uint16_t slots, int32_t port)
{
    // A peer that is already active is kept with the slots and port it has, and both arguments are
    // ignored. Callers that need new ones disconnect first.
    if (m_Peer->IsActive())
        return true;
    // The range is tested before the cast, because 65536 would turn into port 0 as a uint16_t.
    if (port < 0 || port > 65535 || !m_Peer->Startup(slots, 1, uint16_t(port)))
    {
        NetLogError("Failed to start the network peer on port %d", port);
        return false;
    }
    return true;
}

// Ends the session and returns its fields to the disconnected state; it also works when no session
// is running. A negative timeout counts as 0. Only a full reset drops the peer's security and
// incoming password, which is why StartServer asks for a partial one: both can be set only while
// the peer is inactive, so they have to be set before the server starts and must survive this
// call.
void NetworkManager::Disconnect(int32_t timeoutMs, bool fullReset)
{
    if (SecondaryNetworkManager* registry = GetSecondaryNetworkManager())
    {
        registry->WithdrawHost();
        registry->StopQueryPeer();
    }
    if (m_Peer)
        m_Peer->Shutdown(timeoutMs > 0 ? uint32_t(timeoutMs) : 0, 0, Priority::Low);
    // The role is tested before it is cleared below, otherwise no LeftServer event would be sent.
    // Receivers still find the old role and player list.
    if (m_Role == kRoleServer || m_Role == kRoleClient)
        SendNetworkEvent(NetworkEvent::LeftServer, kIdDisconnectionNotification);
    if (fullReset && m_Peer)
    {
        m_Peer->DisableSecurity();
        m_Peer->SetIncomingPassword(nullptr, 0);
    }
    m_Players.clear();
    m_Role = kRoleDisconnected;
    m_ProcessMessages = 1;
    m_SendGroupMask = 0;
    m_SceneIdPrefix = 0;
    m_BufferedCalls.clear();
    m_ServerAddress = kUnassignedSystemAddress;
    m_RelayGuid = kUnassignedPeerGuid;
    m_ConnectPassword = String();
    m_ConnectPending = 0;
    m_LastPlayerId = 0;
    m_OwnPlayerId = -1;
    m_LastSendTime = 0;
    m_UsedPlayerSlots.Resize(0, false);
    // The player list is gone, so whatever the replicators remember about players has to go too. A
    // head that was not linked yet has a null next, which ends the loop.
    for (ListNode* node = m_AllReplicators.next; node && node != &m_AllReplicators; node = node->next)
        static_cast<ReplicatorListNode*>(node)->replicator->ForgetPlayers();
}

int32_t NetworkManager::StartServer(int32_t connections, int32_t port, bool useNat)
{
    // The limit leaves room for the two extra slots requested below: 65533 + 2 = 65535, the
    // largest value a uint16_t holds.
    if (connections < 0 || connections > 65533)
    {
        NetLogError("A server takes 0 to 65533 connections, not %d", connections);
        return -2;
    }
    Disconnect(200, false);
    m_ServerConnectionLimit = connections;
    SetNatEnabled(useNat);
    if (!StartPeer(uint16_t(connections + 2), port))
        return -2;
    m_Peer->SetMaximumIncomingConnections(uint16_t(connections));
    m_OwnPlayerId = 0;
    m_LastPlayerId = 0;
    // All 32 group bits are set, so the server sends the state of every group until the mask is
    // changed.
    m_SendGroupMask = ~0u;
    // The pool is reset before the server's first block is added; the other way round the reset
    // would discard that block.
    m_ReplicaIdPool.Reset(kReplicaIdBlockSize, m_MinimumFreeReplicaIds, 0, -1);
    m_ReplicaIdPool.AddServerBlock(m_ReplicaIdPool.AppendBlock(0));
    m_Role = kRoleServer;
    NetLogInfo("Server started on port %d with %d connections", port, connections);
    // A NAT service that cannot be resolved or reached is only logged: the server runs on, and
    // clients can still connect by address.
    if (m_NatEnabled && !m_Peer->IsConnected(m_NatServiceAddress))
    {
        if (!ResolveService(m_NatServiceAddress, kNatServiceHostName) ||
            !m_Peer->Connect(m_NatServiceAddress.ToText(false).c_str(), m_NatServiceAddress.port, nullptr, 0,
                             kConnectAttempts, kConnectIntervalMs))
            NetLogError("Failed to connect to the NAT service at %s", m_NatServiceAddress.ToText(true).c_str());
    }
    m_NatClient.SetServiceAddress(m_NatServiceAddress);
    // Without the relay the server is ready at once. With it the function returns 0 without
    // sending ServerStarted here, whether or not the relay connect could be begun, so callers
    // should not take 0 as a sign that the event was sent.
    if (!m_RelayEnabled)
    {
        SendNetworkEvent(NetworkEvent::ServerStarted, m_OwnPlayerId);
        return 0;
    }
    if (!ResolveService(m_RelayAddress, kRelayServiceHostName) ||
        !m_Peer->Connect(m_RelayAddress.ToText(false).c_str(), m_RelayAddress.port, m_RelayPassword.c_str(),
                         uint32_t(m_RelayPassword.size()), kConnectAttempts, kConnectIntervalMs))
        NetLogError("Failed to connect to the relay service at %s", m_RelayAddress.ToText(true).c_str());
    return 0;
}

// Begins a connect on a peer that is already active, for Connect and for the first host that
// answers a ping. The result is 0 when the attempt is under way, -2 when the relay cannot be
// contacted and -3 when the host cannot. With the relay enabled the peer connects to the relay,
// and the host is only noted as the server address.
void NetworkManager::ConnectToHost(const String& host, int32_t remotePort, const String& password, int32_t& result)
{
    result = 0;
    // A connect by address needs no punch-through.
    SetNatEnabled(false);
    // An empty password leaves the stored one alone. HandlePacket passes m_ConnectPassword itself,
    // which this assignment then keeps unchanged.
    if (!password.empty())
        m_ConnectPassword = password;
    if (m_RelayEnabled)
    {
        if (!ResolveService(m_RelayAddress, kRelayServiceHostName) ||
            !m_Peer->Connect(m_RelayAddress.ToText(false).c_str(), m_RelayAddress.port, m_RelayPassword.c_str(),
                             uint32_t(m_RelayPassword.size()), kConnectAttempts, kConnectIntervalMs))
        {
            NetLogError("Failed to connect to the relay service at %s", m_RelayAddress.ToText(true).c_str());
            result = -2;
            return;
        }
        // The server the relay is asked to reach.
        NetAddress server{0, uint16_t(remotePort)};
        if (remotePort >= 0 && remotePort <= 65535 && AddressFromText(host.c_str(), server))
            m_ServerAddress = SystemAddress::FromNet(server);
        else
            NetLogError("The server address %s|%d is not an address", host.c_str(), remotePort);
        return;
    }
    if (remotePort < 0 || remotePort > 65535 ||
        !m_Peer->Connect(host.c_str(), uint16_t(remotePort), password.c_str(), uint32_t(password.size()),
                         kConnectAttempts, kConnectIntervalMs))
    {
        NetLogError("Failed to connect to %s|%d", host.c_str(), remotePort);
        result = -3;
    }
}

int32_t NetworkManager::Connect(const String& host, int32_t remotePort, int32_t localPort, const String& password)
{
    Disconnect(200, true);
    if (!StartPeer(2, localPort))
        return -2;
    int32_t result = 0;
    ConnectToHost(host, remotePort, password, result);
    return result;
}

// Pings several hosts and leaves the choice to the first answer: HandlePacket connects to the
// sender of the first pong while m_ConnectPending is set. Empty host names are skipped, and a list
// holding nothing else returns 0 with no connect pending. Unlike a single host, a longer list does
// not end the current session first, so an active peer is used as it is.
int32_t NetworkManager::ConnectToAny(const std::vector<String>& hosts, int32_t remotePort, int32_t localPort,
                                     const String& password)
{
    if (hosts.size() == 1)
        return Connect(hosts[0], remotePort, localPort, password);
    if (hosts.empty())
    {
        NetLogError("Connect to any: no host was given");
        return -4;
    }
    if (!password.empty())
        m_ConnectPassword = password;
    for (const String& host : hosts)
    {
        if (host.empty())
            continue;
        if (!m_Peer->IsActive() && !StartPeer(2, localPort))
            return -2;
        if (remotePort >= 0 && remotePort <= 65535)
            m_Peer->Ping(host.c_str(), uint16_t(remotePort), false);
        m_ConnectPending = 1;
        // Written again for each host, so the wait in Update counts from the last ping.
        m_ConnectStartTime = WallSeconds();
    }
    return 0;
}

int32_t NetworkManager::ConnectByGuid(const PeerGuid& guid, int32_t localPort, const String& password)
{
    SetNatEnabled(true);
    Disconnect(200, true);
    if (!StartPeer(2, localPort))
        return -2;
    if (!ResolveService(m_NatServiceAddress, kNatServiceHostName) ||
        !m_Peer->Connect(m_NatServiceAddress.ToText(false).c_str(), m_NatServiceAddress.port, nullptr, 0,
                         kConnectAttempts, kConnectIntervalMs))
    {
        NetLogError("Failed to connect to the NAT service at %s", m_NatServiceAddress.ToText(true).c_str());
        return -2;
    }
    m_NatClient.SetServiceAddress(m_NatServiceAddress);
    // Stored after Disconnect, which clears m_ConnectPassword. The target guid is likewise only
    // noted here: at this point just the connect to the NAT service is under way.
    if (!password.empty())
        m_ConnectPassword = password;
    m_NatTargetGuid = guid;
    return 0;
}

// Acts only while the application is quitting. It ends the session and then puts back the settings
// that Disconnect leaves alone. The NAT and reachability addresses get back only their default
// ports, while the relay address is replaced as a whole and so has to be resolved again.
void NetworkManager::OnQuit()
{
    const InputManager* input = GetInputManager();
    if (!input || !(input->IsQuitRequested() || input->IsQuitting()))
        return;
    Disconnect(100, true);
    m_MinimumFreeReplicaIds = kDefaultMinimumFreeReplicaIds;
    m_ReplicaIdPool.minimumFree = kDefaultMinimumFreeReplicaIds;
    SetNatEnabled(false);
    m_NatServiceAddress.port = kDefaultNatServicePort;
    m_ReachabilityServiceAddress.port = kDefaultReachabilityServicePort;
    m_ReachabilityStatus = -1;
    DestroyReachabilityTester();
    m_ServerConnectionLimit = 0;
    if (m_PingThread.IsRunning())
        m_PingThread.WaitForExit(false);
    m_RelayAddress = ServiceAddress(kDefaultRelayServicePort);
    m_RelayEnabled = 0;
    m_RelayPassword = String();
}

// The password goes straight to the peer, so this must be called before the peer starts. The
// refusal is logged whatever the debug level.
bool NetworkManager::SetIncomingPassword(const String& password)
{
    if (m_Peer->IsActive())
    {
        LogMessage("The incoming password cannot be changed while the network peer is active", 0, __FILE__, __LINE__, 1);
        return false;
    }
    m_Peer->SetIncomingPassword(password.c_str(), uint32_t(password.size()));
    return true;
}

String NetworkManager::ReadPeerPassword() const
{
    uint32_t length = 0;
    // The first call passes no buffer and serves to learn the length; the second fills a string of
    // that size. An empty password needs no second call.
    m_Peer->GetIncomingPassword(nullptr, length);
    String password;
    password.resize(length);
    if (length)
        m_Peer->GetIncomingPassword(password.data(), length);
    return password;
}

bool NetworkManager::InitializeSecurity(const uint8_t* publicKey, const uint8_t* privateKey)
{
    if (m_Peer->IsActive())
    {
        LogMessage("Security cannot be initialised while the network peer is active", 0, __FILE__, __LINE__, 1);
        return false;
    }
    return m_Peer->InitializeSecurity(publicKey, privateKey);
}

// Runs on the ping thread. Update sets m_RunningPing before it starts the thread and replaces it
// only after the thread has ended, so the pointer does not change while Run is working.
void* NetworkManager::PingThreadBody(void* self)
{
    NetworkManager& manager = *static_cast<NetworkManager*>(self);
    if (manager.m_RunningPing)
        manager.m_RunningPing->Run();
    return nullptr;
}

// One frame of network work: receive a packet, check the connect wait, start a waiting ping,
// handle packets until none is left, then send state. State goes out last, so it already reflects
// the packets of this frame.
void NetworkManager::Update()
{
    m_CurrentPacket = m_ProcessMessages ? m_Peer->ReceiveIgnoreRemoteCalls() : nullptr;
    if (m_ConnectPending && WallSeconds() - m_ConnectStartTime > kConnectToAnyWaitSeconds)
    {
        m_ConnectPending = 0;
        NetLogError("No host answered the ping within %d seconds", int(kConnectToAnyWaitSeconds));
        SendNetworkEvent(NetworkEvent::ConnectFailed, -5);
    }
    // At most one ping is started per update, and only once the thread is idle. The finished
    // thread is waited for before its request is released, since it may have been using it until
    // then.
    if (!m_PendingPings.empty() && !m_PingThread.IsRunning())
    {
        m_PingThread.WaitForExit(false);
        if (m_RunningPing)
            m_RunningPing->Release();
        m_RunningPing = m_PendingPings.front();
        m_PendingPings.pop_front();
        m_PingThread.Start(&NetworkManager::PingThreadBody, this, 0, ~0u);
    }
    while (m_CurrentPacket)
    {
        Packet& packet = *m_CurrentPacket;
        // A timestamped packet holds the marker in byte 0, the 8-byte stamp in bytes 1 to 8 and
        // the real id in byte 9, so it needs at least 10 bytes. A shorter one keeps the timestamp
        // id, and an empty packet counts as id 0.
        uint8_t id = packet.length ? packet.data[0] : 0;
        if (id == kIdTimestamp && packet.length > 9)
            id = packet.data[9];
        SecondaryNetworkManager* registry = GetSecondaryNetworkManager();
        // Packets from the registry's address go to its manager and skip the dispatch here. The
        // address has to be assigned first, so an unset one is not compared with senders.
        if (registry && registry->GetRegistryAddress().IsAssigned() &&
            packet.systemAddress == registry->GetRegistryAddress())
            registry->HandlePacket(packet);
        else
            HandlePacket(packet, id);
        // The packet's data must not be used after this call. m_ProcessMessages is read again for
        // the next packet, because a handler may have switched processing off; the remaining
        // packets then stay with the peer.
        m_Peer->DeallocatePacket(m_CurrentPacket);
        m_CurrentPacket = m_ProcessMessages ? m_Peer->ReceiveIgnoreRemoteCalls() : nullptr;
    }
    m_CurrentPacket = nullptr;
    if (m_ReachabilityTester)
        m_ReachabilityStatus = m_ReachabilityTester->Poll();
    SendStatePass();
    SleepSeconds(0);
}

void NetworkManager::SendStatePass()
{
    if (!m_Peer->IsActive() || m_Players.empty())
        return;
    // Written as a negation so that a rate that is not a number ends here too. The flag keeps the
    // error from being logged every frame.
    if (!(m_ReplicationRate > 0.0f))
    {
        // 1 / rate would be infinite or negative: no state is sent at all.
        if (!m_RateWarningLogged)
        {
            m_RateWarningLogged = true;
            NetLogError("The replication rate %g is not above 0: no state is sent", double(m_ReplicationRate));
        }
        return;
    }
    const double now = m_RealTime ? m_RealTime() : (GetTimeManager() ? GetTimeManager()->GetRealtimeSinceStart() : 0.0);
    // At a rate of 20 the interval is 0.05 seconds: after a pass at 10.0 nothing is sent up to and
    // including 10.05. The next interval counts from the actual send time, so a slow frame delays
    // later passes and causes no burst to catch up.
    if (now <= m_LastSendTime + 1.0 / double(m_ReplicationRate))
        return;
    const SystemAddress own = GetOwnAddress();
    BeginStatePass();
    for (ListNode* node = m_SyncedReplicators.next; node != &m_SyncedReplicators; node = node->next)
    {
        ReplicatorStateSender* replicator = static_cast<ReplicatorListNode*>(node)->replicator;
        // The group is reduced to 0..31 to keep the shift within the 32-bit mask; group 33 would
        // share bit 1.
        if (!(m_SendGroupMask & (1u << (replicator->GetGroup() & 31))))
            continue;
        // The server sends every replicator the mask lets through and passes its owner's address
        // along. A client sends only what it owns, and only to the server.
        if (m_Role == kRoleServer)
            replicator->SendState(replicator->GetOwnerAddress(), true);
        else if (m_Role == kRoleClient && replicator->IsOwnedBy(own))
            replicator->SendState(m_ServerAddress, false);
    }
    EndStatePass();
    m_LastSendTime = now;
}

void NetworkManager::HandleRemoteCall(Packet& packet)
{
    if (!m_Peer->HandleRemoteCallPacket(packet.data, packet.length, packet.systemAddress))
        NetLogError("A remote call from %s could not be handled", packet.systemAddress.ToText(true).c_str());
}

// Takes a state update through its checks in order: complete header, known replicator, sender in
// the player list and receiving the group, and the right to send this object's state. Only then
// does the replicator read the rest of the stream, so a refused update changes nothing.
void NetworkManager::HandleStateUpdate(const uint8_t* data, uint32_t length, const SystemAddress& sender,
                                       const SystemAddress& source)
{
    BitStream stream(data, length);
    uint8_t id = 0;
    double time = kNoTimestampStateTime;
    bool whole = stream.Read(id);
    if (whole && id == kIdTimestamp)
    {
        uint64_t stamp = 0;
        whole = stream.Read(stamp) && stream.Read(id);
        // The stamp counts milliseconds: 2500 becomes 2.5 seconds. An update without a stamp keeps
        // kNoTimestampStateTime.
        time = double(stamp) / 1000.0;
    }
    ReplicaId replicaId;
    if (!whole || !replicaId.Read(stream))
    {
        NetLogError("A state update from %s is too short", sender.ToText(true).c_str());
        return;
    }
    const int32_t senderId = GetPlayerIdByAddress(sender);
    ReplicatorStateSender* replicator = FindReplicator(replicaId);
    // A state for an id that has no replicator here is dropped without a log line.
    if (!replicator)
        return;
    const uint32_t group = replicator->GetGroup();
    const PlayerRecord* record = nullptr;
    for (const PlayerRecord& player : m_Players)
        if (player.address == sender)
        {
            record = &player;
            break;
        }
    // The group is tested before the shift, because shifting a 32-bit value by 32 or more is
    // undefined. A sender that is not in the player list is refused here as well.
    if (!record || group > 31 || !(record->receiveGroups & (1u << group)))
    {
        NetLogInfo("The state of the %s in group %u from %s is not received", replicaId.ToText().c_str(), group,
                   sender.ToText(true).c_str());
        return;
    }
    const SystemAddress& owner = replicator->GetOwnerAddress();
    if (m_Role == kRoleClient)
    {
        // On a client only a replicator whose owner address is all zero takes state from the
        // network; any other owner means that this side sends it.
        if (owner.binaryAddress != 0 || owner.port != 0)
        {
            NetLogError("The %s is owned here: its state is not taken from the network", replicaId.ToText().c_str());
            return;
        }
        // With the relay enabled, the update may also come through the relay, which source
        // identifies.
        if (!(sender == m_ServerAddress) && !(m_RelayEnabled && source == m_RelayAddress))
        {
            NetLogError("A state of the %s came from %s, not from the server", replicaId.ToText().c_str(),
                        sender.ToText(true).c_str());
            return;
        }
    }
    else if (m_Role == kRoleServer && !(owner == sender))
    {
        // Only the owner may move its object: any other client whose groups
        // match would otherwise overwrite the server's or another player's.
        NetLogError("A state of the %s came from %s, which does not own it", replicaId.ToText().c_str(),
                    sender.ToText(true).c_str());
        return;
    }
    // The stream now stands just behind the replica id, where the state itself begins.
    replicator->ReceiveState(stream, id, RemoteCallInfo{time, senderId, replicaId});
}

// The id comes from Update, which has already looked past a timestamp, so it can differ from the
// packet's first byte. Handlers that read packet.data still see the packet from its start.
void NetworkManager::HandlePacket(Packet& packet, uint8_t id)
{
    const String sender = packet.systemAddress.ToText(true);
    switch (id)
    {
    case kIdInternalPing:
        return;
    case kIdRemoteCall:
        HandleRemoteCall(packet);
        return;
    case kIdConnectionAttemptFailed:
    case kIdAlreadyConnected:
    case kIdNoFreeIncomingConnections:
    case kIdSecurityKeyMismatch:
    case kIdConnectionBanned:
    case kIdInvalidPassword:
    {
        // The table has a row for each case label above, so the reason is not left empty.
        static const struct
        {
            uint8_t id;
            const char* text;
        } kReasons[] = {
            {kIdConnectionAttemptFailed, "the connection attempt failed"},
            {kIdAlreadyConnected, "already connected"},
            {kIdNoFreeIncomingConnections, "the server has no free incoming connections"},
            {kIdSecurityKeyMismatch, "the security key does not match"},
            {kIdConnectionBanned, "this system is banned"},
            {kIdInvalidPassword, "the password is wrong"},
        };
        const char* reason = "";
        for (const auto& entry : kReasons)
            if (entry.id == id)
                reason = entry.text;
        const bool fromRelay = m_RelayEnabled && packet.systemAddress == m_RelayAddress;
        ErrorLine("Failed to connect to %s%s: %s", fromRelay ? "the relay service " : "",
                                  sender.c_str(), reason);
        SendNetworkEvent(NetworkEvent::ConnectFailed, id);
        return;
    }
    case kIdModifiedPacket:
        ErrorLine("A modified packet came from %s", sender.c_str());
        return;
    case kIdPong:
        NetLogInfo("Ping answer from %s", sender.c_str());
        if (m_ConnectPending)
        {
            // Cleared before the connect, so only the first answer is used and later ones are just
            // logged. The result is not needed here, because ConnectToHost logs its own failures.
            m_ConnectPending = 0;
            int32_t result = 0;
            ConnectToHost(packet.systemAddress.ToText(false), packet.systemAddress.port, m_ConnectPassword, result);
        }
        return;
    case kIdNatTargetNotConnected:
    case kIdNatTargetLost:
    {
        PeerGuid guid;
        // The guid stands in bytes 1 to 8, highest byte first: ending in 01 02 after zeros it
        // reads as 258. A shorter packet keeps the default guid, and the failure is still
        // reported.
        if (packet.length >= 9)
        {
            guid.g = 0;
            for (uint32_t i = 1; i < 9; ++i)
                guid.g = (guid.g << 8) | packet.data[i];
        }
        ErrorLine("The NAT target %s is %s", guid.ToText().c_str(),
                                  id == kIdNatTargetLost ? "lost" : "not connected to the NAT service");
        SendNetworkEvent(NetworkEvent::ConnectFailed, id);
        return;
    }
    case kIdNatPunchFailed:
    {
        // The top bit of byte 1 tells which side asked for the punch-through. Only the asking side
        // was trying to connect, so only there is ConnectFailed sent.
        const bool failedHere = packet.length >= 2 && (packet.data[1] & 0x80) != 0;
        ErrorLine(failedHere ? "Punch-through towards %s failed: this peer asked for it"
                             : "Punch-through towards %s failed: the other side asked for it",
                  sender.c_str());
        if (failedHere)
            SendNetworkEvent(NetworkEvent::ConnectFailed, id);
        return;
    }
    case kIdConnectionAccepted:
    case kIdNewIncomingConnection:
    case kIdDisconnectionNotification:
    case kIdConnectionLost:
    case kIdNatPunchSucceeded:
    case kIdJoinAccepted:
    case kIdJoinRequest:
    case kIdRelayedMessage:
    case kIdRelayServerRegistration:
        HandleConnectionMessage(packet, id);
        return;
    case kIdDropBufferedCallsRequest:
        HandleDropRequest(packet);
        return;
    // Both ids carry a state update. HandleStateUpdate reads the id again from the stream and
    // passes it on, so ReceiveState can tell them apart. The packet came directly, so its address
    // serves as both sender and source.
    case 127:
    case 128:
        HandleStateUpdate(packet.data, packet.length, packet.systemAddress, packet.systemAddress);
        return;
    default:
        ErrorLine("Unknown message id %d from %s", int(id), sender.c_str());
        return;
    }
}

// The manager is looked up on each call, so the hook may stay set while no manager exists. Nothing
// is received or sent in frames in which the world does not run.
void NetworkManagerFrameHook()
{
    if (!IsWorldRunningThisFrame())
        return;
    if (NetworkManager* manager = GetNetworkManager())
        manager->Update();
}

void SecondaryNetworkManagerFrameHook()
{
    if (!IsWorldRunningThisFrame())
        return;
    if (SecondaryNetworkManager* manager = GetSecondaryNetworkManager())
        manager->Update();
}

void NetworkManager::InitType()
{
    SetFrameHook(kFrameHookNetworkManager, &NetworkManagerFrameHook);
    SetFrameHook(kFrameHookSecondaryNetworkManager, &SecondaryNetworkManagerFrameHook);
}

// Clears the hooks InitType has set, so the frame loop no longer calls into these managers.
void NetworkManager::CleanupType()
{
    SetFrameHook(kFrameHookNetworkManager, nullptr);
    SetFrameHook(kFrameHookSecondaryNetworkManager, nullptr);
}
