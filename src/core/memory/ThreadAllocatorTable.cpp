/*
 * Forwards each request to the stack allocator held in the calling thread's thread-local slot, and
 * answers null, false or 0 when there is none. A separate slot list, guarded by one lock, lets the
 * statistics reach the stacks of other threads. Registration fills both places and cleanup empties
 * both before the stack is destroyed.
 */
#include "core/memory/ThreadAllocatorTable.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/StackAllocator.h"
#include "core/sync/CriticalSection.h"

#include <atomic>

static std::atomic<int> s_TableCount{0};

// Guards the slot list of the table.
static CriticalSection& SlotLock()
{
    static CriticalSection lock;
    return lock;
}

ThreadAllocatorTable::ThreadAllocatorTable(const char* name) : BaseAllocator(name)
{
    // Constructs the function-local lock now instead of at the first registration.
    SlotLock();
    // fetch_add answers the count before this table, so a second one sees 1 and is logged, but
    // still gets built.
    if (s_TableCount.fetch_add(1) != 0)
        LogMessage("ThreadAllocatorTable: a second table was created; only one should exist", 0, __FILE__,
                   __LINE__, 0x11);
}

ThreadAllocatorTable::~ThreadAllocatorTable()
{
    s_TableCount.fetch_sub(1);
}

void ThreadAllocatorTable::RegisterThreadAllocator(BaseAllocator* allocator)
{
    // The cast is unchecked, so the caller must pass a StackAllocator.
    StackAllocator* stack = static_cast<StackAllocator*>(allocator);
    t_ThreadStackAllocator = stack;
    ScopedLock held(SlotLock());
    // When all 128 slots are taken the stack still serves its thread, but the sums leave it out.
    for (StackAllocator*& slot : m_Slots)
    {
        if (!slot)
        {
            slot = stack;
            return;
        }
    }
}

void ThreadAllocatorTable::ThreadCleanup()
{
    StackAllocator* stack = t_ThreadStackAllocator;
    t_ThreadStackAllocator = nullptr;
    if (!stack)
        return;
    // Held to the end of the function, so Sum on another thread cannot reach a stack that is being
    // destroyed.
    ScopedLock held(SlotLock());
    for (StackAllocator*& slot : m_Slots)
    {
        if (slot == stack)
            slot = nullptr;
    }
    // The destructor gives back the stack's block; the object's own memory is then freed
    // separately under its category.
    stack->~StackAllocator();
    FreeTagged(stack, MemoryCategory::ThreadAllocator);
}

void* ThreadAllocatorTable::Allocate(uint32_t size, uint32_t alignment)
{
    StackAllocator* stack = t_ThreadStackAllocator;
    return stack ? stack->Allocate(size, alignment) : nullptr;
}

void* ThreadAllocatorTable::Reallocate(void* pointer, uint32_t size, uint32_t alignment)
{
    StackAllocator* stack = t_ThreadStackAllocator;
    return stack ? stack->Reallocate(pointer, size, alignment) : nullptr;
}

// The pointer is judged against the calling thread's stack, so a block must be freed by the thread
// that allocated it.
bool ThreadAllocatorTable::Deallocate(void* pointer)
{
    StackAllocator* stack = t_ThreadStackAllocator;
    return stack ? stack->Deallocate(pointer) : false;
}

bool ThreadAllocatorTable::TryDeallocate(void* pointer)
{
    StackAllocator* stack = t_ThreadStackAllocator;
    return stack ? stack->TryDeallocate(pointer) : false;
}

bool ThreadAllocatorTable::Contains(const void* pointer)
{
    StackAllocator* stack = t_ThreadStackAllocator;
    return stack ? stack->Contains(pointer) : false;
}

uint32_t ThreadAllocatorTable::GetPtrSize(const void* pointer)
{
    StackAllocator* stack = t_ThreadStackAllocator;
    return stack ? stack->GetPtrSize(pointer) : 0;
}

void ThreadAllocatorTable::FrameMaintenance(bool final)
{
    // Reaches only the caller's stack; a resize pending on another thread waits for that thread's
    // own call.
    if (StackAllocator* stack = t_ThreadStackAllocator)
        stack->FrameMaintenance(final);
}

uint32_t ThreadAllocatorTable::Sum(uint32_t (BaseAllocator::*statistic)() const) const
{
    ScopedLock held(SlotLock());
    uint32_t total = 0;
    for (StackAllocator* slot : m_Slots)
    {
        if (slot)
            total += (slot->*statistic)();
    }
    return total;
}

uint32_t ThreadAllocatorTable::GetAllocatedMemorySize() const
{
    return Sum(&BaseAllocator::GetAllocatedMemorySize);
}

uint32_t ThreadAllocatorTable::GetReservedMemorySize() const
{
    return Sum(&BaseAllocator::GetReservedMemorySize);
}

uint32_t ThreadAllocatorTable::GetPeakAllocatedMemorySize() const
{
    // Adds up separate peaks: threads that reached 300 and 200 bytes at different times give 500,
    // though that much was never in use at once.
    return Sum(&BaseAllocator::GetPeakAllocatedMemorySize);
}

uint32_t ThreadAllocatorTable::GetOverheadMemorySize() const
{
    return Sum(&BaseAllocator::GetOverheadMemorySize);
}

int ThreadAllocatorTable::GetListedCount() const
{
    ScopedLock held(SlotLock());
    int count = 0;
    for (StackAllocator* slot : m_Slots)
        count += slot != nullptr;
    return count;
}
