#pragma once

#include "bindings/ScriptBindingSupport.h"

struct Vector3;

// Sphere visibility trackers to scripts. The managed tracker owns its native
// record, which it keeps in its native field; a missing record raises the
// null-reference exception with a message.
extern const ScriptBindingTable kSphereTrackerBindings;
void RegisterSphereTrackerBindings();

void SphereTrackerCreate(ScriptObject* self);
void SphereTrackerDispose(ScriptObject* self);
// Runs on the runtime's finaliser thread.
void SphereTrackerFinalize(ScriptObject* self);
uint8_t SphereTrackerGetEnabled(ScriptObject* self);
void SphereTrackerSetEnabled(ScriptObject* self, uint8_t enabled);
ScriptObject* SphereTrackerGetTargetCamera(ScriptObject* self);
void SphereTrackerSetTargetCamera(ScriptObject* self, ScriptObject* camera);
void SphereTrackerSetBoundingSpheres(ScriptObject* self, ScriptObject* spheres);
void SphereTrackerSetBoundingSphereCount(ScriptObject* self, int32_t count);
void SphereTrackerEraseSwapBack(ScriptObject* self, int32_t index);
int32_t SphereTrackerQueryIndices(ScriptObject* self, uint8_t visible, int32_t distanceBand, int32_t options,
                                  ScriptObject* result, int32_t firstIndex);
uint8_t SphereTrackerIsVisible(ScriptObject* self, int32_t index);
int32_t SphereTrackerGetDistance(ScriptObject* self, int32_t index);
void SphereTrackerSetBoundingDistances(ScriptObject* self, ScriptObject* distances);
void SphereTrackerSetDistanceReferencePoint(ScriptObject* self, const Vector3* point);
void SphereTrackerSetDistanceReferenceTransform(ScriptObject* self, ScriptObject* transform);
