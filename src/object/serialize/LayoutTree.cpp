/*
 * Keeps the field layout of a class as a flat, depth-first node list in which depth alone encodes
 * the nesting. Nodes refer to their names by offset, either into the common-string block or into
 * the tree's own buffer, and interning decides which. Iterators are just a tree and an index, and
 * they find children, siblings and parents by scanning depths. Nodes therefore have to be appended
 * in depth-first order, or the scans attach them to the wrong parent.
 */
#include "object/serialize/LayoutTree.h"

#include "core/containers/CommonStrings.h"
#include "core/containers/HashFunctions.h"
#include "core/containers/StaticStringTable.h"
#include "object/serialize/SerializerBase.h"

#include <cstring>

namespace
{

LayoutTreeNode MakeNode(uint8_t depth)
{
    // Both name offsets start at 0 without the common bit, so GetString returns null for them as
    // long as the tree's own buffer is empty.
    return LayoutTreeNode{1, depth, 0, 0, 0, -1, -1, 0};
}

// The block's copy of a text, or null. The table answers once it exists; until
// then the block is searched directly, so trees come out the same either way.
const char* FindCommonString(const char* text)
{
    if (const StaticStringTable* table = GetStaticStringTable())
        return table->Find(text);
    if (IsCommonString(text))
        return text;
    for (const char* common = CommonStringsBegin(); common < CommonStringsEnd();
         common += std::strlen(common) + 1)
    {
        if (std::strcmp(common, text) == 0)
            return common;
    }
    return nullptr;
}

} // namespace

LayoutTree::LayoutTree(MemoryCategory category)
    : m_Nodes(category), m_Strings(category), m_ByteOffsets(category), m_Category(category),
      m_OwnHashes(category), m_OwnOffsets(category)
{
    m_Nodes.Reserve(1);
    m_Nodes.PushBack(MakeNode(0));
}

int32_t LayoutTree::AddChild(int32_t parent)
{
    uint8_t depth = uint8_t(m_Nodes[uint32_t(parent)].depth + 1);
    m_Nodes.PushBack(MakeNode(depth));
    return int32_t(m_Nodes.size()) - 1;
}

// The result is an offset, not a pointer, so it stays valid when the own buffer is reallocated.
// Null is interned as the empty text. Own names are packed with their terminators: interning "abc"
// and then "de" into an empty buffer, if neither is common, gives offsets 0 and 4 and a buffer of
// 7 bytes.
uint32_t LayoutTree::InternString(const char* text)
{
    if (!text)
        text = "";
    if (const char* common = FindCommonString(text))
        return uint32_t(common - CommonStringsBegin()) | kLayoutCommonStringBit;
    const uint32_t length = uint32_t(std::strlen(text));
    // The scan over the own names compares a hash of each first, so most names
    // cost one integer compare; the offset found is the same.
    const uint32_t hash = FNV1aStringHash(text);
    for (uint32_t i = 0; i < m_OwnHashes.size(); ++i)
    {
        // Different names can share a hash, so the bytes have the last word.
        if (m_OwnHashes[i] == hash && std::strcmp(m_Strings.data() + m_OwnOffsets[i], text) == 0)
            return m_OwnOffsets[i];
    }
    uint32_t offset = m_Strings.size();
    // Grow by doubling: names are appended one at a time.
    if (m_Strings.capacity() < offset + length + 1)
        m_Strings.Reserve(DynamicArrayGrowCapacity(m_Strings.capacity()) > offset + length + 1
                              ? DynamicArrayGrowCapacity(m_Strings.capacity())
                              : offset + length + 1);
    if (!m_Strings.ResizeUninitialized(offset + length + 1))
        return kLayoutCommonStringBit; // the empty common text
    // The lookup lists grow only once the buffer has room, so a failed resize leaves no entry for
    // a text that was not stored.
    m_OwnHashes.PushBack(hash);
    m_OwnOffsets.PushBack(offset);
    std::memcpy(m_Strings.data() + offset, text, length + 1);
    return offset;
}

void LayoutTree::SetByteOffset(int32_t node, int32_t value)
{
    uint32_t at = uint32_t(node);
    if (at >= m_ByteOffsets.size())
    {
        // Offsets are kept only up to the highest node set so far, with growth by doubling.
        // Setting node 5 on a list without storage makes 6 entries: 0 to 4 become -1, which reads
        // as no offset, and 5 takes the value.
        uint32_t grown = m_ByteOffsets.capacity() * 2;
        if (grown < at + 1)
            grown = at + 1;
        uint32_t old = m_ByteOffsets.size();
        if (!m_ByteOffsets.ResizeUninitialized(grown))
            return;
        for (uint32_t i = old; i < grown; ++i)
            m_ByteOffsets[i] = -1;
    }
    m_ByteOffsets[at] = value;
}

const char* LayoutTree::GetString(uint32_t offset) const
{
    if (offset & kLayoutCommonStringBit)
    {
        uint32_t at = offset & ~kLayoutCommonStringBit;
        // Offsets may come from a stored tree, so both branches check the range before forming a
        // pointer.
        return at < uint32_t(CommonStringsEnd() - CommonStringsBegin()) ? CommonStringsBegin() + at : nullptr;
    }
    return offset < m_Strings.size() ? m_Strings.data() + offset : nullptr;
}

void LayoutTree::Release()
{
    m_OwnOffsets.Free();
    m_OwnHashes.Free();
    m_ByteOffsets.Free();
    m_Strings.Free();
    m_Nodes.Free();
}

