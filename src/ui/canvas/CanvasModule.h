#pragma once

// The UI canvas module's initialiser and its script bindings.

// The native-method families of the canvas script API (canvas, element
// renderer, element group, the script helpers), each a pair of parallel tables
// ending in a null name. The bindings live above the module and hand them
// over at start-up; until then every family is empty.
constexpr int kCanvasBindingFamilyCount = 4;
void SetCanvasScriptBindingTables(int family, const char* const* names, const void* const* functions);
// The register-script-bindings callback: every family through RegisterNativeMethod.
void RegisterCanvasBindings();

// The element renderer, the element group and the canvas with the class
// table, in that order; once per registry.
void RegisterCanvasClasses();
// The classes, then the bindings callback and the module-interface callbacks
// (the module publishes no interface). The manager, the hooks and the message
// handlers come from the classes' init hooks.
void RegisterModule_UiCanvas();
