#pragma once

#include "bindings/ScriptBindingSupport.h"

// The sound clip assets as scripts reach them: their shape, loading, the
// sample data in and out of float arrays, and clips fed by a script's reader.
// Handed to the audio module with the other audio families.
extern const ScriptBindingTable kAudioClipBindings;

float AudioClipGetLength(ScriptObject* self);
int32_t AudioClipGetSamples(ScriptObject* self);
int32_t AudioClipGetChannels(ScriptObject* self);
int32_t AudioClipGetFrequency(ScriptObject* self);
uint8_t AudioClipIsReady(ScriptObject* self);
int32_t AudioClipGetLoadType(ScriptObject* self);
uint8_t AudioClipLoadData(ScriptObject* self);
uint8_t AudioClipUnloadData(ScriptObject* self);
uint8_t AudioClipGetPreloadData(ScriptObject* self);
int32_t AudioClipGetLoadState(ScriptObject* self);
uint8_t AudioClipGetLoadInBackground(ScriptObject* self);
uint8_t AudioClipGetData(ScriptObject* self, ScriptObject* samples, int32_t offset);
uint8_t AudioClipSetData(ScriptObject* self, ScriptObject* samples, int32_t offset);
uint8_t AudioClipCreateStream(ScriptObject* self, ScriptObject* name, int32_t lengthSamples, int32_t channels,
                              int32_t frequency, uint8_t stream);
void AudioClipSetSubSoundIndex(ScriptObject* self, int32_t index);
