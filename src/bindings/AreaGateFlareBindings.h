#pragma once

#include "math/Color.h"
#include "math/Vector3.h"
#include "bindings/ScriptBindingSupport.h"

// The culling area's box, the visibility portal's open flag and the flare
// source's asset, colour and settings to scripts.
extern const ScriptBindingTable kAreaGateFlareBindings;
void RegisterAreaGateFlareBindings();

void CullingAreaGetCenter(ScriptObject* self, Vector3* out);
void CullingAreaSetCenter(ScriptObject* self, const Vector3* value);
void CullingAreaGetSize(ScriptObject* self, Vector3* out);
void CullingAreaSetSize(ScriptObject* self, const Vector3* value);
void VisibilityPortalSetOpen(ScriptObject* self, uint8_t open);
void FlareSourceSetAsset(ScriptObject* self, ScriptObject* asset);
void FlareSourceSetNonOccludingLayers(ScriptObject* self, int32_t layers);
float FlareSourceGetIntensity(ScriptObject* self);
void FlareSourceSetIntensity(ScriptObject* self, float value);
void FlareSourceGetColor(ScriptObject* self, Color* out);
void FlareSourceSetColor(ScriptObject* self, const Color* value);
