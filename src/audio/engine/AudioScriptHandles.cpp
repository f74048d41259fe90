#include "audio/engine/AudioScriptHandles.h"

#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptRuntimeLoader.h"

AudioScriptHandles& GetAudioScriptHandles()
{
    static AudioScriptHandles s_Handles;
    return s_Handles;
}

void InvokeAudioConfigurationChanged(bool deviceListChanged)
{
    const ScriptMethodRef method = GetAudioScriptHandles().configurationChanged;
    if (method.method == nullptr || !IsScriptRuntimeLoaded())
        return;
    ScriptCallContext call(method);
    call.PushBool(deviceListChanged);
    call.Invoke();
}

bool InvokeClipPCMReader(SoundClip* clip, ScriptObject* array)
{
    (void)clip;
    (void)array;
    return false;
}

void InvokeClipPCMSetPosition(SoundClip* clip, int32_t position)
{
    (void)clip;
    (void)position;
}

bool CopyScriptFloatArray(ScriptObject* array, float* out, uint32_t count)
{
    (void)array;
    (void)out;
    (void)count;
    return false;
}
