#pragma once

#include "core/memory/DynamicArray.h"

#include <cstdint>

using InstanceId = int32_t;
class Entity;
class Transform;

// What the hierarchy operations do to the skinned renderers under an entity
// (inactive ones included), kept apart from the Animator's own headers.

// Each renderer with a root bone takes the bone's world position and rotation
// and loses its root bone and bones.
void DetachSkinsFromBones(Entity& entity);
// The bones of every renderer, as instance ids.
void CollectSkinBoneIds(Entity& entity, DynamicArray<InstanceId>& out);
// Each renderer's root bone and bones again from its mesh's bone name hashes;
// boneOfHash answers null for a hash it cannot place (an empty entry).
using BoneOfHash = Transform* (*)(void* context, uint32_t hash);
void RebindSkinsToBones(Entity& entity, BoneOfHash boneOfHash, void* context);
