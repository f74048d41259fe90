#include "bindings/NetworkBindings.h"

#include "bindings/NetworkStateStreamBindings.h"
#include "multiplayer/NetworkReplicator.h"

uint8_t ReplicationCallRemote(ScriptObject* self, ScriptObject* name, int32_t mode, ScriptObject* arguments)
{
    NetworkReplicator* replicator = GetNativeReceiver<NetworkReplicator>(self);
    const String text = ScriptStringArg(name).AsString();
    return replicator->CallRemote(text.c_str(), mode, arguments) ? 1 : 0;
}

uint8_t ReplicationCallRemoteOnPlayer(ScriptObject* self, ScriptObject* name, int32_t player, ScriptObject* arguments)
{
    NetworkReplicator* replicator = GetNativeReceiver<NetworkReplicator>(self);
    const String text = ScriptStringArg(name).AsString();
    return replicator->CallRemoteOnPlayer(text.c_str(), player, arguments) ? 1 : 0;
}

namespace
{

#define NETWORK_BINDINGS(X)                                                                                        \
    X("GannetCore.Networking.ReplicationComponent::INTERNAL_CallRemote", ReplicationCallRemote)                   \
    X("GannetCore.Networking.ReplicationComponent::INTERNAL_CallRemoteOnPlayer", ReplicationCallRemoteOnPlayer)   \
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
    X("GannetCore.Networking.NetworkStream::INTERNAL_SerializeString", NetworkStreamSerializeString)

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
