#pragma once

#include "bindings/ScriptBindingSupport.h"

// The network script API: the replication component's remote calls and the
// state stream's members.
extern const ScriptBindingTable kNetworkBindings;
void RegisterNetworkBindings();

// False (with an error line) when nothing was sent.
uint8_t ReplicationCallRemote(ScriptObject* self, ScriptObject* name, int32_t mode, ScriptObject* arguments);
uint8_t ReplicationCallRemoteOnPlayer(ScriptObject* self, ScriptObject* name, int32_t player, ScriptObject* arguments);
