#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

class Component;
class Entity;
class SceneObject;
class TransformBase;
struct TypeInfo;

// Small services over entities and their transform hierarchy, for the add,
// remove, destroy and creation paths and the modules that look components up.

// Source line of the refused destruction marking.
constexpr int kMarkWhileActivatingLine = 1327;

// The first active entity whose tag equals the tag, or null.
Entity* FindEntityWithTag(uint16_t tag);
// From the entity up through its parents: the first component that is-a the
// class (exactly of it for the second); null when none, for an entity without
// transform and for an unregistered class.
Component* FindComponentInParents(const Entity* entity, int32_t classId);
Component* FindComponentInParentsExact(const Entity* entity, int32_t classId);
// Marks the entity and its descendants as being destroyed (destroy hook, then
// the components' removal notice) and adds each one's component count plus 1
// to the counter. An entity inside an activation pass is refused with a logged
// error, together with its subtree.
void MarkHierarchyForDestruction(Entity* entity, int32_t& counter);
// The defaults, their follow-up, then the wake of an object made in code.
void ResetAndWakeObject(SceneObject* object);

// Every active entity whose tag equals the tag, in the tagged list's order.
void FindEntitiesWithTag(uint16_t tag, DynamicArray<Entity*>& out);
// Appends the entity's components that are-a the class; activity plays no part.
// The second does the same for the entity, then its children's entities in
// children order, down the whole hierarchy.
void GetComponentsOfClassId(const Entity* entity, int32_t classId, DynamicArray<Component*>& out);
void GetComponentsOfClassIdInChildren(const Entity* entity, int32_t classId, DynamicArray<Component*>& out);
// The components of the type on the entity and its descendants; without
// includeInactive only those of entities that are effectively active.
void GetComponentsInChildren(Entity* entity, bool includeInactive, const TypeInfo* type,
                             DynamicArray<Component*>& out);

// The names from the hierarchy's root down to the entity (a component's owner),
// separated by kEntityPathSeparator; empty for any other object.
String GetEntityPath(SceneObject* object);
// The path framed for a message, empty when there is none.
String GetEntityPathForMessage(SceneObject* object);
constexpr const char* kEntityPathSeparator = "/";
constexpr const char* kEntityPathLeadIn = "\nIn the entity path: '";
constexpr const char* kEntityPathClosing = "'";
