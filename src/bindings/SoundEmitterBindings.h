/*
 * Declares the native functions behind the script-side sound emitter and the table that offers
 * them for binding. The functions here take the managed emitter object as self first, then plain
 * values or further managed objects, so no native emitter type shows in the interface. Most
 * settings come as a getter and setter pair, while playback calls return nothing and the resulting
 * state is read back through separate queries. Flags cross as uint8_t, and modes and curve types
 * as int32_t, so both sides must agree on these widths and numbers.
 */
#pragma once

#include "bindings/ScriptBindingSupport.h"

// The clip-playing component as scripts reach it: its settings, playback
// (at once, delayed, scheduled, one shots), its channel's time and output.
// Handed to the audio module with the other audio families.
extern const ScriptBindingTable kSoundEmitterBindings;

// A sample delay times this gives the delay the emitter's play takes: a
// negative start time is a delay in seconds (at the common 44.1 kHz).
constexpr double kSampleDelayToSeconds = -1.0 / 44100.0;

// The emitter's curves a script reads and writes, by type.
enum : int32_t
{
    // These numbers are what a script passes as type to SoundEmitterSetCustomCurve and
    // SoundEmitterGetCustomCurve, so renumbering one would make existing calls reach another
    // curve. The fixed int32_t base matches that parameter.
    kEmitterCustomRolloffCurve = 0,
    kEmitterPanLevelCurve = 1,
    kEmitterReverbSendCurve = 2,
    kEmitterSpreadCurve = 3,
};

