#pragma once

#include "core/containers/DynamicArray.h"
#include "core/containers/HashMap.h"

#include <cstdint>

// The marking state of the unreferenced-object sweep: every object the sweep
// looks at, by instance id, with its mark, and the ids marked but not yet
// walked for references. Event list 7 is invoked with it so that holders of
// objects by id mark theirs.
struct ObjectMarkingTable
{
    ObjectMarkingTable() : marks(0, -1), walkQueue(MemoryCategory::Default) {}

    // Instance id -> marked.
    HashMap<int32_t, bool> marks;
    DynamicArray<int32_t> walkQueue;
};

// Marks the object of the id when the table holds it and it is not marked
// yet, and queues it for the reference walk.
void MarkEntryDirtyByKey(int32_t instanceId, ObjectMarkingTable* table);

// The marking step's event list.
constexpr int kObjectMarkingEventList = 7;
