#pragma once

#include "core/memory/DynamicArray.h"

#include <cstdint>

// The constant buffers of the device, by property-name id and size, each with
// its processor-side image and up to two per-eye alternates that stand in for
// it while a single eye renders. The Direct3D buffers behind the images are
// made when programs bind them.
class D3D11ConstantBufferCache
{
public:
    struct Buffer
    {
        int32_t nameId;
        int32_t size;
        uint8_t* image;
        // Indices of the buffers used instead for eye 0 and eye 1; -1 none.
        int32_t alternates[2];
    };

    D3D11ConstantBufferCache();
    ~D3D11ConstantBufferCache();
    D3D11ConstantBufferCache(const D3D11ConstantBufferCache&) = delete;
    D3D11ConstantBufferCache& operator=(const D3D11ConstantBufferCache&) = delete;

    // The index of a new buffer whose image starts as initial (zero when
    // null); -1 when its image cannot be allocated.
    int32_t Create(int32_t nameId, int32_t size, const void* initial);
    void SetAlternates(int32_t index, int32_t eye0, int32_t eye1);
    const Buffer* Get(int32_t index) const;
    int32_t GetCount() const { return int32_t(m_Buffers.size()); }
    // Forgets which buffers are bound to which stage slots.
    void ResetBindings() { ++m_BindingGeneration; }
    uint32_t GetBindingGeneration() const { return m_BindingGeneration; }
    void Clear();

private:
    DynamicArray<Buffer> m_Buffers;
    uint32_t m_BindingGeneration = 0;
};
