/*
 * Routes memory requests by category number to the allocator that serves them, with its fixed set
 * of allocators placed in a static array so that they need no allocator themselves. One initial
 * heap serves requests until the main thread registers, which builds the allocator groups, fills
 * the category table and makes the manager active; the main thread's exit undoes this. The table
 * and the small-block flags must agree, since a set flag lets code cast the table entry to a
 * thread-split allocator unchecked. A block not held under its stated category is traced to its
 * owner by search.
 */
#include "core/memory/MemoryManager.h"

#include "core/log/LogMessage.h"
#include "core/memory/BaseAllocator.h"
#include "core/memory/BucketAllocator.h"
#include "core/memory/FrameAllocator.h"
#include "core/memory/HeapAllocator.h"
#include "core/memory/StackAllocator.h"
#include "core/memory/SystemMemory.h"
#include "core/memory/ThreadAllocatorTable.h"
#include "core/memory/ThreadSplitAllocator.h"
#include "core/sync/ThreadIdentity.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t MiB = 1024 * 1024;

// Rounds up to the next multiple of 16: 40 becomes 48, and 48 stays 48. Sizes rounded this way add
// up to a pool large enough whatever order the objects are placed in.
constexpr size_t RoundToPlacement(size_t size)
{
    return (size + 15) & ~size_t(15);
}

// Exactly the fixed set of objects the manager builds for itself: the manager,
// the initial heap, five thread-split allocators with two heaps each, the
// small-block allocator, the frame allocator and the thread allocator table.
constexpr size_t kStaticPoolSize = RoundToPlacement(sizeof(MemoryManager)) +
                                   11 * RoundToPlacement(sizeof(HeapAllocator)) +
                                   5 * RoundToPlacement(sizeof(ThreadSplitAllocator)) +
                                   RoundToPlacement(sizeof(BucketAllocator)) +
                                   RoundToPlacement(sizeof(FrameAllocator)) +
                                   RoundToPlacement(sizeof(ThreadAllocatorTable));

alignas(64) unsigned char s_StaticPool[kStaticPoolSize];
// Only grows. Destroying an object does not return its room, so the pool holds the fixed set once
// and cannot take a second one.
size_t s_StaticPoolUsed = 0;

// Spin flag around the creation of the instance. It needs no allocation and no constructor run at
// startup, so it works before other static objects exist.
std::atomic_flag s_Building = ATOMIC_FLAG_INIT;

template <typename T, typename... Args> T* Place(Args&&... args)
{
    // The pool's size counts padding up to 16 bytes per object; a stricter alignment could use up
    // more than was counted.
    static_assert(alignof(T) <= 16);
    return new (MemoryManager::PlaceInStaticPool(sizeof(T), alignof(T))) T(static_cast<Args&&>(args)...);
}

constexpr std::array<const char*, MemoryManager::kCategoryCount> MakeCategoryNames()
{
    // Filled with a default first, so that a number without a name of its own still gives
    // printable text and not null. Some numbers share a name, as 37 and 75 do, so a name alone
    // does not identify a category.
    std::array<const char*, MemoryManager::kCategoryCount> names{};
    for (const char*& name : names)
        name = "General";
    names[1] = "Temporary";
    names[2] = "FrameTemporary";
    names[3] = "TemporaryOverflow";
    names[5] = "AllocatorBookkeeping";
    names[6] = "ObjectRegistries";
    names[8] = "Default";
    names[10] = "LockFree";
    names[12] = "ThreadAllocator";
    names[14] = "MeshData";
    names[16] = "MeshData";
    names[19] = "TextureData";
    names[23] = "GraphicsDevice";
    names[24] = "ThreadedGraphicsDevice";
    names[25] = "AnimationData";
    names[34] = "Fonts";
    names[37] = "SerializedFiles";
    names[51] = "FileBackend";
    names[54] = "VirtualFileSystem";
    names[66] = "String";
    names[68] = "DynamicArray";
    names[70] = "CommandBuffer";
    names[75] = "SerializedFiles";
    names[83] = "WeakHandle";
    return names;
}

constexpr std::array<const char*, MemoryManager::kCategoryCount> kCategoryNames = MakeCategoryNames();

// Gives a multiple of 16 and at least 16: 0 and 8 become 16, 24 becomes 32, and 32 stays 32.
// Raising a raised value changes nothing, so callers on the same path may both do it.
uint32_t RaiseAlignment(uint32_t alignment)
{
    return alignment == 0 ? 16 : ((alignment - 1) | 15) + 1;
}

} // namespace

