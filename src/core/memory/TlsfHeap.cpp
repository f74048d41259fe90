#include "core/memory/TlsfHeap.h"

#include "core/memory/MemoryPoisoning.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace
{
constexpr uint32_t kAlignSize = 4;
constexpr uint32_t kSecondLevelLog2 = 5;
constexpr uint32_t kSecondLevelCount = 1u << kSecondLevelLog2;
constexpr uint32_t kSmallBlockSize = 128;
constexpr uint32_t kFirstLevelCount = 24;
constexpr uint32_t kMaxBlockSize = 1u << 30;

constexpr uint32_t kFreeBit = 1;
constexpr uint32_t kPrevFreeBit = 2;
constexpr uint32_t kFlagBits = kFreeBit | kPrevFreeBit;
static_assert(kFlagBits == 3, "BlockSize in the header masks the same bits");

// A used block costs only its size word; the back link lives in the previous
// block's last word and the free links in the user area of a free block.
constexpr uint32_t kBlockOverhead = 4;
constexpr uint32_t kUserOffset = 8;
constexpr uint32_t kMinBlockSize = 12;
// A whole header: the smallest remainder worth splitting off as a free block.
constexpr uint32_t kHeaderSize = 16;

struct BlockHeader
{
    uint32_t prevPhysical;
    uint32_t size;
    uint32_t nextFree;
    uint32_t prevFree;
};
static_assert(offsetof(BlockHeader, size) + sizeof(uint32_t) == kUserOffset,
              "the size word sits just before the user pointer");

// Free links are offsets from the area's start; offset 0 is the null block that
// ends every list. Its two leading words are never read as a block, so the first
// one keeps the offset of the sentinel for the checker. A list head is meaningful
// only while its second-level bit is set: a new heap clears the bitmaps and leaves
// the 3 KiB of heads as they are, so that building a pool costs next to nothing.
struct ControlBlock
{
    BlockHeader nullBlock;
    uint32_t firstLevelBitmap;
    uint32_t secondLevelBitmaps[kFirstLevelCount];
    uint32_t heads[kFirstLevelCount][kSecondLevelCount];
};
static_assert(sizeof(ControlBlock) == TlsfHeap::kControlBlockSize);

constexpr uint32_t kFirstBlockOffset = TlsfHeap::kControlBlockSize - kBlockOverhead;
constexpr uint32_t kPoolOverhead = TlsfHeap::kControlBlockSize + 2 * kBlockOverhead;
static_assert(TlsfHeap::kMinimumAreaSize == kPoolOverhead + kMinBlockSize);
static_assert(TlsfHeap::kMaximumAreaSize == kPoolOverhead + kMaxBlockSize);

inline uint32_t SizeOf(const BlockHeader* block)
{
    return block->size & ~kFlagBits;
}

inline bool IsFree(const BlockHeader* block)
{
    return (block->size & kFreeBit) != 0;
}

inline bool IsPrevFree(const BlockHeader* block)
{
    return (block->size & kPrevFreeBit) != 0;
}

inline BlockHeader* HeaderOf(const void* pointer)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(pointer)) - kUserOffset);
}

inline void* UserPointer(BlockHeader* block)
{
    return reinterpret_cast<char*>(block) + kUserOffset;
}

inline BlockHeader* NextPhysical(BlockHeader* block)
{
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(block) + kUserOffset + SizeOf(block) -
                                          kBlockOverhead);
}

// A free block's bytes between its two free links and the back link in its last word belong to nobody.
inline void PoisonFreeInterior(BlockHeader* block)
{
    const char* start = reinterpret_cast<char*>(block) + kHeaderSize;
    const char* end = static_cast<char*>(UserPointer(block)) + SizeOf(block) - kBlockOverhead;
    if (end > start)
        PoisonMemoryRegion(start, size_t(end - start));
}

// A block leaving the free lists: whoever takes it (a caller, a merge, a split) may use all of it.
inline void UnpoisonBlock(BlockHeader* block)
{
    UnpoisonMemoryRegion(UserPointer(block), SizeOf(block));
}

inline uint64_t AlignUp(uint64_t value, uint32_t alignment)
{
    if ((alignment & (alignment - 1)) == 0)
        return (value + alignment - 1) & ~uint64_t(alignment - 1);
    return (value + alignment - 1) / alignment * alignment;
}

