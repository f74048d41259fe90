#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Vector2.h"
#include "math/Vector4.h"
#include "object/serialize/BinaryReader.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <type_traits>

// Arrays of Vector4 (16 bytes an element) and of Vector2 (8 bytes): in every
// pass a 32-bit count, then the elements' floats back to back; in the layout
// tree an array whose element field has the Vector4 or Vector2 type.

inline constexpr const char* kVector4TypeName = "Vector4";
inline constexpr const char* kVector2TypeName = "Vector2";

namespace vector_array_detail
{

template <class V> constexpr uint32_t kComponents = sizeof(V) / sizeof(float);
template <class V> constexpr const char* ElementTypeName()
{
    return std::is_same_v<V, Vector4> ? kVector4TypeName : kVector2TypeName;
}
static_assert(sizeof(Vector4) == 16 && sizeof(Vector2) == 8);

template <class V> float* Floats(V& v)
{
    return &v.x;
}

// Size n, the elements from the old size on zeroed; an array without storage
// takes the category first. False when the memory cannot be had.
template <class V, uint32_t A> bool ResizeZeroFilled(DynamicArray<V, A>& array, uint32_t n, MemoryCategory category)
{
    if (array.data() == nullptr)
        array.SetLabel(category);
    return array.ResizeInitialized(n);
}

// Count, then count x components words; the readers bound the count by the bytes
// left and swap each float when the pass swaps.
template <class Pass, class V, uint32_t A> void TransferBinary(Pass& pass, DynamicArray<V, A>& array, const char* name)
{
    uint32_t count = array.size();
    if (!pass.BeginArrayField(name, kVectorTypeName, count, &array, uint32_t(sizeof(V)), 0))
        return;
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (!ResizeZeroFilled(array, count, pass.GetMemoryCategory()))
            count = 0;
    }
    if (count != 0)
        pass.TransferArrayElements(Floats(array[0]), count * kComponents<V>, kFloatTypeName);
    pass.EndArrayField();
}

template <class V> void ReadComponentsByName(LayoutTreeReader& reader, V& value)
{
    static const char* const kNames[] = {"x", "y", "z", "w"};
    for (uint32_t c = 0; c < kComponents<V>; ++c)
        reader.ReadNamedFloat(Floats(value)[c], kNames[c]);
}

// One element of an open array by name: its components, the converter when its
// stored type differs, nothing when it is missing.
template <class V> void ReadElementByName(LayoutTreeReader& reader, V& value)
{
    FieldConverter converter = nullptr;
    const int result = reader.BeginField(kArrayElementFieldName, ElementTypeName<V>(), &converter, false);
    if (result == kFieldMissing)
        return;
    if (result > 0)
        ReadComponentsByName(reader, value);
    else if (converter)
        converter(&value, reader);
    reader.EndField();
}

// The array field is open: size it, then read the elements in place when they
// are stored at their own stride, else one by one by name.
template <class V, uint32_t A> void ReadOpenArray(LayoutTreeReader& reader, DynamicArray<V, A>& array, uint32_t count)
{
    if (!ResizeZeroFilled(array, count, reader.GetMemoryCategory()) || count == 0)
        return;
    uint32_t first = 0;
    if (reader.OpenFixedSizeElements(ElementTypeName<V>(), count, uint32_t(sizeof(V)), first))
    {
        for (uint32_t k = 0; k < count; ++k)
            for (uint32_t c = 0; c < kComponents<V>; ++c)
                reader.ReadValueAt(first + k * uint32_t(sizeof(V)) + c * 4u, Floats(array[k])[c]);
        return;
    }
    for (uint32_t k = 0; k < count; ++k)
        ReadElementByName(reader, array[k]);
}

template <class V, uint32_t A> void ReadLayoutTree(LayoutTreeReader& reader, DynamicArray<V, A>& array, const char* name)
{
    uint32_t count = 0;
    if (!reader.BeginArray(name, kVectorTypeName, count))
        return;
    ReadOpenArray(reader, array, count);
    reader.EndArray();
}