void* MemoryManager::PlaceInStaticPool(size_t size, size_t alignment)
{
    // Rounds the used count up to the alignment, which must be a power of two: with 40 bytes used
    // and alignment 16, the object starts at 48. The array itself is aligned to 64, so an aligned
    // offset gives an aligned address.
    const size_t start = (s_StaticPoolUsed + alignment - 1) & ~(alignment - 1);
    // The start is tested first because the subtraction after it would wrap around if the start
    // lay beyond the end.
    if (start > kStaticPoolSize || size > kStaticPoolSize - start)
    {
        // A fixed set of objects lives here; running out means the set changed
        // without the pool, and nothing sensible can go on.
        std::fputs("Memory manager: static placement pool overrun\n", stderr);
        std::abort();
    }
    s_StaticPoolUsed = start + size;
    return s_StaticPool + start;
}

size_t MemoryManager::GetStaticPoolSize()
{
    return kStaticPoolSize;
}

// Constant-initialised to null, so a static constructor in another source that allocates early
// finds null here and not an indeterminate value.
std::atomic<MemoryManager*> MemoryManager::s_Instance{nullptr};

// Threads that arrive together wait on the flag, and the first one through builds the manager.
// Nothing run by the constructor may call back in here, as it would spin on the flag its own
// thread holds.
MemoryManager* MemoryManager::CreateInstance()
{
    MemoryManager* manager;
    while (s_Building.test_and_set(std::memory_order_acquire))
    {
    }
    // Relaxed is enough because the flag's acquire already orders this read after the store made
    // by an earlier holder.
    manager = s_Instance.load(std::memory_order_relaxed);
    if (!manager)
    {
        manager = Place<MemoryManager>();
        // Stored only once the constructor has finished. The release order lets a thread that
        // reads the pointer with acquire, without taking the flag, see the initial heap and the
        // filled tables.
        s_Instance.store(manager, std::memory_order_release);
    }
    s_Building.clear(std::memory_order_release);
    return manager;
}

MemoryManager::MemoryManager()
{
    m_InitialHeap = Place<HeapAllocator>(1 * MiB, 0, true, "Initial heap");
    // Free slots form a list inside the array: a free slot holds the index of the next free one,
    // and the last holds kCustomSlotCount, which ends the list. A value above kCustomSlotCount is
    // therefore a registered allocator's address, and that comparison is the test used wherever
    // slots are read.
    for (int i = 0; i < kCustomSlotCount; ++i)
        m_CustomSlots[i] = uintptr_t(i + 1);
    // The table never holds null, so a category below kCategoryCount can be looked up without a
    // null test, before the groups exist as well as after.
    for (BaseAllocator*& entry : m_CategoryTable)
        entry = m_InitialHeap;
    for (uint8_t& flag : m_SmallFromBuckets)
        flag = 0;
}

const char* MemoryManager::GetCategoryName(int32_t category)
{
    if (category >= 0 && category < kCategoryCount)
        return kCategoryNames[category];
    return "RegisteredAllocator";
}

// Keeps three arrays in step under one index; allocators without a pair of heaps pass null for
// both. The order of the calls matters: FindOwner searches in it, TearDown runs it backwards, and
// BuildAllocators picks shared heaps by index.
void MemoryManager::AddGroup(BaseAllocator* top, HeapAllocator* mainHeap, HeapAllocator* sharedHeap)
{
    m_Groups[m_GroupCount] = top;
    m_MainHeaps[m_GroupCount] = mainHeap;
    m_SharedHeaps[m_GroupCount] = sharedHeap;
    ++m_GroupCount;
}

ThreadSplitAllocator* MemoryManager::BuildThreadSplitGroup(const char* name, const char* mainName,
                                                           uint32_t mainPoolSize, const char* sharedName,
                                                           uint32_t sharedPoolSize, uint32_t splitThreshold)
{
    HeapAllocator* mainHeap = Place<HeapAllocator>(mainPoolSize, splitThreshold, false, mainName);
    HeapAllocator* sharedHeap = Place<HeapAllocator>(sharedPoolSize, splitThreshold, true, sharedName);
    // The allocator is handed the bucket allocator and both heaps, so these must be placed before
    // it and destroyed after it.
    ThreadSplitAllocator* split = Place<ThreadSplitAllocator>(name, m_Buckets, mainHeap, sharedHeap);
    AddGroup(split, mainHeap, sharedHeap);
    return split;
}

