#pragma once

#include <cstdint>

// Who owns a block. 0..127 index the memory manager's category table; 128..639
// name registered allocators. The same category is passed to allocate,
// reallocate and free of one block. Categories without a name are written as
// MemoryCategory(n).
enum class MemoryCategory : int32_t
{
    Temporary = 1,
    FrameTemporary = 2,
    TemporaryOverflow = 3,
    Default = 8,
    LockFree = 10,
    ThreadAllocator = 12,
    FileBackend = 51,
    String = 66,
    CommandBuffer = 70,
    WeakHandle = 83,
};

constexpr int32_t CategoryIndex(MemoryCategory category)
{
    return static_cast<int32_t>(category);
}

// Allocation flag: answer null silently instead of reporting out of memory.
constexpr uint32_t kAllocateNullOnFailure = 1;

void* AllocateTagged(uint32_t size, MemoryCategory category, uint32_t alignment, const char* sourceFile,
                     int sourceLine);
void* AllocateTaggedWithFlags(uint32_t size, uint32_t alignment, MemoryCategory category, uint32_t flags,
                              const char* sourceFile, int sourceLine);
void* ReallocateTagged(void* pointer, uint32_t size, uint32_t alignment, MemoryCategory category, uint32_t flags,
                       const char* sourceFile, int sourceLine);
void FreeTagged(void* pointer, MemoryCategory category);

void* OperatorNew(uint32_t size);
void* OperatorNewArray(uint32_t size);
void* AllocateDefault(uint32_t size, uint32_t ignored);
void OperatorDelete(void* pointer);

void InitMemoryManager();

// Told of every AllocateTagged / AllocateTaggedWithFlags request (size and
// category), in every build; for tests and tools that count allocations. Null
// (the default) turns it off.
using AllocationObserver = void (*)(uint32_t size, MemoryCategory category);
void SetAllocationObserver(AllocationObserver observer);
// Told of every block given back through FreeTagged (or ReallocateTagged to
// size 0), with the category it names; beside the allocation observer, tests
// count with it that every block of a category came back. Null (the default)
// turns it off.
using FreeObserver = void (*)(MemoryCategory category);
void SetFreeObserver(FreeObserver observer);

// True in builds that send every request to the C run time (sanitizer builds):
// the entry points then bypass the memory manager's routing.
#if GANNET_SYSTEM_ALLOCATOR
constexpr bool kAllocationBypassesManager = true;
#else
constexpr bool kAllocationBypassesManager = false;
#endif
