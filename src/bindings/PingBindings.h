#pragma once

#include "bindings/ScriptBindingSupport.h"

// The managed ping holds one reference to a native PingRequest in its native
// field; the network manager's ping thread holds another while it echoes the
// host, so a ping finalised mid-flight lives on until the thread lets go.
extern const ScriptBindingTable kPingBindings;
void RegisterPingBindings();

inline constexpr const char* kPingMissingText = "The ping has no request: it was finalised or never made.";

void PingConstruct(ScriptObject* self, ScriptObject* host);
void PingFinalise(ScriptObject* self);
uint8_t PingIsDone(ScriptObject* self);
int32_t PingGetTime(ScriptObject* self);
ScriptObject* PingGetHost(ScriptObject* self);
