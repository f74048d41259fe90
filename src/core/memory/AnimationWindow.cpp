/*
 * Hands out blocks from one fixed address range through a single heap, kept in one process-wide
 * window. The lock guards the heap's blocks and the used count, which change together. base and
 * heap are set only while the window is built, so they are read without the lock.
 */
#include "core/memory/AnimationWindow.h"

#include "core/log/LogMessage.h"
#include "core/memory/SystemMemory.h"
#include "core/memory/TlsfHeap.h"
#include "core/sync/CriticalSection.h"

#include <cstdio>
#include <new>

namespace
{

struct Window
{
    CriticalSection lock;
    char* base = nullptr;
    TlsfHeap* heap = nullptr;
    size_t used = 0;

    Window()
    {
        base = static_cast<char*>(SystemAllocate(kAnimationWindowBytes));
        if (base)
            heap = TlsfHeap::Create(base, kAnimationWindowBytes);
    }
};

Window& GetWindow()
{
    // Built on first use and kept for the process: blocks may be freed by
    // static destructors of other libraries.
    alignas(Window) static unsigned char storage[sizeof(Window)];
    // Placement new into static storage means no destructor runs at exit, and the static
    // initializer runs once even when threads race to the first call.
    static Window* window = new (storage) Window();
    return *window;
}

} // namespace

void* AllocateInAnimationWindow(uint32_t size, uint32_t alignment, MemoryCategory category, uint32_t flags,
                                const char* sourceFile, int sourceLine)
{
    Window& window = GetWindow();
    void* block = nullptr;
    if (window.heap && alignment <= 4096)
    {
        window.lock.Enter();
        // A request for 0 bytes takes a 1-byte block, and alignments 0 to 3 are raised to 4.
        block = window.heap->AllocateAligned(alignment < 4 ? 4 : alignment, size ? size : 1);
        if (block)
            window.used += TlsfHeap::BlockSize(block);
        window.lock.Leave();
    }
    // The lock is already released here, so a log receiver runs without holding up other users of
    // the window.
    if (!block && (flags & kAllocateNullOnFailure) == 0)
    {
        char message[256];
        std::snprintf(message, sizeof(message),
                      "Could not allocate memory: the animation window has no %u bytes left (alignment %u, "
                      "category %d)",
                      size, alignment, CategoryIndex(category));
        LogMessage(message, 0, sourceFile ? sourceFile : "", sourceLine, 1);
    }
    return block;
}

void FreeInAnimationWindow(void* pointer, MemoryCategory)
{
    if (!pointer)
        return;
    Window& window = GetWindow();
    window.lock.Enter();
    // The size must be read before Free gives the block back; allocation added the same measure,
    // not the requested size.
    window.used -= TlsfHeap::BlockSize(pointer);
    window.heap->Free(pointer);
    window.lock.Leave();
}

bool AnimationWindowContains(const void* pointer)
{
    const Window& window = GetWindow();
    const char* p = static_cast<const char*>(pointer);
    return window.base && p >= window.base && p < window.base + kAnimationWindowBytes;
}

size_t GetAnimationWindowUsedBytes()
{
    Window& window = GetWindow();
    window.lock.Enter();
    const size_t used = window.used;
    window.lock.Leave();
    return used;
}
