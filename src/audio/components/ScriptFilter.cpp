/*
 * Runs a script component's audio method as an engine effect. The constructor creates the effect
 * and registers the filter; for each block the engine calls Process, which finds the filter
 * through the effect's user data, copies the input into a script array under the filter lock,
 * invokes the script and copies the array to the output. If the component is disabled, no fitting
 * array exists or the script raises, the input passes through instead. The free functions at the
 * end let other code create, destroy and query filters by pointer alone.
 */
#include "audio/components/ScriptFilter.h"

#include "audio/components/SoundEmitter.h"
#include "audio/engine/AudioMemory.h"
#include "audio/engine/ScriptSampleBuffers.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "object/managed/ScriptThreads.h"
#include "platform/audio/AudioEngine.h"
#include "scene/script/ScriptComponent.h"

#include <cstring>

namespace
{
constexpr const char* kScriptFilterTypeName = "ScriptFilter";

AudioManager* RunningManager()
{
    AudioManager* manager = GetAudioManagerInstance();
    return manager != nullptr && !manager->IsAudioDisabled() && manager->GetEngineSystem() != nullptr ? manager
                                                                                                       : nullptr;
}
} // namespace

ScriptFilter::ScriptFilter(ScriptComponent* owner) : component(owner)
{
    // Process gets back to the filter through this record, so it must be filled before
    // CreateEffect hands its address to the engine.
    record.owner = this;
    record.typeName = kScriptFilterTypeName;
    CreateEffect();
    if (AudioManager* manager = GetAudioManagerInstance())
        manager->AddScriptFilter(this);
}

ScriptFilter::~ScriptFilter()
{
    // The effect goes first because its callback reads this object.
    ReleaseEffect();
    if (AudioManager* manager = GetAudioManagerInstance())
        manager->RemoveScriptFilter(this);
    filterNode.Unlink();
}

// GetEffect calls this each time, so a creation that was impossible while audio was disabled is
// tried again on demand.
void ScriptFilter::CreateEffect()
{
    AudioManager* manager = RunningManager();
    if (manager == nullptr || effect != nullptr)
        return;
    // Any channel count; only the block callback and the user data are set.
    AudioDspDescription description;
    description.read = &ScriptFilter::Process;
    description.userData = &record;
    const AudioResult result = manager->GetEngineSystem()->createDSP(&description, &effect);
    if (result != kAudioOk)
    {
        LogMessage(AudioEngineErrorText(result), 0, __FILE__, __LINE__, 1, nullptr);
        effect = nullptr;
        return;
    }
    GANNET_CHECK_AUDIO(effect->setBypass(true));
    // Kept for Process, which attaches a foreign thread to this domain before running script code.
    // It stays null without a script runtime, and then no attach is tried.
    scriptDomain = IsScriptRuntimeLoaded() ? GetScriptDomain() : nullptr;
    // The pool is made here, on the main thread, never by the mixer.
    manager->GetScriptSampleBuffers();
}

AudioDsp* ScriptFilter::GetEffect()
{
    CreateEffect();
    return effect;
}

void ScriptFilter::ReleaseEffect()
{
    if (effect == nullptr)
        return;
    // An emitter that plays the effect itself stops first, with its extra
    // channels, so that no channel keeps playing a released unit.
    if (SoundEmitter* emitter = dynamic_cast<SoundEmitter*>(record.ownerEmitter))
        emitter->Stop(true);
    // Stop clears the mark of an effect the emitter played directly; this also covers an effect
    // that was only part of the emitter's chain.
    record.ownerEmitter = nullptr;
    const AudioResult result = effect->release();
    if (result != kAudioOk)
        LogMessage(AudioEngineErrorText(result), 0, __FILE__, __LINE__, 1, nullptr);
    effect = nullptr;
}

bool ScriptFilter::IsComponentEnabled()
{
    return component != nullptr && component->GetEnabled();
}

