/*
 * Hooks the navigation module into the engine's start-up. RegisterModule_Navigation registers the
 * classes at once, then leaves three callbacks behind, for the script bindings and for creating
 * and destroying the module interface, which run when their callback lists are invoked.
 */
#include "navigation/NavigationModule.h"

#include "app/ModuleCallbacks.h"
#include "navigation/NavigationComponents.h"
#include "navigation/NavigationManager.h"
#include "navigation/NavigationMeshAsset.h"
#include "navigation/NavigationScriptBindingRegistrars.h"
#include "navigation/NavigationSettings.h"
#include "object/types/TypeRegistry.h"

namespace
{
// The module publishes no module interface.
void CreateNavigationModuleInterface()
{
}
void DestroyNavigationModuleInterface()
{
}
// Stands in as the cleanup hook of the agent and obstacle classes, which have an InitClass but
// nothing to undo afterwards.
void NoCleanup()
{
}
} // namespace

void RegisterNavigationClasses()
{
    RegisterClass<NavigationSettings>({kNavigationSettingsClassId, "NavigationSettings"});
    RegisterClass<NavigationMeshAsset>({kNavigationMeshAssetClassId, "NavigationMeshAsset"});
    // Classes with an InitClass need the long form, as the hooks come after the optional fields;
    // the others take the defaults.
    RegisterClass<NavigationAgent>({kNavigationAgentClassId, "NavigationAgent", "", false, false,
                                    &NavigationAgent::InitClass, nullptr, &NoCleanup});
    RegisterClass<NavigationSceneData>({kNavigationSceneDataClassId, "NavigationSceneData", "", false, false,
                                        &NavigationSceneData::InitClass, nullptr, &NavigationSceneData::CleanupClass});
    RegisterClass<NavigationLink>({kNavigationLinkClassId, "NavigationLink"});
    RegisterClass<NavigationObstacle>({kNavigationObstacleClassId, "NavigationObstacle", "", false, false,
                                       &NavigationObstacle::InitClass, nullptr, &NoCleanup});
}

void RegisterModule_Navigation()
{
    RegisterNavigationClasses();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    // Only the callback is stored here; the bindings themselves are registered when the list runs.
    callbacks->registerBindings.Register(&RegisterNavigationScriptBindings, nullptr);
    callbacks->createInterfaces.Register(&CreateNavigationModuleInterface, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyNavigationModuleInterface, nullptr);
}
