#pragma once

#include "core/memory/DynamicArray.h"
#include "files/BlockCache.h"
#include "object/serialize/ByteSwap.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/ObjectRefConverter.h"
#include "object/serialize/SerializerBase.h"
#include "object/serialize/TransferTypeNames.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

class LayoutTreeReader;

// Reads the stored value of the reader's open field and writes it, converted, to
// the field; registered per (stored type name, current type name).
using FieldConverter = bool (*)(void* field, LayoutTreeReader& reader);

// The registries of the reader and the former-name tables live in this category.
constexpr MemoryCategory kSerializeRegistryCategory = MemoryCategory(37);
// The reader's stacks: temporary memory of its thread.
constexpr MemoryCategory kLayoutTreeReaderStackCategory = MemoryCategory::Temporary;

// Source line of the message for a stored root of another name.
constexpr int kRootNameMismatchLine = 118;

// Results of LayoutTreeReader::BeginField.
constexpr int kFieldMissing = 0;
constexpr int kFieldOpened = 1;
constexpr int kFieldFixedSize = 2;
constexpr int kFieldOtherType = -1;

// Former names of fields, per (class type name, current field name). The global
// table keeps the texts it is given (they must outlive it); a table that copies
// names owns copies in kSerializeRegistryCategory.
struct FormerFieldNames;

class FormerFieldNameRegistry
{
public:
    explicit FormerFieldNameRegistry(bool copyNames);
    ~FormerFieldNameRegistry();
    FormerFieldNameRegistry(const FormerFieldNameRegistry&) = delete;
    FormerFieldNameRegistry& operator=(const FormerFieldNameRegistry&) = delete;

    // An equal former name already in the set is not added again.
    void Add(const char* typeName, const char* formerName, const char* currentName);
    bool IsFormerName(const char* typeName, const char* currentName, const char* candidate) const;
    // Whether any former name is registered for the pair.
    bool HasFormerNames(const char* typeName, const char* currentName) const;
    // The pair's former names in the set's order; null when there are none.
    const FormerFieldNames* Find(const char* typeName, const char* currentName) const;
    void Clear();

private:
    struct Table;
    const char* Keep(const char* text);

    Table* m_Table;
    bool m_CopyNames;
};

// Null until CreateFormerFieldNameRegistry, and when its allocation failed.
FormerFieldNameRegistry* GetFormerFieldNameRegistry();
void CreateFormerFieldNameRegistry();
void DestroyFormerFieldNameRegistry();
// The global table, the one RegisterFormerFieldName fills.
inline FormerFieldNameRegistry* GetFormerFieldNameTable()
{
    return GetFormerFieldNameRegistry();
}
// The former names recorded for (type name, field name); null for a null table or none.
const FormerFieldNames* FindFormerFieldNames(const FormerFieldNameRegistry* table, const char* typeName,
                                             const char* fieldName);
// The index-th name of the set, in its order; null past the last.
const char* FormerFieldNameAt(const FormerFieldNames* names, uint32_t index);
// Into the global table; nothing while it does not exist.
void RegisterFormerFieldName(const char* typeName, const char* formerName, const char* currentName);
// The same for the named class and every class derived from it, each under its own
// type name (the type registry's class tree must be numbered).
void RegisterFormerFieldNameForSubclasses(const char* baseTypeName, const char* formerName,
                                          const char* currentName);

// Inserts or replaces. Filled by the object store when it is made.
void RegisterFieldConverter(const char* storedTypeName, const char* currentTypeName,
                            FieldConverter converter);
// Null when none is registered.
FieldConverter FindFieldConverter(const char* storedTypeName, const char* currentTypeName);
// Empties the registry and frees it; the object store does it when destroyed.
void ClearFieldConverters();

// One field the reader has opened.
struct OpenFieldRecord
{
    LayoutTreeIterator node;
    const char* expectedTypeName;
    uint32_t dataPosition;
    int32_t expectedVersion;
    // Where the next search for a child begins: the last child found.
    uint32_t scanPosition;
    LayoutTreeIterator scanChild;
    // Tells this opening of the field from others: the child positions found
    // while it is open are remembered under it.
    uint32_t stamp;
};

// One array the reader has opened; the cache makes elements of variable size
// cost one skip each when they are read in order.
struct ArrayCursor
{
    int32_t nextElement;
    int32_t cachedPosition;
    int32_t cachedIndex;
    // The field-stack depth of the array's own record.
    int32_t fieldDepth;
};

