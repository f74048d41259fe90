// Scripts' remote calls: checking and encoding the arguments of a call,
// receiving it, decoding the arguments and running the script method.
#include "multiplayer/RemoteCalls.h"

#include "core/log/LogMessage.h"
#include "core/script/ScriptRuntimeApi.h"
#include "multiplayer/NetworkLog.h"
#include "multiplayer/NetworkReplicator.h"
#include "multiplayer/NetworkStateStream.h"
#include "network/peer/StringCompressor.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptExceptionLog.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptObjects.h"
#include "object/managed/ScriptStrings.h"
#include "object/types/TypeRegistry.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptClassRecord.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

void CallErrorLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void CallErrorLine(const char* format, ...)
{
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    LogMessage(line, 0, __FILE__, __LINE__, 1);
}

// What a parameter or an array element of a call is.
enum class CallValueKind : int32_t
{
    Unsupported,
    Boolean,
    Byte,
    Int32,
    Float,
    String,
    Player,
    ReplicaId,
    Vector3,
    Quaternion,
    Array,
    CallInfo,
};

uint32_t CallValueSize(CallValueKind kind)
{
    switch (kind)
    {
    case CallValueKind::Boolean:
    case CallValueKind::Byte:
        return 1;
    case CallValueKind::Int32:
    case CallValueKind::Float:
    case CallValueKind::Player:
        return 4;
    case CallValueKind::ReplicaId:
    case CallValueKind::Vector3:
        return 12;
    case CallValueKind::Quaternion:
        return 16;
    default:
        return 0;
    }
}

CallValueKind StructureKind(ScriptClass* klass)
{
    const CoreScriptClassTable& core = CoreScriptClasses();
    if (!klass)
        return CallValueKind::Unsupported;
    if (klass == core.NetworkPlayerStruct)
        return CallValueKind::Player;
    if (klass == core.NetworkReplicaIdStruct)
        return CallValueKind::ReplicaId;
    if (klass == core.Vector3Class)
        return CallValueKind::Vector3;
    if (klass == core.QuaternionClass)
        return CallValueKind::Quaternion;
    if (klass == core.RemoteCallInfoStruct)
        return CallValueKind::CallInfo;
    return CallValueKind::Unsupported;
}

CallValueKind KindOfElementClass(ScriptClass* klass)
{
    if (!klass)
        return CallValueKind::Unsupported;
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    switch (api.GetTypeKind(api.GetClassType(klass)))
    {
    case kScriptTypeBoolean:
        return CallValueKind::Boolean;
    case kScriptTypeUInt8:
        return CallValueKind::Byte;
    case kScriptTypeInt32:
        return CallValueKind::Int32;
    case kScriptTypeFloat:
        return CallValueKind::Float;
    case kScriptTypeValueType:
    {
        const CallValueKind kind = StructureKind(klass);
        return kind == CallValueKind::CallInfo ? CallValueKind::Unsupported : kind;
    }
    default:
        return CallValueKind::Unsupported;
    }
}

// A parameter's kind; for arrays also the element class and kind.
struct CallParameter
{
    int32_t typeKind = 0;
    CallValueKind kind = CallValueKind::Unsupported;
    ScriptClass* klass = nullptr;
    ScriptClass* elementClass = nullptr;
    CallValueKind elementKind = CallValueKind::Unsupported;
};

CallParameter DescribeParameter(ScriptType* type)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    CallParameter parameter;
    if (!type)
        return parameter;
    parameter.typeKind = api.GetTypeKind(type);
    parameter.klass = api.ClassOfType(type);
    switch (parameter.typeKind)
    {
    case kScriptTypeBoolean:
        parameter.kind = CallValueKind::Boolean;
        break;
    case kScriptTypeInt32:
        parameter.kind = CallValueKind::Int32;
        break;
    case kScriptTypeFloat:
        parameter.kind = CallValueKind::Float;
        break;
    case kScriptTypeString:
        parameter.kind = CallValueKind::String;
        break;
    case kScriptTypeValueType:
        parameter.kind = StructureKind(parameter.klass);
        break;
    case kScriptTypeSingleDimensionArray:
        parameter.elementClass = parameter.klass ? api.GetElementClass(parameter.klass) : nullptr;
        parameter.elementKind = KindOfElementClass(parameter.elementClass);
        if (parameter.elementKind != CallValueKind::Unsupported)
            parameter.kind = CallValueKind::Array;
        break;
    default:
        break;
    }
    return parameter;
}

