/*
 * Keeps a block of recorded command bytes in which marked ranges, the patches, can be given new
 * values. Create copies the data and drops patches that do not fit, so later steps index by kind
 * and write at an offset without checking again. Values reach the data directly through
 * ApplyPatchValues, or through a ring, where WritePatchValues and ReadPatchValues must walk kinds
 * and patches in the same order. The list is reference counted, and the last Release also drops
 * its hold on the children.
 */
#include "gfx/device/threaded/CommandList.h"

#include "core/memory/Allocation.h"
#include "core/threads/CommandRingBuffer.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/threaded/ThreadedCommands.h"
#include "math/Matrix4x4.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const CommandListParameter* FindParameter(const CommandListPatch& patch, const CommandListParameterValues* values)
{
    if (!values)
        return nullptr;
    const CommandListParameter* parameters = values->parameters[patch.kind];
    const int32_t count = parameters ? values->counts[patch.kind] : 0;
    // A source index of 0 or more reads that position directly, and one past the count finds
    // nothing. A negative index means a search by id, where the first match wins.
    if (patch.sourceIndex >= 0)
        return patch.sourceIndex < count ? &parameters[patch.sourceIndex] : nullptr;
    for (int32_t i = 0; i < count; ++i)
        if (parameters[i].parameterId == patch.parameterId)
            return &parameters[i];
    return nullptr;
}

// The patch's values as they go into the list: the parameter's own, then padding.
void FillPatch(const CommandListPatch& patch, const CommandListParameterValues* values, uint8_t* destination)
{
    const uint32_t size = GetPatchValueSize(patch.kind);
    const CommandListParameter* parameter = FindParameter(patch, values);
    // Clamped to the patch: with room for 4 values, 6 given copy 4, while 2 given copy 2 and leave
    // 2 for padding. A negative count or null values copy none.
    const uint32_t given =
        parameter && parameter->values ? uint32_t(std::clamp<int32_t>(parameter->count, 0, patch.count)) : 0u;
    if (given > 0)
        std::memcpy(destination, parameter->values, size_t(given) * size);
    for (uint32_t i = given; i < patch.count; ++i)
    {
        uint8_t* value = destination + size_t(i) * size;
        // Missing matrices become identity, so that multiplying by one changes nothing; other
        // kinds become zero bytes.
        if (patch.kind == kPatchMatrices)
        {
            Matrix4x4 identity;
            identity.SetIdentity();
            std::memcpy(value, &identity, size);
        }
        else
            std::memset(value, 0, size);
    }
}

} // namespace

uint32_t GetPatchValueSize(int kind)
{
    switch (kind)
    {
    case kPatchFloats:
        return 4;
    case kPatchVectors:
        return 16;
    case kPatchMatrices:
        return 64;
    case kPatchTextures:
        return 12;
    // Also reached for an invalid kind, because Create sizes a patch before it checks the kind.
    default:
        return sizeof(void*);
    }
}

CommandList* CommandList::Create(const void* data, uint32_t size, const CommandListPatch* patches, uint32_t patchCount,
                                 CommandList* const* children, uint32_t childCount)
{
    void* block = AllocateTagged(sizeof(CommandList), kGraphicsDeviceCategory, 16, __FILE__, __LINE__);
    if (!block)
        return nullptr;
    CommandList* list = new (block) CommandList();
    list->m_Data = static_cast<uint8_t*>(AllocateTagged(size, kGraphicsDeviceCategory, 16, __FILE__, __LINE__));
    if (!list->m_Data)
    {
        list->Release();
        return nullptr;
    }
    std::memcpy(list->m_Data, data, size);
    list->m_Size = size;
    if (childCount > 0)
    {
        list->m_Children = static_cast<CommandList**>(AllocateTagged(uint32_t(sizeof(CommandList*) * childCount),
                                                                     kGraphicsDeviceCategory, 16, __FILE__, __LINE__));
        if (!list->m_Children)
        {
            list->Release();
            return nullptr;
        }
        // No reference is added here while Release drops one per child, so the list takes over the
        // caller's references.
        std::memcpy(list->m_Children, children, sizeof(CommandList*) * childCount);
        list->m_ChildCount = childCount;
    }
    if (patchCount > 0)
    {
        list->m_Patches = static_cast<CommandListPatch*>(AllocateTagged(
            uint32_t(sizeof(CommandListPatch) * patchCount), kGraphicsDeviceCategory, 16, __FILE__, __LINE__));
        if (!list->m_Patches)
        {
            list->Release();
            return nullptr;
        }
        // A patch must lie inside the recorded data.
        for (uint32_t i = 0; i < patchCount; ++i)
        {
            const CommandListPatch& patch = patches[i];
            // Summed in 64 bits so that a large offset cannot wrap past the test. In 64 bytes of
            // data, one matrix at offset 0 ends at 64 and is kept; at offset 4 it ends at 68 and
            // is dropped.
            const uint64_t end = uint64_t(patch.offset) + uint64_t(patch.count) * GetPatchValueSize(patch.kind);
            if (patch.kind >= 0 && patch.kind < kPatchKindCount && end <= size)
                list->m_Patches[list->m_PatchCount++] = patch;
        }
    }
    return list;
}

