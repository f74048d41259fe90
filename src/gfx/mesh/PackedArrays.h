#pragma once

#include "core/memory/DynamicArray.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

// Bit-packed arrays of the compressed meshes and rotation curves. Values lie one
// after another, least significant bit first: stream bit k is bit k % 8 of byte
// k / 8. The stored bytes are exactly (items x bits + 7) / 8, the unused high bits
// of the last byte zero.

// Mesh arrays.
constexpr MemoryCategory kPackedArrayCategory = MemoryCategory(68);

// Source lines of the messages for stored arrays that cannot be unpacked.
constexpr int kPackedFloatArrayBadLine = 3700;
constexpr int kPackedIntArrayBadLine = 3701;
constexpr int kPackedQuatArrayBadLine = 3702;

// The stored names, shared with the sample-project generator.
inline constexpr const char* kPackedFloatArrayTypeName = "PackedFloatArray";
inline constexpr const char* kPackedIntArrayTypeName = "PackedIntArray";
inline constexpr const char* kPackedQuatArrayTypeName = "PackedQuatArray";
inline constexpr const char* kPackedItemCountName = "m_ItemCount";
inline constexpr const char* kPackedRangeName = "m_Range";
inline constexpr const char* kPackedStartName = "m_Start";
inline constexpr const char* kPackedBytesName = "m_Bytes";
inline constexpr const char* kPackedBitSizeName = "m_BitSize";

// What a float array may hold: finite numbers only, or also the step marker
// (+infinity) of a stepped curve slope. Packing the marker makes the range
// infinite: the marker takes the top code and every finite item code 0, which
// decodes to the start, the smallest of them.
enum class PackedFloatItems : uint8_t
{
    Finite,
    FiniteOrStepped,
};

// Floats quantised to bitSize bits over [start, start + range].
struct PackedFloatArray
{
    uint32_t itemCount = 0;
    float range = 0.0f;
    float start = 0.0f;
    uint8_t bitSize = 0;
    DynamicArray<uint8_t> bytes{kPackedArrayCategory};

    // c chunks of k floats, chunk i at source + i x chunkStride bytes. With
    // adjustToRange the bit size grows by log2 of the range (never below 1).
    void Pack(const float* source, uint32_t itemsPerChunk, uint32_t chunkStride, uint32_t chunkCount,
              int32_t bitSize, bool adjustToRange);
    // Chunks of k floats from item firstItem on; chunkCount -1 means every
    // item / k. Chunks beyond the stored items are not written: the answer is
    // the number of chunks written.
    uint32_t Unpack(float* destination, uint32_t itemsPerChunk, uint32_t destinationStride, uint32_t firstItem = 0,
                    int32_t chunkCount = -1) const;
    // The stored bit size and byte count can be unpacked, and range and start
    // are finite (with an infinite or NaN one every item decodes to no number),
    // except that an array of stepped slopes may have the range of the marker.
    bool IsConsistent(PackedFloatItems items = PackedFloatItems::Finite) const;
    void Clear();

    template <class Pass>
    void Transfer(Pass& pass, const char* name, uint32_t metaFlags = 0,
                  PackedFloatItems items = PackedFloatItems::Finite);
};

// Non-negative integers packed with the significant bits of the largest.
struct PackedIntArray
{
    uint32_t itemCount = 0;
    uint8_t bitSize = 0;
    DynamicArray<uint8_t> bytes{kPackedArrayCategory};

    void PackUInt16(const uint16_t* values, uint32_t count);
    void PackUInt32(const uint32_t* values, uint32_t count);
    // itemCount values each.
    void UnpackUInt16(uint16_t* out) const;
    void UnpackUInt32(uint32_t* out) const;
    bool IsConsistent() const;
    void Clear();

    template <class Pass> void Transfer(Pass& pass, const char* name, uint32_t metaFlags = 0);
};

// Unit quaternions in 32 bits: the largest component dropped (its index and
// sign in 3 bits), the others in 9, 10 and 10 bits.
struct PackedQuatArray
{
    uint32_t itemCount = 0;
    DynamicArray<uint8_t> bytes{kPackedArrayCategory};

    // x, y, z, w per quaternion.
    void Pack(const float* quaternions, uint32_t count);
    void Unpack(float* out) const;
    bool IsConsistent() const;
    void Clear();

    template <class Pass> void Transfer(Pass& pass, const char* name, uint32_t metaFlags = 0);
};

// Logs and empties an array read from outside that cannot be unpacked.
void RejectInconsistent(PackedFloatArray& array, PackedFloatItems items = PackedFloatItems::Finite);
void RejectInconsistent(PackedIntArray& array);
void RejectInconsistent(PackedQuatArray& array);

// ---- stored forms -----------------------------------------------------------------------------------

// The composite every packed array is stored in around its own fields, and the
// check that a read left something that can be unpacked.
template <class Pass, class Array, class Fields, class... Accepts>
void TransferPackedArray(Pass& pass, Array& array, const char* name, const char* typeName, uint32_t metaFlags,
                         Fields&& fields, Accepts... accepts)
{
    if (!pass.BeginComposite(name, typeName, &array, metaFlags))
        return;
    fields();
    pass.EndComposite();
    if constexpr (PassTraits<Pass>::kReads)
        RejectInconsistent(array, accepts...);
}

template <class Pass>
void PackedFloatArray::Transfer(Pass& pass, const char* name, uint32_t metaFlags, PackedFloatItems items)
{
    TransferPackedArray(pass, *this, name, kPackedFloatArrayTypeName, metaFlags, [&] {
        TransferField(pass, itemCount, kPackedItemCountName);
        TransferField(pass, range, kPackedRangeName);
        TransferField(pass, start, kPackedStartName);
        TransferByteArray(pass, bytes, kPackedBytesName);
        TransferField(pass, bitSize, kPackedBitSizeName);
        pass.Align();
    }, items);
}

template <class Pass> void PackedIntArray::Transfer(Pass& pass, const char* name, uint32_t metaFlags)
{
    TransferPackedArray(pass, *this, name, kPackedIntArrayTypeName, metaFlags, [&] {
        TransferField(pass, itemCount, kPackedItemCountName);
        TransferByteArray(pass, bytes, kPackedBytesName);
        TransferField(pass, bitSize, kPackedBitSizeName);
        pass.Align();
    });
}

template <class Pass> void PackedQuatArray::Transfer(Pass& pass, const char* name, uint32_t metaFlags)
{
    TransferPackedArray(pass, *this, name, kPackedQuatArrayTypeName, metaFlags, [&] {
        TransferField(pass, itemCount, kPackedItemCountName);
        TransferByteArray(pass, bytes, kPackedBytesName);
    });
}
