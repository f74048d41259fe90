/*
 * Mirrors flare components into the flare registry. A source takes a record index when it attaches
 * to the updater; after that its setters, waking and transform changes lead to UpdateRecord, which
 * rewrites the whole record from the component's fields. While the index is -1 those calls change
 * only the component. A viewer finds the camera on its own entity, adds a fade list for it on
 * attaching and removes that list on detaching.
 */
#include "scene/effects/FlareSource.h"

#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/effects/FlareDefinition.h"
#include "scene/effects/FlareRegistry.h"
#include "scene/transform/Transform.h"
#include "object/types/TypeRegistry.h"

GANNET_DEFINE_TRANSFER_ENTRIES(FlareSource)
GANNET_DEFINE_TRANSFER_ENTRIES(FlareViewer)

namespace
{

void HandleTransformChanged(SceneObject* component, int32_t, MessageData*)
{
    // The unchecked cast relies on InitType registering this handler for the source's own type.
    static_cast<FlareSource*>(component)->UpdateRecord();
}

// The definition an id names, when it names one.
const FlareDefinition* ResolveDefinition(InstanceId id)
{
    SceneObject* object = ObjectRef::Get(id);
    // An id can name an object of another type, so the type is tested before the cast. A null
    // result makes SetFlare store definition 0.
    if (!object || !object->GetTypeInfo()->IsDerivedFrom(FlareDefinition::GetClassTypeInfo()))
        return nullptr;
    return static_cast<const FlareDefinition*>(object);
}

} // namespace

FlareSource::FlareSource(MemoryCategory category, int32_t creationMode)
    : Behaviour(category, creationMode), m_Tint(1.0f, 1.0f, 1.0f, 0.0f), m_Intensity(1.0f),
      m_FadeRate(kDefaultFlareFadeRate), m_NonOccludingLayers(kDefaultNonOccludingLayers),
      m_InfiniteDistance(false)
{
}

void FlareSource::InitType()
{
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kTransformChangedMessage,
                                         &HandleTransformChanged, nullptr);
}

void FlareSource::Reset()
{
    Super::Reset();
    m_Tint = Color(1.0f, 1.0f, 1.0f, 0.0f);
    m_Intensity = 1.0f;
    m_FadeRate = kDefaultFlareFadeRate;
    m_NonOccludingLayers = kDefaultNonOccludingLayers;
    m_InfiniteDistance = false;
}

void FlareSource::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // With bit 0 of mode set the record is left as it is. Otherwise the loaded fields are copied
    // into it, which has no effect before attachment.
    if (!(mode & 1))
        UpdateRecord();
}

void FlareSource::AttachToUpdater()
{
    FlareRegistry* registry = GetFlareRegistry();
    if (!registry)
        return;
    // The index must be stored before UpdateRecord, which returns at once while it is -1.
    m_RegistryIndex = registry->AddFlare();
    UpdateRecord();
}

void FlareSource::DetachFromUpdater()
{
    if (FlareRegistry* registry = GetFlareRegistry())
        registry->RemoveFlare(m_RegistryIndex);
    // The freed slot may go to another flare, so a later setter on this source must no longer
    // reach it.
    m_RegistryIndex = -1;
}

void FlareSource::UpdateRecord()
{
    if (m_RegistryIndex == -1)
        return;
    FlareRegistry* registry = GetFlareRegistry();
    if (!registry)
        return;
    Entity* entity = GetEntity();
    TransformBase* base = entity ? entity->GetTransform() : nullptr;
    const Transform* transform = static_cast<const Transform*>(base);
    Vector3 location;
    // An infinitely distant flare stores its local +Z axis turned into world space, so only the
    // rotation matters; otherwise the world position is stored.
    if (transform)
        location = m_InfiniteDistance ? transform->RotateToWorld(Vector3(0.0f, 0.0f, 1.0f))
                                      : transform->GetWorldPosition();
    // The remainder below keeps the shift under 32, since shifting a 32-bit value by 32 or more is
    // undefined. Layer 35 gives bit 3, mask 8; no entity counts as layer 0, mask 1.
    const uint32_t layer = entity ? entity->GetLayer() : 0;
    registry->SetFlare(m_RegistryIndex, ResolveDefinition(m_Definition), location, m_InfiniteDistance,
                       m_Intensity, m_Tint, m_FadeRate, 1u << (layer % 32), m_NonOccludingLayers);
}

void FlareSource::SetIntensity(float value)
{
    // The field is written first because UpdateRecord reads the members; the setters below keep
    // the same order.
    m_Intensity = value;
    UpdateRecord();
}

void FlareSource::SetFadeRate(float value)
{
    m_FadeRate = value;
    UpdateRecord();
}

void FlareSource::SetTint(const Color& value)
{
    m_Tint = value;
    UpdateRecord();
}

void FlareSource::SetDefinition(const FlareDefinition* definition)
{
    // Only the id is kept, and each UpdateRecord resolves it again, so a definition that has gone
    // becomes 0 at the next update.
    m_Definition = definition ? definition->GetInstanceId() : 0;
    UpdateRecord();
}

void FlareSource::SetInfiniteDistance(bool value)
{
    m_InfiniteDistance = value;
    UpdateRecord();
}

void FlareSource::SetNonOccludingLayers(uint32_t layers)
{
    m_NonOccludingLayers = layers;
    UpdateRecord();
}

void FlareViewer::AttachToUpdater()
{
    Entity* entity = GetEntity();
    const TypeInfo* cameraClass = FindTypeById(kCameraComponentClassId);
    Component* camera = entity && cameraClass ? entity->GetComponent(cameraClass) : nullptr;
    // The id is remembered so that detaching removes the same entry even if the entity's camera
    // has changed or gone by then. Without a camera it stays 0 and nothing is registered.
    m_Camera = camera ? camera->GetInstanceId() : 0;
    if (m_Camera == 0)
        return;
    if (FlareRegistry* registry = GetFlareRegistry())
        registry->AddCamera(m_Camera);
}

void FlareViewer::DetachFromUpdater()
{
    if (m_Camera == 0)
        return;
    if (FlareRegistry* registry = GetFlareRegistry())
        registry->RemoveCamera(m_Camera);
    m_Camera = 0;
}
