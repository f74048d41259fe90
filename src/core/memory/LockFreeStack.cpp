/*
 * Creates a stack head in a tagged block and, on Destroy, runs the destructor before freeing under
 * that same category; linked nodes are left untouched.
 */
#include "core/memory/LockFreeStack.h"

#include "core/memory/Allocation.h"

#include <new>

LockFreeStack* LockFreeStack::Create()
{
    void* memory = AllocateTagged(sizeof(LockFreeStack), MemoryCategory::LockFree, alignof(LockFreeStack),
                                  __FILE__, __LINE__);
    return memory ? new (memory) LockFreeStack() : nullptr;
}

void LockFreeStack::Destroy(LockFreeStack* stack)
{
    if (!stack)
        return;
    stack->~LockFreeStack();
    FreeTagged(stack, MemoryCategory::LockFree);
}
