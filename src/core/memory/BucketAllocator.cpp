/*
 * Serves small requests from 16 KiB pages, each cut into blocks of one size, with per-thread
 * magazines in front of lists that threads share. An empty magazine is refilled from the thread's
 * spare, its half-cut page, the depot, the loose blocks and at last a new page, in that order.
 * Frees fill the magazine, then the spare, and then push a full one to the depot. A thread without
 * a record works on the shared lists one block at a time. A locked registry of live allocators
 * lets an ending thread return what it holds, and serials keep stale records from matching.
 */
#include "core/memory/BucketAllocator.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/MemoryPoisoning.h"
#include "core/memory/SystemMemory.h"

#include <algorithm>
#include <cstring>
#include <new>

static constexpr MemoryCategory kBookkeeping = MemoryCategory(5);
// Page offsets are multiples of 16384, so the low bits of the cursor are free for the block index:
// a cursor of 32769 means block 1, offset 32768.
static constexpr int32_t kBlockIndexMask = 255;
static constexpr int32_t kMagazine = BucketAllocator::kMagazineSize;

// Turns the granularity into a shift, 16 into 4. The shift stands in for a division only when the
// granularity is a power of two. Zero is answered apart because __builtin_clz is undefined for it.
static uint32_t FloorLog2(uint32_t value)
{
    return value ? 31 - static_cast<uint32_t>(__builtin_clz(value)) : 0;
}

namespace
{

// A magazine head keeps the rest of its chain in its second word while its
// first word links the depot. Only the thread that holds the head touches it.
// A free block is poisoned past its link, so the second word is opened for
// the time the block heads a magazine.
void* LoadRest(void* head)
{
    void* rest = __atomic_load_n(static_cast<void* const*>(head) + 1, __ATOMIC_RELAXED);
    PoisonMemoryRegion(static_cast<void**>(head) + 1, sizeof(void*));
    return rest;
}

void StoreRest(void* head, void* rest)
{
    UnpoisonMemoryRegion(static_cast<void**>(head) + 1, sizeof(void*));
    __atomic_store_n(static_cast<void**>(head) + 1, rest, __ATOMIC_RELAXED);
}

// A block handed out is all the caller's; a block given back keeps only its link.
void* HandOut(void* block, uint32_t blockSize)
{
    UnpoisonMemoryRegion(block, blockSize);
    return block;
}

void PoisonPastLink(void* block, uint32_t blockSize)
{
    PoisonMemoryRegion(static_cast<char*>(block) + sizeof(void*), blockSize - sizeof(void*));
}

// Walks the links to the end, so the chain must be null-terminated, not empty, and held by the
// caller alone. For a magazine that is at most 64 blocks.
void* LastOfChain(void* block)
{
    while (void* next = TaggedPointer::LoadLink(block))
        block = next;
    return block;
}

// The calling thread's records, one per allocator it uses. Trivial, so that
// reaching them costs no initialisation check.
struct ThreadCacheSlot
{
    // Zero marks an empty slot.
    uint64_t serial;
    // Compared with the live allocators but not followed, since the allocator may be gone.
    BucketAllocator* owner;
    BucketThreadCache* cache;
};
// A thread that already holds records in eight live allocators uses the shared lists of a ninth.
constexpr int kThreadCacheSlots = 8;
thread_local ThreadCacheSlot t_CacheSlots[kThreadCacheSlots];
// An allocator whose cache table was full for this thread: do not search again.
thread_local uint64_t t_Uncached = 0;


// Armed when the thread takes its first record, so that its magazines go back as it ends.
struct ThreadCacheRelease
{
    bool armed = false;
    ~ThreadCacheRelease()
    {
        if (armed)
            BucketAllocator::ReleaseLeavingThread();
    }
};
thread_local ThreadCacheRelease t_CacheRelease;

// Starts at 1 because 0 stands for no allocator in the slots, in the last-used record and in
// t_Uncached.
std::atomic<uint64_t> g_NextSerial{1};
BucketAllocator* g_LiveAllocators = nullptr; // guarded by RegistryLock

// Never destroyed: threads may still end after static destruction has begun.
CriticalSection& RegistryLock()
{
    alignas(CriticalSection) static char storage[sizeof(CriticalSection)];
    // Built in raw storage and reached through a pointer, so no destructor is registered for it;
    // the static initialisation itself is thread-safe.
    static CriticalSection* lock = new (storage) CriticalSection();
    return *lock;
}

} // namespace

