/*
 * Keeps the list of active terrains and, for a camera, selects and submits their patches, details
 * and trees. CullAndRender works in stages, each finished for the collected terrains before the
 * next starts, because neighbouring terrains are linked to each other's renderers. Other methods
 * walk the same active list to add tree entries, register LOD systems, move lightmap indices or
 * drop a camera's records. AppendTreeEntries prepares the marks that the camera-culled callback
 * later hands to the tree wind update. The functions at the end create, destroy and register the
 * one module instance, which callbacks reach through GetTerrainModule.
 */
#include "terrain/TerrainModule.h"

#include "app/FatalError.h"
#include "app/ModuleCallbacks.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/lights/Light.h"
#include "gfx/materials/Material.h"
#include "gfx/renderers/LodManager.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/RendererRegistry.h"
#include "object/Entity.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"
#include "resources/objects/ComponentCreation.h"
#include "scene/transform/Transform.h"
#include "terrain/DetailRenderer.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainMaterialState.h"
#include "terrain/TerrainPatchMeshes.h"
#include "terrain/TerrainRenderer.h"
#include "terrain/TreeRenderer.h"
#include "terrain/wind/RendererWindDriver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <utility>

namespace
{

// The texts of a neighbour whose patch levels differ, one per side.
const char* const kNeighbourLevelMismatch[4] = {
    "The terrain's left neighbour has a different number of patch levels; they are not linked.",
    "The terrain's top neighbour has a different number of patch levels; they are not linked.",
    "The terrain's right neighbour has a different number of patch levels; they are not linked.",
    "The terrain's bottom neighbour has a different number of patch levels; they are not linked.",
};
constexpr uint32_t kNeighbourMismatchMode = 512;

// Both the flag bit and the terrain's own switch must be on. The stages of CullAndRender repeat
// this same test, so a terrain that selects no patch levels is neither linked, balanced nor
// submitted.
bool DrawsPatches(const Terrain& terrain)
{
    return (terrain.drawFlags & kTerrainDrawPatches) && terrain.drawHeightmap;
}

bool DrawsTrees(const Terrain& terrain)
{
    // A distance of zero turns the trees off entirely; DrawsDetails treats its own distance alike.
    return (terrain.drawFlags & kTerrainDrawTrees) && terrain.drawTreesAndFoliage &&
           terrain.treeDistance > 0.0f;
}

bool DrawsDetails(const Terrain& terrain)
{
    return (terrain.drawFlags & kTerrainDrawDetails) && terrain.drawTreesAndFoliage &&
           terrain.detailObjectDistance > 0.0f;
}

// The run of baked probes the terrain's trees take, one per tree instance:
// the light probe data's entry for the terrain, keyed by the terrain's
// identity in the baked lighting's renderer records. {-1, 0} when the terrain
// does not want probe-lit trees, has no data, or the scene's baked lighting
// holds no probes or no entry for it.
std::pair<int32_t, int32_t> BakedTreeProbeRange(const Terrain& terrain)
{
    const std::pair<int32_t, int32_t> none(-1, 0);
    if (!terrain.useLightProbesForTrees || !terrain.GetTerrainData())
        return none;
    BakedLightingSettings* settings = GetBakedLightingSettings();
    const LightProbeData* probes = settings ? settings->GetLightProbeData() : nullptr;
    if (!probes)
        return none;
    // Two lookups are needed: the instance id finds the renderer record, and the hash in that
    // record finds the probe range.
    const PrecomputedLightingRendererRecord* record =
        settings->GetPrecomputedLightingMap().Find(terrain.GetInstanceId());
    return record ? probes->FindObjectProbeRange(record->instanceHash) : none;
}

uint32_t LayerOf(const Terrain& terrain)
{
    const Entity* entity = terrain.GetEntity();
    // A terrain without an entity counts as being on layer 0, for culling as well as for lights.
    return entity ? entity->GetLayer() : 0;
}

Terrain* AsTerrain(SceneObject* object)
{
    // The type test makes the cast below valid, since an id stored as a neighbour or in a scene
    // record may name some other object.
    if (!object || !object->IsDerivedFrom(Terrain::GetClassTypeInfo()))
        return nullptr;
    return static_cast<Terrain*>(object);
}

// A 16-bit index moved by the delta when it names a lightmap (below 0xFFFE).
uint32_t Shifted(uint32_t index, int32_t threshold, int32_t delta)
{
    // Values 0xFFFE and 0xFFFF are not lightmap numbers and must stay unchanged. Indices below the
    // threshold stay too: with threshold 3 and delta -2, index 2 remains 2 and index 5 becomes 3.
    if (index >= 0xFFFE || int32_t(index) < threshold)
        return index;
    // A negative delta wraps as unsigned, and the cut to 16 bits brings the sum back into range,
    // so it cannot spill into the other half of a packed pair.
    return uint32_t(uint16_t(index + uint32_t(delta)));
}

// A camera leaving the camera manager takes its records with it.
void ForgetRemovedCamera(CameraView* view)
{
    auto* module = static_cast<TerrainModule*>(GetTerrainModule());
    // The hook may run when no module exists, and a view that is not a Camera has no terrain
    // records.
    if (Camera* camera = dynamic_cast<Camera*>(view); module && camera)
        module->ForgetCamera(camera);
}

int32_t s_BaseMapPropertyId = -1;

} // namespace

