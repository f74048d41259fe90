#pragma once

#include "core/memory/BaseAllocator.h"
#include "core/memory/DynamicArray.h"
#include "core/memory/LockFreeStack.h"
#include "core/memory/MemoryPoisoning.h"
#include "core/sync/CriticalSection.h"

#include <atomic>
#include <cstdint>

// One large block of system memory that pages are carved from.
struct BucketBlock
{
    char* begin;
    char* end;
    char* firstPage; // begin rounded up to a page boundary
};

// The free blocks and counters of one size class. Aligned to a cache line so
// that classes exchanged by different threads do not share one.
//
// usedCount counts the blocks outside the shared lists: handed out, or held in
// some thread's magazines. What callers really hold is usedCount minus the
// threads' cached counts (BucketAllocator::GetUsedBlocks).
//
// The peak is kept apart from usedCount, which moves a magazine at a time:
// sharedLive is what callers hold through the shared lists (threads without a
// record), peakUsed its highest value, retiredPeak the summed high-water marks
// of threads that have left their records, and carvedBlocks every block ever
// cut from a page, which nobody can exceed.
struct alignas(64) BucketClass
{
    LockFreeStack freeList; // loose blocks; a free block's first word is its link
    // Full magazines of kMagazineSize blocks: the head's first word links the
    // depot, its second word the rest of its magazine.
    LockFreeStack depot;
    std::atomic<int32_t> usedCount{0};
    std::atomic<int32_t> pagesAdded{0}; // a change counter: another thread refilled the list
    std::atomic<int32_t> peakUsed{0};
    std::atomic<int32_t> canGrow{1};
    std::atomic<int32_t> sharedLive{0};
    std::atomic<int32_t> carvedBlocks{0};
    std::atomic<int64_t> retiredPeak{0};
    uint32_t blockSize;
    uint32_t stride;
    CriticalSection lock; // one page at a time per class
};

// One thread's blocks of one class: the magazine it takes from and frees into,
// and one full spare, so that a thread alternating around a boundary does not
// exchange on every call. A thread carves fresh pages itself, a magazine at a
// time, so its blocks share cache lines with its own rather than another's.
// Only the owning thread changes a magazine; count and spare are atomic because
// the statistics of other threads read them (count plus a full spare's).
//
// What the owner holds of this class, the blocks it took less those it gave
// back (below 0 when it frees others' blocks), is base - count: base is what
// it took from the shared lists less what it returned and less a full spare,
// and changes only on the slow paths. high is the highest value it reached;
// the owner writes both with plain stores, other threads only read high.
struct BucketMagazine
{
    void* current = nullptr;
    std::atomic<void*> spare{nullptr};
    std::atomic<int32_t> count{0};
    std::atomic<int32_t> base{0};
    std::atomic<int32_t> high{0};
    // The part of this thread's last page not yet cut into blocks.
    char* carve = nullptr;
    char* carveEnd = nullptr;

    int32_t Count() const { return count.load(std::memory_order_relaxed); }
    void* Spare() const { return spare.load(std::memory_order_relaxed); }
    void SetCount(int32_t value) { count.store(value, std::memory_order_relaxed); }
    void SetSpare(void* value) { spare.store(value, std::memory_order_relaxed); }
    int32_t Base() const { return base.load(std::memory_order_relaxed); }
    void AddToBase(int32_t blocks) { base.store(Base() + blocks, std::memory_order_relaxed); }
    // After a hand-out that left count blocks in the magazine.
    void NoteHeld(int32_t count)
    {
        const int32_t held = Base() - count;
        if (held > high.load(std::memory_order_relaxed))
            high.store(held, std::memory_order_release);
    }
};

// The head of one thread's record; its magazines, one per class, follow it.
// owner is 1 while a thread uses the record.
struct alignas(64) BucketThreadCache
{
    std::atomic<int32_t> owner{0};

    BucketMagazine* Magazines() { return reinterpret_cast<BucketMagazine*>(this + 1); }
    const BucketMagazine* Magazines() const { return reinterpret_cast<const BucketMagazine*>(this + 1); }
};

