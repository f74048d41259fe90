/*
 * Queues marked objects for the sweep's reference walk, with the object overload forwarding to the
 * id one.
 */
#include "object/ObjectSweep.h"

#include "object/types/SceneObject.h"

void MarkEntryDirtyByKey(int32_t instanceId, ObjectMarkingTable* table)
{
    auto found = table->marks.find(instanceId);
    if (found == table->marks.end() || (found->second & kMarkingEntryDirtyBit))
        return;
    // Set before queueing, so a repeated id is queued once.
    found->second |= kMarkingEntryDirtyBit;
    table->walkQueue.PushBack(instanceId);
}

void MarkEntryDirtyByKey(const SceneObject* object, ObjectMarkingTable* table)
{
    if (object)
        MarkEntryDirtyByKey(object->GetInstanceId(), table);
}
