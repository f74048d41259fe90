#include "bindings/NetworkBindings.h"

#include "bindings/NetworkStateStreamBindings.h"
#include "bindings/ShaderBindings.h"
#include "multiplayer/NetworkLog.h"
#include "multiplayer/NetworkManager.h"
#include "multiplayer/NetworkReplicator.h"
#include "multiplayer/SecondaryNetworkManager.h"
#include "object/Component.h"
#include "object/ManagerTable.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptObjects.h"
#include "platform/network/LocalAddresses.h"
#include "platform/network/NetAddress.h"

#include <vector>

namespace
{

// The managers of slots 13 and 14 are made with the global managers; a script
// that runs without them (a tool, a test) gets the null-reference exception.
NetworkManager& PrimaryManager()
{
    NetworkManager* manager = GetNetworkManager();
    if (!manager)
        RaiseNullReference();
    return *manager;
}

SecondaryNetworkManager& Registry()
{
    SecondaryNetworkManager* registry = GetSecondaryNetworkManager();
    if (!registry)
        RaiseNullReference();
    return *registry;
}

String TextArg(ScriptObject* string)
{
    return ScriptStringArg(string).AsString();
}

// The address's IP, the port kept; an error line and nothing changed for text
// that is no IPv4 address.
bool ParseAddressIp(ScriptObject* text, SystemAddress& address, const char* what)
{
    const String ip = TextArg(text);
    NetAddress parsed{address.binaryAddress, address.port};
    if (!AddressFromText(ip.c_str(), parsed) || parsed.ipv6)
    {
        NetLogError("The %s address \"%s\" is not an IPv4 address: it is left as it was", what, ip.c_str());
        return false;
    }
    address.binaryAddress = parsed.address;
    return true;
}

ScriptObject* AddressIpText(const SystemAddress& address)
{
    return ScriptStringResult(address.ToText(false));
}

uint16_t PortArg(int32_t port)
{
    return uint16_t(port);
}

} // namespace

// ---- the replication component ----

uint8_t ReplicationCallRemote(ScriptObject* self, ScriptObject* name, int32_t mode, ScriptObject* arguments)
{
    NetworkReplicator* replicator = GetNativeReceiver<NetworkReplicator>(self);
    const String text = TextArg(name);
    return replicator->CallRemote(text.c_str(), mode, arguments) ? 1 : 0;
}

uint8_t ReplicationCallRemoteOnPlayer(ScriptObject* self, ScriptObject* name, int32_t player, ScriptObject* arguments)
{
    NetworkReplicator* replicator = GetNativeReceiver<NetworkReplicator>(self);
    const String text = TextArg(name);
    return replicator->CallRemoteOnPlayer(text.c_str(), player, arguments) ? 1 : 0;
}

ScriptObject* ReplicationGetObserved(ScriptObject* self)
{
    return ScriptObjectResultById(GetNativeReceiver<NetworkReplicator>(self)->GetTrackedComponentId());
}

void ReplicationSetObserved(ScriptObject* self, ScriptObject* observed)
{
    NetworkReplicator* replicator = GetNativeReceiver<NetworkReplicator>(self);
    SceneObject* object = GetNativeArgument<SceneObject>(observed);
    const bool component = object && object->IsDerivedFrom(Component::GetClassTypeInfo());
    replicator->SetTrackedComponent(component ? static_cast<Component*>(object) : nullptr);
}

int32_t ReplicationGetMode(ScriptObject* self)
{
    return GetNativeReceiver<NetworkReplicator>(self)->GetReplicationMode();
}

void ReplicationSetMode(ScriptObject* self, int32_t mode)
{
    GetNativeReceiver<NetworkReplicator>(self)->SetReplicationMode(mode);
}

void ReplicationGetReplicaId(ScriptObject* self, ReplicaId* out)
{
    *out = GetNativeReceiver<NetworkReplicator>(self)->GetReplicaId();
}

void ReplicationSetReplicaId(ScriptObject* self, const ReplicaId* id)
{
    GetNativeReceiver<NetworkReplicator>(self)->SetReplicaId(*id);
}

int32_t ReplicationGetGroup(ScriptObject* self)
{
    return GetNativeReceiver<NetworkReplicator>(self)->GetMessageGroup();
}

void ReplicationSetGroup(ScriptObject* self, int32_t group)
{
    GetNativeReceiver<NetworkReplicator>(self)->SetGroup(group);
}