// 0 for a request the heap cannot serve at all.
inline uint32_t AdjustRequestSize(uint32_t size)
{
    if (size == 0 || size >= kMaxBlockSize)
        return 0;
    uint32_t adjusted = (size + kAlignSize - 1) & ~(kAlignSize - 1);
    return adjusted < kMinBlockSize ? kMinBlockSize : adjusted;
}

// A block's user pointer and the next block's lie its size plus one size word
// apart. An aligned request's block is sized so that this distance is a multiple
// of the alignment (up to 16), so the block behind it, and the tail split off it,
// start on the same boundary and the next aligned request finds its pointer
// aligned without carving a gap block; a heap whose requests all come aligned
// (as the memory manager's do, at 16 or more) keeps every block in that phase.
inline uint32_t PhaseStep(uint32_t alignment)
{
    if (alignment <= kAlignSize || alignment % kAlignSize != 0)
        return kAlignSize;
    uint32_t step = alignment & -alignment;
    return step < kHeaderSize ? step : kHeaderSize;
}

// The adjusted size rounded up to the block phase of the alignment; 0 as above.
inline uint32_t AdjustAlignedRequestSize(uint32_t size, uint32_t alignment)
{
    uint32_t adjusted = AdjustRequestSize(size);
    uint32_t step = PhaseStep(alignment);
    if (adjusted == 0 || step == kAlignSize)
        return adjusted;
    uint32_t phased = ((adjusted + kBlockOverhead + step - 1) & ~(step - 1)) - kBlockOverhead;
    return phased < kMaxBlockSize ? phased : 0;
}

// Alignments up to 4 need nothing; larger ones must keep headers on 4-byte boundaries.
inline bool IsUsableAlignment(uint32_t alignment)
{
    return alignment <= kAlignSize || alignment % kAlignSize == 0;
}

inline void MapInsert(uint32_t size, uint32_t& fl, uint32_t& sl)
{
    if (size < kSmallBlockSize)
    {
        fl = 0;
        sl = size / kAlignSize;
        return;
    }
    uint32_t log2 = std::bit_width(size) - 1;
    fl = log2 - 6;
    sl = (size >> (log2 - kSecondLevelLog2)) ^ kSecondLevelCount;
    // Only a block spanning a whole maximal pool reaches past the last first
    // level; it is larger than any other member of the last list, so it may join it.
    if (fl >= kFirstLevelCount)
    {
        fl = kFirstLevelCount - 1;
        sl = kSecondLevelCount - 1;
    }
}

// Lists whose every member holds at least size bytes; false when none can.
inline bool MapSearch(uint32_t size, uint32_t& fl, uint32_t& sl)
{
    if (size >= kSecondLevelCount)
        size += (1u << (std::bit_width(size) - 1 - kSecondLevelLog2)) - 1;
    if (size < kSmallBlockSize)
    {
        fl = 0;
        sl = size / kAlignSize;
        return true;
    }
    uint32_t log2 = std::bit_width(size) - 1;
    if (log2 - 6 >= kFirstLevelCount)
        return false;
    fl = log2 - 6;
    sl = (size >> (log2 - kSecondLevelLog2)) ^ kSecondLevelCount;
    return true;
}

class Pool
{
public:
    explicit Pool(const TlsfHeap* heap) : m_Base(reinterpret_cast<char*>(const_cast<TlsfHeap*>(heap))) {}

    BlockHeader* At(uint32_t offset) const { return reinterpret_cast<BlockHeader*>(m_Base + offset); }

    uint32_t OffsetOf(const BlockHeader* block) const
    {
        return uint32_t(reinterpret_cast<const char*>(block) - m_Base);
    }

    ControlBlock* Control() const { return reinterpret_cast<ControlBlock*>(m_Base); }

    uint32_t HeadOf(uint32_t fl, uint32_t sl) const
    {
        return (Control()->secondLevelBitmaps[fl] >> sl) & 1 ? Control()->heads[fl][sl] : 0;
    }

    BlockHeader* LinkNext(BlockHeader* block) const
    {
        BlockHeader* next = NextPhysical(block);
        next->prevPhysical = OffsetOf(block);
        return next;
    }

    void MarkFree(BlockHeader* block) const
    {
        BlockHeader* next = LinkNext(block);
        next->size |= kPrevFreeBit;
        block->size |= kFreeBit;
    }

