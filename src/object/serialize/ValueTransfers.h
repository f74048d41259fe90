#pragma once

#include "core/containers/LabeledString.h"
#include "core/containers/SharedString.h"
#include "core/containers/String.h"
#include "core/memory/BaseAllocator.h"
#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Color.h"
#include "math/Hash128.h"
#include "math/Quaternion.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "object/serialize/ObjectRefConverter.h"
#include "object/serialize/RelativePointer.h"
#include "object/serialize/SerializerBase.h"
#include "object/serialize/TransferTypeNames.h"
#include "object/types/SceneObject.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

// One body per value type, run by every pass. A class body writes
//
//     TransferVector3(pass, m_Position, "m_Position");
//
// and the layout pass declares the nodes, the binary readers and the writer move
// the bytes, the layout-tree reader finds the fields by name and the reference
// remapper visits the references. The bodies are written against these pass
// operations (every pass offers them with these arguments; each uses what it needs):
//
//   TransferScalar (value&, name, type name, meta flags)          a value of 1, 2, 4 or 8 bytes
//   BeginComposite (name, type name, address, meta flags) → bool  false: not stored, skip the members
//   EndComposite ()                                               after a true BeginComposite
//   BeginArrayField (name, type name, count&, address, smallest stored element size, meta flags) → bool
//                                        the count is written from or read into count; false: not
//                                        stored (no EndArrayField then)
//   EndArrayField ()
//   TransferArrayElements (T* data, count, element type name)     count plain values; the layout pass
//                                        declares the element template instead
//   TransferRawDataSize (count&, name, meta flags), TransferRawDataBytes (count, buffer)
//   SetVersion (v), Align ()
//   GetObjectRefConverter ()        the passes that store references (all but the layout pass)
//   RemapInstanceId (id&)           the reference remapper only: Remap with the current meta flags
//   DidReadField (), IsVersion (v)  the layout-tree reader only
//
// PassTraits says what kind of pass a type is; containers are resized only by reading passes.
// A pass of another type (a test's writer, say) takes the defaults of PassKind.

// What a pass does; each pass names the kinds that differ from these.
struct PassKind
{
    // Fills fields from stored data.
    static constexpr bool kReads = false;
    // Declares one element template per array instead of visiting the elements.
    static constexpr bool kDescribesLayout = false;
    // Finds fields by name: they may be missing, and stored versions can be asked.
    static constexpr bool kReadsByName = false;
    // Visits references only.
    static constexpr bool kRemapsReferences = false;
    // Moves the bytes of the current layout as they are (the binary passes).
    static constexpr bool kMovesBytes = false;
};
template <class Pass> struct PassTraits : PassKind
{
};
template <> struct PassTraits<BinaryReader> : PassKind
{
    static constexpr bool kReads = true, kMovesBytes = true;
};
template <> struct PassTraits<SwappedBinaryReader> : PassKind
{
    static constexpr bool kReads = true, kMovesBytes = true;
};
template <> struct PassTraits<BinaryWriter> : PassKind
{
    static constexpr bool kMovesBytes = true;
};
template <> struct PassTraits<LayoutTreeReader> : PassKind
{
    static constexpr bool kReads = true, kReadsByName = true;
};
template <> struct PassTraits<TypeLayoutBuilder> : PassKind
{
    static constexpr bool kDescribesLayout = true;
};
template <> struct PassTraits<ReferenceRemapper> : PassKind
{
    static constexpr bool kRemapsReferences = true;
};

// Whether the field just transferred came from the stored data (always, except in
// the layout-tree reader, where a field may be missing).
template <class Pass> bool FieldWasRead(Pass& pass)
{
    if constexpr (PassTraits<Pass>::kReadsByName)
        return pass.DidReadField();
    else
        return PassTraits<Pass>::kReads;
}

// ---- containers -------------------------------------------------------------------------------------

template <class T, uint32_t A> uint32_t ContainerSize(const DynamicArray<T, A>& c)
{
    return c.size();
}
template <class T, class Alloc> uint32_t ContainerSize(const std::vector<T, Alloc>& c)
{
    return uint32_t(c.size());
}
template <class T, uint32_t A> T* ContainerData(DynamicArray<T, A>& c)
{
    return c.data();
}
template <class T, class Alloc> T* ContainerData(std::vector<T, Alloc>& c)
{
    return c.data();
}