// Builds the classes, the block and page tables and the thread records, then takes the first large
// block and joins the registry. Only the thread records are optional: if one of the others is
// missing, a maximum size and block count of 0 turn requests away.
BucketAllocator::BucketAllocator(const char* name, uint32_t granularity, uint32_t classCount, uint32_t blockSize,
                                 int32_t maxBlocks)
    : BaseAllocator(name), m_Granularity(granularity), m_Shift(FloorLog2(granularity)),
      m_MaxSize(granularity * classCount), m_BlockSize(blockSize),
      // The cursor keeps the block index in 8 bits.
      m_MaxBlocks(std::clamp(maxBlocks, 0, kBlockIndexMask + 1)),
      m_Serial(g_NextSerial.fetch_add(1, std::memory_order_relaxed))
{
    bool complete = m_Classes.Reserve(classCount);
    for (uint32_t i = 0; complete && i < classCount; ++i)
    {
        void* memory = AllocateTaggedWithFlags(sizeof(BucketClass), alignof(BucketClass), kBookkeeping,
                                               kAllocateNullOnFailure, __FILE__, __LINE__);
        if (!memory)
        {
            complete = false;
            break;
        }
        BucketClass* bucket = new (memory) BucketClass();
        bucket->blockSize = granularity * (i + 1);
        // Rounding to 16 keeps every block aligned: a 24-byte class steps by 32. It also leaves
        // even an 8-byte block room for the two words a depot head needs.
        bucket->stride = (bucket->blockSize + 15) & ~15u;
        m_Classes.PushBack(bucket);
    }
    if (m_MaxBlocks > 0)
        m_Blocks = static_cast<BucketBlock*>(AllocateTaggedWithFlags(
            sizeof(BucketBlock) * uint32_t(m_MaxBlocks), 16, kBookkeeping, kAllocateNullOnFailure, __FILE__,
            __LINE__));
    m_PagesPerBlock = blockSize / kPageSize;
    if (m_MaxBlocks > 0 && m_PagesPerBlock > 0)
    {
        // One byte per page of every block the allocator may ever add: 4 blocks of 64 pages take
        // 256 bytes.
        m_PageClasses = static_cast<uint8_t*>(AllocateTaggedWithFlags(uint32_t(m_MaxBlocks) * m_PagesPerBlock, 16,
                                                                      kBookkeeping, kAllocateNullOnFailure,
                                                                      __FILE__, __LINE__));
        // Zero means that the page is not carved yet, which is why the entries hold class index +
        // 1.
        if (m_PageClasses)
            std::memset(m_PageClasses, 0, size_t(m_MaxBlocks) * m_PagesPerBlock);
    }
    if (!complete || !m_Blocks || (m_PagesPerBlock > 0 && !m_PageClasses))
    {
        // Without all its records the allocator serves nothing; its callers fall back to their heaps.
        LogMessage("BucketAllocator: no memory for its size classes; small blocks go to the heaps", 0, __FILE__,
                   __LINE__, 0x11);
        m_MaxSize = 0;
        m_MaxBlocks = 0;
    }
    else
    {
        // Without the table every thread uses the shared lists, which is slower but complete.
        // Records start on 128-byte boundaries: the processor fetches cache lines
        // in pairs, and a pair shared by two threads' records would pass between
        // their cores on every call.
        const uint32_t stride =
            (uint32_t(sizeof(BucketThreadCache) + classCount * sizeof(BucketMagazine)) + 127) & ~127u;
        // With ten classes and 48-byte magazines a record needs 64 + 480 = 544 bytes, and the
        // stride becomes 640.
        m_Caches = static_cast<char*>(AllocateTaggedWithFlags(stride * uint32_t(kThreadCaches), 128, kBookkeeping,
                                                              kAllocateNullOnFailure, __FILE__, __LINE__));
        if (m_Caches)
        {
            m_CacheStride = stride;
            for (int32_t i = 0; i < kThreadCaches; ++i)
            {
                BucketThreadCache* cache = new (CacheAt(i)) BucketThreadCache();
                for (uint32_t c = 0; c < classCount; ++c)
                    new (&cache->Magazines()[c]) BucketMagazine();
            }
        }
    }
    // Without a first block no class can ever get a page, so growth is switched off at once and
    // requests fail without taking a lock.
    if (!AddLargeBlock())
    {
        for (BucketClass* bucket : m_Classes)
            bucket->canGrow.store(0);
    }
    ScopedLock held(RegistryLock());
    m_NextLive = g_LiveAllocators;
    g_LiveAllocators = this;
}

