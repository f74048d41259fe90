#pragma once

// The animation module's initialiser: registers the module's classes and adds
// its life-cycle callbacks. The class table hands it to the module callbacks.
void RegisterModule_Animation();

// The create- and destroy-interfaces callbacks: the property binding registry
// and the module interface that leads the other subsystems' handlers into it.
void CreateAnimationModuleInterface();
void DestroyAnimationModuleInterface();