// The reading pass for data whose stored layout differs from the current one:
// every field the transfer body asks for is looked up by name in the stored tree,
// read at its stored position, converted when its type differs, or left as it was
// when the stored data does not hold it.
//
// Stored element counts are bounded by the bytes left in the object: a count that
// cannot fit raises the stream's range error (every later read gives zeros and
// HasError answers true), so the object fails as a size mismatch would.
class LayoutTreeReader : public SerializerBase
{
public:
    LayoutTreeReader();
    ~LayoutTreeReader();
    LayoutTreeReader(const LayoutTreeReader&) = delete;
    LayoutTreeReader& operator=(const LayoutTreeReader&) = delete;

    // Clears the own former-name table; the caller then opens the stream with
    // OpenStream (or GetStream().Init) on the object's bytes.
    void Init(LayoutTreeIterator root, uint32_t basePosition, uint32_t byteSize, uint32_t transferFlags,
              MemoryCategory category);
    void OpenStream(BlockSource* source) { m_Stream.Init(source, m_BasePosition, m_ByteSize); }
    // Releases the stream's block; the stream position reached.
    uint32_t End() { return m_Stream.End(); }
    // The bytes of the object's stored data (fields are found by position, so
    // this bounds what any one field can hold).
    uint32_t GetByteSize() const { return m_ByteSize; }
    BlockCacheReader& GetStream() { return m_Stream; }
    // A read went outside the object's bytes, a stored count could not fit them,
    // or stored data could not be placed.
    bool HasError() const { return m_Stream.HasError() || m_ReadFailed; }

    // Turns stored (file id, path id) pairs into ids under kTransferObjectRefs.
    void SetObjectRefConverter(ObjectRefConverter* converter) { m_RefConverter = converter; }
    ObjectRefConverter* GetObjectRefConverter() const { return m_RefConverter; }

    // Consulted before the global table; null in the readers the object store makes.
    void SetFormerNameTable(const FormerFieldNameRegistry* table) { m_OwnFormerNames = table; }

    // kFieldMissing, kFieldOpened, kFieldFixedSize (read directly at its position)
    // or kFieldOtherType (the converter, or null, is in converterOut).
    int BeginField(const char* name, const char* typeName, FieldConverter* converterOut, bool skipTypeCheck);
    void EndField();
    // False when the stored data has no such array, or its count cannot fit the
    // bytes left (count unchanged, nothing opened).
    bool BeginArray(const char* name, const char* typeName, uint32_t& countOut);
    void EndArray();
    // The count of a raw data block (0 when missing); the cursor stays on its first byte.
    void ReadArraySize(uint32_t& countOut, const char* name);
    // count bytes at the stream cursor.
    void ReadRawBytes(uint32_t count, void* buffer);

    void SetVersion(int16_t version);
    bool IsCurrentVersion() const;
    bool IsVersion(int32_t version) const;
    bool IsVersionAtMost(int32_t version) const;
    bool DidReadField() const { return m_DidRead; }
    void SetExpectedTypeName(const char* typeName);

    // The value of the open field at its stored position, swapped under kTransferSwapBytes.
    template <class T> void ReadByte(T& out) { ReadValue(out); }
    template <class T> void ReadInt16(T& out) { ReadValue(out); }
    template <class T> void ReadUInt32(T& out) { ReadValue(out); }
    template <class T> void ReadFloat(T& out) { ReadValue(out); }
    template <class T> void ReadUInt64(T& out) { ReadValue(out); }
    template <class T> void ReadValue(T& out)
    {
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
        if constexpr (std::is_same_v<T, bool>)
        {
            // A stored byte other than 0 or 1 is no valid bool: any non-zero byte reads as true.
            uint8_t byte = 0;
            ReadAt(CurrentRecord().dataPosition, byte);
            out = byte != 0;
        }
        else
            ReadAt(CurrentRecord().dataPosition, out);
    }

