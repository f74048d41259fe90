#pragma once

#include "bindings/ScriptBindingSupport.h"

// The reverb zone and the audio filters as scripts reach them: each setting
// read back as stored, a setter storing and pushing the new values to the
// engine (the zone's whole record after its range check; a filter's
// parameters, except the low-pass cut-off, which the listener and the
// emitters send). Handed to the audio module with the other audio families.
extern const ScriptBindingTable kAudioZoneFilterBindings;

float ReverbZoneGetMinDistance(ScriptObject* self);
void ReverbZoneSetMinDistance(ScriptObject* self, float value);
int32_t ReverbZoneGetPreset(ScriptObject* self);
void ReverbZoneSetPreset(ScriptObject* self, int32_t preset);
int32_t ReverbZoneGetRoom(ScriptObject* self);
void ReverbZoneSetRoom(ScriptObject* self, int32_t value);
float ReverbZoneGetDecayTime(ScriptObject* self);
void ReverbZoneSetDecayTime(ScriptObject* self, float value);

float EchoFilterGetDelay(ScriptObject* self);
void EchoFilterSetDelay(ScriptObject* self, float value);
float LowPassFilterGetCutoffFrequency(ScriptObject* self);
void LowPassFilterSetCutoffFrequency(ScriptObject* self, float hertz);
ScriptObject* LowPassFilterGetCustomCutoffCurve(ScriptObject* self);
void LowPassFilterSetCustomCutoffCurve(ScriptObject* self, ScriptObject* curve);
int32_t ReverbFilterGetPreset(ScriptObject* self);
void ReverbFilterSetPreset(ScriptObject* self, int32_t preset);
float ReverbFilterGetRoom(ScriptObject* self);
void ReverbFilterSetRoom(ScriptObject* self, float value);
float DistortionFilterGetLevel(ScriptObject* self);
void DistortionFilterSetLevel(ScriptObject* self, float value);
float ChorusFilterGetDepth(ScriptObject* self);
void ChorusFilterSetDepth(ScriptObject* self, float value);