// A reading pass's resize: an array that holds no memory yet takes the pass's
// category; new 2- and 4-byte and reference elements are zeroed, new bytes not.
// False when the memory could not be had (the array keeps its old size).
template <class Pass, class T, uint32_t A>
bool ResizeForRead(Pass& pass, DynamicArray<T, A>& c, uint32_t count)
{
    if (c.data() == nullptr)
        c.SetLabel(pass.GetMemoryCategory());
    return sizeof(T) > 1 ? c.ResizeInitialized(count) : c.ResizeUninitialized(count);
}
template <class Pass, class T, class Alloc>
bool ResizeForRead(Pass&, std::vector<T, Alloc>& c, uint32_t count)
{
    c.resize(count);
    return true;
}

// ---- strings ----------------------------------------------------------------------------------------

template <class A> uint32_t StringSize(const BasicString<A>& s)
{
    return uint32_t(s.size());
}
inline uint32_t StringSize(const LabeledString& s)
{
    return s.Size();
}
// A grown string is filled with code 1 until its characters arrive; the layout-tree
// reader leaves them so when the stored characters cannot be found.
template <class A> void ResizeString(BasicString<A>& s, uint32_t count)
{
    s.resize(count, '\1');
}
inline void ResizeString(LabeledString& s, uint32_t count)
{
    s.Resize(count, '\1');
}
// Writable characters for reading passes; the others only look (a borrowed
// LabeledString stays borrowed).
template <bool Writable, class A> char* StringChars(BasicString<A>& s)
{
    return s.data();
}
template <bool Writable> char* StringChars(LabeledString& s)
{
    return Writable ? s.MutableData() : const_cast<char*>(s.Data());
}

// u32 length, the characters, no terminator; then padding to 4 unless the caller
// aligns after further fields (alignAfter false).
template <class Pass, class S>
void TransferStringAt(Pass& pass, S& text, const void* address, const char* name, uint32_t metaFlags,
                      bool alignAfter)
{
    if (!pass.BeginComposite(name, kStringTypeName, address, metaFlags))
        return;
    uint32_t count = StringSize(text);
    if (pass.BeginArrayField(kArrayTypeName, kArrayTypeName, count, address, 1, 1))
    {
        if constexpr (PassTraits<Pass>::kReads)
        {
            ResizeString(text, count);
            count = StringSize(text);
        }
        pass.TransferArrayElements(StringChars<PassTraits<Pass>::kReads>(text), count, kCharTypeName);
        pass.EndArrayField();
    }
    if (alignAfter)
        pass.Align();
    pass.EndComposite();
}

// String, TempString and LabeledString share one stored form.
template <class Pass, class S>
void TransferString(Pass& pass, S& text, const char* name, uint32_t metaFlags = 0)
{
    TransferStringAt(pass, text, &text, name, metaFlags, true);
}
// The characters without the closing padding, for records that align after further fields.
template <class Pass, class S>
void TransferCharArray(Pass& pass, S& text, const char* name, uint32_t metaFlags = 0)
{
    TransferStringAt(pass, text, &text, name, metaFlags, false);
}

// The name of an asset: stored as a string, read into a temporary and assigned.
template <class Pass>
void TransferSharedString(Pass& pass, SharedString& shared, const char* name, uint32_t metaFlags = 0)
{
    TempString text(shared.IsNull() ? "" : shared.CStr());
    TransferStringAt(pass, text, &shared, name, metaFlags, true);
    if constexpr (PassTraits<Pass>::kReads)
        shared.SetText(text.c_str(), MemoryCategory::String);
}

// ---- scalars and fixed records ----------------------------------------------------------------------

// A plain scalar under the type name of its C++ type.
template <class Pass, class T>
void TransferField(Pass& pass, T& value, const char* name, uint32_t metaFlags = 0)
{
    pass.TransferScalar(value, name, ScalarTypeName<T>(), metaFlags);
}

extern const char* const kHash128ByteNames[16];

// 16 named one-byte fields, no padding.
template <class Pass>
void TransferHash128(Pass& pass, Hash128& hash, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, "Hash128", &hash, metaFlags))
        return;
    if constexpr (PassTraits<Pass>::kMovesBytes)
    {
        // Bytes in memory order, which no byte order changes: one run.
        pass.TransferArrayElements(hash.m_Bytes, 16u, kUInt8TypeName);
    }
    else
    {
        for (int i = 0; i < 16; ++i)
            pass.TransferScalar(hash.m_Bytes[i], kHash128ByteNames[i], kUInt8TypeName, 0);
    }
    pass.EndComposite();
}

