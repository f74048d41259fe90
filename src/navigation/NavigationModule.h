#pragma once

// Registers the navigation module's classes and its script-binding callback.
void RegisterModule_Navigation();
// The six classes in their fixed order: settings, mesh asset, agent, scene
// data, link, obstacle.
void RegisterNavigationClasses();