// ---- active list ---------------------------------------------------------------------------------

ActiveTerrainList::ActiveTerrainList()
{
    m_Head = NewTagged<Node>(kActiveTerrainNodeCategory);
    // The head is a sentinel in a ring. An empty list points to itself, so inserting and removing
    // need no special case for the first or last node.
    m_Head->previous = m_Head->next = m_Head;
    m_Head->terrain = nullptr;
}

ActiveTerrainList::~ActiveTerrainList()
{
    // Has to come before the head is deleted, because Clear walks from the head and links it
    // again.
    Clear();
    DeleteTagged(m_Head, kActiveTerrainNodeCategory);
}

bool ActiveTerrainList::Contains(const Terrain* terrain) const
{
    for (Node* node = m_Head->next; node != m_Head; node = node->next)
        if (node->terrain == terrain)
            return true;
    return false;
}

void ActiveTerrainList::PushBack(Terrain* terrain)
{
    Node* node = NewTagged<Node>(kActiveTerrainNodeCategory);
    // If the allocation fails, the list and its count stay as they were.
    if (!node)
        return;
    node->terrain = terrain;
    // Inserting before the sentinel means appending at the end, so terrains are kept in the order
    // they were added.
    node->next = m_Head;
    node->previous = m_Head->previous;
    // The old last node must be linked while m_Head->previous still names it; the next line
    // overwrites that pointer.
    m_Head->previous->next = node;
    m_Head->previous = node;
    ++m_Count;
}

bool ActiveTerrainList::Remove(const Terrain* terrain)
{
    for (Node* node = m_Head->next; node != m_Head; node = node->next)
        if (node->terrain == terrain)
        {
            // The node is unlinked from both sides before it is freed. Only the first match is
            // removed, which suffices because AddTerrain admits no duplicates.
            node->previous->next = node->next;
            node->next->previous = node->previous;
            DeleteTagged(node, kActiveTerrainNodeCategory);
            --m_Count;
            return true;
        }
    return false;
}

void ActiveTerrainList::Clear()
{
    for (Node* node = m_Head->next; node != m_Head;)
    {
        // Read before the node is freed, since the link lies inside it.
        Node* next = node->next;
        DeleteTagged(node, kActiveTerrainNodeCategory);
        node = next;
    }
    // Closes the ring again so that the list can be used after a Clear.
    m_Head->previous = m_Head->next = m_Head;
    m_Count = 0;
}

