#pragma once

#include "../../object/serialize/BinaryTestSupport.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/TypeLayoutBuilder.h"

#include <cstdint>
#include <vector>

// Runs record bodies, written as generic lambdas [&](auto& pass) { ... }, under a root
// node through every pass, with a blob allocator for the reading passes.

// The reading passes: 0 binary, 1 swapped (of a byte-swapped copy), 2 layout tree.
enum class ReadPass
{
    Binary,
    Swapped,
    LayoutTree
};

struct ReadOutcome
{
    uint32_t end = 0;
    bool error = false;
};

template <class Reader, class Body>
ReadOutcome ReadBinary(const std::vector<uint8_t>& data, BlobAllocator* allocator, Body&& body, uint32_t flags = 0)
{
    DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    Reader reader(flags);
    reader.SetBlobAllocator(allocator);
    reader.Init(&source, 0, bytes.size());
    body(reader);
    ReadOutcome outcome;
    outcome.error = reader.HasError();
    outcome.end = reader.End();
    return outcome;
}

// The layout of a body, as the layout pass declares it under the root.
template <class Body> void BuildLayout(LayoutTree& tree, Body&& body)
{
    TypeLayoutBuilder builder(tree, 0, nullptr, 0);
    builder.BeginField(kTransferRootFieldName, "Root", nullptr, 0);
    body(builder);
    builder.EndField();
}

// Reads data laid out as tree, by name.
template <class Body>
ReadOutcome ReadLayoutTree(const LayoutTree& tree, const std::vector<uint8_t>& data, BlobAllocator* allocator,
                           Body&& body, uint32_t flags = 0)
{
    DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), flags, MemoryCategory::Default);
    reader.OpenStream(&source);
    reader.SetBlobAllocator(allocator);
    reader.BeginField(kTransferRootFieldName, "Root", nullptr, true);
    body(reader);
    reader.EndField();
    ReadOutcome outcome;
    outcome.error = reader.HasError();
    outcome.end = reader.End();
    return outcome;
}

// Writes a body with a writer that has the allocator.
template <class Writer = BinaryWriter, class Body>
std::vector<uint8_t> WriteBlob(BlobAllocator* allocator, Body&& body, uint32_t flags = 0)
{
    return WriteWith<Writer>(
        [&](Writer& w)
        {
            w.SetBlobAllocator(allocator);
            body(w);
        },
        flags);
}

// Through one of the reading passes: the swapped reader reads mirrored (the same body
// written by the MirroredWriter), the layout-tree reader the native bytes by the body's layout.
template <class Body>
ReadOutcome ReadThrough(ReadPass pass, const std::vector<uint8_t>& native, const std::vector<uint8_t>& mirrored,
                        BlobAllocator* allocator, Body&& body)
{
    switch (pass)
    {
    case ReadPass::Binary: return ReadBinary<BinaryReader>(native, allocator, body);
    case ReadPass::Swapped: return ReadBinary<SwappedBinaryReader>(mirrored, allocator, body, kTransferSwapBytes);
    case ReadPass::LayoutTree:
    default:
    {
        LayoutTree tree(MemoryCategory::Default);
        BuildLayout(tree, body);
        return ReadLayoutTree(tree, native, allocator, body);
    }
    }
}

inline const char* PassName(ReadPass pass)
{
    return pass == ReadPass::Binary ? "binary" : pass == ReadPass::Swapped ? "swapped" : "layout tree";
}

// The node below the root at a dotted path of field names.
inline const LayoutTreeNode* FindNode(const LayoutTree& tree, const char* path)
{
    LayoutTreeIterator node = LayoutTree::FindByPath(LayoutTreeIterator(&tree, 0), path);
    return node ? &node.GetNode() : nullptr;
}
