/*
 * Keeps one set of patch, tree and detail renderers for each camera that draws a terrain, and
 * holds them in step with the terrain's settings and its data asset. GetCameraRenderers builds a
 * set on demand and seeds it with the current lightmap, tree and property block state, while the
 * setters push later changes into the sets that exist, so a value the renderers hold has to be
 * handled in both places. Changes reported by the data collect as flags in OnTerrainDataChanged
 * until ApplyPendingChanges acts on them; replaced or departing data drop all sets at once. The
 * material state is separate and lives from AddToManager to RemoveFromManager.
 */
#include "terrain/Terrain.h"

#include "app/ModuleInterfaces.h"
#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/Camera.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshInCode.h"
#include "gfx/mesh/MeshSharedData.h"
#include "gfx/shaders/ParameterSheet.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"
#include "terrain/DetailRenderer.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainChangeFlags.h"
#include "terrain/TerrainMaterialState.h"
#include "terrain/TerrainRenderer.h"
#include "terrain/TreeRenderer.h"

#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(Terrain)

namespace
{
// These go to LogMessage in the place after the file name, so each message keeps its own fixed
// number however the code around it moves.
constexpr int kSampleHeightWithoutDataLine = 1;
constexpr int kLightmapIndexTooLargeLine = 2;

// Takes the pointer by reference and clears it, so a second call does nothing. The object must
// have been made under kTerrainMemoryCategory, the category it is freed with.
template <class T> void DeleteRenderer(T*& renderer)
{
    if (renderer)
        DeleteTagged(renderer, kTerrainMemoryCategory);
    renderer = nullptr;
}

// The asset an id names when it is live, or loadable when asked.
TerrainAsset* ResolveAsset(InstanceId id, bool load)
{
    if (!id)
        return nullptr;
    // The loading path may bring the asset in from storage; the other finds only what is already
    // in memory, which suits teardown.
    SceneObject* object = load ? ObjectRef::Get(id) : FindLiveObject(id);
    // An id can name an object of another class, so the type is checked before the static_cast; a
    // mismatch counts as no data.
    if (!object || !object->IsDerivedFrom(TerrainAsset::GetClassTypeInfo()))
        return nullptr;
    return static_cast<TerrainAsset*>(object);
}

// Gives up this holder's reference only: a block that others still hold lives on, but the pointer
// here is cleared either way.
void ReleaseBlock(ParameterSheet*& sheet)
{
    if (sheet)
        sheet->Release(kTerrainPropertyBlockCategory);
    sheet = nullptr;
}

// New heights or size: the patches take the new errors and bounds. A new
// resolution also changes the number of patch levels: the quadtree is built
// anew, and this frame's patches of the old one reach no renderer any more.
void ReloadPatches(TerrainCameraRenderers& record)
{
    TerrainRenderer& renderer = *record.terrain;
    const Heightmap* map = renderer.GetHeightmap();
    if (map && map->GetLevels() != renderer.GetLevels())
    {
        // The detach comes before RebuildNodes, while the patches queued for this camera still
        // belong to nodes that exist. A record whose camera was forgotten has nothing queued to
        // detach.
        if (record.camera)
            DetachPatchRenderables(record.camera, &renderer);
        renderer.RebuildNodes();
        return;
    }
    // With the level count unchanged the quadtree still fits, so its nodes stay and only their
    // values are read again.
    renderer.ReloadErrors();
    renderer.ReloadBounds();
}

// Without a time manager every frame is 0, so a record's age is also 0 and only records without a
// camera expire.
int32_t CurrentFrame()
{
    TimeManager* time = GetTimeManager();
    return time ? time->GetFrameCount() : 0;
}
} // namespace

Terrain::Terrain(MemoryCategory category, int32_t creationMode) : Behaviour(category, creationMode)
{
    Reset();
}

// The renderers go first because they were handed the property block that ReleaseResources lets
// go. After AboutToDestroy the second release finds null pointers and does nothing.
Terrain::~Terrain()
{
    DestroyCameraRenderers();
    ReleaseResources();
    DeleteRenderer(m_MaterialState);
}

