/*
 * Runs one operation over the skinned renderers in an entity's subtree: detaching them from their
 * bones, listing their bone ids, or binding them again. Each public function hands a lambda to one
 * shared walk. A rebind starts from the hashes stored in the mesh, so it does not need the bone
 * list that a detach has emptied.
 */
#include "animation/animator/SkinBones.h"

#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "resources/objects/EntityServices.h"
#include "scene/transform/Transform.h"

namespace
{
constexpr MemoryCategory kSkinListCategory = MemoryCategory(68);

template <class F> void ForEachSkin(Entity& entity, F&& f)
{
    const TypeInfo* type = FindTypeById(kSkinnedRendererClassId);
    if (!type)
        return;
    // The renderers are gathered before the first call, so f may change bones and transforms
    // without disturbing the walk.
    DynamicArray<Component*> skins(kSkinListCategory);
    GetComponentsInChildren(&entity, true, type, skins);
    for (Component* component : skins)
        f(*static_cast<SkinnedRenderer*>(component));
}
} // namespace

void DetachSkinsFromBones(Entity& entity)
{
    ForEachSkin(entity, [](SkinnedRenderer& skin) {
        Transform* bone = skin.GetRootBone();
        if (!bone)
            return;
        if (auto* own = static_cast<Transform*>(skin.GetEntity()->GetTransform()))
        {
            Vector3 position;
            Quaternion rotation;
            bone->GetWorldPose(position, rotation);
            own->SetWorldPose(position, rotation);
        }
        skin.SetRootBone(nullptr);
        skin.SetBones(DynamicArray<InstanceId>(kSkinListCategory));
    });
}

void CollectSkinBoneIds(Entity& entity, DynamicArray<InstanceId>& out)
{
    ForEachSkin(entity, [&out](SkinnedRenderer& skin) {
        for (InstanceId id : skin.GetBones())
            out.PushBack(id);
    });
}

void RebindSkinsToBones(Entity& entity, BoneOfHash boneOfHash, void* context)
{
    ForEachSkin(entity, [&](SkinnedRenderer& skin) {
        Mesh* mesh = skin.GetMesh();
        if (!mesh)
            return;
        // A hash of 0 leaves the root bone as it is, and so does a bone that turns out to be the
        // renderer's own transform.
        if (const uint32_t rootHash = mesh->GetRootBoneNameHash())
        {
            Transform* bone = boneOfHash(context, rootHash);
            if (bone && bone != skin.GetEntity()->GetTransform())
                skin.SetRootBone(bone);
        }
        DynamicArray<InstanceId> bones(kSkinListCategory);
        for (uint32_t hash : mesh->GetBoneNameHashes())
        {
            // A bone that cannot be placed still takes an entry, so bone i stays with the mesh's
            // hash i.
            Transform* bone = boneOfHash(context, hash);
            bones.PushBack(bone ? bone->GetInstanceId() : InstanceId(0));
        }
        skin.SetBones(bones);
    });
}
