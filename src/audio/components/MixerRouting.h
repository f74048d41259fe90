#pragma once

#include <cstdint>

class AudioChannelGroup;
using InstanceId = int32_t;

// How an emitter reaches the mixer group it is routed to. The mixer lives in a
// folder above and fills these at start-up; while they are empty an emitter
// plays into the manager's groups.
struct MixerRoutingHooks
{
    // The engine group of a mixer group (building its mixer's runtime), or null.
    AudioChannelGroup* (*engineGroupOf)(InstanceId mixerGroup) = nullptr;
    // Wakes the group's mixer and every mixer it outputs into.
    void (*wakeChainOf)(InstanceId mixerGroup) = nullptr;
};

void SetMixerRoutingHooks(const MixerRoutingHooks& hooks);
const MixerRoutingHooks& GetMixerRoutingHooks();
