#pragma once

#include "object/managed/ScriptClasses.h"

// The script methods and the class that audio code reaches, found on first
// use and again after every script load, dropped before every unload. A
// method that is absent stays null and its call does nothing.
struct AudioScriptHandles
{
    // The clip class's PCM reader (argument: the float array to fill) and
    // its set-position method (argument: the new read position).
    ScriptMethodRef pcmReader;
    ScriptMethodRef pcmSetPosition;
    // The settings class's static handler of an output configuration change
    // (argument: whether the device list changed).
    ScriptMethodRef configurationChanged;
    // The struct class of a capture device entry (a string and a flags word).
    ScriptClass* captureDeviceClass = nullptr;
};
constexpr MemoryCategory kAudioScriptHandlesCategory = MemoryCategory(76);
// Where the handles are looked up in the engine assembly.
inline constexpr const char* kAudioClipScriptClass = "AudioClip";
inline constexpr const char* kAudioClipPCMReaderMethod = "InvokePCMReaderCallback";
inline constexpr const char* kAudioClipPCMSetPositionMethod = "InvokePCMSetPositionCallback";
inline constexpr const char* kAudioSettingsScriptClass = "AudioSettings";
inline constexpr const char* kAudioConfigurationChangedMethod = "InvokeOnAudioConfigurationChanged";
inline constexpr const char* kCaptureDeviceScriptClass = "CaptureDevice";

// The record, made and filled on first use (the look-ups need a running
// script runtime; without one the handles stay null until the next load).
AudioScriptHandles& GetAudioScriptHandles();
// Whether a record exists now (false after an unload until the next use).
bool HasAudioScriptHandles();

class SoundClip;
class ScriptObject;

// The clip's PCM reader on the clip's script object, filling the script array
// (false when it did not run or raised).
bool InvokeClipPCMReader(SoundClip* clip, ScriptObject* array);
// The clip's set-position method with the position as one integer.
void InvokeClipPCMSetPosition(SoundClip* clip, int32_t position);
// Copies count floats out of a script float array (false without one or
// when it is shorter).
bool CopyScriptFloatArray(ScriptObject* array, float* out, uint32_t count);

// Calls the configuration-changed method when it is known and a script
// runtime runs; an exception is logged by the call.
void InvokeAudioConfigurationChanged(bool deviceListChanged);
