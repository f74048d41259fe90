#pragma once

// The per-class registrars of the navigation script API, each registering its
// native methods by name with the script runtime.
void RegisterNavigationAgentBindings();
void RegisterNavigationObstacleBindings();
void RegisterNavigationLinkBindings();
void RegisterNavigationMeshBindings();
void RegisterNavigationSettingsBindings();

// Calls the five in a fixed order; once, when script bindings are registered.
void RegisterNavigationScriptBindings();