// The calling thread's record in the bucket allocator it used last (serial 0:
// none), looked at before anything else. Trivial and constant-initialised, so
// that the inline fast paths reach it without an initialisation check.
struct BucketLastCache
{
    uint64_t serial;
    BucketThreadCache* cache;
};
inline thread_local BucketLastCache t_BucketLastCache{0, nullptr};

// Small requests of every thread-split allocator, lock-free on the fast path.
// Blocks of one class live in pages whose first word is the class's block size,
// so any thread can free any block: the class comes from the page, not the
// caller. A class that runs out of pages stops growing rather than taking
// memory from the others.
//
// Each thread allocates from and frees into its own magazines, one per class;
// a full or empty magazine is exchanged whole with the class's depot, so the
// shared heads see one compare-exchange per kMagazineSize blocks. A thread's
// magazines go back to the shared lists when it leaves (ThreadCleanup, or its
// exit). Threads beyond the cache table use the shared lists directly.
//
// Every block leaves through Allocate's one return and comes back through
// Deallocate; between the two it belongs to its caller.
//
// Deallocate trusts that whatever pointer it is given is one of its blocks (a
// pointer outside its blocks is taken by its page word); callers that are not
// sure test Contains first (or use TryDeallocate).
class BucketAllocator final : public BaseAllocator
{
public:
    static constexpr int32_t kMagazineSize = 64;
    static constexpr int32_t kThreadCaches = 256;
    static constexpr uint32_t kPageSize = 16384;
    static constexpr uint32_t kPageMask = kPageSize - 1;
    // The page word, padded so that every block is 16-byte aligned.
    static constexpr uint32_t kPageHeader = 16;
    static constexpr uint32_t kMaximumAlignment = 16;

    BucketAllocator(const char* name, uint32_t granularity, uint32_t classCount, uint32_t blockSize,
                    int32_t maxBlocks);
    ~BucketAllocator() override;

    // Inline, so that callers holding the allocator itself reach the fast paths without a call.
    void* Allocate(uint32_t size, uint32_t alignment) override { return AllocateInline(size, alignment); }
    void* Reallocate(void* pointer, uint32_t size, uint32_t alignment) override;
    bool Deallocate(void* pointer) override { return FreeOfClass(ClassIndexOf(pointer), pointer); }
    bool TryDeallocate(void* pointer) override;

    // The fast paths, inline for the memory manager's entry points: a block
    // from the calling thread's magazine, and a block of the first large block
    // back into it; everything else goes out of line.
    void* AllocateInline(uint32_t size, uint32_t alignment)
    {
        if (size > m_MaxSize || alignment > kMaximumAlignment)
            return nullptr;
        const uint32_t index = size ? (size - 1) >> m_Shift : 0;
        if (void* block = AllocateFromMagazine(index))
            return block;
        return AllocateSlow(index);
    }
    // The fast paths alone, for entry points that keep their own path free of
    // calls: a block from the calling thread's magazine (else null), a block of
    // the first large block back into it (else false); nothing done otherwise.
    void* AllocateWithoutCall(uint32_t size, uint32_t alignment)
    {
        if (size > m_MaxSize || alignment > kMaximumAlignment)
            return nullptr;
        return AllocateFromMagazine(size ? (size - 1) >> m_Shift : 0);
    }
    bool FreeWithoutCall(void* pointer)
    {
        const uintptr_t offset = uintptr_t(pointer) - uintptr_t(m_FirstPages);
        if (offset < m_FirstPagesSize)
        {
            if (const uint8_t entry = m_PageClasses[offset >> 14])
                return FreeIntoMagazine(entry - 1u, pointer);
        }
        return false;
    }
    // Frees the block when it is one of this allocator's; false, with nothing
    // done, for any other pointer.
    bool TryDeallocateInline(void* pointer)
    {
        const uintptr_t offset = uintptr_t(pointer) - uintptr_t(m_FirstPages);
        if (__builtin_expect(offset < m_FirstPagesSize, 1))
        {
            if (const uint8_t entry = m_PageClasses[offset >> 14])
                return FreeOfClass(entry - 1u, pointer);
        }
        // With the first block alone, nothing outside its pages is a block of ours.
        else if (m_BlockCount.load(std::memory_order_relaxed) == 1)
            return false;
        return TryDeallocate(pointer);
    }
    // True when the pointer is certainly none of this allocator's blocks: outside
    // the first large block's pages while that block is the only one.
    bool IsForeign(const void* pointer) const
    {
        const uintptr_t offset = uintptr_t(pointer) - uintptr_t(m_FirstPages);
        return offset >= m_FirstPagesSize && m_BlockCount.load(std::memory_order_relaxed) == 1;
    }
    // The class size of a block in the first large block, from the page table;
    // 0 for any other pointer (which may still be one of this allocator's).
    uint32_t FirstBlockClassSize(const void* pointer) const
    {
        const uintptr_t offset = uintptr_t(pointer) - uintptr_t(m_FirstPages);
        if (__builtin_expect(offset < m_FirstPagesSize, 1))
            return uint32_t(m_PageClasses[offset >> 14]) * m_Granularity;
        return 0;
    }
    bool Contains(const void* pointer) override;
    uint32_t GetPtrSize(const void* pointer) override;

