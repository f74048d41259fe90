#pragma once

#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/view/RenderableBase.h"
#include "math/Frustum.h"

#include <memory>
#include <vector>

// A renderable whose world matrix, local bounds, shadow mode and lightmap the test sets.
struct CullTestRenderable : RenderableBase
{
    explicit CullTestRenderable(uint32_t shadowMode = 1) : RenderableBase(1)
    {
        SetRenderableFlags((GetRenderableFlags() & ~(3u << kShadowCastingShift)) | (shadowMode << kShadowCastingShift));
        m_WorldMatrix.SetIdentity();
        m_LocalAABB = AABB(Vector3(), Vector3(0.5f, 0.5f, 0.5f));
    }
    void Place(const Vector3& position)
    {
        m_WorldMatrix.SetTranslate(position);
    }
};

// Entries on layer 0 at the given centres (boxes of half size 0.5), with renderables.
struct CullTestScene
{
    void Add(const Vector3& center, int32_t layer = 0, uint32_t shadowMode = 1)
    {
        renderables.push_back(std::make_unique<CullTestRenderable>(shadowMode));
        renderables.back()->Place(center);
        RegistryEntry entry;
        entry.renderable = renderables.back().get();
        entry.layer = layer;
        entries.push_back(entry);
        bounds.push_back(AABB(center, Vector3(0.5f, 0.5f, 0.5f)));
    }
    RendererListDescriptor List() const { return {bounds.data(), entries.data(), int32_t(entries.size())}; }

    std::vector<std::unique_ptr<CullTestRenderable>> renderables;
    std::vector<RegistryEntry> entries;
    std::vector<AABB> bounds;
};

// A camera at the origin looking down -z: 60 degrees, aspect 1, near 1, far 100.
inline FrustumPlanes TestCameraPlanes()
{
    Matrix4x4 projection;
    projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
    FrustumPlanes planes;
    ExtractFrustumPlanes(projection, planes);
    return planes;
}

inline void SetTestCameraPlanes(CullingParameters& parameters, uint32_t mask = 0xFFFFFFFFu)
{
    const FrustumPlanes planes = TestCameraPlanes();
    SetCullingPlanes(parameters, CullingCameraData{}, mask, planes.planes, 6);
}
