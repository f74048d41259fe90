#pragma once

#include "animation/graph/AnimationScriptClassTable.h"
#include "app/JobQueue.h"

// The animation module's initialiser: registers the module's classes and adds
// its life-cycle callbacks. The class table hands it to the module callbacks.
void RegisterModule_Animation();


// The create- and destroy-interfaces callbacks: the property binding registry,
// the skinning job function and the module interface that leads the other
// subsystems' handlers into the registry.
void CreateAnimationModuleInterface();
void DestroyAnimationModuleInterface();
// The register-script-bindings callback: it registers the binding tables
// that the shell floor handed over (the bindings stand above the module).
void RegisterAnimationScriptBindings();
// The tables' registration and the release of their class cache.
void SetAnimationScriptBindingRoutines(void (*registerTables)(), void (*releaseClasses)());

// The skinned renderers' pose job while the module is present (null before and
// after); kept apart from the interface so that it stays set when the
// interface could not be allocated.
extern JobFunction SkinningJobFunction;
