/*
 * Draws the grass around a camera from meshes cached for each patch and render mode. A render
 * refreshes the prototypes, tests patches against distance and frustum, and builds a mesh the
 * first time a patch is needed; the visible ones are then submitted with one material for each
 * mode. A render counter stamped on the cache entries ties these steps together: entries without
 * the current stamp are not drawn, and may be dropped at the end. The meshes and materials belong
 * to the renderer, which destroys them after checking that they still exist.
 */
#include "terrain/DetailRenderer.h"

#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "core/memory/FixedSizePool.h"
#include "gfx/camera/Camera.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/transient/TransientRenderables.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "math/Frustum.h"
#include "math/Plane.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "scene/transform/Transform.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainDetailData.h"
#include "terrain/TerrainMaterialState.h"
#include "terrain/TerrainPatchMeshes.h"

#include <algorithm>
#include <cmath>

namespace
{

// The wave phase per unit of frame time and waveSpeed, and the share of waveScale the shaders get.
constexpr float kWavePhaseRate = 0.2f;
constexpr float kWaveScaleFactor = 0.1f;
constexpr float kVectorEpsilon = 1e-5f;
// Patch coordinates beyond this are clamped before they become integers.
constexpr float kPatchCoordinateLimit = 1.0e6f;

// The project's shader of the name, else the built-in one.
Shader* FindDetailShader(const char* name)
{
    return FindTerrainShader(name);
}

// The id check leaves alone a mesh already destroyed elsewhere. built is not reset, so a caller
// that keeps the entry has to clear it itself.
void DestroyEntryMesh(DetailPatchCacheEntry& entry)
{
    if (entry.mesh && FindLiveObject(entry.meshId) == entry.mesh)
        DestroySceneObject(entry.mesh);
    entry.mesh = nullptr;
}

Vector3 NormalisedOr(const Vector3& v, const Vector3& fallback)
{
    const float length = v.Magnitude();
    return length > kVectorEpsilon ? v * (1.0f / length) : fallback;
}

// Converting a float outside the integer's range is undefined in C++, hence the limit.
int32_t PatchCoordinate(float value)
{
    return int32_t(std::clamp(value, -kPatchCoordinateLimit, kPatchCoordinateLimit));
}

} // namespace

DetailRenderer::DetailRenderer(InstanceId data, const Vector3& position) : m_Data(data), m_Position(position)
{
    bool missing = false;
    static ShaderPropertyName cutoff(kDetailCutoffProperty);
    for (int32_t mode = 0; mode < 3; ++mode)
    {
        Shader* shader = FindDetailShader(kDetailShaderNames[mode]);
        if (!shader)
        {
            shader = FindDetailShader(kDetailFallbackShaderName);
            missing = true;
        }
        m_Materials[mode] = CreateMaterialForShader(shader, kTerrainOwnedObjectVisibility);
        m_MaterialIds[mode] = m_Materials[mode] ? m_Materials[mode]->GetInstanceId() : 0;
        if (m_Materials[mode])
            m_Materials[mode]->SetFloat(cutoff.index, kDetailCutoffValue);
    }
    // Told once, by the first render that has grass to draw: terrains without
    // grass do not complain about shaders they never use.
    m_ShaderMissing = missing ? 1 : 0;
}

DetailRenderer::~DetailRenderer()
{
    // The meshes are reached through the entries, so they are destroyed before the caches are
    // emptied.
    ReleaseResources();
    for (auto& cache : m_Caches)
        cache.clear();
}

namespace
{
FixedSizePool* s_DetailNodePool = nullptr;
} // namespace

FixedSizePool* GetDetailNodePool()
{
    return s_DetailNodePool;
}

void* AllocateDetailNode(size_t size)
{
    // The pool's element is the first size asked for: the caches' one node type.
    if (!s_DetailNodePool)
        s_DetailNodePool =
            NewFixedSizePool(int32_t(size), kDetailNodePoolBlockSize, kFixedSizePoolRegistryCategory, 16);
    if (s_DetailNodePool && size == size_t(s_DetailNodePool->GetElementSize()))
        return s_DetailNodePool->Allocate();
    return AllocateTaggedWithFlags(uint32_t(size), 16, kFixedSizePoolRegistryCategory, 0, __FILE__, __LINE__);
}

