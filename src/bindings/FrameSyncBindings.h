#pragma once

#include "bindings/ScriptBindingSupport.h"

// The frame-synchronisation node's role to scripts. Without the module:
// not a leader, detached, group -1, and a set group index is dropped. None raises.
uint8_t FrameSyncIsLeader();
uint8_t FrameSyncIsDetached();
int32_t FrameSyncGetGroupIndex();
void FrameSyncSetGroupIndex(int32_t index);

// Hands the four to the frame-synchronisation module's registrar.
void InstallFrameSyncScriptBindings();
