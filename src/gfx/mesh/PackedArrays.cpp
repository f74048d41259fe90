#include "gfx/mesh/PackedArrays.h"

#include "core/log/LogMessage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{

uint32_t PackedByteCount(uint64_t itemCount, uint32_t bitSize)
{
    return uint32_t((itemCount * bitSize + 7) / 8);
}

uint64_t LowBits(uint32_t bitSize)
{
    return (uint64_t(1) << bitSize) - 1;
}

// The b-bit item at stream bit 'bit'. The caller has checked that the item lies
// inside the bytes; the eight bytes read at once are cut at the end.
inline uint64_t ReadBits(const uint8_t* bytes, uint32_t size, uint64_t bit, uint64_t mask)
{
    const uint64_t at = bit >> 3;
    uint64_t word = 0;
    if (at + 8 <= size) [[likely]]
        std::memcpy(&word, bytes + at, 8);
    else
        std::memcpy(&word, bytes + at, size - at);
    return (word >> (bit & 7)) & mask;
}

// Items [first, first + count) of bit size B to sink (index from 0, value). Eight
// items of B bits are exactly B bytes, so groups of eight start on a byte and
// every item's byte and shift inside its group are constants.
template <uint32_t B, class Sink>
void DecodeRunFixed(const uint8_t* data, uint32_t size, uint64_t first, uint32_t count, Sink& shared)
{
    constexpr uint64_t mask = (uint64_t(1) << B) - 1;
    // A local copy: stores through the sink's pointer cannot alias its captures,
    // which can then stay in registers.
    Sink sink = shared;
    uint32_t i = 0;
    for (; i < count && ((first + i) & 7) != 0; ++i)
        sink(i, ReadBits(data, size, (first + i) * B, mask));
    uint64_t at = (first + i) * B / 8;
    // The last item of a group reads eight bytes from byte 7B / 8 of the group.
    for (; i + 8 <= count && at + B + 8 <= size; i += 8, at += B)
    {
        const uint8_t* group = data + at;
        auto item = [&]<uint32_t J>()
        {
            uint64_t word;
            std::memcpy(&word, group + (J * B) / 8, 8);
            sink(i + J, (word >> ((J * B) % 8)) & mask);
        };
        item.template operator()<0>();
        item.template operator()<1>();
        item.template operator()<2>();
        item.template operator()<3>();
        item.template operator()<4>();
        item.template operator()<5>();
        item.template operator()<6>();
        item.template operator()<7>();
    }
    for (; i < count; ++i)
        sink(i, ReadBits(data, size, (first + i) * B, mask));
}

template <class Sink, uint32_t... Bits>
void DecodeRunDispatch(std::integer_sequence<uint32_t, Bits...>, uint32_t bits, const uint8_t* data, uint32_t size,
                       uint64_t first, uint32_t count, Sink& sink)
{
    (void)((bits == Bits + 1 ? (DecodeRunFixed<Bits + 1>(data, size, first, count, sink), true) : false) || ...);
}

// The run of items for bit sizes 1 to 32; the items must lie inside the bytes.
template <class Sink>
void DecodeRun(uint32_t bits, const uint8_t* data, uint32_t size, uint64_t first, uint32_t count, Sink&& sink)
{
    DecodeRunDispatch(std::make_integer_sequence<uint32_t, 32>(), bits, data, size, first, count, sink);
}

// ORs value (below 2^b) into zero-filled bytes at stream bit 'bit'.
inline void WriteBits(uint8_t* bytes, uint64_t bit, uint64_t value, uint32_t bitSize)
{
    uint64_t at = bit >> 3;
    uint32_t shift = uint32_t(bit & 7);
    uint32_t left = bitSize;
    while (left != 0)
    {
        const uint32_t piece = std::min(8 - shift, left);
        bytes[at] = uint8_t(bytes[at] | ((value & LowBits(piece)) << shift));
        value >>= piece;
        left -= piece;
        shift = 0;
        ++at;
    }
}

// 32-bit float clamp to [0, 1] that sends a NaN to 0.
inline float Clamp01(float t)
{
    return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
}

uint32_t SignificantBits(uint32_t value)
{
    return value == 0 ? 0u : uint32_t(32 - __builtin_clz(value));
}

