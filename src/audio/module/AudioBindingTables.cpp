/*
 * Stores the script API's name and function tables by family number and registers the families in
 * that order.
 */
#include "audio/module/AudioBindingTables.h"

#include "object/managed/ScriptNativeMethods.h"

namespace
{
NativeMethodFamily s_Families[kAudioBindingFamilyCount];
} // namespace

void SetAudioScriptBindingTables(int family, const char* const* names, const void* const* functions)
{
    // A number outside the table is ignored without a message.
    if (family < 0 || family >= kAudioBindingFamilyCount)
        return;
    s_Families[family].Set(names, functions);
}

void RegisterAudioBindings()
{
    for (const NativeMethodFamily& family : s_Families)
        family.Register();
}
