/*
 * Scales the alpha of UI elements by group and tells the transforms below a group when one of its
 * settings changes. A setter stores the new value first and then sends kGroupChangedMessage down
 * the subtree. The message carries no data: CanvasElementRenderer answers it by marking itself
 * dirty and calls GetGroupAlpha at its next sync, which walks up the parents and reads the stored
 * alphas.
 */
#include "ui/canvas/CanvasElementGroup.h"

#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/transform/Transform.h"
#include "ui/canvas/CanvasMessages.h"

#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(CanvasElementGroup)

namespace
{
void HandleHierarchyChanged(SceneObject* component, int32_t, MessageData*)
{
    static_cast<CanvasElementGroup*>(component)->OnTransformHierarchyChanged();
}

// A stored alpha in [0, U]; not a number is 0, so that it neither passes the
// clamp nor differs from itself on every later set.
float ClampAlpha(float value)
{
    if (std::isnan(value) || value < 0.0f)
        return 0.0f;
    return value > kCanvasUnit ? kCanvasUnit : value;
}
} // namespace

void CanvasElementGroup::InitType()
{
    MessageRegistry& registry = GetMessageRegistry();
    registry.RegisterHandler(GetClassTypeInfo(), kParentChangedMessage, &HandleHierarchyChanged, nullptr);
    registry.RegisterHandler(GetClassTypeInfo(), kChildrenChangedMessage, &HandleHierarchyChanged, nullptr);
}

void CanvasElementGroup::Reset()
{
    Super::Reset();
    m_Alpha = kCanvasUnit;
    m_FirstFlag = 1;
    m_SecondFlag = 1;
    m_StopsAlphaInheritance = 0;
}

void CanvasElementGroup::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // The message is left out only when bits 1 and 4 are both set; either bit alone still sends
    // it.
    if ((mode & 1) && (mode & 4))
        return;
    NotifyIfEntityActive();
}

void CanvasElementGroup::SetAlpha(float value)
{
    if (std::isnan(value))
        value = 0.0f;
    // Compared before clamping: a value beyond the range still tells the subtree.
    if (value == m_Alpha)
        return;
    m_Alpha = ClampAlpha(value);
    Notify();
}

void CanvasElementGroup::SetFirstFlag(bool on)
{
    if (uint8_t(on) == m_FirstFlag)
        return;
    m_FirstFlag = on;
    Notify();
}

void CanvasElementGroup::SetSecondFlag(bool on)
{
    if (uint8_t(on) == m_SecondFlag)
        return;
    m_SecondFlag = on;
    Notify();
}

void CanvasElementGroup::SetStopsAlphaInheritance(bool on)
{
    if (uint8_t(on) == m_StopsAlphaInheritance)
        return;
    m_StopsAlphaInheritance = on;
    Notify();
}

void CanvasElementGroup::Validate()
{
    m_Alpha = ClampAlpha(m_Alpha);
}

void CanvasElementGroup::Notify()
{
    if (IsActiveAndEnabled())
        SendToSubtree();
}

// Tests the entity and not the component's own enabled state, because DetachFromUpdater calls this
// too: the subtree has to hear that a group has stopped counting.
void CanvasElementGroup::NotifyIfEntityActive()
{
    Entity* entity = GetEntity();
    if (entity && entity->IsEffectivelyActive())
        SendToSubtree();
}

void CanvasElementGroup::SendToSubtree()
{
    Entity* entity = GetEntity();
    if (Transform* transform = entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr)
    {
        MessageData none;
        transform->SendMessageToSubtree(kGroupChangedMessage, none);
    }
}

// With alphas 0.5 and then 0.4 on the way up, the result is U * 0.2 * initial. If the 0.5 group
// stops inheritance, it is U * 0.5 and initial plays no part.
float GetGroupAlpha(Transform* node, Transform* stop, float initial)
{
    float alpha = kCanvasUnit;
    for (Transform* t = node; t && t != stop; t = t->GetParent())
    {
        Entity* entity = t->GetEntity();
        CanvasElementGroup* group = entity ? entity->GetComponent<CanvasElementGroup>() : nullptr;
        // A disabled group is passed over whole, its stop flag included.
        if (!group || !group->IsActiveAndEnabled())
            continue;
        alpha *= group->GetAlpha();
        if (group->GetStopsAlphaInheritance())
            return alpha;
    }
    return alpha * initial;
}