uint8_t ReplicationSetScope(ScriptObject* self, const ScriptNetworkPlayer* player, uint8_t relevant)
{
    NetworkReplicator* replicator = GetNativeReceiver<NetworkReplicator>(self);
    return ScriptBoolResult(replicator->SetPlayerRelevance(player->id, ScriptBoolArgument(relevant)));
}

// ---- replica ids ----

void NetworkReplicaIdUnassigned(ReplicaId* out)
{
    *out = ReplicaId{0, 0, 0};
}

uint8_t NetworkReplicaIdIsMine(const ReplicaId* id)
{
    return ScriptBoolResult(PrimaryManager().IsReplicaIdMine(*id));
}

void NetworkReplicaIdOwner(const ReplicaId* id, ScriptNetworkPlayer* out)
{
    out->id = PrimaryManager().GetReplicaIdOwner(*id);
}

uint8_t NetworkReplicaIdEquals(const ReplicaId* a, const ReplicaId* b)
{
    return ScriptBoolResult(a->prefix == b->prefix && a->number == b->number && a->kind == b->kind);
}

ScriptObject* NetworkReplicaIdText(const ReplicaId* id)
{
    return ScriptStringResult(id->ToText());
}

// ---- the network manager ----

int32_t NetworkGetPlayerPort(int32_t player)
{
    return PrimaryManager().GetPlayerPort(player);
}

int32_t NetworkGetExternalPort()
{
    return PrimaryManager().GetExternalPort();
}

int32_t NetworkGetInternalPort()
{
    return PrimaryManager().GetListenPort();
}

ScriptObject* NetworkFindReplicator(const ReplicaId* id)
{
    auto* replicator = dynamic_cast<NetworkReplicator*>(PrimaryManager().FindReplicator(*id));
    return ScriptObjectResult(replicator);
}

int32_t NetworkInitializeServer(int32_t connections, int32_t port, uint8_t useNat)
{
    return PrimaryManager().StartServer(connections, port, ScriptBoolArgument(useNat));
}

int32_t NetworkInitializeServerWithoutNat(int32_t connections, int32_t port)
{
    return PrimaryManager().StartServer(connections, port, false);
}

int32_t NetworkGetDebugLevel()
{
    return PrimaryManager().GetDebugLevel();
}

void NetworkSetDebugLevel(int32_t level)
{
    PrimaryManager().SetDebugLevel(level);
}

void NetworkInitializeSecurity()
{
    PrimaryManager().EnableSecurity();
}

void NetworkDisconnect(int32_t timeoutMs)
{
    PrimaryManager().Disconnect(timeoutMs, true);
}

void NetworkCloseConnection(const ScriptNetworkPlayer* player, uint8_t sendNotification)
{
    PrimaryManager().DropPlayer(player->id, ScriptBoolArgument(sendNotification));
}

int32_t NetworkGetOwnPlayerId()
{
    return PrimaryManager().GetOwnPlayerId();
}

void NetworkAllocateReplicaId(ReplicaId* out)
{
    *out = PrimaryManager().AllocateReplicaId();
}

void NetworkDestroyByReplicaId(const ReplicaId* id)
{
    PrimaryManager().DestroyByReplicaId(*id);
}

void NetworkDestroyPlayerObjects(const ScriptNetworkPlayer* player)
{
    PrimaryManager().DestroyObjectsOfPlayer(player->id);
}

void NetworkRemoveCalls(const ScriptNetworkPlayer* player, const ReplicaId* id, uint32_t groupMask)
{
    PrimaryManager().DropBufferedCalls(player->id, *id, groupMask);
}

uint8_t NetworkIsServer()
{
    return ScriptBoolResult(PrimaryManager().GetRole() == kRoleServer);
}

uint8_t NetworkIsClient()
{
    return ScriptBoolResult(PrimaryManager().GetRole() == kRoleClient);
}

int32_t NetworkGetPeerType()
{
    switch (PrimaryManager().GetRole())
    {
    case kRoleClient:
        return 1;
    case kRoleServer:
        return 2;
    default:
        return 0;
    }
}

void NetworkSetLevelPrefix(int32_t prefix)
{
    PrimaryManager().SetSceneIdPrefix(prefix);
}

int32_t NetworkGetPlayerPing(const ScriptNetworkPlayer* player)
{
    return PrimaryManager().GetPlayerPing(player->id);
}

