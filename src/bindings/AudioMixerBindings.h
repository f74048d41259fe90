#pragma once

#include "bindings/ScriptBindingSupport.h"

// The mixer assets as scripts reach them: the mixer's output group, update
// mode, exposed parameters, snapshots and weighted transitions, and group
// search; a snapshot's and a group's owning mixer. Handed to the audio module
// with the other audio families.
extern const ScriptBindingTable kAudioMixerBindings;

ScriptObject* SoundMixerGetOutputGroup(ScriptObject* self);
void SoundMixerSetOutputGroup(ScriptObject* self, ScriptObject* group);
void SoundMixerSetUpdateMode(ScriptObject* self, int32_t mode);
uint8_t SoundMixerSetFloat(ScriptObject* self, ScriptObject* name, float value);
uint8_t SoundMixerClearFloat(ScriptObject* self, ScriptObject* name);
uint8_t SoundMixerGetFloat(ScriptObject* self, ScriptObject* name, float* value);
ScriptObject* SoundMixerFindSnapshot(ScriptObject* self, ScriptObject* name);
// Every snapshot must be this mixer's and every one needs a weight; a weight
// that is not finite counts as 0.
void SoundMixerTransitionToSnapshots(ScriptObject* self, ScriptObject* snapshots, ScriptObject* weights, float seconds);
ScriptObject* SoundMixerFindMatchingGroups(ScriptObject* self, ScriptObject* subPath);
ScriptObject* MixerSnapshotGetMixer(ScriptObject* self);
void MixerSnapshotTransitionTo(ScriptObject* self, float seconds);
ScriptObject* MixerGroupGetMixer(ScriptObject* self);
