#pragma once

#include "core/containers/String.h"
#include "object/types/SceneObject.h"

#include <cstdint>

// Visibility value bit that protects an object from checked destruction.
constexpr uint32_t kProtectedVisibilityBit = 64;
constexpr int kProtectedObjectLine = 1257;
// Source lines of the other refusals of checked destruction.
constexpr int kDestroyDuringCallbackLine = 1453;
constexpr int kComponentOfDestroyedEntityLine = 1459;
constexpr int kComponentDuringEntityPassLine = 1466;
constexpr int kRemoveRequiredComponentLine = 1473;
constexpr int kDestroyTransformLine = 1489;
constexpr int kDestroyedComponentNotInEntityLine = 1515;
constexpr int kDestroyEntityDuringCallbackLine = 1540;
constexpr int kEntityAlreadyDestroyedLine = 1547;
constexpr int kEntityDuringPassLine = 1553;
constexpr int kParentDuringPassLine = 1563;
constexpr int kDestroyLookedUpAssetLine = 1575;
constexpr int kScriptTeardownRunningLine = 1443;
// An entity of a destroyed hierarchy found inside an activation pass when its
// objects are collected for release.
constexpr int kReleaseWhileActivatingLine = 1305;
// Deactivation mode of an entity that is being destroyed.
constexpr int32_t kDeactivateForDestruction = 2;
// The transform variant, refused like the transform; the asset class that the
// object store finds by path.
constexpr int32_t kTransformVariantClassId = 224;
constexpr int32_t kStoreLookedUpAssetClassId = 142;
// Flags of the delayed destroy: both clocks, fixed-step and update phases, and
// a last run when the queue is cleared.
constexpr uint32_t kDestroyDelayedFlags = 0x43;

// False, with the protection error logged, for a protected object.
bool CheckObjectDestroyable(SceneObject* object);
class Entity;
class Component;

// Whether removing the component keeps every requirement of the other
// components of its entity: refused for a transform, and for the only
// component of its class that another one requires (the dependants listed in
// the message). The replacement class is -1 when nothing replaces it. False
// without message for a component outside an entity; on success the message
// is empty.
bool CanRemoveComponent(Component* component, int32_t replacementClassId, String* message);
// A component's name in those messages: a script's class name with the script
// suffix, else the registered type name.
String DescribeComponent(const Component* component);
constexpr const char* kScriptDescriptionSuffix = " (Script)";
constexpr const char* kDependantSeparator = ", ";

// Deactivates the entity, marks its hierarchy as being destroyed, detaches it
// from its parent, then hands the objects (each entity's components, then the
// entity; children before parents) to the release thread in batches of at most
// 256, each unregistered under one hold of the object lock. Entities inside an
// activation pass are logged and kept with their subtrees.
void DestroyEntityHierarchy(Entity* entity);
// The entity's destroy hook, the being-removed notice to its components, then
// the components in slot order and the entity itself.
void DestroyEntityWithComponents(Entity* entity);
// Destroys an object unless the checks refuse it (refusals are logged); null is ignored. An
// entity goes with its components and descendants; a component is deactivated, told it is
// being removed, leaves its entity and is destroyed. Refused: protected objects, anything
// while activation mode bit 0 is set, a transform, objects of an entity being destroyed or
// inside an activation pass, and the store's looked-up asset class.
void DestroyObjectWithChecks(SceneObject* object, bool skipRequirementCheck);

// The live entity of an id; null when the id names nothing live or no entity.
Entity* FindLiveEntity(InstanceId id);

struct MessageDescriptor;
struct MessageData;
// Sends the message to every active entity: each hierarchy from its root,
// parents before their children. The entities are listed first, so that an
// entity a handler destroys, or one it creates, is not visited.
void SendMessageToAllEntities(const MessageDescriptor& descriptor, MessageData& data);
// Destroys the object with this id once the delay has passed, if it still lives
// then. A null object schedules id 0, which never resolves.
void DestroyObjectDelayed(SceneObject* object, float delay);
int32_t DestroyObjectDelayedCallback(SceneObject* object, void* userData);
