/*
 * Builds and destroys the two records that describe a lighting output to the runtime: a
 * description of eight words and a holder that owns one description. Memory comes from the
 * runtime's allocator and objects are constructed in place, so destruction runs the destructor by
 * hand before freeing. The virtual Release methods lead to the same Destroy functions, so a record
 * must not be used after its release.
 */
#include "lighting/integration/LightingOutputRecords.h"

#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <new>

namespace
{

// The records hold a dispatch pointer, so they are aligned for one.
constexpr uint32_t kRecordAlignment = alignof(void*);
constexpr const char kDescLabel[] = "LightingOutputDesc";
constexpr const char kHolderLabel[] = "LightingOutputHolder";

} // namespace

LightingOutputDesc* LightingOutputDesc::Create(uint32_t kind, uint32_t rowBytes, uint32_t outputValue,
                                               uint32_t sizeFirst, uint32_t sizeSecond, uint32_t colorSpace,
                                               uint32_t format, uint32_t outputIndex)
{
    void* memory =
        LightingRuntimeAllocate(sizeof(LightingOutputDesc), kRecordAlignment, __FILE__, __LINE__, kDescLabel);
    if (!memory)
        return nullptr;
    LightingOutputDesc* description = new (memory) LightingOutputDesc();
    // The runtime reads the size record ahead of the output value.
    const uint32_t words[8] = {kind, rowBytes, sizeFirst, sizeSecond, outputValue, colorSpace, format, outputIndex};
    // Storage order differs from argument order: outputValue is the third argument but lands in
    // m_Words[4], which GetWord(5) reads.
    for (int i = 0; i < 8; ++i)
        description->m_Words[i] = words[i];
    return description;
}

void LightingOutputDesc::Destroy(LightingOutputDesc* description)
{
    if (!description)
        return;
    description->~LightingOutputDesc();
    LightingRuntimeFree(description, __FILE__, __LINE__, kDescLabel);
}

void LightingOutputDesc::Release()
{
    Destroy(this);
}

// Answers the output value whatever index is asked for.
uint32_t LightingOutputDesc::GetDataWord(uint32_t) const
{
    return m_Words[4];
}

LightingOutputHolder* LightingOutputHolder::Create(LightingOutputDesc* description)
{
    if (!description)
        return nullptr;
    void* memory =
        LightingRuntimeAllocate(sizeof(LightingOutputHolder), kRecordAlignment, __FILE__, __LINE__, kHolderLabel);
    return memory ? new (memory) LightingOutputHolder(description) : nullptr;
}

void LightingOutputHolder::Destroy(LightingOutputHolder* holder)
{
    if (!holder)
        return;
    // The description goes first, while the holder's pointer to it can still be read; a holder
    // without one is simply freed.
    if (holder->m_Held)
        holder->m_Held->Release();
    holder->m_Held = nullptr;
    holder->~LightingOutputHolder();
    LightingRuntimeFree(holder, __FILE__, __LINE__, kHolderLabel);
}

void LightingOutputHolder::Release()
{
    Destroy(this);
}