void MemoryManager::BuildAllocators()
{
    m_Buckets = Place<BucketAllocator>("Small blocks", 16, 8, 4 * MiB, 1);

    ThreadSplitAllocator* general =
        BuildThreadSplitGroup("General", "General main heap", 4 * MiB, "General shared heap", 1 * MiB, 1024);
    // Points the whole table at the general group first; the lines further down then replace the
    // entries of categories that have a group of their own. Moving this loop below them would undo
    // their choices.
    for (BaseAllocator*& entry : m_CategoryTable)
        entry = general;

    FrameAllocator* frame = Place<FrameAllocator>(1 * MiB, 64, "Frame temporary");
    AddGroup(frame, nullptr, nullptr);
    m_CategoryTable[2] = frame;

    ThreadSplitAllocator* assets =
        BuildThreadSplitGroup("Assets", "Assets main heap", 4 * MiB, "Assets shared heap", 1 * MiB, 0);
    ThreadSplitAllocator* files =
        BuildThreadSplitGroup("Files", "Files main heap", 8 * MiB, "Files shared heap", 2 * MiB, 0);
    ThreadSplitAllocator* objectReads =
        BuildThreadSplitGroup("ObjectReads", "ObjectReads main heap", 4 * MiB, "ObjectReads shared heap", 1 * MiB, 0);
    ThreadSplitAllocator* group5 =
        BuildThreadSplitGroup("Group5", "Group5 main heap", 4 * MiB, "Group5 shared heap", 4 * MiB, 0);

    for (int category : {13, 14, 15, 16, 17, 19})
        m_CategoryTable[category] = assets;
    m_CategoryTable[75] = objectReads;
    for (int category : {22, 37, 54})
        m_CategoryTable[category] = files;
    // These two categories use a shared heap directly, without the buckets or the split by thread.
    // Index 0 is the general group and index 2 the assets group, because the frame allocator took
    // index 1; adding a group earlier would shift them.
    m_CategoryTable[10] = m_SharedHeaps[0];
    m_CategoryTable[24] = m_SharedHeaps[2];
    for (int category : {57, 58, 59})
        m_CategoryTable[category] = group5;
    // Must run after the last change to the table. The flag is set only where the entry is a
    // thread-split allocator, which the unchecked casts in AllocateFromSplitHeap, FreeToSplitHeap
    // and Reallocate rely on. Categories 2, 10 and 24 get 0.
    for (int category = 0; category < kCategoryCount; ++category)
    {
        const BaseAllocator* entry = m_CategoryTable[category];
        m_SmallFromBuckets[category] =
            entry == general || entry == assets || entry == files || entry == objectReads || entry == group5;
    }
}

void MemoryManager::InitThreadAllocators()
{
    BuildAllocators();
    ThreadAllocatorTable* table = Place<ThreadAllocatorTable>("Thread stacks");
    m_ThreadAllocators = table;
    m_CategoryTable[1] = table;
    // BuildAllocators set this flag while entry 1 was still the general allocator. The entry is
    // now the thread table, so a flag left set would lead to a wrong cast.
    m_SmallFromBuckets[1] = 0;
    AddGroup(table, nullptr, nullptr);
    m_ThreadAllocatorsReady = true;
    // Turned on after the table and groups are complete, since from here on requests leave the
    // initial heap and go by category.
    m_Active = true;
    m_Frame = static_cast<FrameAllocator*>(m_CategoryTable[2]);
}

BaseAllocator* MemoryManager::GetBuckets() const
{
    return m_Buckets;
}

BaseAllocator* MemoryManager::StackAllocatorOfThisThread()
{
    // Null when the thread never registered: its category-1 blocks live in category 3.
    return GetStackOfThisThread();
}

// The first call on the main thread builds the allocators; until then other threads return without
// a stack. A thread may go on without one, also when memory for it runs out, and its temporary
// requests then go to the overflow category.
void MemoryManager::RegisterThread(uint32_t stackSize)
{
    const bool mainThread = IsMainThread();
    if (mainThread && !m_ThreadAllocatorsReady)
        InitThreadAllocators();
    // A second registration keeps the first stack: blocks on it must still find it.
    if (!m_ThreadAllocators || ThreadAllocatorTable::GetCurrent())
        return;
    void* memory = AllocateTagged(sizeof(StackAllocator), MemoryCategory::ThreadAllocator, 16, __FILE__, __LINE__);
    if (!memory)
        return;
    StackAllocator* stack =
        new (memory) StackAllocator(stackSize, mainThread ? MemoryCategory::FrameTemporary : MemoryCategory::TemporaryOverflow,
                                    mainThread ? "Main thread stack" : "Thread stack");
    m_ThreadAllocators->RegisterThreadAllocator(stack);
}