float NetworkGetSendRate()
{
    return PrimaryManager().GetReplicationRate();
}

void NetworkSetSendRate(float rate)
{
    PrimaryManager().SetReplicationRate(rate);
}

uint8_t NetworkGetMessageQueueRunning()
{
    return ScriptBoolResult(PrimaryManager().GetProcessMessages());
}

void NetworkSetMessageQueueRunning(uint8_t running)
{
    PrimaryManager().SetProcessMessages(ScriptBoolArgument(running));
}

void NetworkSetReceivingEnabled(const ScriptNetworkPlayer* player, int32_t group, uint8_t enabled)
{
    PrimaryManager().SetGroupReceivedFrom(player->id, group, ScriptBoolArgument(enabled));
}

void NetworkSetGroupSendingEnabled(int32_t group, uint8_t enabled)
{
    PrimaryManager().SetGroupSending(group, ScriptBoolArgument(enabled));
}

void NetworkSetSendingEnabled(const ScriptNetworkPlayer* player, int32_t group, uint8_t enabled)
{
    PrimaryManager().SetGroupSentTo(player->id, group, ScriptBoolArgument(enabled));
}

void NetworkGetTime(double* seconds)
{
    *seconds = PrimaryManager().GetLibraryTimeSeconds();
}

int32_t NetworkGetMinimumAllocatableIds()
{
    return PrimaryManager().GetMinimumFreeReplicaIds();
}

void NetworkSetMinimumAllocatableIds(int32_t count)
{
    PrimaryManager().SetMinimumFreeReplicaIds(count);
}

uint8_t NetworkGetUseNat()
{
    return ScriptBoolResult(PrimaryManager().IsNatEnabled());
}

void NetworkSetUseNat(uint8_t on)
{
    PrimaryManager().SetNatEnabled(ScriptBoolArgument(on));
}

ScriptObject* NetworkGetNatFacilitatorIp()
{
    return AddressIpText(PrimaryManager().GetNatServiceAddress());
}

void NetworkSetNatFacilitatorIp(ScriptObject* ip)
{
    NetworkManager& manager = PrimaryManager();
    SystemAddress address = manager.GetNatServiceAddress();
    if (ParseAddressIp(ip, address, "NAT facilitator"))
        manager.SetNatServiceAddress(address);
}

int32_t NetworkGetNatFacilitatorPort()
{
    return PrimaryManager().GetNatServiceAddress().port;
}

void NetworkSetNatFacilitatorPort(int32_t port)
{
    NetworkManager& manager = PrimaryManager();
    SystemAddress address = manager.GetNatServiceAddress();
    address.port = PortArg(port);
    manager.SetNatServiceAddress(address);
}

int32_t NetworkTestConnection(uint8_t force)
{
    return PrimaryManager().TestReachability(false, ScriptBoolArgument(force));
}

int32_t NetworkTestConnectionThroughNat(uint8_t force)
{
    return PrimaryManager().TestReachability(true, ScriptBoolArgument(force));
}

ScriptObject* NetworkGetConnectionTesterIp()
{
    return AddressIpText(PrimaryManager().GetReachabilityServiceAddress());
}

void NetworkSetConnectionTesterIp(ScriptObject* ip)
{
    NetworkManager& manager = PrimaryManager();
    SystemAddress address = manager.GetReachabilityServiceAddress();
    if (ParseAddressIp(ip, address, "connection tester"))
        manager.SetReachabilityService(address);
}

int32_t NetworkGetConnectionTesterPort()
{
    return PrimaryManager().GetReachabilityServiceAddress().port;
}

void NetworkSetConnectionTesterPort(int32_t port)
{
    NetworkManager& manager = PrimaryManager();
    SystemAddress address = manager.GetReachabilityServiceAddress();
    address.port = PortArg(port);
    manager.SetReachabilityService(address);
}

uint8_t NetworkHasPublicAddress()
{
    return ScriptBoolResult(IsPublicAddress());
}

int32_t NetworkGetMaxConnections()
{
    return PrimaryManager().GetServerConnectionLimit();
}

void NetworkSetMaxConnections(int32_t count)
{
    PrimaryManager().SetConnectionLimit(count);
}

int32_t NetworkGetRelayPort()
{
    return PrimaryManager().GetRelayAddress().port;
}

void NetworkSetRelayPort(int32_t port)
{
    NetworkManager& manager = PrimaryManager();
    SystemAddress address = manager.GetRelayAddress();
    address.port = PortArg(port);
    manager.SetRelayAddress(address);
}

