/*
 * Turns a tree prefab into the data its trees are drawn with: a kind, a bounding box, billboard
 * proportions and private material copies. Prepare prefers a level-of-detail component over a
 * plain mesh with a renderer, and a prefab it rejects keeps the kind kTreePrototypeNone. For mesh
 * prefabs it calls PrepareMaterial once per material slot, which clones the material twice and
 * switches one clone to the billboard shader. The ids of the clones are collected in
 * ownedMaterialIds, and DestroyObjects uses that list to destroy only what was created here.
 */
#include "terrain/TreePrototypeData.h"

#include "core/log/LogMessage.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/renderers/LodSelector.h"
#include "gfx/renderers/base/Renderer.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "math/Matrix4x4.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace
{

// Source lines of the preparation's warnings.
constexpr int kTreeRendererReferenceLine = 2101;
constexpr int kTreeBillboardLevelLine = 2102;
constexpr int kTreeLodBoundsLine = 2103;
constexpr int kTreeNoMaterialsLine = 2104;
constexpr int kTreeMaterialReferenceLine = 2105;
constexpr int kTreeBillboardShaderLine = 2106;
constexpr int kTreeUnusablePrefabLine = 2107;
constexpr int kTreeFlatBoundsLine = 2108;

// The problem text continues the sentence, as in "Tree prefab 'Oak' has a mesh without height; its
// trees are not drawn".
void WarnAboutPrefab(const char* problem, const SceneObject& prefab, int line)
{
    const std::string text = std::string("Tree prefab '") + prefab.GetName() + "' " + problem;
    LogMessage(text.c_str(), 0, __FILE__, line, 0x200, &prefab, prefab.GetInstanceId());
}

// Gives null for id 0, for an id without an object and for an object of another type. The type
// check has to come before the static_cast.
template <class T> T* Resolve(InstanceId id)
{
    SceneObject* object = id != 0 ? ObjectRef::Get(id) : nullptr;
    return object && object->IsDerivedFrom(T::GetClassTypeInfo()) ? static_cast<T*>(object) : nullptr;
}

bool IsLastLevelBillboardRenderer(const SceneObject& object)
{
    // The type is looked up by its class id at run time; if the lookup finds none, no object
    // counts as such a renderer.
    const TypeInfo* type = FindTypeById(kImpostorRendererClassId);
    return type && object.IsDerivedFrom(type);
}

// Destroys the copy when it still lives and is one of ours, and forgets it.
void DestroyOwnedMaterial(const DynamicArray<InstanceId>& owned, Material*& material)
{
    // The caller's pointer is cleared first, so it ends up null even when nothing is destroyed
    // below.
    Material* copy = std::exchange(material, nullptr);
    if (!copy)
        return;
    // The object may already be gone, so the pointer is only compared with what the owned ids
    // still lead to, and is not dereferenced before a match.
    for (InstanceId id : owned)
        if (FindLiveObject(id) == copy)
        {
            DestroySceneObject(copy);
            return;
        }
}

} // namespace

// One unusable slot rejects the whole renderer. The check stops at the first one, so a renderer
// causes a single warning.
bool ValidateRendererMaterials(const DynamicArray<InstanceId>& materials, const SceneObject& prefab)
{
    if (materials.empty())
    {
        WarnAboutPrefab("has a renderer without materials; its trees are not drawn", prefab,
                        kTreeNoMaterialsLine);
        return false;
    }
    for (InstanceId id : materials)
        if (!Resolve<Material>(id))
        {
            WarnAboutPrefab("has an empty or missing material; its trees are not drawn", prefab,
                            kTreeMaterialReferenceLine);
            return false;
        }
    return true;
}