// Fixed tuples of floats: one named float per component in memory order.
template <class Pass, class V, size_t N>
void TransferFloats(Pass& pass, V& value, const char* name, const char* typeName,
                    const char* const (&names)[N], float V::*const (&members)[N], uint32_t metaFlags,
                    int16_t version = 1)
{
    if (!pass.BeginComposite(name, typeName, &value, metaFlags))
        return;
    if (version != 1)
        pass.SetVersion(version);
    if constexpr (PassTraits<Pass>::kMovesBytes && sizeof(V) == N * sizeof(float))
    {
        // The components lie in memory order without gaps: one run of words.
        pass.TransferArrayElements(&(value.*members[0]), uint32_t(N), kFloatTypeName);
    }
    else
    {
        for (size_t i = 0; i < N; ++i)
            pass.TransferScalar(value.*members[i], names[i], kFloatTypeName, 0);
    }
    pass.EndComposite();
}

template <class Pass> void TransferColor(Pass& pass, Color& c, const char* name, uint32_t metaFlags = 0)
{
    static const char* const names[] = {"r", "g", "b", "a"};
    static constexpr float Color::*members[] = {&Color::r, &Color::g, &Color::b, &Color::a};
    TransferFloats(pass, c, name, "Color", names, members, metaFlags | kMetaFloatTuple);
}
template <class Pass> void TransferRect(Pass& pass, Rect& r, const char* name, uint32_t metaFlags = 0)
{
    static const char* const names[] = {"x", "y", "width", "height"};
    static constexpr float Rect::*members[] = {&Rect::x, &Rect::y, &Rect::width, &Rect::height};
    TransferFloats(pass, r, name, "Rect", names, members, metaFlags, 2);
}
template <class Pass> void TransferVector2(Pass& pass, Vector2& v, const char* name, uint32_t metaFlags = 0)
{
    static const char* const names[] = {"x", "y"};
    static constexpr float Vector2::*members[] = {&Vector2::x, &Vector2::y};
    TransferFloats(pass, v, name, "Vector2", names, members, metaFlags | kMetaFloatTuple);
}
template <class Pass> void TransferVector3(Pass& pass, Vector3& v, const char* name, uint32_t metaFlags = 0)
{
    static const char* const names[] = {"x", "y", "z"};
    static constexpr float Vector3::*members[] = {&Vector3::x, &Vector3::y, &Vector3::z};
    TransferFloats(pass, v, name, "Vector3", names, members, metaFlags | kMetaFloatTuple);
}
template <class Pass> void TransferVector4(Pass& pass, Vector4& v, const char* name, uint32_t metaFlags = 0)
{
    static const char* const names[] = {"x", "y", "z", "w"};
    static constexpr float Vector4::*members[] = {&Vector4::x, &Vector4::y, &Vector4::z, &Vector4::w};
    TransferFloats(pass, v, name, "Vector4", names, members, metaFlags | kMetaFloatTuple);
}
template <class Pass>
void TransferQuaternion(Pass& pass, Quaternion& q, const char* name, uint32_t metaFlags = 0)
{
    static const char* const names[] = {"x", "y", "z", "w"};
    static constexpr float Quaternion::*members[] = {&Quaternion::x, &Quaternion::y, &Quaternion::z,
                                                     &Quaternion::w};
    TransferFloats(pass, q, name, "Quaternion", names, members, metaFlags | kMetaFloatTuple);
}
// The three-float vector of the animation data: any struct of x, y, z floats.
template <class Pass, class V> void TransferFloat3(Pass& pass, V& v, const char* name, uint32_t metaFlags = 0)
{
    static_assert(sizeof(V) == 3 * sizeof(float));
    static const char* const names[] = {"x", "y", "z"};
    static constexpr float V::*members[] = {&V::x, &V::y, &V::z};
    TransferFloats(pass, v, name, "float3", names, members, metaFlags | kMetaFloatTuple);
}
template <class Pass> void TransferAABB(Pass& pass, AABB& box, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, "AABB", &box, metaFlags))
        return;
    TransferVector3(pass, box.m_Center, "m_Center");
    TransferVector3(pass, box.m_Extent, "m_Extent");
    pass.EndComposite();
}

