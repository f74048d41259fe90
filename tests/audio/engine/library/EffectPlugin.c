/* A native plug-in with audio effects for the plug-in effect tests, built
   against the player's plug-in header. Its callbacks count their calls and
   keep what they saw, which the tests read through the exported probe. */
#include "EffectPluginProbe.h"

#include <string.h>

#define EXPORT __attribute__((visibility("default")))

/* One record serves all five definitions and their instances. Static storage starts at zero, so
   offered is 0 and the plug-in reports no effects until a test sets it. */
static EffectPluginProbe s_Probe;

EXPORT EffectPluginProbe* TestEffectPluginProbe(void)
{
    return &s_Probe;
}

/* Runs first in the callbacks, so the probe holds the state as the latest call found it; earlier
   values are overwritten. */
static void See(PluginAudioEffectState* state)
{
    s_Probe.currentTick = state->currentDspTick;
    s_Probe.previousTick = state->previousDspTick;
    s_Probe.rate = state->sampleRate;
    s_Probe.bufferLength = state->dspBufferLength;
    s_Probe.flags = state->flags;
    s_Probe.version = state->interfaceVersion;
    s_Probe.size = state->structSize;
    s_Probe.hostData = state->hostData;
    s_Probe.hostRecord = state->hostRecord;
    s_Probe.spatializer = state->spatializerData;
    s_Probe.lastState = state;
}

/* The gain lives in the plug-in's own space of the state. */
static float* Gain(PluginAudioEffectState* state)
{
    return (float*)(void*)state->pluginSpace;
}

static int32_t Create(PluginAudioEffectState* state)
{
    See(state);
    ++s_Probe.creates;
    *Gain(state) = 0.5f;
    /* A nonzero failCreate goes back to the host after the call was recorded and counted, so a
       refused create still shows in creates. */
    return s_Probe.failCreate;
}

static int32_t Release(PluginAudioEffectState* state)
{
    See(state);
    ++s_Probe.releases;
    return 0;
}

static int32_t Reset(PluginAudioEffectState* state)
{
    See(state);
    ++s_Probe.resets;
    return 0;
}

static int32_t Process(PluginAudioEffectState* state, float* in, float* out, uint32_t length, int32_t inChannels,
                       int32_t outChannels)
{
    (void)outChannels;
    See(state);
    ++s_Probe.processes;
    /* -1 marks a missing side-chain buffer and keeps it apart from a silent one, whose first float
       is 0. */
    s_Probe.sideChainAtEntry = state->sideChainBuffer ? state->sideChainBuffer[0] : -1.0f;
    const float gain = *Gain(state);
    /* Length counts frames, so 256 frames of 2 channels take 512 passes. */
    for (uint32_t i = 0; i < length * (uint32_t)inChannels; ++i)
        out[i] = in[i] * gain;
    return s_Probe.failProcess;
}

static int32_t SetPosition(PluginAudioEffectState* state, uint32_t position)
{
    See(state);
    ++s_Probe.positions;
    s_Probe.lastPosition = position;
    return 0;
}

static int32_t SetFloat(PluginAudioEffectState* state, int32_t index, float value)
{
    See(state);
    ++s_Probe.sets;
    s_Probe.lastIndex = index;
    s_Probe.lastValue = value;
    /* An index other than 0 is refused after it was recorded, so a test can see the rejected call
       in sets and lastIndex while the gain stays as it was. */
    if (index != 0)
        return 1;
    *Gain(state) = value;
    return 0;
}

static int32_t GetFloat(PluginAudioEffectState* state, int32_t index, float* value, char* text)
{
    See(state);
    ++s_Probe.gets;
    if (index != 0)
        return 1;
    /* Value and text are both optional; a null pointer skips that answer. */
    if (value)
        *value = *Gain(state);
    if (text)
        strcpy(text, "gain");
    return 0;
}

static PluginAudioParameterDefinition s_GainParameters[1] = {
    {"Gain", "x", "How loud the output is", 0.0f, 4.0f, 0.5f, {0}},
};

#define DEFINITION(NAME, FLAGS, PARAMETERS, COUNT)                                                              \
    {sizeof(PluginAudioEffectDefinition), sizeof(PluginAudioParameterDefinition), {0, 0, 0}, COUNT, FLAGS, 0,  \
     NAME, Create, Release, Reset, Process, SetPosition, PARAMETERS, SetFloat, GetFloat, {0, 0}}

static PluginAudioEffectDefinition s_Gain = DEFINITION("Test Gain", 0, s_GainParameters, 1);
/* Repeats the name of s_Gain, which lets a test offer two effects called Test Gain. */
static PluginAudioEffectDefinition s_GainAgain = DEFINITION("Test Gain", 0, s_GainParameters, 1);
static PluginAudioEffectDefinition s_Bare = DEFINITION("Test Bare", 0, 0, 0);
static PluginAudioEffectDefinition s_Spatial = DEFINITION("Test Spatializer", GANNET_AUDIO_EFFECT_SPATIALIZER, 0, 0);
static PluginAudioEffectDefinition s_SideChain =
    DEFINITION("Test Side Chain", GANNET_AUDIO_EFFECT_SIDE_CHAIN_TARGET, s_GainParameters, 1);

/* The order matters because offered cuts the list from the end: 1 offers s_Gain alone, 2 adds its
   namesake, 5 offers the whole array and is the upper bound. */
static PluginAudioEffectDefinition* s_Definitions[5] = {&s_Gain, &s_GainAgain, &s_Bare, &s_Spatial, &s_SideChain};

EXPORT int32_t GannetPluginGetAudioEffects(PluginAudioEffectDefinition*** definitions)
{
    *definitions = s_Definitions;
    return s_Probe.offered;
}
