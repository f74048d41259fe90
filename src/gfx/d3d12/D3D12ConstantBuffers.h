#pragma once

#include "gfx/d3d12/D3D12StateApplication.h"

#include <cstdint>
#include <map>

// The constant buffers of a device (and of each recording clone): one
// processor-side block per (byte size << 16) | name id, uploaded by the draw
// state when it changed or has no GPU copy yet. Records keep their address
// until Clear, so the binding tables may point at them.
class D3D12ConstantBufferSet
{
public:
    D3D12ConstantBufferSet() = default;
    ~D3D12ConstantBufferSet() { Clear(); }
    D3D12ConstantBufferSet(const D3D12ConstantBufferSet&) = delete;
    D3D12ConstantBufferSet& operator=(const D3D12ConstantBufferSet&) = delete;

    static uint32_t MakeKey(int32_t nameId, int32_t size) { return uint32_t(size) << 16 | (uint32_t(nameId) & 0xFFFF); }

    // The block of the key, made (zeroed, changed, no GPU copy) on first use;
    // given initial data, size bytes of it are copied in. Null only when the
    // block cannot be allocated.
    uint8_t* GetOrCreate(uint32_t key, uint32_t size, const void* initial);
    D3D12ConstantBufferRecord* Find(uint32_t key) const
    {
        const auto found = m_Records.find(key);
        return found == m_Records.end() ? nullptr : found->second;
    }
    // Every record of the other set, with its contents.
    void CopyFrom(const D3D12ConstantBufferSet& other);
    // A new frame's upload memory: every record is uploaded again.
    void ResetForFrame();
    void Clear();
    size_t Count() const { return m_Records.size(); }
    // Moves whenever records go, so that pointers taken from the set can be
    // known to be stale.
    uint32_t GetGeneration() const { return m_Generation; }

private:
    std::map<uint32_t, D3D12ConstantBufferRecord*> m_Records;
    uint32_t m_Generation = 1;
};
