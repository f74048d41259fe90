/*
 * Passes trace calls on to function slots that a host fills, packing the loose arguments into
 * three-word records on the way. Name handles are asked for once through the name slot and then
 * cached per name, so a known handle outlives a change of hooks. A host that swaps its hooks
 * therefore resets first and fills the slots afterwards, since the reset clears both slots and
 * cache.
 */
#include "lighting/runtime/objects/LightingTraceHooks.h"

#include <atomic>
#include <cstring>

namespace
{
LightingTraceHooks g_TraceHooks = {};
// Two threads may fill one slot at once; both store the same answer.
std::atomic<uint32_t> g_TraceNameHandles[kLightingTraceNameCount] = {};

// Indexed by the enum's value, so the texts must stay in the order of LightingTraceName.
const char* const kTraceNameTexts[kLightingTraceNameCount] = {
    "Lighting.Update",         "Lighting.Schedule",      "Lighting.SystemUpdate", "Lighting.ProbeSetUpdate",
    "Lighting.InstanceUpdate", "Lighting.VolumeUpdate", "Lighting.Commands",
};

LightingTraceRecord TraceRecordOf(uint64_t a, uint64_t b, uint64_t c)
{
    return LightingTraceRecord{{a, b, c}};
}

uint64_t TraceBitsOf(double value)
{
    // The bits are copied, not converted, so the receiver must copy them back into a double: 1.0
    // travels as 0x3FF0000000000000, not as 1.
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
} // namespace

LightingTraceHooks& GetLightingTraceHooks()
{
    return g_TraceHooks;
}

void ResetLightingTraceHooks()
{
    g_TraceHooks = {};
    for (std::atomic<uint32_t>& handle : g_TraceNameHandles)
        handle.store(0, std::memory_order_relaxed);
}

void TraceEventPair(uint32_t handle, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f,
                    uint32_t value)
{
    // Handle 0 is passed on here, unlike in TraceEvent and TraceEventPairWithCode.
    if (g_TraceHooks.eventPair)
        g_TraceHooks.eventPair(handle, TraceRecordOf(a, b, c), TraceRecordOf(d, e, f), value);
}

void TraceEvent(uint32_t handle, uint64_t a, uint64_t b, double value)
{
    constexpr uint32_t kTraceEventCode = 5;
    if (g_TraceHooks.event && handle != 0)
        g_TraceHooks.event(handle, kTraceEventCode, TraceRecordOf(a, b, TraceBitsOf(value)));
}

void TraceEventPairWithCode(uint32_t handle, uint64_t a, uint64_t b, uint64_t c, uint32_t code, uint64_t d,
                            uint64_t e, double value)
{
    if (g_TraceHooks.eventPairWithCode && handle != 0)
        g_TraceHooks.eventPairWithCode(handle, TraceRecordOf(a, b, c), code, TraceRecordOf(d, e, TraceBitsOf(value)));
}

void TraceMarkA(uint32_t handle, uint64_t a, uint64_t b, double value)
{
    if (g_TraceHooks.markA)
        g_TraceHooks.markA(handle, TraceRecordOf(a, b, TraceBitsOf(value)));
}

void TraceMarkB(uint32_t handle, uint64_t a, uint64_t b, double value)
{
    if (g_TraceHooks.markB)
        g_TraceHooks.markB(handle, TraceRecordOf(a, b, TraceBitsOf(value)));
}

const char* LightingTraceNameText(LightingTraceName name)
{
    return kTraceNameTexts[int32_t(name)];
}

uint32_t GetTraceNameHandle(LightingTraceName name)
{
    std::atomic<uint32_t>& cached = g_TraceNameHandles[int32_t(name)];
    // Relaxed order is enough because the handle is a lone number; no other data is published
    // through it.
    const uint32_t known = cached.load(std::memory_order_relaxed);
    if (known != 0)
        return known;
    const uint32_t answer =
        g_TraceHooks.nameEnabled && g_TraceHooks.name ? g_TraceHooks.name(LightingTraceNameText(name)) : 0;
    cached.store(answer, std::memory_order_relaxed);
    return answer;
}
