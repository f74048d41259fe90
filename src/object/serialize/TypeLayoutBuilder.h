#pragma once

#include "object/serialize/LayoutTree.h"
#include "object/serialize/SerializerBase.h"
#include "object/serialize/TransferTypeNames.h"

#include <cstdint>

// The layout pass: runs a class's transfer body and records one node per field.
class TypeLayoutBuilder : public SerializerBase
{
public:
    // The object range gives fields their byte offsets inside the object.
    TypeLayoutBuilder(LayoutTree& tree, uint32_t transferFlags, const void* objectAddress,
                      int32_t objectSize);

    // A second block that belongs to the object; its offsets carry bit 31.
    void SetSecondRange(const void* address, int32_t size);

    void BeginField(const char* name, const char* typeName, const void* address, uint32_t metaFlags);
    void EndField();
    // Declares the count field; the caller then declares one element field
    // under kArrayElementFieldName and calls EndArray.
    void BeginArray(const char* name, const char* typeName, const void* countAddress, uint32_t metaFlags);
    void EndArray();
    void SetVersion(int16_t version);
    // Marks the last field so far as followed by padding to a multiple of 4.
    void Align();
    void SetByteSize(int32_t size);
    void SetIsArray();
    // The bytes are described by the array declared before them.
    void TransferRawBytes(uint32_t, const void*) {}

    // ---- the operations the value-type bodies are written against ------------------------------

    template <class T>
    void TransferScalar(T& value, const char* name, const char* typeName, uint32_t metaFlags)
    {
        BeginField(name, typeName, &value, metaFlags);
        SetByteSize(int32_t(sizeof(T)));
        EndField();
    }
    bool BeginComposite(const char* name, const char* typeName, const void* address, uint32_t metaFlags)
    {
        BeginField(name, typeName, address, metaFlags);
        return true;
    }
    void EndComposite() { EndField(); }
    // The array node and its count; the body then declares one element.
    bool BeginArrayField(const char* name, const char* typeName, uint32_t&, const void* address, uint32_t,
                         uint32_t metaFlags)
    {
        BeginArray(name, typeName, address, metaFlags);
        return true;
    }
    void EndArrayField() { EndArray(); }
    // The element template of an array of plain values.
    template <class T> void TransferArrayElements(T*, uint32_t, const char* elementTypeName)
    {
        BeginField(kArrayElementFieldName, elementTypeName, nullptr, 0);
        SetByteSize(int32_t(sizeof(T)));
        EndField();
    }
    // A raw data block: an array of bytes under the streamed-block type, then
    // padding; its bytes add nothing.
    void TransferRawDataSize(uint32_t& count, const char* name, uint32_t metaFlags)
    {
        BeginArray(name, kStreamedBlockTypeName, &count, metaFlags);
        TransferArrayElements(static_cast<uint8_t*>(nullptr), 0, kUInt8TypeName);
        EndArray();
        Align();
    }
    void TransferRawDataBytes(uint32_t count, const void* buffer) { TransferRawBytes(count, buffer); }

    LayoutTree& GetTree() { return m_Tree; }
    // Null before the first field and after the root closed.
    LayoutTreeIterator GetCurrent() const
    {
        return m_Current < 0 ? LayoutTreeIterator() : LayoutTreeIterator(&m_Tree, m_Current);
    }

private:
    LayoutTree& m_Tree;
    int32_t m_Current;
    const char* m_ObjectBase;
    int32_t m_ObjectSize;
    const char* m_SecondBase;
    int32_t m_SecondSize;
    int32_t m_NextIndex;
};
