/*
 * Keeps a renderable's cached transform data and bounds current and copies its state into draw
 * nodes. Bounds reads and node fills share one lazy refresh, which calls the virtual
 * UpdateTransformData when either dirty byte is set. A node fill runs in a fixed order: plain
 * fields, then lighting, then materials, because the lighting step reads and may rewrite the type
 * word copied just before it. Probe and material look-ups go through one process-wide hook table;
 * an empty hook leaves the node's default values in place, except in the checked material fill,
 * which then fails.
 */
#include "gfx/view/RenderableBase.h"

#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"
#include "object/types/SceneObject.h"

#include <cstring>

RenderableNodeHooks& GetRenderableNodeHooks()
{
    static RenderableNodeHooks hooks;
    return hooks;
}

RenderableBase::RenderableBase(uint32_t kind)
    : m_RenderableFlags((kind & kRenderableKindMask) | kRenderableBaseDefaultFlags)
{
    m_WorldMatrix.SetIdentity();
    m_PreviousWorldMatrix.SetIdentity();
    m_LightmapUvTransform[0] = Vector4(1.0f, 1.0f, 0.0f, 0.0f);
    m_LightmapUvTransform[1] = Vector4(1.0f, 1.0f, 0.0f, 0.0f);
}

// Both bytes start at 1, so the first read of either bounds computes them. They are cleared after
// the update, so a mark set during UpdateTransformData is cleared too.
void RenderableBase::Refresh()
{
    if (m_TransformChanged || m_BoundsDirty)
    {
        UpdateTransformData();
        m_TransformChanged = 0;
        m_BoundsDirty = 0;
    }
}

const AABB& RenderableBase::GetWorldAABB()
{
    Refresh();
    return m_WorldAABB;
}

const AABB& RenderableBase::GetLocalAABB()
{
    Refresh();
    return m_LocalAABB;
}

bool RenderableBase::SetLightmapSlotValue(uint16_t (&slots)[2], int32_t which, int32_t value)
{
    // Masking with 1 keeps the index inside the array: 2 selects slot 0 and -1 selects slot 1.
    uint16_t& slot = slots[which & 1];
    uint16_t stored = kNoLightmapSlot;
    // Any other negative value is as wrong as one above the limit.
    if (value < -1 || value > 0xFFFF)
        LogMessage("Lightmap index is beyond the limit of 65535; the renderer keeps no lightmap", 0, __FILE__,
                   kLightmapIndexLimitLine, 1);
    else if (value != -1)
        stored = uint16_t(value);
    // With an empty slot, 70000 logs the error, stores none again and returns false. 65535 passes
    // the range check but has the same bits as kNoLightmapSlot, so it reads back as -1.
    const bool changed = slot != stored;
    slot = stored;
    return changed;
}

void RenderableBase::InvokeTypeEvent()
{
    RenderableBase* self = this;
    CameraView* camera = GetCameraManager().GetCurrentCamera();
    Matrix4x4 identity;
    identity.SetIdentity();
    const Matrix4x4* worldToView = camera ? &camera->worldToCameraMatrix : &identity;
    // The kind has six bits, so the sum can reach 36 + 63 = 99; the check below skips kinds that
    // have no list.
    const int list = kRenderableKindEventListBase + int(GetRenderableKind());
    // The listeners take the camera component, not its view.
    void* component = camera ? camera->GetCameraComponent() : nullptr;
    if (list < EventCallbackLists::kListCount)
        GetEventCallbackLists().lists[list].Invoke4(static_cast<RenderableBase* const*>(&self), int32_t(1), component,
                                                    worldToView);
}

uint32_t RenderableBase::FillDrawNode(DrawNodeQueue& queue, const DrawNodeFillRequest& request)
{
    RenderableBase& r = *request.renderable;
    // The fields below are copied directly, not through the refreshing getters, so the refresh has
    // to come first.
    r.Refresh();
    DrawNode& node = queue.GetNode(request.nodeIndex);

    node.probeGroupIndex = -1;
    node.secondaryOrder = 0;
    node.probeVolumeIndices[0] = -1;
    node.probeVolumeIndices[1] = -1;
    node.reserved[0] = 0;
    node.reserved[1] = 0;
    node.reservedValue = 0.0f;
    node.batchKey = 0;
    node.worldMatrix = r.m_WorldMatrix;
    node.previousWorldMatrix = r.m_PreviousWorldMatrix;
    node.worldBounds = r.m_WorldAABB;
    node.localBounds = r.m_LocalAABB;
    node.scaleClass = r.m_WorldScaleClass;
    node.firstSubmesh = r.m_StaticBatchRange.firstSubmesh;
    node.submeshCount = r.m_StaticBatchRange.submeshCount;
    node.sortingKey = r.m_SortingKey;
    // Slot 0 fills the low half and slot 1 the high half: index 5 with no realtime lightmap gives
    // 0xFFFF0005.
    node.lightmapWord = uint32_t(r.m_LightmapSlot[0]) | (uint32_t(r.m_LightmapSlot[1]) << 16);
    node.lightmapScaleOffsets[0] = r.m_LightmapUvTransform[0];
    node.lightmapScaleOffsets[1] = r.m_LightmapUvTransform[1];
    node.typeWord = r.m_RenderableFlags;
    if (ParameterSheet* block = r.m_PropertySheet)
    {
        block->Retain();
        node.propertyBlock = block;
        const uintptr_t bits = reinterpret_cast<uintptr_t>(block);
        node.propertyBlockKeys[0] = uint32_t(bits);
        // Widening to 64 bits first keeps the shift by 32 defined where pointers have 32 bits; the
        // high key is then 0.
        node.propertyBlockKeys[1] = uint32_t(uint64_t(bits) >> 32);
    }
    else
    {
        node.propertyBlock = nullptr;
        node.propertyBlockKeys[0] = 0;
        node.propertyBlockKeys[1] = 0;
    }
    // Marks the node as owning references, such as the one just taken on the property sheet, which
    // have to be given back when the node is done.
    node.drawFlags |= kDrawNodeHoldsReferences;
    node.signValue = request.value;
    node.nodeValue = r.GetNodeValue();
    SceneObject* owner = r.GetRenderableKind() < kFirstNonComponentRenderableKind ? r.GetRenderableObject() : nullptr;
    node.renderer = owner ? owner->GetInstanceId() : 0;
    node.renderable = &r;

    FillNodeLighting(r, node);
    FillMaterialSlots(r, queue, node);

    node.customData = nullptr;
    node.drawCallback = nullptr;
    node.batchCallback = nullptr;
    node.customCallback = nullptr;
    node.cleanupCallback = nullptr;
    return request.nodeIndex;
}

