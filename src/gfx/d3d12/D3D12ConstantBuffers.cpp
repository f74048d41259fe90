/*
 * Keeps one zero-filled memory block per key, along with the record that describes it to the draw
 * state. GetOrCreate makes or refills a block, CopyFrom is built on it, and Clear frees both
 * allocations under the category they were made with.
 */
#include "gfx/d3d12/D3D12ConstantBuffers.h"

#include "core/memory/Allocation.h"
#include "gfx/device/DeviceTypes.h"

#include <cstring>
#include <new>

uint8_t* D3D12ConstantBufferSet::GetOrCreate(uint32_t key, uint32_t size, const void* initial)
{
    D3D12ConstantBufferRecord* record = Find(key);
    if (!record)
    {
        void* block = AllocateTagged(size ? size : 16, kGraphicsDeviceCategory, 16, __FILE__, __LINE__);
        void* memory = AllocateTagged(uint32_t(sizeof(D3D12ConstantBufferRecord)), kGraphicsDeviceCategory, 16,
                                      __FILE__, __LINE__);
        if (!block || !memory)
        {
            FreeTagged(block, kGraphicsDeviceCategory);
            FreeTagged(memory, kGraphicsDeviceCategory);
            return nullptr;
        }
        std::memset(block, 0, size ? size : 16);
        // The record keeps the requested size, so a request for 0 bytes owns a 16-byte block but
        // has a size of 0.
        record = new (memory) D3D12ConstantBufferRecord{size, block, true, 0};
        m_Records.emplace(key, record);
    }
    uint8_t* data = static_cast<uint8_t*>(const_cast<void*>(record->data));
    if (initial && size)
    {
        // A key met again keeps its first size: 64 bytes offered to a 48-byte record copy 48.
        std::memcpy(data, initial, size < record->size ? size : record->size);
        record->changed = true;
    }
    return data;
}

void D3D12ConstantBufferSet::CopyFrom(const D3D12ConstantBufferSet& other)
{
    for (const auto& [key, record] : other.m_Records)
        GetOrCreate(key, record->size, record->data);
}

void D3D12ConstantBufferSet::ResetForFrame()
{
    for (auto& entry : m_Records)
    {
        entry.second->changed = true;
        entry.second->gpuAddress = 0;
    }
}

void D3D12ConstantBufferSet::Clear()
{
    for (auto& entry : m_Records)
    {
        FreeTagged(const_cast<void*>(entry.second->data), kGraphicsDeviceCategory);
        FreeTagged(entry.second, kGraphicsDeviceCategory);
    }
    // Emptying an already empty set makes no pointer stale, so the generation stays.
    if (!m_Records.empty())
        ++m_Generation;
    m_Records.clear();
}
