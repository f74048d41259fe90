#pragma once

// Objects written to and read back from memory as the object store does, for
// fixtures that check a class's stored form.

#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/SwappedBinaryReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

struct ObjectBytes
{
    static std::vector<uint8_t> Write(SceneObject& object, uint32_t flags = kTransferKeepOwner)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        EXPECT_TRUE(WriteObjectToMemory(bytes, object, flags));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    static DynamicArray<uint8_t> Bytes(const std::vector<uint8_t>& v)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        for (uint8_t b : v)
            bytes.PushBack(b);
        return bytes;
    }
    static bool Read(SceneObject& object, const std::vector<uint8_t>& bytes)
    {
        return ReadObjectFromMemory(object, Bytes(bytes), kTransferKeepOwner);
    }
    // Reads bytes of the other byte order; answers the reader's end state.
    static uint32_t ReadSwapped(SceneObject& object, const std::vector<uint8_t>& swapped)
    {
        DynamicArray<uint8_t> bytes = Bytes(swapped);
        ByteArrayBlockSource source(bytes);
        SwappedBinaryReader reader(kTransferKeepOwner | kTransferSwapBytes, MemoryCategory::Default);
        reader.Init(&source, 0, bytes.size());
        object.TransferReadSwapped(reader);
        return reader.End();
    }
    // Reads bytes written with the layout of another object (an older form).
    static bool ReadWithLayoutOf(SceneObject& stored, SceneObject& target)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        EXPECT_TRUE(WriteObjectToMemory(bytes, stored, 0));
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(stored, tree, 0);
        ByteArrayBlockSource source(bytes);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&source);
        target.TransferLayoutTreeRead(reader);
        reader.End();
        return !reader.HasError();
    }
};
