/*
 * Feeds the listener's position, velocity and axes to the audio manager, and moves the filter
 * effects of its entity into the manager's listener group. Attaching records a starting position,
 * registers the listener, collects the filters and sends a first 3D state. After that, either the
 * fixed or the frame update repeats the 3D step, as the chosen phase decides. Each step measures
 * velocity from the position saved by the one before.
 */
#include "audio/components/SoundListener.h"

#include "app/TimeManager.h"
#include "audio/components/AudioEffectSources.h"
#include "core/log/LogMessage.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "platform/audio/AudioEngine.h"
#include "resources/objects/ComponentCreation.h"
#include "scene/transform/Transform.h"

GANNET_DEFINE_TRANSFER_ENTRIES(SoundListener)

namespace
{
// Where a degenerate forward or up axis points instead.
constexpr Vector3 kListenerForwardFallback{0.0f, 0.0f, 1.0f};
constexpr Vector3 kListenerUpFallback{0.0f, 1.0f, 0.0f};

Vector3 NormalisedAxis(const Vector3& axis, const Vector3& fallback)
{
    const float length = axis.Magnitude();
    // Written as a negated comparison so that a NaN length also takes the fallback. A zero axis
    // does too, while (0, 0, 2) becomes (0, 0, 1).
    if (!(length > kAudioAxisLengthThreshold))
        return fallback;
    return axis / length;
}

void HandleComponentAdded(SceneObject* receiver, int32_t, MessageData*)
{
    // The cast relies on the handler being registered for this class only. Every component is
    // scanned again, not just the new one.
    static_cast<SoundListener*>(receiver)->AttachFilters();
}
} // namespace

SoundListener::~SoundListener()
{
    listenerNode.Unlink();
}

void SoundListener::InitClass()
{
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kComponentAddedMessage, &HandleComponentAdded, nullptr);
}

Transform* SoundListener::GetTransformComponent() const
{
    Entity* entity = GetEntity();
    return entity != nullptr ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

void SoundListener::AttachToUpdater()
{
    // Recorded before Update3D so that the first velocity is zero. Otherwise a listener attached
    // far from its last known position would report a huge speed.
    if (Transform* transform = GetTransformComponent())
        lastPosition = transform->GetWorldPosition();
    if (AudioManager* manager = GetAudioManagerInstance())
        manager->AddListener(this);
    AttachFilters();
    Update3D();
}

void SoundListener::DetachFromUpdater()
{
    if (AudioManager* manager = GetAudioManagerInstance())
        manager->RemoveListener(this);
}

void SoundListener::ChoosePhase()
{
    // Zero means not decided yet. The choice is made on the first update and then kept.
    if (updatePhase == 0)
        updatePhase = AudioManager::ChooseUpdatePhase(GetEntity());
}

void SoundListener::FixedUpdate()
{
    ChoosePhase();
    // Only one of the two updates may do the work: a second run at the same position would measure
    // no movement and overwrite the velocity with zero.
    if (updatePhase == 1)
        Update3D();
}

void SoundListener::Update()
{
    ChoosePhase();
    if (updatePhase == 2)
        Update3D();
}

void SoundListener::Update3D()
{
    Transform* transform = GetTransformComponent();
    if (transform == nullptr)
        return;
    const Vector3 position = transform->GetWorldPosition();
    worldToLocal = transform->GetInverseWorldMatrix();
    TimeManager* time = GetTimeManager();
    // Moving 0.5 units in 0.02 seconds gives 25 units per second. A zero time step makes the
    // inverse infinite, and FiniteOrZero then turns the infinite or NaN products into 0.
    const double inverseDelta = time != nullptr ? 1.0 / double(time->GetDeltaTime()) : 0.0;
    velocity = Vector3(FiniteOrZero((double(position.x) - lastPosition.x) * inverseDelta),
                       FiniteOrZero((double(position.y) - lastPosition.y) * inverseDelta),
                       FiniteOrZero((double(position.z) - lastPosition.z) * inverseDelta));
    const Vector3 forward =
        NormalisedAxis(transform->RotateToWorld(Vector3(0.0f, 0.0f, kAudioUnitLevel)), kListenerForwardFallback);
    const Vector3 up =
        NormalisedAxis(transform->RotateToWorld(Vector3(0.0f, kAudioUnitLevel, 0.0f)), kListenerUpFallback);
    if (AudioManager* manager = GetAudioManagerInstance())
        manager->SetListenerAttributes(position, velocity, forward, up);
    // Saved only after the velocity has been worked out, since that needs the previous position.
    lastPosition = position;
    if (AudioDistanceFilter* filter = FindDistanceFilter(GetEntity()))
        if (AudioDsp* effect = GetComponentEffect(dynamic_cast<Component*>(filter), false))
            GANNET_CHECK_AUDIO(effect->setParameter(0, filter->GetCutoffFrequency()));
}

void SoundListener::AttachFilters()
{
    AudioManager* manager = GetAudioManagerInstance();
    Entity* entity = GetEntity();
    if (manager == nullptr || manager->GetListenerGroup() == nullptr || entity == nullptr)
        return;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        AudioDsp* effect = GetComponentEffect(entity->GetComponentAtIndex(i), true);
        if (effect == nullptr)
            continue;
        if (AudioDspUserRecord* record = GetEffectUserRecord(effect))
        {
            // An effect claimed by an emitter stays in that emitter's chain; the scan goes on with
            // the next component.
            if (record->ownerEmitter != nullptr)
            {
                LogMessage("An audio filter already used by a sound emitter is not moved to the listener", 0,
                           __FILE__, __LINE__, 0x200, this);
                continue;
            }
            record->ownerListener = this;
        }
        // Taking the effect out first lets repeated scans move it instead of adding it twice. A
        // failure is logged and the insertion is still tried.
        AudioResult result = effect->remove();
        if (result != kAudioOk)
            LogMessage(AudioEngineErrorText(result), 0, __FILE__, __LINE__, 1, this);
        // Each effect goes in at index 0, so for components A then B, B ends up at index 0 with A
        // behind it.
        result = manager->GetListenerGroup()->addDSP(effect, 0);
        if (result != kAudioOk)
            LogMessage(AudioEngineErrorText(result), 0, __FILE__, __LINE__, 1, this);
    }
}

void SoundListener::ReleaseFilterEffects()
{
    ReleaseEntityEffects(GetEntity());
}
