#pragma once

#include <cstdint>

constexpr int kRemoteInputPollHookSlot = 4;
constexpr int kRemoteInputFunctionCount = 11;

// The module initialiser (second in the fixed order): class 236, then the
// binding, create and destroy callbacks.
void RegisterModule_RemoteInput();
// Event list 12: with the feature settings' remote-input switch set, the
// device registry is made and the poll installed in frame hook 4.
void StartRemoteInput();
// Frame hook 4: the entries read what the previous frame's main loops
// stored, then every remote runs its main loop. A follower of a
// synchronised group polls nothing (its values come from the leader).
void PollRemoteDevices();
void DestroyRemoteInputModule();

// The eleven script functions, handed in by the bindings.
void SetRemoteInputBindingTable(const char* const* names, const void* const* functions);
void RegisterRemoteInputBindings();
