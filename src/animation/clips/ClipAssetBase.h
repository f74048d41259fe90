#pragma once

#include "animation/clips/ClipConstants.h"
#include "core/containers/LinkList.h"
#include "core/memory/DynamicArray.h"
#include "object/Asset.h"
#include "object/MessageRegistry.h"

class BlobAllocator;
struct CurveData;

// Sent to a clip's dependents (as the data of the link message) when its name,
// curves or events change, and when it is about to be destroyed.
extern MessageDescriptor kClipModifiedMessage;
extern MessageDescriptor kClipDestroyedMessage;

// The abstract base of clips: an asset that keeps the links of the objects that
// depend on it (controllers, overrides, players) and tells them of changes.
class ClipAssetBase : public Asset
{
    GANNET_CLASS(ClipAssetBase, Asset)
public:
    ClipAssetBase(MemoryCategory category, int32_t creationMode);

    // Links the other side's list and the dependents to each other; either
    // side's destruction removes the link.
    void LinkDependent(LinkList& other) { m_Dependents.LinkMutual(other); }
    // Every dependent, last first, is sent the message (its descriptor as the data).
    void NotifyDependents(const MessageDescriptor& message)
    {
        m_Dependents.SendMessage(message.id, &message);
    }
    // The base step: every link dropped.
    void AboutToDestroy() override;

    const LinkList& GetDependents() const { return m_Dependents; }

private:
    LinkList m_Dependents;
};

// A zero-filled CurveData from the allocator at the alignment; null when it gives none.
CurveData* NewEmptyCurveData(BlobAllocator& allocator, uint32_t alignment);

void RegisterClipAssetBaseClass();
