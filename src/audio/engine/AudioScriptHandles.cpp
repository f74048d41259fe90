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