uint8_t NetworkGetUseRelay()
{
    return ScriptBoolResult(PrimaryManager().IsRelayEnabled());
}

void NetworkSetUseRelay(uint8_t on)
{
    PrimaryManager().SetRelayEnabled(ScriptBoolArgument(on));
}

ScriptObject* NetworkGetRelayIp()
{
    return AddressIpText(PrimaryManager().GetRelayAddress());
}

void NetworkSetRelayIp(ScriptObject* ip)
{
    NetworkManager& manager = PrimaryManager();
    SystemAddress address = manager.GetRelayAddress();
    if (ParseAddressIp(ip, address, "relay"))
        manager.SetRelayAddress(address);
}

ScriptObject* NetworkGetConnectedPlayerIds()
{
    NetworkManager& manager = PrimaryManager();
    std::vector<int32_t> ids(size_t(manager.GetPlayerCount()));
    const int32_t count = ids.empty() ? 0 : manager.CopyPlayerIds(ids.data());
    return NewScriptValueArray(FindCoreLibraryClass("Int32"), int32_t(sizeof(int32_t)), ids.data(), uint32_t(count));
}

ScriptObject* NetworkGetPlayerIp(int32_t player)
{
    return ScriptStringResult(PrimaryManager().GetPlayerAddressText(player));
}

ScriptObject* NetworkGetExternalIp()
{
    return AddressIpText(PrimaryManager().GetPeer().GetExternalAddress(kUnassignedSystemAddress));
}

ScriptObject* NetworkGetLocalIp()
{
    return ScriptStringResult(GetLocalAddressText());
}

ScriptObject* NetworkGetPlayerGuid(int32_t player)
{
    return ScriptStringResult(PrimaryManager().GetPlayerGuidText(player));
}

ScriptObject* NetworkGetOwnGuid()
{
    return ScriptStringResult(PrimaryManager().GetPeer().GetGuid().ToText());
}

ScriptObject* NetworkGetIncomingPassword()
{
    return ScriptStringResult(PrimaryManager().ReadPeerPassword());
}

void NetworkSetIncomingPassword(ScriptObject* password)
{
    PrimaryManager().SetIncomingPassword(TextArg(password));
}

ScriptObject* NetworkGetRelayPassword()
{
    return ScriptStringResult(PrimaryManager().GetRelayPassword());
}

void NetworkSetRelayPassword(ScriptObject* password)
{
    PrimaryManager().SetRelayPassword(TextArg(password));
}

int32_t NetworkConnect(ScriptObject* ip, int32_t remotePort, int32_t localPort, ScriptObject* password)
{
    return PrimaryManager().Connect(TextArg(ip), remotePort, localPort, TextArg(password));
}

int32_t NetworkConnectByGuid(ScriptObject* guid, ScriptObject* password)
{
    const String text = TextArg(guid);
    PeerGuid parsed;
    if (!parsed.FromText(text.c_str()))
    {
        NetLogError("\"%s\" is not a unique id (decimal digits of 64 bits): nothing is connected", text.c_str());
        return -1;
    }
    return PrimaryManager().ConnectByGuid(parsed, 0, TextArg(password));
}

int32_t NetworkConnectToAny(ScriptObject* ips, int32_t remotePort, int32_t localPort, ScriptObject* password)
{
    std::vector<String> hosts;
    const uint32_t count = ips ? GetScriptArrayLength(ips) : 0;
    for (uint32_t i = 0; i < count; ++i)
        hosts.push_back(TextArg(GetScriptArrayElementRef(ips, i)));
    return PrimaryManager().ConnectToAny(hosts, remotePort, localPort, TextArg(password));
}

ScriptObject* NetworkInstantiate(ScriptObject* prefab, const Vector3* position, const Quaternion* rotation,
                                 int32_t group)
{
    SceneObject* source = GetNativeArgument<SceneObject>(prefab);
    if (!source)
        RaiseNullReference();
    return ScriptObjectResult(PrimaryManager().SpawnReplicated(source, *position, *rotation, group));
}

int32_t NetworkGetReserved()
{
    return 0;
}

// ---- the host registry ----

int32_t HostRegistryGetPort()
{
    return Registry().GetRegistryAddress().port;
}

void HostRegistrySetPort(int32_t port)
{
    Registry().SetRegistryPort(PortArg(port));
}