// Restores the settings and neighbours but leaves the data and material references as they are.
// The constructor runs it too, when m_QuadMesh is still null.
void Terrain::Reset()
{
    Super::Reset();
    heightmapPixelError = 5.0f;
    heightmapMaximumLod = 0;
    basemapDistance = 1000.0f;
    treeDistance = 5000.0f;
    treeBillboardDistance = 50.0f;
    treeCrossFadeLength = heightmapPixelError;
    treeMaximumFullLodCount = 50;
    detailObjectDistance = 80.0f;
    detailObjectDensity = 1.0f;
    castShadows = drawHeightmap = drawTreesAndFoliage = 1;
    reflectionProbeUsage = 1;
    materialType = 0;
    legacySpecular = PackedColor(127, 127, 127, 255);
    legacyShininess = 0.078125f;
    lightmapScaleOffset = dynamicLightmapScaleOffset = Vector4(1, 1, 0, 0);
    dynamicLightmapInnerScaleOffset = lightingDataInnerScaleOffset = Vector4(1, 1, 0, 0);
    lightmapIndex = dynamicLightmapIndex = kNoTerrainLightmap;
    useLightProbesForTrees = 1;
    treeLodBiasMultiplier = 1.0f;
    collectDetailPatches = 1;
    // 7 is 1 + 2 + 4: patches, trees and details are all drawn.
    drawFlags = 7;
    DestroyQuadMesh();
    for (InstanceId& id : m_Neighbours)
        id = 0;
}

void Terrain::AboutToDestroy()
{
    // A terrain destroyed while still active (a teardown that destroys without
    // deactivating first) leaves the module's list here, so that no later walk
    // of the list meets it freed.
    if (m_Registered)
        RemoveFromManager();
    // The mesh and the block are released before the base class begins its own teardown.
    ReleaseResources();
    Super::AboutToDestroy();
}

// ---- activation ----------------------------------------------------------------------------------

void Terrain::AddToManager()
{
    if (TerrainModuleInterface* module = GetTerrainModule())
        module->AddTerrain(this);
    m_Registered = 1;
    // An earlier state is deleted first, so activating twice in a row does not leak one.
    DeleteRenderer(m_MaterialState);
    m_MaterialState = NewTagged<TerrainMaterialState>(
        kTerrainMemoryCategory, m_TerrainData, materialType == 3 ? m_MaterialTemplate : 0,
        ShaderSetOf(materialType), legacySpecular, legacyShininess);
    // Registering the entity as a user of the data is what brings change reports to this terrain.
    // It must be paired with the RemoveUser in RemoveFromManager or SetTerrainData.
    if (TerrainAsset* data = GetTerrainData())
        data->AddUser(GetEntity());
}

void Terrain::RemoveFromManager()
{
    if (TerrainModuleInterface* module = GetTerrainModule())
        module->RemoveTerrain(this);
    m_Registered = 0;
    // Looks up live data only: deactivating should not load an asset just to take a user off its
    // list.
    if (TerrainAsset* data = GetLiveTerrainData())
        data->RemoveUser(GetEntity());
    DeleteRenderer(m_MaterialState);
    DestroyCameraRenderers();
}

TerrainAsset* Terrain::GetTerrainData() const
{
    return ResolveAsset(m_TerrainData, true);
}

TerrainAsset* Terrain::GetLiveTerrainData() const
{
    return ResolveAsset(m_TerrainData, false);
}

void Terrain::SetTerrainData(InstanceId data)
{
    if (data == m_TerrainData)
        return;
    // An inactive terrain is on no user list and only stores the id; AddToManager registers it
    // later with whatever data are set by then.
    if (m_Registered)
    {
        if (TerrainAsset* old = GetTerrainData())
            old->RemoveUser(GetEntity());
        if (TerrainAsset* fresh = ResolveAsset(data, true))
            fresh->AddUser(GetEntity());
        if (m_MaterialState)
            m_MaterialState->SetTerrainData(data);
    }
    m_TerrainData = data;
    // The records were built on the old data. They are made again when a camera next asks for
    // them.
    DestroyCameraRenderers();
}

