#pragma once

#include "core/containers/StringArray.h"
#include "math/Vector3.h"
#include "navigation/NavigationMeshAsset.h"

#include <cstdint>
#include <map>

// The lists of one surface, owned by its navigation data.
struct HeightMeshSurfaceData
{
    const NavigationVector<NavMeshHeightMesh>* heightMeshes;
    const DynamicArray<NavMeshHeightmapRef>* terrains;
};

// A raise not above this keeps the sample square from vanishing.
constexpr float kMinimumHeightSampleSize = 0.01f;

// How high the ground is under a point: the highest height-mesh or terrain
// point below the point raised by a fixed step, per surface of the loaded
// navigation data. Only reads, so the crowd's jobs query it at once.
class NavigationHeightQuery
{
public:
    NavigationHeightQuery() = default;
    virtual ~NavigationHeightQuery() = default;
    NavigationHeightQuery(const NavigationHeightQuery&) = delete;
    NavigationHeightQuery& operator=(const NavigationHeightQuery&) = delete;

    void SetParameters(float raise, float sampleSize);
    // Kept only when one of the lists is not empty.
    void SetSurfaceData(int32_t surfaceId, const NavigationVector<NavMeshHeightMesh>* heightMeshes,
                        const DynamicArray<NavMeshHeightmapRef>* terrains);
    void RemoveSurface(int32_t surfaceId);
    // Replaces position.y on success; false with the point unchanged otherwise.
    bool GetHeight(Vector3& position) const;

    float GetRaise() const { return m_Raise; }
    float GetSampleSize() const { return m_SampleSize; }
    size_t GetSurfaceCount() const { return m_Surfaces.size(); }

private:
    bool SampleHeightMeshes(const Vector3& q, float& height) const;
    bool SampleTerrains(const Vector3& q, float& height) const;

    std::map<int32_t, HeightMeshSurfaceData, std::less<int32_t>,
             StandardAllocator<std::pair<const int32_t, HeightMeshSurfaceData>, kNavigationCategory>>
        m_Surfaces;
    float m_Raise = 0.0f;
    float m_SampleSize = kMinimumHeightSampleSize;
};

// The highest y of the triangle clipped to the square of half side s around
// q in x and z; false when 2 corners or fewer remain after a clip.
bool HighestPointInSquare(const Vector3* triangle, const Vector3& q, float s, float& height);
