/*
 * Keeps the drawing state of one UI element and copies it into the element's items in a canvas
 * render list. Setters and message handlers change the members and collect change bits in m_Dirty,
 * and the canvas manager records which elements are dirty. SyncItems later turns those bits into
 * item writes through ApplyBit, and flags the list when its batches have to be rebuilt. Changes to
 * the element's place in the hierarchy flag the list itself for a rebuild instead. AttachToList
 * must have given the element its first slot before a sync has any effect; until then the bits
 * just accumulate.
 */
#include "ui/canvas/CanvasElementRenderer.h"

#include "app/GlobalJobQueue.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/SharedBlock.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "resources/objects/EntityServices.h"
#include "scene/transform/Transform.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/CanvasElementGroup.h"
#include "ui/canvas/CanvasManager.h"
#include "ui/canvas/CanvasMessages.h"

#include <algorithm>

GANNET_DEFINE_TRANSFER_ENTRIES(CanvasElementRenderer)

namespace
{
void HandleTransformChanged(SceneObject* component, int32_t, MessageData* data)
{
    // A message without data counts as no bits, which OnTransformChanged still answers with a full
    // transform mark.
    static_cast<CanvasElementRenderer*>(component)->OnTransformChanged(data ? uint32_t(data->value) : 0);
}
void HandleGroupChanged(SceneObject* component, int32_t, MessageData*)
{
    static_cast<CanvasElementRenderer*>(component)->OnGroupChanged();
}
void HandleHierarchyChanged(SceneObject* component, int32_t, MessageData*)
{
    static_cast<CanvasElementRenderer*>(component)->OnHierarchyChanged();
}

bool IsActiveInHierarchy(Entity* entity)
{
    return entity != nullptr && entity->IsEffectivelyActive();
}
} // namespace

void CanvasElementRenderer::InitType()
{
    MessageRegistry& registry = GetMessageRegistry();
    registry.RegisterHandler(GetClassTypeInfo(), kTransformChangedMessage, &HandleTransformChanged, nullptr);
    // CanvasElementGroup sends this message through its subtree, so an alpha change on a group
    // reaches the elements below it.
    registry.RegisterHandler(GetClassTypeInfo(), kGroupChangedMessage, &HandleGroupChanged, nullptr);
    registry.RegisterHandler(GetClassTypeInfo(), kCanvasHierarchyChangedMessage, &HandleHierarchyChanged, nullptr);
}

// The element starts white, without mesh, canvas or change bits; AttachToList sets the bits that
// fill its items for the first time.
CanvasElementRenderer::CanvasElementRenderer(MemoryCategory category, int32_t creationMode)
    : Component(category, creationMode), m_Color(kCanvasUnit, kCanvasUnit, kCanvasUnit, kCanvasUnit),
      m_MeshData(nullptr), m_MeshBounds(BoxMinMax::Empty()), m_TextureId(0), m_AlphaTextureId(0),
      m_TextureParams(0.0f, 0.0f, 0.0f, 0.0f), m_TextureKindFlag(false), m_Dirty(0), m_Cull(false),
      m_ClipEnabled(false), m_ClipRect(0.0f, 0.0f, 0.0f, 0.0f), m_HasPopInstruction(false), m_Canvas(nullptr),
      m_VertexContribution(0), m_IndexContribution(0), m_CanvasMoved(false)
{
}

CanvasElementRenderer::~CanvasElementRenderer()
{
    // Goes by m_DirtyListCanvas rather than m_Canvas, which AboutToDestroy and WillBeRemoved set
    // to null.
    CanvasManagerCall().UnmarkDirty(m_DirtyListCanvas, this);
    ReleaseMeshData();
}

void CanvasElementRenderer::AboutToDestroy()
{
    // The canvas's jobs have to finish first, because the steps below release the slots and the
    // mesh data.
    if (m_Canvas)
        WaitForJobGroup(m_Canvas->GetFence());
    for (CanvasRenderSlot& slot : m_Slots)
    {
        if (CanvasRenderList* list = slot.list)
            list->ReleaseSlot(slot);
    }
    // Clear ends in MarkDirty, so the element can land on a dirty list again. The unmark therefore
    // has to follow it, and m_Canvas has to stay set until both are done.
    Clear();
    CanvasManagerCall().UnmarkDirty(m_DirtyListCanvas, this);
    m_Canvas = nullptr;
    Super::AboutToDestroy();
}

