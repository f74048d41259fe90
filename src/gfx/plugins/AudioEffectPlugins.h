#ifndef GANNET_AUDIO_EFFECT_PLUGINS_H
#define GANNET_AUDIO_EFFECT_PLUGINS_H

/* What a native plug-in sees of the player's audio effects: the records a
   plug-in hands out from its audio-effect export (kPluginAudioEffectsExport in
   NativePlugins.h) and the per-instance state its callbacks get. Plain C, so
   that plug-ins written in C build against it. The records keep one field
   order; pointers and function pointers take 8 bytes, and each record's size
   word says the size it has on this processor. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The audio-effect export: stores the address of the plug-in's array of
   definition pointers in *definitions and answers how many there are. */
typedef struct PluginAudioEffectDefinition PluginAudioEffectDefinition;
typedef int32_t (*PluginGetAudioEffectsFunction)(PluginAudioEffectDefinition*** definitions);

/* The version word of every instance state. */
#define GANNET_AUDIO_EFFECT_INTERFACE_VERSION 0x10300u

/* Definition flags. */
#define GANNET_AUDIO_EFFECT_SIDE_CHAIN_TARGET 0x1u /* the instance state gets flag bit 3 */
#define GANNET_AUDIO_EFFECT_SPATIALIZER 0x2u       /* the instance gets a spatializer data block */

/* Instance state flags. */
#define GANNET_AUDIO_STATE_IS_PLAYING 0x1u       /* host flag bit 0 */
#define GANNET_AUDIO_STATE_IS_PAUSED 0x2u        /* host flag bit 1: the application does not run */
#define GANNET_AUDIO_STATE_IS_MUTED 0x4u         /* the mixer group holding the effect is silenced */
#define GANNET_AUDIO_STATE_IS_SIDE_CHAIN 0x8u    /* the definition is a side-chain target */

/* The plug-in's distance attenuation: (effect user data, distance, roll-off
   gain, gain out), 0 on success. */
typedef int32_t (*PluginDistanceAttenuationCallback)(void* effectUserData, float distance, float rolloffGain,
                                                     float* gain);

/* The spatializer data block of a spatializer instance, written by the
   emitter that plays through it. */
typedef struct PluginSpatializerData
{
    float listenerMatrix[16]; /* offset 0: the listener's matrix */
    float sourceMatrix[16];   /* offset 64: the emitter's world matrix */
    float panLevel;           /* offset 128 */
    float unused;             /* offset 132 */
    float spread;             /* offset 136: degrees */
    float stereoPan;          /* offset 140 */
    PluginDistanceAttenuationCallback distanceAttenuation; /* offset 144: set by the plug-in */
} PluginSpatializerData;

/* The part of an instance's state that the plug-in sees. The host refreshes
   the sample rate, clock, buffer length and the first two flag bits before
   every callback; the last 28 bytes are the plug-in's own. */
typedef struct PluginAudioEffectState
{
    uint32_t structSize;            /* offset 0: sizeof(PluginAudioEffectState) */
    uint32_t sampleRate;            /* offset 4 */
    uint64_t currentDspTick;        /* offset 8 */
    uint64_t previousDspTick;       /* offset 16: the clock at the previous process call */
    float* sideChainBuffer;         /* offset 24 */
    void* hostData;                 /* offset 32 */
    uint32_t flags;                 /* offset 40 */
    uint32_t padding;               /* offset 44 */
    void* hostRecord;               /* offset 48: the host's clock record */
    PluginSpatializerData* spatializerData; /* offset 56 */
    uint32_t dspBufferLength;       /* offset 64 */
    uint32_t interfaceVersion;      /* offset 68 */
    uint8_t pluginSpace[28];        /* offset 72 */
} PluginAudioEffectState;

typedef int32_t (*PluginAudioEffectCallback)(PluginAudioEffectState* state);
typedef int32_t (*PluginAudioEffectProcess)(PluginAudioEffectState* state, float* in, float* out, uint32_t length,
                                            int32_t inChannels, int32_t outChannels);
typedef int32_t (*PluginAudioEffectSetPosition)(PluginAudioEffectState* state, uint32_t position);
typedef int32_t (*PluginAudioEffectSetFloat)(PluginAudioEffectState* state, int32_t index, float value);
typedef int32_t (*PluginAudioEffectGetFloat)(PluginAudioEffectState* state, int32_t index, float* value,
                                             char* valueText);

typedef struct PluginAudioParameterDefinition
{
    char name[16];            /* offset 0 */
    char unit[16];            /* offset 16 */
    const char* description;  /* offset 32 */
    float minimum;            /* offset 40 */
    float maximum;            /* offset 44 */
    float defaultValue;       /* offset 48 */
    uint8_t unused[8];        /* offset 52 */
} PluginAudioParameterDefinition;

struct PluginAudioEffectDefinition
{
    uint32_t structSize;          /* offset 0: sizeof(PluginAudioEffectDefinition) */
    uint32_t parameterStructSize; /* offset 4: sizeof(PluginAudioParameterDefinition) */
    uint32_t unused0[3];          /* offset 8 */
    uint32_t parameterCount;      /* offset 20 */
    uint32_t flags;               /* offset 24 */
    uint32_t unused1;             /* offset 28 */
    char name[32];                /* offset 32 */
    PluginAudioEffectCallback create;         /* offset 64 */
    PluginAudioEffectCallback release;        /* offset 72 */
    PluginAudioEffectCallback reset;          /* offset 80 */
    PluginAudioEffectProcess process;         /* offset 88 */
    PluginAudioEffectSetPosition setPosition; /* offset 96 */
    PluginAudioParameterDefinition* parameters; /* offset 104 */
    PluginAudioEffectSetFloat setFloatParameter; /* offset 112 */
    PluginAudioEffectGetFloat getFloatParameter; /* offset 120 */
    uint32_t unused2[2];          /* offset 128 */
};

#ifdef __cplusplus
}

static_assert(sizeof(PluginSpatializerData) == 152, "spatializer data layout");
static_assert(__builtin_offsetof(PluginSpatializerData, distanceAttenuation) == 144, "spatializer data layout");
static_assert(sizeof(PluginAudioEffectState) == 104, "instance state layout");
static_assert(__builtin_offsetof(PluginAudioEffectState, pluginSpace) == 72, "instance state layout");
static_assert(sizeof(PluginAudioParameterDefinition) == 64, "parameter definition layout");
static_assert(sizeof(PluginAudioEffectDefinition) == 136, "effect definition layout");
static_assert(__builtin_offsetof(PluginAudioEffectDefinition, create) == 64, "effect definition layout");
#endif

#endif
