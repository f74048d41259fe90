/*
 * Holds an impostor's quad size, base offset, view rectangles and outline in a reference-counted
 * block that others may share. The setters and Reset call Unshare before they write, so that other
 * holders keep the values they had. A changed size or offset is announced to the linked listeners,
 * which are also told when the asset lets go of its block. Outline indices are accepted only while
 * they name existing outline vertices.
 */
#include "gfx/renderers/impostor/ImpostorAsset.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "object/types/TypeRegistry.h"

GANNET_DEFINE_TRANSFER_ENTRIES(ImpostorAsset)

namespace
{

template <class T, uint32_t A> void CopyArray(DynamicArray<T, A>& to, const DynamicArray<T, A>& from)
{
    to.SetLabel(from.GetLabel());
    if (to.ResizeUninitialized(from.size()) && from.size() != 0)
        for (uint32_t i = 0; i < from.size(); ++i)
            to[i] = from[i];
}

// The source must not lie inside the target array, because resizing may move or drop the storage
// it points to.
template <class T, uint32_t A> void SetArray(DynamicArray<T, A>& to, const T* from, uint32_t count)
{
    if (!to.ResizeUninitialized(count))
        return;
    for (uint32_t i = 0; i < count; ++i)
        to[i] = from[i];
}

} // namespace

// Copies the values and array labels but not the reference count; the new block takes the category
// it is given.
ImpostorData::ImpostorData(MemoryCategory memoryCategory, const ImpostorData& other)
    : category(memoryCategory), quadWidth(other.quadWidth), quadHeight(other.quadHeight),
      baseOffset(other.baseOffset), viewRects(other.viewRects.GetLabel()),
      outlineVertices(other.outlineVertices.GetLabel()), outlineIndices(other.outlineIndices.GetLabel())
{
    CopyArray(viewRects, other.viewRects);
    CopyArray(outlineVertices, other.outlineVertices);
    CopyArray(outlineIndices, other.outlineIndices);
}

ImpostorData* CreateImpostorData(MemoryCategory category)
{
    return NewTagged<ImpostorData>(category, category);
}

// With 4 vertices, indices 0 to 3 pass and 4 fails. An empty list passes even without vertices.
bool OutlineIndicesInRange(const uint16_t* indices, uint32_t count, uint32_t vertexCount)
{
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] >= vertexCount)
            return false;
    return true;
}

ImpostorAsset::ImpostorAsset(MemoryCategory category, int32_t creationMode) : Asset(category, creationMode)
{
    m_Listeners.InitHead();
    m_Data = CreateImpostorData(category);
    ImpostorAsset::Reset();
}

ImpostorAsset::~ImpostorAsset()
{
    // Destruction without AboutToDestroy (a failed load) still lets go of the block.
    ReleaseData();
    m_Listeners.InitHead();
}

// Leaves the listener list empty and the block pointer null, so the destructor's own ReleaseData
// then finds nothing to do.
void ImpostorAsset::AboutToDestroy()
{
    ReleaseData();
    Super::AboutToDestroy();
}

void ImpostorAsset::Unshare()
{
    // A count of 1 means that the asset is the only holder and can write in place.
    if (!m_Data || m_Data->GetRefCount() == 1)
        return;
    ImpostorData* copy = NewTagged<ImpostorData>(m_Data->category, m_Data->category, *m_Data);
    if (!copy)
        return;
    // Released only once the copy exists, so m_Data does not point at a block the asset has given
    // up.
    m_Data->Release();
    m_Data = copy;
}

void ImpostorAsset::Reset()
{
    Unshare();
    if (!m_Data)
        return;
    m_Data->quadWidth = 0.0f;
    m_Data->quadHeight = 0.0f;
    m_Data->baseOffset = 0.0f;
    m_Data->viewRects.Free();
    m_Data->outlineVertices.Free();
    m_Data->outlineIndices.Free();
}

// For width 2, height 4 and base offset 1 the centre is (0, 3, 0) and the half extents are (1, 2,
// 1). The half width serves for depth too, so the box holds the quad however it turns about the
// vertical axis.
AABB ImpostorAsset::GetBounds() const
{
    const float w = m_Data->quadWidth * 0.5f;
    const float h = m_Data->quadHeight * 0.5f;
    return AABB(Vector3(0.0f, m_Data->baseOffset + h, 0.0f), Vector3(w, h, w));
}

