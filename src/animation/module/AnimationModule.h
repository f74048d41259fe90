#pragma once

// The animation module's initialiser: registers the module's classes and adds
// its life-cycle callbacks. The class table hands it to the module callbacks.
void RegisterModule_Animation();

// The namespaces and names of the managed classes the state scripts' messages take.
inline constexpr const char* kAnimationScriptNamespace = "GannetCore";
inline constexpr const char* kAnimationGraphScriptNamespace = "GannetCore.Graph";
inline constexpr const char* kAnimatorScriptClassName = "Animator";
inline constexpr const char* kStateInfoScriptClassName = "AnimatorStateInfo";
inline constexpr const char* kAnimationNodeScriptClassName = "AnimationNode";

// The create- and destroy-interfaces callbacks: the property binding registry
// and the module interface that leads the other subsystems' handlers into it.
void CreateAnimationModuleInterface();
void DestroyAnimationModuleInterface();
// The module's create- and destroy-interfaces callbacks: the legacy states'
// clip-change notice, the animation update list with its frame hooks, and the
// interface above.
void CreateAnimationModuleInterfaces();
void DestroyAnimationModuleInterfaces();