// ---- module --------------------------------------------------------------------------------------

TerrainModule::TerrainModule()
{
    // The callback is static and gets no user data, so it looks the module up through
    // GetTerrainModule. The destructor must undo both registrations.
    GetEventCallbackLists().lists[kCameraCulledEventList].Register(&TerrainModule::OnCameraCulled, nullptr);
    SetCameraRemovedHook(&ForgetRemovedCamera);
}

TerrainModule::~TerrainModule()
{
    GetEventCallbackLists().lists[kCameraCulledEventList].Unregister(&TerrainModule::OnCameraCulled);
    // Only this module's own hook is taken out; one that somebody else has set since then stays.
    if (GetCameraRemovedHook() == &ForgetRemovedCamera)
        SetCameraRemovedHook(nullptr);
    m_HandledMarks.Free();
}

void TerrainModule::OnCameraCulled(const void* visible, const void* lists)
{
    auto* module = static_cast<TerrainModule*>(GetTerrainModule());
    // Uses the marks as AppendTreeEntries last sized and cleared them.
    if (module)
        TreeRenderer::UpdateVisibleWind(visible, lists, module->m_HandledMarks);
}

void* TerrainModule::GetPhysicsHeightField(Heightmap* heightmap)
{
    return heightmap ? heightmap->GetPhysicsHeightField() : nullptr;
}

void TerrainModule::GetHeightmapSize(Vector3& out, const Heightmap* heightmap)
{
    // Without a heightmap the output keeps the caller's value.
    if (heightmap)
        out = heightmap->GetSize();
}

bool TerrainModule::SampleTerrainHeight(SceneObject* data, const Vector3& terrainPosition,
                                        const Vector3& point, float& height)
{
    // On every failing path height is left as it was, so callers must look at the result first.
    if (!data || !data->IsDerivedFrom(TerrainAsset::GetClassTypeInfo()))
        return false;
    const Heightmap& map = static_cast<TerrainAsset*>(data)->GetHeightmap();
    // Navigation samples from the crowd's job threads: only the main thread
    // may repair a map whose arrays disagree with its levels.
    if (!IsMainThread() && !map.IsConsistent())
        return false;
    const Vector3 size = map.GetSize();
    // Data never given a size would divide by zero, and a NaN passes every range test.
    if (size.x == 0.0f || size.z == 0.0f || !std::isfinite(point.x) || !std::isfinite(point.z))
        return false;
    // Only the terrain's position and size count, not a rotation. A point at x = 450 over a
    // terrain at 200 with a size of 1000 gives u = 0.25.
    const float u = (point.x - terrainPosition.x) * (1.0f / size.x);
    // Written as a negated range so that a NaN fails too. Both borders belong to the terrain.
    if (!(u >= 0.0f && u <= 1.0f))
        return false;
    const float v = (point.z - terrainPosition.z) * (1.0f / size.z);
    if (!(v >= 0.0f && v <= 1.0f))
        return false;
    // The interpolated height is relative to the terrain, so its y position is added.
    height = map.GetInterpolatedHeight(u, v) + terrainPosition.y;
    return true;
}

bool TerrainModule::BuildTerrainPatchMeshes(SceneObject* data, const Vector3& terrainPosition,
                                            DynamicArray<Mesh*>& meshes)
{
    // The leading :: selects the free function. Without it the name would mean this method, which
    // would call itself.
    return ::BuildTerrainPatchMeshes(data, terrainPosition, meshes);
}

bool TerrainModule::BuildTerrainPatchMeshData(SceneObject* data, const Vector3& terrainPosition,
                                              DynamicArray<MeshSharedData*>& meshData, const AABB& box)
{
    return ::BuildTerrainPatchMeshData(data, terrainPosition, meshData, box);
}

