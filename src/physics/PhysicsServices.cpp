#include "physics/PhysicsServices.h"

#include "app/GlobalJobQueue.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"

namespace
{

constexpr MemoryCategory kCategory = MemoryCategory(35);

// The job body: the task runs once, then goes back to its owner.
void RunPhysicsTask(void* data)
{
    auto* task = static_cast<PhysicsLayerTask*>(data);
    task->Run();
    task->Release();
}

} // namespace

void* PhysicsAllocator::Allocate(size_t size, const char* typeName, const char* file, int line)
{
    // The engine's own location says nothing about who holds the memory; the
    // module's line does.
    (void)typeName;
    (void)file;
    (void)line;
    return AllocateTaggedWithFlags(uint32_t(size), 16, kCategory, 0, __FILE__, kPhysicsAllocatorLine);
}

void PhysicsAllocator::Deallocate(void* block)
{
    FreeTagged(block, kCategory);
}

void PhysicsErrorReporter::Report(int32_t code, const char* message, const char* file, int line)
{
    if (code == kPhysicsReportDebugWarning || code == kPhysicsReportPerfWarning)
        return;
    if (code == kPhysicsReportDebugInfo)
        LogMessage(message, 0, __FILE__, kPhysicsDebugInfoLine, 4);
    LogMessage(message, 0, file, line, 1);
}

void PhysicsTaskDispatcher::SubmitTask(PhysicsLayerTask& task)
{
    if (!IsJobQueueRunning())
    {
        // No workers yet (or any more): the caller's thread does the work.
        RunPhysicsTask(&task);
        return;
    }
    JobGroup fence;
    ScheduleJob(fence, &RunPhysicsTask, &task, 1);
    ClearJobGroup(fence);
}

uint32_t PhysicsTaskDispatcher::GetWorkerCount() const
{
    return uint32_t(GetWorkerThreadCount());
}

bool PhysicsTaskDispatcher::HelpWhileWaiting()
{
    return IsJobQueueRunning() && RunOnePendingJob();
}

PhysicsAllocator& GetPhysicsAllocator()
{
    static PhysicsAllocator allocator;
    return allocator;
}

PhysicsErrorReporter& GetPhysicsErrorReporter()
{
    static PhysicsErrorReporter reporter;
    return reporter;
}

PhysicsTaskDispatcher* GetPhysicsTaskDispatcher()
{
    static PhysicsTaskDispatcher dispatcher;
    return &dispatcher;
}
