#pragma once

#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "bindings/ScriptBindingSupport.h"

class Entity;

// The entity to scripts: creation, finding by path and tag, activation, layer
// and tag, adding components, the component searches and message sending.
extern const ScriptBindingTable kEntityBindings;
void RegisterEntityBindings();

// The operations behind the table.
void EntityConstruct(ScriptObject* self, ScriptObject* name);
// A new active entity of the primitive kind (0 sphere, 1 capsule, 2 cylinder,
// 3 cube, 4 plane, 5 quad) named after it ("Sphere" ... "Quad"), showing the
// built-in mesh of that name (an error is logged when the built-in resources
// lack it) with the default material and a collider fitted to it (a sphere,
// a capsule for the capsule and the cylinder, a box, or the mesh itself);
// null for another kind. The named form gives the entity the name asked for.
constexpr int32_t kPrimitiveKindCount = 6;
Entity* CreatePrimitiveEntity(int32_t kind);
Entity* CreatePrimitiveNamed(const char* name, int32_t kind);
// The same for scripts; another kind raises the argument exception.
ScriptObject* EntityCreatePrimitive(int32_t kind);
ScriptObject* EntityManagedTypeOfTypeId(int32_t persistentClassId);
ScriptObject* EntityFindByPath(ScriptObject* path);
ScriptObject* EntityFindWithTag(ScriptObject* tag);
ScriptObject* EntityFindAllWithTag(ScriptObject* tag);
ScriptObject* EntityGetTransform(ScriptObject* self);
void EntityGetScene(ScriptObject* self, int32_t* scene);
uint32_t EntityGetLayer(ScriptObject* self);
void EntitySetLayer(ScriptObject* self, int32_t layer);
uint8_t EntityGetActiveSelf(ScriptObject* self);
uint8_t EntityGetActiveInHierarchy(ScriptObject* self);
void EntitySetActive(ScriptObject* self, uint8_t value);
void EntitySetActiveRecursively(ScriptObject* self, uint8_t value);
uint8_t EntityIsStatic(ScriptObject* self);
uint8_t EntityCompareTag(ScriptObject* self, ScriptObject* tag);
ScriptObject* EntityGetTag(ScriptObject* self);
void EntitySetTag(ScriptObject* self, ScriptObject* tag);
ScriptObject* EntityAddComponentOfType(ScriptObject* self, ScriptObject* type);
ScriptObject* EntityAddComponentByClassName(ScriptObject* self, ScriptObject* name);
ScriptObject* EntityGetComponentOfType(ScriptObject* self, ScriptObject* type);
ScriptObject* EntityGetComponentInChildren(ScriptObject* self, ScriptObject* type, uint8_t includeInactive);
ScriptObject* EntityGetComponentInParent(ScriptObject* self, ScriptObject* type);
ScriptObject* EntityGetComponentsInternal(ScriptObject* self, ScriptObject* type, uint8_t typed, uint8_t recursive,
                                          uint8_t includeInactive, int32_t direction, ScriptObject* list);
ScriptObject* EntityGetComponentByName(ScriptObject* self, ScriptObject* name);
void EntitySendMessageUpwards(ScriptObject* self, ScriptObject* methodName, ScriptObject* value, int32_t options);
void EntitySendMessage(ScriptObject* self, ScriptObject* methodName, ScriptObject* value, int32_t options);
void EntityBroadcastMessage(ScriptObject* self, ScriptObject* methodName, ScriptObject* value, int32_t options);
void EntityGetOneVector(Vector4* out);
void EntityGetFixedMatrix(Matrix4x4* out);

// The search by path over the active entities: the first segment among the
// listed entities (roots only after a leading "/"), each further one among the
// previous match's children; the entity reached must be active.
Entity* FindEntityByPath(const char* path);
