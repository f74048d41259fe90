/*
 * Stores preferences as text under one per-user registry key, with booleans layered on the text
 * calls as the two words kPreferenceYes and kPreferenceNo.
 */
#include "platform/common/PreferenceValues.h"

#include "platform/windows/RegistryStore.h"

const char* GetRegistryStringKeyPath()
{
    // The static is set on the first call, so UseAlternateRegistryKey is asked once and a later
    // change of its answer does not move the preferences.
    static const char* const path = UseAlternateRegistryKey() ? kAlternatePreferencesKeyPath : kPreferencesKeyPath;
    return path;
}

void SetRegistryString(const char* name, const char* value)
{
    WriteRegistryValue(kRegistryCurrentUser, GetRegistryStringKeyPath(), name, value);
}

String GetRegistryString(const char* name)
{
    return ReadRegistryValue(kRegistryCurrentUser, GetRegistryStringKeyPath(), name, "");
}

void SetRegistryBool(const char* name, bool value)
{
    SetRegistryString(name, value ? kPreferenceYes : kPreferenceNo);
}

bool GetRegistryBool(const char* name, bool defaultValue)
{
    const String value = GetRegistryString(name);
    if (value.compare(kPreferenceYes) == 0)
        return true;
    if (value.compare(kPreferenceNo) == 0)
        return false;
    return defaultValue;
}