Transform* Terrain::GetTransformComponent() const
{
    Entity* entity = GetEntity();
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

// Only the position is read, so rotation and scale have no part in where the terrain lies. Without
// an entity or transform it sits at the origin.
Vector3 Terrain::GetWorldPosition() const
{
    const Transform* transform = GetTransformComponent();
    return transform ? transform->GetWorldPosition() : Vector3(0, 0, 0);
}

// ---- camera records ------------------------------------------------------------------------------

TerrainCameraRenderers* Terrain::GetCameraRenderers(Camera* camera, bool create)
{
    const Entity* entity = GetEntity();
    const uint32_t layer = entity ? entity->GetLayer() : 0;
    // The camera must draw the entity's layer. The & 31 keeps the shift within the mask's 32 bits:
    // layer 3 tests the bit of value 8.
    if (!camera || !(camera->GetCullingMask() & (1u << (layer & 31))))
        return nullptr;
    const int32_t frame = CurrentFrame();
    for (TerrainCameraRenderers& record : m_CameraRenderers)
        if (record.camera == camera)
        {
            // Any lookup counts as use, even one with create false, and puts off the expiry.
            record.lastUsedFrame = frame;
            return &record;
        }
    if (!create)
        return nullptr;
    TerrainAsset* data = GetTerrainData();
    if (!data)
        return nullptr;
    const Vector3 position = GetWorldPosition();
    TerrainCameraRenderers record;
    record.camera = camera;
    record.terrain = NewTagged<TerrainRenderer>(kTerrainMemoryCategory, GetInstanceId(), data, position);
    record.trees = NewTagged<TreeRenderer>(kTerrainMemoryCategory, &data->GetTreeData(), position);
    record.details = NewTagged<DetailRenderer>(kTerrainMemoryCategory, m_TerrainData, position);
    // If one allocation fails the whole set is dropped, so stored records start with all three
    // renderers. DestroyRecord copes with the null ones.
    if (!record.terrain || !record.trees || !record.details)
    {
        DestroyRecord(record);
        return nullptr;
    }
    // The setters reach only records that already exist, so a new one is given the current values
    // here. The cast turns the no-lightmap index 65535 into -1.
    const Vector4 dynamic = EffectiveDynamicScaleOffset();
    record.terrain->SetPropertyBlock(m_PropertyBlock);
    record.terrain->SetLightmapIndex(0, int16_t(lightmapIndex));
    record.terrain->SetLightmapIndex(1, int16_t(dynamicLightmapIndex));
    record.terrain->SetLightmapScaleOffset(0, lightmapScaleOffset);
    record.terrain->SetLightmapScaleOffset(1, dynamic);
    record.details->SetLightmapIndex(0, int16_t(lightmapIndex));
    record.details->SetLightmapIndex(1, int16_t(dynamicLightmapIndex));
    record.details->SetLightmapScaleOffset(0, lightmapScaleOffset);
    record.details->SetLightmapScaleOffset(1, dynamic);
    record.trees->SetLodBiasMultiplier(treeLodBiasMultiplier);
    record.lastUsedFrame = frame;
    m_CameraRenderers.PushBack(record);
    // The pointer leads into the array, so it is good only until a record is added or removed;
    // callers should fetch it anew rather than keep it.
    return &m_CameraRenderers[m_CameraRenderers.size() - 1];
}

// Accepts half-built records. Records are plain copies of pointers with no destructor, so this
// call is what frees the renderers, and it must run just once for each stored record.
void Terrain::DestroyRecord(TerrainCameraRenderers& record)
{
    DeleteRenderer(record.trees);
    if (record.terrain)
    {
        // Patches of this frame may still sit in the camera's list: they must
        // not reach a renderer that is gone.
        if (record.camera)
            DetachPatchRenderables(record.camera, record.terrain);
        DeleteRenderer(record.terrain);
    }
    DeleteRenderer(record.details);
}

void Terrain::DestroyCameraRenderers()
{
    for (TerrainCameraRenderers& record : m_CameraRenderers)
        DestroyRecord(record);
    m_CameraRenderers.Free();
}

void Terrain::ExpireCameraRenderers()
{
    const int32_t frame = CurrentFrame();
    for (uint32_t i = 0; i < m_CameraRenderers.size();)
    {
        TerrainCameraRenderers& record = m_CameraRenderers[i];
        // A record last used in frame 150 survives frame 250, an age of exactly 100, and goes in
        // frame 251. One whose camera was forgotten goes at once.
        if (record.camera && frame - record.lastUsedFrame <= kTerrainRecordLifetime)
        {
            ++i;
            continue;
        }
        DestroyRecord(record);
        // The later records move down one place, keeping their order. The index i is not advanced,
        // because it now names the record that followed the dropped one.
        for (uint32_t j = i + 1; j < m_CameraRenderers.size(); ++j)
            m_CameraRenderers[j - 1] = m_CameraRenderers[j];
        m_CameraRenderers.ResizeUninitialized(m_CameraRenderers.size() - 1);
    }
}

void Terrain::ForgetCamera(const Camera* camera)
{
    for (TerrainCameraRenderers& record : m_CameraRenderers)
        if (record.camera == camera)
        {
            // This has to happen while the camera still exists: once the pointer is cleared,
            // DestroyRecord skips the detach.
            if (record.terrain)
                DetachPatchRenderables(camera, record.terrain);
            record.camera = nullptr;
        }
}

// ---- data changes --------------------------------------------------------------------------------

void Terrain::OnTerrainDataChanged(int32_t flags)
{
    if (flags & kTerrainDetailPatchesChanged)
        for (TerrainCameraRenderers& record : m_CameraRenderers)
            record.details->DropDirtyPatches();
    // The renderers hold the data they were built on: data that were replaced,
    // or are about to go, take them along at once, so that none is left
    // reading freed data (an id read again from its file names other data).
    if (flags & (kTerrainDataReplaced | kTerrainAboutToDestroy))
        DestroyCameraRenderers();
    else
        m_PendingChanges |= flags;
}

void Terrain::ApplyPendingChanges()
{
    // Data about to go (flag 256) and new data drop the records themselves
    // when they tell their users: without a change the records stand. The
    // materials still follow every frame: layer edits and a custom
    // material's edits tell nobody.
    const int32_t flags = m_PendingChanges;
    if (flags == 0)
    {
        if (m_MaterialState)
            m_MaterialState->Refresh();
        return;
    }
    // When the data can no longer be found the records go, and the loop below then has nothing to
    // visit.
    if (!GetTerrainData())
        DestroyCameraRenderers();
    for (TerrainCameraRenderers& record : m_CameraRenderers)
    {
        // Delayed heights leave their patch errors pending (infinite): taking
        // them makes those patches refill their vertices until they are
        // recomputed, so the edit is drawn at once.
        if (flags & kTerrainHeightsChangedDelayedLod)
        {
            record.terrain->ReloadErrors();
            record.terrain->ReloadBounds();
        }
        // Trees stand on the ground, so changed heights refresh them just as changed instances do.
        if (flags & (kTerrainHeightsChanged | kTerrainTreeInstancesChanged))
            record.trees->RefreshInstances();
        if (flags & kTerrainHeightsChanged)
            record.details->ClearPatchCaches();
        if (flags & kTerrainHeightsChanged)
            ReloadPatches(record);
    }
    if (m_MaterialState)
        m_MaterialState->Refresh();
    // Cleared only after every record has been served, since the flags are kept once for the
    // terrain and not per camera.
    m_PendingChanges = 0;
}

void Terrain::OnTreeInstanceChanged(int32_t index)
{
    for (TerrainCameraRenderers& record : m_CameraRenderers)
        record.trees->UpdateInstance(index);
}

bool Terrain::AddTreeInstance(const PlacedTree& instance)
{
    TerrainAsset* data = GetTerrainData();
    if (!data)
        return false;
    TerrainTreeData& trees = data->GetTreeData();
    // Must be read before the insertion, after which the list is never empty.
    const bool hadInstances = !trees.instances.empty();
    if (!trees.AddInstance(instance))
        return false;
    const Vector3 position = GetWorldPosition();
    for (TerrainCameraRenderers& record : m_CameraRenderers)
    {
        if (hadInstances)
        {
            record.trees->AddLastInstance();
            continue;
        }
        // A tree renderer built on an empty list is replaced rather than extended. The new one
        // starts with its own defaults, so the LOD bias is set again.
        DeleteRenderer(record.trees);
        record.trees = NewTagged<TreeRenderer>(kTerrainMemoryCategory, &trees, position);
        if (record.trees)
            record.trees->SetLodBiasMultiplier(treeLodBiasMultiplier);
    }
    return true;
}

bool Terrain::RemoveTreeInstances(const Vector2& position, float radius, int32_t prototype)
{
    TerrainAsset* data = GetTerrainData();
    // Removing nothing counts as failure and leaves the renderers untouched.
    if (!data || data->GetTreeData().RemoveInstancesInRadius(position.x, position.y, radius, prototype) == 0)
        return false;
    for (TerrainCameraRenderers& record : m_CameraRenderers)
        record.trees->RemoveInstances();
    return true;
}

void Terrain::ApplyDelayedHeightmapChanges()
{
    TerrainAsset* data = GetTerrainData();
    if (!data)
        return;
    DynamicArray<int32_t> patches(kTerrainMemoryCategory);
    data->GetHeightmap().RecomputePendingErrors(patches);
    // An empty list means no patch had an error pending, so trees and renderers are already up to
    // date.
    if (patches.empty())
        return;
    // The trees are put back on the ground only now, when the delayed edits are completed.
    data->GetTreeData().SnapInstancesToHeightmap();
    for (TerrainCameraRenderers& record : m_CameraRenderers)
    {
        record.terrain->ReloadErrors();
        record.terrain->ReloadBounds();
        record.details->ClearPatchCaches();
    }
}

// ---- queries -------------------------------------------------------------------------------------

float Terrain::SampleHeight(const Vector3& worldPosition) const
{
    TerrainAsset* data = GetTerrainData();
    if (!data)
    {
        LogMessage("The terrain has no terrain data to sample.", 0, __FILE__, kSampleHeightWithoutDataLine, 1,
                   this, GetInstanceId());
        return 0.0f;
    }
    const Vector3 position = GetWorldPosition();
    const Vector3 size = data->GetHeightmap().GetSize();
    // Turns the position into a fraction of the terrain's extent: with the terrain at x = 100 and
    // a size of 500, world x 225 gives u = 0.25.
    const float u = (worldPosition.x - position.x) / size.x;
    const float v = (worldPosition.z - position.z) / size.z;
    // A size of zero makes the division infinite or NaN, which must not reach the sampler.
    if (!std::isfinite(u) || !std::isfinite(v))
        return 0.0f;
    return data->GetHeightmap().GetInterpolatedHeight(u, v);
}

void Terrain::GetWorldBounds(AABB& bounds) const
{
    if (TerrainAsset* data = GetTerrainData())
    {
        const Heightmap& map = data->GetHeightmap();
        // The patch at (0, 0) on the level equal to GetLevels() is the root of the quadtree, so
        // its box encloses the whole terrain. It is local until the position is added below.
        bounds = map.GetPatchBounds(0, 0, map.GetLevels());
    }
    bounds.m_Center = bounds.m_Center + GetWorldPosition();
}

// ---- setters -------------------------------------------------------------------------------------

void Terrain::SelectShaderSet()
{
    // The template counts only for type 3; other types pass 0. It stays stored meanwhile, so
    // switching back to type 3 restores it. An inactive terrain has no state to tell, and
    // AddToManager makes the same choice later.
    if (m_MaterialState)
        m_MaterialState->SetMaterialTemplate(materialType == 3 ? m_MaterialTemplate : 0,
                                             ShaderSetOf(materialType));
}

void Terrain::SetMaterialType(int32_t type)
{
    if (type == materialType)
        return;
    materialType = type;
    SelectShaderSet();
}

void Terrain::SetMaterialTemplate(InstanceId material)
{
    if (material == m_MaterialTemplate)
        return;
    m_MaterialTemplate = material;
    SelectShaderSet();
}

void Terrain::SetLegacySpecular(PackedColor color)
{
    if (color == legacySpecular)
        return;
    legacySpecular = color;
    if (m_MaterialState)
        m_MaterialState->SetLegacyValues(legacySpecular, legacyShininess);
}

void Terrain::SetLegacyShininess(float value)
{
    if (value == legacyShininess)
        return;
    legacyShininess = value;
    if (m_MaterialState)
        m_MaterialState->SetLegacyValues(legacySpecular, legacyShininess);
}

void Terrain::SetDetailObjectDensity(float value)
{
    // Written so that NaN fails both comparisons and becomes 0. A value of 1.5 becomes 1.
    const float clamped = value > 1.0f ? 1.0f : value >= 0.0f ? value : 0.0f;
    const bool changed = clamped != detailObjectDensity;
    detailObjectDensity = clamped;
    // The comparison uses the clamped value: going from 1 to 1.5 changes nothing and keeps the
    // cached patches.
    if (changed)
        for (TerrainCameraRenderers& record : m_CameraRenderers)
            record.details->ClearPatchCaches();
}

void Terrain::SetTreeLodBiasMultiplier(float value)
{
    treeLodBiasMultiplier = value;
    for (TerrainCameraRenderers& record : m_CameraRenderers)
        record.trees->SetLodBiasMultiplier(value);
}

void Terrain::SetLightmapIndices(uint32_t pair)
{
    if (pair == GetLightmapIndices())
        return;
    // The low half is the static index and the high half the dynamic one: 0xFFFF0003 means static
    // lightmap 3 and no dynamic lightmap.
    lightmapIndex = uint16_t(pair & 0xFFFF);
    dynamicLightmapIndex = uint16_t(pair >> 16);
    for (TerrainCameraRenderers& record : m_CameraRenderers)
        for (int32_t which = 0; which < 2; ++which)
        {
            const int16_t index = int16_t(which ? dynamicLightmapIndex : lightmapIndex);
            record.terrain->SetLightmapIndex(which, index);
            record.details->SetLightmapIndex(which, index);
        }
}

void Terrain::SetLightmapIndex(int32_t value, int32_t which)
{
    uint32_t pair = GetLightmapIndices();
    // The cast keeps the low 16 bits, so -1 becomes 65535, the value for no lightmap.
    uint16_t stored = uint16_t(value);
    if (value > 0xFFFF)
    {
        LogMessage("A lightmap index above 65535 cannot be stored; the terrain has no lightmap.", 0, __FILE__,
                   kLightmapIndexTooLargeLine, 1, this, GetInstanceId());
        stored = kNoTerrainLightmap;
    }
    const int32_t shift = which ? 16 : 0;
    // Replaces one half and keeps the other. Setting the dynamic index to 2 on 0xFFFFFFFF clears
    // the upper half and gives 0x0002FFFF.
    pair = (pair & ~(0xFFFFu << shift)) | (uint32_t(stored) << shift);
    SetLightmapIndices(pair);
}

Vector4 Terrain::EffectiveDynamicScaleOffset() const
{
    const Vector4& d = dynamicLightmapScaleOffset;
    const Vector4& i = dynamicLightmapInnerScaleOffset;
    // Joins two steps into one: the inner scale and offset apply first, then the outer. With inner
    // (0.5, 0.5, 0.5, 0) and outer (0.25, 0.25, 0.1, 0.2) the scale is 0.125 and the offset (0.5 *
    // 0.25 + 0.1, 0 * 0.25 + 0.2) = (0.225, 0.2). An inner value of (1, 1, 0, 0) leaves the outer
    // unchanged.
    return Vector4(i.x * d.x, i.y * d.y, i.z * d.x + d.z, i.w * d.y + d.w);
}

void Terrain::PushLightmapScaleOffset(int32_t which)
{
    // Renderers get the joined dynamic value, never the raw field, matching what a new record is
    // given.
    const Vector4 value = which ? EffectiveDynamicScaleOffset() : lightmapScaleOffset;
    for (TerrainCameraRenderers& record : m_CameraRenderers)
    {
        record.terrain->SetLightmapScaleOffset(which, value);
        record.details->SetLightmapScaleOffset(which, value);
    }
}

void Terrain::SetLightmapScaleOffset(const Vector4& value, int32_t which)
{
    Vector4& field = which ? dynamicLightmapScaleOffset : lightmapScaleOffset;
    if (field.x == value.x && field.y == value.y && field.z == value.z && field.w == value.w)
        return;
    field = value;
    PushLightmapScaleOffset(which ? 1 : 0);
}

void Terrain::SetPropertyBlock(const ParameterSheet* sheet)
{
    if (!sheet)
        ReleaseBlock(m_PropertyBlock);
    else
    {
        // A count of 1 means the terrain is the sole holder, so the block can be rewritten in
        // place. Otherwise another holder would see its values change, and a new block is made.
        if (m_PropertyBlock && m_PropertyBlock->GetRefCount() == 1)
            m_PropertyBlock->CopyFrom(*sheet);
        else
        {
            // The copy is taken before the old block is released, because the sheet passed in may
            // be that very block.
            ParameterSheet* copy =
                NewTagged<ParameterSheet>(kTerrainPropertyBlockCategory, kTerrainMemoryCategory, *sheet);
            ReleaseBlock(m_PropertyBlock);
            m_PropertyBlock = copy;
        }
        if (m_PropertyBlock)
            m_PropertyBlock->UpdateHash();
    }
    // Runs for a null sheet as well, so that no renderer keeps pointing at a block the terrain has
    // let go.
    for (TerrainCameraRenderers& record : m_CameraRenderers)
        record.terrain->SetPropertyBlock(m_PropertyBlock);
}

void Terrain::GetPropertyBlock(ParameterSheet& out) const
{
    // The caller gets a copy and may change it freely; without a block its sheet is emptied
    // instead of keeping old values.
    if (m_PropertyBlock)
        out.CopyFrom(*m_PropertyBlock);
    else
        out.Clear(true);
}

Material* Terrain::GetBaseMapMaterial() const
{
    return m_MaterialState ? m_MaterialState->GetBaseMapMaterial() : nullptr;
}

void Terrain::SetNeighbours(const Terrain* left, const Terrain* top, const Terrain* right,
                            const Terrain* bottom)
{
    const Terrain* given[4] = {left, top, right, bottom};
    // Ids are stored instead of pointers, so a neighbour destroyed later leaves no dangling
    // pointer. The order is left, top, right, bottom, with 0 for none.
    for (int32_t i = 0; i < 4; ++i)
        m_Neighbours[i] = given[i] ? given[i]->GetInstanceId() : 0;
}

// Built on first request and kept until DestroyQuadMesh. If creation fails the pointer stays null
// and the next call tries again.
Mesh* Terrain::GetQuadMesh()
{
    if (m_QuadMesh)
        return m_QuadMesh;
    m_QuadMesh = CreateMeshInCode(kMeshMadeInCodeWakeMode, kTerrainQuadMeshCategory);
    if (!m_QuadMesh)
        return nullptr;
    m_QuadMesh->SetVisibilityFlags(kTerrainOwnObjectFlags);
    // A unit square on the ground plane whose texture coordinates equal x and z. The two triangles
    // share the edge from vertex 1 to vertex 2 and turn the same way, so both face the same side.
    const Vector3 positions[4] = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 1)};
    const float uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    m_QuadMesh->SetVertices(positions, 4);
    m_QuadMesh->SetTexCoords(0, uvs, 2, 4);
    m_QuadMesh->SetSectionCount(1, false);
    m_QuadMesh->SetSectionIndicesFromUInt16(indices, 6, 0, kTopologyTriangles, true);
    m_QuadMesh->UploadToGpu();
    return m_QuadMesh;
}