float SoundEmitterGetVolume(ScriptObject* self);
void SoundEmitterSetVolume(ScriptObject* self, float value);
float SoundEmitterGetPitch(ScriptObject* self);
void SoundEmitterSetPitch(ScriptObject* self, float value);
float SoundEmitterGetTime(ScriptObject* self);
void SoundEmitterSetTime(ScriptObject* self, float seconds);
int32_t SoundEmitterGetTimeSamples(ScriptObject* self);
void SoundEmitterSetTimeSamples(ScriptObject* self, int32_t samples);
ScriptObject* SoundEmitterGetClip(ScriptObject* self);
void SoundEmitterSetClip(ScriptObject* self, ScriptObject* clip);
ScriptObject* SoundEmitterGetOutputGroup(ScriptObject* self);
void SoundEmitterSetOutputGroup(ScriptObject* self, ScriptObject* group);
// The delay is unsigned, so the minus sign of the start time comes from kSampleDelayToSeconds
// alone: 22050 samples give -0.5, a wait of half a second.
void SoundEmitterPlayWithSampleDelay(ScriptObject* self, uint64_t delay);
void SoundEmitterPlayDelayed(ScriptObject* self, float delay);
// Scheduled times are double where the plain delay is float. Near 1000 seconds a float moves in
// steps of about 61 microseconds, wider than one 44.1 kHz sample at about 23, so narrowing this
// would lose sample accuracy.
void SoundEmitterPlayScheduled(ScriptObject* self, double time);
void SoundEmitterSetScheduledStart(ScriptObject* self, double time);
void SoundEmitterSetScheduledEnd(ScriptObject* self, double time);
void SoundEmitterStop(ScriptObject* self);
void SoundEmitterPause(ScriptObject* self);
void SoundEmitterUnpause(ScriptObject* self);
uint8_t SoundEmitterIsPlaying(ScriptObject* self);
uint8_t SoundEmitterIsVirtual(ScriptObject* self);
void SoundEmitterPlayOneShot(ScriptObject* self, ScriptObject* clip, float volumeScale);
int32_t SoundEmitterGetUpdateMode(ScriptObject* self);
void SoundEmitterSetUpdateMode(ScriptObject* self, int32_t mode);
// Pan level, reverb send and spread can each be reached in two ways: as the single float here, and
// as a curve through SoundEmitterSetCustomCurve with types 1, 2 and 3.
float SoundEmitterGetPanLevel(ScriptObject* self);
void SoundEmitterSetPanLevel(ScriptObject* self, float value);
float SoundEmitterGetReverbSend(ScriptObject* self);
void SoundEmitterSetReverbSend(ScriptObject* self, float value);
float SoundEmitterGetSpread(ScriptObject* self);
void SoundEmitterSetSpread(ScriptObject* self, float value);
float SoundEmitterGetStereoPan(ScriptObject* self);
void SoundEmitterSetStereoPan(ScriptObject* self, float value);
float SoundEmitterGetDopplerLevel(ScriptObject* self);
void SoundEmitterSetDopplerLevel(ScriptObject* self, float value);
int32_t SoundEmitterGetPriority(ScriptObject* self);
void SoundEmitterSetPriority(ScriptObject* self, int32_t value);
float SoundEmitterGetMinDistance(ScriptObject* self);
void SoundEmitterSetMinDistance(ScriptObject* self, float value);
float SoundEmitterGetMaxDistance(ScriptObject* self);
void SoundEmitterSetMaxDistance(ScriptObject* self, float value);
// The mode crosses as a bare int32_t. Curve type 0, the custom rolloff, has no float accessor of
// its own, unlike the other three types.
int32_t SoundEmitterGetRolloffMode(ScriptObject* self);
void SoundEmitterSetRolloffMode(ScriptObject* self, int32_t value);
uint8_t SoundEmitterGetLoop(ScriptObject* self);
void SoundEmitterSetLoop(ScriptObject* self, uint8_t value);
uint8_t SoundEmitterGetIgnoreListenerVolume(ScriptObject* self);
void SoundEmitterSetIgnoreListenerVolume(ScriptObject* self, uint8_t value);
uint8_t SoundEmitterGetStartOnWake(ScriptObject* self);
void SoundEmitterSetStartOnWake(ScriptObject* self, uint8_t value);
uint8_t SoundEmitterGetPlayThroughListenerPause(ScriptObject* self);
void SoundEmitterSetPlayThroughListenerPause(ScriptObject* self, uint8_t value);
uint8_t SoundEmitterGetUsePluginSpatializer(ScriptObject* self);
void SoundEmitterSetUsePluginSpatializer(ScriptObject* self, uint8_t value);
uint8_t SoundEmitterGetSpatializeAfterEffects(ScriptObject* self);
void SoundEmitterSetSpatializeAfterEffects(ScriptObject* self, uint8_t value);
uint8_t SoundEmitterGetSkipEffects(ScriptObject* self);
void SoundEmitterSetSkipEffects(ScriptObject* self, uint8_t value);
uint8_t SoundEmitterGetSkipListenerEffects(ScriptObject* self);
void SoundEmitterSetSkipListenerEffects(ScriptObject* self, uint8_t value);
uint8_t SoundEmitterGetSkipReverbSend(ScriptObject* self);
void SoundEmitterSetSkipReverbSend(ScriptObject* self, uint8_t value);
uint8_t SoundEmitterGetMute(ScriptObject* self);
void SoundEmitterSetMute(ScriptObject* self, uint8_t value);
// Nothing is returned: samples is the caller's own managed object, passed in to receive the data.
void SoundEmitterGetOutputData(ScriptObject* self, ScriptObject* samples, int32_t channel);
void SoundEmitterGetSpectrumData(ScriptObject* self, ScriptObject* samples, int32_t channel, int32_t window);
// The curve comes in as a script curve object (copied in); the getter makes a
// new one that owns its copy, null for an unknown type.
void SoundEmitterSetCustomCurve(ScriptObject* self, int32_t type, ScriptObject* curve);
ScriptObject* SoundEmitterGetCustomCurve(ScriptObject* self, int32_t type);
uint8_t SoundEmitterSetSpatializerFloat(ScriptObject* self, int32_t index, float value);
// The float comes back through value because the return is already taken by a uint8_t result.
uint8_t SoundEmitterGetSpatializerFloat(ScriptObject* self, int32_t index, float* value);
