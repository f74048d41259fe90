/*
 * Ties a glow record to the time a source is switched on: attaching adds the record, detaching
 * removes it, and everything in between goes through UpdateRecord. Setters, loading and transform
 * messages may all arrive without a record, so UpdateRecord itself tests for one.
 */
#include "scene/effects/GlowSource.h"

#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/effects/GlowRegistry.h"
#include "scene/transform/Transform.h"

GANNET_DEFINE_TRANSFER_ENTRIES(GlowSource)
GANNET_DEFINE_TRANSFER_ENTRIES(GlowViewer)

namespace
{

void HandleTransformChanged(SceneObject* component, int32_t, MessageData*)
{
    static_cast<GlowSource*>(component)->UpdateRecord();
}

} // namespace

void GlowSource::InitType()
{
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kTransformChangedMessage,
                                         &HandleTransformChanged, nullptr);
}

void GlowSource::Reset()
{
    Super::Reset();
    m_GlowColor = PackedColor(128, 128, 128, 255);
    m_Radius = kDefaultGlowRadius;
}

void GlowSource::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // Loading changes the fields without the setters, so a source that already holds a record must
    // write them out again here.
    if (!(mode & 1) && m_GlowId != 0)
        UpdateRecord();
}

void GlowSource::AttachToUpdater()
{
    // The registry goes with the camera services at shutdown, while objects
    // may still be switched on or off: without it there is no record to hold.
    GlowRegistry* registry = GetGlowRegistry();
    if (!registry)
        return;
    m_GlowId = registry->AddGlow();
    // The new record holds only default values until this call fills it.
    UpdateRecord();
}

void GlowSource::DetachFromUpdater()
{
    if (GlowRegistry* registry = GetGlowRegistry())
        registry->RemoveGlow(m_GlowId);
    // Cleared even without a registry, so that later setters only store their values.
    m_GlowId = 0;
}

void GlowSource::UpdateRecord()
{
    GlowRegistry* registry = GetGlowRegistry();
    if (m_GlowId == 0 || !registry)
        return;
    Entity* entity = GetEntity();
    TransformBase* transform = entity ? entity->GetTransform() : nullptr;
    const Vector3 position = transform ? static_cast<Transform*>(transform)->GetWorldPosition() : Vector3();
    const uint32_t layer = entity ? entity->GetLayer() : 0;
    // The remainder keeps the shift below 32, beyond which it is undefined: layer 5 gives bit
    // value 32, and layer 33 gives 2, as layer 1 does.
    registry->SetGlow(m_GlowId, position, m_GlowColor, m_Radius, 1u << (layer % 32));
}

void GlowSource::SetGlowColor(PackedColor color)
{
    m_GlowColor = color;
    UpdateRecord();
}

void GlowSource::SetRadius(float radius)
{
    m_Radius = radius;
    UpdateRecord();
}
