#pragma once

#include "core/containers/String.h"

#include <cstdint>

// The per-user registry as the engine uses it: string values under a key path
// (components separated by '\' or '/'). On Linux each key is one small file
// under the store's root, replaced atomically on every write under an exclusive
// file lock, so that two processes writing the same key never lose a value.

// The one root the engine reads and writes.
constexpr uint32_t kRegistryCurrentUser = 0x80000001u;

// The stored string of a value, or the default (empty for null) when the key,
// the value or the store is missing or unreadable.
String ReadRegistryValue(uint32_t root, const char* keyPath, const char* valueName, const char* defaultValue);
// Stores a string value, creating the key; false when the key path is not a
// plain relative path or the store cannot be written.
bool WriteRegistryValue(uint32_t root, const char* keyPath, const char* valueName, const char* data);
// Whether preferences go under the second of the two key paths. There is no
// reduced-integrity process here, so the answer is always no.
bool UseAlternateRegistryKey();

// The folder the store lives in: $XDG_CONFIG_HOME, else ~/.config, unless a
// folder was set here (tests point it at a temporary folder; empty restores the
// default).
void SetRegistryStoreRoot(const char* folder);
String GetRegistryStoreRoot();