// No other thread may still be using the allocator. Magazines are not flushed, because the large
// blocks go back whole with everything in them. Records that other threads keep of this allocator
// do no harm: its serial is not given out again.
BucketAllocator::~BucketAllocator()
{
    {
        // Once unlinked, no leaving thread flushes into this allocator.
        ScopedLock held(RegistryLock());
        // Walks the links rather than the allocators, so that removing the first one needs no
        // special case.
        for (BucketAllocator** link = &g_LiveAllocators; *link; link = &(*link)->m_NextLive)
        {
            if (*link == this)
            {
                *link = m_NextLive;
                break;
            }
        }
    }
    // Only the calling thread's slots can be reached from here.
    for (ThreadCacheSlot& slot : t_CacheSlots)
    {
        if (slot.serial == m_Serial)
            slot = ThreadCacheSlot{};
    }
    if (t_Uncached == m_Serial)
        t_Uncached = 0;
    for (BucketClass* bucket : m_Classes)
    {
        bucket->~BucketClass();
        FreeTagged(bucket, kBookkeeping);
    }
    m_Classes.Free();
    // Each block is freed by its begin, the address the system returned, and not by its rounded
    // first page.
    const int32_t blocks = m_BlockCount.load();
    for (int32_t i = 0; i < blocks; ++i)
        SystemFree(m_Blocks[i].begin);
    FreeTagged(m_Blocks, kBookkeeping);
    if (m_PageClasses)
        FreeTagged(m_PageClasses, kBookkeeping);
    if (m_Caches)
        FreeTagged(m_Caches, kBookkeeping);
}

// Rounds down to the page start and reads the block size stored there. This works for a pointer
// anywhere in a carved page, and it is why pages must start on 16 KiB boundaries.
uint32_t BucketAllocator::PageWord(const void* pointer)
{
    const uintptr_t page = reinterpret_cast<uintptr_t>(pointer) & ~uintptr_t(kPageMask);
    return *reinterpret_cast<const uint32_t*>(page);
}

// Appends one block and points the cursor at its first page. Callers hold m_Lock, except the
// constructor, because the index is read and stored in separate steps.
bool BucketAllocator::AddLargeBlock()
{
    if (m_BlockCount.load() >= m_MaxBlocks || m_BlockSize < kPageSize)
        return false;
    char* memory = static_cast<char*>(SystemAllocate(m_BlockSize));
    if (!memory)
        return false;
    const int32_t index = m_BlockCount.load();
    BucketBlock& block = m_Blocks[index];
    block.begin = memory;
    block.end = memory + m_BlockSize;
    // A block at 0x11000 gets its first page at 0x14000; the bytes before that are not used.
    block.firstPage = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(memory) + kPageMask) & ~uintptr_t(kPageMask));
    if (index == 0)
    {
        // Added by the constructor, before any other thread can see the allocator.
        m_FirstPages = block.firstPage;
        // The smaller of the two keeps the inline paths both inside the block and inside its part
        // of the page table.
        m_FirstPagesSize = std::min<uintptr_t>(uintptr_t(m_PagesPerBlock) * kPageSize,
                                               uintptr_t(block.end - block.firstPage));
    }
    // Counted before the cursor points into it, so that a block handed out from the
    // new pages is already inside the ownership range when someone frees it.
    m_BlockCount.store(index + 1, std::memory_order_release);
    // Replaces the index and puts the offset back to 0 in one step, so no thread sees the new
    // block with the old offset.
    m_PageCursor.exchange(index);
    return true;
}