// A record of four 32-bit integers.
template <class Pass>
void TransferFourInts(Pass& pass, int32_t (&values)[4], const char* name, const char* typeName,
                      const char* const (&names)[4], uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, typeName, values, metaFlags))
        return;
    for (int i = 0; i < 4; ++i)
        pass.TransferScalar(values[i], names[i], kSInt32TypeName, 0);
    pass.EndComposite();
}

// A layer mask, version 2. Version 1 masks knew 16 layers: one with bit 0x20 set
// stood for every layer, so it reads with the upper 16 bits set as well.
template <class Pass>
void TransferLayerBits(Pass& pass, uint32_t& bits, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, "LayerBits", &bits, metaFlags))
        return;
    pass.SetVersion(2);
    pass.TransferScalar(bits, "m_Bits", kUInt32TypeName, 0);
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        if (pass.DidReadField() && pass.IsVersion(1) && (bits & 0x20))
            bits |= 0xFFFF0000u;
    }
    pass.EndComposite();
}

// Four colour bytes in memory order, version 2, stored as one 32-bit word. Data of
// the other byte order reverses the word; it is reversed back so that the bytes
// keep their stored order.
template <class Pass>
void TransferPackedColor(Pass& pass, PackedColor& color, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, "PackedColor", &color, metaFlags))
        return;
    pass.SetVersion(2);
    uint32_t word;
    std::memcpy(&word, static_cast<const void*>(&color), 4);
    pass.TransferScalar(word, "rgba", kUInt32TypeName, 0);
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (FieldWasRead(pass))
        {
            if (pass.HasTransferFlag(kTransferSwapBytes))
                word = __builtin_bswap32(word);
            std::memcpy(static_cast<void*>(&color), &word, 4);
        }
    }
    pass.EndComposite();
}

// ---- arrays -----------------------------------------------------------------------------------------

// An array of 1-, 2-, 4- or 8-byte values: u32 count, the values; arrays of 1- and
// 2-byte values are padded to 4 after their data.
template <class Pass, class Container>
void TransferPlainArray(Pass& pass, Container& c, const char* name, uint32_t metaFlags = 0,
                        const char* typeName = kVectorTypeName)
{
    using T = std::remove_reference_t<decltype(*ContainerData(c))>;
    uint32_t count = ContainerSize(c);
    if (!pass.BeginArrayField(name, typeName, count, &c, uint32_t(sizeof(T)), metaFlags))
        return;
    if constexpr (PassTraits<Pass>::kReads)
    {
        ResizeForRead(pass, c, count);
        count = ContainerSize(c);
    }
    pass.TransferArrayElements(ContainerData(c), count, ScalarTypeName<T>());
    pass.EndArrayField();
    if constexpr (sizeof(T) < 4)
        pass.Align();
}

template <class Pass, class Container>
void TransferByteArray(Pass& pass, Container& c, const char* name, uint32_t metaFlags = 0)
{
    static_assert(sizeof(*ContainerData(c)) == 1);
    TransferPlainArray(pass, c, name, metaFlags);
}
template <class Pass, class Container>
void TransferInt16Array(Pass& pass, Container& c, const char* name, uint32_t metaFlags = 0)
{
    static_assert(sizeof(*ContainerData(c)) == 2);
    TransferPlainArray(pass, c, name, metaFlags);
}
template <class Pass, class Container>
void TransferInt32Array(Pass& pass, Container& c, const char* name, uint32_t metaFlags = 0)
{
    static_assert(sizeof(*ContainerData(c)) == 4);
    TransferPlainArray(pass, c, name, metaFlags);
}

// An array of any element: u32 count, then each element through element (pass,
// value&). minElementBytes is the least an element occupies in the stream; stored
// counts are bounded by it. The layout pass declares one element.
template <class Pass, class Container, class Element>
void TransferArray(Pass& pass, Container& c, const char* name, uint32_t minElementBytes, uint32_t metaFlags,
                   Element&& element, const char* typeName = kVectorTypeName)
{
    uint32_t count = ContainerSize(c);
    if (!pass.BeginArrayField(name, typeName, count, &c, minElementBytes, metaFlags))
        return;
    if constexpr (PassTraits<Pass>::kDescribesLayout)
    {
        typename Container::value_type templateElement{};
        element(pass, templateElement);
    }
    else
    {
        if constexpr (PassTraits<Pass>::kReads)
        {
            ResizeForRead(pass, c, count);
            count = ContainerSize(c);
        }
        for (uint32_t i = 0; i < count && i < ContainerSize(c); ++i)
            element(pass, ContainerData(c)[i]);
    }
    pass.EndArrayField();
}

