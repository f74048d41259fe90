#pragma once

#include "../../object/serialize/BinaryTestSupport.h"

#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/TypeLayoutBuilder.h"

#include <cstdint>
#include <memory>
#include <vector>

// Runs record bodies written as generic lambdas, [&](auto& pass) { ... }, under
// a root field through the layout pass and the layout-tree reader.
inline constexpr const char* kRecordHolderType = "Holder";

template <class Body> std::unique_ptr<LayoutTree> BuildRecordLayout(Body&& body)
{
    auto tree = std::make_unique<LayoutTree>(MemoryCategory::Default);
    TypeLayoutBuilder builder(*tree, 0, nullptr, 0);
    builder.BeginField(kTransferRootFieldName, kRecordHolderType, nullptr, 0);
    body(builder);
    builder.EndField();
    return tree;
}

// Reads data laid out by tree; answers whether the reader saw an error.
template <class Body>
bool ReadByLayout(const LayoutTree& tree, const std::vector<uint8_t>& data, Body&& body, uint32_t flags = 0)
{
    const DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), flags, MemoryCategory::Default);
    reader.OpenStream(&source);
    if (reader.BeginField(kTransferRootFieldName, kRecordHolderType, nullptr, true) != kFieldMissing)
    {
        body(reader);
        reader.EndField();
    }
    const bool error = reader.HasError();
    reader.End();
    return error;
}
