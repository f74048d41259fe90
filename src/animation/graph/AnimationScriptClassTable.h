#pragma once

#include <cstdint>

class ScriptClass;

// The namespaces and names of the managed classes the state scripts' messages take.
inline constexpr const char* kAnimationScriptNamespace = "GannetCore";
inline constexpr const char* kAnimationGraphScriptNamespace = "GannetCore.Graph";
inline constexpr const char* kAnimatorScriptClassName = "Animator";
inline constexpr const char* kStateInfoScriptClassName = "AnimatorStateInfo";
inline constexpr const char* kAnimationNodeScriptClassName = "AnimationNode";
// The base of state scripts of which every controller node shares the one
// instance the controller holds, instead of a copy each.
inline constexpr const char* kSharedStateScriptClassName = "SharedStateScript";

// The animation bindings' table of script classes, by fixed position. It
// answers null until the bindings fill it when they register.
enum AnimationScriptClassSlot : uint32_t
{
    kAnimationScriptRootOffsetNode = 0,
    // The managed base class of the root offset node's script class.
    kAnimationScriptRootOffsetNodeBase = 1,
    // The node kinds scripts see; the pose cache node has none.
    kAnimationScriptAnimationNode = 2,
    kAnimationScriptClipNode = 3,
    kAnimationScriptMixerNode = 4,
    kAnimationScriptLayerMixerNode = 5,
    kAnimationScriptControllerNode = 6,
    kAnimationScriptClassSlotCount = 7,
};

// The class in a slot; null for an empty table or a slot beyond it.
ScriptClass* GetAnimationScriptClass(uint32_t slot);
// The bindings' table (count entries), or null to clear it.
void SetAnimationScriptClassTable(ScriptClass* const* classes, uint32_t count);