template <class T> void PackInts(PackedIntArray& array, const T* values, uint32_t count)
{
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i)
        largest = std::max<uint32_t>(largest, values[i]);
    const uint32_t bitSize = SignificantBits(largest);
    array.itemCount = count;
    array.bitSize = uint8_t(bitSize);
    array.bytes.ResizeUninitialized(PackedByteCount(count, bitSize));
    if (array.bytes.size() != PackedByteCount(count, bitSize))
    {
        array.Clear();
        return;
    }
    if (!array.bytes.empty())
        std::memset(array.bytes.data(), 0, array.bytes.size());
    for (uint32_t i = 0; i < count && bitSize != 0; ++i)
        WriteBits(array.bytes.data(), uint64_t(i) * bitSize, values[i], bitSize);
}

template <class T> void UnpackInts(const PackedIntArray& array, T* out)
{
    const uint32_t bitSize = array.bitSize;
    if (bitSize == 0 || !array.IsConsistent())
    {
        std::fill(out, out + array.itemCount, T(0));
        return;
    }
    DecodeRun(bitSize, array.bytes.data(), array.bytes.size(), 0, array.itemCount,
              [out](uint32_t i, uint64_t value) { out[i] = T(value); });
}

// Logs and empties an array that cannot be unpacked.
template <class Array, class... Accepts>
void RejectUnless(Array& array, const char* what, int line, Accepts... accepts)
{
    if (array.IsConsistent(accepts...))
        return;
    LogMessage(what, 0, __FILE__, line, 1);
    array.Clear();
}

} // namespace

// ---- floats -----------------------------------------------------------------------------------------

void PackedFloatArray::Pack(const float* source, uint32_t itemsPerChunk, uint32_t chunkStride, uint32_t chunkCount,
                            int32_t requestedBits, bool adjustToRange)
{
    const uint64_t count = uint64_t(itemsPerChunk) * chunkCount;
    if (count == 0 || count > UINT32_MAX)
    {
        Clear();
        return;
    }
    auto item = [&](uint32_t chunk, uint32_t j)
    {
        return reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(source) +
                                              size_t(chunk) * chunkStride)[j];
    };
    float lowest = FLT_MAX;
    float highest = -FLT_MAX;
    for (uint32_t c = 0; c < chunkCount; ++c)
        for (uint32_t j = 0; j < itemsPerChunk; ++j)
        {
            const float x = item(c, j);
            lowest = x < lowest ? x : lowest;
            highest = x > highest ? x : highest;
        }
    range = highest - lowest;
    start = lowest;
    itemCount = uint32_t(count);

    int32_t bits = requestedBits;
    if (adjustToRange && range > 0.0f)
    {
        // More bits for wide ranges, fewer for narrow ones, but at least one
        // while the values differ.
        const double adjust = std::clamp(std::ceil(std::log2(double(range))), -64.0, 64.0);
        bits = std::max(bits + int32_t(adjust), 1);
    }
    bits = std::min(std::max(bits, 0), 32);
    if (lowest == highest)
        bits = 0;
    bitSize = uint8_t(bits);

    const uint32_t byteCount = PackedByteCount(count, uint32_t(bits));
    bytes.ResizeUninitialized(byteCount);
    if (bytes.size() != byteCount)
    {
        Clear();
        return;
    }
    if (byteCount)
        std::memset(bytes.data(), 0, byteCount);
    if (bits == 0)
        return;

    const float scale = range > 0.0f ? 1.0f / range : 0.0f;
    const uint64_t mask = LowBits(uint32_t(bits));
    const float levels = float(mask);
    // Over an infinite range the scale is 0: the finite items take code 0 and
    // an item at +infinity (a stepped slope's marker) the top code.
    const bool infiniteRange = std::isinf(range);
    uint64_t bit = 0;
    for (uint32_t c = 0; c < chunkCount; ++c)
        for (uint32_t j = 0; j < itemsPerChunk; ++j, bit += uint32_t(bits))
        {
            const float x = item(c, j);
            const float t = infiniteRange && x == INFINITY ? 1.0f : Clamp01((x - start) * scale);
            // Toward zero after adding a half: the nearest level, halves up.
            // At 32 bits the float of 2^32 - 1 is 2^32, one past the last level.
            const uint64_t q = std::min(uint64_t(levels * t + 0.5f), mask);
            WriteBits(bytes.data(), bit, q, uint32_t(bits));
        }
}

