#pragma once

#include <cstdint>

// Every block of the tile mesh, its query object and node pool goes through
// these five hooks; the navigation manager installs them and takes them away
// again. While none are installed the library uses the navigation category
// itself, so that it also works on its own.
struct dtAllocHooks
{
    void* (*alloc)(uint32_t size) = nullptr;
    void (*free)(void* pointer) = nullptr;
    void* (*allocTemp)(uint32_t size) = nullptr;
    void (*freeTemp)(void* pointer) = nullptr;
    void* (*realloc)(void* pointer, uint32_t size) = nullptr;
};

// Null clears all five.
void dtAllocSetHooks(const dtAllocHooks* hooks);
const dtAllocHooks& dtAllocGetHooks();

void* dtAlloc(uint32_t size);
void dtFree(void* pointer);
void* dtAllocTemp(uint32_t size);
void dtFreeTemp(void* pointer);
void* dtRealloc(void* pointer, uint32_t size);
