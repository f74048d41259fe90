/*
 * Records the instancing state a buffer was set up for and the property block it last took, which
 * it compares by address alone.
 */
#include "gfx/device/InstancingBuffer.h"

void InstancingBuffer::Setup(InstancingBuffer& buffer, const InstancingState& state)
{
    buffer.state = state;
    buffer.active = true;
    // A held block does not outlast its set-up, so it must be taken again.
    buffer.heldBlock = nullptr;
    ++buffer.setups;
}

void InstancingBuffer::Release(InstancingBuffer& buffer)
{
    buffer.state = InstancingState{};
    buffer.active = false;
    buffer.heldBlock = nullptr;
}

bool InstancingBuffer::HoldsPropertyBlock(const InstancingBuffer& buffer, const void* block)
{
    return buffer.heldBlock == block;
}

void InstancingBuffer::TakePropertyBlock(InstancingBuffer& buffer, const void* block)
{
    buffer.heldBlock = block;
}
