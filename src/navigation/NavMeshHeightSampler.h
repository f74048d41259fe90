#pragma once

#include "math/Vector3.h"

#include <cstdint>

struct NavMeshHeightMesh;
struct NavMeshHeightmapRef;

// Refines heights on the mesh surface from an asset's height meshes and
// terrain heightmaps, per data id. Until it samples, it records nothing.
class NavMeshHeightSampler
{
public:
    NavMeshHeightSampler() = default;
    virtual ~NavMeshHeightSampler() = default;

    void AddMeshData(int32_t dataId, const void* heightMeshes, const void* heightmaps);
    void RemoveMeshData(int32_t dataId);
    // False with the point unchanged while no source covers it.
    bool SampleHeight(Vector3& point) const;
    void SetParameters(float verticalOffset, float tolerance);
    float GetVerticalOffset() const { return m_VerticalOffset; }
    float GetTolerance() const { return m_Tolerance; }

private:
    float m_VerticalOffset = 0.0f;
    float m_Tolerance = 0.0f;
};
