#pragma once

#include "core/containers/DynamicArray.h"

#include <cstdint>

class Component;
class Entity;
class ScriptClass;

// Creates a component of the class, adds it to the entity with Entity::AddComponent
// and returns it; null when the class is unknown, not a component or cannot be created.
Component* AddComponentByClassId(Entity* entity, int32_t persistentClassId);

// Gives the object model the shell's component creation.
void InstallComponentCreation();

// ---- the rules applied to one entity ----

// False when the entity has a component of the class already and the class may
// not be carried twice, or when one of its components conflicts with the class.
bool CanAddComponentOfClass(const Entity* entity, int32_t classId);

// A component about to be added: its class and, for a script, its managed class.
struct PendingComponent
{
    int32_t classId;
    ScriptClass* scriptClass;
};
using PendingComponentList = DynamicArray<PendingComponent>;

// Whether some entry's class is-a the class.
bool PendingListHasSubclassOf(const PendingComponentList& list, int32_t classId);
// Whether some entry's managed class (its own, else the core managed class of
// its native class) is the class or derives from it.
bool PendingListHasScriptClass(const PendingComponentList& list, ScriptClass* scriptClass);

// For a class other than ScriptComponent the first component that is-a it; for
// ScriptComponent with a managed type, the first script component whose script
// instance is of that class or a subclass; null otherwise.
Component* GetComponentOfClassOrScript(const Entity* entity, int32_t classId, ScriptClass* managedType);
// The component's managed class (a script's class, else the core managed class
// of its native class) is the class or derives from it; false when either is null.
bool ComponentMatchesScriptClass(const Component* component, ScriptClass* scriptClass);
// True unless the script runtime names a governing class for the script class
// and one of the entity's scripts already is of it (or derives from it); then
// false with that script's class as the clash.
bool CheckScriptClassUnique(const Entity* entity, ScriptClass* scriptClass, ScriptClass*& governingClass,
                            ScriptClass*& clashingClass);
