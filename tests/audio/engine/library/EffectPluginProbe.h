#ifndef GANNET_TEST_EFFECT_PLUGIN_PROBE_H
#define GANNET_TEST_EFFECT_PLUGIN_PROBE_H

/* What the test plug-in's callbacks saw, and the switches the tests set;
   shared by the plug-in (C) and the tests (C++). */
#include "gfx/plugins/AudioEffectPlugins.h"

#include <stdint.h>

typedef struct
{
    int32_t creates, releases, resets, processes, positions, sets, gets;
    int32_t failCreate;      /* the next creates answer this */
    int32_t failProcess;     /* every process answers this */
    int32_t offered;         /* how many definitions the export offers */
    uint32_t lastPosition;
    int32_t lastIndex;
    float lastValue;
    float sideChainAtEntry;  /* the side-chain buffer's first float when process began */
    uint64_t currentTick, previousTick;
    uint32_t rate, bufferLength, flags, version, size;
    void* hostData;
    void* hostRecord;
    PluginSpatializerData* spatializer;
    PluginAudioEffectState* lastState;
} EffectPluginProbe;

#endif
