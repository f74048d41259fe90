#pragma once

// The families of the navigation script API (agent, obstacle, link, mesh,
// settings), each a pair of parallel tables (script-visible name, native
// function) ending in a null name. The bindings live above the module and
// hand their tables over at start-up; until then every family is empty.
enum NavigationBindingFamily
{
    kNavigationAgentBindingFamily,
    kNavigationObstacleBindingFamily,
    kNavigationLinkBindingFamily,
    kNavigationMeshBindingFamily,
    kNavigationSettingsBindingFamily,
    kNavigationBindingFamilyCount
};

// A family with either table null goes back to empty.
void SetNavigationScriptBindingTables(int family, const char* const* names, const void* const* functions);

// The per-family registrars, each registering its native methods by name
// with the script runtime.
void RegisterNavigationAgentBindings();
void RegisterNavigationObstacleBindings();
void RegisterNavigationLinkBindings();
void RegisterNavigationMeshBindings();
void RegisterNavigationSettingsBindings();

// Calls the five in a fixed order; once, when script bindings are registered.
void RegisterNavigationScriptBindings();
