#pragma once

#include "bindings/ScriptBindingSupport.h"

#include <cstdint>

// Generated materials and their textures for scripts: the inputs read and
// changed by name, regeneration and its settings, the input descriptions and
// the generated textures' pixels. Every change of a frozen material raises
// the invalid-operation exception naming the material and the operation.
extern const ScriptBindingTable kGeneratedMaterialBindings;
void RegisterGeneratedMaterialBindings();

// The generation manager's statics.
void GeneratedMaterialStopAll();
int32_t GeneratedMaterialGetProcessingMode();
void GeneratedMaterialSetProcessingMode(int32_t mode);

// Inputs by name; missing inputs answer false, 0, -1, null or zeros and take no change.
uint8_t GeneratedMaterialHasInput(ScriptObject* self, ScriptObject* name);
uint8_t GeneratedMaterialGetBoolean(ScriptObject* self, ScriptObject* name);
uint8_t GeneratedMaterialIsInputVisible(ScriptObject* self, ScriptObject* name);
void GeneratedMaterialSetBoolean(ScriptObject* self, ScriptObject* name, uint8_t value);
float GeneratedMaterialGetFloat(ScriptObject* self, ScriptObject* name);
void GeneratedMaterialSetFloat(ScriptObject* self, ScriptObject* name, float value);
void GeneratedMaterialGetVector(ScriptObject* self, ScriptObject* name, float* out);
void GeneratedMaterialGetColor(ScriptObject* self, ScriptObject* name, float* out);
void GeneratedMaterialSetVector(ScriptObject* self, ScriptObject* name, const float* value);
void GeneratedMaterialSetColor(ScriptObject* self, ScriptObject* name, const float* value);
int32_t GeneratedMaterialGetEnum(ScriptObject* self, ScriptObject* name);
void GeneratedMaterialSetEnum(ScriptObject* self, ScriptObject* name, int32_t index);
ScriptObject* GeneratedMaterialGetTexture(ScriptObject* self, ScriptObject* name);
void GeneratedMaterialSetTexture(ScriptObject* self, ScriptObject* name, ScriptObject* texture);
uint8_t GeneratedMaterialIsInputCached(ScriptObject* self, ScriptObject* name);
void GeneratedMaterialSetInputCached(ScriptObject* self, ScriptObject* name, uint8_t value);
void GeneratedMaterialClearCache(ScriptObject* self);
// One description record per input, in input order.
ScriptObject* GeneratedMaterialGetInputDescriptions(ScriptObject* self);

// Settings and generation.
// 4 for a material that has no linked generator yet.
int32_t GeneratedMaterialGetProcessingSettings(ScriptObject* self);
// Waits until the generator thread is idle first: the worker reads the levels as it runs.
void GeneratedMaterialSetProcessingSettings(ScriptObject* self, int32_t value);
int32_t GeneratedMaterialGetAnimationInterval(ScriptObject* self);
void GeneratedMaterialSetAnimationInterval(ScriptObject* self, int32_t interval);
void GeneratedMaterialRegenerate(ScriptObject* self);
void GeneratedMaterialRegenerateAndWait(ScriptObject* self);
uint8_t GeneratedMaterialIsGenerating(ScriptObject* self);
uint8_t GeneratedMaterialHasGeneratedData(ScriptObject* self);
void GeneratedMaterialSetGenerateAtLoad(ScriptObject* self, uint8_t atLoad);
int32_t GeneratedMaterialGetLoadBehaviour(ScriptObject* self);
uint8_t GeneratedMaterialIsSettled(ScriptObject* self);
ScriptObject* GeneratedMaterialGetPreset(ScriptObject* self);
void GeneratedMaterialSetPreset(ScriptObject* self, ScriptObject* text);
ScriptObject* GeneratedMaterialFindGeneratedTexture(ScriptObject* self, ScriptObject* name);
uint8_t GeneratedMaterialIsReadable(ScriptObject* self);
void GeneratedMaterialSetReadable(ScriptObject* self, uint8_t readable);
void GeneratedMaterialFreeze(ScriptObject* self);
uint8_t GeneratedMaterialIsFrozen(ScriptObject* self);
ScriptObject* GeneratedMaterialGetGeneratedTextures(ScriptObject* self);

// Generated textures.
int32_t GeneratedTextureGetOutputKind(ScriptObject* self);
ScriptObject* GeneratedTextureGetMaterial(ScriptObject* self);
uint8_t GeneratedTextureHasAlpha(ScriptObject* self);
uint8_t GeneratedTextureIsRawFormat(ScriptObject* self);
int32_t GeneratedTextureGetEffectiveFormat(ScriptObject* self);
// max(width, 1) x max(height, 1) packed colours; zeros where nothing could be read.
ScriptObject* GeneratedTextureGetPixels32(ScriptObject* self);

// The managed description record's fields, in order.
inline constexpr const char* kInputDescriptionFields[10] = {"name",    "label",   "group",   "type",
                                                             "hasRange", "minimum", "maximum", "step",
                                                             "enumOptions", "componentLabels"};
