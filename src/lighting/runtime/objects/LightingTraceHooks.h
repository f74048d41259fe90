#pragma once

#include <cstdint>

// What the world's update tells an outside tracing tool. Every slot is empty
// until a host fills it (before the runtime starts updating); an empty slot
// makes its call do nothing. This build installs none.
struct LightingTraceRecord
{
    uint64_t words[3];
};
static_assert(sizeof(LightingTraceRecord) == 24);

struct LightingTraceHooks
{
    uint32_t (*name)(const char* text);
    uint32_t nameEnabled;
    void (*eventPair)(uint32_t handle, LightingTraceRecord first, LightingTraceRecord second, uint32_t value);
    void (*event)(uint32_t handle, uint32_t code, LightingTraceRecord record);
    void (*eventPairWithCode)(uint32_t handle, LightingTraceRecord first, uint32_t code, LightingTraceRecord second);
    void (*markA)(uint32_t handle, LightingTraceRecord record);
    void (*markB)(uint32_t handle, LightingTraceRecord record);
};

// The process's slots; hosts fill them, the runtime only reads them.
LightingTraceHooks& GetLightingTraceHooks();
// Empties every slot and forgets the cached name handles.
void ResetLightingTraceHooks();

void TraceEventPair(uint32_t handle, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f,
                    uint32_t value);
// Handle 0 is not passed on.
void TraceEvent(uint32_t handle, uint64_t a, uint64_t b, double value);
// Handle 0 is not passed on.
void TraceEventPairWithCode(uint32_t handle, uint64_t a, uint64_t b, uint64_t c, uint32_t code, uint64_t d,
                            uint64_t e, double value);
// The handle may be 0.
void TraceMarkA(uint32_t handle, uint64_t a, uint64_t b, double value);
void TraceMarkB(uint32_t handle, uint64_t a, uint64_t b, double value);

// The update's seven names: the cached handle, else the name hook's answer
// (asked again while it is 0); 0 and cached while the name hook is disabled.
enum class LightingTraceName : int32_t
{
    Update,
    Schedule,
    SystemUpdate,
    ProbeSetUpdate,
    InstanceUpdate,
    VolumeUpdate,
    Commands,
};
constexpr int32_t kLightingTraceNameCount = 7;
uint32_t GetTraceNameHandle(LightingTraceName name);
const char* LightingTraceNameText(LightingTraceName name);