// Each string with its own padding.
template <class Pass, class Container>
void TransferStringArray(Pass& pass, Container& strings, const char* name, uint32_t metaFlags = 0)
{
    TransferArray(pass, strings, name, 4, metaFlags,
                  [](Pass& p, auto& text) { TransferString(p, text, kArrayElementFieldName); });
}

// A map stored as an array of pairs, each half under the shared pair field names
// (kPairFirstFieldName, kPairSecondFieldName): key (pass, first&) and value (pass, second&)
// transfer the halves of a std::pair element.
inline constexpr const char* kMapTypeName = "map";
inline constexpr const char* kPairTypeName = "pair";
inline constexpr const char* kPairFirstFieldName = "first";
inline constexpr const char* kPairSecondFieldName = "second";

template <class Pass, class Container, class KeyBody, class ValueBody>
void TransferPairArray(Pass& pass, Container& pairs, const char* name, uint32_t minElementBytes, KeyBody&& key,
                       ValueBody&& value, uint32_t metaFlags = 0)
{
    TransferArray(
        pass, pairs, name, minElementBytes, metaFlags,
        [&key, &value](Pass& p, typename Container::value_type& pair)
        {
            if (!p.BeginComposite(kArrayElementFieldName, kPairTypeName, &pair, 0))
                return;
            key(p, pair.first);
            value(p, pair.second);
            p.EndComposite();
        },
        kMapTypeName);
}

// ---- object references ------------------------------------------------------------------------------

inline constexpr const char* kFileIdFieldName = "m_FileID";
inline constexpr const char* kPathIdFieldName = "m_PathID";
// Bytes of a stored reference: file id and path id.
constexpr uint32_t kStoredObjectRefBytes = 12;

// An object reference held as an InstanceId: file id (4 bytes) and path id (8).
// With transfer flag 0x1 they are the stored form of the id through the pass's
// converter; without it the id itself and 8 zero bytes.
template <class Pass>
void TransferObjectRef(Pass& pass, InstanceId& id, const char* name, const char* typeName,
                       uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, typeName, &id, metaFlags))
        return;
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        pass.RemapInstanceId(id);
    else if constexpr (PassTraits<Pass>::kDescribesLayout)
    {
        int64_t pathId = 0;
        pass.TransferScalar(id, kFileIdFieldName, kSInt32TypeName, 1);
        pass.TransferScalar(pathId, kPathIdFieldName, kPathIdTypeName, 1);
    }
    else
    {
        const bool stored = pass.HasTransferFlag(kTransferObjectRefs);
        ObjectRefConverter* converter = pass.GetObjectRefConverter();
        int32_t fileId = stored ? 0 : id;
        int64_t pathId = 0;
        if (stored && converter && !PassTraits<Pass>::kReads)
            converter->ToStored(id, fileId, pathId);
        pass.TransferScalar(fileId, kFileIdFieldName, kSInt32TypeName, 1);
        pass.TransferScalar(pathId, kPathIdFieldName, kPathIdTypeName, 1);
        if constexpr (PassTraits<Pass>::kReads)
        {
            if (!stored)
                id = fileId;
            else if (pathId == 0 || !converter)
                id = 0;
            else
                id = converter->FromStored(fileId, pathId);
        }
    }
    pass.EndComposite();
}

// An object pointer field: stored as a reference; a null pointer is id 0. Reading
// resolves the id (thread-safely under transfer flag 0x800000); the remapper with
// write-back resolves its answer on the main thread.
template <class Pass, class T>
void TransferObjectPointer(Pass& pass, T*& pointer, const char* name, const char* typeName,
                           uint32_t metaFlags = 0)
{
    static_assert(std::is_base_of_v<SceneObject, T>);
    InstanceId id = InstanceIdOf(pointer);
    const InstanceId before = id;
    TransferObjectRef(pass, id, name, typeName, metaFlags);
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (FieldWasRead(pass) || id != before)
            pointer = static_cast<T*>(ResolveObjectRef(id, pass.HasTransferFlag(kTransferThreadedResolve)));
    }
    else if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        if (id != before)
            pointer = static_cast<T*>(ResolveObjectRef(id, false));
    }
}

