#include "audio/module/AudioBindingTables.h"

#include "object/managed/ScriptNativeMethods.h"

namespace
{
const char* const kNoNames[] = {nullptr};
const void* const kNoFunctions[] = {nullptr};

struct Family
{
    const char* const* names = kNoNames;
    const void* const* functions = kNoFunctions;
};
Family s_Families[kAudioBindingFamilyCount];
} // namespace

void SetAudioScriptBindingTables(int family, const char* const* names, const void* const* functions)
{
    if (family < 0 || family >= kAudioBindingFamilyCount)
        return;
    const bool complete = names != nullptr && functions != nullptr;
    s_Families[family].names = complete ? names : kNoNames;
    s_Families[family].functions = complete ? functions : kNoFunctions;
}

void RegisterAudioBindings()
{
    for (const Family& family : s_Families)
        for (int i = 0; family.names[i] != nullptr; ++i)
            RegisterNativeMethod(family.names[i], family.functions[i]);
}
