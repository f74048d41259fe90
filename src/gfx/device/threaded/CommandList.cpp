#include "gfx/device/threaded/CommandList.h"

#include "core/memory/Allocation.h"
#include "gfx/device/DeviceTypes.h"

#include <cstring>
#include <new>

CommandList* CommandList::Create(const void* data, uint32_t size)
{
    void* block = AllocateTagged(sizeof(CommandList), kGraphicsDeviceCategory, 16, __FILE__, __LINE__);
    if (!block)
        return nullptr;
    CommandList* list = new (block) CommandList();
    list->m_Data = static_cast<uint8_t*>(AllocateTagged(size, kGraphicsDeviceCategory, 16, __FILE__, __LINE__));
    if (!list->m_Data)
    {
        list->Release();
        return nullptr;
    }
    std::memcpy(list->m_Data, data, size);
    list->m_Size = size;
    return list;
}

void CommandList::Release()
{
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    FreeTagged(m_Data, kGraphicsDeviceCategory);
    this->~CommandList();
    FreeTagged(this, kGraphicsDeviceCategory);
}