// size must be the one the block was allocated with, since it decides whether the block goes back
// to the pool or to the general allocator.
void FreeDetailNode(void* block, size_t size)
{
    if (!block)
        return;
    if (s_DetailNodePool && size == size_t(s_DetailNodePool->GetElementSize()))
        s_DetailNodePool->Free(block);
    else
        FreeTagged(block, kFixedSizePoolRegistryCategory);
}

// Looked up by id on each call, so no pointer to the asset is kept; null also stands for an object
// of another type.
TerrainAsset* DetailRenderer::ResolveData() const
{
    SceneObject* object = m_Data != 0 ? ObjectRef::Get(m_Data) : nullptr;
    return object && object->IsDerivedFrom(TerrainAsset::GetClassTypeInfo()) ? static_cast<TerrainAsset*>(object)
                                                                             : nullptr;
}

// Destroys the mesh before the entry that names it is lost. The iterator is invalid afterwards, so
// a loop has to take its next one first.
void DetailRenderer::EraseEntry(DetailPatchCache& cache,
                                DetailPatchCache::iterator at)
{
    DestroyEntryMesh(at->second);
    cache.erase(at);
}

// Keeps the cache entries but sets built to zero, so they would be made anew on their next use.
// Cleared pointers and ids leave a second call nothing to destroy, which matters because the
// destructor calls this too.
void DetailRenderer::ReleaseResources()
{
    for (int32_t mode = 0; mode < 3; ++mode)
    {
        if (m_MaterialIds[mode] != 0 && FindLiveObject(m_MaterialIds[mode]) == m_Materials[mode])
            DestroySceneObject(m_Materials[mode]);
        m_Materials[mode] = nullptr;
        m_MaterialIds[mode] = 0;
        for (auto& [key, entry] : m_Caches[mode])
        {
            DestroyEntryMesh(entry);
            entry.built = 0;
        }
    }
}

void DetailRenderer::ClearPatchCaches()
{
    ++m_CacheClears;
    for (auto& cache : m_Caches)
    {
        for (auto& [key, entry] : cache)
            DestroyEntryMesh(entry);
        cache.clear();
    }
}

// The range test comes first, so IsPatchDirty is not asked about patches that a smaller grid no
// longer has. Without the asset the caches stay as they are.
void DetailRenderer::DropDirtyPatches()
{
    ++m_DirtyDrops;
    TerrainAsset* asset = ResolveData();
    if (!asset)
        return;
    const TerrainDetailData& detail = asset->GetDetailData();
    for (auto& cache : m_Caches)
        for (auto at = cache.begin(); at != cache.end();)
        {
            const DetailPatchCacheEntry& entry = at->second;
            const bool inside = entry.x < detail.patchCount && entry.z < detail.patchCount;
            if (!inside || detail.IsPatchDirty(entry.x, entry.z))
            {
                auto next = std::next(at);
                EraseEntry(cache, at);
                at = next;
            }
            else
                ++at;
        }
}

DetailPatchCacheEntry& DetailRenderer::GetPatchEntry(int32_t x, int32_t z, int32_t mode, float density)
{
    TerrainAsset* asset = ResolveData();
    const int32_t n = asset ? asset->GetDetailData().patchCount : 0;
    // The key is x + z * n: with 16 patches a side, x 3 and z 2 give 35. A key therefore holds
    // only for one patch count.
    DetailPatchCacheEntry& entry = m_Caches[mode][x + z * n];
    // A patch without grass in this mode is marked built as well, so it is not tried again at each
    // render. density counts only here: a cached mesh keeps the one it was built with until it is
    // dropped.
    if (!entry.built && asset)
    {
        entry.mesh = asset->GetDetailData().CreatePatchMesh(x, z, m_Size, mode, density);
        entry.meshId = entry.mesh ? entry.mesh->GetInstanceId() : 0;
        entry.empty = entry.mesh == nullptr;
        entry.x = x;
        entry.z = z;
        entry.built = 1;
    }
    entry.lastUsed = m_RenderCounter;
    return entry;
}