// Claims a page with one atomic add and takes m_Lock only when the current block has run out.
// Writes the block size into the page word and the class into the page table before any block of
// the page can be handed out.
char* BucketAllocator::TakePage(BucketClass& bucket)
{
    for (;;)
    {
        // Each thread gets a different old value, and with it a page of its own.
        const int32_t old = m_PageCursor.fetch_add(int32_t(kPageSize));
        const int32_t next = old + int32_t(kPageSize);
        // The strict comparison gives up the last page, which may not fit after the first was
        // rounded up. A 65536-byte block yields offsets 0, 16384 and 32768; at 49152 the next
        // offset is 65536 and the block counts as exhausted.
        if (uint32_t(next) < m_BlockSize)
        {
            char* page = m_Blocks[old & kBlockIndexMask].firstPage + (old & ~kBlockIndexMask);
            bucket.pagesAdded.fetch_add(1);
            *reinterpret_cast<uint32_t*>(page) = bucket.blockSize;
            // Nobody owns the page past its header until its blocks are carved.
            PoisonMemoryRegion(page + kPageHeader, kPageSize - kPageHeader);
            // Shifting by 14 drops the block index and leaves the page number. With 64 pages per
            // block, cursor 32769 gives entry 1 * 64 + 2 = 66. A 48-byte class at granularity 16
            // is stored as (47 >> 4) + 1 = 3.
            m_PageClasses[uint32_t(old & kBlockIndexMask) * m_PagesPerBlock + (uint32_t(old) >> 14)] =
                uint8_t(((bucket.blockSize - 1) >> m_Shift) + 1);
            return page;
        }
        // The current block is exhausted: add one unless another thread already did.
        ScopedLock held(m_Lock);
        // If the index has changed, another thread added a block while this one waited, and the
        // loop simply tries again there.
        if ((m_PageCursor.load() & kBlockIndexMask) == (old & kBlockIndexMask) && !AddLargeBlock())
        {
            // Nothing sets the flag back to 1, so from here on the class lives on the blocks it
            // has.
            int32_t growing = 1;
            bucket.canGrow.compare_exchange_strong(growing, 0);
            return nullptr;
        }
    }
}

// Opens only the link word of each block, since the rest stays poisoned until the block is handed
// out. The chain ends in null and is private to the caller until it is pushed.
void* BucketAllocator::CarveChain(BucketClass& bucket, char*& cursor, char* end, int32_t limit, void*& last,
                                  int32_t& taken)
{
    char* first = cursor;
    taken = 0;
    char* block = cursor;
    // Tests the block's size and not its stride, so the padding of the last block may reach past
    // the end.
    for (; taken < limit && block + bucket.blockSize <= end; block += bucket.stride, ++taken)
    {
        UnpoisonMemoryRegion(block, sizeof(void*));
        if (taken > 0)
            TaggedPointer::StoreLink(last, block);
        last = block;
    }
    if (taken > 0)
    {
        TaggedPointer::StoreLink(last, nullptr);
        bucket.carvedBlocks.fetch_add(taken, std::memory_order_relaxed);
    }
    // Null tells the owner of a half-cut page that nothing more can be cut from it.
    cursor = block + bucket.blockSize <= end ? block : nullptr;
    return taken > 0 ? first : nullptr;
}

// Serves threads that work on the shared lists, so it cuts the whole page at once. The caller
// holds the class lock.
bool BucketAllocator::AddPage(BucketClass& bucket)
{
    char* page = TakePage(bucket);
    if (!page)
        return false;
    // Link the page's blocks into one chain and push it in one step.
    char* cursor = page + kPageHeader;
    void* last = nullptr;
    int32_t taken = 0;
    void* first = CarveChain(bucket, cursor, page + kPageSize, INT32_MAX, last, taken);
    bucket.freeList.PushChain(first, last);
    return true;
}

// Finds the large block around the pointer, then reads the class from the page table. False means
// that the pointer lies outside every block, and index is then left unset.
bool BucketAllocator::FindClass(const void* pointer, uint32_t& index) const
{
    const char* address = static_cast<const char*>(pointer);
    // Pairs with the release store in AddLargeBlock: a block that is counted here has its bounds
    // filled in.
    const int32_t blocks = m_BlockCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < blocks; ++i)
    {
        const BucketBlock& block = m_Blocks[i];
        if (address < block.begin || address >= block.end)
            continue;
        // A pointer before the first page gets a number that fails the range test below.
        const uint32_t page = address >= block.firstPage ? uint32_t((address - block.firstPage) >> 14) : ~0u;
        if (page < m_PagesPerBlock)
        {
            if (const uint8_t entry = m_PageClasses[uint32_t(i) * m_PagesPerBlock + page])
            {
                index = entry - 1u;
                return true;
            }
        }
        index = (PageWord(pointer) - 1) >> m_Shift;
        return true;
    }
    return false;
}

// True means that it is worth looking at the lists again, not that a block is waiting: other
// threads may have emptied them, or a magazine may have taken the new page. The caller therefore
// loops.
bool BucketAllocator::Grow(BucketClass& bucket)
{
    if (bucket.canGrow.load() == 0)
        return false;
    // Read before the lock is taken; read afterwards, it could not show a page added during the
    // wait.
    const int32_t seen = bucket.pagesAdded.load();
    ScopedLock held(bucket.lock);
    // Another thread may have added a page while this one waited for the lock.
    return bucket.pagesAdded.load() != seen || AddPage(bucket);
}