const char* MethodNameOf(ScriptMethod* method)
{
    const char* name = GetScriptRuntimeApi().GetMethodName(method);
    return name ? name : "";
}

// Where a boxed value's data starts.
uint8_t* BoxedData(ScriptObject* object)
{
    return reinterpret_cast<uint8_t*>(object) + kScriptObjectHeaderSize;
}

// The longest prefix of at most limit bytes that does not split a UTF-8 character.
uint32_t Utf8CutLength(const char* text, uint32_t length, uint32_t limit)
{
    if (length <= limit)
        return length;
    uint32_t cut = limit;
    while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

void WriteCallValue(NetworkStateStream& stream, CallValueKind kind, uint8_t* data)
{
    switch (kind)
    {
    case CallValueKind::Boolean:
    {
        bool value = data[0] != 0;
        stream.TransferBool(value);
        break;
    }
    case CallValueKind::Int32:
    case CallValueKind::Player:
    {
        int32_t value;
        std::memcpy(&value, data, 4);
        stream.TransferInt32(value);
        break;
    }
    case CallValueKind::Float:
    {
        float value;
        std::memcpy(&value, data, 4);
        stream.TransferFloat(value, 0.0f);
        break;
    }
    case CallValueKind::ReplicaId:
    {
        ReplicaId value;
        std::memcpy(&value, data, sizeof value);
        stream.TransferReplicaId(value);
        break;
    }
    case CallValueKind::Vector3:
    {
        Vector3 value;
        std::memcpy(&value, data, sizeof value);
        stream.TransferVector3(value, 0.0f);
        break;
    }
    case CallValueKind::Quaternion:
    {
        Quaternion value;
        std::memcpy(&value, data, sizeof value);
        stream.TransferQuaternion(value, 0.0f);
        break;
    }
    default:
        break;
    }
}

// Reads one fixed-size value into slot; false when the stream is too short.
bool ReadCallValue(BitStream& bits, CallValueKind kind, uint8_t* slot)
{
    NetworkStateStream stream(bits, true);
    switch (kind)
    {
    case CallValueKind::Boolean:
    {
        if (bits.GetUnreadBits() < 1)
            return false;
        bool value = false;
        stream.TransferBool(value);
        slot[0] = value ? 1 : 0;
        return true;
    }
    case CallValueKind::Int32:
    case CallValueKind::Player:
    case CallValueKind::Float:
        if (bits.GetUnreadBits() < 32)
            return false;
        if (kind == CallValueKind::Float)
        {
            float value = 0;
            stream.TransferFloat(value, 0.0f);
            std::memcpy(slot, &value, 4);
        }
        else
        {
            int32_t value = 0;
            stream.TransferInt32(value);
            std::memcpy(slot, &value, 4);
        }
        return true;
    case CallValueKind::ReplicaId:
    {
        ReplicaId value;
        if (!value.Read(bits))
            return false;
        std::memcpy(slot, &value, sizeof value);
        return true;
    }
    case CallValueKind::Vector3:
    {
        if (bits.GetUnreadBits() < 96)
            return false;
        Vector3 value;
        stream.TransferVector3(value, 0.0f);
        std::memcpy(slot, &value, sizeof value);
        return true;
    }
    case CallValueKind::Quaternion:
    {
        if (bits.GetUnreadBits() < 128)
            return false;
        Quaternion value;
        stream.TransferQuaternion(value, 0.0f);
        std::memcpy(slot, &value, sizeof value);
        return true;
    }
    default:
        return false;
    }
}

double SecondsOfCall(const RemoteCallParameters& parameters)
{
    return parameters.hasTimestamp ? double(parameters.timestamp) / 1000.0 : kNoTimestampStateTime;
}

} // namespace

