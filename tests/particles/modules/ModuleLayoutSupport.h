#pragma once

// A module's stored form through the layout tree: the layout its transfer
// describes under a root field of the holder type, and a read by name of
// bytes against it.
#include "../../object/serialize/BinaryTestSupport.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/TypeLayoutBuilder.h"

#include <gtest/gtest.h>

#include <vector>

template <class Body>
void BuildModuleLayout(LayoutTree& tree, const char* holderType, int16_t version, Body&& body)
{
    TypeLayoutBuilder builder(tree, 0, nullptr, 0);
    builder.BeginField(kTransferRootFieldName, holderType, nullptr, 0);
    body(builder);
    builder.SetVersion(version);
    builder.EndField();
}

template <class Body>
void ReadModuleByLayout(const LayoutTree& tree, const char* holderType, const std::vector<uint8_t>& data,
                        Body&& body)
{
    const DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    reader.BeginField(kTransferRootFieldName, holderType, nullptr, true);
    body(reader);
    reader.EndField();
    EXPECT_FALSE(reader.HasError());
    reader.End();
}
