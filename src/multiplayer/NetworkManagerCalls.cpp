// Putting finished remote calls on the wire: to players, one player, or the
// calls kept for a player who joins late, directly or through the relay.
#include "multiplayer/NetworkLog.h"
#include "multiplayer/NetworkManager.h"
#include "multiplayer/RemoteCalls.h"

#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptExceptionLog.h"

#include "object/Entity.h"
#include "object/TransformBase.h"
#include "object/managed/ScriptMemberLookup.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptClassRecord.h"

namespace
{

constexpr const char* kSpawnNotificationCaller = "the spawn notification";

// The method takes nothing or the call information.
void InvokeSpawnNotification(ScriptComponent* script, ScriptMethodRef method, const RemoteCallInfo& info)
{
    // A null signature counts as no parameters and takes the plain InvokeMethod path, so only
    // methods with at least one parameter have their types examined.
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    ScriptSignature* signature = api.GetMethodSignature(method.method);
    const uint32_t count = signature ? api.GetParameterCount(signature) : 0;
    if (count == 0)
    {
        script->InvokeMethod(method, nullptr);
        return;
    }
    void* iterator = nullptr;
    ScriptType* type = api.NextParameterType(signature, &iterator);
    // The parameter must be exactly the call information struct, because the argument below is
    // passed as a raw pointer to that layout. A method with another type or a second parameter
    // would read memory that was never prepared for it.
    if (count != 1 || !type || api.ClassOfType(type) != CoreScriptClasses().RemoteCallInfoStruct)
    {
        NetLogErrorFor(script, "The spawn notification of %s takes parameters other than the call information",
                       GetScriptClassName(script->GetScriptClass()));
        return;
    }
    // The struct and the argument array live on this stack frame, so their addresses are valid
    // only until InvokeMethod returns.
    ScriptRemoteCallInfo managed{info.timestamp, info.sender, info.replicaId};
    void* arguments[1] = {&managed};
    ScriptObject* target = script->GetScriptObject();
    ScriptObject* exception = nullptr;
    ScriptObject* result = api.InvokeMethod(method.method, target, arguments, &exception);
    // The exception decides first. A result counts only when nothing was thrown, and it goes to
    // StartCoroutineFromResult so that a notification can also run as a coroutine.
    if (exception)
        LogScriptException(exception, script->GetInstanceId(), kSpawnNotificationCaller);
    else if (result)
        script->StartCoroutineFromResult(method, result);
}

uint32_t CallGroupBit(int32_t group)
{
    // Masking keeps the shift below 32, since a larger one is undefined. Groups therefore repeat
    // every 32: group 33 gives 33 & 31 = 1 and shares bit 2 with group 1.
    return 1u << (uint32_t(group) & 31u);
}

} // namespace

// Each qualifying player gets a separate send, and a failed one is logged without stopping the
// rest.
void NetworkManager::SendCallToPlayers(const char* name, const BitStream& arguments, Priority priority,
                                       const SystemAddress& excluded, uint64_t* timestamp, int32_t group)
{
    for (const PlayerRecord& player : m_Players)
    {
        // RemovePlayer sets the disconnecting mark before it raises PeerLeft, so a call sent while
        // that event is handled skips the player who is leaving.
        if (player.address == excluded || !IsGroupSentTo(player.address, group) || player.disconnecting)
            continue;
        uint64_t ownStamp = 0;
        // A caller's timestamp is overwritten for every player sent to and stays untouched when
        // nobody qualifies. Without one, a local variable takes its place.
        uint64_t* stamp = timestamp ? timestamp : &ownStamp;
        *stamp = GetLibraryTime();
        // A relayed call is addressed to the relay, with the prefix id and the player's address
        // naming the final receiver. A direct call has prefix 0 and an unassigned address there.
        const bool sent =
            player.viaRelay
                ? m_Peer->RemoteCall(name, arguments.GetData(), arguments.GetBitsUsed(), priority,
                                     Reliability::ReliableOrdered, 0, m_RelayAddress, false, kIdRelayToClient,
                                     player.address, stamp)
                : m_Peer->RemoteCall(name, arguments.GetData(), arguments.GetBitsUsed(), priority,
                                     Reliability::ReliableOrdered, 0, player.address, false, 0,
                                     kUnassignedSystemAddress, stamp);
        if (!sent)
            NetLogError("The remote call %s to player %d could not be sent", name, player.playerId);
    }
}

