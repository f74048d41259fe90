/*
 * Forwards the script preference calls to RegistryPreferences, converting managed strings to
 * native ones on the way in and results on the way out. It keeps no state of its own, so each call
 * converts its key again and goes straight to the store.
 */
#include "bindings/PreferenceBindings.h"

#include "app/settings/RegistryPreferences.h"

namespace
{

// The single place where keys are converted, so setters, getters and deletes agree on the name
// that a given key stands for.
String KeyOf(ScriptObject* key)
{
    return ScriptStringArg(key).AsString();
}

} // namespace

uint8_t PreferencesSetInt(ScriptObject* key, int32_t value)
{
    return ScriptBoolResult(RegistryPreferences::SetInt(KeyOf(key), value));
}

uint8_t PreferencesSetFloat(ScriptObject* key, float value)
{
    return ScriptBoolResult(RegistryPreferences::SetFloat(KeyOf(key), value));
}

uint8_t PreferencesSetString(ScriptObject* key, ScriptObject* value)
{
    // The value takes the same conversion as the key, so a null value is written as an empty
    // string.
    return ScriptBoolResult(RegistryPreferences::SetString(KeyOf(key), ScriptStringArg(value).AsString()));
}

int32_t PreferencesGetInt(ScriptObject* key, int32_t defaultValue)
{
    return RegistryPreferences::GetInt(KeyOf(key), defaultValue);
}

float PreferencesGetFloat(ScriptObject* key, float defaultValue)
{
    return RegistryPreferences::GetFloat(KeyOf(key), defaultValue);
}

ScriptObject* PreferencesGetString(ScriptObject* key, ScriptObject* defaultValue)
{
    // A null default is converted too and reaches the store as an empty string, so the store is
    // never handed a null default.
    return ScriptStringResult(RegistryPreferences::GetString(KeyOf(key), ScriptStringArg(defaultValue).AsString()));
}

uint8_t PreferencesHasKey(ScriptObject* key)
{
    return ScriptBoolResult(RegistryPreferences::HasKey(KeyOf(key)));
}

// Unlike the setters, the two deletes give the script no success answer.
void PreferencesDeleteKey(ScriptObject* key)
{
    RegistryPreferences::DeleteKey(KeyOf(key));
}

void PreferencesDeleteAll()
{
    RegistryPreferences::DeleteAll();
}

namespace
{

// The quoted names are what the managed side is matched by, so renaming a C++ function is free but
// changing a string is not.
#define PREFERENCE_BINDINGS(X)                                                                                   \
    X("GannetCore.Preferences::SetInt", PreferencesSetInt)                                                   \
    X("GannetCore.Preferences::SetFloat", PreferencesSetFloat)                                               \
    X("GannetCore.Preferences::SetString", PreferencesSetString)                                             \
    X("GannetCore.Preferences::GetInt", PreferencesGetInt)                                                      \
    X("GannetCore.Preferences::GetFloat", PreferencesGetFloat)                                                  \
    X("GannetCore.Preferences::GetString", PreferencesGetString)                                                \
    X("GannetCore.Preferences::HasKey", PreferencesHasKey)                                                      \
    X("GannetCore.Preferences::DeleteKey", PreferencesDeleteKey)                                                \
    X("GannetCore.Preferences::DeleteAll", PreferencesDeleteAll)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Names and functions are expanded from one list, which keeps index i of both arrays on the same
// binding: nine entries, then a null.
const char* const kPreferenceNames[] = {PREFERENCE_BINDINGS(BINDING_NAME) nullptr};
const void* const kPreferenceFunctions[] = {PREFERENCE_BINDINGS(BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kPreferenceBindings = {kPreferenceNames, kPreferenceFunctions};

void RegisterPreferenceBindings()
{
    RegisterScriptBindingTable(kPreferenceBindings);
}
