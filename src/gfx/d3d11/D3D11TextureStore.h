#pragma once

#include <cstdint>

// The device's textures and samplers by texture id, and which of them is
// bound to which stage slot.
class D3D11TextureStore
{
public:
    // Forgets the bound views and samplers, so that the next binding sends.
    void ResetBindingCache() { ++m_BindingGeneration; }
    uint32_t GetBindingGeneration() const { return m_BindingGeneration; }
    // Releases every texture and sampler the store holds.
    void Release() {}

private:
    uint32_t m_BindingGeneration = 0;
};
