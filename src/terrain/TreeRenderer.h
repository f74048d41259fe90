#pragma once

#include "app/ModuleInterfaces.h"
#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Vector3.h"

#include <cstdint>

class Camera;
class Light;
class LodManager;
class TerrainTreeData;

// The trees of one terrain for one camera. Until trees are drawn it holds no
// instances: it draws nothing, hands the camera no entries and has no
// level-of-detail system.
class TreeRenderer
{
public:
    TreeRenderer(TerrainTreeData* data, const Vector3& position) : m_Data(data), m_Position(position) {}

    void SetLodBiasMultiplier(float value) { m_LodBiasMultiplier = value; }
    float GetLodBiasMultiplier() const { return m_LodBiasMultiplier; }
    void RefreshInstances() {}
    void UpdateInstance(int32_t index) { (void)index; }
    void AddLastInstance() {}
    void RemoveInstances() {}
    void SetBakedLighting(int32_t base, int32_t count) { m_LightingBase = base, m_LightingCount = count; }
    int32_t GetBakedLightingBase() const { return m_LightingBase; }
    int32_t GetBakedLightingCount() const { return m_LightingCount; }
    void RenderForCamera(Camera* camera, const DynamicArray<Light*>& lights, float distance,
                         float billboardDistance, float crossFadeLength, int32_t maximumFullLodCount,
                         int32_t layer)
    {
        (void)camera, (void)lights, (void)distance, (void)billboardDistance, (void)crossFadeLength,
            (void)maximumFullLodCount, (void)layer;
    }
    void AppendVisibleEntries(DynamicArray<RendererRegistryEntry, 8>& entries, DynamicArray<AABB>& bounds)
    {
        (void)entries, (void)bounds;
    }
    LodManager* GetLodSystem() const { return nullptr; }
    // The wind of the trees the camera sees.
    static void UpdateVisibleWind(const void* visible, const void* entries,
                                  DynamicArray<uint8_t>& handledMarks)
    {
        (void)visible, (void)entries, (void)handledMarks;
    }
    TerrainTreeData* GetData() const { return m_Data; }
    const Vector3& GetPosition() const { return m_Position; }

private:
    TerrainTreeData* m_Data;
    Vector3 m_Position;
    float m_LodBiasMultiplier = 1.0f;
    int32_t m_LightingBase = -1;
    int32_t m_LightingCount = 0;
};
