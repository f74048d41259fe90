#pragma once

#include "audio/engine/AudioManager.h"
#include "core/script/ScriptRuntimeTypes.h"

#include <atomic>
#include <cstdint>

class AudioDsp;
class SceneObject;
class ScriptComponent;
struct AudioDspState;

// The effect through which a script component's audio-filter method runs:
// each block the mixer hands it goes to the script in the manager's filter
// array and comes back from it. The effect's user data is the filter's
// record, through which emitters see who plays it directly.
class ScriptFilter : public AudioScriptFilterLink
{
public:
    explicit ScriptFilter(ScriptComponent* component);
    ~ScriptFilter();
    ScriptFilter(const ScriptFilter&) = delete;
    ScriptFilter& operator=(const ScriptFilter&) = delete;

    // Makes the effect, bypassed (nothing while audio is disabled or when it
    // exists).
    void CreateEffect();
    AudioDsp* GetEffect();
    AudioDsp* GetStoredEffect() const { return effect; }
    // Stops an emitter that plays the effect directly, then releases it.
    void ReleaseEffect();
    bool IsBusy() const { return busy.load(std::memory_order_acquire); }
    ScriptComponent* Component() const { return component; }

    AudioDsp* GetFilterDsp() override { return effect; }
    bool IsComponentEnabled() override;

    // The engine's block callback (mixer thread).
    static int32_t Process(AudioDspState* state, float* in, float* out, uint32_t length, int32_t inChannels,
                           int32_t outChannels);

    AudioDspUserRecord record;

private:
    ScriptDomain* scriptDomain = nullptr;
    AudioDsp* effect = nullptr;
    ScriptComponent* component = nullptr;
    std::atomic<bool> busy{false};
};

// The audio module's operations on script filters.
ScriptFilter* CreateScriptFilterFor(SceneObject* component);
void DestroyScriptFilterObject(ScriptFilter* filter);
// The filter's DSP, made on demand.
AudioDsp* GetScriptFilterDspOf(ScriptFilter* filter);
// The DSP as stored, never made.
AudioDsp* GetScriptFilterStoredDsp(ScriptFilter* filter);
