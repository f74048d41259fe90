#pragma once

#include <cstdint>

class Component;
class Entity;
class SceneObject;
class TransformBase;

// Small services over entities and their transform hierarchy, for the add,
// remove, destroy and creation paths and the modules that look components up.

// Source line of the refused destruction marking.
constexpr int kMarkWhileActivatingLine = 1327;

// The first active entity whose tag equals the tag, or null.
Entity* FindEntityWithTag(uint16_t tag);
// A component's owner's transform, an entity's own; null otherwise.
TransformBase* GetTransformOf(SceneObject* object);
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