// u32 count, 12 bytes per reference; new elements start at 0.
template <class Pass, class Container>
void TransferObjectRefArray(Pass& pass, Container& ids, const char* name, const char* elementTypeName,
                            uint32_t metaFlags = 0)
{
    TransferArray(pass, ids, name, kStoredObjectRefBytes, metaFlags,
                  [elementTypeName](Pass& p, InstanceId& id)
                  { TransferObjectRef(p, id, kArrayElementFieldName, elementTypeName); });
}

// ---- self-relative arrays of relocatable blobs ---------------------------------------------------

inline constexpr const char* kRelativeArrayTypeName = "RelativeArray";

// Moves the stream of a binary reader past bytes it does not keep; other passes
// read by position or by name and need not.
template <class Pass> void SkipStoredBytes(Pass& pass, uint64_t bytes)
{
    if constexpr (PassTraits<Pass>::kReads && PassTraits<Pass>::kMovesBytes)
    {
        if (bytes != 0)
            pass.GetStream().Skip(uint32_t(bytes < UINT32_MAX ? bytes : UINT32_MAX));
    }
}

// The resizer of an array inside the blob the pass transfers.
template <class Pass, class T>
RelativeArrayRef<T> MakeRelativeArrayRef(Pass& pass, RelativePointer<T>& pointer, uint32_t& count)
{
    return RelativeArrayRef<T>(pointer, count, pass.GetBlobAllocator());
}

// A relative array inside a blob: a node of the counted-array type, the count,
// then the elements. Reading passes resize through the pass's blob allocator
// after the stored count was bounded by the bytes left (storedElementBytes per
// element); when the allocator gives no memory the array stays empty, the
// stored elements are skipped and the pass is marked failed. element (pass, T&)
// transfers one element; the plain-values form moves the values as one block.
template <class Pass, class T, class Element>
void TransferRelativeArrayWith(Pass& pass, RelativeArrayRef<T> array, const char* name, uint32_t storedElementBytes,
                               const char* elementTypeName, Element&& element, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, kRelativeArrayTypeName, array.count, metaFlags))
        return;
    uint32_t count = *array.count;
    if (!pass.BeginArrayField(kArrayTypeName, kArrayTypeName, count, array.count, storedElementBytes, 0))
    {
        // A count that could not fit the stored data is no array of the file's.
        if constexpr (PassTraits<Pass>::kReads)
            if (pass.HasError())
                array.Resize(0);
        pass.EndComposite();
        return;
    }
    if constexpr (PassTraits<Pass>::kDescribesLayout)
    {
        T templateElement{};
        element(pass, &templateElement, 1u, elementTypeName);
    }
    else
    {
        if constexpr (PassTraits<Pass>::kReads)
        {
            if (!array.Resize(count))
            {
                pass.SetReadFailed();
                SkipStoredBytes(pass, uint64_t(count) * storedElementBytes);
                pass.EndArrayField();
                pass.EndComposite();
                return;
            }
        }
        if (T* elements = array.Elements())
            element(pass, elements, *array.count, elementTypeName);
    }
    pass.EndArrayField();
    pass.EndComposite();
}

// 4-byte values (words, floats), as one block.
template <class Pass, class T>
void TransferRelativeValues(Pass& pass, RelativeArrayRef<T> array, const char* name, const char* elementTypeName,
                            uint32_t metaFlags = 0)
{
    static_assert(sizeof(T) == 4);
    TransferRelativeArrayWith(pass, array, name, 4, elementTypeName,
                              [](Pass& p, T* data, uint32_t count, const char* typeName)
                              { p.TransferArrayElements(data, count, typeName); },
                              metaFlags);
}

// Records, one element at a time through record (pass, T&, element name).
template <class Pass, class T, class Record>
void TransferRelativeRecords(Pass& pass, RelativeArrayRef<T> array, const char* name, uint32_t storedElementBytes,
                             Record&& record, uint32_t metaFlags = 0)
{
    TransferRelativeArrayWith(pass, array, name, storedElementBytes, nullptr,
                              [&record](Pass& p, T* data, uint32_t count, const char*)
                              {
                                  for (uint32_t i = 0; i < count; ++i)
                                      record(p, data[i], kArrayElementFieldName);
                              },
                              metaFlags);
}