    // A named scalar: begin, read or convert, end. A missing field, or one of
    // another type without a converter, keeps its value.
    template <class T> void ReadNamedScalar(T& value, const char* name, const char* typeName)
    {
        FieldConverter converter = nullptr;
        const int result = BeginField(name, typeName, &converter, false);
        if (result == kFieldMissing)
            return;
        if (result > 0)
            ReadValue(value);
        else if (converter)
            converter(&value, *this);
        EndField();
    }
    // A named scalar that only a stored field of its own type fills: one of
    // another type keeps the value, whatever converter there is.
    template <class T> void ReadNamedScalarWithoutConversion(T& value, const char* name, const char* typeName)
    {
        const int result = BeginField(name, typeName, nullptr, false);
        if (result == kFieldMissing)
            return;
        if (result > 0)
            ReadValue(value);
        EndField();
    }
    template <class T> void TransferBool(T& value, const char* name)
    {
        static_assert(sizeof(T) == 1);
        ReadNamedScalar(value, name, ScalarTypeName<T>());
    }
    template <class T> void ReadNamedWord(T& value, const char* name, const char* typeName)
    {
        static_assert(sizeof(T) == 4);
        ReadNamedScalar(value, name, typeName);
    }
    void ReadNamedUInt32(uint32_t& value, const char* name) { ReadNamedScalar(value, name, kUInt32TypeName); }
    void ReadNamedInt32(int32_t& value, const char* name) { ReadNamedScalar(value, name, kSInt32TypeName); }
    void ReadNamedUInt64(int64_t& value, const char* name) { ReadNamedScalar(value, name, kPathIdTypeName); }
    void ReadNamedFloat(float& value, const char* name) { ReadNamedScalar(value, name, kFloatTypeName); }
    template <class T> void TransferNamedInt(T& value, const char* name)
    {
        ReadNamedScalar(value, name, ScalarTypeName<T>());
    }

    // The characters of the open string field: its array resized to the stored
    // count (grown with code 1), then read; a missing array leaves the string as it was.
    template <class S> void ReadString(S& string)
    {
        uint32_t count = 0;
        if (!BeginArray(kArrayTypeName, kArrayTypeName, count))
            return;
        string.resize(count, char(1));
        ReadArrayElements(string.data(), count, kCharTypeName);
        EndArray();
    }
    template <class S> void ReadTempString(S& string) { ReadString(string); }
    // Opens the named string field, then ReadString (or its converter).
    template <class S> void ReadNamedString(S& string, const char* name)
    {
        FieldConverter converter = nullptr;
        const int result = BeginField(name, kStringTypeName, &converter, false);
        if (result == kFieldMissing)
            return;
        if (result > 0)
            ReadString(string);
        else if (converter)
            converter(&string, *this);
        EndField();
    }

    // For readers of composite elements (references, records) that take the fast
    // path themselves: when the open array's stored elements have the fixed size
    // stride, their first position, and the array counts as read up to count;
    // false (nothing changed) for elements that need the per-element look-up.
    bool OpenFixedSizeElements(const char* elementTypeName, uint32_t count, uint32_t stride, uint32_t& first);
    // A value at a stored position inside the object, swapped under kTransferSwapBytes.
    template <class T> void ReadValueAt(uint32_t position, T& out) { ReadAt(position, out); }

    // For readers of record elements whose members are found by name: with element 0
    // of an array open and of fixed size (BeginField answered kFieldFixedSize), the
    // open record is moved to element index, at elementZero + index x the stored
    // element size, its members are searched from the first one again, and the
    // array's element index is advanced past it. False (nothing moved) when no such
    // element is open; false with the range error raised when the element's bytes
    // do not lie inside the object.
    bool SeekElement(uint32_t elementZero, uint32_t index);
    // With an array open (and none of its elements): its next element is element 0
    // again, as after a look-up of element 0 that did not take the fixed-size path.
    void RestartElements()
    {
        ArrayCursor* cursor = TopCursor();
        if (cursor && cursor->fieldDepth == int32_t(m_Fields.size()) - 1)
            cursor->nextElement = 0;
    }
    // The data position of the open field; 0 when none is open.
    uint32_t GetFieldPosition() const { return m_Fields.empty() ? 0 : CurrentRecord().dataPosition; }

    // The elements of the open array, element by element: fixed-size elements at
    // computed positions, others through their named reads and the cursor cache.
    template <class T> void ReadArrayElements(T* data, uint32_t count, const char* elementTypeName);

    // Byte, 16-bit and 32-bit arrays by name; new 16- and 32-bit elements are zeroed.
    template <class T> void ReadNamedArray(DynamicArray<T>& array, const char* name, const char* typeName)
    {
        uint32_t count = 0;
        if (!BeginArray(name, typeName, count))
            return;
        if (array.capacity() == 0 && array.data() == nullptr)
            array.SetLabel(GetMemoryCategory());
        const uint32_t old = array.size();
        if (array.ResizeUninitialized(count))
        {
            if constexpr (sizeof(T) > 1)
                if (count > old)
                    std::memset(static_cast<void*>(array.data() + old), 0, (count - old) * sizeof(T));
            ReadArrayElements(array.data(), count, ScalarTypeName<T>());
        }
        EndArray();
    }
    void ReadByteArray(DynamicArray<uint8_t>& array, const char* name)
    {
        ReadNamedArray(array, name, kVectorTypeName);
    }
    void ReadInt32Array(DynamicArray<int32_t>& array, const char* name)
    {
        ReadNamedArray(array, name, kVectorTypeName);
    }
    // A standard vector of plain values, resized to exactly the stored count.
    template <class V> void ReadNamedVector(V& vector, const char* name, const char* typeName)
    {
        using T = typename V::value_type;
        uint32_t count = 0;
        if (!BeginArray(name, typeName, count))
            return;
        vector.resize(count);
        ReadArrayElements(vector.data(), count, ScalarTypeName<T>());
        EndArray();
    }
    // A standard vector of strings: each element through its named string read.
    template <class V> void ReadStringArray(V& vector, const char* name)
    {
        uint32_t count = 0;
        if (!BeginArray(name, kVectorTypeName, count))
            return;
        vector.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            ReadNamedString(vector[i], kArrayElementFieldName);
        EndArray();
    }

