#pragma once

#include "core/containers/HashMap.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "object/types/SceneObject.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>

// Records and containers of the procedural materials.
constexpr MemoryCategory kProceduralRecordCategory = MemoryCategory(77);
// Package bytes and command lists.
constexpr MemoryCategory kProceduralBytesCategory = MemoryCategory(68);
// Stored blocks start on this boundary.
constexpr uint32_t kPackageBlockAlignment = 32;

// The bytes of one procedural package, shared by the package asset and by the
// generation records of every material linked from it. The count changes
// atomically: the generator thread holds references inside queued records.
class PackageData
{
public:
    PackageData();
    virtual ~PackageData();
    PackageData(const PackageData&) = delete;
    PackageData& operator=(const PackageData&) = delete;

    // Made in kProceduralRecordCategory with a count of 1; null when the
    // memory cannot be had.
    static PackageData* Create();
    void Retain() { m_ReferenceCount.fetch_add(1, std::memory_order_relaxed); }
    // The holder that drops the last reference destroys the data.
    void Release();
    int32_t GetReferenceCount() const { return m_ReferenceCount.load(std::memory_order_acquire); }

    bool HasBlock(const String& name) const;
    // The block stored under exactly the name, or null.
    const void* FindBlock(const String& name) const;
    // A copy of size bytes under the name; false with a warning when the name
    // is taken (the first block stays) or the copy could not be allocated.
    bool StoreBlock(const String& name, const void* data, uint32_t size);

    InstanceId ownerId = 0;
    DynamicArray<uint8_t> bytes;
    uint8_t linkedInThisPass = 0;
    std::set<String, std::less<String>, HashMapAllocator<String, kProceduralRecordCategory>> names;

private:
    std::atomic<int32_t> m_ReferenceCount{1};
    std::map<String, void*, std::less<String>, HashMapAllocator<std::pair<const String, void*>, kProceduralRecordCategory>>
        m_Blocks;
};

// Holds one reference to a counted object (PackageData, GeneratorInstance):
// taking a pointer adds one, dropping it releases one.
template <class T> class CountedPointer
{
public:
    CountedPointer() = default;
    explicit CountedPointer(T* object) : m_Object(object)
    {
        if (m_Object)
            m_Object->Retain();
    }
    CountedPointer(const CountedPointer& other) : CountedPointer(other.m_Object) {}
    CountedPointer& operator=(const CountedPointer& other)
    {
        Reset(other.m_Object);
        return *this;
    }
    ~CountedPointer() { Reset(nullptr); }

    // Takes the new reference before it drops the old one, so assigning the
    // pointer already held never frees it.
    void Reset(T* object)
    {
        if (object)
            object->Retain();
        T* old = m_Object;
        m_Object = object;
        if (old)
            old->Release();
    }
    T* Get() const { return m_Object; }
    T* operator->() const { return m_Object; }
    explicit operator bool() const { return m_Object != nullptr; }

private:
    T* m_Object = nullptr;
};