    uint32_t GetAllocatedMemorySize() const override;
    uint32_t GetReservedMemorySize() const override;
    uint32_t GetPeakAllocatedMemorySize() const override;
    // Returns the calling thread's magazines to the shared lists.
    void ThreadCleanup() override;

    // Blocks of a class that callers hold: usedCount less every thread's cached blocks.
    int32_t GetUsedBlocks(uint32_t classIndex) const;
    // An upper bound of the most blocks of the class that callers held at one
    // moment since the allocator was made: never below that true peak, exact
    // when one thread did all the work. It is the smaller of two bounds: the
    // blocks ever carved from pages, and the sum of each thread's own high-water
    // mark (its allocations less its frees, highest value) plus the high-water
    // mark of the blocks held through the shared lists. The sum exceeds the
    // true peak when threads peak at different moments, or one thread frees
    // what another allocated. A rise on another thread is counted once that
    // thread's store of its mark reaches the reader.
    int32_t GetPeakBlocks(uint32_t classIndex) const;

    uint32_t GetMaxSize() const { return m_MaxSize; }
    uint32_t GetClassCount() const { return m_Classes.size(); }
    const BucketClass& GetClass(uint32_t index) const { return *m_Classes[index]; }
    int32_t GetBlockCount() const { return m_BlockCount.load(std::memory_order_acquire); }

