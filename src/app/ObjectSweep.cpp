#include "app/ObjectSweep.h"

// Setting the mark before queuing lets each id enter the walk queue once, even when references
// form a loop.
void MarkEntryDirtyByKey(int32_t instanceId, ObjectMarkingTable* table)
{
    auto found = table->marks.find(instanceId);
    if (found == table->marks.end() || found->second)
        return;
    found->second = true;
    table->walkQueue.PushBack(instanceId);
}
