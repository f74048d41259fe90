#pragma once

#include "files/BlockCache.h"
#include "object/serialize/ObjectRefConverter.h"
#include "object/serialize/SerializerBase.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Writes object data in the current layout: the fields in transfer order, each in
// its little-endian in-memory form, no names, zero padding only where a body aligns.
class BinaryWriter : public SerializerBase
{
public:
    explicit BinaryWriter(uint32_t transferFlags = 0, void* context = nullptr)
        : SerializerBase(transferFlags, context, MemoryCategory::Default)
    {
    }

    void Init(BlockCache* cache) { m_Stream.Init(cache); }
    // Unlocks the last block and hands the size to the cache; false when it refuses.
    bool Finish() { return m_Stream.Finish(); }
    uint32_t GetPosition() const { return m_Stream.GetPosition(); }
    BlockCacheWriter& GetStream() { return m_Stream; }

    void SetObjectRefConverter(ObjectRefConverter* converter) { m_RefConverter = converter; }
    ObjectRefConverter* GetObjectRefConverter() const { return m_RefConverter; }

    // ---- the stream operations -----------------------------------------------------------------

    // In place while the value ends strictly before the block end: the stream
    // exchanges a block that becomes full at once.
    template <class T> void WriteScalar(const T& value)
    {
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
        // Compared as a distance: before the first block both pointers are null.
        if (m_Stream.m_BlockEnd - m_Stream.m_Cursor > static_cast<ptrdiff_t>(sizeof(T))) [[likely]]
        {
            std::memcpy(m_Stream.m_Cursor, &value, sizeof(T));
            m_Stream.m_Cursor += sizeof(T);
        }
        else
            m_Stream.Write(&value, sizeof(T));
    }
    template <class T> void WriteByte(const T& value)
    {
        static_assert(sizeof(T) == 1);
        WriteScalar(value);
    }
    template <class T> void WriteInt16(const T& value)
    {
        static_assert(sizeof(T) == 2);
        WriteScalar(value);
    }
    template <class T> void WriteUInt32(const T& value)
    {
        static_assert(sizeof(T) == 4);
        WriteScalar(value);
    }
    template <class T> void WriteUInt64(const T& value)
    {
        static_assert(sizeof(T) == 8);
        WriteScalar(value);
    }
    void WriteBytes(const void* buffer, uint32_t count)
    {
        if (m_Stream.m_BlockEnd - m_Stream.m_Cursor > static_cast<ptrdiff_t>(count))
        {
            if (count)
                std::memcpy(m_Stream.m_Cursor, buffer, count);
            m_Stream.m_Cursor += count;
        }
        else
            m_Stream.WriteLarge(buffer, count);
    }
    // Zero bytes up to the next multiple of 4 of the position.
    void Align() { m_Stream.Align(); }
    void WriteBytesAligned(uint32_t count, const void* buffer)
    {
        WriteBytes(buffer, count);
        Align();
    }
    // The name is not used.
    void WriteArraySize(uint32_t count, const char*) { WriteScalar(count); }

    // ---- the operations the value-type bodies are written against ------------------------------

    template <class T> void TransferScalar(T& value, const char*, const char*, uint32_t)
    {
        WriteScalar(value);
    }
    bool BeginComposite(const char*, const char*, const void*, uint32_t) { return true; }
    void EndComposite() {}
    bool BeginArrayField(const char*, const char*, uint32_t& count, const void*, uint32_t, uint32_t)
    {
        WriteScalar(count);
        return true;
    }
    void EndArrayField() {}
    template <class T> void TransferArrayElements(T* data, uint32_t count, const char*)
    {
        WriteBytes(data, uint32_t(uint64_t(count) * sizeof(T)));
    }
    void TransferRawDataSize(uint32_t& count, const char* name, uint32_t) { WriteArraySize(count, name); }
    void TransferRawDataBytes(uint32_t count, void* buffer) { WriteBytesAligned(count, buffer); }
    void SetVersion(int16_t) {}

private:
    BlockCacheWriter m_Stream;
    ObjectRefConverter* m_RefConverter = nullptr;
};