// The link to one record inside the blob, stored as a node with the target
// record inline as its one child. A null link first gets a zero-filled target
// from the pass's blob allocator (alignment 4), so a null link is never stored:
// it is written as an empty target (from a zeroed stand-in when the writer has
// no allocator). A reader without memory for it reads the target into a
// stand-in it drops, so the fields after it stay in step, and marks the pass
// failed. record (pass, T&, name) transfers the target.
inline constexpr const char* kRelativePointerTypeName = "RelativePointer";

template <class Pass, class T, class Record>
void TransferRelativePointer(Pass& pass, RelativePointer<T>& pointer, const char* name, const char* targetTypeName,
                             Record&& record, uint32_t metaFlags = 0)
{
    static_assert(std::is_trivially_destructible_v<T>);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        if (T* target = pointer.Get())
        {
            pass.BeginComposite(name, kRelativePointerTypeName, &pointer, metaFlags);
            record(pass, *target, kArrayElementFieldName);
            pass.EndComposite();
        }
        return;
    }
    if (!pass.BeginComposite(name, kRelativePointerTypeName, &pointer, metaFlags))
        return;
    (void)targetTypeName;
    T* target = pointer.Get();
    if (!target && !PassTraits<Pass>::kDescribesLayout)
    {
        if (BlobAllocator* allocator = pass.GetBlobAllocator())
        {
            if (void* block = allocator->Allocate(uint32_t(sizeof(T)), 4))
            {
                std::memset(block, 0, sizeof(T));
                target = static_cast<T*>(block);
                pointer.Set(target);
            }
        }
        if (!target && PassTraits<Pass>::kReads)
            pass.SetReadFailed();
    }
    if (target)
        record(pass, *target, kArrayElementFieldName);
    else
    {
        // The layout pass, a writer without an allocator, or a reader that got no
        // memory (it reads past the stored target and keeps nothing): a zeroed
        // stand-in. Links inside it must not reach into the blob, so nothing
        // below it is allocated.
        alignas(T) unsigned char standIn[sizeof(T)] = {};
        BlobAllocator* allocator = pass.GetBlobAllocator();
        pass.SetBlobAllocator(nullptr);
        record(pass, *reinterpret_cast<T*>(standIn), kArrayElementFieldName);
        pass.SetBlobAllocator(allocator);
    }
    pass.EndComposite();
}

// ---- records of bulk data ---------------------------------------------------------------------------

// Where bulk data of an object lies outside it (texture data).
struct StreamedDataRecord
{
    uint32_t offset = 0;
    uint32_t size = 0;
    String path;
};

template <class Pass>
void TransferStreamedDataRecord(Pass& pass, StreamedDataRecord& record, const char* name,
                                uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, "StreamedDataRecord", &record, metaFlags))
        return;
    pass.TransferScalar(record.offset, "offset", kUInt32TypeName, 0);
    pass.TransferScalar(record.size, kArraySizeFieldName, kUInt32TypeName, 0);
    TransferCharArray(pass, record.path, "path");
    pass.Align();
    pass.EndComposite();
}

// Where the data of an audio resource lies inside a file.
struct StreamedResourceRecord
{
    String path;
    uint64_t offset = 0;
    uint64_t size = 0;

    // Equal paths over their whole length (a zero character does not end the
    // comparison), equal offsets and sizes.
    static bool Equals(const StreamedResourceRecord& a, const StreamedResourceRecord& b);
};

// Path string and its padding, then offset and size (8 bytes each).
template <class Pass>
void TransferStreamedResourceRecord(Pass& pass, StreamedResourceRecord& record, const char* name,
                                    uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, "StreamedResourceRecord", &record, metaFlags))
        return;
    TransferString(pass, record.path, "m_Source", 1);
    pass.TransferScalar(record.offset, "m_Offset", kUInt64TypeName, 1);
    pass.TransferScalar(record.size, "m_Size", kUInt64TypeName, 1);
    pass.EndComposite();
}

// A raw data block in two steps, because the body allocates the buffer itself in
// between: first the count (bounded by the bytes left when reading), then the
// bytes and their padding. A reader given no buffer skips the bytes; a count of 0
// moves nothing, not even padding.
template <class Pass>
void TransferRawDataSize(Pass& pass, uint32_t& count, const char* name, uint32_t metaFlags = 0)
{
    pass.TransferRawDataSize(count, name, metaFlags);
}
template <class Pass> void TransferRawDataBytes(Pass& pass, uint32_t count, void* buffer)
{
    pass.TransferRawDataBytes(count, buffer);
}
