#pragma once

#include "core/containers/String.h"

#include <cstdint>

// Roots of the per-user preference keys, and what joins name and sub-name.
constexpr const char* kPreferencesRoot = "Software/";
constexpr const char* kLowIntegrityPreferencesRoot = "Software/LowIntegrity/";
constexpr const char* kPreferencesKeySeparator = "/";

// 0 with the level of this process, else the system error code.
uint32_t QueryProcessIntegrityLevel(uint32_t& level);
// Cached after the first successful query; a failed query answers false and
// is asked again on the next call.
bool IsLowIntegrityProcess();
// Forgets the cached level (tests).
void ResetProcessIntegrityCache();
// root + name, then separator + subName when subName is not empty; the root
// depends on the integrity level.
void BuildPreferencesKeyPath(String& path, const String& name, const String& subName);