void Terrain::DestroyQuadMesh()
{
    if (m_QuadMesh)
        DestroySceneObject(m_QuadMesh);
    m_QuadMesh = nullptr;
}

// Can be called repeatedly: both steps clear their pointers. The mesh is made again on demand, but
// a released property block has to be set anew.
void Terrain::ReleaseResources()
{
    DestroyQuadMesh();
    ReleaseBlock(m_PropertyBlock);
}

void InstallTerrainComponentCalls()
{
    TerrainComponentCalls& calls = GetTerrainComponentCalls();
    calls.terrainType = Terrain::GetClassTypeInfo();
    // The handlers cast without checking, so the caller must pass only components of terrainType.
    calls.onTerrainDataChanged = [](Component& terrain, int32_t flags)
    { static_cast<Terrain&>(terrain).OnTerrainDataChanged(flags); };
    calls.onTreeInstanceChanged = [](Component& terrain, int32_t index)
    { static_cast<Terrain&>(terrain).OnTreeInstanceChanged(index); };
}

void RegisterTerrainClass()
{
    // The class is registered only once, while the handlers are installed on each call, after the
    // type is known.
    if (!FindTypeById(kTerrainClassId))
        RegisterClass<Terrain>({kTerrainClassId, "Terrain", "", false, false, &Terrain::InitType, nullptr,
                                &Terrain::CleanupType});
    InstallTerrainComponentCalls();
}
