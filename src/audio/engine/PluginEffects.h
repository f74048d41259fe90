#pragma once

#include "gfx/plugins/AudioEffectPlugins.h"
#include "platform/audio/AudioEngine.h"

#include <atomic>
#include <cstdint>

class AudioSystem;
class AudioDsp;

// An effect definition of a native plug-in (or of the player itself) made
// into an engine unit description: the engine's callbacks forward to the
// definition's with the instance's state. Reference counted: each ref and
// each running instance holds one, so an instance outlives a plug-in that
// left the loaded list.
struct PluginEffectDefinition
{
    AudioDspDescription description;
    PluginAudioEffectDefinition definition;
    char name[32];
    AudioDspParameterDescription* engineParameters;
    PluginAudioParameterDefinition* parameters;
    std::atomic<int32_t> references;
};

// The instance state: what the plug-in sees, then the program's own fields.
struct PluginEffectInstance
{
    PluginAudioEffectState visible;
    PluginEffectDefinition* wrapper;   // holds one reference
    AudioDsp* effect;
};

// One entry of the manager's list of effect definitions.
class PluginEffectDefinitionRef
{
public:
    // Wraps a copy of the definition; the ref holds the wrapper's first reference.
    explicit PluginEffectDefinitionRef(const PluginAudioEffectDefinition& definition);
    ~PluginEffectDefinitionRef();
    PluginEffectDefinitionRef(const PluginEffectDefinitionRef&) = delete;
    PluginEffectDefinitionRef& operator=(const PluginEffectDefinitionRef&) = delete;

    // A new engine unit of the definition (a built-in effect when the ref
    // names an engine effect type), or null; the spatializer data block goes
    // to spatializerData when asked.
    AudioDsp* CreateInstance(AudioSystem* system, void* hostData, float* sideChainBuffer,
                             PluginSpatializerData** spatializerData);
    const char* Name() const { return wrapper->name; }
    const PluginAudioEffectDefinition& Definition() const { return wrapper->definition; }
    PluginEffectDefinition* Wrapper() const { return wrapper; }

    PluginEffectDefinition* wrapper;
    bool discard = false;
    bool seen = false;
    int32_t engineEffectType = 0;
};

// The references a wrapper has left (for tests).
int32_t PluginEffectReferenceCount(const PluginEffectDefinition* wrapper);
// The instance state behind a unit made from a definition, or null.
PluginEffectInstance* GetPluginEffectInstance(AudioDsp* effect);