    void MarkUsed(BlockHeader* block) const
    {
        NextPhysical(block)->size &= ~kPrevFreeBit;
        block->size &= ~kFreeBit;
    }

    void RemoveFree(BlockHeader* block, uint32_t fl, uint32_t sl) const
    {
        UnpoisonBlock(block);
        uint32_t prev = block->prevFree;
        uint32_t next = block->nextFree;
        At(next)->prevFree = prev;
        At(prev)->nextFree = next;
        if (Control()->heads[fl][sl] == OffsetOf(block))
        {
            Control()->heads[fl][sl] = next;
            if (next == 0)
            {
                Control()->secondLevelBitmaps[fl] &= ~(1u << sl);
                if (Control()->secondLevelBitmaps[fl] == 0)
                    Control()->firstLevelBitmap &= ~(1u << fl);
            }
        }
    }

    // Puts block where the head of list (fl, sl) was: the list as a removal of
    // the head and an insertion of block would leave it, without touching the
    // bitmaps. The old head must have been unpoisoned already.
    void ReplaceHead(uint32_t fl, uint32_t sl, BlockHeader* head, BlockHeader* block) const
    {
        uint32_t next = head->nextFree;
        uint32_t offset = OffsetOf(block);
        block->nextFree = next;
        block->prevFree = 0;
        At(next)->prevFree = offset;
        Control()->heads[fl][sl] = offset;
        PoisonFreeInterior(block);
    }

    void InsertFree(BlockHeader* block, uint32_t fl, uint32_t sl) const
    {
        uint32_t current = HeadOf(fl, sl);
        uint32_t offset = OffsetOf(block);
        block->nextFree = current;
        block->prevFree = 0;
        At(current)->prevFree = offset;
        Control()->heads[fl][sl] = offset;
        Control()->firstLevelBitmap |= 1u << fl;
        Control()->secondLevelBitmaps[fl] |= 1u << sl;
        PoisonFreeInterior(block);
    }

    void Remove(BlockHeader* block) const
    {
        uint32_t fl, sl;
        MapInsert(SizeOf(block), fl, sl);
        RemoveFree(block, fl, sl);
    }

    void Insert(BlockHeader* block) const
    {
        uint32_t fl, sl;
        MapInsert(SizeOf(block), fl, sl);
        InsertFree(block, fl, sl);
    }

