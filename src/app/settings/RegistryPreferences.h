#pragma once

#include "core/containers/String.h"

#include <cstdint>

// Small named values of the player that survive between runs (window size,
// full-screen choice, monitor, quality level, whatever scripts store), kept in
// the user's registry store under a key named after the application settings'
// publisher and title. Every call opens the key, does one thing and closes it;
// nothing is cached. Without application settings every read answers its
// default and every write fails.

// Joins a preference name and the decimal hash in a stored value name.
constexpr const char* kPreferenceHashSeparator = "_k";
// Registry value types of the stored encodings.
constexpr uint32_t kPreferenceTypeText = 1;
constexpr uint32_t kPreferenceTypeBytes = 3;
constexpr uint32_t kPreferenceTypeNumber = 4;
// Query results, numbered as the registry numbers them.
constexpr uint32_t kPreferenceQueryOk = 0;
constexpr uint32_t kPreferenceQueryNotFound = 2;
constexpr uint32_t kPreferenceQueryMoreData = 234;
// Source lines of DeleteAll's two refusals.
constexpr int kPreferencesKeyPathUnconvertibleLine = 2139;
constexpr int kPreferencesTitleUnconvertibleLine = 2143;

// The stored value name: name, separator, then h as an unsigned decimal, where
// h = 5381 and h = h * 33 ^ c for each byte c taken as a signed char (wrapping
// 32-bit arithmetic).
String HashPreferenceKey(const String& name);

// The key of the preferences: the base path with the publisher, then the
// title when it is not empty. Each name becomes one path component, so a
// settings file cannot point the key outside the store; a publisher with
// nothing usable left, or a title reduced to nothing, names no key (empty).
String GetPreferencesKeyPath();

class RegistryPreferences
{
public:
    static bool HasKey(const String& name);
    static int32_t GetInt(const String& name, int32_t defaultValue);
    static float GetFloat(const String& name, float defaultValue);
    static String GetString(const String& name, const String& defaultValue);
    // True when the key opened; what the write itself did is not reported.
    static bool SetInt(const String& name, int32_t value);
    static bool SetFloat(const String& name, float value);
    // True exactly when the value was written.
    static bool SetString(const String& name, const String& value);
    // Removes the hashed and the plain value of the name.
    static void DeleteKey(const String& name);
    // Removes this product's whole key.
    static void DeleteAll();

    // The key's path when it opens: for reading it must exist, for writing it
    // is made when missing. Empty when it cannot be opened.
    static String OpenKey(bool forWriting);
    // The hashed name first, then the plain one; the status of the last query.
    // Without a buffer only the type and size are answered; a buffer smaller
    // than the value fails with kPreferenceQueryMoreData and the size needed.
    static uint32_t QueryValue(const String& key, const String& name, uint32_t& type, void* buffer, uint32_t& size);
    static bool ValueExists(const String& key, const String& name);
    static void DeleteValue(const String& key, const String& name);
};

// A flag kept as text in the preferences: exactly kRegistryFlagTrueText reads as
// true, exactly kRegistryFlagFalseText as false, anything else (or no value) as
// the default.
constexpr const char* kRegistryFlagTrueText = "yes";
constexpr const char* kRegistryFlagFalseText = "no";
bool ReadRegistryFlag(const String& name, bool defaultValue);
bool WriteRegistryFlag(const String& name, bool value);
