#pragma once

#include "core/containers/String.h"

// Text and yes/no preferences of the player in the per-user registry, under one
// of two key paths chosen once per process.

constexpr const char* kPreferencesKeyPath = "Software\\Gannet\\Player";
// Used instead when the platform asks for the reduced-integrity location.
constexpr const char* kAlternatePreferencesKeyPath = "Software\\AppDataLow\\Software\\Gannet\\Player";
constexpr const char* kPreferenceYes = "yes";
constexpr const char* kPreferenceNo = "no";

const char* GetRegistryStringKeyPath();

void SetRegistryString(const char* name, const char* value);
// Empty when the value is absent.
String GetRegistryString(const char* name);
void SetRegistryBool(const char* name, bool value);
// True for kPreferenceYes, false for kPreferenceNo, the default for anything
// else and when the value is absent.
bool GetRegistryBool(const char* name, bool defaultValue);
