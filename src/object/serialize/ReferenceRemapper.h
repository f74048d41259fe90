#pragma once

#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "object/serialize/SerializerBase.h"
#include "object/types/SceneObject.h"

#include <cstdint>
#include <vector>

// Decides what each reference of a walk becomes. Id 0 is passed like any other.
class ReferenceRemapFunction
{
public:
    virtual ~ReferenceRemapFunction() = default;
    virtual InstanceId Remap(InstanceId id, uint32_t metaFlags) = 0;
};

// The pass that hands every object reference of an object, in transfer order and
// with its field's meta flags, to a function object; with write-back on, the
// answer replaces the reference.
//
// Threads: a walk takes no lock. With write-back on, pointer fields are resolved
// with ResolveObjectRef (id, threaded = false), which reads the id map without the
// object lock, so rewriting walks must run on the main thread. Read-only walks
// may run on the caller's thread.
class ReferenceRemapper : public SerializerBase
{
public:
    ReferenceRemapper(uint32_t transferFlags, bool writeBack);

    void SetFunction(ReferenceRemapFunction* function) { m_Function = function; }
    ReferenceRemapFunction* GetFunction() const { return m_Function; }
    bool WritesBack() const { return m_WriteBack; }

    // The pushed flags include those of the fields around: flags | current.
    void PushMetaFlags(uint32_t flags);
    // The base entry stays.
    void PopMetaFlags();
    uint32_t GetMetaFlags() const { return m_CurrentMetaFlags; }

    // Remap (id, current meta flags).
    InstanceId Remap(InstanceId id);
    // A reference held as an InstanceId.
    void RemapInstanceId(InstanceId& id) { RemapObjectRef(id); }
    void RemapObjectRef(InstanceId& id)
    {
        const InstanceId result = Remap(id);
        if (m_WriteBack)
            id = result;
    }
    // An object pointer field with its meta flags; null is id 0.
    template <class T> void RemapObjectPointer(T*& pointer, uint32_t metaFlags)
    {
        PushMetaFlags(metaFlags);
        const InstanceId result = Remap(pointer ? pointer->GetInstanceId() : 0);
        if (m_WriteBack)
            pointer = static_cast<T*>(ResolveObjectRef(result, false));
        PopMetaFlags();
    }
    void RemapObjectRefArray(DynamicArray<InstanceId>& ids)
    {
        for (InstanceId& id : ids)
            RemapObjectRef(id);
    }
    template <class Allocator> void RemapReferencesInPointerArray(std::vector<InstanceId, Allocator>& ids)
    {
        for (InstanceId& id : ids)
            RemapObjectRef(id);
    }

    // ---- the operations the value-type bodies are written against ------------------------------

    template <class T> void TransferScalar(T&, const char*, const char*, uint32_t) {}
    // Composites are walked for the references inside them, under their meta flags.
    bool BeginComposite(const char*, const char*, const void*, uint32_t metaFlags)
    {
        PushMetaFlags(metaFlags);
        return true;
    }
    void EndComposite() { PopMetaFlags(); }
    // The count is the container's own; arrays of plain values hold no reference.
    bool BeginArrayField(const char*, const char*, uint32_t&, const void*, uint32_t, uint32_t metaFlags)
    {
        PushMetaFlags(metaFlags);
        return true;
    }
    void EndArrayField() { PopMetaFlags(); }
    template <class T> void TransferArrayElements(T*, uint32_t, const char*) {}
    void TransferRawDataSize(uint32_t&, const char*, uint32_t) {}
    void TransferRawDataBytes(uint32_t, void*) {}
    void SetVersion(int16_t) {}
    void Align() {}

private:
    ReferenceRemapFunction* m_Function;
    std::vector<uint32_t, StandardAllocator<uint32_t, MemoryCategory::Temporary>> m_MetaFlags;
    uint32_t m_CurrentMetaFlags;
    bool m_WriteBack;
};