uint32_t PackedFloatArray::Unpack(float* destination, uint32_t itemsPerChunk, uint32_t destinationStride,
                                  uint32_t firstItem, int32_t chunkCount) const
{
    if (itemsPerChunk == 0 || firstItem >= itemCount || !IsConsistent(PackedFloatItems::FiniteOrStepped))
        return 0;
    // Only whole chunks inside the stored items.
    const uint32_t available = (itemCount - firstItem) / itemsPerChunk;
    const uint32_t chunks = chunkCount < 0 ? itemCount / itemsPerChunk : std::min(uint32_t(chunkCount), available);
    const uint32_t written = std::min(chunks, available);
    uint8_t* out = reinterpret_cast<uint8_t*>(destination);
    if (bitSize == 0)
    {
        for (uint32_t c = 0; c < written; ++c)
        {
            float* row = reinterpret_cast<float*>(out + size_t(c) * destinationStride);
            for (uint32_t j = 0; j < itemsPerChunk; ++j)
                row[j] = start;
        }
        return written;
    }
    const uint32_t bits = bitSize;
    const uint64_t mask = LowBits(bits);
    if (std::isinf(range))
    {
        // Stepped slopes: code 0 is the start, every other code the marker
        // (the scaled code of the linear rule, without its 0 x infinity).
        uint64_t at = uint64_t(firstItem) * bits;
        for (uint32_t c = 0; c < written; ++c)
        {
            float* row = reinterpret_cast<float*>(out + size_t(c) * destinationStride);
            for (uint32_t j = 0; j < itemsPerChunk; ++j, at += bits)
                row[j] = ReadBits(bytes.data(), bytes.size(), at, mask) == 0 ? start : range;
        }
        return written;
    }
    const float factor = range / float(mask);
    const float offset = start;
    const uint8_t* data = bytes.data();
    const uint32_t size = bytes.size();
    uint64_t bit = uint64_t(firstItem) * bits;
    if (itemsPerChunk == 1 && destinationStride == sizeof(float))
    {
        // The common run of plain floats.
        // Below 32 bits every level fits a signed 32-bit integer, whose conversion is one instruction.
        if (bits < 32)
            DecodeRun(bits, data, size, firstItem, written, [destination, factor, offset](uint32_t i, uint64_t q)
                      { destination[i] = factor * float(int32_t(q)) + offset; });
        else
            DecodeRun(bits, data, size, firstItem, written, [destination, factor, offset](uint32_t i, uint64_t q)
                      { destination[i] = factor * float(int64_t(q)) + offset; });
        return written;
    }
    for (uint32_t c = 0; c < written; ++c)
    {
        float* row = reinterpret_cast<float*>(out + size_t(c) * destinationStride);
        for (uint32_t j = 0; j < itemsPerChunk; ++j, bit += bits)
            row[j] = factor * float(ReadBits(data, size, bit, mask)) + offset;
    }
    return written;
}

bool PackedFloatArray::IsConsistent(PackedFloatItems items) const
{
    const bool rangeDecodes =
        std::isfinite(range) || (items == PackedFloatItems::FiniteOrStepped && range == INFINITY);
    return bitSize <= 32 && bytes.size() >= PackedByteCount(itemCount, bitSize) && rangeDecodes &&
           std::isfinite(start);
}

void PackedFloatArray::Clear()
{
    itemCount = 0;
    range = 0.0f;
    start = 0.0f;
    bitSize = 0;
    bytes.Free();
}

// ---- integers ---------------------------------------------------------------------------------------

void PackedIntArray::PackUInt16(const uint16_t* values, uint32_t count)
{
    PackInts(*this, values, count);
}

void PackedIntArray::PackUInt32(const uint32_t* values, uint32_t count)
{
    PackInts(*this, values, count);
}

void PackedIntArray::UnpackUInt16(uint16_t* out) const
{
    UnpackInts(*this, out);
}

void PackedIntArray::UnpackUInt32(uint32_t* out) const
{
    UnpackInts(*this, out);
}