void MemoryManager::ThreadExit()
{
    // The groups are cleaned up on whichever thread is leaving, before the buckets they draw on.
    // For the main thread this is followed by the teardown of everything but the initial heap.
    for (int i = 0; i < m_GroupCount; ++i)
    {
        if (m_Groups[i])
            m_Groups[i]->ThreadCleanup();
    }
    if (!IsMainThread())
    {
        if (m_Buckets)
            m_Buckets->ThreadCleanup();
        return;
    }
    TearDown();
}

// Runs destructors by hand, because the objects lie in the static array and have no block to free.
// The ready flag stays set, so a later registration does not try to build a second set in the
// used-up pool.
void MemoryManager::TearDown()
{
    m_ThreadAllocators = nullptr;
    m_Frame = nullptr;
    // Cleared before the first destructor runs, so that a request or free made meanwhile goes to
    // the initial heap and not to a half-destroyed group.
    m_Active = false;
    // Goes from the newest group to the oldest, and within a group destroys the top allocator
    // before the heaps it was built on.
    for (int i = m_GroupCount - 1; i >= 0; --i)
    {
        if (m_Groups[i])
            m_Groups[i]->~BaseAllocator();
        if (m_MainHeaps[i])
            m_MainHeaps[i]->~HeapAllocator();
        if (m_SharedHeaps[i])
            m_SharedHeaps[i]->~HeapAllocator();
        m_Groups[i] = nullptr;
        m_MainHeaps[i] = nullptr;
        m_SharedHeaps[i] = nullptr;
    }
    m_GroupCount = 0;
    if (m_Buckets)
        m_Buckets->~BucketAllocator();
    m_Buckets = nullptr;
    // The old entries point at destroyed objects. With the initial heap back in place and the
    // flags at 0, the manager is in the state its constructor left.
    for (BaseAllocator*& entry : m_CategoryTable)
        entry = m_InitialHeap;
    for (uint8_t& flag : m_SmallFromBuckets)
        flag = 0;
}

void MemoryManager::FrameEnd(bool final)
{
    for (int i = 0; i < m_GroupCount; ++i)
    {
        if (m_Groups[i])
            m_Groups[i]->FrameMaintenance(final);
    }
}

BaseAllocator* MemoryManager::GetAllocator(MemoryCategory category)
{
    const int32_t index = CategoryIndex(category);
    if (index >= 0 && index < kCategoryCount)
        return m_CategoryTable[index];
    // Numbers from kFirstCustomCategory up name registered slots. One below it gives a negative
    // slot, and a slot that is free holds a list link; both answer null, so callers must test the
    // result.
    const int32_t slot = index - kFirstCustomCategory;
    if (slot < 0 || slot >= kCustomSlotCount)
        return nullptr;
    const uintptr_t value = m_CustomSlots[slot];
    return value > uintptr_t(kCustomSlotCount) ? reinterpret_cast<BaseAllocator*>(value) : nullptr;
}

int32_t MemoryManager::RegisterAllocator(BaseAllocator* allocator)
{
    ScopedLock lock(m_CustomLock);
    if (!allocator || m_CustomFreeHead >= kCustomSlotCount)
        return -1;
    // Takes the head of the free list. If the head is 3 and slot 3 holds 7, the allocator goes
    // into slot 3, the head becomes 7 and the answer is kFirstCustomCategory + 3.
    const int32_t slot = m_CustomFreeHead;
    m_CustomFreeHead = int32_t(m_CustomSlots[slot]);
    m_CustomSlots[slot] = reinterpret_cast<uintptr_t>(allocator);
    return kFirstCustomCategory + slot;
}

void MemoryManager::UnregisterAllocator(int32_t category)
{
    ScopedLock lock(m_CustomLock);
    const int32_t slot = category - kFirstCustomCategory;
    if (slot < 0 || slot >= kCustomSlotCount || m_CustomSlots[slot] <= uintptr_t(kCustomSlotCount))
        return;
    // The slot becomes the new head, so the number released last is the first to be given out
    // again. A slot that is already free is refused above, since linking it twice would make the
    // list loop.
    m_CustomSlots[slot] = uintptr_t(m_CustomFreeHead);
    m_CustomFreeHead = slot;
}