// Returns kAudioOk on each path, so a script failure is not reported to the engine as an effect
// failure.
int32_t ScriptFilter::Process(AudioDspState* state, float* in, float* out, uint32_t length, int32_t inChannels,
                              int32_t)
{
    void* userData = nullptr;
    if (state->instance->getUserData(&userData) != kAudioOk || userData == nullptr)
        return kAudioOk;
    ScriptFilter* filter = static_cast<ScriptFilter*>(static_cast<AudioDspUserRecord*>(userData)->owner);
    // The length counts samples per channel: 1024 with 2 channels makes 2048 floats. A negative
    // channel count gives 0 and nothing is copied.
    const uint32_t floats = length * uint32_t(inChannels > 0 ? inChannels : 0);
    // A disabled component's filter passes the block through unchanged.
    if (!filter->IsComponentEnabled())
    {
        std::memcpy(out, in, floats * sizeof(float));
        return kAudioOk;
    }
    AudioManager* manager = GetAudioManagerInstance();
    // Asks only for a pool that exists already; CreateEffect has it made beforehand on the main
    // thread.
    ScriptSampleBuffers* buffers = manager != nullptr ? manager->ExistingScriptSampleBuffers() : nullptr;
    if (buffers == nullptr)
    {
        std::memcpy(out, in, floats * sizeof(float));
        return kAudioOk;
    }
    // Raised before the lock is taken, so IsBusy also covers the wait for it, and lowered while
    // the lock is still held.
    filter->busy.store(true, std::memory_order_release);
    ScriptThread* attached = nullptr;
    // Only a thread attached here is detached again at the end, after the lock has been given up.
    if (CurrentThreadId() != MainThreadId() && filter->scriptDomain != nullptr)
        attached = AttachScriptThread(filter->scriptDomain);
    bool written = false;
    {
        ScopedLock hold(buffers->FilterLock());
        ScriptObject* array = buffers->GetFilterArray(floats);
        // The engine never hands more than its block length of the widest
        // channel count, which is the array's capacity.
        if (array != nullptr && GetScriptArrayLength(array) == floats)
        {
            float* data = floats != 0 ? static_cast<float*>(ScriptArrayElementAddress(array, 0, 4)) : nullptr;
            if (floats != 0)
                std::memcpy(data, in, floats * sizeof(float));
            ScriptComponent* component = filter->component;
            if (ScriptObject* object = GetOrCreateScriptObject(component))
            {
                ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(
                    object, component->Method(kScriptEntryAudioFilterIndex));
                call.PushArray(array);
                call.PushValue(inChannels);
                call.SetLogContext(component->GetInstanceId());
                ScriptObject* exception = nullptr;
                call.Invoke(&exception);
                // After an exception the array may be half changed, so it is not copied and the
                // untouched input goes out.
                if (exception == nullptr && floats != 0)
                {
                    std::memcpy(out, data, floats * sizeof(float));
                    written = true;
                }
            }
        }
        filter->busy.store(false, std::memory_order_release);
    }
    // A block the script did not give back (it raised, or there was no
    // script object) passes through rather than leaving stale output.
    if (!written && floats != 0)
        std::memcpy(out, in, floats * sizeof(float));
    if (attached != nullptr)
        DetachScriptThread(attached);
    return kAudioOk;
}

// Null for an object that is no script component. Otherwise the result has to go back through
// DestroyScriptFilterObject, which frees it under the same memory category.
ScriptFilter* CreateScriptFilterFor(SceneObject* component)
{
    ScriptComponent* script = dynamic_cast<ScriptComponent*>(component);
    if (script == nullptr)
        return nullptr;
    return NewTagged<ScriptFilter>(kAudioObjectCategory, script);
}

void DestroyScriptFilterObject(ScriptFilter* filter)
{
    DeleteTagged(filter, kAudioObjectCategory);
}

AudioDsp* GetScriptFilterDspOf(ScriptFilter* filter)
{
    return filter != nullptr ? filter->GetEffect() : nullptr;
}

// Unlike GetScriptFilterDspOf this creates nothing, so it suits callers that only want to look at
// or take down an existing effect.
AudioDsp* GetScriptFilterStoredDsp(ScriptFilter* filter)
{
    return filter != nullptr ? filter->GetStoredEffect() : nullptr;
}
