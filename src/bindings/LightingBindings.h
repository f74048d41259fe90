#pragma once

#include "gfx/lighting/BakedLightingSettings.h"

#include "math/Vector4.h"
#include "bindings/ScriptBindingSupport.h"

// The two baked-lighting values scripts adjust, the scene's environment
// lighting refresh, and the optional precomputed-lighting manager and its
// preview controller: without one, its bindings do nothing and answer false or 0.
extern const ScriptBindingTable kBakedLightingBindings;
extern const ScriptBindingTable kLightingPreviewBindings;
void RegisterBakedLightingBindings();
void RegisterLightingPreviewBindings();

// The first value is kept within 0 and this.
constexpr float kBakedLightingFirstValueMaximum = 1.0f;
constexpr int kBakedLightingRangeLine = 1;

// The active scene's baked-lighting values; a record of the bindings' own while
// no scene has baked-lighting settings.
BakedLightingValues& GetBakedLightingValues();

float BakedLightingGetFirstValue();
void BakedLightingSetFirstValue(float value);
float BakedLightingGetSecondValue();
void BakedLightingSetSecondValue(float value);
void BakedLightingRefreshEnvironment();
uint8_t PrecomputedLightingGetFlag();
void PrecomputedLightingSetFlag(uint8_t value);
int32_t PrecomputedLightingRendererOperation(ScriptObject* renderer, void* pointer);
int32_t PrecomputedLightingObjectOperation(ScriptObject* object);
void PrecomputedLightingQueryObject(ScriptObject* object, Vector4* out);

void PrecomputedLightingReset();
void LightingPreviewStart();
void LightingPreviewPause();
void LightingPreviewStop();
uint8_t LightingPreviewIsEnabled();
uint8_t LightingPreviewIsPaused();
int32_t LightingPreviewGetSetting();
void LightingPreviewSetSetting(int32_t value);
void LightingPreviewStep(int32_t steps);
void LightingPreviewStepToDifferent(int32_t direction);
