/*
 * Hands each id of a walk to the function object together with the accumulated flags of the fields
 * around it.
 */
#include "object/serialize/ReferenceRemapper.h"

ReferenceRemapper::ReferenceRemapper(uint32_t transferFlags, bool writeBack)
    : SerializerBase(transferFlags, nullptr, MemoryCategory::Default), m_Function(nullptr),
      m_CurrentMetaFlags(0), m_WriteBack(writeBack)
{
    m_MetaFlags.reserve(4);
    m_MetaFlags.push_back(0);
}

void ReferenceRemapper::PushMetaFlags(uint32_t flags)
{
    m_CurrentMetaFlags |= flags;
    // The combined value is stacked, so a pop restores overlapping bits correctly: 1, push 3,
    // gives 3, and the pop gives 1 again.
    m_MetaFlags.push_back(m_CurrentMetaFlags);
}

void ReferenceRemapper::PopMetaFlags()
{
    if (m_MetaFlags.size() > 1)
        m_MetaFlags.pop_back();
    m_CurrentMetaFlags = m_MetaFlags.back();
}

InstanceId ReferenceRemapper::Remap(InstanceId id)
{
    return m_Function ? m_Function->Remap(id, m_CurrentMetaFlags) : id;
}
