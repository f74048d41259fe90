/*
 * Keeps one record of script methods and a class for audio code, and calls into scripts through
 * it. The first request registers a pair of reload callbacks and fills the record; from then on a
 * script load rebuilds it and an unload deletes it. The invoking functions fetch the record on
 * each call, check that the runtime, the method and any target exist, and then pass their argument
 * through a call context. The record is plain shared state without a lock.
 */
#include "audio/engine/AudioScriptHandles.h"

#include "audio/engine/SoundClip.h"
#include "core/memory/NewTagged.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptRuntimeLoader.h"

#include <cstring>

namespace
{
AudioScriptHandles* s_Handles = nullptr;
// Outlives the record: after an unload the next request builds a new record, and without this flag
// it would register the same callbacks a second time.
bool s_CallbacksRegistered = false;

void FillHandles(AudioScriptHandles& handles)
{
    // Cleared first, so the early return below leaves every handle null.
    handles = {};
    if (!IsScriptRuntimeLoaded())
        return;
    // A project's scripts may leave the engine assembly without audio code
    // in use; a missing handle is not an error until something calls it.
    handles.pcmReader = FindScriptMethodByPathQuiet(kEngineAssemblyFileName, kEngineScriptNamespace,
                                                    kAudioClipScriptClass, kAudioClipPCMReaderMethod);
    handles.pcmSetPosition = FindScriptMethodByPathQuiet(kEngineAssemblyFileName, kEngineScriptNamespace,
                                                         kAudioClipScriptClass, kAudioClipPCMSetPositionMethod);
    handles.configurationChanged =
        FindScriptMethodByPathQuiet(kEngineAssemblyFileName, kEngineScriptNamespace, kAudioSettingsScriptClass,
                                    kAudioConfigurationChangedMethod);
    handles.captureDeviceClass =
        FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace, kCaptureDeviceScriptClass);
}

// Does nothing without a record, so the unload callback and RebuildHandles can both call it at any
// time.
void FreeHandles()
{
    if (s_Handles == nullptr)
        return;
    DeleteTagged(s_Handles, kAudioScriptHandlesCategory);
    s_Handles = nullptr;
}

void RebuildHandles()
{
    // A load may arrive while a record still exists; overwriting the pointer would leak it.
    FreeHandles();
    s_Handles = NewTagged<AudioScriptHandles>(kAudioScriptHandlesCategory);
    FillHandles(*s_Handles);
}
} // namespace

// The reference is valid only until the next reload, which deletes the record, so callers should
// fetch it again rather than store it.
AudioScriptHandles& GetAudioScriptHandles()
{
    if (s_Handles == nullptr)
    {
        if (!s_CallbacksRegistered)
        {
            RegisterScriptReloadCallbacks(&RebuildHandles, &FreeHandles);
            s_CallbacksRegistered = true;
        }
        RebuildHandles();
    }
    return *s_Handles;
}

bool HasAudioScriptHandles()
{
    return s_Handles != nullptr;
}

void InvokeAudioConfigurationChanged(bool deviceListChanged)
{
    // The method reference is copied out, so nothing here points into the record while script code
    // runs.
    const ScriptMethodRef method = GetAudioScriptHandles().configurationChanged;
    if (method.method == nullptr || !IsScriptRuntimeLoaded())
        return;
    ScriptCallContext call(method);
    call.PushBool(deviceListChanged);
    call.Invoke();
}

bool InvokeClipPCMReader(SoundClip* clip, ScriptObject* array)
{
    // The runtime is tested before the record is requested, so a call without a runtime does not
    // create one.
    if (clip == nullptr || array == nullptr || !IsScriptRuntimeLoaded())
        return false;
    const ScriptMethodRef method = GetAudioScriptHandles().pcmReader;
    ScriptObject* target = clip->GetScriptObject();
    if (method.method == nullptr || target == nullptr)
        return false;
    ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(target, method);
    call.PushArray(array);
    ScriptObject* exception = nullptr;
    // The exception is taken through the out parameter so that it can be turned into a false
    // result.
    call.Invoke(&exception);
    return exception == nullptr;
}

void InvokeClipPCMSetPosition(SoundClip* clip, int32_t position)
{
    if (clip == nullptr || !IsScriptRuntimeLoaded())
        return;
    const ScriptMethodRef method = GetAudioScriptHandles().pcmSetPosition;
    ScriptObject* target = clip->GetScriptObject();
    if (method.method == nullptr || target == nullptr)
        return;
    ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(target, method);
    call.PushValue(position);
    call.Invoke();
}

bool CopyScriptFloatArray(ScriptObject* array, float* out, uint32_t count)
{
    if (array == nullptr || out == nullptr || GetScriptArrayLength(array) < count)
        return false;
    // A count of 0 succeeds without asking for the address of element 0, which an empty array does
    // not have.
    if (count > 0)
        std::memcpy(out, ScriptArrayElementAddress(array, 0, sizeof(float)), size_t(count) * sizeof(float));
    return true;
}