    // Advances a position past the data of a stored field.
    uint32_t SkipStoredField(LayoutTreeIterator node, uint32_t position);

    // ---- the operations the value-type bodies are written against ------------------------------

    template <class T> void TransferScalar(T& value, const char* name, const char* typeName, uint32_t)
    {
        ReadNamedScalar(value, name, typeName);
    }
    // Members are matched by name, so a renamed composite type still reads.
    bool BeginComposite(const char* name, const char* typeName, const void*, uint32_t)
    {
        return BeginField(name, typeName, nullptr, true) != kFieldMissing;
    }
    void EndComposite() { EndField(); }
    // False when the array is missing: the body leaves its container alone.
    bool BeginArrayField(const char* name, const char* typeName, uint32_t& count, const void*, uint32_t,
                         uint32_t)
    {
        return BeginArray(name, typeName, count);
    }
    void EndArrayField() { EndArray(); }
    template <class T> void TransferArrayElements(T* data, uint32_t count, const char* elementTypeName)
    {
        ReadArrayElements(data, count, elementTypeName);
    }
    void TransferRawDataSize(uint32_t& count, const char* name, uint32_t) { ReadArraySize(count, name); }
    void TransferRawDataBytes(uint32_t count, void* buffer) { ReadRawBytes(count, buffer); }
    // Positions come from the stored tree.
    void Align() {}

    // Inspection, for tests and tools.
    int32_t GetOpenFieldCount() const { return int32_t(m_Fields.size()); }
    int32_t GetOpenArrayCount() const { return int32_t(m_Cursors.size()); }
    const OpenFieldRecord* GetCurrentRecord() const
    {
        return m_Fields.empty() ? nullptr : &m_Fields[m_Fields.size() - 1];
    }
    // Elements reached through SeekElement since Init.
    uint32_t GetSeekedElementCount() const { return m_SeekedElements; }

private:
    OpenFieldRecord& CurrentRecord() { return m_Fields[m_Fields.size() - 1]; }
    const OpenFieldRecord& CurrentRecord() const { return m_Fields[m_Fields.size() - 1]; }
    ArrayCursor* TopCursor() { return m_Cursors.empty() ? nullptr : &m_Cursors[m_Cursors.size() - 1]; }
    // Bulk read at the cursor; zeros once the stream is in error.
    void ReadStreamBytes(void* buffer, uint32_t count);
    bool IsFormerName(const char* typeName, const char* name, const char* candidate) const;
    bool HasFormerNames(const char* typeName, const char* name) const;
    // A stored child's name against a requested one, through a hash of each first.
    bool ChildNameEquals(LayoutTreeIterator child, const char* name, uint32_t nameHash);
    uint64_t Skip(LayoutTreeIterator node, uint64_t position);
    // False (and the range error raised) when count elements cannot fit the bytes
    // left after position.
    bool CountFits(uint32_t count, LayoutTreeIterator element, uint64_t position);
    uint32_t ReadCountAt(uint32_t position);
    void PushRecord(LayoutTreeIterator node, const char* typeName, uint32_t position);
    // The position of the child after c: remembered, or c skipped.
    uint32_t PositionAfter(const OpenFieldRecord& record, LayoutTreeIterator c, LayoutTreeIterator next,
                           uint32_t at);
    // Points an open record at other stored data of its node: its members are
    // searched from the first one there, under a new stamp.
    void PointRecordAt(OpenFieldRecord& record, uint32_t position)
    {
        record.dataPosition = position;
        record.scanPosition = position;
        record.scanChild = record.node.FirstChild();
        record.stamp = m_NextStamp++;
    }