// A failed exchange reloads peak, so the loop ends as soon as this value is stored or another
// thread has stored one at least as high.
void BucketAllocator::RaisePeak(BucketClass& bucket, int32_t used)
{
    int32_t peak = bucket.peakUsed.load(std::memory_order_relaxed);
    while (peak < used && !bucket.peakUsed.compare_exchange_weak(peak, used))
    {
    }
}

// Null sends the caller to the shared lists.
inline BucketThreadCache* BucketAllocator::FindThreadCache()
{
    const BucketLastCache& last = t_BucketLastCache;
    if (__builtin_expect(last.serial == m_Serial, 1))
        return last.cache;
    return FindThreadCacheSlow();
}

BucketThreadCache* BucketAllocator::FindThreadCacheSlow()
{
    // Reached when the thread last used another allocator; a hit makes this one the last used, so
    // that the inline paths work again.
    for (const ThreadCacheSlot& slot : t_CacheSlots)
    {
        if (slot.serial == m_Serial)
        {
            t_BucketLastCache = BucketLastCache{m_Serial, slot.cache};
            return slot.cache;
        }
    }
    BucketThreadCache* cache = ClaimThreadCache();
    if (cache)
        t_BucketLastCache = BucketLastCache{m_Serial, cache};
    return cache;
}

// Needs both a free slot in this thread and an unowned record in the table. Failing either, it
// notes the serial so that later calls give up at once.
BucketThreadCache* BucketAllocator::ClaimThreadCache()
{
    if (!m_Caches || t_Uncached == m_Serial)
        return nullptr;
    ThreadCacheSlot* free = nullptr;
    for (ThreadCacheSlot& slot : t_CacheSlots)
    {
        if (!slot.cache)
        {
            free = &slot;
            break;
        }
    }
    if (!free)
    {
        // Slots of allocators that are gone can be reused.
        ScopedLock held(RegistryLock());
        for (ThreadCacheSlot& slot : t_CacheSlots)
        {
            bool live = false;
            // Both address and serial must match, because a new allocator may stand where an old
            // one stood. The registry lock keeps the list from changing during the walk.
            for (BucketAllocator* allocator = g_LiveAllocators; allocator && !live;
                 allocator = allocator->m_NextLive)
                live = allocator == slot.owner && allocator->m_Serial == slot.serial;
            if (!live)
            {
                slot = ThreadCacheSlot{};
                free = &slot;
                break;
            }
        }
    }
    for (int32_t i = 0; free && i < kThreadCaches; ++i)
    {
        BucketThreadCache* cache = CacheAt(i);
        int32_t unowned = 0;
        // The plain load skips owned records without a costly exchange. The acquire pairs with the
        // release at the end of FlushMagazines, so the new owner sees the emptied magazines.
        if (cache->owner.load(std::memory_order_relaxed) != 0 ||
            !cache->owner.compare_exchange_strong(unowned, 1, std::memory_order_acquire))
            continue;
        // Statistics read only records below this mark: claiming record 4 raises it to at least 5.
        // It does not fall when records are released, since a lower one may leave before a higher
        // one.
        int32_t inUse = m_CachesInUse.load();
        while (inUse < i + 1 && !m_CachesInUse.compare_exchange_weak(inUse, i + 1))
        {
        }
        *free = ThreadCacheSlot{m_Serial, this, cache};
        // Using the thread-local object is also what gets its destructor run when the thread ends.
        t_CacheRelease.armed = true;
        return cache;
    }
    t_Uncached = m_Serial;
    return nullptr;
}

// Takes one block for a thread without a record, loose blocks first so that full magazines stay
// whole for threads that can use them.
void* BucketAllocator::AllocateShared(BucketClass& bucket)
{
    void* block;
    for (;;)
    {
        if ((block = bucket.freeList.Pop()))
            break;
        if (void* head = bucket.depot.Pop())
        {
            // Keep one block and leave the rest of the magazine loose.
            if (void* rest = LoadRest(head))
                bucket.freeList.PushChain(rest, LastOfChain(rest));
            block = head;
            break;
        }
        if (!Grow(bucket))
            return nullptr;
    }
    bucket.usedCount.fetch_add(1);
    // sharedLive rather than usedCount feeds this peak, as usedCount also contains blocks lying in
    // other threads' magazines.
    RaisePeak(bucket, bucket.sharedLive.fetch_add(1) + 1);
    return HandOut(block, bucket.blockSize);
}