BlockArena::~BlockArena()
{
    Block* block = m_First;
    while (block)
    {
        Block* next = block->next;
        FreeTagged(block->data, block->category);
        FreeTagged(block, kNodeCategory);
        block = next;
    }
}

void BlockArena::AddBlock(uint32_t size)
{
    auto* block = static_cast<Block*>(AllocateTagged(sizeof(Block), kNodeCategory, alignof(Block), __FILE__, __LINE__));
    block->data = static_cast<uint8_t*>(AllocateTagged(size, m_Category, 16, __FILE__, __LINE__));
    block->cursor = 0;
    block->capacity = size;
    block->category = m_Category;
    block->next = nullptr;
    if (m_Current)
        m_Current->next = block;
    else
        m_First = block;
    m_Current = block;
    ++m_BlockCount;
}

void* BlockArena::Allocate(uint32_t size, uint32_t alignment)
{
    const uint32_t wanted = size > m_DefaultSize ? size : m_DefaultSize;
    if (!m_Current)
        AddBlock(wanted);
    auto padding = [&](const Block* block) {
        const uintptr_t at = uintptr_t(block->data) + block->cursor;
        return uint32_t((alignment - (at & (alignment - 1))) & (alignment - 1));
    };
    uint32_t pad = padding(m_Current);
    if (uint64_t(m_Current->cursor) + pad + size > m_Current->capacity)
    {
        AddBlock(wanted + alignment);
        pad = padding(m_Current);
    }
    uint8_t* result = m_Current->data + m_Current->cursor + pad;
    m_Current->cursor += pad + size;
    return result;
}

int32_t FindCallableMethod(SceneObject* component, const char* name, ScriptMethod** method)
{
    *method = nullptr;
    ScriptComponent* script = AsScriptComponent(component);
    if (!script)
    {
        CallErrorLine("The remote call %s cannot look in a component that is not a script", name);
        return -1;
    }
    ScriptClass* klass = script->GetScriptClass();
    if (!klass)
    {
        CallErrorLine("The remote call %s meets a script component of \"%s\" without a script class", name,
                      script->GetEntity() ? script->GetEntity()->GetName() : "");
        return -1;
    }
    const ScriptMethodRef found = FindScriptMethodByName(klass, name, -1, 0);
    if (!found.method)
        return 0;
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    ScriptClass* attribute = CoreScriptClasses().RemoteCallAttribute;
    ScriptAttributes* attributes = api.GetMethodAttributes(found.method);
    const bool marked = attributes && attribute && api.HasAttribute(attributes, attribute);
    if (attributes)
        api.FreeAttributes(attributes);
    if (!marked)
    {
        CallErrorLine("The method %s of %s is not marked as a remote call", name, GetScriptClassName(klass));
        return -1;
    }
    *method = found.method;
    return 1;
}

