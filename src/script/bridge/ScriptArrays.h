#pragma once

#include <cstdint>

class ScriptObject;

// What the script runtime answers about managed arrays. Installed when the
// runtime starts; without it every array reads as empty.
struct ScriptArrayServices
{
    uint32_t (*length)(ScriptObject* array);
    // Element i of an array of references.
    ScriptObject* (*elementRef)(ScriptObject* array, uint32_t index);
};
// The table stays the caller's; null removes it.
void SetScriptArrayServices(const ScriptArrayServices* services);

// 0 for a null array and without the runtime.
uint32_t GetScriptArrayLength(ScriptObject* array);
// Null for a null array, an index not below the length and without the runtime.
ScriptObject* GetScriptArrayElementRef(ScriptObject* array, uint32_t index);