void CanvasElementRenderer::WillBeRemoved()
{
    CanvasManagerCall().UnmarkDirty(m_DirtyListCanvas, this);
    m_Canvas = nullptr;
}

void CanvasElementRenderer::Deactivate(int32_t mode)
{
    Super::Deactivate(mode);
    if (m_Slots[0].list)
        m_Slots[0].list->SetFlags(kCanvasRebuildList);
}

Canvas* CanvasElementRenderer::FindNearestCanvas() const
{
    Entity* entity = GetEntity();
    return entity ? static_cast<Canvas*>(FindComponentInParents(entity, kCanvasClassId)) : nullptr;
}

// The item count is tested after the flag is set, so the canvas that ends the walk is flagged too.
// From an empty canvas under a parent with 3 items, both are flagged and the grandparent is not.
void CanvasElementRenderer::MarkAncestorsHierarchyDirty(Canvas* canvas)
{
    for (Canvas* c = canvas; c; c = c->GetParentCanvas())
    {
        c->GetRenderList().SetFlags(kCanvasRebuildList);
        if (c->GetRenderList().GetItemCount() != 0)
            break;
    }
}

void CanvasElementRenderer::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // An element that already holds a slot keeps its canvas here; later moves are handled by
    // OnTransformChanged.
    if (!IsActiveInHierarchy(GetEntity()) || m_Slots[0].list || (mode & 1))
        return;
    Canvas* found = FindNearestCanvas();
    // Unmarks while m_Canvas still names the old canvas, before it is replaced.
    if (found != m_Canvas)
        CanvasManagerCall().UnmarkDirty(m_Canvas, this);
    m_Canvas = found;
    if (found)
    {
        found->GetRenderList().SetFlags(kCanvasRebuildList);
        MarkAncestorsHierarchyDirty(found);
    }
}

// False means that some render list was flagged for a rebuild, so the caller need not mark the
// element. True is returned only when there is neither a canvas above nor a list that holds the
// first slot.
bool CanvasElementRenderer::FindCanvas()
{
    Canvas* found = FindNearestCanvas();
    if (found != m_Canvas)
        CanvasManagerCall().UnmarkDirty(m_Canvas, this);
    m_Canvas = found;
    if (found)
    {
        found->GetRenderList().SetFlags(kCanvasRebuildList);
        // After a move to another canvas the old list still has the element's item, so both lists
        // need a rebuild.
        if (m_Slots[0].list && m_Slots[0].list != &found->GetRenderList())
            m_Slots[0].list->SetFlags(kCanvasRebuildList);
        MarkAncestorsHierarchyDirty(found);
        return false;
    }
    if (m_Slots[0].list)
    {
        m_Slots[0].list->SetFlags(kCanvasRebuildList);
        return false;
    }
    return true;
}

// Bits add up until SyncItems clears them, so several changes between two syncs are applied in one
// pass.
void CanvasElementRenderer::MarkDirty(uint16_t bits)
{
    m_Dirty = uint16_t(m_Dirty | bits);
    CanvasManagerCall().MarkDirty(m_Canvas, this);
}

// The ancestors are flagged and the element unmarked before m_Canvas is dropped, since both steps
// need it. The slots stay as they are; a later FindCanvas or AttachToList sets the canvas again.
void CanvasElementRenderer::OnHierarchyChanged()
{
    MarkAncestorsHierarchyDirty(m_Canvas);
    CanvasManagerCall().UnmarkDirty(m_Canvas, this);
    m_Canvas = nullptr;
}

