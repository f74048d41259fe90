#pragma once

#include <cstdint>

// The allocator through which a relocatable blob's records are built, read and
// freed: two operations, in this order. A blob is always freed through the
// allocator that built it. Implementations that hand out blocks to be linked by
// relative pointers take them from one address window (see RelativePointer.h).
class BlobAllocator
{
public:
    // A block of size bytes at the alignment (a power of two), or null.
    virtual void* Allocate(uint32_t size, uint32_t alignment) = 0;
    // A block Allocate returned; null is ignored.
    virtual void Deallocate(void* block) = 0;

protected:
    ~BlobAllocator() = default;
};