bool CheckAndWriteCallArguments(ScriptMethod* method, NetworkStateStream& stream, ScriptObject* arguments, bool write)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    const char* name = MethodNameOf(method);
    ScriptSignature* signature = api.GetMethodSignature(method);
    const uint32_t count = arguments ? GetScriptArrayLength(arguments) : 0;
    const uint32_t parameters = signature ? api.GetParameterCount(signature) : 0;
    if (!signature || (parameters != count && parameters != count + 1))
    {
        CallErrorLine("The remote call %s takes %u parameters but was given %u arguments", name, parameters, count);
        return false;
    }
    void* iterator = nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        const CallParameter parameter = DescribeParameter(api.NextParameterType(signature, &iterator));
        ScriptObject* argument = GetScriptArrayElementRef(arguments, i);
        if (!argument)
        {
            CallErrorLine("The remote call %s was given null as argument %u", name, i);
            return false;
        }
        if (parameter.kind == CallValueKind::Unsupported || parameter.kind == CallValueKind::CallInfo)
        {
            CallErrorLine("The remote call %s cannot send parameter %u of its kind", name, i);
            return false;
        }
        ScriptClass* argumentClass = api.GetObjectClass(argument);
        const int32_t argumentKind = argumentClass ? api.GetTypeKind(api.GetClassType(argumentClass)) : 0;
        if (argumentKind != parameter.typeKind)
        {
            CallErrorLine("The remote call %s was given an argument %u of another kind than its parameter", name, i);
            return false;
        }
        if (parameter.typeKind == kScriptTypeValueType && argumentClass != parameter.klass)
        {
            CallErrorLine("The remote call %s was given argument %u of structure %s, not %s", name, i,
                          GetScriptClassName(argumentClass), GetScriptClassName(parameter.klass));
            return false;
        }
        ScriptClass* elementClass = nullptr;
        if (parameter.kind == CallValueKind::Array)
        {
            elementClass = api.GetElementClass(argumentClass);
            if (elementClass != parameter.elementClass)
            {
                CallErrorLine("The remote call %s was given an array of another element kind as argument %u", name,
                              i);
                return false;
            }
        }
        if (!write)
            continue;
        switch (parameter.kind)
        {
        case CallValueKind::String:
        {
            String text = ScriptStringToStdString(argument);
            const uint32_t sent = Utf8CutLength(text.data(), uint32_t(text.size()), kRemoteCallStringLimit);
            if (sent < text.size())
            {
                CallErrorLine("The remote call %s cuts argument %u from %u to %u bytes", name, i,
                              uint32_t(text.size()), sent);
                text.resize(sent);
            }
            stream.TransferString(text);
            break;
        }
        case CallValueKind::Array:
        {
            const int32_t elementSize = GetScriptArrayElementSize(argumentClass);
            int32_t length = int32_t(GetScriptArrayLength(argument));
            stream.TransferInt32(length);
            if (length > 0)
                stream.TransferBytes(static_cast<uint8_t*>(ScriptArrayElementAddress(argument, 0, elementSize)),
                                     uint32_t(length) * uint32_t(elementSize));
            break;
        }
        default:
            WriteCallValue(stream, parameter.kind, BoxedData(argument));
            break;
        }
    }
    if (parameters == count + 1)
    {
        const CallParameter last = DescribeParameter(api.NextParameterType(signature, &iterator));
        if (last.kind != CallValueKind::CallInfo)
        {
            CallErrorLine("The remote call %s has a last parameter that is not the call information", name);
            return false;
        }
    }
    return true;
}

bool EncodeCallForEntity(Entity* entity, const char* name, NetworkStateStream& stream, ScriptObject* arguments)
{
    bool found = false;
    for (uint32_t i = 0; entity && i < entity->GetComponentCount(); ++i)
    {
        SceneObject* component = entity->GetComponentAtIndex(i);
        if (!AsScriptComponent(component))
            continue;
        ScriptMethod* method = nullptr;
        const int32_t result = FindCallableMethod(component, name, &method);
        if (result < 0)
            return false;
        if (result == 0)
            continue;
        if (!CheckAndWriteCallArguments(method, stream, arguments, !found))
            return false;
        found = true;
    }
    if (!found)
        CallErrorLine("No script of \"%s\" has the remote call %s", entity ? entity->GetName() : "", name);
    return found;
}

void DeliverCallToEntity(Entity* entity, const char* name, BitStream& stream, const SystemAddress& sender,
                         double time, const ReplicaId& id)
{
    const uint32_t start = stream.GetReadOffset();
    bool found = false;
    for (uint32_t i = 0; entity && i < entity->GetComponentCount(); ++i)
    {
        SceneObject* component = entity->GetComponentAtIndex(i);
        ScriptComponent* script = AsScriptComponent(component);
        if (!script)
            continue;
        ScriptMethod* method = nullptr;
        const int32_t result = FindCallableMethod(component, name, &method);
        if (result < 0)
            return;
        if (result == 0)
            continue;
        found = true;
        stream.SetReadOffset(start);
        if (DecodeAndInvokeCall(script, method, stream, sender, time, id))
            return;
    }
    if (!found)
        CallErrorLine("No script of \"%s\" has the remote call %s", entity ? entity->GetName() : "", name);
}

