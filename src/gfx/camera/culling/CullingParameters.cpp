/*
 * Fills, clears and copies the parameter block that the culls read. SetCullingPlanes keeps the
 * plain planes and their four-wide groups in step, so both should be changed through it.
 */
#include "gfx/camera/culling/CullingParameters.h"

#include <algorithm>
#include <cstring>

// Planes, matrix, position and layer distances keep their old contents; the zero counts and modes
// mark them as unused.
void ClearCullingParameters(CullingParameters& parameters)
{
    parameters.planeCount = 0;
    parameters.reserved = 0;
    parameters.cullingMask = 0;
    parameters.layerCullMode = kLayerCullNone;
    parameters.groupedPlaneCount = 0;
    parameters.lodLevels = nullptr;
    parameters.lodLevelCount = 0;
    parameters.occlusion = 0;
    parameters.singleJob = 0;
    parameters.customCull = nullptr;
    parameters.customCullData = nullptr;
}

int32_t CopyCullingPlanes(const Plane* planes, int32_t planeCount, PlaneBlock* out)
{
    const int32_t grouped = PlanesToSimdBlocks(planes, planeCount, out);
    // The grouped tests always test whole groups: the padding lanes hold
    // planes that every point lies inside of.
    for (int32_t i = std::max(planeCount, 0); i < grouped; ++i)
    {
        // With 6 planes grouped is 8, so lanes 2 and 3 of block 1 are padded.
        PlaneBlock& block = out[i / 4];
        block.nx[i % 4] = 0.0f;
        block.ny[i % 4] = 0.0f;
        block.nz[i % 4] = 0.0f;
        block.distance[i % 4] = 1.0f;
    }
    return grouped;
}

void SetCullingPlanes(CullingParameters& parameters, const CullingCameraData& camera, uint32_t cullingMask,
                      const Plane* planes, int32_t planeCount)
{
    // Clamped before copying, so neither the plane array nor planeBlocks can overflow.
    const int32_t count = std::clamp(planeCount, 0, kMaxCullingPlanes);
    parameters.camera = camera;
    std::copy(planes, planes + count, parameters.planes);
    parameters.groupedPlaneCount = CopyCullingPlanes(parameters.planes, count, parameters.planeBlocks);
    parameters.planeCount = count;
    parameters.reserved = 0;
    parameters.cullingMask = cullingMask;
}

void CopyCullingParameters(CullingParameters& target, const CullingParameters& source)
{
    // memcpy must not be given overlapping objects, hence the self-copy test.
    if (&target != &source)
        std::memcpy(static_cast<void*>(&target), &source, sizeof(CullingParameters));
}
