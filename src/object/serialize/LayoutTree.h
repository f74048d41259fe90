#pragma once

#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

// Name offsets with this bit point into the common-string block.
constexpr uint32_t kLayoutCommonStringBit = 0x80000000u;
// Byte offsets of fields that lie in an object's second block carry this bit.
constexpr uint32_t kLayoutSecondRangeBit = 0x80000000u;
// Trees that the object store builds for comparison.
constexpr MemoryCategory kLayoutTreeCategory = MemoryCategory(75);

// One serialized field; stored in files as these 24 bytes.
struct LayoutTreeNode
{
    int16_t version;
    uint8_t depth;
    uint8_t isArray;
    uint32_t typeNameOffset;
    uint32_t fieldNameOffset;
    // -1 when the size varies (arrays, strings and all that hold one).
    int32_t byteSize;
    // Creation order; -1 for none.
    int32_t index;
    uint32_t metaFlags;
};
static_assert(sizeof(LayoutTreeNode) == 24, "stored layout-tree nodes are 24 bytes");

// The fields of one class, depth first: each node is followed by its subtree.
class LayoutTreeIterator;

class LayoutTree
{
public:
    // One root node: version 1, byte size -1, index -1.
    explicit LayoutTree(MemoryCategory category);
    ~LayoutTree() { Release(); }
    LayoutTree(const LayoutTree&) = delete;
    LayoutTree& operator=(const LayoutTree&) = delete;

    // Appended at the end: children are added in depth-first order only.
    int32_t AddChild(int32_t parent);
    // Common texts cost nothing; others are stored once in the own buffer.
    uint32_t InternString(const char* text);
    void SetTypeName(int32_t node, const char* text)
    {
        m_Nodes[uint32_t(node)].typeNameOffset = InternString(text);
    }
    void SetFieldName(int32_t node, const char* text)
    {
        m_Nodes[uint32_t(node)].fieldNameOffset = InternString(text);
    }
    void SetByteOffset(int32_t node, int32_t value);
    // -1 past the end of the offsets.
    int32_t GetByteOffset(int32_t node) const
    {
        return uint32_t(node) < m_ByteOffsets.size() ? m_ByteOffsets[uint32_t(node)] : -1;
    }
    // The text a name offset points to; null for an offset outside the buffers.
    const char* GetString(uint32_t offset) const;

    LayoutTreeNode& GetNode(int32_t node) { return m_Nodes[uint32_t(node)]; }
    const LayoutTreeNode& GetNode(int32_t node) const { return m_Nodes[uint32_t(node)]; }
    int32_t GetNodeCount() const { return int32_t(m_Nodes.size()); }
    const DynamicArray<char>& GetStringBuffer() const { return m_Strings; }
    MemoryCategory GetMemoryCategory() const { return m_Category; }

    // Frees the byte offsets, the string buffer and the nodes.
    void Release();

    // Takes the nodes and own names of a stored tree as they are; false when
    // the memory could not be had. The caller has validated them.
    bool AssignStored(const LayoutTreeNode* nodes, uint32_t nodeCount, const char* strings,
                      uint32_t stringSize);
    bool CopyFrom(const LayoutTree& other);
    // Legacy names of the 32-bit integer types become the current common ones.
    void NormalizeTypeName(int32_t node);
    // The node below from named by a dotted path of field names; null when none.
    static LayoutTreeIterator FindByPath(const LayoutTreeIterator& from, const char* dottedPath);

private:
    DynamicArray<LayoutTreeNode> m_Nodes;
    DynamicArray<char> m_Strings;
    DynamicArray<int32_t> m_ByteOffsets;
    MemoryCategory m_Category;
    // Hash and offset of each name in the own buffer, for interning.
    DynamicArray<uint32_t> m_OwnHashes;
    DynamicArray<uint32_t> m_OwnOffsets;
};

// A node of a tree; a null tree means no node.
class LayoutTreeIterator
{
public:
    LayoutTreeIterator() = default;
    LayoutTreeIterator(const LayoutTree* tree, int32_t node) : m_Tree(tree), m_Node(node) {}

    bool IsNull() const { return m_Tree == nullptr; }
    explicit operator bool() const { return m_Tree != nullptr; }
    const LayoutTree* GetTree() const { return m_Tree; }
    int32_t GetIndex() const { return m_Node; }
    const LayoutTreeNode& GetNode() const { return m_Tree->GetNode(m_Node); }

    LayoutTreeIterator FirstChild() const;
    LayoutTreeIterator NextSibling() const;
    LayoutTreeIterator LastSibling() const;
    LayoutTreeIterator Parent() const;
    const char* TypeName() const { return m_Tree->GetString(GetNode().typeNameOffset); }
    const char* Name() const { return m_Tree->GetString(GetNode().fieldNameOffset); }
    int32_t ByteOffset() const { return m_Tree->GetByteOffset(m_Node); }

private:
    const LayoutTree* m_Tree = nullptr;
    int32_t m_Node = 0;
};

// Two names of trees: common texts by pointer, others by their bytes.
bool LayoutTreeNameEquals(const char* a, const char* b);
// Sizes, versions, names, the align-after bit and the children, pairwise.
bool LayoutTreesEqual(const LayoutTreeIterator& a, const LayoutTreeIterator& b);
