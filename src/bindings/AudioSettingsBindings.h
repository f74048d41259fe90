/*
 * Declares the script-facing functions for audio settings, the listener and microphones in a plain
 * C style: booleans travel as uint8_t, script strings, arrays and objects as ScriptObject
 * pointers, and multiple results through out pointers.
 */
#pragma once

#include "bindings/ScriptBindingSupport.h"

// A forward declaration is enough, as the record is only passed by pointer here.
struct AudioConfiguration;

// The audio settings, the listener's pause and the microphone as scripts
// reach them: static bindings over the audio manager, neutral while it has no
// engine. Handed to the audio module with the other audio families.
extern const ScriptBindingTable kAudioSettingsBindings;

int32_t AudioSettingsGetDriverSpeakerMode();
int32_t AudioSettingsGetSpeakerMode();
void AudioSettingsSetSpeakerMode(int32_t mode);
int32_t AudioSettingsGetScriptVisibleInteger();
double AudioSettingsGetDspTime();
int32_t AudioSettingsGetOutputSampleRate();
void AudioSettingsSetOutputSampleRate(int32_t rate);
void AudioSettingsSetDspBufferSize(int32_t size);
void AudioSettingsGetConfiguration(AudioConfiguration* out);
uint8_t AudioSettingsSetConfiguration(const AudioConfiguration* configuration);
uint8_t AudioSettingsIsAudioDisabled();
ScriptObject* AudioSettingsNewClip();
float AudioListenerGetVolume();
void AudioListenerSetVolume(float volume);
uint8_t AudioListenerIsPaused();
void AudioListenerSetPaused(uint8_t paused);
void AudioListenerGetOutputData(ScriptObject* samples, int32_t channel);
void AudioListenerGetSpectrumData(ScriptObject* samples, int32_t channel, int32_t window);
// Either pointer may be null when only the other number is wanted.
void AudioSettingsGetDspBufferSize(int32_t* length, int32_t* count);
int32_t AudioSettingsGetHardwareVoices();
int32_t AudioSettingsGetOutputBufferCount();
int32_t AudioSettingsGetDriverCapabilities();
// Kept bindable only: the value has no effect.
void AudioSettingsSetHardwareVoices(int32_t value);
void AudioSettingsSetOutputBufferCount(int32_t value);
void AudioSettingsSetDriverCapabilities(int32_t value);

ScriptObject* MicrophoneGetDevices();
// Null when the device is not found or no recording object results.
ScriptObject* MicrophoneStart(ScriptObject* device, uint8_t loop, int32_t seconds, int32_t frequency);
void MicrophoneEnd(ScriptObject* device);
uint8_t MicrophoneIsRecording(ScriptObject* device);
int32_t MicrophoneGetPosition(ScriptObject* device);
// Both pointers are needed, or nothing is written.
void MicrophoneGetDeviceCaps(ScriptObject* device, int32_t* minFrequency, int32_t* maxFrequency);