    // Cuts block to size bytes; the rest becomes a free block whose
    // previous-free bit the caller sets.
    BlockHeader* Split(BlockHeader* block, uint32_t size) const
    {
        BlockHeader* rest = reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(block) + kUserOffset +
                                                           size - kBlockOverhead);
        rest->size = SizeOf(block) - (size + kBlockOverhead);
        block->size = size | (block->size & kFlagBits);
        MarkFree(rest);
        return rest;
    }

    BlockHeader* Absorb(BlockHeader* block, BlockHeader* next) const
    {
        block->size += SizeOf(next) + kBlockOverhead;
        LinkNext(block);
        return block;
    }


    BlockHeader* MergeNext(BlockHeader* block) const
    {
        BlockHeader* next = NextPhysical(block);
        if (!IsFree(next))
            return block;
        Remove(next);
        return Absorb(block, next);
    }

    static bool CanSplit(const BlockHeader* block, uint32_t size)
    {
        return SizeOf(block) >= kHeaderSize + size;
    }

    void TrimUsed(BlockHeader* block, uint32_t size) const
    {
        if (!CanSplit(block, size))
            return;
        BlockHeader* rest = Split(block, size);
        rest->size &= ~kPrevFreeBit;
        Insert(MergeNext(rest));
    }

    // The head of the first list whose members all hold size bytes, left on its
    // list (fl, sl); null when there is none.
    BlockHeader* FindFree(uint32_t size, uint32_t& fl, uint32_t& sl) const
    {
        if (!MapSearch(size, fl, sl))
            return nullptr;
        uint32_t slMap = Control()->secondLevelBitmaps[fl] & (~0u << sl);
        if (slMap == 0)
        {
            uint32_t flMap = Control()->firstLevelBitmap & (~0u << (fl + 1));
            if (flMap == 0)
                return nullptr;
            fl = std::countr_zero(flMap);
            slMap = Control()->secondLevelBitmaps[fl];
        }
        sl = std::countr_zero(slMap);
        return At(Control()->heads[fl][sl]);
    }

    // Hands out the head of list (fl, sl) with no leading gap. When the tail cut
    // off falls into the same list, it takes the head's place there; otherwise
    // this is a removal and Carve.
    void* TakeHead(BlockHeader* block, uint32_t fl, uint32_t sl, uint32_t size) const
    {
        uint32_t blockSize = SizeOf(block);
        if (blockSize >= kHeaderSize + size)
        {
            uint32_t tailSize = blockSize - size - kBlockOverhead;
            uint32_t tfl, tsl;
            MapInsert(tailSize, tfl, tsl);
            if (tfl == fl && tsl == sl)
            {
                UnpoisonBlock(block);
                BlockHeader* tail =
                    reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(block) + size + kBlockOverhead);
                tail->size = tailSize | kFreeBit;
                NextPhysical(tail)->prevPhysical = OffsetOf(tail);
                // A listed block never follows a free one, so its previous-free bit
                // is clear; the size word is written without reading it back, and
                // the free that comes next finds it without waiting on this load.
                block->size = size;
                ReplaceHead(fl, sl, block, tail);
                return UserPointer(block);
            }
        }
        return TakeListed(block, fl, sl, 0, size);
    }

    // A removal and Carve, out of line so that the fast paths in front of it
    // keep their values in registers.
    void* TakeListed(BlockHeader* block, uint32_t fl, uint32_t sl, uint32_t gap, uint32_t size) const;

    // Hands out a block just taken off its list: a leading gap (0, or one that
    // leaves room for a header) and a tail of a header or more become free
    // blocks of their own, the lead listed first. Each header is written once:
    // the block was free, so the block behind it has its previous-free bit set
    // already and its back link is all that changes when a tail is cut off.
    void* Carve(BlockHeader* block, uint32_t gap, uint32_t size) const
    {
        uint32_t blockSize = SizeOf(block);
        uint32_t flags = block->size & kPrevFreeBit;
        BlockHeader* lead = nullptr;
        if (gap != 0 && CanSplit(block, gap))
        {
            lead = block;
            block = reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(block) + gap);
            blockSize -= gap;
            lead->size = (gap - kBlockOverhead) | kFreeBit | flags;
            block->prevPhysical = OffsetOf(lead);
            flags = kPrevFreeBit;
            Insert(lead);
        }
        if (blockSize >= kHeaderSize + size)
        {
            BlockHeader* tail =
                reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(block) + size + kBlockOverhead);
            tail->size = (blockSize - size - kBlockOverhead) | kFreeBit;
            NextPhysical(tail)->prevPhysical = OffsetOf(tail);
            block->size = size | flags;
            Insert(tail);
        }
        else
        {
            block->size = blockSize | flags;
            NextPhysical(block)->size &= ~kPrevFreeBit;
        }
        return UserPointer(block);
    }

private:
    // The control block heads the area: it is the base, seen as its fields.
    char* m_Base;
};

// Pool::TakeListed for a pool given by its base, so that its out-of-line call
// passes the base in a register rather than a pool object in memory.
[[gnu::noinline]] void* TakeListedBlock(const TlsfHeap* heap, BlockHeader* block, uint32_t fl, uint32_t sl,
                                        uint32_t gap, uint32_t size)
{
    Pool pool(heap);
    pool.RemoveFree(block, fl, sl);
    return pool.Carve(block, gap, size);
}

void* Pool::TakeListed(BlockHeader* block, uint32_t fl, uint32_t sl, uint32_t gap, uint32_t size) const
{
    return TakeListedBlock(reinterpret_cast<const TlsfHeap*>(m_Base), block, fl, sl, gap, size);
}

void PrintBlock(void* pointer, uint32_t size, bool used, void*)
{
    std::printf("\t%p %s size: %u\n", pointer, used ? "used" : "free", size);
}
} // namespace