void TreePrototypeData::Prepare(InstanceId prefabId, float bend, bool ignoreScale)
{
    prefab = prefabId;
    // Set before the first check, so that each early return below leaves the prototype marked as
    // not drawable.
    kind = kTreePrototypeNone;
    // An id that leads to no entity ends the preparation without a warning.
    Entity* entity = Resolve<Entity>(prefabId);
    if (!entity)
        return;
    MeshHolder* holder = entity->GetComponent<MeshHolder>();
    Renderer* renderer = entity->GetComponent<Renderer>();
    LodSelector* lod = entity->GetComponent<LodSelector>();

    // A level-of-detail component decides the branch even when the entity also has a mesh.
    // Materials are only validated here, not cloned, and the billboard proportions are not set.
    if (lod)
    {
        const int32_t levels = lod->GetLevelCount();
        for (int32_t level = 0; level < levels; ++level)
            for (InstanceId id : lod->GetLevel(level).renderers)
            {
                SceneObject* object = id != 0 ? ObjectRef::Get(id) : nullptr;
                if (object && object->IsDerivedFrom(RigidMeshRenderer::GetClassTypeInfo()))
                {
                    if (!ValidateRendererMaterials(static_cast<Renderer*>(object)->GetMaterials(), *entity))
                        return;
                }
                else if (object && IsLastLevelBillboardRenderer(*object))
                {
                    // With three levels only level 2 may hold this kind of renderer.
                    if (level != levels - 1)
                    {
                        WarnAboutPrefab(
                            "has a last-level billboard renderer before its last level; its trees are "
                            "not drawn",
                            *entity, kTreeBillboardLevelLine);
                        return;
                    }
                    lastLevelRenderer = id;
                }
                else
                {
                    WarnAboutPrefab(
                        "has a level with an empty, missing or unsupported renderer; its trees are not "
                        "drawn",
                        *entity, kTreeRendererReferenceLine);
                    return;
                }
            }
        BoxMinMax box = BoxMinMax::Empty();
        lod->ComputeMeshBoundsBox(box);
        // A box that no mesh has enlarged still has its infinite corners, and a centre computed
        // from them would not be a number.
        if (box.m_Min == Vector3::Infinity || box.m_Max == -Vector3::Infinity)
        {
            WarnAboutPrefab("has level-of-detail bounds that are empty; its trees are not drawn", *entity,
                            kTreeLodBoundsLine);
            return;
        }
        // A side from 2 to 10 gives the centre 6 and the extent 4.
        boundsCenter = (box.m_Min + box.m_Max) * 0.5f;
        boundsExtents = (box.m_Max - box.m_Min) * 0.5f;
        kind = kTreePrototypeLevelOfDetail;
        lodComponent = lod->GetInstanceId();
    }
    else if (Mesh* meshObject = holder ? Resolve<Mesh>(holder->GetMeshRef()) : nullptr;
             meshObject && renderer)
    {
        if (!ValidateRendererMaterials(renderer->GetMaterials(), *entity))
            return;
        const AABB& bounds = meshObject->GetBounds();
        const Vector3 c = bounds.m_Center, e = bounds.m_Extent;
        // A flat mesh has no height to give the billboard a width from.
        if (!(e.y > 0.0f) || !std::isfinite(e.y))
        {
            // The negated comparison also catches a height that is not a number, which a plain
            // test for zero or less would let through.
            WarnAboutPrefab("has a mesh without height; its trees are not drawn", *entity,
                            kTreeFlatBoundsLine);
            return;
        }
        kind = kTreePrototypeMesh;
        mesh = meshObject->GetInstanceId();
        // The four arrays share one length and are indexed by material slot.
        const uint32_t slots = uint32_t(renderer->GetMaterialCount());
        cutoffFactors.ResizeInitialized(slots);
        materialCopies.ResizeInitialized(slots);
        materialColors.ResizeInitialized(slots);
        billboardMaterials.ResizeInitialized(slots);
        for (uint32_t i = 0; i < slots; ++i)
        {
            // Both entries must be null before PrepareMaterial runs, because it first disposes of
            // what the slot holds.
            materialCopies[i] = nullptr;
            billboardMaterials[i] = nullptr;
            if (Material* material = Resolve<Material>(renderer->GetMaterials()[i]))
                if (!PrepareMaterial(int32_t(i), *material))
                    WarnAboutPrefab("has a material whose shader has no billboard variant", *entity,
                                    kTreeBillboardShaderLine);
        }
        // The top is measured from the pivot, the height over the whole box: a centre at 4 with an
        // extent of 5 gives the top 9 and the height 10.
        treeTop = c.y + e.y;
        treeHeight = 2.0f * e.y;
        // The width is twice the farthest horizontal reach from the pivot, so a picture centred on
        // the pivot covers an off-centre mesh too. A centre x of 1 with an extent of 2 reaches 3
        // and gives 6, though the mesh is 4 wide, if z reaches no farther. With a height of 10 the
        // aspect is 0.6.
        treeWidth = 2.0f * std::max({std::fabs(c.x + e.x), std::fabs(c.x - e.x), std::fabs(c.z + e.z),
                                     std::fabs(c.z - e.z)});
        aspect = treeWidth / treeHeight;
        bendFactor = bend;
        boundsCenter = c;
        boundsExtents = e;
    }
    else
    {
        WarnAboutPrefab(
            "has neither a level-of-detail component nor a mesh holder with a mesh and a renderer; its "
            "trees are not drawn",
            *entity, kTreeUnusablePrefabLine);
        return;
    }

    // The scale is stored separately and applied only to the bounds. The tree's top, height and
    // width stay unscaled.
    prefabScale = Vector3(1.0f, 1.0f, 1.0f);
    if (!ignoreScale)
        if (Transform* transform = entity->GetComponent<Transform>())
            prefabScale = transform->GetApproxWorldScale();
    // The centre is an offset from the pivot, so it scales together with the extents.
    boundsCenter = Scale(boundsCenter, prefabScale);
    boundsExtents = Scale(boundsExtents, prefabScale);
}