// Called with an empty current magazine. Each source leaves a null-terminated chain in current and
// its length in count; the first block is then handed out. Blocks from outside the record raise
// usedCount and base alike, while the spare raises only base because usedCount still includes it.
void* BucketAllocator::RefillMagazine(BucketClass& bucket, BucketMagazine& magazine)
{
    int32_t count;
    for (;;)
    {
        if (void* spare = magazine.Spare())
        {
            magazine.current = spare;
            magazine.SetSpare(nullptr);
            count = kMagazine;
            magazine.AddToBase(kMagazine); // no longer held back as a spare
            break;
        }
        if (magazine.carve)
        {
            // The rest of the page this thread carved last: its blocks stay
            // together, away from other threads' blocks.
            void* last = nullptr;
            magazine.current = CarveChain(bucket, magazine.carve, magazine.carveEnd, kMagazine, last, count);
            bucket.usedCount.fetch_add(count);
            magazine.AddToBase(count);
            break;
        }
        if (void* head = bucket.depot.Pop())
        {
            // The first word held the depot's link; it must lead to the rest of the magazine
            // before the head can serve as an ordinary first block.
            TaggedPointer::StoreLink(head, LoadRest(head));
            magazine.current = head;
            count = kMagazine;
            bucket.usedCount.fetch_add(kMagazine);
            magazine.AddToBase(kMagazine);
            break;
        }
        if (void* first = bucket.freeList.Pop())
        {
            void* last = first;
            count = 1;
            while (count < kMagazine)
            {
                void* next = bucket.freeList.Pop();
                if (!next)
                    break;
                TaggedPointer::StoreLink(last, next);
                last = next;
                ++count;
            }
            // The last block may still carry its link from the shared list, and following it would
            // hand out a block that is not ours.
            TaggedPointer::StoreLink(last, nullptr);
            magazine.current = first;
            bucket.usedCount.fetch_add(count);
            magazine.AddToBase(count);
            break;
        }
        if (bucket.canGrow.load() == 0)
            return nullptr;
        char* page;
        {
            ScopedLock held(bucket.lock);
            page = TakePage(bucket);
        }
        if (!page)
            return nullptr;
        // The loop then cuts the first magazine from this page in the branch above. The remainder
        // stays with this thread.
        magazine.carve = page + kPageHeader;
        magazine.carveEnd = page + kPageSize;
    }
    void* block = magazine.current;
    magazine.current = TaggedPointer::LoadLink(block);
    magazine.SetCount(count - 1);
    // With base 64 and 63 blocks left, the thread holds 1, which becomes its mark if it is the
    // highest so far.
    magazine.NoteHeld(count - 1);
    return HandOut(block, bucket.blockSize);
}

// Repeats the steps of the inline path, because that path also gives up when the thread last used
// another allocator, although its magazine here may have blocks.
void* BucketAllocator::AllocateSlow(uint32_t index)
{
    BucketThreadCache* cache = FindThreadCache();
    if (__builtin_expect(!cache, 0))
        return AllocateShared(*m_Classes[index]);
    BucketMagazine& magazine = cache->Magazines()[index];
    void* block = magazine.current;
    if (__builtin_expect(!block, 0))
        return RefillMagazine(*m_Classes[index], magazine);
    magazine.current = TaggedPointer::LoadLink(block);
    const int32_t count = magazine.Count() - 1;
    magazine.SetCount(count);
    magazine.NoteHeld(count);
    return HandOut(block, (index + 1) * m_Granularity);
}

