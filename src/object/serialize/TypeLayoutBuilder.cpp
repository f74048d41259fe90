/*
 * Turns the nested begin and end calls of a transfer body into a tree of layout nodes. m_Current
 * is the open node, or -1 outside the root: BeginField descends to a new child, and EndField
 * climbs to the parent, adding the closed node's size to it. A size of -1 means variable and
 * spreads outward as the enclosing nodes close. SetVersion, SetByteSize and SetIsArray act on the
 * open node, while Align marks a child that is already closed.
 */
#include "object/serialize/TypeLayoutBuilder.h"

#include <cstddef>

TypeLayoutBuilder::TypeLayoutBuilder(LayoutTree& tree, uint32_t transferFlags, const void* objectAddress,
                                     int32_t objectSize)
    : SerializerBase(transferFlags, nullptr, MemoryCategory::Default), m_Tree(tree), m_Current(-1),
      m_ObjectBase(static_cast<const char*>(objectAddress)), m_ObjectSize(objectSize), m_SecondBase(nullptr),
      m_SecondSize(0), m_NextIndex(0)
{
}

void TypeLayoutBuilder::SetSecondRange(const void* address, int32_t size)
{
    m_SecondBase = static_cast<const char*>(address);
    m_SecondSize = size;
}

void TypeLayoutBuilder::BeginField(const char* name, const char* typeName, const void* address,
                                   uint32_t metaFlags)
{
    int32_t node;
    if (m_Current < 0)
    {
        // The root takes over node 0, which the tree must already hold.
        node = 0;
        m_Tree.GetNode(node).metaFlags = metaFlags;
    }
    else
    {
        uint32_t inherited = m_Tree.GetNode(m_Current).metaFlags;
        node = m_Tree.AddChild(m_Current);
        // Flags pass down to children, but kMetaContainsAlign describes a node's own contents and
        // would be false for a new field.
        m_Tree.GetNode(node).metaFlags = (metaFlags | inherited) & ~kMetaContainsAlign;
    }
    m_Tree.SetTypeName(node, typeName);
    m_Tree.SetFieldName(node, name);
    LayoutTreeNode& created = m_Tree.GetNode(node);
    created.byteSize = 0;
    // A marked node uses up no number, so the indexed ones stay consecutive.
    if ((created.metaFlags & kMetaNoIndex) && HasTransferFlag(kTransferSkipIndexOfMarked))
        created.index = -1;
    else
        created.index = m_NextIndex++;

    // An address outside both ranges, such as a temporary's, sets no offset; one 0x10 bytes into
    // the second block gives 0x80000010.
    if (m_ObjectBase && address)
    {
        // Compared as integers: the address may lie in neither block.
        const uintptr_t at = reinterpret_cast<uintptr_t>(address);
        const uintptr_t objectBase = reinterpret_cast<uintptr_t>(m_ObjectBase);
        const uintptr_t secondBase = reinterpret_cast<uintptr_t>(m_SecondBase);
        if (at >= objectBase && at - objectBase < uintptr_t(m_ObjectSize))
            m_Tree.SetByteOffset(node, int32_t(at - objectBase));
        else if (m_SecondBase && at >= secondBase && at - secondBase < uintptr_t(m_SecondSize))
            m_Tree.SetByteOffset(node, int32_t(uint32_t(at - secondBase) | kLayoutSecondRangeBit));
    }
    m_Current = node;
}

void TypeLayoutBuilder::EndField()
{
    if (m_Current < 0)
        return;
    LayoutTreeIterator parent = LayoutTreeIterator(&m_Tree, m_Current).Parent();
    const LayoutTreeNode& closed = m_Tree.GetNode(m_Current);
    m_Current = parent ? parent.GetIndex() : -1;
    if (!parent)
        return;
    LayoutTreeNode& outer = m_Tree.GetNode(m_Current);
    // Fields of 4 and 12 bytes give 16; an array among them makes the result -1.
    if (outer.byteSize != -1 && closed.byteSize != -1)
        outer.byteSize += closed.byteSize;
    else
        outer.byteSize = -1;
    if (closed.metaFlags & kMetaContainsAlign)
        outer.metaFlags |= kMetaContainsAlign;
}

void TypeLayoutBuilder::BeginArray(const char* name, const char* typeName, const void* countAddress,
                                   uint32_t metaFlags)
{
    BeginField(name, typeName, nullptr, metaFlags);
    SetIsArray();
    BeginField(kArraySizeFieldName, kInt32TypeName, countAddress, 0);
    SetByteSize(4);
    EndField();
}

void TypeLayoutBuilder::EndArray()
{
    // Replaces the sum of the count and one element, since the real length varies; EndField then
    // passes the -1 outward.
    SetByteSize(-1);
    EndField();
}

void TypeLayoutBuilder::SetVersion(int16_t version)
{
    if (m_Current >= 0)
        m_Tree.GetNode(m_Current).version = version;
}

void TypeLayoutBuilder::Align()
{
    if (m_Current < 0)
        return;
    LayoutTreeIterator child = LayoutTreeIterator(&m_Tree, m_Current).FirstChild();
    if (!child)
        return;
    // For a string this is its character array, because the string node is still open.
    m_Tree.GetNode(child.LastSibling().GetIndex()).metaFlags |= kMetaAlignAfter;
    m_Tree.GetNode(m_Current).metaFlags |= kMetaContainsAlign;
}

void TypeLayoutBuilder::SetByteSize(int32_t size)
{
    if (m_Current >= 0)
        m_Tree.GetNode(m_Current).byteSize = size;
}

void TypeLayoutBuilder::SetIsArray()
{
    if (m_Current >= 0)
        m_Tree.GetNode(m_Current).isArray = 1;
}
