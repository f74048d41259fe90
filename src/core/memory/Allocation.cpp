#include "core/memory/Allocation.h"

#include "core/memory/MemoryManager.h"

#include <atomic>

#if GANNET_SYSTEM_ALLOCATOR
#include <cstdlib>
#include <cstring>
#endif

namespace {

const char kOperatorNewTag[] = "operator new";

#if GANNET_SYSTEM_ALLOCATOR
// Sanitizer builds send every request to the C run time, whose blocks the
// sanitizers can see into. Alignment and size rules stay those of the manager.
uint32_t RaiseAlignment(uint32_t alignment)
{
    return alignment == 0 ? 16 : ((alignment - 1) | 15) + 1;
}

void* SystemAllocateAligned(uint32_t size, uint32_t alignment)
{
    alignment = RaiseAlignment(alignment);
    const size_t bytes = (size_t(size ? size : 1) + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, bytes);
}

void* SystemReallocateAligned(void* pointer, uint32_t size, uint32_t alignment)
{
    // There is no aligned reallocation: realloc keeps the contents, and a block
    // that comes back under-aligned is moved once more.
    alignment = RaiseAlignment(alignment);
    void* moved = std::realloc(pointer, size);
    if (!moved || reinterpret_cast<uintptr_t>(moved) % alignment == 0)
        return moved;
    void* aligned = SystemAllocateAligned(size, alignment);
    if (aligned)
        std::memcpy(aligned, moved, size);
    std::free(moved);
    return aligned;
}
#endif

std::atomic<AllocationObserver> g_AllocationObserver{nullptr};
std::atomic<FreeObserver> g_FreeObserver{nullptr};

void NotifyFree(void* pointer, MemoryCategory category)
{
    if (pointer)
    {
        if (FreeObserver observer = g_FreeObserver.load(std::memory_order_relaxed)) [[unlikely]]
            observer(category);
    }
}

#if !GANNET_SYSTEM_ALLOCATOR
// Out of line, so that the entry points' own path, a block of the calling
// thread's bucket magazine, makes no call and saves no registers.
[[gnu::noinline]] void* AllocateThroughManager(uint32_t size, uint32_t alignment, MemoryCategory category,
                                               uint32_t flags, const char* sourceFile, int sourceLine)
{
    if (AllocationObserver observer = g_AllocationObserver.load(std::memory_order_relaxed)) [[unlikely]]
        observer(size, category);
    return GetMemoryManager()->Allocate(size, alignment, category, flags, sourceFile, sourceLine);
}

[[gnu::noinline]] void FreeThroughManager(void* pointer, MemoryCategory category)
{
    GetMemoryManager()->Free(pointer, category);
}

// The calling thread's stack top or frame run when the block goes straight back
// into it, else the manager's full path.
template <MemoryCategory Category> [[gnu::noinline]] void FreeTemporary(void* pointer)
{
    MemoryManager* manager = MemoryManager::s_Instance.load(std::memory_order_relaxed);
    if constexpr (Category == MemoryCategory::Temporary)
    {
        // A block below the top goes to the stack itself, as the manager's path would send it.
        if (StackAllocator* stack = manager->GetStackOfThisThread())
        {
            if (!stack->DeallocateTop(pointer))
                stack->Deallocate(pointer);
            return;
        }
    }
    else if (manager->FreeWithoutCall(pointer, Category))
        return;
    FreeThroughManager(pointer, Category);
}

// The observer is told of the block, which is then freed as without one.
[[gnu::noinline]] void FreeObserved(void* pointer, MemoryCategory category)
{
    NotifyFree(pointer, category);
    MemoryManager* manager = MemoryManager::s_Instance.load(std::memory_order_acquire);
    if (manager && manager->FreeWithoutCall(pointer, category))
        return;
    FreeThroughManager(pointer, category);
}

// The calling thread's stack or frame run when it serves the request at once,
// else the manager's full path.
template <MemoryCategory Category>
[[gnu::noinline]] void* AllocateTemporary(uint32_t size, uint32_t alignment, uint32_t flags, const char* sourceFile,
                                          int sourceLine)
{
    MemoryManager* manager = MemoryManager::s_Instance.load(std::memory_order_relaxed);
    if (void* pointer = manager->AllocateWithoutCall(size, alignment, Category))
        return pointer;
    return AllocateThroughManager(size, alignment, Category, flags, sourceFile, sourceLine);
}

// The entry point's own arguments, so that it jumps here without a frame of its own.
[[gnu::noinline]] void* AllocateFromSplitHeap(uint32_t size, uint32_t alignment, MemoryCategory category,
                                              uint32_t flags, const char* sourceFile, int sourceLine)
{
    return MemoryManager::s_Instance.load(std::memory_order_relaxed)
        ->AllocateFromSplitHeap(size, alignment, category, flags, sourceFile, sourceLine);
}

#endif

} // namespace

