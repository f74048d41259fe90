#pragma once

#include "bindings/ScriptBindingSupport.h"

// Layer numbers to names and back, through the layer and tag manager.
extern const ScriptBindingTable kLayerBindings;
void RegisterLayerBindings();
// The small statics that go with the light family's table: one setting of
// the current quality level (its light limit) and the engine's epsilon.
extern const ScriptBindingTable kLightSmallBindings;
void RegisterLightSmallBindings();

// Magnitudes below this count as zero throughout the engine's math.
float EngineEpsilon();

ScriptObject* LayerGetName(int32_t layer);
int32_t LayerGetNumber(ScriptObject* name);
int32_t QualityGetLightLimit();
void QualitySetLightLimit(int32_t value);
float EngineGetEpsilon();
