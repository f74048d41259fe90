/*
 * Keeps the set of attached screen elements, draws them and finds the one under a point. Attaching
 * and detaching only queue a change by instance id; Render applies the queue, resolves the ids,
 * sorts by local z and draws what the layer mask admits. Picking walks the same set and returns
 * the hit with the greatest z, which agrees with the drawing order. The set and its node pool are
 * shared statics, and without a set, attaching, rendering and picking do nothing.
 */
#include "gfx/renderers/screen/ScreenElement.h"

#include "app/SharedOperations.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/DisplayManager.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"

#include <algorithm>

GANNET_DEFINE_TRANSFER_ENTRIES(ScreenElement)
GANNET_DEFINE_TRANSFER_ENTRIES(ScreenElementLayer)

namespace
{

ScreenElementSet* s_Set = nullptr;
FixedSizePool* s_NodePool = nullptr;
ScreenLayerCameraLookup s_CameraLookup = nullptr;

// How far past 1 a viewport coordinate may reach and still count as inside.
constexpr float kViewportEpsilon = 1e-5f;


Transform* TransformOf(SceneObject* object)
{
    auto* component = static_cast<Component*>(object);
    Entity* entity = component ? component->GetEntity() : nullptr;
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

// A member as an element with an entity and a transform, or null.
ScreenElement* ElementOf(SceneObject* object)
{
    // The type test must come first, because TransformOf casts to Component without checking.
    if (!object || !object->IsDerivedFrom(ScreenElement::GetClassTypeInfo()))
        return nullptr;
    return TransformOf(object) ? static_cast<ScreenElement*>(object) : nullptr;
}

} // namespace

size_t GetScreenElementSetNodeSize()
{
    // The tree node of the standard library's ordered set: three links, the
    // colour word and the id (20 bytes in a 32-bit process).
    return sizeof(std::_Rb_tree_node<InstanceId>);
}

FixedSizePool* GetScreenElementNodePool()
{
    // Made on first use and kept when the set is destroyed, so a set created later takes its nodes
    // from the same pool.
    if (!s_NodePool)
        s_NodePool = NewFixedSizePool(int32_t(GetScreenElementSetNodeSize()), kScreenElementPoolBlockSize,
                                      kScreenElementPoolCategory, kScreenElementPoolAlignment);
    return s_NodePool;
}

ScreenElementSet::ScreenElementSet() : members(ScreenElementNodeAllocator<InstanceId>(GetScreenElementNodePool())) {}

void ScreenElementSet::ApplyPendingChanges()
{
    // Replayed in queue order, since the last change to an id decides: add then remove leaves it
    // out, remove then add keeps it. Repeated adds and removals of absent ids have no effect.
    for (const ScreenElementChange& change : pending)
    {
        if (change.add)
            members.insert(change.instanceId);
        else
            members.erase(change.instanceId);
    }
    pending.ResizeUninitialized(0);
}

ScreenElementSet* GetScreenElementSet()
{
    return s_Set;
}

void CreateScreenElementSet()
{
    if (!s_Set)
        s_Set = NewTagged<ScreenElementSet>(MemoryCategory::Default);
}

void DestroyScreenElementSet()
{
    DeleteTagged(s_Set, MemoryCategory::Default);
    s_Set = nullptr;
}

void SetScreenLayerCameraLookup(ScreenLayerCameraLookup lookup)
{
    s_CameraLookup = lookup;
}

bool ScreenElement::ContainsPoint(const Vector2& point, const Rect& cameraRect)
{
    const Rect r = ComputeScreenRect(cameraRect);
    // Lower edges are inside and upper edges outside: x 10 with width 20 accepts 10 but not 30, so
    // elements that share an edge do not both claim a point on it.
    return r.x <= point.x && point.x < r.x + r.width && r.y <= point.y && point.y < r.y + r.height;
}

void ScreenElement::AttachToUpdater()
{
    // Without a set the change is dropped, not kept for later, so the set must exist before
    // elements attach.
    if (s_Set)
        s_Set->QueueChange(true, GetInstanceId());
}

void ScreenElement::DetachFromUpdater()
{
    if (s_Set)
        s_Set->QueueChange(false, GetInstanceId());
}

void ScreenElementLayer::Render(const Rect& viewRect, uint32_t layerMask, ShaderGlobalState* passContext)
{
    if (!s_Set)
        return;
    s_Set->ApplyPendingChanges();
    if (s_Set->members.empty())
        return;

    // Ids that no longer resolve (destroyed without a detach, not loaded) are
    // left out, as are elements without an entity or transform.
    DynamicArray<ScreenElement*> elements(MemoryCategory::Temporary);
    elements.Reserve(uint32_t(s_Set->members.size()));
    for (InstanceId id : s_Set->members)
        if (ScreenElement* element = ElementOf(ResolveObjectId(id)))
            elements.PushBack(element);
    // Ascending z draws the highest element last and so on top. Elements with equal z have no
    // promised order, as std::sort is not stable.
    std::sort(elements.begin(), elements.end(), [](ScreenElement* a, ScreenElement* b) {
        return TransformOf(a)->GetLocalPosition().z < TransformOf(b)->GetLocalPosition().z;
    });

    GraphicsDevice* device = GetGraphicsDevice();
    // The device's sRGB-write switch: screen elements draw their colours as they are.
    const bool srgbWrite = device ? device->GetSRGBWrite() : false;
    if (device)
        device->SetSRGBWrite(false);
    for (ScreenElement* element : elements)
    {
        Entity* entity = element->GetEntity();
        if (layerMask & (1u << (entity->GetLayer() % 32)))
            element->Draw(viewRect, passContext);
    }
    if (device)
        device->SetSRGBWrite(srgbWrite);
}

ScreenElement* ScreenElementLayer::FindElementAt(const Vector2& screenPoint)
{
    Entity* entity = GetEntity();
    const ScreenLayerCamera* camera = entity && s_CameraLookup ? s_CameraLookup(entity) : nullptr;
    if (!camera)
        return nullptr;
    DisplayManager* display = GetDisplayManager();
    // Without a display the size is zero, and a point inside the viewport maps to (0, 0).
    const float width = display ? float(display->GetWidth()) : 0.0f;
    const float height = display ? float(display->GetHeight()) : 0.0f;
    return FindElementAtForCamera(*camera, screenPoint, width, height);
}

ScreenElement* ScreenElementLayer::FindElementAtForCamera(const ScreenLayerCamera& camera, const Vector2& screenPoint,
                                                          float screenWidth, float screenHeight)
{
    if (!s_Set)
        return nullptr;
    const Vector3 viewport = camera.ScreenToViewportPoint(Vector3(screenPoint.x, screenPoint.y, camera.GetNearClip()));
    // The tolerance applies to the upper edges alone: 1.000005 passes, -0.000005 does not.
    if (viewport.x < 0.0f || viewport.y < 0.0f || viewport.x >= 1.0f + kViewportEpsilon ||
        viewport.y >= 1.0f + kViewportEpsilon)
        return nullptr;
    const Rect cameraRect = camera.GetPixelRect();
    const Vector2 hit(viewport.x * screenWidth, viewport.y * screenHeight);
    const uint32_t mask = camera.GetCullingMask() & ~kScreenElementUnpickableLayerBit;

    ScreenElement* best = nullptr;
    float bestZ = 0.0f;
    // Walks the members as they stand; queued changes count only after ApplyPendingChanges has
    // run.
    for (InstanceId id : s_Set->members)
    {
        SceneObject* object = FindLiveObject(id);
        if (!object)
            object = LoadStoredObject(id);
        ScreenElement* element = ElementOf(object);
        if (!element)
            continue;
        // The cheap layer test, bit 0x20 for layer 5, goes first and spares the rectangle
        // computation for masked elements.
        if (!(mask & (1u << (element->GetEntity()->GetLayer() % 32))) || !element->ContainsPoint(hit, cameraRect))
            continue;
        const float z = TransformOf(element)->GetLocalPosition().z;
        // Testing best lets the first hit win even with a negative z. On equal z the earlier
        // member in set order stays.
        if (!best || z > bestZ)
        {
            best = element;
            bestZ = z;
        }
    }
    return best;
}
