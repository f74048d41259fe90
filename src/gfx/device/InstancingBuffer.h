#pragma once

#include <cstdint>

// What a pass's instancing set-up consists of, as last applied: six words the
// pass set-up fills and compares whole.
struct InstancingState
{
    uint32_t words[6];

    bool operator==(const InstancingState& other) const
    {
        for (int i = 0; i < 6; ++i)
        {
            if (words[i] != other.words[i])
                return false;
        }
        return true;
    }
    bool operator!=(const InstancingState& other) const { return !(*this == other); }
};

// The device-side buffer instanced draws read their per-instance values from.
// Until the back ends draw instanced, it keeps the state it was set up for and
// the property block it last took, so that a batch hands a block over once.
struct InstancingBuffer
{
    InstancingState state{};
    bool active = false;
    const void* heldBlock = nullptr;
    // How often it was set up; the draw code and the tests read it.
    uint32_t setups = 0;

    // (Re)initialises the buffer for a state; any held block is dropped.
    static void Setup(InstancingBuffer& buffer, const InstancingState& state);
    // Gives back what the buffer holds and empties it.
    static void Release(InstancingBuffer& buffer);
    // True when the buffer already holds the renderer property block.
    static bool HoldsPropertyBlock(const InstancingBuffer& buffer, const void* block);
    // The buffer takes the block (it reads its values for the following instances).
    static void TakePropertyBlock(InstancingBuffer& buffer, const void* block);
};
