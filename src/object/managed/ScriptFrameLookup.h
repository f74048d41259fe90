#pragma once

#include "platform/windows/ScriptFrameInfo.h"

// Fills info for an address in a managed method's compiled code. False, info
// unchanged, before scripting is up, without a current domain and for an
// address outside managed code. Without a source location line and file keep
// what the caller put there.
bool GetScriptFrameInfo(const void* address, ScriptFrameInfo& info);

// The call-stack walkers' look-up of managed frames: installed while the
// script runtime runs.
bool LookupScriptFrameFromRuntime(uint64_t address, ScriptFrameInfo& info);
void InstallScriptFrameLookup();
void RemoveScriptFrameLookup();
