#pragma once

#include "object/SceneObject.h"

#include <cstdint>

// Visibility value bit that protects an object from checked destruction.
constexpr uint32_t kProtectedVisibilityBit = 64;
constexpr int kProtectedObjectLine = 1257;
// Flags of the delayed destroy: both clocks, fixed-step and update phases, and
// a last run when the queue is cleared.
constexpr uint32_t kDestroyDelayedFlags = 0x43;

// False, with the protection error logged, for a protected object.
bool CheckObjectDestroyable(SceneObject* object);
class Entity;

// The entity's destroy hook, the being-removed notice to its components, then
// the components in slot order and the entity itself.
void DestroyEntityWithComponents(Entity* entity);
// Destroys an object unless the checks refuse it (refusals are logged); null is ignored. An
// entity goes with its components; a component first leaves its entity.
void DestroyObjectWithChecks(SceneObject* object, bool skipRequirementCheck);

// The live entity of an id; null when the id names nothing live or no entity.
Entity* FindLiveEntity(InstanceId id);

struct MessageDescriptor;
struct MessageData;
// Sends the message to every active entity: each hierarchy from its root,
// parents before their children. The entities are listed first, so that an
// entity a handler destroys, or one it creates, is not visited.
void SendMessageToAllActiveEntities(const MessageDescriptor& descriptor, MessageData& data);
// Destroys the object with this id once the delay has passed, if it still lives
// then. A null object schedules id 0, which never resolves.
void DestroyObjectDelayed(SceneObject* object, float delay);
int32_t DestroyObjectDelayedCallback(SceneObject* object, void* userData);
