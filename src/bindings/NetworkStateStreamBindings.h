#pragma once

#include "bindings/ScriptBindingSupport.h"
#include "multiplayer/NetworkStateStream.h"

// The script-side state stream: the managed stream object keeps the native
// NetworkStateStream in its native field, and every member runs the stream's
// routine for its kind in the stream's direction on the caller's variable. A
// stream object without a native stream raises with the family's text. The
// network bindings register these with the managed members.
extern const char kNetworkStreamUnusableText[];

void NetworkStreamSerializeBool(ScriptObject* self, uint8_t* value);
// A character value carried as one byte.
void NetworkStreamSerializeChar(ScriptObject* self, uint16_t* value);
void NetworkStreamSerializeShort(ScriptObject* self, int16_t* value);
void NetworkStreamSerializeInt(ScriptObject* self, int32_t* value);
void NetworkStreamSerializeFloat(ScriptObject* self, float* value, float tolerance);
void NetworkStreamSerializeVector3(ScriptObject* self, Vector3* value, float tolerance);
void NetworkStreamSerializeQuaternion(ScriptObject* self, Quaternion* value, float tolerance);
void NetworkStreamSerializeReplicaId(ScriptObject* self, ReplicaId* value);
// The managed string is copied in before writing and made anew after reading.
void NetworkStreamSerializeString(ScriptObject* self, ScriptObject** value);
uint8_t NetworkStreamIsReading(ScriptObject* self);
uint8_t NetworkStreamIsWriting(ScriptObject* self);
