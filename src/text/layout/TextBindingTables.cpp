/*
 * Holds the installed pair of binding tables and registers its entries until the first null name.
 */
#include "text/layout/TextBindingTables.h"

#include "object/managed/ScriptNativeMethods.h"

namespace
{
const char* const kNoNames[] = {nullptr};
const void* const kNoFunctions[] = {nullptr};
const char* const* s_Names = kNoNames;
const void* const* s_Functions = kNoFunctions;
} // namespace

void SetTextScriptBindingTable(const char* const* names, const void* const* functions)
{
    // One null table discards both, so names never run without functions; the empty pair ends
    // registration at once.
    const bool complete = names != nullptr && functions != nullptr;
    s_Names = complete ? names : kNoNames;
    s_Functions = complete ? functions : kNoFunctions;
}

void RegisterTextScriptBindings()
{
    for (int i = 0; s_Names[i] != nullptr; ++i)
        RegisterNativeMethod(s_Names[i], s_Functions[i]);
}
