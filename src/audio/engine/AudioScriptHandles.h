#pragma once

#include "object/managed/ScriptClasses.h"

// The script methods that audio code calls, found after each script load and
// dropped before each unload. A method that is absent stays null and its call
// does nothing.
struct AudioScriptHandles
{
    // The settings class's static handler of an output configuration change
    // (argument: whether the device list changed).
    ScriptMethodRef configurationChanged;
};
AudioScriptHandles& GetAudioScriptHandles();

class SoundClip;
class ScriptObject;

// The clip's PCM reader on the clip's script object, filling the script array
// (false when it did not run or raised). The PCM methods come with the
// clip's script bindings: until then nothing runs.
bool InvokeClipPCMReader(SoundClip* clip, ScriptObject* array);
// The clip's set-position method with the position as one integer.
void InvokeClipPCMSetPosition(SoundClip* clip, int32_t position);
// Copies count floats out of a script float array (false without one).
bool CopyScriptFloatArray(ScriptObject* array, float* out, uint32_t count);

// Calls the configuration-changed method when it is known and a script
// runtime runs; an exception is logged by the call.
void InvokeAudioConfigurationChanged(bool deviceListChanged);