TlsfHeap* TlsfHeap::Create(void* memory, uint32_t bytes)
{
    if (bytes < kMinimumAreaSize || bytes > kMaximumAreaSize)
    {
        std::printf("TlsfHeap: an area of %u bytes is refused; it must hold between %u and %u bytes\n", bytes,
                    kMinimumAreaSize, kMaximumAreaSize);
        return nullptr;
    }
    if (memory == nullptr || reinterpret_cast<uintptr_t>(memory) % kAlignSize != 0)
    {
        std::printf("TlsfHeap: the area at %p is refused; it must start on a %u-byte boundary\n", memory,
                    kAlignSize);
        return nullptr;
    }

    ControlBlock* control = static_cast<ControlBlock*>(memory);
    control->nullBlock = BlockHeader{};
    control->firstLevelBitmap = 0;
    for (uint32_t& bitmap : control->secondLevelBitmaps)
        bitmap = 0;
    TlsfHeap* heap = reinterpret_cast<TlsfHeap*>(memory);
    Pool pool(heap);

    // The first header's back-link word overlaps the control block's last word;
    // it is never used because nothing precedes the first block.
    uint32_t poolBytes = (bytes & ~(kAlignSize - 1)) - kPoolOverhead;
    BlockHeader* first = pool.At(kFirstBlockOffset);
    first->size = poolBytes | kFreeBit;
    pool.Insert(first);
    BlockHeader* sentinel = pool.LinkNext(first);
    sentinel->size = kPrevFreeBit;
    control->nullBlock.prevPhysical = pool.OffsetOf(sentinel);
    return heap;
}

void* TlsfHeap::AllocateAligned(uint32_t alignment, uint32_t size)
{
    uint32_t adjusted = AdjustAlignedRequestSize(size, alignment);
    if (adjusted == 0 || !IsUsableAlignment(alignment))
        return nullptr;
    Pool pool(this);

    uint32_t fl, sl;
    if (alignment <= kAlignSize)
    {
        BlockHeader* block = pool.FindFree(adjusted, fl, sl);
        return block ? pool.TakeHead(block, fl, sl, adjusted) : nullptr;
    }

    // Room for the worst leading gap, which must itself be able to become a free block.
    uint64_t search = AlignUp(uint64_t(adjusted) + alignment + kHeaderSize, alignment);
    if (search >= kMaxBlockSize)
        return nullptr;
    BlockHeader* block = pool.FindFree(uint32_t(search), fl, sl);
    if (block == nullptr)
        return nullptr;

    uintptr_t user = reinterpret_cast<uintptr_t>(UserPointer(block));
    uintptr_t aligned = uintptr_t(AlignUp(user, alignment));
    uintptr_t gap = aligned - user;
    if (gap == 0)
        return pool.TakeHead(block, fl, sl, adjusted);
    if (gap < kHeaderSize)
    {
        uintptr_t shift = kHeaderSize - gap > alignment ? kHeaderSize - gap : alignment;
        aligned = uintptr_t(AlignUp(aligned + shift, alignment));
        gap = aligned - user;
    }
    return pool.TakeListed(block, fl, sl, uint32_t(gap), adjusted);
}

void TlsfHeap::Free(void* pointer)
{
    if (pointer == nullptr)
        return;
    Pool pool(this);
    // Merges with free neighbours on both sides, writing the merged header and
    // the following block's link once.
    BlockHeader* block = HeaderOf(pointer);
    uint32_t size = SizeOf(block);
    BlockHeader* next = NextPhysical(block);
    if (IsPrevFree(block))
    {
        BlockHeader* prev = pool.At(block->prevPhysical);
        pool.Remove(prev);
        size += SizeOf(prev) + kBlockOverhead;
        block = prev;
    }
    if (IsFree(next))
    {
        // A block that joins the head of its list and stays in that list's class
        // takes the head's place there; the lists end up as a removal and an
        // insertion at the head would leave them.
        // The next block heads the merged size's list exactly when it is that
        // list's head: a free block is listed once, in the list of its own size.
        uint32_t merged = size + SizeOf(next) + kBlockOverhead;
        uint32_t mfl, msl;
        MapInsert(merged, mfl, msl);
        if (pool.HeadOf(mfl, msl) == pool.OffsetOf(next))
        {
            UnpoisonBlock(next);
            BlockHeader* after = NextPhysical(next);
            block->size = merged | kFreeBit | (block->size & kPrevFreeBit);
            after->prevPhysical = pool.OffsetOf(block);
            pool.ReplaceHead(mfl, msl, next, block);
            return;
        }
        pool.Remove(next);
        size = merged;
        next = NextPhysical(next);
    }
    else
    {
        next->size |= kPrevFreeBit;
    }
    block->size = size | kFreeBit | (block->size & kPrevFreeBit);
    next->prevPhysical = pool.OffsetOf(block);
    pool.Insert(block);
}

