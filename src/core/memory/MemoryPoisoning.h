#pragma once

#include <cstddef>

// The memory manager's own heaps and pools tell the address sanitizer which of their bytes no caller
// owns (free blocks, freed bucket blocks, pool slack), so a sanitizer build that runs with the real memory
// manager still reports reads and writes of freed memory. Outside such builds these cost nothing.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define GANNET_ADDRESS_SANITIZER 1
inline void PoisonMemoryRegion(const void* address, size_t size)
{
    ASAN_POISON_MEMORY_REGION(address, size);
}
inline void UnpoisonMemoryRegion(const void* address, size_t size)
{
    ASAN_UNPOISON_MEMORY_REGION(address, size);
}
inline bool IsMemoryPoisoned(const void* address)
{
    return __asan_address_is_poisoned(address) != 0;
}
#else
#define GANNET_ADDRESS_SANITIZER 0
inline void PoisonMemoryRegion(const void*, size_t) {}
inline void UnpoisonMemoryRegion(const void*, size_t) {}
inline bool IsMemoryPoisoned(const void*)
{
    return false;
}
#endif
