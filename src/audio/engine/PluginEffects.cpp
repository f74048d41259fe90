/*
 * Presents plug-in effect definitions to the audio engine as unit descriptions and carries the
 * engine's callbacks back to them. MakeWrapper builds a reference-counted wrapper around a copy of
 * the definition, and CreateInstance makes an engine unit whose user data is a zeroed instance
 * record. The callbacks enter through EnterCallback, which finds that record and refreshes rate,
 * clock and flags before the plug-in sees them. The wrapper goes with its last reference; an
 * instance is freed by PluginRelease, or by CreateInstance when the unit can't be made.
 */
#include "audio/engine/PluginEffects.h"

#include "audio/engine/AudioManager.h"
#include "audio/engine/AudioMemory.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"

#include <cstring>

namespace
{
// Null means the allocation failed. Callers count on the zeros: pointers and flags they don't set
// start out null or clear.
void* AllocateZeroed(size_t size)
{
    void* block = AllocateTaggedWithFlags(static_cast<uint32_t>(size), 16, kAudioObjectCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    if (block != nullptr)
        std::memset(block, 0, size);
    return block;
}

void AddReference(PluginEffectDefinition* wrapper)
{
    wrapper->references.fetch_add(1, std::memory_order_relaxed);
}

// fetch_sub gives the count from before the drop, so with two holders the first sees 2 and leaves,
// the second sees 1 and frees. The acquire-release order makes the other holders' writes visible
// to the one that frees.
void DropReference(PluginEffectDefinition* wrapper)
{
    if (wrapper == nullptr || wrapper->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The descriptions are separate blocks made by CopyText and owned through engineParameters, so
    // they go before that array.
    for (uint32_t i = 0; i < wrapper->definition.parameterCount; ++i)
        FreeTagged(const_cast<char*>(wrapper->engineParameters[i].description), kAudioObjectCategory);
    FreeTagged(wrapper->engineParameters, kAudioObjectCategory);
    FreeTagged(wrapper->parameters, kAudioObjectCategory);
    wrapper->~PluginEffectDefinition();
    FreeTagged(wrapper, kAudioObjectCategory);
}

char* CopyText(const char* text)
{
    // A null text yields an owned empty string, so a null answer means the allocation failed. The
    // extra byte stays zero and ends the copy: "gain" takes 5 bytes.
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    char* copy = static_cast<char*>(AllocateZeroed(length + 1));
    if (copy != nullptr && length != 0)
        std::memcpy(copy, text, length);
    return copy;
}

// The instance behind the callback, refreshed from the host record; null
// with the engine's answer in result when there is none.
PluginEffectInstance* EnterCallback(AudioDspState* state, AudioResult& result)
{
    void* userData = nullptr;
    result = state->instance->getUserData(&userData);
    if (result != kAudioOk)
        return nullptr;
    PluginEffectInstance* instance = static_cast<PluginEffectInstance*>(userData);
    if (instance == nullptr)
    {
        result = kAudioErrInvalidHandle;
        return nullptr;
    }
    // The main thread updates the record while the mixer runs: each word is
    // read whole.
    EngineHostInfo& host = GetEngineHostInfo();
    PluginAudioEffectState& visible = instance->visible;
    visible.sampleRate = __atomic_load_n(&host.sampleRate, __ATOMIC_RELAXED);
    visible.currentDspTick = __atomic_load_n(&host.dspClock, __ATOMIC_RELAXED);
    visible.dspBufferLength = __atomic_load_n(&host.dspBufferLength, __ATOMIC_RELAXED);
    // Only the low two bits come from the host; the ones above belong to the instance. Flags 0x9
    // with host flags 0x2 give 0xA.
    visible.flags = (visible.flags & ~3u) | (__atomic_load_n(&host.hostFlags, __ATOMIC_RELAXED) & 3u);
    return instance;
}

AudioResult Answer(int32_t pluginResult)
{
    // The plug-in's own error code doesn't reach the engine: 0 is success and any other value
    // becomes kAudioErrPlugin.
    return pluginResult == 0 ? kAudioOk : kAudioErrPlugin;
}

AudioResult PluginCreate(AudioDspState* state)
{
    AudioResult result;
    PluginEffectInstance* instance = EnterCallback(state, result);
    if (instance == nullptr)
        return result;
    const PluginAudioEffectDefinition& definition = instance->wrapper->definition;
    if ((definition.flags & GANNET_AUDIO_EFFECT_SPATIALIZER) != 0 && instance->visible.spatializerData == nullptr)
    {
        auto* data = static_cast<PluginSpatializerData*>(AllocateZeroed(sizeof(PluginSpatializerData)));
        if (data == nullptr)
            return kAudioErrMemory;
        // Steps of 5 hit elements 0, 5, 10 and 15, the diagonal of a 4 by 4 matrix, so both
        // matrices start as identity on top of the zeroed block.
        for (int i = 0; i < 4; ++i)
            data->listenerMatrix[i * 5] = data->sourceMatrix[i * 5] = 1.0f;
        instance->visible.spatializerData = data;
    }
    result = definition.create != nullptr ? Answer(definition.create(&instance->visible)) : kAudioOk;
    state->pluginData = instance;
    return result;
}

AudioResult PluginRelease(AudioDspState* state)
{
    AudioResult result;
    PluginEffectInstance* instance = EnterCallback(state, result);
    if (instance == nullptr)
        return result;
    // From here on EnterCallback finds no instance behind this unit and answers
    // kAudioErrInvalidHandle.
    state->instance->setUserData(nullptr);
    const PluginAudioEffectDefinition& definition = instance->wrapper->definition;
    // The plug-in's release goes first, while its state, the spatializer block and the definition
    // it is called through still exist. The instance goes last because the wrapper pointer is read
    // from it. The memory is freed even when the plug-in reports an error.
    result = definition.release != nullptr ? Answer(definition.release(&instance->visible)) : kAudioOk;
    FreeTagged(instance->visible.spatializerData, kAudioObjectCategory);
    DropReference(instance->wrapper);
    FreeTagged(instance, kAudioObjectCategory);
    state->pluginData = nullptr;
    return result;
}

// Calls the definition's callback (missing: success) with the refreshed state.
template <class Call> AudioResult Forward(AudioDspState* state, Call call)
{
    AudioResult result;
    PluginEffectInstance* instance = EnterCallback(state, result);
    if (instance == nullptr)
        return result;
    return call(instance->visible, instance->wrapper->definition);
}

AudioResult PluginReset(AudioDspState* state)
{
    return Forward(state, [](PluginAudioEffectState& visible, const PluginAudioEffectDefinition& definition) {
        return definition.reset != nullptr ? Answer(definition.reset(&visible)) : kAudioOk;
    });
}

AudioResult PluginProcess(AudioDspState* state, float* in, float* out, uint32_t length, int32_t inChannels,
                          int32_t outChannels)
{
    AudioResult result;
    PluginEffectInstance* instance = EnterCallback(state, result);
    if (instance == nullptr)
        return result;
    PluginAudioEffectState& visible = instance->visible;
    const PluginAudioEffectDefinition& definition = instance->wrapper->definition;
    // A side-chain target reads what its sources wrote into the buffer since
    // the last block; after a gap in the clock that is stale and goes first.
    const bool sideChain = visible.sideChainBuffer != nullptr && (visible.flags & GANNET_AUDIO_STATE_IS_SIDE_CHAIN) != 0;
    // The side-chain buffer must hold this many floats: 512 frames in 2 channels make 1024. A
    // negative channel count is taken as 0, as it would otherwise turn into a huge size_t.
    const size_t floats = static_cast<size_t>(length) * static_cast<size_t>(outChannels > 0 ? outChannels : 0);
    // Blocks are adjacent when the clock moved by exactly one length: from tick 4096 to 5120 with
    // length 1024 there is no gap, to 6144 there is one.
    const bool gap = visible.currentDspTick - visible.previousDspTick != length;
    if (sideChain && gap)
        std::memset(visible.sideChainBuffer, 0, floats * sizeof(float));
    result = definition.process != nullptr
                 ? Answer(definition.process(&visible, in, out, length, inChannels, outChannels))
                 : kAudioOk;
    // Without a gap the buffer is cleared after the plug-in has read it, so the sources write the
    // next block into silence.
    if (sideChain && !gap)
        std::memset(visible.sideChainBuffer, 0, floats * sizeof(float));
    visible.previousDspTick = visible.currentDspTick;
    return result;
}

AudioResult PluginSetPosition(AudioDspState* state, uint32_t position)
{
    return Forward(state, [&](PluginAudioEffectState& visible, const PluginAudioEffectDefinition& definition) {
        return definition.setPosition != nullptr ? Answer(definition.setPosition(&visible, position)) : kAudioOk;
    });
}

AudioResult PluginSetParameter(AudioDspState* state, int32_t index, float value)
{
    return Forward(state, [&](PluginAudioEffectState& visible, const PluginAudioEffectDefinition& definition) {
        return definition.setFloatParameter != nullptr ? Answer(definition.setFloatParameter(&visible, index, value))
                                                       : kAudioOk;
    });
}

AudioResult PluginGetParameter(AudioDspState* state, int32_t index, float* value, char* text)
{
    return Forward(state, [&](PluginAudioEffectState& visible, const PluginAudioEffectDefinition& definition) {
        return definition.getFloatParameter != nullptr
                   ? Answer(definition.getFloatParameter(&visible, index, value, text))
                   : kAudioOk;
    });
}

// Copies the source record, so that record itself needn't outlive the call. The count starts at 1
// for the caller.
PluginEffectDefinition* MakeWrapper(const PluginAudioEffectDefinition& source)
{
    void* block = AllocateZeroed(sizeof(PluginEffectDefinition));
    if (block == nullptr)
        return nullptr;
    auto* wrapper = new (block) PluginEffectDefinition();
    wrapper->references.store(1, std::memory_order_relaxed);
    wrapper->definition = source;
    std::memcpy(wrapper->description.name, source.name, sizeof wrapper->description.name);
    // The source name may fill the whole array, so the last byte is forced to zero before the
    // wrapper's own name is copied from it.
    wrapper->description.name[sizeof wrapper->description.name - 1] = 0;
    std::memcpy(wrapper->name, wrapper->description.name, sizeof wrapper->name);
    const uint32_t count = source.parameterCount;
    wrapper->description.parameterCount = static_cast<int32_t>(count);
    wrapper->engineParameters =
        static_cast<AudioDspParameterDescription*>(AllocateZeroed(sizeof(AudioDspParameterDescription) * count));
    wrapper->parameters =
        static_cast<PluginAudioParameterDefinition*>(AllocateZeroed(sizeof(PluginAudioParameterDefinition) * count));
    AudioDspDescription& description = wrapper->description;
    description.create = &PluginCreate;
    description.release = &PluginRelease;
    description.reset = &PluginReset;
    description.read = &PluginProcess;
    description.setPosition = &PluginSetPosition;
    description.setParameter = &PluginSetParameter;
    description.getParameter = &PluginGetParameter;
    description.parameters = wrapper->engineParameters;
    // With a count but no parameter array the entries stay zeroed, and the loop below still runs
    // over them.
    if (count != 0 && source.parameters != nullptr)
        std::memcpy(wrapper->parameters, source.parameters, sizeof(PluginAudioParameterDefinition) * count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const PluginAudioParameterDefinition& parameter = wrapper->parameters[i];
        AudioDspParameterDescription& engine = wrapper->engineParameters[i];
        engine.defaultValue = parameter.defaultValue;
        engine.description = CopyText(parameter.description);
        std::memcpy(engine.label, parameter.unit, sizeof engine.label);
        engine.minimum = parameter.minimum;
        engine.maximum = parameter.maximum;
        std::memcpy(engine.name, parameter.name, sizeof engine.name);
    }
    return wrapper;
}
} // namespace

PluginEffectDefinitionRef::PluginEffectDefinitionRef(const PluginAudioEffectDefinition& definition)
    : wrapper(MakeWrapper(definition))
{
}

PluginEffectDefinitionRef::~PluginEffectDefinitionRef()
{
    DropReference(wrapper);
}

AudioDsp* PluginEffectDefinitionRef::CreateInstance(AudioSystem* system, void* hostData, float* sideChainBuffer,
                                                    PluginSpatializerData** spatializerData)
{
    if (system == nullptr)
        return nullptr;
    AudioDsp* effect = nullptr;
    // The engine makes this unit by type number: there is no instance record behind it, and
    // hostData, sideChainBuffer and spatializerData go unused.
    if (engineEffectType != 0)
        return system->createDSPByType(engineEffectType, &effect) == kAudioOk ? effect : nullptr;
    if (wrapper == nullptr)
        return nullptr;
    auto* instance = static_cast<PluginEffectInstance*>(AllocateZeroed(sizeof(PluginEffectInstance)));
    if (instance == nullptr)
        return nullptr;
    PluginAudioEffectState& visible = instance->visible;
    visible.structSize = sizeof(PluginAudioEffectState);
    visible.hostData = hostData;
    AddReference(wrapper);
    instance->wrapper = wrapper;
    visible.sideChainBuffer = sideChainBuffer;
    visible.hostRecord = &GetEngineHostInfo();
    visible.interfaceVersion = GANNET_AUDIO_EFFECT_INTERFACE_VERSION;
    if ((wrapper->definition.flags & GANNET_AUDIO_EFFECT_SIDE_CHAIN_TARGET) != 0)
        visible.flags |= GANNET_AUDIO_STATE_IS_SIDE_CHAIN;
    // The description is shared by the wrapper's instances, so userData is set anew right before
    // createDSP, whose create callback finds the instance through it. Two creations from one
    // wrapper must not overlap.
    wrapper->description.userData = instance;
    const AudioResult result = system->createDSP(&wrapper->description, &effect);
    if (result != kAudioOk || effect == nullptr)
    {
        // The create callback may have made the spatializer block already.
        FreeTagged(visible.spatializerData, kAudioObjectCategory);
        DropReference(wrapper);
        FreeTagged(instance, kAudioObjectCategory);
        return nullptr;
    }
    instance->effect = effect;
    // The caller gets a borrowed pointer: the instance owns the block and PluginRelease frees it.
    // It is null for a definition without the spatializer flag.
    if (spatializerData != nullptr)
        *spatializerData = visible.spatializerData;
    return effect;
}

int32_t PluginEffectReferenceCount(const PluginEffectDefinition* wrapper)
{
    return wrapper != nullptr ? wrapper->references.load(std::memory_order_relaxed) : 0;
}

// The cast is unchecked: effect must be a unit whose user data CreateInstance set, not one made by
// engine effect type.
PluginEffectInstance* GetPluginEffectInstance(AudioDsp* effect)
{
    void* userData = nullptr;
    if (effect == nullptr || effect->getUserData(&userData) != kAudioOk)
        return nullptr;
    return static_cast<PluginEffectInstance*>(userData);
}
