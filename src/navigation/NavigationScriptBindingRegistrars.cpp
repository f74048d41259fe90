/*
 * Keeps one table slot per binding family and registers the slots with the script runtime. Tables
 * have to be set before the registrars run, since each registrar passes on what its slot holds at
 * that moment.
 */
#include "navigation/NavigationScriptBindingRegistrars.h"

#include "object/managed/ScriptNativeMethods.h"

namespace
{
NativeMethodFamily s_Families[kNavigationBindingFamilyCount];

void RegisterFamily(int family)
{
    s_Families[family].Register();
}
} // namespace

// An index outside the enum's families is ignored, which keeps the array access in range.
// RegisterFamily has no such check and relies on its callers passing enum constants.
void SetNavigationScriptBindingTables(int family, const char* const* names, const void* const* functions)
{
    if (family < 0 || family >= kNavigationBindingFamilyCount)
        return;
    s_Families[family].Set(names, functions);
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