bool DecodeAndInvokeCall(ScriptComponent* script, ScriptMethod* method, BitStream& stream,
                         const SystemAddress& sender, double time, const ReplicaId& id)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    ScriptSignature* signature = api.GetMethodSignature(method);
    const uint32_t count = signature ? api.GetParameterCount(signature) : 0;
    constexpr uint32_t kMaximumParameters = 32;
    void* pointers[kMaximumParameters] = {};
    BlockArena arena(1024, MemoryCategory::Temporary);
    bool decoded = signature && count <= kMaximumParameters;
    void* iterator = nullptr;
    for (uint32_t i = 0; decoded && i < count; ++i)
    {
        const CallParameter parameter = DescribeParameter(api.NextParameterType(signature, &iterator));
        switch (parameter.kind)
        {
        case CallValueKind::String:
        {
            String text;
            decoded = ReadCompressedString(stream, text, NetworkStateStream::kMaximumStringLength);
            if (decoded)
                pointers[i] = NewScriptStringWithLength(text);
            decoded = decoded && pointers[i];
            break;
        }
        case CallValueKind::CallInfo:
        {
            auto* info = static_cast<ScriptRemoteCallInfo*>(arena.Allocate(sizeof(ScriptRemoteCallInfo), 8));
            info->timestamp = time;
            NetworkManager* manager = GetNetworkManager();
            info->sender = manager ? manager->GetCallSenderId(sender) : -1;
            info->replicaId = id;
            pointers[i] = info;
            break;
        }
        case CallValueKind::Array:
        {
            int32_t length = -1;
            if (stream.GetUnreadBits() >= 32)
                NetworkStateStream(stream, true).TransferInt32(length);
            ScriptClass* arrayClass = parameter.klass;
            const int32_t elementSize = arrayClass ? GetScriptArrayElementSize(arrayClass) : 0;
            // The count comes from the network: checked against what is left before the array is made.
            decoded = length >= 0 && elementSize > 0 &&
                      uint64_t(length) * uint64_t(elementSize) * 8 <= stream.GetUnreadBits();
            if (!decoded)
                break;
            ScriptObject* array = NewScriptArray(parameter.elementClass, elementSize, uint32_t(length));
            decoded = array && (length == 0 ||
                                stream.ReadBytes(ScriptArrayElementAddress(array, 0, elementSize),
                                                 uint32_t(length) * uint32_t(elementSize)));
            pointers[i] = array;
            break;
        }
        case CallValueKind::Unsupported:
            decoded = false;
            break;
        default:
        {
            void* slot = arena.Allocate(CallValueSize(parameter.kind), 4);
            decoded = ReadCallValue(stream, parameter.kind, static_cast<uint8_t*>(slot));
            pointers[i] = slot;
            break;
        }
        }
    }
    ScriptClass* klass = script->GetScriptClass();
    if (!decoded)
    {
        CallErrorLine("The remote call %s of %s could not be decoded", MethodNameOf(method),
                      klass ? GetScriptClassName(klass) : "");
        return false;
    }
    ScriptObject* target = script->GetScriptObject();
    if (!target)
    {
        CallErrorLine("The remote call %s cannot run: its script has no instance any more", MethodNameOf(method));
        return true;
    }
    ScriptObject* exception = nullptr;
    ScriptObject* result = api.InvokeMethod(method, target, pointers, &exception);
    if (exception)
    {
        LogScriptException(exception, script->GetInstanceId(), MethodNameOf(method));
        return false;
    }
    if (result)
        script->StartCoroutineFromResult(MakeScriptMethodRef(method), result);
    return true;
}