void CanvasElementRenderer::OnTransformChanged(uint32_t bits)
{
    // Pixel-perfect canvases outside world mode are excluded from the short path below, and their
    // elements are sent kPixelAlignmentChangedMessage further down.
    const bool snapped = m_Canvas && m_Canvas->GetRenderMode() != kCanvasWorld && m_Canvas->GetPixelPerfect();
    if (m_CanvasMoved)
    {
        // The mark made by SetCanvasMoved serves for one transform message, whether or not the
        // short path is taken.
        m_CanvasMoved = false;
        if ((bits & 0x10) && !snapped)
        {
            // 0x13 is the bounds, matrix and clip bits without kElementGeometryChanged. ApplyBit
            // then updates the items but leaves the batches alone, as the move came from the
            // canvas.
            MarkDirty(0x13);
            return;
        }
    }
    bool markAll = true;
    if (bits & 0x40)
        markAll = FindCanvas();
    // Flagging the list replaces the element's own mark, even if FindCanvas asked for one.
    if ((bits & 0x100) && m_Slots[0].list)
    {
        m_Slots[0].list->SetFlags(kCanvasRebuildList);
        markAll = false;
    }
    if ((bits & 0x0b) && snapped)
    {
        MessageData none;
        SendMessageToEntity(kPixelAlignmentChangedMessage, none);
    }
    // 0x813 is the same three bits as 0x13 plus kElementGeometryChanged (0x800), so this time the
    // batches are rebuilt as well.
    if (markAll)
        MarkDirty(0x813);
}

// ---- settings ---------------------------------------------------------------------------------------

void CanvasElementRenderer::SetColor(const Vector4& color)
{
    if (!(color == m_Color))
        m_Color = color;
    MarkDirty(kElementColorChanged | kElementGeometryChanged);
}

// The pointer is cleared because this runs more than once: Clear releases the data through
// SetMesh, and the destructor calls here again.
void CanvasElementRenderer::ReleaseMeshData()
{
    ReleaseSharedBlock(m_MeshData);
    m_MeshData = nullptr;
}

// Takes a snapshot of the mesh: a reference to its shared data, its bounds and its sections. There
// is no early return for the same mesh, so giving it again reads everything anew. A mesh without
// shared data leaves its id but no sections and empty bounds.
void CanvasElementRenderer::SetMesh(Mesh* mesh)
{
    ReleaseMeshData();
    m_Sections.Free();
    m_MeshBounds = BoxMinMax::Empty();
    m_MeshId = mesh ? mesh->GetInstanceId() : 0;
    if (mesh && mesh->GetSharedData())
    {
        m_MeshData = mesh->RetainSharedData();
        const AABB& bounds = mesh->GetBounds();
        // Turns centre and extent into corners: centre 1 and extent 2 on an axis become -1 and 3.
        m_MeshBounds = BoxMinMax(bounds.m_Center - bounds.m_Extent, bounds.m_Center + bounds.m_Extent);
        const uint32_t count = mesh->GetSectionCount();
        m_Sections.ResizeUninitialized(count);
        for (uint32_t i = 0; i < count; ++i)
            m_Sections[i] = mesh->GetSection(i);
        // The sections over the limit stay in m_Sections; DrawableSections, RecountContributions
        // and ApplyBit each apply the limit themselves.
        if (count > uint32_t(kCanvasMaxSections))
            LogMessage(FormatString("Mesh \"%s\" has %u sections; a UI element draws only the first %d of them.",
                                    mesh->GetName(), count, kCanvasMaxSections)
                           .c_str(),
                       0, __FILE__, __LINE__, 512, mesh);
    }
    MarkDirty(kElementMeshChanged | kElementLocalBoundsChanged | kElementBoundsChanged | kElementGeometryChanged);
}

namespace
{
// True only when the size changes. A negative count is ignored, so the callers do not mark the
// element for it.
bool ResizeMaterials(DynamicArray<InstanceId>& list, int32_t count)
{
    if (count < 0 || uint32_t(count) == list.size())
        return false;
    list.ResizeInitialized(uint32_t(count));
    return true;
}

// Returns whether the stored id changed, not whether the index was valid. A null material is
// stored as id 0.
bool StoreMaterial(DynamicArray<InstanceId>& list, Material* material, int32_t index, const SceneObject* owner)
{
    if (index < 0 || uint32_t(index) >= list.size())
    {
        LogMessage(
            FormatString("Material index %d is out of range: the UI element has %u materials.", index, list.size())
                .c_str(),
            0, __FILE__, __LINE__, 1, owner);
        return false;
    }
    const InstanceId id = material ? material->GetInstanceId() : 0;
    const bool changed = list[uint32_t(index)] != id;
    list[uint32_t(index)] = id;
    return changed;
}

Material* MaterialAt(const DynamicArray<InstanceId>& list, int32_t index)
{
    if (index < 0 || uint32_t(index) >= list.size())
        return nullptr;
    // The list holds ids, not pointers, so the material is looked up on each call.
    return static_cast<Material*>(ResolveObjectRef(list[uint32_t(index)], false));
}
} // namespace

