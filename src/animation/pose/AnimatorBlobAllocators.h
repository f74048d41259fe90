#pragma once

#include "animation/pose/RigDescription.h"
#include "object/serialize/BlobAllocator.h"

#include <cstdint>

// What the animator builds its description blobs with.

// Blocks of the animation window (memory category 25), so that every link
// between them fits 32 bits. It never returns null: a full window is fatal, as
// running out of memory is.
class HeapBlobAllocator final : public BlobAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment) override;
    void Deallocate(void* block) override;
};

// The process's heap blob allocator.
HeapBlobAllocator& GetHeapBlobAllocator();

// A zeroed rig description at the alignment (at least 16): null links, zero
// counts, root node -1, identity root transform.
RigDescription* CreateRigDescription(BlobAllocator& allocator, uint32_t alignment);

// count words at the alignment, each the fill value; null for count 0.
uint32_t* CreateFilledWordArray(BlobAllocator& allocator, uint32_t count, uint32_t fill, uint32_t alignment);
