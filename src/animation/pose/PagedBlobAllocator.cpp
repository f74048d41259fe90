#include "animation/pose/PagedBlobAllocator.h"

#include "core/memory/AnimationWindow.h"

namespace
{

uintptr_t AlignUp(uintptr_t value, uintptr_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

} // namespace

BlobPageSource AnimationWindowPageSource()
{
    return BlobPageSource{&AllocateInAnimationWindow, &FreeInAnimationWindow};
}

PagedBlobAllocator::PagedBlobAllocator(uint32_t defaultPageSize, BlobPageSource source)
    : m_DefaultPageSize(defaultPageSize), m_Source(source)
{
}

uint64_t PagedBlobAllocator::PageRequestBytes(uint64_t usable, uint32_t alignment)
{
    const uint64_t a = alignment > kPageAlignment ? alignment : kPageAlignment;
    // The header, rounded up to the page alignment; then as much as rounding the
    // first piece up to a larger alignment can cost on a 16-byte aligned page;
    // then the usable bytes rounded up to the alignment.
    const uint64_t header = AlignUp(sizeof(PageHeader), kPageAlignment);
    return header + (a - kPageAlignment) + usable + ((0 - usable) & (a - 1));
}

PagedBlobAllocator::PageHeader* PagedBlobAllocator::NewPage(uint64_t usable, uint32_t alignment,
                                                            uint64_t requestBytes)
{
    if (requestBytes > UINT32_MAX)
        return nullptr;
    void* block = m_Source.allocate(uint32_t(requestBytes), kPageAlignment, kAnimationCategory, kAllocateNullOnFailure,
                                    __FILE__, __LINE__);
    if (!block)
        return nullptr;
    PageHeader* page = static_cast<PageHeader*>(block);
    page->next = nullptr;
    page->first = reinterpret_cast<char*>(AlignUp(reinterpret_cast<uintptr_t>(page + 1), alignment));
    page->usable = size_t(usable);
    if (m_CurrentPage)
        m_CurrentPage->next = page;
    else
        m_FirstPage = page;
    m_CurrentPage = page;
    m_Cursor = page->first;
    return page;
}

// No page yet, or no room left in the current one (Allocate tried it first).
void* PagedBlobAllocator::AllocateFromNewPage(uint32_t size, uint32_t alignment)
{
    if (alignment == 0)
        alignment = 1;
    const uint64_t usable = size > m_DefaultPageSize ? size : m_DefaultPageSize;
    const uint32_t pageAlignment = alignment > kPageAlignment ? alignment : kPageAlignment;
    if (!NewPage(usable, pageAlignment, PageRequestBytes(usable, alignment)))
        return nullptr;
    const uintptr_t aligned = AlignUp(reinterpret_cast<uintptr_t>(m_Cursor), alignment);
    m_Cursor = reinterpret_cast<char*>(aligned + size);
    return reinterpret_cast<void*>(aligned);
}

void PagedBlobAllocator::ReservePage(uint32_t n)
{
    if (n == 0)
        return;
    // A chained page keeps the default page size at least, and is requested
    // with room for all of it.
    const uint64_t usable = m_CurrentPage && n < m_DefaultPageSize ? m_DefaultPageSize : n;
    NewPage(usable, kPageAlignment, PageRequestBytes(AlignUp(usable, kPageAlignment), kPageAlignment));
}

void PagedBlobAllocator::ReleasePages()
{
    PageHeader* page = m_FirstPage;
    while (page)
    {
        PageHeader* next = page->next;
        m_Source.free(page, kAnimationCategory);
        page = next;
    }
    m_FirstPage = m_CurrentPage = nullptr;
    m_Cursor = nullptr;
}