void ImpostorAsset::SetValue(float ImpostorData::*field, float value)
{
    // An equal value neither copies a shared block nor wakes the listeners.
    if ((*m_Data).*field == value)
        return;
    Unshare();
    (*m_Data).*field = value;
    // Comes after the write, so that listeners reading the asset see the new value.
    NotifyChanged();
}

void ImpostorAsset::SetQuadWidth(float value)
{
    SetValue(&ImpostorData::quadWidth, value);
}

void ImpostorAsset::SetQuadHeight(float value)
{
    SetValue(&ImpostorData::quadHeight, value);
}

void ImpostorAsset::SetBaseOffset(float value)
{
    SetValue(&ImpostorData::baseOffset, value);
}

void ImpostorAsset::SetViewRects(const Vector4* rects, uint32_t count)
{
    // Must come before the array is named, since it may replace m_Data with another block.
    Unshare();
    SetArray(m_Data->viewRects, rects, count);
}

void ImpostorAsset::SetOutlineVertices(const Vector2* vertices, uint32_t count)
{
    Unshare();
    SetArray(m_Data->outlineVertices, vertices, count);
}

// Set the vertices first, as indices are checked against the current vertex count. The check
// precedes Unshare, so a refused call leaves the block shared and unchanged.
bool ImpostorAsset::SetOutlineIndices(const uint16_t* indices, uint32_t count)
{
    // The device would read vertices outside the drawn range.
    if (!OutlineIndicesInRange(indices, count, m_Data->outlineVertices.size()))
    {
        LogMessage("Impostor outline indices must name outline vertices; the indices were not changed", 0,
                   __FILE__, kImpostorIndexOutOfRangeSetLine, 1, this);
        return false;
    }
    Unshare();
    SetArray(m_Data->outlineIndices, indices, count);
    return true;
}

void ImpostorAsset::CheckReadIndices()
{
    DynamicArray<uint16_t>& indices = m_Data->outlineIndices;
    if (OutlineIndicesInRange(indices.data(), indices.size(), m_Data->outlineVertices.size()))
        return;
    // One bad index drops the whole list; the vertices stay.
    indices.Free();
    LogMessage("Impostor asset has outline indices beyond its outline vertices; its outline is not drawn", 0,
               __FILE__, kImpostorIndexOutOfRangeReadLine, 1, this);
}

void ImpostorAsset::NotifyChanged()
{
    for (ListNode* node = m_Listeners.next; node != &m_Listeners;)
    {
        // Saved before the call, so a listener may unlink its own node while being told. It must
        // not unlink the following one.
        ListNode* next = node->next;
        static_cast<ImpostorListenerNode*>(node)->owner->OnAssetChanged();
        node = next;
    }
}

void ImpostorAsset::LinkListener(ImpostorListenerNode& node)
{
    // A node already in a list is moved, not linked twice. It goes to the front, so the latest
    // listener is told first.
    node.Unlink();
    ListNode::InsertBefore(m_Listeners.next, &node);
}

void ImpostorAsset::ReleaseData()
{
    if (m_Listeners.next)
    {
        for (ListNode* node = m_Listeners.next; node != &m_Listeners;)
        {
            ListNode* next = node->next;
            static_cast<ImpostorListenerNode*>(node)->owner->OnAssetDestroyed();
            node = next;
        }
        // Takes out nodes whose owners did not unlink themselves, so none keeps pointing at this
        // list's head.
        while (!m_Listeners.IsEmptyList())
            m_Listeners.next->Unlink();
    }
    // The block is released after the listeners were told, so it is still there during their
    // callbacks.
    if (m_Data)
        m_Data->Release();
    m_Data = nullptr;
}

void RegisterImpostorAsset()
{
    RegisterClass<ImpostorAsset>({kImpostorAssetClassId, "ImpostorAsset", "", false, true});
}

ImpostorAsset* CreateImpostorAsset(MemoryCategory category, int32_t creationMode)
{
    return static_cast<ImpostorAsset*>(ProduceObject<ImpostorAsset>(category, creationMode));
}
