/*
 * Keeps one open bit per gate in a tagged allocation sized from the visibility data's gate count.
 * The same data has to be passed when a bit is set, because its gate count is the only bound on
 * the word index.
 */
#include "culling/runtime/GateStates.h"

#include "core/log/LogMessage.h"
#include "culling/runtime/VisibilityData.h"

#include <cstring>

GateStates* AllocateGateStates(const VisibilityData* data)
{
    const uint32_t words = GateStateWordCount(GetVisibilityGateCount(data));
    if (words == 0)
        return nullptr;
    void* block = AllocateTagged(words * 4u, kCullingModuleCategory, 16, __FILE__, __LINE__);
    if (!block)
        return nullptr;
    // Every gate starts open; the caller closes the ones its components report closed.
    std::memset(block, 0xFF, words * 4u);
    return static_cast<GateStates*>(block);
}

void FreeGateStates(GateStates* states)
{
    FreeTagged(states, kCullingModuleCategory);
}

void SetGateState(const VisibilityData* data, GateStates* states, int32_t gate, bool open)
{
    if (!data || !states)
        return;
    // The check comes before the unsigned casts below, which would turn a negative gate into a
    // huge word index.
    if (gate < 0 || gate >= GetVisibilityGateCount(data))
    {
        LogMessage("A gate index lies outside the visibility data's gates; its state is not changed", 0, __FILE__,
                   kGateIndexOutOfRangeLine, 1);
        return;
    }
    // Gate 37 is bit 5 of word 1.
    const uint32_t bit = 1u << (uint32_t(gate) % 32u);
    uint32_t& word = states[uint32_t(gate) / 32u];
    word = open ? (word | bit) : (word & ~bit);
}
