#include "gfx/camera/EventCommandListExecution.h"

void PrepareEventCommandLists(CommandListArray* lists, int32_t event, InstanceId owner)
{
    (void)owner;
    if (!lists || event < 0 || lists[event].size() == 0)
        return;
    // Preparing recorded commands comes with the command-list replay.
}

void ExecuteEventCommandLists(CommandListArray* lists, int32_t event, InstanceId owner)
{
    (void)owner;
    if (!lists || event < 0 || lists[event].size() == 0)
        return;
}