// The block may have been taken by a thread with a record, so sharedLive can fall below 0; that
// thread's own count stays higher by the same amount.
bool BucketAllocator::FreeShared(BucketClass& bucket, void* pointer)
{
    bucket.freeList.Push(pointer);
    bucket.usedCount.fetch_sub(1);
    bucket.sharedLive.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

// Makes the full magazine the spare and starts a new one with this block. With base 64 and count
// 64 the thread holds 0; afterwards base is 0 and count 1, so it holds -1, as it should after
// freeing a block that another thread took.
bool BucketAllocator::FreeIntoFullMagazine(BucketClass& bucket, BucketMagazine& magazine, void* pointer)
{
    if (void* full = magazine.Spare())
    {
        // Returned: neither held back as a spare nor taken any more, so base stays.
        StoreRest(full, TaggedPointer::LoadLink(full));
        // The rest of the chain had to move to the second word first, because the push uses the
        // first word for the depot's link.
        bucket.depot.Push(full);
        bucket.usedCount.fetch_sub(kMagazine);
    }
    magazine.SetSpare(magazine.current);
    magazine.AddToBase(-kMagazine);
    TaggedPointer::StoreLink(pointer, nullptr);
    magazine.current = pointer;
    magazine.SetCount(1);
    return true;
}

// Takes over when the magazine is full or the record is not the one used last. Nothing has been
// done to the block by then, so it is poisoned here.
bool BucketAllocator::FreeOfClassSlow(uint32_t index, void* pointer)
{
    // Before the block joins any list: from there another thread may take it.
    PoisonPastLink(pointer, (index + 1) * m_Granularity);
    BucketThreadCache* cache = FindThreadCache();
    if (__builtin_expect(!cache, 0))
        return FreeShared(*m_Classes[index], pointer);
    BucketMagazine& magazine = cache->Magazines()[index];
    const int32_t count = magazine.Count();
    if (__builtin_expect(count == kMagazine, 0))
        return FreeIntoFullMagazine(*m_Classes[index], magazine, pointer);
    TaggedPointer::StoreLink(pointer, magazine.current);
    magazine.current = pointer;
    magazine.SetCount(count + 1);
    return true;
}

uint32_t BucketAllocator::PageWordClass(const void* pointer) const
{
    // At granularity 16 a page word of 48 gives 47 >> 4 = 2, the third class.
    return (PageWord(pointer) - 1) >> m_Shift;
}

// Empties the record into the shared lists and gives it up. Only the thread that owns it may call
// this, as current and the carve pointers are not atomic.
void BucketAllocator::FlushMagazines(BucketThreadCache& cache)
{
    const uint32_t classCount = m_Classes.size();
    for (uint32_t c = 0; c < classCount; ++c)
    {
        BucketMagazine& magazine = cache.Magazines()[c];
        BucketClass& bucket = *m_Classes[c];
        if (void* full = magazine.Spare())
        {
            StoreRest(full, TaggedPointer::LoadLink(full));
            bucket.depot.Push(full);
            bucket.usedCount.fetch_sub(kMagazine);
        }
        if (magazine.current)
        {
            // A partly filled magazine goes back as loose blocks, since the depot takes only full
            // ones and RefillMagazine counts on 64.
            bucket.freeList.PushChain(magazine.current, LastOfChain(magazine.current));
            bucket.usedCount.fetch_sub(magazine.Count());
        }
        if (magazine.carve)
        {
            // Never handed out, so never counted.
            void* last = nullptr;
            int32_t taken = 0;
            if (void* first = CarveChain(bucket, magazine.carve, magazine.carveEnd, INT32_MAX, last, taken))
                bucket.freeList.PushChain(first, last);
        }
        magazine.carve = nullptr;
        magazine.carveEnd = nullptr;
        magazine.current = nullptr;
        magazine.SetSpare(nullptr);
        magazine.SetCount(0);
        // The mark joins the retired sum before it leaves the record, so that a
        // reader in between counts it twice rather than not at all.
        bucket.retiredPeak.fetch_add(magazine.high.load(std::memory_order_relaxed), std::memory_order_relaxed);
        magazine.high.store(0, std::memory_order_release);
        magazine.base.store(0, std::memory_order_relaxed);
    }
    // Must come last: from this store on another thread may claim the record.
    cache.owner.store(0, std::memory_order_release);
}

// The last-used record is forgotten first, because the inline paths would otherwise go on using a
// record that another thread may own. Clearing t_Uncached lets the thread look for a record again.
void BucketAllocator::ThreadCleanup()
{
    if (t_BucketLastCache.serial == m_Serial)
        t_BucketLastCache = BucketLastCache{};
    for (ThreadCacheSlot& slot : t_CacheSlots)
    {
        if (slot.serial == m_Serial)
        {
            FlushMagazines(*slot.cache);
            slot = ThreadCacheSlot{};
        }
    }
    if (t_Uncached == m_Serial)
        t_Uncached = 0;
}

void BucketAllocator::ReleaseLeavingThread()
{
    t_BucketLastCache = BucketLastCache{};
    // Held through the flushes: the destructor needs the same lock to unlink, so an allocator
    // found in the list stays alive until its magazines are back.
    ScopedLock held(RegistryLock());
    for (ThreadCacheSlot& slot : t_CacheSlots)
    {
        if (!slot.cache)
            continue;
        for (BucketAllocator* allocator = g_LiveAllocators; allocator; allocator = allocator->m_NextLive)
        {
            if (allocator == slot.owner && allocator->m_Serial == slot.serial)
            {
                allocator->FlushMagazines(*slot.cache);
                break;
            }
        }
        // Cleared even when no live allocator matched, as the record then went with its allocator.
        slot = ThreadCacheSlot{};
    }
}

bool BucketAllocator::TryDeallocate(void* pointer)
{
    uint32_t index;
    return FindClass(pointer, index) && FreeOfClass(index, pointer);
}

bool BucketAllocator::Contains(const void* pointer)
{
    const char* address = static_cast<const char*>(pointer);
    const int32_t blocks = m_BlockCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < blocks; ++i)
    {
        if (address >= m_Blocks[i].begin && address < m_Blocks[i].end)
            return true;
    }
    return false;
}

