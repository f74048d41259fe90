#pragma once

#include "files/BlockCache.h"
#include "object/serialize/ByteSwap.h"
#include "object/serialize/ObjectRefConverter.h"
#include "object/serialize/SerializerBase.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Reads object data in the current layout straight from a block-cached stream:
// no names, values in transfer order. Swap selects data of the other byte order.
// Both readers are this one body; BinaryReader and SwappedBinaryReader name them.
template <bool Swap> class BasicBinaryReader : public SerializerBase
{
public:
    static constexpr bool kSwapsBytes = Swap;

    explicit BasicBinaryReader(uint32_t transferFlags = 0, MemoryCategory category = MemoryCategory::Default,
                               void* context = nullptr)
        : SerializerBase(transferFlags, context, category)
    {
    }

    // The object's bytes: [position, position + size) of the source.
    void Init(BlockSource* source, uint32_t position, uint32_t size)
    {
        m_Stream.Init(source, position, size);
        m_RangeEnd = uint32_t(std::min<uint64_t>(uint64_t(position) + size, UINT32_MAX));
        m_ClaimedEnd = 0;
        m_ReadFailed = false;
    }
    // Releases the block and answers the position reached. After a stored count
    // that asked for more bytes than were left, the answer is where that count
    // claimed the data to end, so the caller's size comparison fails the object.
    uint32_t End()
    {
        const uint32_t position = m_Stream.End();
        return std::max(position, m_ClaimedEnd);
    }
    uint32_t GetPosition() const { return m_Stream.GetPosition(); }
    // Bytes between the position and the end of the object's range.
    uint32_t GetBytesLeft() const
    {
        const uint32_t position = GetPosition();
        return position < m_RangeEnd ? m_RangeEnd - position : 0;
    }
    bool HasError() const { return m_Stream.HasError() || m_ClaimedEnd != 0 || m_ReadFailed; }
    BlockCacheReader& GetStream() { return m_Stream; }

    void SetObjectRefConverter(ObjectRefConverter* converter) { m_RefConverter = converter; }
    ObjectRefConverter* GetObjectRefConverter() const { return m_RefConverter; }

    // ---- the stream operations -----------------------------------------------------------------

    // A value of 1, 2, 4 or 8 bytes, inline while it lies inside the loaded block.
    template <class T> void ReadScalar(T& out)
    {
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
        if constexpr (std::is_same_v<T, bool>)
        {
            // A stored byte other than 0 or 1 is no valid bool: read the byte
            // and take any non-zero value as true.
            uint8_t byte;
            ReadScalar(byte);
            out = byte != 0;
            return;
        }
        // Through a local: a byte copy straight into out could alias the cursor and
        // force it back to memory after every field.
        // The crossing read is out of line: were value's address passed to the
        // stream here, every value (a float too) would go through the stack.
        T value;
        uint8_t* cursor = m_Stream.m_Cursor;
        // Compared as a distance: before the first block both pointers are
        // null, and a pointer past its block is undefined.
        if (m_Stream.m_BlockEnd - cursor >= static_cast<ptrdiff_t>(sizeof(T))) [[likely]]
        {
            std::memcpy(&value, cursor, sizeof(T));
            m_Stream.m_Cursor = cursor + sizeof(T);
        }
        else
            value = ReadCrossing<T>();
        if constexpr (Swap && sizeof(T) > 1)
            value = SwapBytes(value);
        out = value;
    }
    template <class T> void ReadByte(T& out)
    {
        static_assert(sizeof(T) == 1);
        ReadScalar(out);
    }
    template <class T> void ReadInt16(T& out)
    {
        static_assert(sizeof(T) == 2);
        ReadScalar(out);
    }
    // Also floats.
    template <class T> void ReadUInt32(T& out)
    {
        static_assert(sizeof(T) == 4);
        ReadScalar(out);
    }
    template <class T> void ReadUInt64(T& out)
    {
        static_assert(sizeof(T) == 8);
        ReadScalar(out);
    }
    // Byte data: whole blocks come straight from the source.
    void ReadBytes(void* buffer, uint32_t count)
    {
        uint8_t* cursor = m_Stream.m_Cursor;
        if (m_Stream.m_BlockEnd - cursor >= static_cast<ptrdiff_t>(count)) [[likely]]
        {
            CopyInline(static_cast<uint8_t*>(buffer), cursor, count);
            m_Stream.m_Cursor = cursor + count;
        }
        else
            m_Stream.ReadLarge(buffer, count);
    }
    void Align() { m_Stream.Align(); }
    // Nothing for 0; else the bytes (skipped when there is no buffer), then Align.
    void ReadOrSkipAligned(uint32_t count, void* buffer)
    {
        if (count == 0)
            return;
        if (buffer)
            ReadBytes(buffer, count);
        else
            m_Stream.Skip(count);
        Align();
    }
    // The count of a raw data block; the name is not used. A count larger than the
    // bytes left reads as 0 and fails the object (see End).
    void ReadArraySize(uint32_t& count, const char*)
    {
        ReadScalar(count);
        if (!AcceptCount(count, 1))
            count = 0;
    }

    // True when count elements of at least minElementBytes each fit in the bytes
    // left. Otherwise the range error is raised (so later reads give zeros) and the
    // claimed end is remembered for End.
    bool AcceptCount(uint32_t count, uint32_t minElementBytes)
    {
        const uint64_t need = uint64_t(count) * minElementBytes;
        const uint32_t position = GetPosition();
        const uint64_t left = position < m_RangeEnd ? m_RangeEnd - position : 0;
        if (need <= left) [[likely]]
            return true;
        m_Stream.CheckRange(position, uint32_t(std::min<uint64_t>(need, UINT32_MAX)));
        m_ClaimedEnd = std::max(m_ClaimedEnd, uint32_t(std::min<uint64_t>(position + need, UINT32_MAX)));
        return false;
    }

    // ---- the operations the value-type bodies are written against ------------------------------

    template <class T> void TransferScalar(T& value, const char*, const char*, uint32_t)
    {
        ReadScalar(value);
    }
    bool BeginComposite(const char*, const char*, const void*, uint32_t) { return true; }
    void EndComposite() {}
    bool BeginArrayField(const char*, const char*, uint32_t& count, const void*, uint32_t minElementBytes,
                         uint32_t)
    {
        ReadScalar(count);
        if (!AcceptCount(count, minElementBytes))
            count = 0;
        return true;
    }
    void EndArrayField() {}
    // Plain elements: one bulk copy, then each swapped in place.
    template <class T> void TransferArrayElements(T* data, uint32_t count, const char*)
    {
        ReadBytes(data, uint32_t(uint64_t(count) * sizeof(T)));
        if constexpr (Swap && sizeof(T) > 1)
        {
            for (uint32_t i = 0; i < count; ++i)
                data[i] = SwapBytes(data[i]);
        }
    }
    void TransferRawDataSize(uint32_t& count, const char* name, uint32_t) { ReadArraySize(count, name); }
    void TransferRawDataBytes(uint32_t count, void* buffer) { ReadOrSkipAligned(count, buffer); }
    void SetVersion(int16_t) {}

private:
    template <class T> [[gnu::noinline]] T ReadCrossing()
    {
        T value;
        m_Stream.Read(&value, sizeof(T));
        return value;
    }

    // Names and other short texts are copied in place with at most two moves of
    // one width each (they may overlap), without the call of a general copy.
    // GCC checks the wide moves against small destinations whose count it cannot
    // see, although the count selects them only when they fit.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
    static void CopyInline(uint8_t* to, const uint8_t* from, uint32_t count)
    {
        if (count >= 8 && count <= 16)
        {
            uint64_t head, tail;
            std::memcpy(&head, from, 8);
            std::memcpy(&tail, from + count - 8, 8);
            std::memcpy(to, &head, 8);
            std::memcpy(to + count - 8, &tail, 8);
        }
        else if (count >= 4 && count < 8)
        {
            uint32_t head, tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + count - 4, 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + count - 4, &tail, 4);
        }
        else if (count < 4)
        {
            for (uint32_t i = 0; i < count; ++i)
                to[i] = from[i];
        }
        else
            std::memcpy(to, from, count);
    }
#pragma GCC diagnostic pop

    BlockCacheReader m_Stream;
    uint32_t m_RangeEnd = 0;
    uint32_t m_ClaimedEnd = 0;
    ObjectRefConverter* m_RefConverter = nullptr;
};

// Data written with the current layout in the native byte order.
class BinaryReader : public BasicBinaryReader<false>
{
public:
    using BasicBinaryReader<false>::BasicBinaryReader;
};
