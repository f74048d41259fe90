#include "gfx/renderers/base/RendererDrawNodes.h"

#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/renderers/base/ProbeVolume.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeSampling.h"
#include "gfx/view/DrawNode.h"
#include "gfx/renderers/base/Renderer.h"
#include "gfx/view/RenderableBase.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"

#include <cstring>

void FillNodeTransform(const Renderer& renderer, float lodFade, DrawNode& node)
{
    node.worldMatrix = renderer.GetWorldMatrix();
    node.previousWorldMatrix = renderer.GetPreviousWorldMatrix();
    node.worldBounds = const_cast<Renderer&>(renderer).GetWorldAABB();
    node.localBounds = const_cast<Renderer&>(renderer).GetLocalAABB();
    node.scaleClass = renderer.GetWorldScaleClass();
    node.firstSubmesh = renderer.GetStaticBatchRange().firstSubmesh;
    node.submeshCount = renderer.GetStaticBatchRange().submeshCount;
    node.sortingKey = renderer.GetSortingKey();
    node.lightmapWord =
        uint32_t(renderer.GetRawLightmapSlot(0)) | (uint32_t(renderer.GetRawLightmapSlot(1)) << 16);
    node.lightmapScaleOffsets[0] = renderer.GetLightmapUvTransform(0);
    node.lightmapScaleOffsets[1] = renderer.GetLightmapUvTransform(1);
    node.typeWord = renderer.GetRenderableFlags();
    node.lodFade = lodFade;
    node.sortBias = 0.0f;
    node.propertyBlock = renderer.GetPropertySheet();
    const uintptr_t block = reinterpret_cast<uintptr_t>(renderer.GetPropertySheet());
    node.propertyBlockKeys[0] = uint32_t(block);
    node.propertyBlockKeys[1] = uint32_t(uint64_t(block) >> 32);
    node.renderer = renderer.GetInstanceId();
    node.renderable = const_cast<Renderer*>(&renderer);
    // No probe group or volume until the lighting step finds one.
    node.probeGroupIndex = -1;
    node.probeVolumeIndices[0] = -1;
    node.probeVolumeIndices[1] = -1;
}

bool FillNodeMaterials(Renderer& renderer, DrawNodeQueue& queue, DrawNode& node, bool onJob, ReferenceBatch* batch)
{
    const int32_t count = renderer.GetMaterialCount();
    node.materialCount = count > 0 ? count : 0;
    node.materials = nullptr;
    if (count <= 0)
        return true;
    auto* slots = static_cast<DrawNodeMaterialSlot*>(
        queue.AllocateChunkMemory(uint32_t(count) * uint32_t(sizeof(DrawNodeMaterialSlot))));
    for (int32_t i = 0; i < count; ++i)
    {
        const InstanceId id = renderer.GetMaterialRef(i);
        SceneObject* object = id ? (onJob ? FindLiveObject(id) : ResolveObjectRef(id, false)) : nullptr;
        Material* material = object && object->GetTypeInfo()->IsDerivedFrom(Material::GetClassTypeInfo())
                                 ? static_cast<Material*>(object)
                                 : nullptr;
        MaterialState* properties = nullptr;
        int32_t queueValue = -1;
        // An empty slot, or a reference that names no live material, draws with
        // the default material on the main thread. A job can neither load a
        // material nor make the default one (both happen on first use), so it
        // hands the renderer back.
        Material* source = material ? material : (onJob ? nullptr : GetDefaultMaterial());
        if (material)
            queueValue = material->GetCustomRenderQueue();
        if (source)
            properties = onJob ? source->TryAcquireProperties(batch) : source->AcquireProperties();
        if (onJob && (!material || !properties))
        {
            node.materialCount = i;
            node.materials = slots;
            ReleaseNodeMaterials(node, batch);
            return false;
        }
        slots[i] = {properties, queueValue};
    }
    node.materials = slots;
    return true;
}

void ReleaseNodeMaterials(DrawNode& node, ReferenceBatch* batch)
{
    for (int32_t i = 0; i < node.materialCount; ++i)
    {
        if (MaterialState* properties = node.materials[i].properties)
        {
            if (batch)
                properties->Release(*batch);
            else
                properties->Release();
        }
    }
    node.materialCount = 0;
    node.materials = nullptr;
}

int32_t FillDrawNode(DrawNodeQueue& queue, Renderer& renderer, float lodFade)
{
    renderer.GetWorldAABB();
    const uint32_t index = queue.AppendNode();
    DrawNode& node = queue.GetNode(index);
    FillNodeTransform(renderer, lodFade, node);
    if (!FillNodeMaterials(renderer, queue, node, false))
    {
        queue.nodes.ResizeUninitialized(index);
        return -1;
    }
    return int32_t(index);
}

