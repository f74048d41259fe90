#pragma once

#include "object/managed/ScriptClasses.h"

// The frame hook slot the script-facing transport fills.
constexpr int kTransportFrameHookSlot = 60;

// The managed static method the hook runs once per frame, without arguments.
inline constexpr const char* kTransportDispatchNamespace = "GannetCore";
inline constexpr const char* kTransportDispatchClass = "TransportDispatch";
inline constexpr const char* kTransportDispatchMethod = "DispatchFrame";

// Slot 60 while the script-facing transport is initialised.
void InstallTransportFrameHook();
void RemoveTransportFrameHook();
void TransportFrameHook();
// The method the hook calls: null handles while scripts are unloaded or the
// method does not exist.
ScriptMethodRef GetTransportDispatchMethod();