bool LayoutTree::AssignStored(const LayoutTreeNode* nodes, uint32_t nodeCount, const char* strings,
                              uint32_t stringSize)
{
    Release();
    if (!m_Nodes.ResizeUninitialized(nodeCount) || !m_Strings.ResizeUninitialized(stringSize))
        return false;
    if (nodeCount)
        std::memcpy(m_Nodes.data(), nodes, size_t(nodeCount) * sizeof(LayoutTreeNode));
    if (stringSize)
        std::memcpy(m_Strings.data(), strings, stringSize);
    return true;
}

bool LayoutTree::CopyFrom(const LayoutTree& other)
{
    if (!AssignStored(other.m_Nodes.data(), other.m_Nodes.size(), other.m_Strings.data(),
                      other.m_Strings.size()))
        return false;
    // The string buffer was copied byte for byte, so these offsets fit the copy too, and
    // InternString on the copy finds the names already there.
    m_OwnHashes = other.m_OwnHashes;
    m_OwnOffsets = other.m_OwnOffsets;
    m_ByteOffsets = other.m_ByteOffsets;
    return true;
}

void LayoutTree::NormalizeTypeName(int32_t node)
{
    // This reference survives the InternString calls below, because they may move the string
    // buffer but never the nodes.
    LayoutTreeNode& n = m_Nodes[uint32_t(node)];
    const char* name = GetString(n.typeNameOffset);
    if (!name || !IsCommonString(name))
        return;
    if (std::strcmp(name, "SInt32") == 0)
        n.typeNameOffset = InternString(kInt32TypeName);
    else if (std::strcmp(name, "UInt32") == 0)
        n.typeNameOffset = InternString("unsigned int");
}

LayoutTreeIterator LayoutTree::FindByPath(const LayoutTreeIterator& from, const char* dottedPath)
{
    if (!from || !dottedPath)
        return LayoutTreeIterator();
    const char* stop = std::strchr(dottedPath, '.');
    // For "a.b" the length is 1: the child named "a" is found here and the recursion looks for "b"
    // below it. Comparing lengths first keeps a mere prefix from matching. The first child that
    // matches is final; a later sibling of the same name is not tried.
    const size_t length = stop ? size_t(stop - dottedPath) : std::strlen(dottedPath);
    for (LayoutTreeIterator child = from.FirstChild(); child; child = child.NextSibling())
    {
        const char* name = child.Name();
        if (name && std::strlen(name) == length && std::strncmp(name, dottedPath, length) == 0)
            return stop ? FindByPath(child, stop + 1) : child;
    }
    return LayoutTreeIterator();
}

LayoutTreeIterator LayoutTreeIterator::FirstChild() const
{
    int32_t next = m_Node + 1;
    // In depth-first order a first child can only be the very next node, and only if it is one
    // level deeper.
    if (next < m_Tree->GetNodeCount() && m_Tree->GetNode(next).depth == GetNode().depth + 1)
        return LayoutTreeIterator(m_Tree, next);
    return LayoutTreeIterator();
}

LayoutTreeIterator LayoutTreeIterator::NextSibling() const
{
    const uint8_t depth = GetNode().depth;
    for (int32_t i = m_Node + 1; i < m_Tree->GetNodeCount(); ++i)
    {
        uint8_t other = m_Tree->GetNode(i).depth;
        // Deeper nodes belong to this node's subtree and are skipped; a shallower one means the
        // parent's subtree has ended. With depths 0, 1, 2, 2, 1, the sibling of node 1 is node 4.
        if (other <= depth)
            return other == depth ? LayoutTreeIterator(m_Tree, i) : LayoutTreeIterator();
    }
    return LayoutTreeIterator();
}

LayoutTreeIterator LayoutTreeIterator::LastSibling() const
{
    LayoutTreeIterator last = *this;
    for (LayoutTreeIterator next = NextSibling(); next; next = next.NextSibling())
        last = next;
    return last;
}

LayoutTreeIterator LayoutTreeIterator::Parent() const
{
    const uint8_t depth = GetNode().depth;
    if (depth == 0)
        return LayoutTreeIterator();
    for (int32_t i = m_Node - 1; i >= 0; --i)
    {
        // The nearest earlier node one level up is the parent, since any other node of that depth
        // would have ended the parent's subtree.
        if (m_Tree->GetNode(i).depth == depth - 1)
            return LayoutTreeIterator(m_Tree, i);
    }
    return LayoutTreeIterator();
}

bool LayoutTreeNameEquals(const char* a, const char* b)
{
    if (!a || !b)
        return a == b;
    // InternString stores common texts as offsets into the block, so two equal ones share an
    // address and no bytes need comparing. If only one side is common, the bytes are compared.
    if (IsCommonString(a) && IsCommonString(b))
        return a == b;
    return std::strcmp(a, b) == 0;
}

bool LayoutTreesEqual(const LayoutTreeIterator& a, const LayoutTreeIterator& b)
{
    const LayoutTreeNode& x = a.GetNode();
    const LayoutTreeNode& y = b.GetNode();
    // Of the meta flags only the align-after bit counts here. Creation index and byte offsets are
    // left out, so trees that differ only in those are equal.
    if (x.byteSize != y.byteSize || x.version != y.version ||
        (x.metaFlags & kMetaAlignAfter) != (y.metaFlags & kMetaAlignAfter))
        return false;
    if (!LayoutTreeNameEquals(a.TypeName(), b.TypeName()) || !LayoutTreeNameEquals(a.Name(), b.Name()))
        return false;
    LayoutTreeIterator childA = a.FirstChild();
    LayoutTreeIterator childB = b.FirstChild();
    while (childA && childB)
    {
        if (!LayoutTreesEqual(childA, childB))
            return false;
        childA = childA.NextSibling();
        childB = childB.NextSibling();
    }
    // Both lists must end together; an extra child on either side makes the trees unequal.
    return !childA && !childB;
}