namespace
{

Material* LiveMaterial(InstanceId id, bool checked)
{
    SceneObject* object = id ? (checked ? FindLiveObject(id) : ResolveObjectRef(id, false)) : nullptr;
    return object && object->GetTypeInfo()->IsDerivedFrom(Material::GetClassTypeInfo())
               ? static_cast<Material*>(object)
               : nullptr;
}

// The material step of RenderableBase's node fill.
bool AcquireMaterialSlot(int32_t materialId, bool checked, DrawNodeMaterialSlot& slot)
{
    slot = {nullptr, -1};
    if (checked)
    {
        // Without loading: id 0 takes the default material (made on first use,
        // so it may not exist yet); any other id must name a loaded material
        // whose state is ready.
        Material* material = materialId ? LiveMaterial(materialId, true) : GetDefaultMaterial();
        if (!material)
            return false;
        slot.properties = material->TryAcquireProperties();
        slot.renderQueue = materialId ? material->GetCustomRenderQueue() : -1;
        return slot.properties != nullptr;
    }
    Material* material = LiveMaterial(materialId, false);
    Material* source = material ? material : GetDefaultMaterial();
    if (source)
        slot.properties = source->AcquireProperties();
    slot.renderQueue = material ? material->GetCustomRenderQueue() : -1;
    return true;
}

void ReleaseMaterialProperties(void* properties)
{
    static_cast<MaterialState*>(properties)->Release();
}

// The cell record as a node carries it: the four weights first, the cell in the last word.
void WriteProbeSample(const ProbeCellRecord& cell, uint8_t* sample)
{
    std::memcpy(sample, cell.weights, sizeof(cell.weights));
    std::memcpy(sample + kProbeRecordBytes - sizeof(int32_t), &cell.index, sizeof(cell.index));
}

// The frame's volume of the renderable (the manager's records, published at
// the render preparation); the second index stays unused.
void LookUpProbeVolume(RenderableBase& renderable, SceneObject*, const AABB&, uint8_t*, int16_t* volumeIndices)
{
    const ProbeVolumeManager* manager = GetProbeVolumeManager();
    volumeIndices[0] = int16_t(manager ? FindRendererProbeVolume(manager->shaderData, renderable) : -1);
    volumeIndices[1] = -1;
}

// A renderable with fixed probe data is lit by the one probe its cell cache names.
void CopyFixedProbe(RenderableBase& renderable, uint8_t* sample)
{
    ProbeCellRecord cell;
    InitSingleProbeCell(renderable.GetProbeCellHint(), cell);
    WriteProbeSample(cell, sample);
}

// The cell of the scene's probes that holds the position, walked to from the
// given one; -1 without probe cells.
void InterpolateProbe(const Vector3& position, int32_t cell, uint8_t* sample)
{
    LightingSnapshot snapshot;
    FillLightingSnapshot(snapshot, GetBakedProbeSettings(), GetSceneAmbientLighting());
    ProbeCellRecord found;
    ComputeProbeCell(snapshot, position, cell, found);
    WriteProbeSample(found, sample);
}

// The anchor is a transform, or an entity or component whose entity has one.
bool AnchorPosition(SceneObject* anchor, Vector3& position)
{
    if (anchor && anchor->IsDerivedFrom(Component::GetClassTypeInfo()) &&
        !anchor->IsDerivedFrom(Transform::GetClassTypeInfo()))
        anchor = static_cast<Component*>(anchor)->GetEntity();
    if (anchor && anchor->IsDerivedFrom(Entity::GetClassTypeInfo()))
        anchor = static_cast<Entity*>(anchor)->GetTransform();
    if (!anchor || !anchor->IsDerivedFrom(Transform::GetClassTypeInfo()))
        return false;
    position = static_cast<Transform*>(anchor)->GetWorldPosition();
    return true;
}

const bool s_NodeHooksInstalled = []
{
    RenderableNodeHooks& hooks = GetRenderableNodeHooks();
    hooks.acquireMaterialSlot = &AcquireMaterialSlot;
    hooks.releaseMaterialProperties = &ReleaseMaterialProperties;
    hooks.lookUpProbeVolume = &LookUpProbeVolume;
    hooks.copyFixedProbe = &CopyFixedProbe;
    hooks.interpolateProbe = &InterpolateProbe;
    hooks.anchorPosition = &AnchorPosition;
    return true;
}();

} // namespace
