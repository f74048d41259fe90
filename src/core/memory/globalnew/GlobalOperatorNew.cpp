// Global new and delete through the memory manager (category 8). Linked only
// into the executables that name this object library.
#include "core/memory/Allocation.h"

#include <cstdint>
#include <new>

namespace {

const char kTag[] = "global operator new";

// Makes one attempt and reports failure as null, so that retrying and throwing stay with
// AllocateOrThrow.
void* TryAllocate(std::size_t size, std::size_t alignment)
{
    // The casts below keep only 32 bits: without this test a request for 2^32 + 16 bytes would
    // come back as a 16-byte block.
    if (size > UINT32_MAX || alignment > UINT32_MAX)
        return nullptr;
    // The alignment is not passed on here, so this branch relies on OperatorNew's blocks being
    // 16-byte aligned.
    if (alignment <= 16)
        return OperatorNew(uint32_t(size));
    // Zero bytes become 4, since operator new must return a non-null pointer for an empty request
    // too.
    return AllocateTaggedWithFlags(size ? uint32_t(size) : 4, uint32_t(alignment), MemoryCategory::Default, 0,
                                   kTag, 0);
}

// The standard contract: call the new-handler until it gives up, then throw.
void* AllocateOrThrow(std::size_t size, std::size_t alignment)
{
    // A handler that returns asks for another attempt. A size over 32 bits fails on each pass, so
    // only a missing, throwing or non-returning handler ends the loop then.
    for (;;)
    {
        if (void* pointer = TryAllocate(size, alignment))
            return pointer;
        // Fetched anew on each pass, because a handler may install another one or remove itself.
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

// Goes through the same handler loop, then turns bad_alloc or whatever else the handler throws
// into null; an exception leaving a noexcept function would terminate the program.
void* AllocateOrNull(std::size_t size, std::size_t alignment) noexcept
{
    try
    {
        return AllocateOrThrow(size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

} // namespace

void* operator new(std::size_t size)
{
    return AllocateOrThrow(size, 16);
}
void* operator new[](std::size_t size)
{
    return AllocateOrThrow(size, 16);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, 16);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, 16);
}
// An alignment of 64 takes the tagged path in TryAllocate; one of 8 or 16 ends in OperatorNew.
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, std::size_t(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, std::size_t(alignment));
}

// Every form of delete drops its size and alignment, so OperatorDelete has to take blocks from
// both of TryAllocate's paths.
void operator delete(void* pointer) noexcept
{
    OperatorDelete(pointer);
}
void operator delete[](void* pointer) noexcept
{
    OperatorDelete(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    OperatorDelete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    OperatorDelete(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    OperatorDelete(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    OperatorDelete(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept
{
    OperatorDelete(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept
{
    OperatorDelete(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept
{
    OperatorDelete(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept
{
    OperatorDelete(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    OperatorDelete(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    OperatorDelete(pointer);
}