    // Returns every magazine the calling thread holds in any live allocator;
    // runs as the thread ends.
    static void ReleaseLeavingThread();

private:
    static uint32_t PageWord(const void* pointer);
    // The class of a block inside one of the large blocks; false for a pointer outside them all.
    bool FindClass(const void* pointer, uint32_t& index) const;
    // Of a block the caller promises is ours. Pages of the first block take
    // their class from the table, which nobody writes after carving; the page
    // word shares its cache line with the page's first blocks, which their
    // holders write, so loading it on every free stalls.
    uint32_t ClassIndexOf(const void* pointer) const
    {
        const uintptr_t offset = uintptr_t(pointer) - uintptr_t(m_FirstPages);
        if (__builtin_expect(offset < m_FirstPagesSize, 1))
        {
            if (const uint8_t entry = m_PageClasses[offset >> 14])
                return entry - 1u;
        }
        return PageWordClass(pointer);
    }
    uint32_t PageWordClass(const void* pointer) const;
    bool FreeOfClass(uint32_t index, void* pointer)
    {
        if (FreeIntoMagazine(index, pointer))
            return true;
        return FreeOfClassSlow(index, pointer);
    }
    void* AllocateFromMagazine(uint32_t index)
    {
        const BucketLastCache& last = t_BucketLastCache;
        if (__builtin_expect(last.serial != m_Serial, 0))
            return nullptr;
        BucketMagazine& magazine = last.cache->Magazines()[index];
        void* block = magazine.current;
        if (__builtin_expect(!block, 0))
            return nullptr;
        magazine.current = TaggedPointer::LoadLink(block);
        const int32_t count = magazine.Count() - 1;
        magazine.SetCount(count);
        magazine.NoteHeld(count);
        UnpoisonMemoryRegion(block, (index + 1) * m_Granularity);
        return block;
    }
    bool FreeIntoMagazine(uint32_t index, void* pointer)
    {
        const BucketLastCache& last = t_BucketLastCache;
        if (__builtin_expect(last.serial == m_Serial, 1))
        {
            BucketMagazine& magazine = last.cache->Magazines()[index];
            const int32_t count = magazine.Count();
            if (__builtin_expect(count < kMagazineSize, 1))
            {
                // A free block keeps only its link; the magazine is this thread's alone.
                PoisonMemoryRegion(static_cast<char*>(pointer) + sizeof(void*),
                                   (index + 1) * m_Granularity - sizeof(void*));
                TaggedPointer::StoreLink(pointer, magazine.current);
                magazine.current = pointer;
                magazine.SetCount(count + 1);
                return true;
            }
        }
        return false;
    }
    __attribute__((noinline)) bool FreeOfClassSlow(uint32_t index, void* pointer);
    __attribute__((noinline)) void* AllocateSlow(uint32_t index);
    bool AddPage(BucketClass& bucket);
    // The next page for the class, its class word written; null when full.
    char* TakePage(BucketClass& bucket);
    // Links up to limit blocks from cursor on (blocks that end before end) and
    // moves cursor past them (null when the page is used up).
    static void* CarveChain(BucketClass& bucket, char*& cursor, char* end, int32_t limit, void*& last,
                            int32_t& taken);
    bool AddLargeBlock();
    bool Grow(BucketClass& bucket);
    BucketThreadCache* CacheAt(int32_t index) const
    {
        return reinterpret_cast<BucketThreadCache*>(m_Caches + size_t(index) * m_CacheStride);
    }
    BucketThreadCache* FindThreadCache();
    __attribute__((noinline)) BucketThreadCache* FindThreadCacheSlow();
    __attribute__((noinline)) BucketThreadCache* ClaimThreadCache();
    // The slow paths, kept out of line so that the fast ones stay short.
    __attribute__((noinline)) void* AllocateShared(BucketClass& bucket);
    __attribute__((noinline)) void* RefillMagazine(BucketClass& bucket, BucketMagazine& magazine);
    __attribute__((noinline)) bool FreeShared(BucketClass& bucket, void* pointer);
    __attribute__((noinline)) bool FreeIntoFullMagazine(BucketClass& bucket, BucketMagazine& magazine,
                                                        void* pointer);
    void FlushMagazines(BucketThreadCache& cache);
    void RaisePeak(BucketClass& bucket, int32_t used);

    uint32_t m_Granularity;
    uint32_t m_Shift;
    uint32_t m_MaxSize;
    uint32_t m_BlockSize;
    BucketBlock* m_Blocks = nullptr;
    // Class index + 1 of every carved page, m_PagesPerBlock per block. The free
    // path reads its class here rather than from the page word, whose cache line
    // it shares with the first blocks of the page, which their owners write.
    uint8_t* m_PageClasses = nullptr;
    uint32_t m_PagesPerBlock = 0;
    // The pages of the first block, whose classes the free path reads from the table.
    const char* m_FirstPages = nullptr;
    uintptr_t m_FirstPagesSize = 0;
    std::atomic<int32_t> m_BlockCount{0};
    // Low 8 bits: index of the current block; bits 8 and up: offset of its next page.
    std::atomic<int32_t> m_PageCursor{0};
    int32_t m_MaxBlocks;
    DynamicArray<BucketClass*> m_Classes{MemoryCategory(68)};
    CriticalSection m_Lock; // serialises adding large blocks
    // kThreadCaches records of m_CacheStride bytes; null when there was no memory.
    char* m_Caches = nullptr;
    uint32_t m_CacheStride = 0;
    std::atomic<int32_t> m_CachesInUse{0}; // records below this index may be owned
    // Unique per allocator for the life of the process, so that a thread's
    // record of an allocator that is gone never matches a new one at the same address.
    uint64_t m_Serial;
    BucketAllocator* m_NextLive = nullptr; // the registry of live allocators
};