void CanvasElementRenderer::SetMaterialCount(int32_t count)
{
    if (ResizeMaterials(m_Materials, count))
        MarkDirty(kElementMaterialsChanged | kElementGeometryChanged);
}

void CanvasElementRenderer::SetPopMaterialCount(int32_t count)
{
    if (ResizeMaterials(m_PopMaterials, count))
        MarkDirty(kElementMaterialsChanged | kElementGeometryChanged);
}

bool CanvasElementRenderer::StoreMaterialAt(DynamicArray<InstanceId>& list, Material* material, int32_t index)
{
    // Worked out separately because StoreMaterial returns false both for a bad index and for an
    // unchanged material, and only the first is a failure to the caller.
    const bool inRange = index >= 0 && uint32_t(index) < list.size();
    if (StoreMaterial(list, material, index, this))
        MarkDirty(kElementMaterialsChanged | kElementGeometryChanged);
    return inRange;
}

bool CanvasElementRenderer::SetMaterial(Material* material, int32_t index)
{
    return StoreMaterialAt(m_Materials, material, index);
}

bool CanvasElementRenderer::SetPopMaterial(Material* material, int32_t index)
{
    return StoreMaterialAt(m_PopMaterials, material, index);
}

Material* CanvasElementRenderer::GetMaterial(int32_t index) const
{
    return MaterialAt(m_Materials, index);
}

Material* CanvasElementRenderer::GetPopMaterial(int32_t index) const
{
    return MaterialAt(m_PopMaterials, index);
}

void CanvasElementRenderer::SetTexture(Texture* texture)
{
    const int32_t oldId = m_TextureId;
    const bool oldKind = m_TextureKindFlag;
    if (texture)
    {
        m_TextureId = texture->GetTextureId();
        m_TextureParams = Vector4(texture->GetTexelWidth(), texture->GetTexelHeight(),
                                  float(texture->GetDataWidth()), float(texture->GetDataHeight()));
        // Needs the type to be Texture2D itself; another texture type with the A8 format does not
        // set the flag.
        m_TextureKindFlag = texture->GetTypeInfo() == Texture2D::GetClassTypeInfo() &&
                            texture->GetTextureFormat() == kTexFormatA8;
    }
    else
    {
        m_TextureId = 0;
        m_TextureParams = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
        m_TextureKindFlag = false;
    }
    if (m_TextureId != oldId || m_TextureKindFlag != oldKind)
        MarkDirty(kElementMaterialsChanged | kElementGeometryChanged);
}

void CanvasElementRenderer::SetAlphaTexture(Texture* texture)
{
    const int32_t id = texture ? texture->GetTextureId() : 0;
    if (id == m_AlphaTextureId)
        return;
    m_AlphaTextureId = id;
    MarkDirty(kElementMaterialsChanged | kElementGeometryChanged);
}

void CanvasElementRenderer::SetCull(bool on)
{
    if (on == m_Cull)
        return;
    m_Cull = on;
    MarkDirty(kElementCullChanged | kElementGeometryChanged);
}

void CanvasElementRenderer::SetClipRect(const Vector4& rect)
{
    // The enabled test matters because DisableClipRect keeps the old rectangle: setting that same
    // rectangle again must still turn clipping back on.
    if (m_ClipEnabled && rect == m_ClipRect)
        return;
    m_ClipRect = rect;
    m_ClipEnabled = true;
    MarkDirty(kElementClipChanged | kElementGeometryChanged);
}

void CanvasElementRenderer::DisableClipRect()
{
    if (!m_ClipEnabled)
        return;
    m_ClipEnabled = false;
    MarkDirty(kElementClipChanged | kElementGeometryChanged);
}

void CanvasElementRenderer::SetHasPopInstruction(bool on)
{
    if (on == m_HasPopInstruction)
        return;
    m_HasPopInstruction = on;
    // The second item adds an entry to the render list, which a change bit cannot do, so the list
    // is rebuilt. AttachToList then sets the mesh and cull bits that make RecountContributions see
    // the new flag.
    if (m_Canvas)
        m_Canvas->GetRenderList().SetFlags(kCanvasRebuildList);
}