// A linear search that asks the allocators in turn, used when the category given for a block does
// not lead to it. The answer is used after the lock is released, so a registered allocator must
// stay alive while its blocks are being freed or moved.
BaseAllocator* MemoryManager::FindOwner(const void* pointer)
{
    for (int i = 0; i < m_GroupCount; ++i)
    {
        BaseAllocator* group = m_Groups[i];
        // A group that fails its integrity test is passed over, so its bookkeeping is not walked
        // to answer Contains.
        if (group && group->CheckIntegrity() && group->Contains(pointer))
            return group;
    }
    if (m_InitialHeap->Contains(pointer))
        return m_InitialHeap;
    {
        ScopedLock lock(m_CustomLock);
        for (uintptr_t value : m_CustomSlots)
        {
            if (value <= uintptr_t(kCustomSlotCount))
                continue;
            BaseAllocator* custom = reinterpret_cast<BaseAllocator*>(value);
            if (custom->Contains(pointer))
                return custom;
        }
    }
    if (m_ThreadAllocators && m_ThreadAllocators->Contains(pointer))
        return m_ThreadAllocators;
    return nullptr;
}

void MemoryManager::FreeByOwner(void* pointer)
{
    if (BaseAllocator* owner = FindOwner(pointer))
        owner->Deallocate(pointer);
    else if (m_Active)
        SystemFree(pointer);
}

bool MemoryManager::IsTooLarge(uint32_t size, uint32_t alignment, uint32_t flags, const char* sourceFile,
                               int sourceLine)
{
    // Leaves room for the alignment and the heaps' headers within 32 bits.
    if (uint64_t(~size) >= uint64_t(alignment) + 65536)
        return false;
    char text[160];
    std::snprintf(text, sizeof text, "Allocation of %u bytes with alignment %u is too large", size, alignment);
    LogMessage(text, 0, sourceFile, sourceLine, (flags & kNullOnFailure) ? 0x200 : 0x11);
    return true;
}

void MemoryManager::ReportOutOfMemory(uint32_t size, uint32_t alignment, int32_t category, int sourceLine,
                                      const char* sourceFile)
{
    constexpr size_t kReportSize = 32768;
    char fallback[512];
    // The flag keeps a failure of this very request from starting another report, which would
    // recurse. Without the buffer the short text on the stack is used and the statistics are left
    // out.
    char* buffer = static_cast<char*>(
        AllocateTaggedWithFlags(kReportSize, 16, MemoryCategory::Temporary, kNullOnFailure, "", 0));
    const size_t capacity = buffer ? kReportSize : sizeof fallback;
    char* text = buffer ? buffer : fallback;

    const int length = std::snprintf(text, capacity,
                                     "Could not allocate memory: %u bytes, alignment %u, category %s (%d), "
                                     "line %d, file '%s'\n",
                                     size, alignment, GetCategoryName(category), category, sourceLine,
                                     sourceFile ? sourceFile : "");
    // snprintf answers the length the full text would have, so a value at or above the capacity
    // means it was cut off; a fixed message replaces it then.
    const bool formatted = length > 0 && size_t(length) < capacity;
    if (formatted && buffer)
        FormatAllocatorStats(text + length, capacity - size_t(length) - 1);
    const char* message = formatted ? text : "Could not allocate memory (the report could not be formatted)\n";
    LogFormat("%s", message);
    LogMessage(message, 0, sourceFile, sourceLine, 0x8011);
    // Freed last, because the message logged above may still point into this buffer.
    if (buffer)
        FreeTagged(buffer, MemoryCategory::Temporary);
}

void* MemoryManager::AllocateOutOfLine(uint32_t size, uint32_t alignment, MemoryCategory category, uint32_t flags,
                                       const char* sourceFile, int sourceLine)
{
    // An empty request becomes one byte, so that success still gives a real block and null keeps
    // meaning failure.
    if (size == 0)
        size = 1;
    alignment = RaiseAlignment(alignment);
    if (IsTooLarge(size, alignment, flags, sourceFile, sourceLine))
        return nullptr;
    if (!m_Active)
        return m_InitialHeap->Allocate(size, alignment);

    if (category == MemoryCategory::Temporary)
    {
        if (BaseAllocator* stack = StackAllocatorOfThisThread())
        {
            if (void* pointer = stack->Allocate(size, alignment))
                return pointer;
        }
        // Reached when the thread has no stack or its stack is full. The category itself is
        // changed, so the table lookup and any report below name the one really used.
        category = MemoryCategory::TemporaryOverflow;
    }
    const uint32_t index = uint32_t(CategoryIndex(category));
    // A request the buckets do not take goes straight to the thread-split
    // allocator's heaps, without its virtual entry and its bucket test.
    if (index < uint32_t(kCategoryCount) && m_SmallFromBuckets[index] &&
        (size > kSmallBlockSize || alignment > kSmallBlockAlignment))
        return AllocateFromSplitHeap(size, alignment, category, flags, sourceFile, sourceLine);
    BaseAllocator* allocator = GetAllocator(category);
    void* pointer = allocator ? allocator->Allocate(size, alignment) : nullptr;
    if (!pointer && !(flags & kNullOnFailure))
        ReportOutOfMemory(size, alignment, CategoryIndex(category), sourceLine, sourceFile);
    return pointer;
}

