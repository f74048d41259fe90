/*
 * Keeps one process-wide map from 128-bit ids to slot addresses, reached through a record of two
 * function pointers. Creation places the map in tagged memory and publishes two slots; destruction
 * frees it and resets the pointer, so a later creation starts empty. The renderer type lives apart
 * in an atomic and outlasts the map.
 */
#include "app/PluginInterfaceRegistry.h"

#include "core/containers/HashMap.h"
#include "core/threads/EventQueue.h"

#include <atomic>
#include <map>
#include <new>

namespace
{

constexpr MemoryCategory kRegistryCategory = MemoryCategory(6);

using InterfaceMap = std::map<PluginInterfaceId, void*, PluginInterfaceIdLess,
                              HashMapAllocator<std::pair<const PluginInterfaceId, void*>, kRegistryCategory>>;

InterfaceMap* s_Interfaces = nullptr;

uint64_t High(const PluginInterfaceId& id)
{
    // Widening comes before the shift, because shifting a 32-bit word by 32 is undefined. With w1
    // = 1 and w0 = 2 the result is 0x100000002.
    return uint64_t(id.w1) << 32 | id.w0;
}

uint64_t Low(const PluginInterfaceId& id)
{
    return uint64_t(id.w3) << 32 | id.w2;
}

void* GetInterface(PluginInterfaceId id)
{
    if (!s_Interfaces)
        return nullptr;
    auto found = s_Interfaces->find(id);
    return found == s_Interfaces->end() ? nullptr : found->second;
}

void RegisterInterface(PluginInterfaceId id, void* slot)
{
    // emplace does not overwrite, which is what makes the first registration win.
    if (s_Interfaces)
        s_Interfaces->emplace(id, slot);
}

PluginInterfaceRegistry s_Registry{GetInterface, RegisterInterface};

std::atomic<int32_t> s_RendererType{0};
PluginEventInterface s_EventInterface{GetPluginRendererType};
// The registry holds slots: this one always holds the event interface.
PluginEventInterface* s_EventInterfaceSlot = &s_EventInterface;

} // namespace

bool PluginInterfaceIdLess::operator()(const PluginInterfaceId& a, const PluginInterfaceId& b) const
{
    // The low halves count only when the high halves are equal, giving std::map the strict order
    // it needs.
    if (High(a) != High(b))
        return High(a) < High(b);
    return Low(a) < Low(b);
}

bool CreatePluginInterfaceRegistry()
{
    if (s_Interfaces)
        return true;
    void* memory = AllocateTaggedWithFlags(sizeof(InterfaceMap), alignof(InterfaceMap), kRegistryCategory, 0,
                                           __FILE__, __LINE__);
    if (!memory)
        return false;
    // The pointer must be set before the registrations below, since RegisterInterface drops its
    // arguments while it is null.
    s_Interfaces = new (memory) InterfaceMap();
    // The event queue lives below the shell and cannot reach the registry; its
    // slot is published here instead and finds the queue whenever it exists.
    const EventTypeId& queue = kEventQueueInterfaceId;
    RegisterInterface(PluginInterfaceId{queue.w0, queue.w1, queue.w2, queue.w3}, GetEventQueueSlot());
    RegisterInterface(kPluginEventInterfaceId, &s_EventInterfaceSlot);
    return true;
}

void DestroyPluginInterfaceRegistry()
{
    if (!s_Interfaces)
        return;
    // Placement new built the map, so its destructor is called by hand before the memory goes back
    // under the same category.
    s_Interfaces->~InterfaceMap();
    FreeTagged(s_Interfaces, kRegistryCategory);
    s_Interfaces = nullptr;
}

PluginInterfaceRegistry* GetPluginInterfaceRegistry()
{
    // The result can be ignored: the record is static, and its functions test the map pointer
    // themselves.
    CreatePluginInterfaceRegistry();
    return &s_Registry;
}

void SetPluginRendererType(int32_t type)
{
    s_RendererType.store(type);
}

int32_t GetPluginRendererType()
{
    return s_RendererType.load();
}

PluginEventInterface* GetPluginEventInterface()
{
    return &s_EventInterface;
}