bool PackedIntArray::IsConsistent() const
{
    return bitSize <= 32 && bytes.size() >= PackedByteCount(itemCount, bitSize);
}

void PackedIntArray::Clear()
{
    itemCount = 0;
    bitSize = 0;
    bytes.Free();
}

// ---- quaternions ------------------------------------------------------------------------------------

namespace
{

inline uint32_t QuatComponentBits(int component, int dropped)
{
    return component == (dropped + 1) % 4 ? 9u : 10u;
}

} // namespace

void PackedQuatArray::Pack(const float* quaternions, uint32_t count)
{
    itemCount = count;
    if (uint64_t(count) * 4 > UINT32_MAX || !bytes.ResizeUninitialized(count * 4u))
    {
        Clear();
        return;
    }
    if (count)
        std::memset(bytes.data(), 0, bytes.size());
    uint64_t bit = 0;
    for (uint32_t n = 0; n < count; ++n)
    {
        const float* q = quaternions + size_t(n) * 4;
        int dropped = 0;
        for (int i = 1; i < 4; ++i)
            if (std::fabs(q[i]) > std::fabs(q[dropped]))
                dropped = i;
        const uint32_t header = uint32_t(dropped) + (q[dropped] < 0.0f ? 4u : 0u);
        WriteBits(bytes.data(), bit, header, 3);
        bit += 3;
        for (int i = 0; i < 4; ++i)
        {
            if (i == dropped)
                continue;
            const uint32_t bits = QuatComponentBits(i, dropped);
            const float t = Clamp01((q[i] + 1.0f) * 0.5f);
            // The nearest code, so that a decoded quaternion packs to the codes it came from.
            const uint64_t value = std::min(uint64_t(float(LowBits(bits)) * t + 0.5f), LowBits(bits));
            WriteBits(bytes.data(), bit, value, bits);
            bit += bits;
        }
    }
}

void PackedQuatArray::Unpack(float* out) const
{
    if (!IsConsistent())
    {
        std::fill(out, out + size_t(itemCount) * 4, 0.0f);
        return;
    }
    const uint8_t* data = bytes.data();
    for (uint32_t n = 0; n < itemCount; ++n)
    {
        uint32_t word;
        std::memcpy(&word, data + size_t(n) * 4, 4);
        float* q = out + size_t(n) * 4;
        const uint32_t header = word & 7;
        const int dropped = int(header & 3);
        uint32_t shift = 3;
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i)
        {
            if (i == dropped)
                continue;
            const uint32_t bits = QuatComponentBits(i, dropped);
            const uint32_t value = uint32_t((word >> shift) & LowBits(bits));
            shift += bits;
            q[i] = float(value) / (float(LowBits(bits)) * 0.5f) - 1.0f;
            sum += q[i] * q[i];
        }
        // Quantisation can push the sum just past 1.
        const float w = std::sqrt(std::max(1.0f - sum, 0.0f));
        q[dropped] = (header & 4) ? -w : w;
    }
}

bool PackedQuatArray::IsConsistent() const
{
    return bytes.size() >= uint64_t(itemCount) * 4;
}

void PackedQuatArray::Clear()
{
    itemCount = 0;
    bytes.Free();
}

// ---- checks after a read ----------------------------------------------------------------------------

void RejectInconsistent(PackedFloatArray& array, PackedFloatItems items)
{
    RejectUnless(array,
                 items == PackedFloatItems::Finite
                     ? "A packed float array holds fewer bytes than its items need, more than 32 bits per item, or "
                       "a range or start that is not finite; it is read as empty"
                     : "A packed slope array holds fewer bytes than its items need, more than 32 bits per item, a "
                       "start that is not finite, or a range that is neither finite nor that of stepped slopes; it "
                       "is read as empty",
                 kPackedFloatArrayBadLine, items);
}

void RejectInconsistent(PackedIntArray& array)
{
    RejectUnless(array,
                 "A packed integer array holds fewer bytes than its items need, or more than 32 bits per item; "
                 "it is read as empty",
                 kPackedIntArrayBadLine);
}

void RejectInconsistent(PackedQuatArray& array)
{
    RejectUnless(array,
                 "A packed quaternion array holds fewer than 4 bytes per quaternion; it is read as empty",
                 kPackedQuatArrayBadLine);
}
