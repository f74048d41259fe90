#pragma once

#include "object/serialize/BinaryWriter.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/TransferEntries.h"

#include <gtest/gtest.h>

// Reads the binary image of source into `into` through the layout tree of
// source's class, as data stored by another version of the class is read;
// the reader must finish without an error.
template <class Source, class Target> void ReadThroughLayoutTree(Source& source, Target& into)
{
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    {
        ByteArrayBlockCache cache(bytes);
        BinaryWriter writer;
        writer.Init(&cache);
        source.TransferWrite(writer);
        ASSERT_TRUE(writer.Finish());
    }
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(source, tree, 0);
    ByteArrayBlockSource blocks(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&blocks);
    into.TransferLayoutTreeRead(reader);
    EXPECT_FALSE(reader.HasError());
}
