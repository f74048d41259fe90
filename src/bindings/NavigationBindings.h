#pragma once

#include "bindings/ScriptBindingSupport.h"

// The navigation script API's five families (agent, obstacle, link, mesh
// queries with the path object, settings), handed to the navigation module,
// which registers them from its bindings callback.
void InstallNavigationScriptBindings();
extern const ScriptBindingTable kNavigationAgentScriptBindings;
extern const ScriptBindingTable kNavigationObstacleScriptBindings;
extern const ScriptBindingTable kNavigationLinkScriptBindings;
extern const ScriptBindingTable kNavigationMeshScriptBindings;
extern const ScriptBindingTable kNavigationSettingsScriptBindings;

// The managed class of the triangulation result, found by these names.
inline constexpr const char* kNavigationTriangulationClassName = "NavigationTriangulation";
inline constexpr const char* kNavigationTriangulationVerticesField = "vertices";
inline constexpr const char* kNavigationTriangulationIndicesField = "indices";
inline constexpr const char* kNavigationTriangulationAreasField = "areas";
// The cached handle of that class: made on first use, dropped before scripts
// unload and made again after they load; null while none is held.
ScriptClass* const* PeekNavigationTriangulationClassHandle();

// Source lines of the settings entries' area errors.
constexpr int kNavigationSetAreaCostLine = 193;
constexpr int kNavigationGetAreaCostLine = 212;
// A path's corners up to this many bytes are gathered on the stack.
constexpr uint32_t kNavigationCornerStackBytes = 2000;