// The order is fixed: refresh, test, draw, drop. Without a camera, the asset, any patches or a
// terrain extent it returns before drawing.
void DetailRenderer::Render(Camera* camera, float distance, int32_t layer, float density, uint8_t collectPatches)
{
    density = std::clamp(density, 0.0f, 1.0f);
    TerrainAsset* asset = ResolveData();
    if (!camera || !asset)
        return;
    TerrainDetailData& detail = asset->GetDetailData();
    const TimeManager* time = GetTimeManager();
    // The phase stands still while the world is not running, so the grass is still drawn but does
    // not move.
    const float t = IsWorldRunning() && time ? detail.waveSpeed * time->GetDeltaTime() * kWavePhaseRate : 0.0f;
    ++m_RenderCounter;
    m_WavePhase += t;
    m_Size = asset->GetHeightmap().GetSize();
    const int32_t n = detail.patchCount;
    // A terrain of no extent would divide by zero below.
    if (n <= 0 || m_Size.x == 0.0f || m_Size.z == 0.0f)
        return;
    if (m_ShaderMissing == 1)
    {
        LogMessage("A grass detail shader is missing; the fallback shader draws those details", 0, __FILE__,
                   kDetailShaderMissingLine, 1, asset);
        m_ShaderMissing = 2;
    }
    // Has to come before the patch tests, since patch meshes copy the templates' texture
    // coordinates, and before the atlas id is read, since the refresh may create the atlas.
    detail.RefreshIfDirty();
    static ShaderPropertyName atlas(kDetailAtlasProperty);
    if (SceneObject* texture = ObjectRef::Get(detail.GetAtlasTexture()))
        for (int32_t mode = 0; mode < 3; ++mode)
            if (Material* material = m_Materials[mode]; material && material->HasProperty(atlas.index))
                material->SetTexture(atlas.index, texture);

    const Vector3 rel = camera->GetWorldPosition() - m_Position;
    // The window of patches around the camera. On a terrain 100 wide with 10 patches, a camera at
    // 30 gives 3.5, so patch 3; distance 20 gives 2 + 1, so the window runs from 0 to 6. The extra
    // patch makes up for rounding the centre to a whole number.
    const int32_t cx = PatchCoordinate(std::floor(float(n) * rel.x / m_Size.x + 0.5f));
    const int32_t cz = PatchCoordinate(std::floor(float(n) * rel.z / m_Size.z + 0.5f));
    const int32_t rx = PatchCoordinate(std::ceil(float(n) * distance / std::fabs(m_Size.x)) + 1.0f);
    const int32_t rz = PatchCoordinate(std::ceil(float(n) * distance / std::fabs(m_Size.z)) + 1.0f);
    const int32_t x0 = std::clamp(cx - rx, 0, n - 1), x1 = std::clamp(cx + rx, 0, n - 1);
    const int32_t z0 = std::clamp(cz - rz, 0, n - 1), z1 = std::clamp(cz + rz, 0, n - 1);
    const float d2 = distance * distance;
    FrustumPlanes planes;
    ExtractFrustumPlanes(camera->GetViewProjectionMatrix(), planes);
    const Shader* billboardShader = m_Materials[0] ? m_Materials[0]->GetShader() : nullptr;
    // Mode 0 is left out when its shader is absent or unsupported, so no meshes are built for it.
    const int32_t firstMode = billboardShader && billboardShader->IsSupported() ? 0 : 1;

    auto test = [&](int32_t x, int32_t z, bool window)
    {
        if (detail.IsPatchEmpty(x, z))
            return;
        for (int32_t mode = firstMode; mode < 3; ++mode)
        {
            // The entry is made before the window is looked at, so a patch outside it is built
            // too; window decides only whether it can be visible.
            DetailPatchCacheEntry& entry = GetPatchEntry(x, z, mode, density);
            entry.visible = 0;
            if (entry.empty || !entry.mesh || !window)
                continue;
            const AABB bounds = entry.mesh->GetBounds();
            // Written so that a distance that overflowed (a camera very far away) counts as too far.
            if (!(SqrDistancePointAABB(rel, bounds) <= d2))
                continue;
            // The distance test works in terrain space, where both rel and the bounds lie. The
            // frustum is in world space, so the bounds are first moved by the terrain's position.
            entry.visible = AABBInsideFrustum(AABB(bounds.m_Center + m_Position, bounds.m_Extent), planes.planes) ? 1 : 0;
        }
    };
    if (collectPatches)
    {
        for (int32_t z = z0; z <= z1; ++z)
            for (int32_t x = x0; x <= x1; ++x)
                test(x, z, true);
    }
    else
    {
        for (int32_t z = 0; z < n; ++z)
            for (int32_t x = 0; x < n; ++x)
                test(x, z, x <= x1 && z <= z1);
    }

    Transform* transform = camera->GetEntity() ? camera->GetEntity()->GetComponent<Transform>() : nullptr;
    Vector3 up(0, 1, 0), right(1, 0, 0);
    if (transform)
    {
        // Flattens world up into the camera's view plane: into camera space, depth dropped, and
        // back. A camera looking straight down leaves nothing of it, so both fallbacks apply and
        // right is (1, 0, 0).
        const Quaternion q = transform->GetWorldRotation();
        Vector3 local = RotateVectorByQuaternion(Conjugate(q), Vector3(0, 1, 0));
        local.z = 0.0f;
        up = NormalisedOr(RotateVectorByQuaternion(q, local), Vector3(0, 1, 0));
        const Vector3 f = RotateVectorByQuaternion(q, Vector3(0, 0, -1));
        right = NormalisedOr(Cross(f, up), Vector3(1, 0, 0));
    }
    Matrix4x4 world;
    world.SetTranslate(m_Position);
    static ShaderPropertyName distanceId(kDetailDistanceSquaredProperty), cameraId(kDetailCameraProperty),
        waveId(kDetailWaveProperty), tintId(kDetailWaveTintProperty), rightId(kDetailCameraRightProperty),
        upId(kDetailCameraUpProperty);
    const int16_t lightmaps[2] = {m_LightmapIndex[0], m_LightmapIndex[1]};
    for (int32_t mode = 0; mode < 3; ++mode)
    {
        ParameterSheet sheet(MemoryCategory(62));
        sheet.Reserve(6);
        sheet.SetFloat(distanceId, d2);
        // The last component is the inverse of the squared distance, so 50 gives 1 / 2500 =
        // 0.0004; distance zero gives 0 instead of a division by zero.
        sheet.SetVector(cameraId, Vector4(rel.x, rel.y, rel.z, d2 > 0.0f ? 1.0f / d2 : 0.0f));
        sheet.SetVector(waveId, Vector4(m_WavePhase, detail.waveScale * kWaveScaleFactor,
                                        mode == kDetailVertexLitMesh ? 0.0f : detail.waveBend * 6.0f, d2));
        sheet.SetVector(tintId, Vector4(detail.waveTint.r, detail.waveTint.g, detail.waveTint.b, detail.waveTint.a),
                        kSheetColor);
        sheet.SetVector(rightId, Vector4(right.x, right.y, right.z, 0.0f));
        sheet.SetVector(upId, Vector4(up.x, up.y, up.z, 0.0f));
        sheet.UpdateHash();
        for (auto& [key, entry] : m_Caches[mode])
        {
            // An entry this render did not test (its patch left the window) keeps
            // the visibility of an earlier frame: it is not drawn.
            if (!entry.visible || !entry.mesh || entry.lastUsed != m_RenderCounter)
                continue;
            TransientMeshRenderable* drawn = CreateTransientMesh(world, entry.mesh, entry.mesh->GetBounds(),
                                                                 m_MaterialIds[mode], layer, 0, true, 0, camera);
            if (!drawn)
                continue;
            drawn->SetPropertySheet(&sheet);
            for (int32_t which = 0; which < 2; ++which)
            {
                drawn->SetLightmapIndex(lightmaps[which] == int16_t(0xFFFF) ? -1 : lightmaps[which], which);
                drawn->SetLightmapScaleOffset(m_LightmapScaleOffset[which], which);
            }
        }
    }
    // Drops what this render did not stamp, but only when the tests were limited to the window;
    // otherwise the caches keep their meshes. Drawn entries carry the current stamp, so no mesh
    // submitted above is destroyed here.
    if (collectPatches)
        for (auto& cache : m_Caches)
            for (auto at = cache.begin(); at != cache.end();)
            {
                if (at->second.lastUsed < m_RenderCounter)
                {
                    auto next = std::next(at);
                    EraseEntry(cache, at);
                    at = next;
                }
                else
                    ++at;
            }
}
