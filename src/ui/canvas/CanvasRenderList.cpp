/*
 * Holds the draw items of a canvas and ties each to the slot of its owner. AddSlotItem gives a
 * slot its indices into the items and the back pointers; ReleaseSlot and Clear cut that link from
 * either side. Items hold counted references to mesh data, which SetMeshData alone exchanges.
 * Clear needs the fence of any jobs still working on the list.
 */
#include "ui/canvas/CanvasRenderList.h"

#include "app/GlobalJobQueue.h"
#include "gfx/mesh/SharedBlock.h"

#include <cmath>

CanvasRenderItem::CanvasRenderItem()
    : drawableSectionCount(0), textureId(0), alphaTextureId(0), textureParams(0.0f, 0.0f, 0.0f, 0.0f),
      meshData(nullptr), itemIndex(0), localBounds(BoxMinMax::Empty()), canvasBounds(BoxMinMax::Empty()),
      rectLow{0, 0, 0, 0}, rectHigh{0, 0, 0, 0}, color(kCanvasUnit, kCanvasUnit, kCanvasUnit, kCanvasUnit),
      groupAlpha(kCanvasUnit), clipRect(0.0f, 0.0f, 0.0f, 0.0f), textureKindFlag(false), clipEnabled(false),
      isNestedCanvas(false), flat(true), cull(false), ownerId(0)
{
    for (int i = 0; i < kCanvasMaxSections; ++i)
    {
        materialIds[i] = 0;
        sections[i] = MeshSection{};
        sections[i].bounds = DefaultSectionBox();
    }
    matrix.SetIdentity();
}

namespace
{
// Written as a negated test so that a box with a NaN coordinate also counts as empty.
bool IsEmptyBox(const BoxMinMax& box)
{
    return !(box.m_Min.x <= box.m_Max.x && box.m_Min.y <= box.m_Max.y && box.m_Min.z <= box.m_Max.z);
}
} // namespace

void CanvasRenderItem::UpdateBounds()
{
    if (IsEmptyBox(localBounds))
        canvasBounds = BoxMinMax::Empty();
    else
        TransformBoxMinMaxByCorners(localBounds, matrix, canvasBounds);
    const BoxMinMax& b = canvasBounds;
    // The negated halves let one comparison per component test overlap: two boxes meet when every
    // rectLow of one is at most the matching rectHigh of the other. For x ranges 0 to 4 and 6 to
    // 9, -4 <= -6 fails, so they are apart.
    rectLow[0] = b.m_Min.x;
    rectLow[1] = b.m_Min.y;
    rectLow[2] = -b.m_Max.x;
    rectLow[3] = -b.m_Max.y;
    rectHigh[0] = b.m_Max.x;
    rectHigh[1] = b.m_Max.y;
    rectHigh[2] = -b.m_Min.x;
    rectHigh[3] = -b.m_Min.y;
    flat = std::fabs(b.m_Min.z) <= kCanvasMinimumScale && std::fabs(b.m_Max.z) <= kCanvasMinimumScale;
}

void CanvasRenderItem::SetMeshData(MeshSharedData* data)
{
    // Setting the same block again must leave its reference count alone.
    if (data == meshData)
        return;
    if (data)
        RetainSharedBlock(data);
    ReleaseSharedBlock(meshData);
    meshData = data;
}

CanvasRenderList::CanvasRenderList()
{
    matrix.SetIdentity();
}

CanvasRenderList::~CanvasRenderList()
{
    // An empty group gives nothing to wait for, so jobs using the list must have finished before
    // it is destroyed.
    JobGroup none{};
    Destroy(none);
}

void CanvasRenderList::AddSlotItem(CanvasRenderSlot& slot)
{
    slot.list = this;
    // Both indices are read before the appends, when each size equals the position about to be
    // filled.
    slot.itemIndex = int32_t(items.size());
    slot.backPointerIndex = int32_t(slotPointers.size());
    AppendItem();
    slotPointers.PushBack(&slot);
    SetFlags(kCanvasRebuildAll);
}

CanvasRenderItem& CanvasRenderList::AppendItem()
{
    // Doubling, from one.
    if (items.size() == items.capacity())
        items.Reserve(items.capacity() ? items.capacity() * 2 : 1);
    return items.PushBack(CanvasRenderItem());
}

void CanvasRenderList::ReleaseSlot(CanvasRenderSlot& slot)
{
    if (CanvasRenderList* list = slot.list)
    {
        // The cast turns -1 into a huge number, so one comparison also rejects an unset index. The
        // item stays in place without its mesh, which keeps the other slots' indices valid.
        if (uint32_t(slot.itemIndex) < list->items.size())
            list->items[uint32_t(slot.itemIndex)].SetMeshData(nullptr);
        if (uint32_t(slot.backPointerIndex) < list->slotPointers.size())
            list->slotPointers[uint32_t(slot.backPointerIndex)] = nullptr;
        slot.Reset();
    }
    SetFlags(kCanvasRebuildAll);
}

void CanvasRenderList::Clear(JobGroup& fence)
{
    // Must come first, since jobs may still be reading the items emptied below.
    WaitForJobGroup(fence);
    for (CanvasRenderSlot* slot : slotPointers)
    {
        // Skips released entries, which are null, and slots that now belong to another list.
        if (slot && slot->list == this)
        {
            slot->list = nullptr;
            slot->itemIndex = -1;
            slot->backPointerIndex = -1;
        }
    }
    for (CanvasRenderItem& item : items)
        item.SetMeshData(nullptr);
    slotPointers.ResizeUninitialized(0);
    items.ResizeUninitialized(0);
    vertexTotal = 0;
    indexTotal = 0;
}

void CanvasRenderList::Destroy(JobGroup& fence)
{
    Clear(fence);
    slotPointers.Free();
    items.Free();
}
