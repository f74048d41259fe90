#include "navigation/NavigationScriptBindingRegistrars.h"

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
Family s_Families[kNavigationBindingFamilyCount];

void RegisterFamily(int family)
{
    const Family& tables = s_Families[family];
    for (int i = 0; tables.names[i] != nullptr; ++i)
        RegisterNativeMethod(tables.names[i], tables.functions[i]);
}
} // namespace

void SetNavigationScriptBindingTables(int family, const char* const* names, const void* const* functions)
{
    if (family < 0 || family >= kNavigationBindingFamilyCount)
        return;
    const bool complete = names != nullptr && functions != nullptr;
    s_Families[family].names = complete ? names : kNoNames;
    s_Families[family].functions = complete ? functions : kNoFunctions;
}

void RegisterNavigationAgentBindings()
{
    RegisterFamily(kNavigationAgentBindingFamily);
}

void RegisterNavigationObstacleBindings()
{
    RegisterFamily(kNavigationObstacleBindingFamily);
}

void RegisterNavigationLinkBindings()
{
    RegisterFamily(kNavigationLinkBindingFamily);
}

void RegisterNavigationMeshBindings()
{
    RegisterFamily(kNavigationMeshBindingFamily);
}

void RegisterNavigationSettingsBindings()
{
    RegisterFamily(kNavigationSettingsBindingFamily);
}

void RegisterNavigationScriptBindings()
{
    RegisterNavigationAgentBindings();
    RegisterNavigationObstacleBindings();
    RegisterNavigationLinkBindings();
    RegisterNavigationMeshBindings();
    RegisterNavigationSettingsBindings();
}