// False means that no billboard shader was found. A slot out of range is ignored and returns true,
// so Prepare does not warn about it.
bool TreePrototypeData::PrepareMaterial(int32_t slot, Material& material)
{
    if (slot < 0 || uint32_t(slot) >= materialCopies.size())
        return true;
    const uint32_t i = uint32_t(slot);
    ShaderPropertyName color, cutoff, cutoffFactor, matrix;
    color.SetFromName(kTreeColorPropertyName);
    cutoff.SetFromName(kTreeCutoffPropertyName);
    cutoffFactor.SetFromName(kTreeCutoffFactorPropertyName);
    matrix.SetFromName(kTreeBillboardMatrixPropertyName);

    // White stands in for a missing colour, as it leaves a tint unchanged.
    materialColors[i] =
        material.HasProperty(color.index) ? material.GetVector(color.index) : Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    // The factor brings the material's cutoff to 0.5: a cutoff of 0.25 gives 2, and 0.25 times 2
    // is 0.5. Without the property it stays 1.
    cutoffFactors[i] = 1.0f;
    if (material.HasProperty(cutoff.index))
        cutoffFactors[i] = 0.5f / material.GetFloat(cutoff.index);

    // Preparing a slot again replaces its earlier copies, so these go first.
    DestroyOwnedMaterial(ownedMaterialIds, materialCopies[i]);
    DestroyOwnedMaterial(ownedMaterialIds, billboardMaterials[i]);
    // Working on clones keeps the prefab's own material unchanged. The first clone keeps the
    // original shader, the second receives the billboard one.
    materialCopies[i] = CloneMaterial(material, kTreeOwnedObjectVisibility);
    billboardMaterials[i] = CloneMaterial(material, kTreeOwnedObjectVisibility);
    // The ids are recorded before the shader lookup can fail, so DestroyObjects also finds the
    // clones of a slot that returned false.
    for (Material* copy : {materialCopies[i], billboardMaterials[i]})
        if (copy)
            ownedMaterialIds.PushBack(copy->GetInstanceId());

    Shader* shader = billboardMaterials[i] ? billboardMaterials[i]->GetShader() : nullptr;
    Shader* billboard = shader ? shader->FindDependency(String(kTreeBillboardDependencyName)) : nullptr;
    if (!billboard)
        return false;
    billboardMaterials[i]->SetShaderReference(billboard);
    billboardMaterials[i]->SetVector(color.index, materialColors[i]);
    billboardMaterials[i]->SetFloat(cutoffFactor.index, cutoffFactors[i]);
    // The identity matrix is a neutral start until another one is set.
    Matrix4x4 identity;
    identity.SetIdentity();
    billboardMaterials[i]->SetMatrix(matrix.index, identity);
    return true;
}

void TreePrototypeData::DestroyObjects()
{
    for (Material*& material : billboardMaterials)
        DestroyOwnedMaterial(ownedMaterialIds, material);
    for (Material*& material : materialCopies)
        DestroyOwnedMaterial(ownedMaterialIds, material);
    // The ids are dropped last, because DestroyOwnedMaterial destroys nothing that is not in this
    // list. The material arrays keep their length, with null entries.
    ownedMaterialIds.ResizeUninitialized(0);
}
