#pragma once

#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>
#include <vector>

// Runs transfer bodies written as generic lambdas, [&](auto& pass) { ... }, through
// the binary passes over memory blocks.

inline std::vector<uint8_t> ToVector(const DynamicArray<uint8_t>& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline DynamicArray<uint8_t> ToArray(const std::vector<uint8_t>& bytes)
{
    DynamicArray<uint8_t> out(MemoryCategory::Default);
    for (uint8_t b : bytes)
        out.PushBack(b);
    return out;
}

template <class Writer = BinaryWriter, class Body>
std::vector<uint8_t> WriteWith(Body&& body, uint32_t flags = 0, ObjectRefConverter* converter = nullptr)
{
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    {
        ByteArrayBlockCache cache(bytes);
        Writer writer(flags);
        writer.SetObjectRefConverter(converter);
        writer.Init(&cache);
        body(writer);
        writer.Finish();
    }
    return ToVector(bytes);
}

// Reads [0, size) of the bytes (all of them by default); answers the reader's end.
template <class Reader = BinaryReader, class Body>
uint32_t ReadWith(const std::vector<uint8_t>& data, Body&& body, uint32_t flags = 0,
                  ObjectRefConverter* converter = nullptr, int64_t size = -1)
{
    DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    Reader reader(flags);
    reader.SetObjectRefConverter(converter);
    reader.Init(&source, 0, size < 0 ? bytes.size() : uint32_t(size));
    body(reader);
    return reader.End();
}

// A writer of the other byte order: every 2-, 4- and 8-byte value reversed, bytes kept.
class MirroredWriter : public BinaryWriter
{
public:
    using BinaryWriter::BinaryWriter;
    template <class T> void TransferScalar(T& value, const char*, const char*, uint32_t)
    {
        WriteScalar(SwapBytes(value));
    }
    bool BeginArrayField(const char*, const char*, uint32_t& count, const void*, uint32_t, uint32_t)
    {
        WriteScalar(SwapBytes(count));
        return true;
    }
    template <class T> void TransferArrayElements(T* data, uint32_t count, const char*)
    {
        for (uint32_t i = 0; i < count; ++i)
            WriteScalar(SwapBytes(data[i]));
    }
    void TransferRawDataSize(uint32_t& count, const char*, uint32_t) { WriteScalar(SwapBytes(count)); }
};

// Expected stored bytes, put together field by field.
struct StoredBytes
{
    std::vector<uint8_t> data;
    template <class T> StoredBytes& Put(T value)
    {
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&value);
        data.insert(data.end(), raw, raw + sizeof(T));
        return *this;
    }
    StoredBytes& Pad()
    {
        while (data.size() % 4)
            data.push_back(0);
        return *this;
    }
};
