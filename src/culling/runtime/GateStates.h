#pragma once

#include "core/memory/Allocation.h"

#include <cstdint>

struct VisibilityData;

// The culling module object and the gate bits live in this category.
constexpr MemoryCategory kCullingModuleCategory = MemoryCategory(60);
// Source line of the error about a gate index beyond the data's gates.
constexpr int kGateIndexOutOfRangeLine = 260;

// One bit per gate of one data block, bit g of word g / 32, least significant
// first; 1 is open.
using GateStates = uint32_t;

inline uint32_t GateStateWordCount(int32_t gateCount)
{
    return gateCount <= 0 ? 0u : (uint32_t(gateCount) + 31u) / 32u;
}

// A bit set for the data's gates, every gate open; null without gates or memory.
GateStates* AllocateGateStates(const VisibilityData* data);
void FreeGateStates(GateStates* states);
// Sets (open) or clears the gate's bit; a null data or states does nothing, a
// gate outside the data's gates logs one error and changes nothing.
void SetGateState(const VisibilityData* data, GateStates* states, int32_t gate, bool open);
inline bool IsGateOpen(const GateStates* states, int32_t gate)
{
    return (states[uint32_t(gate) / 32u] >> (uint32_t(gate) % 32u)) & 1u;
}
