#include "gfx/camera/culling/SphereTrackers.h"

SphereTrackerSet* GetSphereTrackerSet()
{
    return nullptr;
}

void UpdateSphereTrackers(SphereTrackerSet* trackers, const CullingParameters& parameters, int32_t cameraId,
                          IndexArray* visible, CameraRenderScope& scope)
{
    (void)parameters, (void)cameraId, (void)visible, (void)scope;
    if (!trackers)
        return;
}
