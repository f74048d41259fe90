#include "gfx/d3d11/D3D11ConstantBuffers.h"

#include "gfx/device/DeviceTypes.h"

#include <cstring>

D3D11ConstantBufferCache::D3D11ConstantBufferCache() : m_Buffers(kDeviceJobCategory) {}

D3D11ConstantBufferCache::~D3D11ConstantBufferCache()
{
    Clear();
}

int32_t D3D11ConstantBufferCache::Create(int32_t nameId, int32_t size, const void* initial)
{
    if (size <= 0)
        return -1;
    auto* image = static_cast<uint8_t*>(
        AllocateTaggedWithFlags(uint32_t(size), 32, kGraphicsDeviceCategory, 1, __FILE__, __LINE__));
    if (!image)
        return -1;
    if (initial)
        std::memcpy(image, initial, size_t(size));
    else
        std::memset(image, 0, size_t(size));
    m_Buffers.PushBack(Buffer{nameId, size, image, {-1, -1}});
    return int32_t(m_Buffers.size()) - 1;
}

void D3D11ConstantBufferCache::SetAlternates(int32_t index, int32_t eye0, int32_t eye1)
{
    if (index < 0 || index >= GetCount())
        return;
    m_Buffers[uint32_t(index)].alternates[0] = eye0;
    m_Buffers[uint32_t(index)].alternates[1] = eye1;
}

const D3D11ConstantBufferCache::Buffer* D3D11ConstantBufferCache::Get(int32_t index) const
{
    return index >= 0 && index < GetCount() ? &m_Buffers[uint32_t(index)] : nullptr;
}

void D3D11ConstantBufferCache::Clear()
{
    for (Buffer& buffer : m_Buffers)
        FreeTagged(buffer.image, kGraphicsDeviceCategory);
    m_Buffers.ResizeUninitialized(0);
    ResetBindings();
}
