#pragma once

#include "core/memory/Allocation.h"

#include <cstddef>
#include <cstdint>

// A scratch block of the temporary category (null when it cannot be had),
// given back when it goes: the converted pixels of one upload.
class D3D11ScratchBlock
{
public:
    static constexpr MemoryCategory kCategory = MemoryCategory(1);

    explicit D3D11ScratchBlock(size_t bytes)
        : m_Block(bytes ? AllocateTaggedWithFlags(uint32_t(bytes), 16, kCategory, kAllocateNullOnFailure, __FILE__,
                                                  __LINE__)
                        : nullptr)
    {
    }
    ~D3D11ScratchBlock()
    {
        if (m_Block)
            FreeTagged(m_Block, kCategory);
    }
    D3D11ScratchBlock(const D3D11ScratchBlock&) = delete;
    D3D11ScratchBlock& operator=(const D3D11ScratchBlock&) = delete;
    uint8_t* Get() const { return static_cast<uint8_t*>(m_Block); }

private:
    void* m_Block;
};