ScriptObject* HostRegistryGetIp()
{
    return ScriptStringResult(Registry().GetRegistryAddressText());
}

void HostRegistrySetIp(ScriptObject* ip)
{
    Registry().SetRegistryAddressText(TextArg(ip));
}

void HostRegistryPoll()
{
    Registry().PollHostList();
}

void HostRegistryClear()
{
    Registry().ClearHosts();
}

int32_t HostRegistryGetUpdateRate()
{
    return Registry().GetRefreshInterval();
}

void HostRegistrySetUpdateRate(int32_t seconds)
{
    Registry().SetRefreshInterval(seconds);
}

uint8_t HostRegistryGetDedicatedServer()
{
    return ScriptBoolResult(Registry().GetExcludeHostFromCounts());
}

void HostRegistrySetDedicatedServer(uint8_t on)
{
    Registry().SetExcludeHostFromCounts(ScriptBoolArgument(on));
}

void HostRegistryRequestHostList(ScriptObject* gameType)
{
    Registry().QueryHosts(TextArg(gameType));
}

void HostRegistryRegisterHost(ScriptObject* gameType, ScriptObject* gameName, ScriptObject* comment)
{
    Registry().AnnounceHost(TextArg(gameType), TextArg(gameName), TextArg(comment));
}

namespace
{

// The host entry's ten fields, in the order of a host record.
constexpr const char* kHostEntryFields[10] = {"useNat",     "gameType", "gameName", "connectedPlayers",
                                              "playerLimit", "ip",       "port",     "passwordProtected",
                                              "comment",    "guid"};

void StoreInt(ScriptObject* object, uint32_t offset, int32_t value)
{
    std::memcpy(reinterpret_cast<char*>(object) + offset, &value, sizeof value);
}

} // namespace

ScriptObject* HostRegistryGetHostList()
{
    std::vector<HostRecord> hosts;
    Registry().CopyHosts(hosts);
    ScriptClass* entryClass = CoreScriptClasses().HostListEntryClass;
    if (!entryClass)
        return nullptr;
    ScriptObject* array = NewScriptArray(entryClass, kScriptReferenceSize, uint32_t(hosts.size()));
    if (!array || hosts.empty())
        return array;
    uint32_t offsets[10] = {};
    bool found = true;
    for (int i = 0; i < 10; ++i)
        offsets[i] = FindScriptFieldOffset(entryClass, kHostEntryFields[i], found);
    if (!found)
    {
        NetLogError("The host entry class lacks one of its fields: the host list is left empty");
        return array;
    }
    for (uint32_t i = 0; i < hosts.size(); ++i)
    {
        const HostRecord& host = hosts[i];
        ScriptObject* entry = NewScriptObject(entryClass);
        if (!entry)
            break;
        SetScriptArrayElementRef(array, i, entry);
        StoreInt(entry, offsets[0], host.natPunch);
        SetScriptObjectFieldRef(entry, offsets[1], ScriptStringResult(host.category));
        SetScriptObjectFieldRef(entry, offsets[2], ScriptStringResult(host.title));
        StoreInt(entry, offsets[3], host.playerCount);
        StoreInt(entry, offsets[4], host.maxPlayers);
        SetScriptObjectFieldRef(entry, offsets[5], NewScriptStringArray(host.addresses));
        StoreInt(entry, offsets[6], host.port);
        StoreInt(entry, offsets[7], host.hasPassword);
        SetScriptObjectFieldRef(entry, offsets[8], ScriptStringResult(host.description));
        SetScriptObjectFieldRef(entry, offsets[9], ScriptStringResult(host.hostGuid));
    }
    return array;
}