void* MemoryManager::AllocateFromSplitHeap(uint32_t size, uint32_t alignment, MemoryCategory category,
                                           uint32_t flags, const char* sourceFile, int sourceLine)
{
    alignment = RaiseAlignment(alignment);
    // The cast holds only for a category whose small-block flag is set; callers must have tested
    // it.
    auto* split = static_cast<ThreadSplitAllocator*>(m_CategoryTable[CategoryIndex(category)]);
    void* pointer = split->AllocateFromHeap(size, alignment);
    if (!pointer && !(flags & kNullOnFailure))
        ReportOutOfMemory(size, alignment, CategoryIndex(category), sourceLine, sourceFile);
    return pointer;
}

void MemoryManager::FreeToSplitHeap(void* pointer, MemoryCategory category)
{
    // A block freed under a category not its own belongs to neither heap.
    auto* split = static_cast<ThreadSplitAllocator*>(m_CategoryTable[CategoryIndex(category)]);
    if (!split->DeallocateFromHeaps(pointer))
        FreeByOwner(pointer);
}

void* MemoryManager::ReallocateBelowFour(void* pointer, uint32_t size, uint32_t alignment, int32_t category,
                                         uint32_t flags, const char* sourceFile, int sourceLine)
{
    BaseAllocator* allocator = nullptr;
    if (category == 1)
    {
        allocator = StackAllocatorOfThisThread();
        // Without a stack allocator the block was made in category 3.
        if (!allocator)
            category = 3;
    }
    if (!allocator)
        allocator = GetAllocator(MemoryCategory(category));
    // A null answer is taken to mean that the old block is untouched, since it is copied from
    // below.
    if (void* moved = allocator->Reallocate(pointer, size, alignment))
        return moved;
    // Category 3 is itself the fallback, so there is nowhere further to move the block; the caller
    // keeps the old one.
    if (category == 3)
    {
        if (!(flags & kNullOnFailure))
            ReportOutOfMemory(size, alignment, category, sourceLine, sourceFile);
        return nullptr;
    }
    // The block stays with the allocator that made it: a new one comes from
    // category 3 and the old one goes back where it came from.
    void* fresh = Allocate(size, alignment, MemoryCategory::TemporaryOverflow, flags, sourceFile, sourceLine);
    if (!fresh)
        return nullptr;
    // Copies the smaller of the two sizes: 100 bytes when a 100-byte block grows to 300, 40 when
    // it shrinks to 40. The size is asked for before the block is given back.
    std::memcpy(fresh, pointer, std::min(allocator->GetPtrSize(pointer), size));
    allocator->Deallocate(pointer);
    return fresh;
}

