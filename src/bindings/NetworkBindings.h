#pragma once

#include "bindings/ScriptBindingSupport.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "multiplayer/ReplicaId.h"

// The network script API: the network manager's statics (the session,
// players, addresses, replica ids and replicated spawning), the host
// registry's statics, the replication component's members and the state
// stream's members. The statics act on the managers of slots 13 and 14; the
// component members and spawning raise the bare null-reference exception for
// a missing receiver or prefab.
extern const ScriptBindingTable kNetworkBindings;
void RegisterNetworkBindings();

// The managed player structure: one player id (-2 stands for this peer).
struct ScriptNetworkPlayer
{
    int32_t id;
};

// False (with an error line) when nothing was sent.
uint8_t ReplicationCallRemote(ScriptObject* self, ScriptObject* name, int32_t mode, ScriptObject* arguments);
uint8_t ReplicationCallRemoteOnPlayer(ScriptObject* self, ScriptObject* name, int32_t player, ScriptObject* arguments);
ScriptObject* ReplicationGetObserved(ScriptObject* self);
void ReplicationSetObserved(ScriptObject* self, ScriptObject* observed);
int32_t ReplicationGetMode(ScriptObject* self);
void ReplicationSetMode(ScriptObject* self, int32_t mode);
void ReplicationGetReplicaId(ScriptObject* self, ReplicaId* out);
void ReplicationSetReplicaId(ScriptObject* self, const ReplicaId* id);
int32_t ReplicationGetGroup(ScriptObject* self);
void ReplicationSetGroup(ScriptObject* self, int32_t group);
uint8_t ReplicationSetScope(ScriptObject* self, const ScriptNetworkPlayer* player, uint8_t relevant);

// ---- replica ids ----
// Three zero words.
void NetworkReplicaIdUnassigned(ReplicaId* out);
uint8_t NetworkReplicaIdIsMine(const ReplicaId* id);
void NetworkReplicaIdOwner(const ReplicaId* id, ScriptNetworkPlayer* out);
// All three words.
uint8_t NetworkReplicaIdEquals(const ReplicaId* a, const ReplicaId* b);
ScriptObject* NetworkReplicaIdText(const ReplicaId* id);

// ---- the network manager ----
int32_t NetworkGetPlayerPort(int32_t player);
int32_t NetworkGetExternalPort();
int32_t NetworkGetInternalPort();
ScriptObject* NetworkFindReplicator(const ReplicaId* id);
int32_t NetworkInitializeServer(int32_t connections, int32_t port, uint8_t useNat);
int32_t NetworkInitializeServerWithoutNat(int32_t connections, int32_t port);
int32_t NetworkGetDebugLevel();
void NetworkSetDebugLevel(int32_t level);
void NetworkInitializeSecurity();
void NetworkDisconnect(int32_t timeoutMs);
void NetworkCloseConnection(const ScriptNetworkPlayer* player, uint8_t sendNotification);
int32_t NetworkGetOwnPlayerId();
void NetworkAllocateReplicaId(ReplicaId* out);
void NetworkDestroyByReplicaId(const ReplicaId* id);
void NetworkDestroyPlayerObjects(const ScriptNetworkPlayer* player);
void NetworkRemoveCalls(const ScriptNetworkPlayer* player, const ReplicaId* id, uint32_t groupMask);
uint8_t NetworkIsServer();
uint8_t NetworkIsClient();
// 0 not running, 1 client, 2 server.
int32_t NetworkGetPeerType();
void NetworkSetLevelPrefix(int32_t prefix);
int32_t NetworkGetPlayerPing(const ScriptNetworkPlayer* player);
float NetworkGetSendRate();
void NetworkSetSendRate(float rate);
uint8_t NetworkGetMessageQueueRunning();
void NetworkSetMessageQueueRunning(uint8_t running);
void NetworkSetReceivingEnabled(const ScriptNetworkPlayer* player, int32_t group, uint8_t enabled);
void NetworkSetGroupSendingEnabled(int32_t group, uint8_t enabled);
void NetworkSetSendingEnabled(const ScriptNetworkPlayer* player, int32_t group, uint8_t enabled);
void NetworkGetTime(double* seconds);
int32_t NetworkGetMinimumAllocatableIds();
void NetworkSetMinimumAllocatableIds(int32_t count);
uint8_t NetworkGetUseNat();
void NetworkSetUseNat(uint8_t on);
ScriptObject* NetworkGetNatFacilitatorIp();
void NetworkSetNatFacilitatorIp(ScriptObject* ip);
int32_t NetworkGetNatFacilitatorPort();
// Keeps the IP.
void NetworkSetNatFacilitatorPort(int32_t port);
int32_t NetworkTestConnection(uint8_t force);
int32_t NetworkTestConnectionThroughNat(uint8_t force);
ScriptObject* NetworkGetConnectionTesterIp();
void NetworkSetConnectionTesterIp(ScriptObject* ip);
int32_t NetworkGetConnectionTesterPort();
// Points the tester at the stored IP and the new port.
void NetworkSetConnectionTesterPort(int32_t port);
uint8_t NetworkHasPublicAddress();
int32_t NetworkGetMaxConnections();
void NetworkSetMaxConnections(int32_t count);
int32_t NetworkGetRelayPort();
void NetworkSetRelayPort(int32_t port);
uint8_t NetworkGetUseRelay();
void NetworkSetUseRelay(uint8_t on);
ScriptObject* NetworkGetRelayIp();
void NetworkSetRelayIp(ScriptObject* ip);
ScriptObject* NetworkGetConnectedPlayerIds();
ScriptObject* NetworkGetPlayerIp(int32_t player);
ScriptObject* NetworkGetExternalIp();
ScriptObject* NetworkGetLocalIp();
ScriptObject* NetworkGetPlayerGuid(int32_t player);
ScriptObject* NetworkGetOwnGuid();
ScriptObject* NetworkGetIncomingPassword();
void NetworkSetIncomingPassword(ScriptObject* password);
ScriptObject* NetworkGetRelayPassword();
void NetworkSetRelayPassword(ScriptObject* password);
int32_t NetworkConnect(ScriptObject* ip, int32_t remotePort, int32_t localPort, ScriptObject* password);
int32_t NetworkConnectByGuid(ScriptObject* guid, ScriptObject* password);
int32_t NetworkConnectToAny(ScriptObject* ips, int32_t remotePort, int32_t localPort, ScriptObject* password);
ScriptObject* NetworkInstantiate(ScriptObject* prefab, const Vector3* position, const Quaternion* rotation,
                                 int32_t group);
int32_t NetworkGetReserved();

// ---- the host registry ----
int32_t HostRegistryGetPort();
void HostRegistrySetPort(int32_t port);
ScriptObject* HostRegistryGetIp();
void HostRegistrySetIp(ScriptObject* ip);
void HostRegistryPoll();
void HostRegistryClear();
int32_t HostRegistryGetUpdateRate();
void HostRegistrySetUpdateRate(int32_t seconds);
uint8_t HostRegistryGetDedicatedServer();
void HostRegistrySetDedicatedServer(uint8_t on);
void HostRegistryRequestHostList(ScriptObject* gameType);
void HostRegistryRegisterHost(ScriptObject* gameType, ScriptObject* gameName, ScriptObject* comment);
// A new array of the core table's host-entry class, one filled entry per host.
ScriptObject* HostRegistryGetHostList();