void TerrainModule::CullAndRender(Camera* camera, const CullingParameters& parameters)
{
    DynamicArray<CollectedTerrain>& collected = m_Collected;
    // The member array is emptied rather than made anew, so each call starts without the terrains
    // of the camera before.
    collected.ResizeUninitialized(0);
    m_ActiveTerrains.ForEach(
        [&](Terrain* terrain)
        {
            // One bit per layer: layer 8 is tested with 1 << 8 = 256. The & 31 keeps the shift
            // within the 32-bit mask.
            if (!(parameters.cullingMask & (1u << (LayerOf(*terrain) & 31))))
                return;
            const Vector3 position = terrain->GetWorldPosition();
            // Compared exactly, so the smallest move counts. The renderers of all cameras are
            // dropped, since they were made for the old position.
            if (position.x != terrain->cachedPosition.x || position.y != terrain->cachedPosition.y ||
                position.z != terrain->cachedPosition.z)
            {
                terrain->cachedPosition = position;
                terrain->DestroyCameraRenderers();
            }
            terrain->ExpireCameraRenderers();
            terrain->ApplyPendingChanges();
            // Fetched after the calls that destroy or expire records and apply changes, so that
            // the pointer does not refer to a record they removed.
            TerrainCameraRenderers* record = terrain->GetCameraRenderers(camera, true);
            if (!record)
                return;
            // The renderer holds the data it was made from.
            TerrainAsset* data = record->terrain->terrainData;
            const Vector3 size = data->GetHeightmap().GetSize();
            // Terrain data without an extent is not collected, which keeps it out of all later
            // stages.
            if (size.x == 0.0f || size.z == 0.0f)
                return;
            collected.PushBack({terrain, record});
            // Brings the splat textures up to date before the materials that use them are
            // submitted.
            data->GetSplatData().RegenerateIfDirty();
            // When patches are the only thing drawn, the base-map distance becomes FLT_MAX, so no
            // patch is far enough away to change to the base map.
            if (DrawsPatches(*terrain))
                record->terrain->SelectLod(
                    *camera, terrain->heightmapMaximumLod, terrain->heightmapPixelError,
                    terrain->drawFlags == kTerrainDrawPatches ? FLT_MAX : terrain->basemapDistance);
        });

    // A loop of its own, because a neighbour may stand later in the list and must have been
    // collected before it can be linked.
    for (CollectedTerrain& entry : collected)
    {
        if (!DrawsPatches(*entry.terrain))
            continue;
        TerrainRenderer* renderer = entry.record->terrain;
        TerrainRenderer* links[4] = {};
        for (int32_t side = 0; side < 4; ++side)
        {
            const InstanceId id = entry.terrain->GetNeighbours()[side];
            if (!id)
                continue;
            // A neighbour that is not in memory is loaded from its stored object.
            SceneObject* object = FindLiveObject(id);
            Terrain* neighbour = AsTerrain(object ? object : LoadStoredObject(id));
            if (!neighbour || !DrawsPatches(*neighbour))
                continue;
            // Passes false, unlike the first stage: a neighbour this camera has no record for is
            // just not linked.
            TerrainCameraRenderers* other = neighbour->GetCameraRenderers(camera, false);
            if (!other || !other->terrain)
                continue;
            // Only a neighbour this pass brought up to date: another one keeps
            // the selection and the links of an earlier pass, and those links
            // may name renderers that are gone since.
            const bool current = std::any_of(collected.begin(), collected.end(),
                                             [other](const CollectedTerrain& c) { return c.record == other; });
            if (!current)
                continue;
            // Patch levels are matched one to one across the border, so terrains with different
            // counts stay unlinked. The other sides are still tried.
            if (other->terrain->GetLevels() != renderer->GetLevels())
            {
                LogMessageOnce(String(kNeighbourLevelMismatch[side]), kNeighbourMismatchMode, entry.terrain);
                continue;
            }
            links[side] = other->terrain;
        }
        // Called even when no link was found, because null links have to replace those of an
        // earlier pass.
        renderer->SetNeighbours(links[0], links[1], links[2], links[3]);
    }

    // Starts only when all links are set, since balancing one terrain looks at the levels of its
    // neighbours.
    for (CollectedTerrain& entry : collected)
        if (DrawsPatches(*entry.terrain))
            entry.record->terrain->BalanceLevels();

    // Both arrays live outside the loop and are refilled for each terrain.
    DynamicArray<InstanceId> passMaterials(kTerrainMemoryCategory);
    DynamicArray<Light*> lights(kTerrainMemoryCategory);
    for (CollectedTerrain& entry : collected)
    {
        Terrain& terrain = *entry.terrain;
        const int32_t layer = int32_t(LayerOf(terrain));
        if (DrawsPatches(terrain))
        {
            // CollectPassMaterials empties the array itself. Without a state it must be emptied
            // here, or the materials of the previous terrain would be submitted again.
            if (TerrainMaterialState* state = terrain.GetMaterialState())
                state->CollectPassMaterials(passMaterials);
            else
                passMaterials.ResizeUninitialized(0);
            Material* basemap = terrain.GetBaseMapMaterial();
            const InstanceId basemapId = basemap ? basemap->GetInstanceId() : 0;
            // The transform serves as the anchor only when reflection probes are in use; otherwise
            // id 0 is passed.
            Transform* anchor = terrain.reflectionProbeUsage >= 1 ? terrain.GetTransformComponent() : nullptr;
            entry.record->terrain->Submit(camera, layer, terrain.castShadows, terrain.reflectionProbeUsage,
                                          anchor ? anchor->GetInstanceId() : 0, passMaterials.data(),
                                          int32_t(passMaterials.size()), basemapId);
        }
        if (DrawsDetails(terrain))
            entry.record->details->Render(camera, terrain.detailObjectDistance, layer,
                                          terrain.detailObjectDensity, terrain.collectDetailPatches);
        if (DrawsTrees(terrain))
        {
            const std::pair<int32_t, int32_t> probes = BakedTreeProbeRange(terrain);
            // Set on each pass and before rendering, so that a terrain that lost its probes gets
            // {-1, 0} instead of an old range.
            entry.record->trees->SetBakedLighting(probes.first, probes.second);
            // The directional lights that reach the terrain's layer light the billboards.
            lights = GetLightsOfTypeOnLayer(kLightDirectional, layer);
            entry.record->trees->RenderForCamera(camera, lights, terrain.treeDistance,
                                                 terrain.treeBillboardDistance, terrain.treeCrossFadeLength,
                                                 terrain.treeMaximumFullLodCount, layer);
        }
    }
}