// The role decides how the relay is used. A client goes by m_RelayEnabled, because OnJoinAccepted
// does not set viaRelay on the server's record, while a server goes by the flag AcceptPlayer sets
// for each player.
void NetworkManager::SendCallToPlayerRecord(const char* name, const PlayerRecord& player, const BitStream& arguments,
                                            int32_t group)
{
    // The groups tested are those of the record itself. A cleared bit drops the call silently, as
    // a choice and not as an error.
    if (!(player.sendGroups & CallGroupBit(group)))
        return;
    uint64_t timestamp = GetLibraryTime();
    uint8_t prefix = 0;
    SystemAddress target = player.address;
    if (m_Role == kRoleClient && m_RelayEnabled)
    {
        NetLogFull("The remote call %s goes to the server through the relay", name);
        prefix = kIdRelayToServer;
        target = m_RelayAddress;
    }
    else if (m_Role == kRoleServer && player.viaRelay)
    {
        NetLogFull("The remote call %s goes to player %d through the relay", name, player.playerId);
        prefix = kIdRelayToClient;
        target = m_RelayAddress;
    }
    if (!m_Peer->RemoteCall(name, arguments.GetData(), arguments.GetBitsUsed(), Priority::High,
                            Reliability::ReliableOrdered, 0, target, false, prefix,
                            prefix ? player.address : kUnassignedSystemAddress, &timestamp))
        NetLogError("The remote call %s to player %d could not be sent", name, player.playerId);
}

// The id is resolved to a record first, and an unknown id is logged and sends nothing. The route
// depends on the record's viaRelay alone, and no group is tested.
void NetworkManager::SendCallToPlayerId(const char* name, const BitStream& arguments, int32_t playerId)
{
    const PlayerRecord* player = FindPlayer(playerId);
    if (!player)
    {
        NetLogError("The remote call %s cannot go to player %d: no such player", name, playerId);
        return;
    }
    uint64_t timestamp = GetLibraryTime();
    bool sent;
    if (player->viaRelay)
    {
        NetLogFull("The remote call %s goes to player %d through the relay", name, playerId);
        sent = m_Peer->RemoteCall(name, arguments.GetData(), arguments.GetBitsUsed(), Priority::High,
                                  Reliability::ReliableOrdered, 0, m_RelayAddress, false, kIdRelayToClient,
                                  player->address, &timestamp);
    }
    else
        sent = m_Peer->RemoteCall(name, arguments.GetData(), arguments.GetBitsUsed(), Priority::High,
                                  Reliability::ReliableOrdered, 0, player->address, false, 0,
                                  kUnassignedSystemAddress, &timestamp);
    if (!sent)
        NetLogError("The remote call %s to player %d could not be sent", name, playerId);
}

// AcceptPlayer runs this after sending the join answer, so the newcomer is told its id before the
// old calls go out. They are sent in stored order, and a failure does not hold back the later
// ones.
void NetworkManager::ReplayBufferedCalls(const PlayerRecord& player)
{
    for (const BufferedCall& call : m_BufferedCalls)
    {
        // Each replayed call carries the time of the replay, not of the original call.
        uint64_t timestamp = GetLibraryTime();
        // The buffer holds whole bytes, so the length in bits is a multiple of 8: 5 stored bytes
        // go out as 40 bits.
        const bool sent =
            player.viaRelay
                ? m_Peer->RemoteCall(call.name.c_str(), call.data.data(), uint32_t(call.data.size() * 8), Priority::High,
                                     Reliability::ReliableOrdered, 0, m_RelayAddress, false, kIdRelayToClient,
                                     player.address, &timestamp)
                : m_Peer->RemoteCall(call.name.c_str(), call.data.data(), uint32_t(call.data.size() * 8), Priority::High,
                                     Reliability::ReliableOrdered, 0, player.address, false, 0,
                                     kUnassignedSystemAddress, &timestamp);
        if (!sent)
            NetLogError("The buffered remote call %s to player %d could not be sent", call.name.c_str(),
                        player.playerId);
    }
}

// The walk is depth first: an entity's own scripts are told before those of its children, and a
// null node ends its branch.
void NetworkManager::InvokeOnScriptsOfTree(TransformBase* node, const RemoteCallInfo& info)
{
    if (!node)
        return;
    if (Entity* entity = node->GetEntity())
    {
        // The count is read again on each pass because a notification runs script code, which may
        // change the component list.
        for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
        {
            ScriptComponent* script = AsScriptComponent(entity->GetComponentAtIndex(i));
            if (!script)
                continue;
            ScriptClassRecord* record = script->GetClassRecord();
            // A component without an instance or class record is logged and skipped, so the rest
            // of the tree is still told.
            if (!script->GetScriptObject() || !record)
            {
                NetLogErrorFor(entity, "A script component of \"%s\" has no script instance to tell of its spawn",
                               entity->GetName());
                continue;
            }
            // The lookup result is kept on the class record and shared by all scripts of that
            // class. The separate flag also remembers a failed search, so a class without the
            // method is not searched again at each spawn.
            if (!record->spawnNotificationLookedUp)
            {
                record->spawnNotification =
                    FindScriptMethodByName(record->klass, kSpawnNotificationMethodName, -1, 0);
                record->spawnNotificationLookedUp = 1;
            }
            if (record->spawnNotification.method)
                InvokeSpawnNotification(script, record->spawnNotification, info);
        }
    }
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        InvokeOnScriptsOfTree(node->GetChildTransform(i), info);
}
