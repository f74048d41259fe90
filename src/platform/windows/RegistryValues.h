#pragma once

#include "core/containers/String.h"
#include "core/text/UnicodeConversion.h"

#include <cstdint>

// Registry values as the engine's system-information code reads and writes
// them: UTF-16 keys, names and texts at the lower level, UTF-8 above. The
// 32-bit view flag selects a registry view on the original platform; the store
// here has one view, so the flag changes nothing.

// Room for a value read from the registry, and for an expanded string.
constexpr uint32_t kRegistryValueBufferBytes = 4096;
constexpr uint32_t kRegistryExpandedUnits = 2047;

// A 32-bit number: true only for a 4-byte value of the binary or number type.
bool ReadRegistryDword(uint32_t root, const uint16_t* subkey, const uint16_t* valueName, uint32_t* value,
                       bool view32);
// A string, multi-string (its units up to the final terminator) or expandable
// string (environment references expanded; the raw text when the expansion
// does not fit). False for other types and for values over 4,096 bytes.
bool ReadRegistryString(uint32_t root, const uint16_t* subkey, const uint16_t* valueName, Utf16Array& value,
                        bool view32);
// The user's root, then the machine's, then the classes root; the default
// (empty for null) when none has the value.
void ReadRegistryStringAnyRoot(Utf16Array& value, const uint16_t* subkey, const uint16_t* valueName,
                               const uint16_t* defaultValue, bool view32);
bool WriteRegistryString(uint32_t root, const uint16_t* subkey, const uint16_t* valueName, const uint16_t* text,
                         bool view32);

// UTF-8 forms: the user's root first (and only, for writing), then the machine's.
int32_t GetRegistryInt(const char* subkey, const char* valueName, int32_t defaultValue, bool view32);
bool SetRegistryString(const char* subkey, const char* valueName, const char* value, bool view32);
String GetRegistryString(const char* subkey, const char* valueName, const char* defaultValue, bool view32);

// Windows-style %NAME% references replaced by the environment's values (an
// unknown name stays as written); false when the result and its terminator
// need more than capacity units.
bool ExpandEnvironmentReferences(const uint16_t* text, Utf16Array& expanded, uint32_t capacity);