void CanvasElementRenderer::Clear()
{
    SetMesh(nullptr);
    const Vector4 white(kCanvasUnit, kCanvasUnit, kCanvasUnit, kCanvasUnit);
    if (!(m_Color == white))
        m_Color = white;
    SetMaterialCount(0);
    // 0xc6d combines the bounds, local bounds, materials, mesh, colour, sync-while-inactive and
    // geometry bits. The sync-while-inactive bit (0x400) lets SyncItems empty the items of an
    // element whose entity is no longer active.
    uint16_t bits = 0xc6d;
    if (m_TextureId != 0 || m_TextureKindFlag)
        bits |= kElementMaterialsChanged;
    m_TextureParams = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    m_TextureId = 0;
    m_TextureKindFlag = false;
    if (m_AlphaTextureId != 0)
        bits |= kElementMaterialsChanged;
    m_AlphaTextureId = 0;
    MarkDirty(bits);
}

// ---- the render list ------------------------------------------------------------------------------

void CanvasElementRenderer::AttachToList(Canvas* canvas, bool second)
{
    // The canvas must not be null. An entry on the previous canvas's dirty list is removed before
    // m_Canvas changes.
    if (canvas != m_Canvas)
        CanvasManagerCall().UnmarkDirty(m_Canvas, this);
    m_Canvas = canvas;
    canvas->GetRenderList().AddSlotItem(m_Slots[second ? 1 : 0]);
    // 0xbff is every change bit except kElementSyncWhileInactive, so the next sync fills the new
    // item completely.
    m_Dirty = uint16_t(m_Dirty | 0xbff);
    // With the old contribution at zero, the next RecountContributions adds the element's full
    // counts to the list it now belongs to.
    m_VertexContribution = 0;
    m_IndexContribution = 0;
    CanvasManagerCall().MarkDirty(m_Canvas, this);
}

// A section needs a material to be drawn: 3 sections with 2 materials give 2, provided
// kCanvasMaxSections is not lower. The first slot counts m_Materials and the second
// m_PopMaterials.
int32_t CanvasElementRenderer::DrawableSections(int32_t slot) const
{
    const uint32_t materials = slot == 0 ? m_Materials.size() : m_PopMaterials.size();
    return int32_t(std::min({m_Sections.size(), materials, uint32_t(kCanvasMaxSections)}));
}

// Keeps the list totals current by adding only the difference: going from 100 vertices to 60
// changes vertexTotal by -40. A culled element contributes 0. The first slot must have a list,
// which SyncItems checks before it gets here.
void CanvasElementRenderer::RecountContributions()
{
    int32_t vertices = 0;
    int32_t indices = 0;
    if (!m_Cull)
    {
        const uint32_t count = std::min(m_Sections.size(), uint32_t(kCanvasMaxSections));
        for (uint32_t i = 0; i < count; ++i)
        {
            vertices += int32_t(m_Sections[i].vertexCount);
            indices += int32_t(m_Sections[i].indexCount);
        }
        // The mesh is drawn a second time by the pop item, so 4 vertices and 6 indices count as 8
        // and 12.
        if (m_HasPopInstruction)
        {
            vertices *= 2;
            indices *= 2;
        }
    }
    CanvasRenderList* list = m_Slots[0].list;
    list->vertexTotal += vertices - m_VertexContribution;
    list->indexTotal += indices - m_IndexContribution;
    m_VertexContribution = vertices;
    m_IndexContribution = indices;
}

