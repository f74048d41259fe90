#pragma once

#include "core/containers/HashMap.h"

#include <cstdint>

struct ObjectMarkingTable;

constexpr MemoryCategory kRetainedObjectCategory = MemoryCategory(127);

// References that native code holds on objects by instance id, counted per id,
// so that the unreferenced-object sweep keeps those objects. The set has no
// lock: it belongs to the main thread, and use from any other thread is
// refused with an assert record.
class RetainedObjectSet
{
public:
    RetainedObjectSet();
    ~RetainedObjectSet();
    RetainedObjectSet(const RetainedObjectSet&) = delete;
    RetainedObjectSet& operator=(const RetainedObjectSet&) = delete;

    void Retain(int32_t instanceId);
    void Release(int32_t instanceId);
    // 0 for an id that is not retained.
    int32_t GetCount(int32_t instanceId) const;
    uint32_t GetSize() const { return uint32_t(m_Counts.size()); }
    void MarkAll(ObjectMarkingTable* table) const;

private:
    HashMap<int32_t, int32_t, JenkinsHasher, std::equal_to<int32_t>, kRetainedObjectCategory> m_Counts;
};

void CreateRetainedObjectSet();
void DestroyRetainedObjectSet();
// Null before the first CreateRetainedObjectSet.
RetainedObjectSet* GetRetainedObjectSet();
// The sweep's marking step (event list 7).
void MarkRetainedObjects(ObjectMarkingTable* table);

// One counted reference to an object by instance id (0 = none).
class RetainedObjectRef
{
public:
    RetainedObjectRef() = default;
    explicit RetainedObjectRef(int32_t instanceId);
    RetainedObjectRef(const RetainedObjectRef& other);
    RetainedObjectRef& operator=(const RetainedObjectRef& other);
    RetainedObjectRef& operator=(int32_t instanceId);
    ~RetainedObjectRef();

    int32_t GetInstanceId() const { return m_InstanceId; }

private:
    void Assign(int32_t instanceId);

    int32_t m_InstanceId = 0;
};
