#pragma once

#include "core/memory/DynamicArray.h"
#include "object/types/SceneObject.h"

// Objects that only the shutdown pass destroys and scene unloading keeps (flags bit 15).
constexpr uint32_t kObjectKeepOnUnloadBit = 1u << 15;
// Event lists raised around the destruction.
constexpr int kScenesUnloadedEventList = 3;
constexpr int kBeforeAllObjectsDestroyedEventList = 15;
constexpr int kSceneObjectsDestroyedEventList = 16;

// Every live entity that belongs to no file (not persistent) and lacks flags bit 15.
void CollectSceneEntityIds(DynamicArray<InstanceId>& out);
// Destroys the entities of the loaded scenes, roots first so that no child is destroyed
// twice, then tells the scene manager and raises event list 3.
void DestroySceneEntities();
// Core shutdown: root entities, then all but the managers, the managers from slot 27 down
// to 1, then everything left, the application settings (slot 0) last.
void DestroyAllObjects();
