#pragma once

#include "math/Vector3.h"
#include "math/Vector4.h"
#include "object/types/SceneObject.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <utility>

class Camera;
class FixedSizePool;
class Material;
class Mesh;
class TerrainAsset;

// The shaders of the three render modes, the one standing in for a missing
// one, and what they read.
inline constexpr const char* kDetailShaderNames[3] = {"Hidden/TerrainEngine/Details/BillboardWavingDoublePass",
                                                      "Hidden/TerrainEngine/Details/Vertexlit",
                                                      "Hidden/TerrainEngine/Details/WavingDoublePass"};
inline constexpr const char* kDetailFallbackShaderName = "Diffuse";
inline constexpr const char* kDetailAtlasProperty = "_MainTex";
inline constexpr const char* kDetailCutoffProperty = "_Cutoff";
constexpr float kDetailCutoffValue = 0.5f;
inline constexpr const char* kDetailDistanceSquaredProperty = "_DetailDistanceSquared";
inline constexpr const char* kDetailCameraProperty = "_DetailCamera";
inline constexpr const char* kDetailWaveProperty = "_DetailWave";
inline constexpr const char* kDetailWaveTintProperty = "_DetailWaveTint";
inline constexpr const char* kDetailCameraRightProperty = "_DetailCameraRight";
inline constexpr const char* kDetailCameraUpProperty = "_DetailCameraUp";
constexpr int kDetailShaderMissingLine = 470;

// Every detail renderer's cache nodes come from one pool of map nodes, made on
// first use and listed with the program's pools (category 72, blocks of 32768
// bytes): the caches change every frame near a moving camera. Main thread only.
constexpr int32_t kDetailNodePoolBlockSize = 32768;
FixedSizePool* GetDetailNodePool();
void* AllocateDetailNode(size_t size);
void FreeDetailNode(void* block, size_t size);

template <class T> struct DetailNodeAllocator
{
    using value_type = T;

    DetailNodeAllocator() noexcept = default;
    template <class U> DetailNodeAllocator(const DetailNodeAllocator<U>&) noexcept {}

    T* allocate(size_t count)
    {
        void* block = AllocateDetailNode(count * sizeof(T));
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t count) noexcept { FreeDetailNode(block, count * sizeof(T)); }

    friend bool operator==(const DetailNodeAllocator&, const DetailNodeAllocator&) noexcept { return true; }
};

// One patch's mesh of one render mode, kept between frames.
struct DetailPatchCacheEntry
{
    Mesh* mesh = nullptr;
    // The mesh's id: at shutdown the object system may have destroyed it first.
    InstanceId meshId = 0;
    uint8_t visible = 0;
    uint8_t empty = 0;
    uint8_t built = 0;
    int32_t lastUsed = 0;
    int32_t x = 0;
    int32_t z = 0;
};

using DetailPatchCache = std::map<int32_t, DetailPatchCacheEntry, std::less<int32_t>,
                                  DetailNodeAllocator<std::pair<const int32_t, DetailPatchCacheEntry>>>;

// The grass details of one terrain for one camera: the meshes of the patches
// near the camera, built on first need and kept per render mode, culled by the
// detail distance and the frustum and queued with one material per mode.
class DetailRenderer
{
public:
    DetailRenderer(InstanceId data, const Vector3& position);
    ~DetailRenderer();
    DetailRenderer(const DetailRenderer&) = delete;
    DetailRenderer& operator=(const DetailRenderer&) = delete;

    void Render(Camera* camera, float distance, int32_t layer, float density, uint8_t collectPatches);
    // Heights, densities or the data changed: every cached mesh goes.
    void ClearPatchCaches();
    // The patches a density edit touched lose their meshes.
    void DropDirtyPatches();
    void ReleaseResources();
    DetailPatchCacheEntry& GetPatchEntry(int32_t x, int32_t z, int32_t mode, float density);

    void SetLightmapIndex(int32_t which, int16_t index) { m_LightmapIndex[which & 1] = index; }
    void SetLightmapScaleOffset(int32_t which, const Vector4& value)
    {
        m_LightmapScaleOffset[which & 1] = value;
    }
    int16_t GetLightmapIndex(int32_t which) const { return m_LightmapIndex[which & 1]; }
    const Vector4& GetLightmapScaleOffset(int32_t which) const { return m_LightmapScaleOffset[which & 1]; }
    int32_t GetCacheClears() const { return m_CacheClears; }
    int32_t GetDirtyDrops() const { return m_DirtyDrops; }
    Material* GetMaterial(int32_t mode) const { return m_Materials[mode]; }
    const DetailPatchCache& GetCache(int32_t mode) const { return m_Caches[mode]; }
    float GetWavePhase() const { return m_WavePhase; }

private:
    TerrainAsset* ResolveData() const;
    void EraseEntry(DetailPatchCache& cache,
                    DetailPatchCache::iterator at);

    Material* m_Materials[3] = {};
    InstanceId m_MaterialIds[3] = {};
    InstanceId m_Data;
    Vector3 m_Size{0.0f, 0.0f, 0.0f};
    int16_t m_LightmapIndex[2] = {-1, -1};
    Vector4 m_LightmapScaleOffset[2] = {Vector4(1, 1, 0, 0), Vector4(1, 1, 0, 0)};
    DetailPatchCache m_Caches[3];
    Vector3 m_Position;
    int32_t m_RenderCounter = 0;
    float m_WavePhase = 0.0f;
    int32_t m_CacheClears = 0;
    int32_t m_DirtyDrops = 0;
    // 1: a mode shader was missing and nobody was told yet; 2: told.
    uint8_t m_ShaderMissing = 0;
};
