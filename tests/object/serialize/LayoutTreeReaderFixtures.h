#pragma once

#include "files/BlockCache.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/TypeLayoutBuilder.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Stored object data made by hand: a layout tree declared through the layout
// builder and the bytes that go with it, little-endian or swapped. Declaring and
// putting bytes are separate so that array templates are declared once.
class StoredObject
{
public:
    explicit StoredObject(const char* rootType = "Stored", bool swapped = false) : m_Swapped(swapped)
    {
        builder.BeginField(kTransferRootFieldName, rootType, nullptr, 0);
    }
    // Closes the root; call once before reading.
    StoredObject& Finish()
    {
        builder.EndField();
        return *this;
    }

    StoredObject& Begin(const char* name, const char* type, uint32_t meta = 0)
    {
        builder.BeginField(name, type, nullptr, meta);
        return *this;
    }
    StoredObject& End()
    {
        builder.EndField();
        return *this;
    }
    StoredObject& Version(int16_t version)
    {
        builder.SetVersion(version);
        return *this;
    }
    StoredObject& Declare(const char* name, const char* type, int32_t size, uint32_t meta = 0)
    {
        builder.BeginField(name, type, nullptr, meta);
        builder.SetByteSize(size);
        builder.EndField();
        return *this;
    }
    template <class T> StoredObject& Put(T value)
    {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes.push_back(m_Swapped ? raw[sizeof(T) - 1 - i] : raw[i]);
        return *this;
    }
    StoredObject& PutText(const std::string& text)
    {
        Put(uint32_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        PadBytes();
        return *this;
    }
    StoredObject& PadBytes()
    {
        while (bytes.size() % 4)
            bytes.push_back(0);
        return *this;
    }
    // Declares the padding and writes it.
    StoredObject& Align()
    {
        builder.Align();
        return PadBytes();
    }
    template <class T>
    StoredObject& Scalar(const char* name, T value, const char* type = ScalarTypeName<T>(), uint32_t meta = 0)
    {
        Declare(name, type, int32_t(sizeof(T)), meta);
        return Put(value);
    }
    // Array node and count; the caller declares one element and calls EndArray.
    StoredObject& BeginArray(const char* name, const char* type = kVectorTypeName, uint32_t meta = 0)
    {
        builder.BeginArray(name, type, nullptr, meta);
        return *this;
    }
    StoredObject& EndArray()
    {
        builder.EndArray();
        return *this;
    }
    template <class T>
    StoredObject& ArrayOf(const char* name, const std::vector<T>& values,
                          const char* elementType = ScalarTypeName<T>(),
                          const char* elementName = kArrayElementFieldName)
    {
        BeginArray(name);
        Declare(elementName, elementType, int32_t(sizeof(T)));
        EndArray();
        Put(uint32_t(values.size()));
        for (const T& v : values)
            Put(v);
        return *this;
    }
    // A string field: its character array, then padding.
    StoredObject& DeclareString(const char* name, const char* elementName = kArrayElementFieldName)
    {
        Begin(name, kStringTypeName);
        builder.BeginArray(kArrayTypeName, kArrayTypeName, nullptr, 1);
        Declare(elementName, kCharTypeName, 1);
        builder.EndArray();
        builder.Align();
        return End();
    }
    StoredObject& String(const char* name, const std::string& text)
    {
        DeclareString(name);
        return PutText(text);
    }
    StoredObject& StringArray(const char* name, const std::vector<std::string>& texts)
    {
        BeginArray(name);
        DeclareString(kArrayElementFieldName);
        EndArray();
        Put(uint32_t(texts.size()));
        for (const std::string& text : texts)
            PutText(text);
        return *this;
    }

    LayoutTreeIterator Root() const { return LayoutTreeIterator(&tree, 0); }

    LayoutTree tree{MemoryCategory::Default};
    TypeLayoutBuilder builder{tree, 0, nullptr, 0};
    std::vector<uint8_t> bytes;

private:
    bool m_Swapped;
};

// A byte array seen as 256-byte blocks, with room for a block index one past the end.
class ByteBlocks
{
public:
    ByteBlocks(const std::vector<uint8_t>& data, uint32_t prefix = 0) : m_Bytes(prefix, 0xEE)
    {
        m_Bytes.insert(m_Bytes.end(), data.begin(), data.end());
        const size_t count = m_Bytes.size() / 256 + 2;
        m_Bytes.reserve(count * 256);
        for (size_t i = 0; i < count; ++i)
            m_Blocks.push_back(m_Bytes.data() + std::min(i * 256, m_Bytes.size()));
        source = std::make_unique<MemoryBlockSource>(m_Blocks.data(), uint32_t(m_Bytes.size()), 256);
    }
    std::unique_ptr<MemoryBlockSource> source;

private:
    std::vector<uint8_t> m_Bytes;
    std::vector<uint8_t*> m_Blocks;
};

// A layout-tree reader over a stored object, placed prefix bytes into its stream.
class StoredReader
{
public:
    explicit StoredReader(const StoredObject& stored, uint32_t flags = 0, uint32_t prefix = 0)
        : m_Blocks(stored.bytes, prefix)
    {
        reader.Init(stored.Root(), prefix, uint32_t(stored.bytes.size()), flags, MemoryCategory::Default);
        reader.OpenStream(m_Blocks.source.get());
    }
    // Opens the stored root as the class entry does.
    LayoutTreeReader& Open(const char* rootType = "Stored")
    {
        reader.BeginField(kTransferRootFieldName, rootType, nullptr, true);
        return reader;
    }

private:
    ByteBlocks m_Blocks;

public:
    LayoutTreeReader reader;
};
