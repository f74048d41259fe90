/*
 * Registers the two clip messages during static initialization, and gives clips the base teardown
 * that unlinks their dependents, plus a helper that builds curve data in allocator memory.
 */
#include "animation/clips/ClipAssetBase.h"

#include "animation/pose/ClipData.h"
#include "object/serialize/BlobAllocator.h"
#include "object/types/TypeRegistry.h"

#include <cstring>
#include <new>

MessageDescriptor kClipModifiedMessage = {"ClipModified", 0, kNoMessageId, nullptr, 0};
MessageDescriptor kClipDestroyedMessage = {"ClipDestroyed", 0, kNoMessageId, nullptr, 0};

namespace
{
// Must stay below both descriptors: statics of one source file initialize in order, so they are
// filled in before being registered.
struct ClipMessagesAtStartup
{
    ClipMessagesAtStartup()
    {
        AddMessageDescriptor(&kClipModifiedMessage);
        AddMessageDescriptor(&kClipDestroyedMessage);
    }
} s_ClipMessagesAtStartup;
} // namespace

ClipAssetBase::ClipAssetBase(MemoryCategory category, int32_t creationMode)
    : Asset(category, creationMode), m_Dependents(kClipLinkCategory)
{
}

void ClipAssetBase::AboutToDestroy()
{
    // Dependents can't be notified after this, so an override must send its destroyed message
    // before calling the base step.
    m_Dependents.Clear();
    Super::AboutToDestroy();
}

CurveData* NewEmptyCurveData(BlobAllocator& allocator, uint32_t alignment)
{
    void* memory = allocator.Allocate(uint32_t(sizeof(CurveData)), alignment);
    if (!memory)
        return nullptr;
    std::memset(memory, 0, sizeof(CurveData));
    return new (memory) CurveData();
}

void RegisterClipAssetBaseClass()
{
    RegisterClass<ClipAssetBase>({kClipAssetBaseClassId, "ClipAssetBase", "", true});
}