// Follows the rules of C realloc: null allocates, size zero frees and answers null, and when no
// new block can be had the old one stays with the caller. The order of the cases matters, since
// the flagged path assumes an active manager and a category of 4 or above.
void* MemoryManager::Reallocate(void* pointer, uint32_t size, uint32_t alignment, MemoryCategory category,
                                uint32_t flags, const char* sourceFile, int sourceLine)
{
    if (!pointer)
        return Allocate(size, alignment, category, flags, sourceFile, sourceLine);
    if (size == 0)
    {
        Free(pointer, category);
        return nullptr;
    }
    alignment = RaiseAlignment(alignment);
    if (IsTooLarge(size, alignment, flags, sourceFile, sourceLine))
        return nullptr;
    if (!m_Active)
        return m_InitialHeap->Reallocate(pointer, size, alignment);

    const int32_t index = CategoryIndex(category);
    if (index >= 0 && index < 4)
        return ReallocateBelowFour(pointer, size, alignment, index, flags, sourceFile, sourceLine);

    if (uint32_t(index) < uint32_t(kCategoryCount) && m_SmallFromBuckets[index])
    {
        // A small block of a thread-split category, handled as its allocator
        // would: kept while its class is large enough, else moved to a block
        // the allocator makes and given back to the buckets.
        if (const uint32_t classSize = m_Buckets->FirstBlockClassSize(pointer))
        {
            const bool bucketFits = size <= kSmallBlockSize && alignment <= kSmallBlockAlignment;
            // With a class size of 64, going from 40 to 60 bytes keeps the block, while 70 moves
            // it and copies 64 bytes. The whole class is copied because the size first asked for
            // is not known here. A stricter alignment also forces a move.
            if (bucketFits && size <= classSize)
                return pointer;
            void* fresh = bucketFits ? m_Buckets->AllocateInline(size, kSmallBlockAlignment) : nullptr;
            if (!fresh)
                fresh = AllocateOutOfLine(size, alignment, category, flags, sourceFile, sourceLine);
            if (!fresh)
                return nullptr;
            std::memcpy(fresh, pointer, std::min(classSize, size));
            m_Buckets->TryDeallocateInline(pointer);
            return fresh;
        }
        // No bucket block: the heaps of the category's allocator, as its
        // Reallocate would reach them after its ownership and bucket tests.
        if (m_Buckets->IsForeign(pointer))
        {
            // Tells two kinds of null apart: heaps that hold the block but cannot resize it, which
            // is an out-of-memory case, and heaps that do not hold it, which calls for the owner
            // search.
            bool held = false;
            void* moved = static_cast<ThreadSplitAllocator*>(m_CategoryTable[index])
                              ->ReallocateInHeaps(pointer, size, alignment, held);
            if (held)
            {
                if (!moved && !(flags & kNullOnFailure))
                    ReportOutOfMemory(size, alignment, index, sourceLine, sourceFile);
                return moved;
            }
            return MoveFromOwner(pointer, size, alignment, category, flags, sourceFile, sourceLine);
        }
    }
    BaseAllocator* allocator = GetAllocator(category);
    // Asked first because the caller's category may be wrong, and an allocator must not resize a
    // block of another.
    if (allocator && allocator->Contains(pointer))
    {
        void* moved = allocator->Reallocate(pointer, size, alignment);
        if (!moved && !(flags & kNullOnFailure))
            ReportOutOfMemory(size, alignment, index, sourceLine, sourceFile);
        return moved;
    }
    return MoveFromOwner(pointer, size, alignment, category, flags, sourceFile, sourceLine);
}

void* MemoryManager::MoveFromOwner(void* pointer, uint32_t size, uint32_t alignment, MemoryCategory category,
                                   uint32_t flags, const char* sourceFile, int sourceLine)
{
    // Made under another category, or before activation: move it to this one.
    BaseAllocator* owner = FindOwner(pointer);
    if (!owner)
    {
        LogMessage("Reallocation of a block that no allocator holds", 0, sourceFile, sourceLine, 0x11);
        return nullptr;
    }
    void* fresh = Allocate(size, alignment, category, flags, sourceFile, sourceLine);
    if (!fresh)
        return nullptr;
    std::memcpy(fresh, pointer, std::min(owner->GetPtrSize(pointer), size));
    owner->Deallocate(pointer);
    return fresh;
}

void MemoryManager::FreeOutOfLine(void* pointer, MemoryCategory category)
{
    if (!pointer)
        return;
    if (!m_Active)
    {
        // Inactive, there are no groups: the owner search starts at the initial
        // heap, whose free answers whether it held the block.
        if (m_InitialHeap->Deallocate(pointer))
            return;
        if (BaseAllocator* owner = FindOwner(pointer))
            owner->Deallocate(pointer);
        return;
    }
    int32_t index = CategoryIndex(category);
    if (index == 1)
    {
        if (BaseAllocator* stack = StackAllocatorOfThisThread())
        {
            stack->Deallocate(pointer);
            return;
        }
        // Matches the allocation side, where a thread without a stack got its temporary blocks
        // from category 3.
        index = 3;
    }
    // The inline free asked the buckets already: a thread-split allocator's
    // heaps answer the rest, and a block neither holds goes to its owner.
    if (index >= 0 && index < kCategoryCount && m_SmallFromBuckets[index])
        return FreeToSplitHeap(pointer, MemoryCategory(index));
    BaseAllocator* allocator = GetAllocator(MemoryCategory(index));
    if (index >= 0 && index < 4)
    {
        // These categories trust the number; an allocator that does not hold the
        // block says so, and its owner frees it instead.
        if (!allocator->Deallocate(pointer))
            FreeByOwner(pointer);
        return;
    }
    // The allocator is null when the number names no table entry and no registered slot; the owner
    // search then still finds the block.
    if (!allocator || !allocator->TryDeallocate(pointer))
        FreeByOwner(pointer);
}