void HandleScriptCall(RemoteCallParameters* parameters)
{
    NetworkManager* manager = NetworkManager::OfCall(parameters);
    if (!manager)
        return;
    BitStream payload(parameters->input, (parameters->numberOfBitsOfData + 7) / 8);
    ReplicaId id;
    uint64_t mode = 0;
    if (!id.Read(payload) || !payload.ReadBitsValue(mode, 3))
    {
        CallErrorLine("The remote call %s arrived too short to read", parameters->name);
        return;
    }
    bool forward = false;
    if ((mode & 3) == 3 && !payload.Read(forward))
    {
        CallErrorLine("The remote call %s arrived too short to read", parameters->name);
        return;
    }
    NetLogFull("The remote call %s for the %s arrived with mode %d", parameters->name, id.ToText().c_str(), int(mode));
    if (forward)
    {
        int32_t player = 0;
        if (manager->GetRole() != kRoleServer || !payload.Read(player))
        {
            CallErrorLine("The remote call %s asks for a forward that cannot be made", parameters->name);
            return;
        }
        BitStream forwarded;
        id.Write(forwarded);
        forwarded.WriteBitsValue(3, 3);
        forwarded.Write(false);
        const uint32_t used = payload.GetReadOffset();
        const uint32_t remaining = parameters->numberOfBitsOfData > used ? parameters->numberOfBitsOfData - used : 0;
        if (remaining)
        {
            PeerVector<uint8_t> rest((remaining + 7) / 8, 0);
            payload.ReadBits(rest.data(), remaining, false);
            forwarded.WriteBits(rest.data(), remaining, false);
        }
        manager->SendCallToPlayerId(parameters->name, forwarded, player);
        return;
    }
    ReplicatorStateSender* replicator = manager->FindReplicator(id);
    auto* component = dynamic_cast<NetworkReplicator*>(replicator);
    if (!component)
    {
        CallErrorLine("The remote call %s names the %s, which no replicator has", parameters->name,
                      id.ToText().c_str());
        return;
    }
    const int32_t group = int32_t(replicator->GetGroup());
    if (!manager->IsGroupReceivedFrom(parameters->sender, group))
    {
        NetLogInfo("The remote call %s in group %d is not taken from its sender", parameters->name, int(group));
        return;
    }
    const uint32_t start = payload.GetReadOffset();
    payload.ResetReadPointer();
    manager->RelayCall(parameters->name, int32_t(mode), payload, parameters->sender, id, group);
    payload.SetReadOffset(start);
    DeliverCallToEntity(component->GetEntity(), parameters->name, payload, parameters->sender,
                        SecondsOfCall(*parameters), id);
}

namespace
{

// Every name reported so far: a manager made after the scripts were loaded registers them too.
PeerVector<String>& ScriptCallNames()
{
    static PeerVector<String> names;
    return names;
}

// The checks and the head every outgoing call shares: a connection, a sending
// group and the replica's id written first. Null when the call cannot go out (the
// reason is logged).
NetworkManager* BeginOutgoingCall(const char* name, int32_t group, const ReplicaId& id, BitStream& data)
{
    NetworkManager* manager = GetNetworkManager();
    if (!manager || manager->GetRole() == kRoleDisconnected)
    {
        CallErrorLine("The remote call %s cannot be sent without a connection", name);
        return nullptr;
    }
    if (!(manager->GetSendGroupMask() & (1u << (uint32_t(group) & 31u))))
    {
        NetLogInfo("The remote call %s is not sent: group %d is not sending", name, int(group));
        return nullptr;
    }
    if (!id.Write(data))
    {
        CallErrorLine("The remote call %s cannot carry the %s", name, id.ToText().c_str());
        return nullptr;
    }
    return manager;
}

} // namespace

void RegisterScriptCallName(const char* name)
{
    if (!name)
        return;
    PeerVector<String>& names = ScriptCallNames();
    bool known = false;
    for (const String& present : names)
        known |= std::strcmp(present.c_str(), name) == 0;
    if (!known)
        names.push_back(String(name));
    if (NetworkManager* manager = GetNetworkManager())
        manager->RegisterCallName(name, &HandleScriptCall);
}