void* TlsfHeap::ReallocateAligned(void* pointer, uint32_t alignment, uint32_t size)
{
    if (pointer == nullptr)
        return AllocateAligned(alignment, size);
    if (size == 0)
    {
        Free(pointer);
        return nullptr;
    }
    uint32_t adjusted = AdjustAlignedRequestSize(size, alignment);
    if (adjusted == 0 || !IsUsableAlignment(alignment))
        return nullptr;

    Pool pool(this);
    BlockHeader* block = HeaderOf(pointer);
    BlockHeader* next = NextPhysical(block);
    uint32_t current = SizeOf(block);
    bool aligned = alignment <= kAlignSize || reinterpret_cast<uintptr_t>(pointer) % alignment == 0;
    bool fits = current >= adjusted ||
                (IsFree(next) && uint64_t(current) + SizeOf(next) + kBlockOverhead >= adjusted);
    if (aligned && fits)
    {
        if (adjusted > current)
        {
            pool.MergeNext(block);
            pool.MarkUsed(block);
        }
        pool.TrimUsed(block, adjusted);
        return pointer;
    }

    void* moved = AllocateAligned(alignment, size);
    if (moved != nullptr)
    {
        std::memcpy(moved, pointer, current < size ? current : size);
        Free(pointer);
    }
    return moved;
}

int TlsfHeap::Check() const
{
    Pool pool(this);
    const ControlBlock* control = pool.Control();
    uint32_t end = control->nullBlock.prevPhysical;
    int failures = 0;

    // The pool in address order; the walk is bounded so that a damaged size word
    // is reported rather than followed out of the area.
    uint32_t freeBlocks = 0;
    bool prevFree = false;
    uint32_t prevOffset = 0;
    uint32_t offset = kFirstBlockOffset;
    for (;;)
    {
        BlockHeader* block = pool.At(offset);
        failures += IsPrevFree(block) != prevFree;
        failures += prevFree && block->prevPhysical != prevOffset;
        if (offset == end)
        {
            failures += SizeOf(block) != 0 || IsFree(block);
            break;
        }
        failures += prevFree && IsFree(block);
        uint32_t size = SizeOf(block);
        if (size == 0 || size > end - offset - kBlockOverhead)
        {
            ++failures;
            break;
        }
        if (IsFree(block))
            ++freeBlocks;
        prevFree = IsFree(block);
        prevOffset = offset;
        offset += kBlockOverhead + size;
    }

    // Every list against its bitmap bits and its members against the pool.
    uint32_t listed = 0;
    for (uint32_t fl = 0; fl < kFirstLevelCount; ++fl)
    {
        uint32_t slBitmap = control->secondLevelBitmaps[fl];
        bool flBit = (control->firstLevelBitmap >> fl) & 1;
        failures += flBit != (slBitmap != 0);
        for (uint32_t sl = 0; sl < kSecondLevelCount; ++sl)
        {
            bool slBit = (slBitmap >> sl) & 1;
            uint32_t head = pool.HeadOf(fl, sl);
            failures += slBit && head == 0;
            uint32_t expectedPrev = 0;
            for (uint32_t member = head; member != 0;)
            {
                if (member < kFirstBlockOffset || member >= end || member % kAlignSize != 0 ||
                    ++listed > freeBlocks)
                {
                    ++failures;
                    break;
                }
                BlockHeader* block = pool.At(member);
                uint32_t mappedFl, mappedSl;
                MapInsert(SizeOf(block), mappedFl, mappedSl);
                failures += !IsFree(block);
                failures += IsPrevFree(block);
                failures += block->prevFree != expectedPrev;
                failures += SizeOf(block) < kMinBlockSize;
                failures += mappedFl != fl || mappedSl != sl;
                if (uint64_t(member) + kBlockOverhead + SizeOf(block) <= end)
                {
                    BlockHeader* next = NextPhysical(block);
                    failures += IsFree(next);
                    failures += !IsPrevFree(next);
                }
                expectedPrev = member;
                member = block->nextFree;
            }
        }
    }
    failures += listed != freeBlocks;
    return -failures;
}

void TlsfHeap::WalkPool(Walker walker, void* userData) const
{
    if (walker == nullptr)
        walker = PrintBlock;
    Pool pool(this);
    for (BlockHeader* block = pool.At(kFirstBlockOffset); SizeOf(block) != 0; block = NextPhysical(block))
        walker(UserPointer(block), SizeOf(block), !IsFree(block), userData);
}