void CommandList::Release()
{
    // fetch_sub returns the old value, so 1 marks the last holder. Acquire-release ordering makes
    // the other holders' writes visible before the memory is freed.
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    FreeTagged(m_Data, kGraphicsDeviceCategory);
    FreeTagged(m_Patches, kGraphicsDeviceCategory);
    FreeTagged(m_Entries.load(std::memory_order_acquire), kGraphicsDeviceCategory);
    for (uint32_t i = 0; i < m_ChildCount; ++i)
        m_Children[i]->Release();
    FreeTagged(m_Children, kGraphicsDeviceCategory);
    this->~CommandList();
    FreeTagged(this, kGraphicsDeviceCategory);
}

void CommandList::SetEntries(const CommandListEntry* entries, uint32_t count)
{
    if (count == 0 || m_Entries.load(std::memory_order_acquire))
        return;
    auto* copy = static_cast<CommandListEntry*>(AllocateTagged(
        uint32_t(sizeof(CommandListEntry) * (count + 1)), kGraphicsDeviceCategory, 16, __FILE__, __LINE__));
    if (!copy)
        return;
    // Element 0 is a header that carries the count; the entries follow from index 1.
    copy[0] = CommandListEntry{nullptr, 0, 0, count};
    std::memcpy(copy + 1, entries, sizeof(CommandListEntry) * count);
    CommandListEntry* expected = nullptr;
    // The first set wins: a thread that loses the exchange frees its own copy, and published
    // entries are not replaced.
    if (!m_Entries.compare_exchange_strong(expected, copy, std::memory_order_acq_rel))
        FreeTagged(copy, kGraphicsDeviceCategory);
}

uint32_t CommandList::GetPatchBytes(int kind) const
{
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < m_PatchCount; ++i)
        if (m_Patches[i].kind == kind)
            bytes += uint32_t(m_Patches[i].count) * GetPatchValueSize(kind);
    return bytes;
}

bool CommandList::WritePatchValues(CommandRingBuffer& ring, const CommandListParameterValues* values) const
{
    for (int kind = 0; kind < kPatchKindCount; ++kind)
    {
        // Each kind with patches gets one reservation, and an empty kind gets none. The reader
        // consumes the same rounded size, so both sides stay in step even when the values end
        // short of a word.
        const uint32_t bytes = GetPatchBytes(kind);
        if (bytes == 0)
            continue;
        auto* place = static_cast<uint8_t*>(ring.Reserve(RoundUpToWord(bytes)));
        if (!place)
            return false;
        for (uint32_t i = 0; i < m_PatchCount; ++i)
        {
            if (m_Patches[i].kind != kind)
                continue;
            FillPatch(m_Patches[i], values, place);
            place += size_t(m_Patches[i].count) * GetPatchValueSize(kind);
        }
    }
    return true;
}

bool CommandList::ReadPatchValues(CommandRingBuffer& ring)
{
    for (int kind = 0; kind < kPatchKindCount; ++kind)
    {
        const uint32_t bytes = GetPatchBytes(kind);
        if (bytes == 0)
            continue;
        const auto* place = static_cast<const uint8_t*>(ring.Consume(RoundUpToWord(bytes)));
        if (!place)
            return false;
        for (uint32_t i = 0; i < m_PatchCount; ++i)
        {
            const CommandListPatch& patch = m_Patches[i];
            if (patch.kind != kind)
                continue;
            // FillPatch padded each patch to its full count, so the copy covers the whole range
            // and nothing of an earlier run remains in it.
            const size_t size = size_t(patch.count) * GetPatchValueSize(kind);
            std::memcpy(m_Data + patch.offset, place, size);
            place += size;
        }
    }
    return true;
}

void CommandList::ApplyPatchValues(const CommandListParameterValues* values)
{
    // Null values are allowed: each patch is then filled with padding alone.
    for (uint32_t i = 0; i < m_PatchCount; ++i)
        FillPatch(m_Patches[i], values, m_Data + m_Patches[i].offset);
}