void RegisterKnownScriptCallNames(NetworkPeer& peer)
{
    for (const String& name : ScriptCallNames())
        peer.RegisterRemoteCall(name.c_str(), &HandleScriptCall);
}

bool NetworkReplicator::CallRemote(const char* name, int32_t mode, ScriptObject* arguments)
{
    // One player's calls carry the player after the mode; they go through CallRemoteOnPlayer.
    if (mode < 0 || mode > 7 || (mode & 3) == 3)
    {
        CallErrorLine("The remote call %s cannot go out with the target mode %d", name, int(mode));
        return false;
    }
    BitStream data;
    NetworkManager* manager = BeginOutgoingCall(name, m_MessageGroup, replicaId, data);
    if (!manager)
        return false;
    data.WriteBitsValue(uint32_t(mode) & 7u, 3);
    const uint32_t kept = data.GetBitsUsed();
    NetworkStateStream stream(data, false);
    if (!EncodeCallForEntity(GetEntity(), name, stream, arguments))
        return false;
    if ((mode & 3) == 2)
    {
        data.SetReadOffset(kept);
        DeliverCallToEntity(GetEntity(), name, data, manager->GetOwnAddress(), manager->GetLibraryTimeSeconds(),
                            replicaId);
    }
    manager->SendEngineCall(name, mode & 7, data, replicaId, m_MessageGroup);
    return true;
}

bool NetworkReplicator::CallRemoteOnPlayer(const char* name, int32_t player, ScriptObject* arguments)
{
    BitStream data;
    NetworkManager* manager = BeginOutgoingCall(name, m_MessageGroup, replicaId, data);
    if (!manager)
        return false;
    data.WriteBitsValue(3, 3);
    const PlayerRecord* target = manager->FindPlayer(player);
    if (target)
        data.Write(false);
    else if (manager->GetRole() == kRoleClient && (target = manager->FindPlayer(0)) != nullptr)
    {
        data.Write(true);
        data.Write(player);
    }
    else
    {
        CallErrorLine("The remote call %s cannot go to player %d: no such player", name, int(player));
        return false;
    }
    NetworkStateStream stream(data, false);
    if (!EncodeCallForEntity(GetEntity(), name, stream, arguments))
        return false;
    manager->SendCallToPlayerRecord(name, *target, data, m_MessageGroup);
    return true;
}

bool SerializeScriptComponentState(ScriptComponent* script, NetworkStateStream& stream, const RemoteCallInfo& info)
{
    ScriptClass* klass = script->GetScriptClass();
    ScriptClass* streamClass = CoreScriptClasses().NetworkStreamClass;
    ScriptObject* target = script->GetScriptObject();
    if (!klass || !streamClass || !target)
        return false;
    const ScriptMethodRef method = FindScriptMethodByName(klass, kReplicatorSerializeMethodName, 2, 0);
    if (!method.method)
        return false;
    ScriptObject* streamObject = NewScriptObject(streamClass);
    if (!streamObject)
        return false;
    SetScriptWrapperTarget(streamObject, &stream);
    ScriptRemoteCallInfo managedInfo{info.timestamp, info.sender, info.replicaId};
    void* arguments[2] = {streamObject, &managedInfo};
    ScriptObject* exception = nullptr;
    GetScriptRuntimeApi().InvokeMethod(method.method, target, arguments, &exception);
    // A script that kept the stream object finds it unusable afterwards.
    SetScriptWrapperTarget(streamObject, nullptr);
    if (exception)
        LogScriptException(exception, script->GetInstanceId(), kReplicatorSerializeMethodName);
    return true;
}

void NetworkReplicator::InitType()
{
    // Marks the class whose scripts take remote calls.
    if (TypeRegistry* registry = GetTypeRegistry())
        registry->MarkClass(kNetworkReplicatorClassId);
    SetRemoteCallReporter(&RegisterScriptCallName);
    SetReplicatorScriptSerializer(&SerializeScriptComponentState);
}

void NetworkReplicator::CleanupType()
{
    SetRemoteCallReporter(nullptr);
    SetReplicatorScriptSerializer(nullptr);
}