void TerrainModule::ResetRuntimeTerrainLightmaps()
{
    DynamicArray<SceneObject*> terrains(kTerrainMemoryCategory);
    // Goes through the objects of the class rather than the active list, so terrains that are not
    // active are reset too.
    CollectObjectsOfClass(Terrain::GetClassTypeInfo(), terrains, false);
    for (SceneObject* object : terrains)
    {
        if (object->IsPersistent())
            continue;
        auto* terrain = static_cast<Terrain*>(object);
        // Both lightmap slots, 0 and 1, are set to no lightmap, with a scale of 1 and an offset of
        // 0.
        terrain->SetLightmapIndex(-1, 0);
        terrain->SetLightmapIndex(-1, 1);
        terrain->SetLightmapScaleOffset(Vector4(1, 1, 0, 0), 0);
        terrain->SetLightmapScaleOffset(Vector4(1, 1, 0, 0), 1);
    }
}

void TerrainModule::AddTerrain(Terrain* terrain)
{
    // A terrain listed twice would be collected and submitted twice for each camera.
    if (terrain && !m_ActiveTerrains.Contains(terrain))
        m_ActiveTerrains.PushBack(terrain);
}

void TerrainModule::RemoveTerrain(Terrain* terrain)
{
    m_ActiveTerrains.Remove(terrain);
}

