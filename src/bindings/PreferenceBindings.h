#pragma once

#include "bindings/ScriptBindingSupport.h"

// Per-user preferences to scripts: values under the product's key of the
// user's store, read with a default and written with a success answer. None
// raises; a null key is the empty name.
extern const ScriptBindingTable kPreferenceBindings;
void RegisterPreferenceBindings();

uint8_t PreferencesSetInt(ScriptObject* key, int32_t value);
uint8_t PreferencesSetFloat(ScriptObject* key, float value);
uint8_t PreferencesSetString(ScriptObject* key, ScriptObject* value);
int32_t PreferencesGetInt(ScriptObject* key, int32_t defaultValue);
float PreferencesGetFloat(ScriptObject* key, float defaultValue);
ScriptObject* PreferencesGetString(ScriptObject* key, ScriptObject* defaultValue);
uint8_t PreferencesHasKey(ScriptObject* key);
void PreferencesDeleteKey(ScriptObject* key);
void PreferencesDeleteAll();
