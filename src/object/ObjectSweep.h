#pragma once

#include "core/containers/HashMap.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

class SceneObject;

// Bit of a table entry once the entry is marked.
constexpr uint32_t kMarkingEntryDirtyBit = 0x20000000;

// Instance ids are handed out in steps of 2, so the id itself already spreads
// them over a power-of-two table, and objects made together (which refer to
// each other most) land in neighbouring buckets.
struct InstanceIdHasher
{
    size_t operator()(int32_t id) const { return uint32_t(id); }
};

// The marking state of the unreferenced-object sweep: every object the sweep
// looks at, by instance id, with its entry word, and the ids marked but not yet
// walked for references (the dirty list). Event list 7 is invoked with it so
// that holders of objects by id mark theirs.
struct ObjectMarkingTable
{
    ObjectMarkingTable() : marks(0, -1), walkQueue(MemoryCategory::Default) {}

    // Instance id -> entry word; kMarkingEntryDirtyBit once marked.
    HashMap<int32_t, uint32_t, InstanceIdHasher> marks;
    DynamicArray<int32_t> walkQueue;
};

// Marks the entry of the id when the table holds it and it is not marked yet,
// and appends it to the dirty list.
void MarkEntryDirtyByKey(int32_t instanceId, ObjectMarkingTable* table);
void MarkEntryDirtyByKey(const SceneObject* object, ObjectMarkingTable* table);

// The marking step's event list.
constexpr int kObjectMarkingEventList = 7;