void TerrainModule::ReleaseGpuResources()
{
    m_ActiveTerrains.ForEach(
        [](Terrain* terrain)
        {
            // Covers the patch renderers of every camera record; the records themselves stay in
            // place.
            for (const TerrainCameraRenderers& record : terrain->GetCameraRecords())
                record.terrain->ReleaseGpuResources();
        });
}

void TerrainModule::VisitRenderers()
{
    m_ActiveTerrains.ForEach(
        [](Terrain* terrain)
        {
            for (const TerrainCameraRenderers& record : terrain->GetCameraRecords())
                (void)record;
        });
}

Material* TerrainModule::GetBaseMapMaterial(Terrain* terrain)
{
    return terrain ? terrain->GetBaseMapMaterial() : nullptr;
}

const int32_t* TerrainModule::GetBaseMapPropertyId()
{
    return &s_BaseMapPropertyId;
}

void TerrainModule::GetWorldBounds(AABB& out, Terrain* terrain)
{
    // The output is not touched without a terrain, so the caller should give it a value
    // beforehand.
    if (terrain)
        terrain->GetWorldBounds(out);
}

void TerrainModule::GetTerrainPosition(Vector3& out, Terrain* terrain)
{
    if (terrain)
        out = terrain->GetWorldPosition();
}

TerrainAsset* TerrainModule::GetTerrainData(Terrain* terrain)
{
    return terrain ? terrain->GetLiveTerrainData() : nullptr;
}

Mesh* TerrainModule::GetQuadMesh(Terrain* terrain)
{
    return terrain ? terrain->GetQuadMesh() : nullptr;
}

void TerrainModule::AppendTreeEntries(Camera* camera, DynamicArray<RendererRegistryEntry, 8>& entries,
                                      DynamicArray<AABB>& bounds)
{
    m_ActiveTerrains.ForEach(
        [&](Terrain* terrain)
        {
            if (!DrawsTrees(*terrain))
                return;
            // Only records that already exist are used; a terrain this camera has not drawn yet
            // adds nothing.
            if (TerrainCameraRenderers* record = terrain->GetCameraRenderers(camera, false))
                record->trees->AppendVisibleEntries(entries, bounds);
        });
    // One mark for each entry of the whole array, including entries that were there before the
    // trees were added. The resize leaves the bytes undefined, so they are cleared below.
    m_HandledMarks.ResizeUninitialized(entries.size());
    for (uint8_t& mark : m_HandledMarks)
        mark = 0;
}

void TerrainModule::RegisterTreeLodSystems(Camera* camera, LodManager** systems, int32_t count)
{
    (void)count;
    m_ActiveTerrains.ForEach(
        [&](Terrain* terrain)
        {
            if (!DrawsTrees(*terrain))
                return;
            TerrainCameraRenderers* record = terrain->GetCameraRenderers(camera, false);
            if (!record)
                return;
            // A system goes into the slot of its own id, id 3 into systems[3], and not into the
            // next free one. Slots of other ids keep what the caller put there.
            if (LodManager* system = record->trees->GetLodSystem())
                systems[system->GetId()] = system;
        });
}

void TerrainModule::ShiftLightmapIndices(int32_t staticStart, int32_t staticDelta, int32_t dynamicStart,
                                         int32_t dynamicDelta)
{
    m_ActiveTerrains.ForEach(
        [&](Terrain* terrain)
        {
            // The low 16 bits hold the static lightmap index and the high 16 bits the dynamic one.
            // With both starts at 3 and a static delta of -1, the pair 0x00020005 becomes
            // 0x00020004.
            const uint32_t pair = terrain->GetLightmapIndices();
            const uint32_t low = Shifted(pair & 0xFFFF, staticStart, staticDelta);
            const uint32_t high = Shifted(pair >> 16, dynamicStart, dynamicDelta);
            terrain->SetLightmapIndices(low | (high << 16));
        });
}

