#pragma once

#include "core/script/ScriptRuntimeTypes.h"

#include <cstdint>

// The process-wide table of the script runtime library's entry points, one
// per roster line, then the library's module handle. All null before the
// library is loaded and after it is unloaded; between the two it never changes
// and is read without locks from any thread.
struct ScriptRuntimeApi
{
#define SCRIPT_RUNTIME_ENTRY(result, name, parameters, arguments) result(*name) parameters;
#include "core/script/ScriptRuntimeRoster.h"
#undef SCRIPT_RUNTIME_ENTRY
    void* module;
};

// Roster positions, in table order.
enum ScriptRuntimeEntry : int32_t
{
#define SCRIPT_RUNTIME_ENTRY(result, name, parameters, arguments) kScriptRuntimeEntry_##name,
#include "core/script/ScriptRuntimeRoster.h"
#undef SCRIPT_RUNTIME_ENTRY
    kScriptRuntimeEntryCount
};

// Every entry is exported under the prefix and its name.
#define SCRIPT_RUNTIME_EXPORT_NAME(name) gannet_script_##name
constexpr const char* kScriptRuntimeExportPrefix = "gannet_script_";

extern ScriptRuntimeApi g_ScriptRuntimeApi;

inline const ScriptRuntimeApi& GetScriptRuntimeApi()
{
    return g_ScriptRuntimeApi;
}

// The exported symbol of an entry ("gannet_script_NewObject"); null outside the roster.
const char* GetScriptRuntimeExportName(int32_t entry);
