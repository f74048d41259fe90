#pragma once

#include "core/memory/Allocation.h"
#include "object/serialize/BlobAllocator.h"

#include <cstddef>
#include <cstdint>

// Where the pages of a paged blob allocator come from: AllocateTaggedWithFlags'
// arguments, and the matching free.
struct BlobPageSource
{
    void* (*allocate)(uint32_t size, uint32_t alignment, MemoryCategory category, uint32_t flags,
                      const char* sourceFile, int sourceLine);
    void (*free)(void* block, MemoryCategory category);
};
// The animation window (see AnimationWindow.h), so that links between pages fit 32 bits.
BlobPageSource AnimationWindowPageSource();

// The blob allocator of a clip's records: pieces cut in order from a chain of
// pages (memory category 25, alignment 16). Single pieces are not freed; the
// owner gives back the whole chain.
class PagedBlobAllocator final : public BlobAllocator
{
public:
    static constexpr uint32_t kPageAlignment = 16;

    // Next page, first usable address, usable size.
    struct PageHeader
    {
        PageHeader* next;
        char* first;
        size_t usable;
    };

    explicit PagedBlobAllocator(uint32_t defaultPageSize = 4096, BlobPageSource source = AnimationWindowPageSource());
    ~PagedBlobAllocator() { ReleasePages(); }
    PagedBlobAllocator(const PagedBlobAllocator&) = delete;
    PagedBlobAllocator& operator=(const PagedBlobAllocator&) = delete;

    // The cursor rounded up to the alignment, from a new page when the current
    // one has no room (one of max (size, default page size) usable bytes). Null
    // when the page is refused.
    void* Allocate(uint32_t size, uint32_t alignment) override
    {
        // The piece fits the current page: inline, without the page code's registers.
        if (m_CurrentPage) [[likely]]
        {
            const uintptr_t mask = uintptr_t(alignment ? alignment : 1) - 1;
            const uintptr_t aligned = (reinterpret_cast<uintptr_t>(m_Cursor) + mask) & ~mask;
            const uintptr_t end = reinterpret_cast<uintptr_t>(m_CurrentPage->first) + m_CurrentPage->usable;
            if (aligned <= end && size <= end - aligned) [[likely]]
            {
                m_Cursor = reinterpret_cast<char*>(aligned + size);
                return reinterpret_cast<void*>(aligned);
            }
        }
        return AllocateFromNewPage(size, alignment);
    }
    void Deallocate(void*) override {}

    // 0 does nothing. Otherwise a new page of at least n usable bytes becomes
    // current (the first page when there is none), so that a blob of n bytes
    // read next lands in one page.
    void ReservePage(uint32_t n);

    // Gives every page back and starts empty.
    void ReleasePages();

    // The bytes a page of usable size U for pieces of this alignment is requested with.
    static uint64_t PageRequestBytes(uint64_t usable, uint32_t alignment);

    PageHeader* GetFirstPage() const { return m_FirstPage; }
    PageHeader* GetCurrentPage() const { return m_CurrentPage; }
    char* GetCursor() const { return m_Cursor; }
    uint32_t GetDefaultPageSize() const { return m_DefaultPageSize; }
    void SetDefaultPageSize(uint32_t size) { m_DefaultPageSize = size; }

private:
    [[gnu::noinline]] void* AllocateFromNewPage(uint32_t size, uint32_t alignment);
    PageHeader* NewPage(uint64_t usable, uint32_t alignment, uint64_t requestBytes);

    PageHeader* m_FirstPage = nullptr;
    PageHeader* m_CurrentPage = nullptr;
    char* m_Cursor = nullptr;
    uint32_t m_DefaultPageSize;
    BlobPageSource m_Source;
};
