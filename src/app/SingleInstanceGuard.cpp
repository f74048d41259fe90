#include "app/SingleInstanceGuard.h"

#include "app/ProgramEntry.h"
#include "core/memory/NewTagged.h"

namespace {

constexpr MemoryCategory kGuardCategory = MemoryCategory(8);
RunningInstanceProbe s_Probe = nullptr;

} // namespace

bool SingleInstanceGuard::FindRunningInstance()
{
    return s_Probe && s_Probe();
}

void SingleInstanceGuard::BringOtherInstanceToFront() {}

intptr_t SingleInstanceGuard::AnswerMessage(uint32_t, uintptr_t, intptr_t)
{
    return 0;
}

SingleInstanceGuard& GetSingleInstanceGuard()
{
    ShellState& shell = GetShellState();
    if (!shell.singleInstanceGuard)
        shell.singleInstanceGuard = NewTagged<SingleInstanceGuard>(kGuardCategory);
    return *shell.singleInstanceGuard;
}

void DeleteSingleInstanceGuard()
{
    ShellState& shell = GetShellState();
    DeleteTagged(shell.singleInstanceGuard, kGuardCategory);
    shell.singleInstanceGuard = nullptr;
}

void SetRunningInstanceProbe(RunningInstanceProbe probe)
{
    s_Probe = probe;
}