// A named field of array type, opened with conversion allowed.
template <class V, uint32_t A>
void ReadNamedLayoutTree(LayoutTreeReader& reader, DynamicArray<V, A>& array, const char* name)
{
    FieldConverter converter = nullptr;
    const int result = reader.BeginField(name, kVectorTypeName, &converter, false);
    if (result == kFieldMissing)
        return;
    if (result < 0)
    {
        if (converter)
            converter(&array, reader);
        reader.EndField();
        return;
    }
    reader.EndField();
    ReadLayoutTree(reader, array, name);
}

template <class Pass, class V, uint32_t A>
void Transfer(Pass& pass, DynamicArray<V, A>& array, const char* name, uint32_t metaFlags)
{
    if constexpr (PassTraits<Pass>::kReadsByName)
        ReadLayoutTree(pass, array, name);
    else if constexpr (std::is_same_v<Pass, BinaryReader> || std::is_same_v<Pass, SwappedBinaryReader> ||
                       std::is_same_v<Pass, BinaryWriter>)
        TransferBinary(pass, array, name);
    else if constexpr (std::is_same_v<V, Vector4>)
        TransferArray(pass, array, name, uint32_t(sizeof(V)), metaFlags,
                      [](Pass& p, Vector4& v) { TransferVector4(p, v, kArrayElementFieldName); });
    else
        TransferArray(pass, array, name, uint32_t(sizeof(V)), metaFlags,
                      [](Pass& p, Vector2& v) { TransferVector2(p, v, kArrayElementFieldName); });
}

} // namespace vector_array_detail

// ---- Vector4 ----
template <uint32_t A> bool ResizeVector4ArrayForRead(DynamicArray<Vector4, A>& array, uint32_t n, MemoryCategory category)
{
    return vector_array_detail::ResizeZeroFilled(array, n, category);
}
template <uint32_t A> void ReadVector4ArraySwapped(SwappedBinaryReader& reader, DynamicArray<Vector4, A>& array, const char* name)
{
    vector_array_detail::TransferBinary(reader, array, name);
}
template <uint32_t A> void WriteVector4Array(BinaryWriter& writer, DynamicArray<Vector4, A>& array, const char* name)
{
    vector_array_detail::TransferBinary(writer, array, name);
}
template <uint32_t A> void ReadVector4ArrayLayoutTree(LayoutTreeReader& reader, DynamicArray<Vector4, A>& array, const char* name)
{
    vector_array_detail::ReadLayoutTree(reader, array, name);
}
template <uint32_t A>
void ReadNamedVector4ArrayLayoutTree(LayoutTreeReader& reader, DynamicArray<Vector4, A>& array, const char* name)
{
    vector_array_detail::ReadNamedLayoutTree(reader, array, name);
}

// ---- Vector2 ----
template <uint32_t A> bool ResizeVector2ArrayForRead(DynamicArray<Vector2, A>& array, uint32_t n, MemoryCategory category)
{
    return vector_array_detail::ResizeZeroFilled(array, n, category);
}
template <uint32_t A> void ReadVector2ArraySwapped(SwappedBinaryReader& reader, DynamicArray<Vector2, A>& array, const char* name)
{
    vector_array_detail::TransferBinary(reader, array, name);
}
template <uint32_t A> void WriteVector2Array(BinaryWriter& writer, DynamicArray<Vector2, A>& array, const char* name)
{
    vector_array_detail::TransferBinary(writer, array, name);
}
template <uint32_t A> void ReadVector2ArrayLayoutTree(LayoutTreeReader& reader, DynamicArray<Vector2, A>& array, const char* name)
{
    vector_array_detail::ReadLayoutTree(reader, array, name);
}
template <uint32_t A>
void ReadNamedVector2ArrayLayoutTree(LayoutTreeReader& reader, DynamicArray<Vector2, A>& array, const char* name)
{
    vector_array_detail::ReadNamedLayoutTree(reader, array, name);
}

// The body every pass runs: the routines above by pass, the element template for
// the layout pass, nothing but the walk for the others.
template <class Pass, uint32_t A>
void TransferVector4Array(Pass& pass, DynamicArray<Vector4, A>& array, const char* name, uint32_t metaFlags = 0)
{
    vector_array_detail::Transfer(pass, array, name, metaFlags);
}
template <class Pass, uint32_t A>
void TransferVector2Array(Pass& pass, DynamicArray<Vector2, A>& array, const char* name, uint32_t metaFlags = 0)
{
    vector_array_detail::Transfer(pass, array, name, metaFlags);
}