// Writes what one change bit stands for into the item of each slot in use. The bit selects the
// fields; change is the whole set and is needed only for its geometry bit.
void CanvasElementRenderer::ApplyBit(uint16_t bit, uint16_t change, Transform* transform,
                                     CanvasRenderSlot* const* slots, int32_t count)
{
    for (int32_t s = 0; s < count; ++s)
    {
        CanvasRenderSlot& slot = *slots[s];
        CanvasRenderList& list = *slot.list;
        CanvasRenderItem& item = list.GetItem(slot.itemIndex);
        const DynamicArray<InstanceId>& materials = s == 0 ? m_Materials : m_PopMaterials;
        switch (bit)
        {
        case kElementReindex:
            item.itemIndex = slot.itemIndex;
            item.ownerId = GetInstanceId();
            break;
        case kElementMatrixChanged:
            // Places the element relative to the render list's matrix; without a transform the
            // list's matrix is used alone.
            item.matrix = transform ? list.matrix * transform->GetWorldMatrix() : list.matrix;
            break;
        case kElementCullChanged:
            item.cull = m_Cull;
            break;
        case kElementMeshChanged:
        {
            item.SetMeshData(m_MeshData);
            const uint32_t n = std::min(m_Sections.size(), uint32_t(kCanvasMaxSections));
            for (uint32_t i = 0; i < n; ++i)
                item.sections[i] = m_Sections[i];
            // Set here and in the materials case, because the count depends on both the sections
            // and the materials.
            item.drawableSectionCount = DrawableSections(s);
            break;
        }
        case kElementLocalBoundsChanged:
            item.localBounds = m_MeshBounds;
            break;
        case kElementBoundsChanged:
            item.UpdateBounds();
            break;
        case kElementClipChanged:
            item.clipEnabled = m_ClipEnabled;
            item.clipRect = m_ClipRect;
            break;
        case kElementColorChanged:
            item.color = m_Color;
            break;
        case kElementGroupAlphaChanged:
            // The walk ends below the canvas's own transform, so a group on the canvas or above it
            // is not part of this value.
            item.groupAlpha =
                GetGroupAlpha(transform, m_Canvas ? m_Canvas->GetCanvasTransform() : nullptr, kCanvasUnit);
            break;
        case kElementMaterialsChanged:
        {
            const uint32_t n = std::min(materials.size(), uint32_t(kCanvasMaxSections));
            // Runs over the whole array and writes 0 past the last material, so that no ids from a
            // longer list stay behind.
            for (uint32_t i = 0; i < uint32_t(kCanvasMaxSections); ++i)
                item.materialIds[i] = i < n ? materials[i] : 0;
            item.drawableSectionCount = DrawableSections(s);
            item.textureId = m_TextureId;
            item.alphaTextureId = m_AlphaTextureId;
            item.textureParams = m_TextureParams;
            item.textureKindFlag = m_TextureKindFlag;
            break;
        }
        default:
            break;
        }
        // Matrix, bounds and clip changes leave the batches standing unless the geometry bit came
        // with them: 0x13 only updates the item, while 0x813 also flags a batch rebuild. The other
        // bits always flag one.
        const bool geometryOnly =
            bit == kElementMatrixChanged || bit == kElementBoundsChanged || bit == kElementClipChanged;
        if (!geometryOnly || (change & kElementGeometryChanged))
            list.SetFlags(kCanvasRebuildBatches);
    }
    // Done once after the loop, not per slot, because the count already includes the second item.
    if (bit == kElementMeshChanged || bit == kElementCullChanged)
        RecountContributions();
}

// Both early returns leave m_Dirty untouched, so changes made without a slot or while inactive are
// kept for a later sync.
void CanvasElementRenderer::SyncItems()
{
    if (!m_Slots[0].list || m_Dirty == 0)
        return;
    Entity* entity = GetEntity();
    if ((!entity || !IsActiveInHierarchy(entity)) && !(m_Dirty & kElementSyncWhileInactive))
        return;
    CanvasRenderSlot* slots[2] = {&m_Slots[0], &m_Slots[1]};
    const int32_t count = m_Slots[1].list ? 2 : 1;
    const uint16_t change = m_Dirty;
    // The matrix and local bounds come before the bounds, so that UpdateBounds works on an item
    // that already has the new values. The sync-while-inactive and geometry bits are absent, as
    // they only modify how the others are handled.
    static constexpr uint16_t kOrder[] = {kElementReindex,         kElementMatrixChanged,   kElementCullChanged,
                                          kElementMeshChanged,     kElementLocalBoundsChanged,
                                          kElementBoundsChanged,   kElementClipChanged,     kElementColorChanged,
                                          kElementGroupAlphaChanged, kElementMaterialsChanged};
    Transform* transform = entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
    for (uint16_t bit : kOrder)
    {
        if (change & bit)
            ApplyBit(bit, change, transform, slots, count);
    }
    // Clears the modifier bits too, so an inactive element needs kElementSyncWhileInactive set
    // again for another sync.
    m_Dirty = 0;
}
