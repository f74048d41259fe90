/*
 * Passes script variables through the native state stream that a managed stream object holds. Each
 * serialize function finds that stream through StateStreamOf and hands the caller's variable to
 * the matching Transfer routine, so one script call serves both reading and writing. Bool, char
 * and string go through a local of another type and are copied back.
 */
#include "bindings/NetworkStateStreamBindings.h"

const char kNetworkStreamUnusableText[] = "The network stream is not usable: it has no native stream.";

namespace
{

NetworkStateStream& StateStreamOf(ScriptObject* self)
{
    void* native = self ? GetScriptWrapperTarget(self) : nullptr;
    if (!native)
        RaiseScriptException("%s", kNetworkStreamUnusableText);
    return *static_cast<NetworkStateStream*>(native);
}

} // namespace

void NetworkStreamSerializeBool(ScriptObject* self, uint8_t* value)
{
    NetworkStateStream& stream = StateStreamOf(self);
    // Any non-zero byte counts as true and comes back as 1, so a variable holding 5 holds 1
    // afterwards.
    bool flag = *value != 0;
    stream.TransferBool(flag);
    *value = flag ? 1 : 0;
}

void NetworkStreamSerializeChar(ScriptObject* self, uint16_t* value)
{
    NetworkStateStream& stream = StateStreamOf(self);
    // Only the low byte travels: 0x0141 becomes 0x41, in the caller's variable too.
    uint8_t byte = uint8_t(*value);
    stream.TransferByte(byte);
    *value = byte;
}

void NetworkStreamSerializeShort(ScriptObject* self, int16_t* value)
{
    StateStreamOf(self).TransferInt16(*value);
}

void NetworkStreamSerializeInt(ScriptObject* self, int32_t* value)
{
    StateStreamOf(self).TransferInt32(*value);
}

void NetworkStreamSerializeFloat(ScriptObject* self, float* value, float tolerance)
{
    StateStreamOf(self).TransferFloat(*value, tolerance);
}

void NetworkStreamSerializeVector3(ScriptObject* self, Vector3* value, float tolerance)
{
    StateStreamOf(self).TransferVector3(*value, tolerance);
}

void NetworkStreamSerializeQuaternion(ScriptObject* self, Quaternion* value, float tolerance)
{
    StateStreamOf(self).TransferQuaternion(*value, tolerance);
}

void NetworkStreamSerializeReplicaId(ScriptObject* self, ReplicaId* value)
{
    StateStreamOf(self).TransferReplicaId(*value);
}

void NetworkStreamSerializeString(ScriptObject* self, ScriptObject** value)
{
    NetworkStateStream& stream = StateStreamOf(self);
    String text = *value ? ScriptStringToStdString(*value) : String();
    stream.TransferString(text);
    // When writing, the caller keeps its own string object; a null one is sent as empty text and
    // stays null.
    if (stream.IsInbound())
        *value = NewScriptStringWithLength(text);
}

uint8_t NetworkStreamIsReading(ScriptObject* self)
{
    return StateStreamOf(self).IsInbound() ? 1 : 0;
}

uint8_t NetworkStreamIsWriting(ScriptObject* self)
{
    return StateStreamOf(self).IsOutbound() ? 1 : 0;
}
