#pragma once

#include "core/containers/String.h"

#include <cstddef>
#include <cstdint>

// The registry as the engine uses it: typed values under a key path
// (components separated by '\' or '/'). On Linux each key of the user's root is
// one small file under the store's root, replaced atomically on every write
// under an exclusive file lock, so that two processes writing the same key never
// lose a value. The machine root is read-only: keys a machine store holds under
// the same root folder, plus the processor description, which the kernel's
// processor table answers. The classes root holds nothing.

constexpr uint32_t kRegistryClassesRoot = 0x80000000u;
constexpr uint32_t kRegistryCurrentUser = 0x80000001u;
constexpr uint32_t kRegistryLocalMachine = 0x80000002u;

// Value types, numbered as the registry numbers them. String types keep their
// text as UTF-8 without a terminator (a multi-string's parts are separated by
// zero bytes); numbers are little-endian.
constexpr uint32_t kRegistryTypeString = 1;
constexpr uint32_t kRegistryTypeExpandableString = 2;
constexpr uint32_t kRegistryTypeBinary = 3;
constexpr uint32_t kRegistryTypeDword = 4;
constexpr uint32_t kRegistryTypeMultiString = 7;
constexpr uint32_t kRegistryTypeQword = 11;

// The machine root's processor description and its two values (the name as a
// string, the clock rate in MHz as a 32-bit number).
constexpr const char* kProcessorDescriptionKey = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr const char* kProcessorNameValue = "ProcessorNameString";
constexpr const char* kProcessorClockValue = "~MHz";

// The environment variable that moves the whole store to another folder (used
// by tests before anything else is asked).
constexpr const char* kRegistryRootVariable = "GANNET_REGISTRY_ROOT";

// A value's type and bytes; false (type 0, no bytes) when the root, key or
// value is missing or unreadable.
bool ReadRegistryRawValue(uint32_t root, const char* keyPath, const char* valueName, uint32_t& type, String& data);
// Stores a value of any type, creating the key; false for any root but the
// user's, a key path that is not a plain relative path, or a store that cannot
// be written.
bool WriteRegistryRawValue(uint32_t root, const char* keyPath, const char* valueName, uint32_t type,
                           const void* data, size_t size);

// The user's store of keys and typed values: each key one file named after
// its path, rewritten whole under a lock and replaced by rename. Key paths are
// relative, '\\' or '/' between components; a path with an empty, "." or ".."
// component names no key, and every operation on it fails.
class UserKeyStore
{
public:
    // Whether the key holds a value file (a key that was created or written).
    static bool KeyExists(const char* keyPath);
    // Makes the key (empty) when it does not exist.
    static bool CreateKey(const char* keyPath);
    // The length of the key's file in bytes, -1 when it has none: no stored
    // value can be larger than the file that holds it.
    static int64_t GetKeyFileSize(const char* keyPath);
    static bool ReadValue(const char* keyPath, const char* valueName, uint32_t& type, String& data);
    // Creates the key when needed; replaces any value of the name.
    static bool WriteValue(const char* keyPath, const char* valueName, uint32_t type, const void* data, size_t size);
    // False when the key or the value does not exist.
    static bool DeleteValue(const char* keyPath, const char* valueName);
    // Removes the sub-key (the key itself for an empty one) with its values
    // and every key below it; false when nothing was there.
    static bool DeleteTree(const char* keyPath, const char* subKey);
};

// The stored string of a value, or the default (empty for null) when the key,
// the value or the store is missing or unreadable.
String ReadRegistryValue(uint32_t root, const char* keyPath, const char* valueName, const char* defaultValue);
// Stores a string value, creating the key; false when the key path is not a
// plain relative path or the store cannot be written.
bool WriteRegistryValue(uint32_t root, const char* keyPath, const char* valueName, const char* data);
// Whether preferences go under the second of the two key paths. There is no
// reduced-integrity process here, so the answer is always no.
bool UseAlternateRegistryKey();

// The folder the store lives in: $GANNET_REGISTRY_ROOT, else $XDG_CONFIG_HOME,
// else ~/.config, unless a folder was set here (tests point it at a temporary folder; empty restores the
// default).
void SetRegistryStoreRoot(const char* folder);
String GetRegistryStoreRoot();
// Where the processor description is read from (tests hand in a file of their
// own; null or empty restores the kernel's table).
void SetProcessorTablePath(const char* path);