uint32_t MemoryManager::GetTotalAllocatedMemory()
{
    // The buckets are added separately because they are not in the group list. Blocks in the
    // initial heap are not part of the sum.
    uint32_t total = m_Buckets ? m_Buckets->GetAllocatedMemorySize() : 0;
    for (int i = 0; i < m_GroupCount; ++i)
    {
        if (m_Groups[i])
            total += m_Groups[i]->GetAllocatedMemorySize();
    }
    ScopedLock lock(m_CustomLock);
    for (uintptr_t value : m_CustomSlots)
    {
        if (value > uintptr_t(kCustomSlotCount))
            total += reinterpret_cast<BaseAllocator*>(value)->GetAllocatedMemorySize();
    }
    return total;
}

uint32_t MemoryManager::GetTotalReservedMemory()
{
    uint32_t total = m_Buckets ? m_Buckets->GetReservedMemorySize() : 0;
    for (int i = 0; i < m_GroupCount; ++i)
    {
        if (m_Groups[i])
            total += m_Groups[i]->GetReservedMemorySize();
    }
    ScopedLock lock(m_CustomLock);
    for (uintptr_t value : m_CustomSlots)
    {
        if (value > uintptr_t(kCustomSlotCount))
            total += reinterpret_cast<BaseAllocator*>(value)->GetReservedMemorySize();
    }
    return total;
}

uint32_t MemoryManager::GetTotalUnusedReservedMemory()
{
    return GetTotalReservedMemory() - GetTotalAllocatedMemory();
}

uint32_t MemoryManager::GetTempAllocatorSize()
{
    StackAllocator* stack = m_Active ? static_cast<StackAllocator*>(StackAllocatorOfThisThread()) : nullptr;
    return stack ? stack->GetBlockSize() : 0;
}

uint32_t MemoryManager::GetExtraAllocatorUsed()
{
    BaseAllocator* stack = m_Active ? StackAllocatorOfThisThread() : nullptr;
    return stack ? stack->GetAllocatedMemorySize() : 0;
}

// Affects the calling thread's stack only. False means that the manager is inactive, the size is
// below the minimum or the thread has no stack; true means the request was accepted, not that the
// size has changed yet.
bool MemoryManager::SetTempAllocatorSize(uint32_t bytes)
{
    if (!m_Active || bytes < kMinimumTempAllocatorSize)
        return false;
    StackAllocator* stack = static_cast<StackAllocator*>(StackAllocatorOfThisThread());
    if (!stack)
        return false;
    // At once when it holds nothing, else at its next frame maintenance.
    stack->Resize(bytes);
    return true;
}

// The size counts characters without the closing zero, so the buffer needs one byte more: a size
// of 17 writes the header and its zero, 18 bytes in all, and answers 17. ReportOutOfMemory
// subtracts that byte before calling.
size_t MemoryManager::FormatAllocatorStats(char* buffer, size_t size)
{
    static constexpr char kHeader[] = "Allocator stats:\n";
    static_assert(sizeof kHeader - 1 == 17);
    constexpr size_t kHeaderLength = sizeof kHeader - 1;
    if (size < kHeaderLength)
        return 0;
    std::memcpy(buffer, kHeader, kHeaderLength + 1);
    size_t used = kHeaderLength;
    for (int i = 0; i < m_GroupCount; ++i)
    {
        BaseAllocator* group = m_Groups[i];
        if (!group)
            continue;
        char line[256];
        const int length = std::snprintf(line, sizeof line, "%.200s: allocated %u, peak %u, reserved %u\n",
                                         group->GetName(), group->GetAllocatedMemorySize(),
                                         group->GetPeakAllocatedMemorySize(), group->GetReservedMemorySize());
        // A line is written whole or not at all, and the first that does not fit ends the list.
        // The text copied so far is already closed with a zero.
        if (length <= 0 || size_t(length) >= sizeof line || size_t(length) > size - used)
            break;
        std::memcpy(buffer + used, line, size_t(length) + 1);
        used += size_t(length);
    }
    return used;
}

uint32_t GetTotalAllocatedMemory()
{
    return GetMemoryManager()->GetTotalAllocatedMemory();
}

uint32_t GetTotalReservedMemory()
{
    return GetMemoryManager()->GetTotalReservedMemory();
}

uint32_t GetTotalUnusedReservedMemory()
{
    return GetMemoryManager()->GetTotalUnusedReservedMemory();
}

uint32_t GetTempAllocatorSize()
{
    return GetMemoryManager()->GetTempAllocatorSize();
}

bool SetTempAllocatorSize(uint32_t bytes)
{
    return GetMemoryManager()->SetTempAllocatorSize(bytes);
}