    template <class T> void ReadAt(uint32_t position, T& out)
    {
        // Inline while the value lies in the loaded block and inside the object.
        const uint32_t cursor = m_Stream.GetPosition();
        const uint32_t blockBase = cursor - uint32_t(m_Stream.m_Cursor - m_Stream.m_BlockStart);
        if (position >= blockBase && uint64_t(position) + sizeof(T) <= m_RangeEnd &&
            position >= m_BasePosition &&
            uint64_t(position - blockBase) + sizeof(T) <=
                uint64_t(m_Stream.m_BlockEnd - m_Stream.m_BlockStart) &&
            !m_Stream.HasError()) [[likely]]
        {
            m_Stream.m_Cursor = m_Stream.m_BlockStart + (position - blockBase);
            std::memcpy(&out, m_Stream.m_Cursor, sizeof(T));
            m_Stream.m_Cursor += sizeof(T);
        }
        else
        {
            m_Stream.Seek(position);
            m_Stream.Read(&out, sizeof(T));
        }
        if constexpr (sizeof(T) > 1)
            if (HasTransferFlag(kTransferSwapBytes))
                out = SwapValue(out);
    }
    template <class T> static T SwapValue(T value) { return SwapBytes(value); }

    BlockCacheReader m_Stream;
    uint32_t m_BasePosition;
    uint32_t m_ByteSize;
    uint32_t m_RangeEnd;
    LayoutTreeIterator m_Root;
    DynamicArray<OpenFieldRecord> m_Fields;
    DynamicArray<ArrayCursor> m_Cursors;
    bool m_DidRead;
    const FormerFieldNameRegistry* m_OwnFormerNames;
    // Per stored node: the data position last found for it and the stamp of the
    // record it was found under, so searches in other orders skip each child once.
    DynamicArray<uint32_t> m_KnownPositions;
    DynamicArray<uint32_t> m_KnownStamps;
    uint32_t m_NextStamp = 1;
    // Name hashes of the stored nodes, 0 until computed; kept while the tree stays.
    DynamicArray<uint32_t> m_NameHashes;
    const LayoutTree* m_HashedTree = nullptr;
    ObjectRefConverter* m_RefConverter = nullptr;
    uint32_t m_SeekedElements = 0;
};

inline bool LayoutTreeReader::OpenFixedSizeElements(const char* elementTypeName, uint32_t count, uint32_t stride,
                                                   uint32_t& first)
{
    FieldConverter converter = nullptr;
    const int result = BeginField(kArrayElementFieldName, elementTypeName, &converter, false);
    if (result == kFieldMissing)
        return false;
    if (result != kFieldFixedSize || CurrentRecord().node.GetNode().byteSize != int32_t(stride))
    {
        EndField();
        // The look-up counted as a visit of element 0: the caller's element reads start there.
        if (ArrayCursor* cursor = TopCursor())
            cursor->nextElement = 0;
        return false;
    }
    first = CurrentRecord().dataPosition;
    if (ArrayCursor* cursor = TopCursor())
        cursor->nextElement = int32_t(count);
    EndField();
    return true;
}

template <class T>
void LayoutTreeReader::ReadArrayElements(T* data, uint32_t count, const char* elementTypeName)
{
    if (count == 0)
        return;
    FieldConverter converter = nullptr;
    const int result = BeginField(kArrayElementFieldName, elementTypeName, &converter, false);
    if (result == kFieldMissing)
        return;
    if (ArrayCursor* cursor = TopCursor())
        cursor->nextElement = 0;
    if (result == kFieldFixedSize)
    {
        OpenFieldRecord& element = CurrentRecord();
        const uint32_t first = element.dataPosition;
        const uint32_t stride = uint32_t(element.node.GetNode().byteSize);
        if (stride == sizeof(T) && !(sizeof(T) > 1 && HasTransferFlag(kTransferSwapBytes)))
        {
            // One bulk read: the count was bounded by the bytes left when the array opened.
            m_Stream.Seek(first);
            ReadStreamBytes(data, uint32_t(uint64_t(count) * sizeof(T)));
            if constexpr (std::is_same_v<T, bool>)
            {
                // The bytes were copied as stored; make each a valid bool before anyone reads it.
                unsigned char* bytes = reinterpret_cast<unsigned char*>(data);
                for (uint32_t k = 0; k < count; ++k)
                    bytes[k] = bytes[k] != 0;
            }
        }
        else
        {
            for (uint32_t k = 0; k < count; ++k)
            {
                PointRecordAt(element, first + k * stride);
                ReadValue(data[k]);
            }
        }
        if (ArrayCursor* cursor = TopCursor())
            cursor->nextElement = int32_t(count);
        EndField();
        return;
    }
    EndField();
    for (uint32_t k = 0; k < count; ++k)
        ReadNamedScalar(data[k], kArrayElementFieldName, elementTypeName);
}