void RenderableBase::FillNodeLighting(RenderableBase& r, DrawNode& node)
{
    const RenderableNodeHooks& hooks = GetRenderableNodeHooks();
    SceneObject* anchor = r.m_LightingAnchor ? FindLiveObject(r.m_LightingAnchor) : nullptr;
    std::memset(node.probeVolumeData, 0, sizeof(node.probeVolumeData));
    if (hooks.lookUpProbeVolume)
        hooks.lookUpProbeVolume(r, anchor, node.worldBounds, node.probeVolumeData, node.probeVolumeIndices);
    node.probeGroupIndex = hooks.probeGroupIndex ? hooks.probeGroupIndex(r) : int16_t(-1);

    uint32_t usage = (node.typeWord & kProbeUsageMask) >> kProbeUsageShift;
    if (usage == 2 && node.probeGroupIndex == -1)
    {
        // Without a probe group the blended usage falls back to plain probes.
        usage = 1;
        // Only the node's copy of the word changes; the renderable keeps usage 2 and is tested
        // again at its next fill.
        node.typeWord = (node.typeWord & ~kProbeUsageMask) | (1u << kProbeUsageShift);
    }
    if (usage != 1 && usage != 2)
        return;
    std::memset(node.probeSample, 0, sizeof(node.probeSample));
    // Fixed data needs no position, so this path skips the cell search and leaves the renderable's
    // cell hint alone.
    if (r.m_RenderableFlags & kFixedProbeDataBit)
    {
        if (hooks.copyFixedProbe)
            hooks.copyFixedProbe(r, node.probeSample);
        return;
    }
    Vector3 position = node.worldBounds.m_Center;
    if (anchor && hooks.anchorPosition)
        hooks.anchorPosition(anchor, position);
    int32_t cell = r.m_ProbeCellHint;
    if (hooks.interpolateProbe)
    {
        hooks.interpolateProbe(position, cell, node.probeSample);
        // The sample is a byte array, so the cell is copied out rather than read through a cast
        // pointer. Stored as the hint, it lets the next fill start its search where this one
        // ended.
        std::memcpy(&cell, node.probeSample + sizeof(node.probeSample) - sizeof(int32_t), sizeof(cell));
    }
    r.m_ProbeCellHint = cell;
}

namespace
{

// n slots of the queue's chunk memory (a slot holds a pointer and a queue value).
DrawNodeMaterialSlot* ReserveSlots(DrawNodeQueue& queue, int32_t n)
{
    return static_cast<DrawNodeMaterialSlot*>(
        queue.AllocateChunkMemory(uint32_t(n) * uint32_t(sizeof(DrawNodeMaterialSlot))));
}

} // namespace

void RenderableBase::FillMaterialSlots(RenderableBase& r, DrawNodeQueue& queue, DrawNode& node)
{
    const int32_t n = r.GetMaterialCount();
    node.materialCount = n > 0 ? n : 0;
    node.materials = nullptr;
    if (n < 1)
        return;
    DrawNodeMaterialSlot* slots = ReserveSlots(queue, n);
    const RenderableNodeHooks& hooks = GetRenderableNodeHooks();
    for (int32_t i = 0; i < n; ++i)
    {
        // Set before the hook runs, so that a slot has defined contents even when no hook is
        // installed.
        slots[i] = {nullptr, -1};
        if (hooks.acquireMaterialSlot)
            hooks.acquireMaterialSlot(r.GetMaterial(i), false, slots[i]);
    }
    node.materials = slots;
}

bool RenderableBase::FillMaterialSlotsChecked(RenderableBase& r, DrawNodeQueue& queue, DrawNode& node)
{
    const int32_t n = r.GetMaterialCount();
    node.materialCount = n > 0 ? n : 0;
    node.materials = nullptr;
    if (n < 1)
        return true;
    DrawNodeMaterialSlot* slots = ReserveSlots(queue, n);
    const RenderableNodeHooks& hooks = GetRenderableNodeHooks();
    for (int32_t i = 0; i < n; ++i)
    {
        slots[i] = {nullptr, -1};
        if (!hooks.acquireMaterialSlot || !hooks.acquireMaterialSlot(r.GetMaterial(i), true, slots[i]))
        {
            // Slot i was not acquired, so only the i slots before it are released: a failure at
            // index 2 of 4 gives back slots 0 and 1. The node is left with a count of 0 and a null
            // pointer, because node.materials is assigned only after the last slot succeeds.
            ReleaseMaterialSlots(slots, i);
            node.materialCount = 0;
            return false;
        }
    }
    node.materials = slots;
    return true;
}
