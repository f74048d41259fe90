// Interim: plain aligned system memory until the manager's routing is built.
#include "core/memory/MemoryManager.h"

#include <cstdlib>
#include <cstring>

static uint32_t RaiseAlignment(uint32_t alignment)
{
    return ((alignment - 1) | 15) + 1;
}

void* AllocateTaggedWithFlags(uint32_t size, uint32_t alignment, MemoryCategory, uint32_t, const char*, int)
{
    alignment = RaiseAlignment(alignment);
    size = size ? size : 1;
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* AllocateTagged(uint32_t size, MemoryCategory category, uint32_t alignment, const char* file, int line)
{
    return AllocateTaggedWithFlags(size, alignment, category, 0, file, line);
}

void* ReallocateTagged(void* pointer, uint32_t size, uint32_t alignment, MemoryCategory category, uint32_t flags,
                       const char* file, int line)
{
    if (!pointer)
        return AllocateTaggedWithFlags(size, alignment, category, flags, file, line);
    if (size == 0)
    {
        std::free(pointer);
        return nullptr;
    }
    void* fresh = std::realloc(pointer, size);
    if (fresh && reinterpret_cast<uintptr_t>(fresh) % RaiseAlignment(alignment) != 0)
    {
        void* aligned = AllocateTaggedWithFlags(size, alignment, category, flags, file, line);
        std::memcpy(aligned, fresh, size);
        std::free(fresh);
        fresh = aligned;
    }
    return fresh;
}

void FreeTagged(void* pointer, MemoryCategory)
{
    std::free(pointer);
}

void* OperatorNew(uint32_t size)
{
    return AllocateTaggedWithFlags(size ? size : 4, 16, MemoryCategory::Default, 0, "", 0);
}

void* OperatorNewArray(uint32_t size)
{
    return OperatorNew(size);
}

void* AllocateDefault(uint32_t size, uint32_t)
{
    return AllocateTaggedWithFlags(size, 16, MemoryCategory::Default, 0, "", 0);
}

void OperatorDelete(void* pointer)
{
    std::free(pointer);
}

void InitMemoryManager() {}

void MemoryManager::RegisterThread(uint32_t) {}
void MemoryManager::ThreadExit() {}
void MemoryManager::FrameEnd(bool) {}

MemoryManager* GetMemoryManager()
{
    static MemoryManager manager;
    return &manager;
}