void SetAllocationObserver(AllocationObserver observer)
{
    g_AllocationObserver.store(observer, std::memory_order_release);
}

void SetFreeObserver(FreeObserver observer)
{
    g_FreeObserver.store(observer, std::memory_order_release);
}

void* AllocateTaggedWithFlags(uint32_t size, uint32_t alignment, MemoryCategory category, uint32_t flags,
                              const char* sourceFile, int sourceLine)
{
#if GANNET_SYSTEM_ALLOCATOR
    if (AllocationObserver observer = g_AllocationObserver.load(std::memory_order_relaxed)) [[unlikely]]
        observer(size, category);
    (void)category, (void)flags, (void)sourceFile, (void)sourceLine;
    return SystemAllocateAligned(size, alignment);
#else
    MemoryManager* manager = MemoryManager::s_Instance.load(std::memory_order_acquire);
    if (manager && !g_AllocationObserver.load(std::memory_order_relaxed))
    {
        // The bucket blocks first, on a path that saves no registers; the
        // temporary categories' own inline cases go out of line as a whole.
        if (manager->TakesFromBuckets(size, alignment, category))
        {
            if (void* pointer = manager->AllocateFromBucketsWithoutCall(size))
                return pointer;
        }
        else if (manager->GoesToSplitHeap(size, alignment, category))
            return AllocateFromSplitHeap(size, alignment, category, flags, sourceFile, sourceLine);
        else if (category == MemoryCategory::Temporary)
            return AllocateTemporary<MemoryCategory::Temporary>(size, alignment, flags, sourceFile, sourceLine);
        else if (category == MemoryCategory::FrameTemporary)
            return AllocateTemporary<MemoryCategory::FrameTemporary>(size, alignment, flags, sourceFile, sourceLine);
    }
    return AllocateThroughManager(size, alignment, category, flags, sourceFile, sourceLine);
#endif
}

void* AllocateTagged(uint32_t size, MemoryCategory category, uint32_t alignment, const char* sourceFile,
                     int sourceLine)
{
    return AllocateTaggedWithFlags(size, alignment, category, 0, sourceFile, sourceLine);
}

void* ReallocateTagged(void* pointer, uint32_t size, uint32_t alignment, MemoryCategory category, uint32_t flags,
                       const char* sourceFile, int sourceLine)
{
#if GANNET_SYSTEM_ALLOCATOR
    if (!pointer)
        return AllocateTaggedWithFlags(size, alignment, category, flags, sourceFile, sourceLine);
    if (size == 0)
    {
        NotifyFree(pointer, category);
        std::free(pointer);
        return nullptr;
    }
    return SystemReallocateAligned(pointer, size, alignment);
#else
    // A new block or a block given back, told to the observers as such.
    if (!pointer)
    {
        if (AllocationObserver observer = g_AllocationObserver.load(std::memory_order_relaxed)) [[unlikely]]
            observer(size, category);
    }
    else if (size == 0)
        NotifyFree(pointer, category);
    return GetMemoryManager()->Reallocate(pointer, size, alignment, category, flags, sourceFile, sourceLine);
#endif
}

void FreeTagged(void* pointer, MemoryCategory category)
{
#if GANNET_SYSTEM_ALLOCATOR
    NotifyFree(pointer, category);
    std::free(pointer);
#else
    // With an observer the whole free goes out of line, so that this path saves
    // nothing across a call.
    if (g_FreeObserver.load(std::memory_order_relaxed)) [[unlikely]]
        return FreeObserved(pointer, category);
    MemoryManager* manager = MemoryManager::s_Instance.load(std::memory_order_acquire);
    if (manager)
    {
        // The bucket blocks first; the temporary categories' own inline cases go
        // out of line as a whole.
        if (category == MemoryCategory::Temporary)
            return FreeTemporary<MemoryCategory::Temporary>(pointer);
        if (category == MemoryCategory::FrameTemporary)
            return FreeTemporary<MemoryCategory::FrameTemporary>(pointer);
        if (manager->FreeToBucketsWithoutCall(pointer))
            return;
        if (manager->FreesToSplitHeap(pointer, category))
            return manager->FreeToSplitHeap(pointer, category);
    }
    FreeThroughManager(pointer, category);
#endif
}

void* OperatorNew(uint32_t size)
{
    return AllocateTaggedWithFlags(size ? size : 4, 16, MemoryCategory::Default, 0, kOperatorNewTag, 0);
}

void* OperatorNewArray(uint32_t size)
{
    return OperatorNew(size);
}

void* AllocateDefault(uint32_t size, uint32_t)
{
    return AllocateTaggedWithFlags(size, 16, MemoryCategory::Default, 0, kOperatorNewTag, 0);
}

void OperatorDelete(void* pointer)
{
    FreeTagged(pointer, MemoryCategory::Default);
}

void InitMemoryManager()
{
    GetMemoryManager()->RegisterThread(MemoryManager::kMainThreadStackSize);
}
