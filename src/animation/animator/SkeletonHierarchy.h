#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>

class CharacterRig;
class Entity;
class Transform;
struct RigBuildDescription;
struct Skeleton;
struct TransformTree;

// The CRC-32 state of an empty path: a path hash is the complement of its state.
constexpr uint32_t kEmptyPathState = 0xFFFFFFFFu;
// The skinned renderer's persistent class, looked up by id so this code needs
// no renderer library.
constexpr int32_t kSkinnedRendererClassIdForRigs = 137;
constexpr int32_t kTransformClassIdForRigs = 4;
// A rotation whose squared length is not above this is taken as the identity.
constexpr float kRotationIdentityLimit = 1e-12f;

// The state after name is appended to state: a "/" first unless the state is
// empty, then the name's characters. The path hash is ~state.
uint32_t AppendPathHashName(uint32_t state, const char* name);
inline uint32_t PathHashOfState(uint32_t state)
{
    return ~state;
}

// The transform, then each child's subtree in child order.
void CollectTransformsDepthFirst(Transform& transform, DynamicArray<Transform*>& list);

// The child whose path (parentState + "/" + its name) hashes to wanted; the
// children are scanned from start onwards, wrapping around. Its state goes to outState.
Transform* FindChildByPathHash(Transform& transform, uint32_t parentState, uint32_t wanted, uint32_t& outState,
                               int32_t start);
// The skeleton nodes below node found by path hash under transform.
int32_t CountPathMatches(Transform& transform, const Skeleton& skeleton, int32_t node, uint32_t parentState);
// For each child, how many of the hashes equal the CRC-32 of its own name, summed.
int32_t CountNameMatches(Transform& transform, uint32_t count, const uint32_t* hashes);
// The transform of the subtree that best matches the skeleton (by paths or by
// names), the first met depth first on ties; null when nothing matches.
Transform* FindSkeletonRootTransform(const Skeleton& skeleton, const uint32_t* nameIds, Transform& root,
                                     bool usePaths);
// Per skeleton node, the CRC-32 of the last name of its path in the rig's path
// table (0 for a node the table does not name).
void BuildSkeletonNameIds(const CharacterRig& rig, DynamicArray<uint32_t>& out);

// The transforms under root that the skeleton does not name: a transform whose
// path names a node is walked into, any other is appended without its subtree.
void CollectAttachmentTransforms(const Skeleton& skeleton, Transform& root, Transform& transform,
                                 DynamicArray<Transform*>& list);
// Every transform below the entity's transform that is not listed moves
// directly under it keeping its world pose; listed ones keep their children.
void FlattenSkeletonTransforms(Entity& entity, const DynamicArray<Transform*>& attachments);
// Destroys the entities of the transforms below the entity that nothing keeps:
// a second component, a human bone or the root of the description, a listed
// name, a skin bone (with keepSkinBones), or a kept descendant.
void DestroyUnusedTransforms(Entity& entity, const RigBuildDescription* description, const char* const* names,
                             uint32_t count, bool keepSkinBones);

// The rig's pose then lives in the animation data only; the exposed paths (and
// their ancestors) keep their transforms. Needs an Animator with a rig, a kept
// hierarchy and a skeleton; otherwise nothing happens.
void FlattenTransformHierarchy(Entity& entity, const char* const* exposedPaths, uint32_t count);
// Recreates the transforms of the rig's skeleton in its default pose and the
// skinned renderers' bones; nothing for an entity that keeps its transforms.
void UnflattenTransformHierarchy(Entity& entity);

// Writes the local values into the slot; false when they equal the stored
// ones, else the change is queued for the interested systems.
bool SetLocalTransformIfChanged(TransformTree& tree, int32_t slot, const Vector3& position,
                                const Quaternion& rotation, const Vector3& scale);
