#pragma once

#include "math/Vector3.h"
#include "math/Vector4.h"
#include "object/types/SceneObject.h"

#include <cstdint>

class Camera;

// The grass details of one terrain for one camera. Until details are drawn it
// builds no patches and draws nothing; it keeps the lightmap state the
// terrain hands it.
class DetailRenderer
{
public:
    DetailRenderer(InstanceId data, const Vector3& position) : m_Data(data), m_Position(position) {}

    void Render(Camera* camera, float distance, int32_t layer, float density, uint8_t collectPatches)
    {
        (void)camera, (void)distance, (void)layer, (void)density, (void)collectPatches;
    }
    void ClearPatchCaches() { ++m_CacheClears; }
    void DropDirtyPatches() { ++m_DirtyDrops; }
    void SetLightmapIndex(int32_t which, int16_t index) { m_LightmapIndex[which & 1] = index; }
    void SetLightmapScaleOffset(int32_t which, const Vector4& value)
    {
        m_LightmapScaleOffset[which & 1] = value;
    }
    int16_t GetLightmapIndex(int32_t which) const { return m_LightmapIndex[which & 1]; }
    const Vector4& GetLightmapScaleOffset(int32_t which) const { return m_LightmapScaleOffset[which & 1]; }
    int32_t GetCacheClears() const { return m_CacheClears; }
    int32_t GetDirtyDrops() const { return m_DirtyDrops; }

private:
    InstanceId m_Data;
    Vector3 m_Position;
    int16_t m_LightmapIndex[2] = {-1, -1};
    Vector4 m_LightmapScaleOffset[2] = {Vector4(1, 1, 0, 0), Vector4(1, 1, 0, 0)};
    int32_t m_CacheClears = 0;
    int32_t m_DirtyDrops = 0;
};
