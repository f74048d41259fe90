/*
 * Supplies the memory that animator description blobs are built in. The heap allocator ends the
 * process when the window is full, but the two creation helpers accept any BlobAllocator and so
 * still pass a null block on to their caller.
 */
#include "animation/pose/AnimatorBlobAllocators.h"

#include "core/log/LogMessage.h"
#include "core/memory/AnimationWindow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

void* HeapBlobAllocator::Allocate(uint32_t size, uint32_t alignment)
{
    void* block = AllocateInAnimationWindow(size, alignment, kAnimationCategory, 0, __FILE__, __LINE__);
    if (!block)
    {
        // The builders that use this allocator do not check for null.
        std::fprintf(stderr, "Animation blob allocator: out of memory (%u bytes). Aborting.\n", size);
        // abort does not promise to flush open streams, so the message is pushed out first.
        std::fflush(stderr);
        std::abort();
    }
    return block;
}

void HeapBlobAllocator::Deallocate(void* block)
{
    // The category matches the one given in Allocate.
    FreeInAnimationWindow(block, kAnimationCategory);
}

HeapBlobAllocator& GetHeapBlobAllocator()
{
    static HeapBlobAllocator allocator;
    return allocator;
}

RigDescription* CreateRigDescription(BlobAllocator& allocator, uint32_t alignment)
{
    void* block = allocator.Allocate(uint32_t(sizeof(RigDescription)), alignment < 16 ? 16 : alignment);
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(RigDescription));
    return new (block) RigDescription();
}

uint32_t* CreateFilledWordArray(BlobAllocator& allocator, uint32_t count, uint32_t fill, uint32_t alignment)
{
    // Keeps count * 4 within 32 bits: 0x40000000 words would wrap to a size of 0.
    if (count == 0 || count > UINT32_MAX / 4)
        return nullptr;
    uint32_t* words = static_cast<uint32_t*>(allocator.Allocate(count * 4, alignment < 4 ? 4 : alignment));
    if (!words)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        words[i] = fill;
    return words;
}