void TerrainModule::OffsetLightmapIndices(const WakeBuckets* scene, int32_t staticOffset,
                                          int32_t dynamicOffset)
{
    if (!scene)
        return;
    for (int32_t bucket = 0; bucket < kWakeBucketCount; ++bucket)
        for (const WakeBuckets::Record& record : scene->GetBucket(bucket))
        {
            // The records may name objects that are gone or are not terrains; those are passed
            // over. The terrain need not be in the active list.
            Terrain* terrain = AsTerrain(FindLiveObject(record.id));
            if (!terrain)
                continue;
            const uint32_t pair = terrain->GetLightmapIndices();
            // With INT32_MIN as the threshold each real lightmap index is moved, while 0xFFFE and
            // 0xFFFF still stay.
            const uint32_t low = Shifted(pair & 0xFFFF, INT32_MIN, staticOffset);
            const uint32_t high = Shifted(pair >> 16, INT32_MIN, dynamicOffset);
            terrain->SetLightmapIndices(low | (high << 16));
        }
}

Entity* TerrainModule::CreateTerrainEntity(SceneObject* data)
{
    // The null ends the list of further component names.
    const char* const further[] = {"Terrain", nullptr};
    Entity* entity = CreateEntityWithComponents("Terrain", "Transform", further);
    if (!entity)
        return nullptr;
    // Without data the terrain is given id 0, and the entity is still created.
    if (Terrain* terrain = entity->GetComponent<Terrain>())
        terrain->SetTerrainData(data ? data->GetInstanceId() : 0);
    // Physics is optional: when its module is absent, the entity comes without a collider.
    if (TerrainPhysicsModuleInterface* physics = GetTerrainPhysicsModule())
        physics->AddHeightfieldCollider(entity, data);
    return entity;
}

void TerrainModule::ForgetCamera(const Camera* camera)
{
    m_ActiveTerrains.ForEach([&](Terrain* terrain) { terrain->ForgetCamera(camera); });
}

// ---- registration --------------------------------------------------------------------------------

void CreateTerrainModule()
{
    // Runs before the check below, so the ids are looked up on each start even if the module is
    // kept.
    InitTerrainMaterialPropertyIds();
    // Made once per run of the interfaces: a start after a failed one keeps it.
    if (dynamic_cast<TerrainModule*>(GetTerrainModule()) != nullptr)
        return;
    void* block = AllocateTagged(sizeof(TerrainModule), kTerrainMemoryCategory, kTerrainModuleAlignment,
                                 __FILE__, __LINE__);
    // The module is built in place in a tagged block. A failed allocation registers null, which is
    // why users of GetTerrainModule test the pointer.
    SetTerrainModule(block ? new (block) TerrainModule() : nullptr);
}

void DestroyTerrainModule()
{
    TerrainModuleInterface* module = GetTerrainModule();
    if (!module)
        return;
    // The destructor is called by hand because the memory came from AllocateTagged; FreeTagged
    // then returns it under the same category. Clearing the global pointer lets a later start
    // create a new module.
    module->~TerrainModuleInterface();
    FreeTagged(module, kTerrainMemoryCategory);
    SetTerrainModule(nullptr);
}

void RegisterModule_Terrain()
{
    // The classes are registered at once, while the module itself is created only when the
    // createInterfaces callbacks run.
    RegisterTerrainAssetClass();
    RegisterTerrainClass();
    RegisterRendererWindDriverClass();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    // Once in the list whoever registers again (a test's fresh type registry).
    callbacks->registerBindings.Unregister(&RegisterTerrainScriptBindings);
    callbacks->createInterfaces.Unregister(&CreateTerrainModule);
    callbacks->destroyInterfaces.Unregister(&DestroyTerrainModule);
    callbacks->registerBindings.Register(&RegisterTerrainScriptBindings, nullptr);
    callbacks->createInterfaces.Register(&CreateTerrainModule, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyTerrainModule, nullptr);
}
