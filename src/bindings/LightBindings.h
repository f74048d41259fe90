#pragma once

#include "math/Color.h"
#include "bindings/ScriptBindingSupport.h"

// Lights to scripts: the settings of the light's shared record (made unique
// before every change, so lights that share it keep theirs), the lights of a
// kind on a layer, and the command lists attached to the light's events.
extern const ScriptBindingTable kLightBindings;
void RegisterLightBindings();

// A range at or below this stores 0.
constexpr float kLightRangeLowerBound = 1.0e-4f;
constexpr int kLightStrengthClampedLine = 1;
// The message of a missing command list argument.
extern const char kLightCommandListMissingText[];

int32_t LightGetKind(ScriptObject* self);
void LightSetKind(ScriptObject* self, int32_t kind);
void LightGetColor(ScriptObject* self, Color* out);
void LightSetColor(ScriptObject* self, const Color* color);
float LightGetIntensity(ScriptObject* self);
void LightSetIntensity(ScriptObject* self, float value);
void LightSetInteger(ScriptObject* self, int32_t value);
int32_t LightGetModeA(ScriptObject* self);
void LightSetModeA(ScriptObject* self, int32_t value);
float LightGetStrength(ScriptObject* self);
void LightSetStrength(ScriptObject* self, float value);
int32_t LightGetModeC(ScriptObject* self);
void LightSetModeC(ScriptObject* self, int32_t value);
int32_t LightGetSettingD(ScriptObject* self);
void LightSetSettingD(ScriptObject* self, int32_t value);
float LightGetSettingE(ScriptObject* self);
void LightSetSettingE(ScriptObject* self, float value);
float LightGetSettingF(ScriptObject* self);
void LightSetSettingF(ScriptObject* self, float value);
float LightGetSettingG(ScriptObject* self);
void LightSetSettingG(ScriptObject* self, float value);
float LightGetRange(ScriptObject* self);
void LightSetRange(ScriptObject* self, float value);
float LightGetFirstFloat(ScriptObject* self);
void LightSetFirstFloat(ScriptObject* self, float value);
float LightGetSecondFloat(ScriptObject* self);
void LightSetSecondFloat(ScriptObject* self, float value);
ScriptObject* LightGetCookie(ScriptObject* self);
void LightSetCookie(ScriptObject* self, ScriptObject* cookie);
void LightSetFlare(ScriptObject* self, ScriptObject* flare);
int32_t LightGetModeB(ScriptObject* self);
void LightSetModeB(ScriptObject* self, int32_t value);
int32_t LightGetBakeIndex(ScriptObject* self);
void LightSetBakeIndex(ScriptObject* self, int32_t value);
void LightSetBakeFlag(ScriptObject* self, uint8_t value);
uint8_t LightHasBakeIndex(ScriptObject* self);
uint32_t LightGetCullingMask(ScriptObject* self);
void LightSetCullingMask(ScriptObject* self, uint32_t mask);
void LightRemoveCommandListsAt(ScriptObject* self, int32_t event);
void LightRemoveAllCommandLists(ScriptObject* self);
ScriptObject* LightGetCommandLists(ScriptObject* self, int32_t event);
int32_t LightGetCommandListCount(ScriptObject* self);
void LightAddCommandList(ScriptObject* self, int32_t event, ScriptObject* list);
void LightRemoveCommandList(ScriptObject* self, int32_t event, ScriptObject* list);
ScriptObject* LightGetLightsOfKind(int32_t kind, int32_t layer);
uint8_t LightIsFeatureSupported();
ScriptObject* LightGetEmptyVectorList();

// A new managed command-list object per list, each taking one reference.
class RenderCommandList;
ScriptObject* NewScriptCommandListArray(RenderCommandList* const* lists, uint32_t count);