// Gives the size of the class, not of the request: 40 bytes at granularity 16 report 48.
uint32_t BucketAllocator::GetPtrSize(const void* pointer)
{
    return Contains(pointer) ? PageWord(pointer) : 0;
}

// The pointer must be null or one of this allocator's blocks, since its page word is read without
// a check. Size 0 frees the block and returns null.
void* BucketAllocator::Reallocate(void* pointer, uint32_t size, uint32_t alignment)
{
    if (!pointer)
        return Allocate(size, alignment);
    if (size == 0)
    {
        Deallocate(pointer);
        return nullptr;
    }
    const uint32_t oldSize = PageWord(pointer);
    // The block stays in place while its class is large enough, so shrinking from 48 bytes to 20
    // moves nothing.
    if (oldSize >= size)
        return pointer;
    void* moved = Allocate(size, alignment);
    // Also the result when the new size is beyond the largest class; the old block has not been
    // touched.
    if (!moved)
        return nullptr;
    std::memcpy(moved, pointer, oldSize);
    Deallocate(pointer);
    return moved;
}

// With usedCount 192 and one record holding 30 blocks and a full spare, callers hold 192 - 94 =
// 98. The uncut part of a page appears in neither number.
int32_t BucketAllocator::GetUsedBlocks(uint32_t classIndex) const
{
    int32_t used = m_Classes[classIndex]->usedCount.load(std::memory_order_acquire);
    const int32_t records = m_CachesInUse.load(std::memory_order_acquire);
    for (int32_t i = 0; i < records; ++i)
    {
        const BucketMagazine& magazine = CacheAt(i)->Magazines()[classIndex];
        used -= magazine.Count() + (magazine.Spare() ? kMagazine : 0);
    }
    // Threads exchanging meanwhile can make the difference briefly negative.
    return std::max(used, 0);
}

// Marks of 40 in a record, 30 retired and 5 shared add up to 75; if only 64 blocks were ever
// carved, the answer is 64.
int32_t BucketAllocator::GetPeakBlocks(uint32_t classIndex) const
{
    const BucketClass& bucket = *m_Classes[classIndex];
    // The records before the retired sum: a mark moves from a record into the
    // sum, never the other way (FlushMagazines).
    int64_t marks = 0;
    const int32_t records = m_CachesInUse.load(std::memory_order_acquire);
    for (int32_t i = 0; i < records; ++i)
        marks += CacheAt(i)->Magazines()[classIndex].high.load(std::memory_order_acquire);
    marks += bucket.retiredPeak.load(std::memory_order_acquire);
    marks += bucket.peakUsed.load(std::memory_order_relaxed);
    return int32_t(std::min<int64_t>(marks, bucket.carvedBlocks.load(std::memory_order_acquire)));
}

// Worked out on demand from the class counters, so the allocation paths keep no byte total. It
// counts whole blocks, including what callers did not ask for.
uint32_t BucketAllocator::GetAllocatedMemorySize() const
{
    uint32_t total = 0;
    for (uint32_t c = 0; c < m_Classes.size(); ++c)
        total += uint32_t(GetUsedBlocks(c)) * m_Classes[c]->blockSize;
    return total;
}

// Classes may peak at different times: 100 blocks of 16 bytes and later 100 of 32 give 4800, even
// if the two were never held together.
uint32_t BucketAllocator::GetPeakAllocatedMemorySize() const
{
    uint32_t total = 0;
    for (uint32_t c = 0; c < m_Classes.size(); ++c)
        total += uint32_t(GetPeakBlocks(c)) * m_Classes[c]->blockSize;
    return total;
}

// Counts large blocks in full, with the pages not yet carved and the bytes lost to rounding.
uint32_t BucketAllocator::GetReservedMemorySize() const
{
    return uint32_t(m_BlockCount.load()) * m_BlockSize;
}
