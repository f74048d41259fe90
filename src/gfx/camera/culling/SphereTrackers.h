#pragma once

#include <cstdint>

struct CameraRenderScope;
struct CullingParameters;
struct IndexArray;

// The script-made sphere visibility trackers of the program. Until the
// script layer makes one, there is no set and the update does nothing.
struct SphereTrackerSet;
SphereTrackerSet* GetSphereTrackerSet();

// Tests the active trackers' spheres against the camera's view; returns at
// once while no tracker is active.
void UpdateSphereTrackers(SphereTrackerSet* trackers, const CullingParameters& parameters, int32_t cameraId,
                          IndexArray* visible, CameraRenderScope& scope);
