#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "resources/objects/ComponentScriptRecords.h"

#include <cstdint>

class Component;
class Entity;
class ScriptClass;
class ScriptObject;


// One component without planning and without the component-added message:
// made, attached, reset and woken once as made in code (the
// repair of an entity that lacks its transform). Null when the class is
// unknown, not a component or cannot be created.
Component* AddComponentPlain(Entity* entity, int32_t persistentClassId);

// For class 114 the first script component whose script class is the class
// itself; for any other class the entity's first component of that class.
Component* GetComponentByClassId(const Entity* entity, int32_t persistentClassId, ScriptClass* scriptClass);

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

// ---- adding components with their requirements ----

struct MessageDescriptor;

// Sent to the entity's components after a component was added in code; the
// argument is the new component.
extern MessageDescriptor kComponentAddedMessage;
// Names of the engine's own script classes may carry this namespace prefix.
constexpr const char* kEngineScriptNamespacePrefix = "GannetCore.";
// Source lines of the failures of adding components by name at entity creation.
constexpr int kAddFirstComponentFailedLine = 718;
constexpr int kAddFurtherComponentFailedLine = 726;
// Creation mode of the wake of a component made in code.
constexpr int32_t kMadeInCodeWakeMode = 4;
// Visibility value bit that keeps a stored entity's component list fixed.
constexpr uint32_t kFixedComponentsVisibilityBit = 8;

// Plans the addition (the class, every class it requires, the conflicts and
// duplicates that forbid it) without touching the entity. The creation order
// lists each class after its requirements. False, with the reason in the
// message when one is given, when the addition is not allowed.
bool PlanComponentAddition(const Entity* entity, int32_t classId, ScriptClass* scriptClass,
                           PendingComponentList& creationOrder, PendingComponentList& visited, String* message);
// The component types a script class declares as required (a managed array
// of type objects), from the engine assembly's required-component attribute;
// null when it declares none or no runtime is loaded.
ScriptObject* GetRequiredScriptTypes(ScriptClass* scriptClass);
// Plans every component type the script class requires, as
// PlanComponentAddition plans a native requirement.
bool PlanScriptRequirements(ScriptClass* scriptClass, const Entity* entity, PendingComponentList& creationOrder,
                            PendingComponentList& visited, String* message);
// True only for a record of a usable component script; else the reason,
// naming the record, in the message when one is given.
bool ValidateScriptRecord(SceneObject* record, String* message);
// The engine assembly's static method that answers GetRequiredScriptTypes,
// on its required-component attribute class: (Type) -> Type[].
constexpr const char* kRequiredScriptTypesMethodName = "GetRequiredComponents";

// Creates the planned classes, requirements first, and returns the component of
// the requested class; null when the plan fails or that component could not be
// made (components made before stay; their failures join the message).
Component* AddComponentWithRequirements(Entity* entity, int32_t classId, ScriptClass* scriptClass, String* message);
// A native class by name (with or without the engine namespace prefix), else
// a script class by name.
Component* AddComponentByName(Entity* entity, const char* className, String* message);
// One component, no planning: made, reset, attached, a script component bound
// to its record (else to a new instance of its script class), the
// component-added message sent and woken with mode 4.
// A second Transform is refused; null when binding the script destroyed the
// component.
Component* CreateAndAttachComponent(String* message, int32_t classId, Entity* entity, ScriptClass* scriptClass,
                                    SceneObject* scriptRecord = nullptr);
// Each name in order (the list ends with null); failures are logged.
void AddComponentsByName(Entity* entity, const char* firstName, const char* const* furtherNames);
// A new entity with the name, woken and activated, then the components added
// by name. The second sets the visibility flags first and activates only when asked.
Entity* CreateEntityWithComponents(const char* name, const char* firstName, const char* const* furtherNames);
Entity* CreateEntityWithComponentsEx(const char* name, bool activate, uint32_t visibilityFlags,
                                     const char* firstName, const char* const* furtherNames);
