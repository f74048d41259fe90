#include "navigation/NavigationScriptBindingRegistrars.h"

// The script API's methods are not bound yet; each registrar keeps its place.
void RegisterNavigationAgentBindings()
{
}

void RegisterNavigationObstacleBindings()
{
}

void RegisterNavigationLinkBindings()
{
}

void RegisterNavigationMeshBindings()
{
}

void RegisterNavigationSettingsBindings()
{
}

void RegisterNavigationScriptBindings()
{
    RegisterNavigationAgentBindings();
    RegisterNavigationObstacleBindings();
    RegisterNavigationLinkBindings();
    RegisterNavigationMeshBindings();
    RegisterNavigationSettingsBindings();
}