namespace
{

#define NETWORK_BINDINGS(X)                                                                                        \
    X("GannetCore.Networking.ReplicationComponent::INTERNAL_CallRemote", ReplicationCallRemote)                   \
    X("GannetCore.Networking.ReplicationComponent::INTERNAL_CallRemoteOnPlayer", ReplicationCallRemoteOnPlayer)   \
    X("GannetCore.Networking.ReplicationComponent::INTERNAL_get_observed", ReplicationGetObserved)                \
    X("GannetCore.Networking.ReplicationComponent::INTERNAL_set_observed", ReplicationSetObserved)                \
    X("GannetCore.Networking.ReplicationComponent::INTERNAL_get_mode", ReplicationGetMode)                        \
    X("GannetCore.Networking.ReplicationComponent::INTERNAL_set_mode", ReplicationSetMode)                        \
    X("GannetCore.Networking.ReplicationComponent::INTERNAL_GetReplicaId", ReplicationGetReplicaId)               \
    X("GannetCore.Networking.ReplicationComponent::INTERNAL_SetReplicaId", ReplicationSetReplicaId)               \
    X("GannetCore.Networking.ReplicationComponent::INTERNAL_get_group", ReplicationGetGroup)                      \
    X("GannetCore.Networking.ReplicationComponent::INTERNAL_SetGroup", ReplicationSetGroup)                       \
    X("GannetCore.Networking.ReplicationComponent::INTERNAL_SetScope", ReplicationSetScope)                       \
    X("GannetCore.Networking.NetworkStream::INTERNAL_get_isReading", NetworkStreamIsReading)                      \
    X("GannetCore.Networking.NetworkStream::INTERNAL_get_isWriting", NetworkStreamIsWriting)                      \
    X("GannetCore.Networking.NetworkStream::INTERNAL_SerializeBool", NetworkStreamSerializeBool)                  \
    X("GannetCore.Networking.NetworkStream::INTERNAL_SerializeChar", NetworkStreamSerializeChar)                  \
    X("GannetCore.Networking.NetworkStream::INTERNAL_SerializeShort", NetworkStreamSerializeShort)                \
    X("GannetCore.Networking.NetworkStream::INTERNAL_SerializeInt", NetworkStreamSerializeInt)                    \
    X("GannetCore.Networking.NetworkStream::INTERNAL_SerializeFloat", NetworkStreamSerializeFloat)                \
    X("GannetCore.Networking.NetworkStream::INTERNAL_SerializeVector3", NetworkStreamSerializeVector3)            \
    X("GannetCore.Networking.NetworkStream::INTERNAL_SerializeQuaternion", NetworkStreamSerializeQuaternion)      \
    X("GannetCore.Networking.NetworkStream::INTERNAL_SerializeReplicaId", NetworkStreamSerializeReplicaId)        \
    X("GannetCore.Networking.NetworkStream::INTERNAL_SerializeString", NetworkStreamSerializeString)              \
    X("GannetCore.Networking.NetworkReplicaId::INTERNAL_get_unassigned", NetworkReplicaIdUnassigned)              \
    X("GannetCore.Networking.NetworkReplicaId::INTERNAL_IsMine", NetworkReplicaIdIsMine)                          \
    X("GannetCore.Networking.NetworkReplicaId::INTERNAL_GetOwner", NetworkReplicaIdOwner)                         \
    X("GannetCore.Networking.NetworkReplicaId::INTERNAL_Equals", NetworkReplicaIdEquals)                          \
    X("GannetCore.Networking.NetworkReplicaId::INTERNAL_ToText", NetworkReplicaIdText)                            \
    X("GannetCore.Networking.Network::INTERNAL_GetPlayerPort", NetworkGetPlayerPort)                              \
    X("GannetCore.Networking.Network::INTERNAL_get_externalPort", NetworkGetExternalPort)                         \
    X("GannetCore.Networking.Network::INTERNAL_get_internalPort", NetworkGetInternalPort)                         \
    X("GannetCore.Networking.Network::INTERNAL_FindReplicator", NetworkFindReplicator)                            \
    X("GannetCore.Networking.Network::INTERNAL_InitializeServer", NetworkInitializeServer)                        \
    X("GannetCore.Networking.Network::INTERNAL_InitializeServerWithoutNat", NetworkInitializeServerWithoutNat)    \
    X("GannetCore.Networking.Network::INTERNAL_get_debugLevel", NetworkGetDebugLevel)                             \
    X("GannetCore.Networking.Network::INTERNAL_set_debugLevel", NetworkSetDebugLevel)                             \
    X("GannetCore.Networking.Network::INTERNAL_InitializeSecurity", NetworkInitializeSecurity)                    \
    X("GannetCore.Networking.Network::INTERNAL_Disconnect", NetworkDisconnect)                                    \
    X("GannetCore.Networking.Network::INTERNAL_CloseConnection", NetworkCloseConnection)                          \
    X("GannetCore.Networking.Network::INTERNAL_get_ownPlayerId", NetworkGetOwnPlayerId)                           \
    X("GannetCore.Networking.Network::INTERNAL_AllocateReplicaId", NetworkAllocateReplicaId)                      \
    X("GannetCore.Networking.Network::INTERNAL_DestroyByReplicaId", NetworkDestroyByReplicaId)                    \
    X("GannetCore.Networking.Network::INTERNAL_DestroyPlayerObjects", NetworkDestroyPlayerObjects)                \
    X("GannetCore.Networking.Network::INTERNAL_RemoveCalls", NetworkRemoveCalls)                                  \
    X("GannetCore.Networking.Network::INTERNAL_get_isServer", NetworkIsServer)                                    \
    X("GannetCore.Networking.Network::INTERNAL_get_isClient", NetworkIsClient)                                    \
    X("GannetCore.Networking.Network::INTERNAL_get_peerType", NetworkGetPeerType)                                 \
    X("GannetCore.Networking.Network::INTERNAL_SetLevelPrefix", NetworkSetLevelPrefix)                            \
    X("GannetCore.Networking.Network::INTERNAL_GetPlayerPing", NetworkGetPlayerPing)                              \
    X("GannetCore.Networking.Network::INTERNAL_get_sendRate", NetworkGetSendRate)                                 \
    X("GannetCore.Networking.Network::INTERNAL_set_sendRate", NetworkSetSendRate)                                 \
    X("GannetCore.Networking.Network::INTERNAL_get_isMessageQueueRunning", NetworkGetMessageQueueRunning)         \
    X("GannetCore.Networking.Network::INTERNAL_set_isMessageQueueRunning", NetworkSetMessageQueueRunning)         \
    X("GannetCore.Networking.Network::INTERNAL_SetReceivingEnabled", NetworkSetReceivingEnabled)                  \
    X("GannetCore.Networking.Network::INTERNAL_SetGroupSendingEnabled", NetworkSetGroupSendingEnabled)            \
    X("GannetCore.Networking.Network::INTERNAL_SetSendingEnabled", NetworkSetSendingEnabled)                      \
    X("GannetCore.Networking.Network::INTERNAL_GetTime", NetworkGetTime)                                          \
    X("GannetCore.Networking.Network::INTERNAL_get_minimumAllocatableReplicaIds", NetworkGetMinimumAllocatableIds) \
    X("GannetCore.Networking.Network::INTERNAL_set_minimumAllocatableReplicaIds", NetworkSetMinimumAllocatableIds) \
    X("GannetCore.Networking.Network::INTERNAL_get_useNat", NetworkGetUseNat)                                     \
    X("GannetCore.Networking.Network::INTERNAL_set_useNat", NetworkSetUseNat)                                     \
    X("GannetCore.Networking.Network::INTERNAL_get_natFacilitatorIP", NetworkGetNatFacilitatorIp)                 \
    X("GannetCore.Networking.Network::INTERNAL_set_natFacilitatorIP", NetworkSetNatFacilitatorIp)                 \
    X("GannetCore.Networking.Network::INTERNAL_get_natFacilitatorPort", NetworkGetNatFacilitatorPort)             \
    X("GannetCore.Networking.Network::INTERNAL_set_natFacilitatorPort", NetworkSetNatFacilitatorPort)             \
    X("GannetCore.Networking.Network::INTERNAL_TestConnection", NetworkTestConnection)                            \
    X("GannetCore.Networking.Network::INTERNAL_TestConnectionThroughNat", NetworkTestConnectionThroughNat)        \
    X("GannetCore.Networking.Network::INTERNAL_get_connectionTesterIP", NetworkGetConnectionTesterIp)             \
    X("GannetCore.Networking.Network::INTERNAL_set_connectionTesterIP", NetworkSetConnectionTesterIp)             \
    X("GannetCore.Networking.Network::INTERNAL_get_connectionTesterPort", NetworkGetConnectionTesterPort)         \
    X("GannetCore.Networking.Network::INTERNAL_set_connectionTesterPort", NetworkSetConnectionTesterPort)         \
    X("GannetCore.Networking.Network::INTERNAL_HasPublicAddress", NetworkHasPublicAddress)                        \
    X("GannetCore.Networking.Network::INTERNAL_get_maxConnections", NetworkGetMaxConnections)                     \
    X("GannetCore.Networking.Network::INTERNAL_set_maxConnections", NetworkSetMaxConnections)                     \
    X("GannetCore.Networking.Network::INTERNAL_get_relayPort", NetworkGetRelayPort)                               \
    X("GannetCore.Networking.Network::INTERNAL_set_relayPort", NetworkSetRelayPort)                               \
    X("GannetCore.Networking.Network::INTERNAL_get_useRelay", NetworkGetUseRelay)                                 \
    X("GannetCore.Networking.Network::INTERNAL_set_useRelay", NetworkSetUseRelay)                                 \
    X("GannetCore.Networking.Network::INTERNAL_get_relayIP", NetworkGetRelayIp)                                   \
    X("GannetCore.Networking.Network::INTERNAL_set_relayIP", NetworkSetRelayIp)                                   \
    X("GannetCore.Networking.Network::INTERNAL_get_connectedPlayerIds", NetworkGetConnectedPlayerIds)             \
    X("GannetCore.Networking.Network::INTERNAL_GetPlayerIP", NetworkGetPlayerIp)                                  \
    X("GannetCore.Networking.Network::INTERNAL_get_externalIP", NetworkGetExternalIp)                             \
    X("GannetCore.Networking.Network::INTERNAL_get_localIP", NetworkGetLocalIp)                                   \
    X("GannetCore.Networking.Network::INTERNAL_GetPlayerGuid", NetworkGetPlayerGuid)                              \
    X("GannetCore.Networking.Network::INTERNAL_get_ownGuid", NetworkGetOwnGuid)                                   \
    X("GannetCore.Networking.Network::INTERNAL_get_incomingPassword", NetworkGetIncomingPassword)                 \
    X("GannetCore.Networking.Network::INTERNAL_set_incomingPassword", NetworkSetIncomingPassword)                 \
    X("GannetCore.Networking.Network::INTERNAL_get_relayPassword", NetworkGetRelayPassword)                       \
    X("GannetCore.Networking.Network::INTERNAL_set_relayPassword", NetworkSetRelayPassword)                       \
    X("GannetCore.Networking.Network::INTERNAL_Connect", NetworkConnect)                                          \
    X("GannetCore.Networking.Network::INTERNAL_ConnectByGuid", NetworkConnectByGuid)                              \
    X("GannetCore.Networking.Network::INTERNAL_ConnectToAny", NetworkConnectToAny)                                \
    X("GannetCore.Networking.Network::INTERNAL_Instantiate", NetworkInstantiate)                                  \
    X("GannetCore.Networking.Network::INTERNAL_get_reserved", NetworkGetReserved)                                 \
    X("GannetCore.Networking.HostRegistry::INTERNAL_get_port", HostRegistryGetPort)                               \
    X("GannetCore.Networking.HostRegistry::INTERNAL_set_port", HostRegistrySetPort)                               \
    X("GannetCore.Networking.HostRegistry::INTERNAL_get_ipAddress", HostRegistryGetIp)                            \
    X("GannetCore.Networking.HostRegistry::INTERNAL_set_ipAddress", HostRegistrySetIp)                            \
    X("GannetCore.Networking.HostRegistry::INTERNAL_PollHostList", HostRegistryPoll)                              \
    X("GannetCore.Networking.HostRegistry::INTERNAL_ClearHostList", HostRegistryClear)                            \
    X("GannetCore.Networking.HostRegistry::INTERNAL_get_updateRate", HostRegistryGetUpdateRate)                   \
    X("GannetCore.Networking.HostRegistry::INTERNAL_set_updateRate", HostRegistrySetUpdateRate)                   \
    X("GannetCore.Networking.HostRegistry::INTERNAL_get_dedicatedServer", HostRegistryGetDedicatedServer)         \
    X("GannetCore.Networking.HostRegistry::INTERNAL_set_dedicatedServer", HostRegistrySetDedicatedServer)         \
    X("GannetCore.Networking.HostRegistry::INTERNAL_RequestHostList", HostRegistryRequestHostList)                \
    X("GannetCore.Networking.HostRegistry::INTERNAL_RegisterHost", HostRegistryRegisterHost)                      \
    X("GannetCore.Networking.HostRegistry::INTERNAL_GetHostList", HostRegistryGetHostList)

#define NETWORK_BINDING_NAME(name, function) name,
#define NETWORK_BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kNetworkNames[] = {NETWORK_BINDINGS(NETWORK_BINDING_NAME) nullptr};
const void* const kNetworkFunctions[] = {NETWORK_BINDINGS(NETWORK_BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kNetworkBindings = {kNetworkNames, kNetworkFunctions};

void RegisterNetworkBindings()
{
    RegisterScriptBindingTable(kNetworkBindings);
}
