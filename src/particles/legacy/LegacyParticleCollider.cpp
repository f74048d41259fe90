/*
 * Bounces particles off physics geometry after they have moved, by casting a ray back over each
 * one's last step. Update works in world space, converting local particles in and out, and may
 * remove a particle after a bounce. Collisions are queued as pairs of instance ids during the
 * walk, and SendCollision delivers them to both entities once the array is no longer in use.
 */
#include "particles/legacy/LegacyParticleCollider.h"

#include "app/ModuleInterfaces.h"
#include "math/Quaternion.h"
#include "math/Ray.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/types/SceneObject.h"
#include "scene/transform/Transform.h"

#include <vector>

GANNET_DEFINE_TRANSFER_ENTRIES(LegacyParticleCollider)

namespace
{

// Ids are looked up again for each message, because an earlier handler may have destroyed either
// object. The type check guards the cast to Entity.
void SendCollision(InstanceId to, InstanceId other, const MessageDescriptor& message)
{
    SceneObject* receiver = FindLiveObject(to);
    SceneObject* argument = FindLiveObject(other);
    if (!receiver || !argument || !receiver->IsDerivedFrom(Entity::GetClassTypeInfo()))
        return;
    MessageData data;
    data.type = &Entity::s_TypeInfo;
    data.value = reinterpret_cast<uintptr_t>(argument);
    static_cast<Entity*>(receiver)->SendMessage(message, data);
}

} // namespace

void LegacyParticleCollider::Reset()
{
    // These values repeat the member initialisers in the class, so a changed default has to be
    // changed in both places.
    Super::Reset();
    minKillVelocity = 0.0f;
    bounceFactor = kLegacyDefaultBounceFactor;
    collisionEnergyLoss = 0.0f;
    collidesWith = 0xFFFFFFFFu;
    sendCollisionMessage = false;
}

void LegacyParticleCollider::Update(LegacyParticleArray& particles, LegacyParticleUpdateData& data, float dt)
{
    PhysicsQueryModuleInterface* physics = GetPhysicsQueryModule();
    if (!physics)
        return;
    Entity* self = GetEntity();
    Transform* transform = self ? static_cast<Transform*>(self->GetTransform()) : nullptr;
    const bool local = !data.worldSpace && transform;
    Matrix3x3 rotation;
    rotation.SetIdentity();
    Vector3 translation;
    if (local)
    {
        Quaternion q;
        transform->GetWorldPose(translation, q);
        QuaternionToMatrix3x3(q, rotation);
    }
    // Valid only while the matrix is a pure rotation, which holds here as it is built from a
    // quaternion.
    auto toLocal = [&](const Vector3& v) {
        // The transposed rotation undoes a pure rotation.
        return Vector3(rotation.Get(0, 0) * v.x + rotation.Get(1, 0) * v.y + rotation.Get(2, 0) * v.z,
                       rotation.Get(0, 1) * v.x + rotation.Get(1, 1) * v.y + rotation.Get(2, 1) * v.z,
                       rotation.Get(0, 2) * v.x + rotation.Get(1, 2) * v.y + rotation.Get(2, 2) * v.z);
    };

    // A script answering the message may clear or refill these particles or
    // destroy either entity: the messages go out after the walk.
    struct PendingMessage
    {
        InstanceId self, other;
    };
    std::vector<PendingMessage> messages;
    const InstanceId selfId = InstanceIdOf(self);

    for (uint32_t i = 0; i < particles.size();)
    {
        LegacyParticle& p = particles[i];
        Vector3 position = local ? rotation.MultiplyVector(p.position) + translation : p.position;
        Vector3 velocity = local ? rotation.MultiplyVector(p.velocity) : p.velocity;
        const Vector3 step = velocity * dt;
        const float length = step.Magnitude();
        // Also keeps the division by length below away from zero.
        if (!(length > kLegacyColliderMinStep))
        {
            ++i;
            continue;
        }
        QueryHit hit;
        // The particle already stands at the end of its step, so the ray starts one step back.
        // Half the size is added to its length so that the particle's edge, not its centre, meets
        // the surface.
        const Ray ray(position - step, step / length);
        if (!physics->Raycast(ray, length + p.size * 0.5f, collidesWith, 0, &hit))
        {
            ++i;
            continue;
        }
        // Scales the whole velocity and then mirrors it on the surface: (0, -10, 0) on a floor
        // with factor 0.5 becomes (0, -5, 0) and then (0, 5, 0). Sliding speed is reduced by the
        // same factor.
        const Vector3 w = velocity * bounceFactor;
        velocity = w - hit.normal * (2.0f * Dot(hit.normal, w));
        position = hit.point + hit.normal * (p.size * kLegacyColliderRadiusFactor);
        // Queued before the kill test, so a particle that dies in this bounce still reports it.
        if (sendCollisionMessage)
            if (Entity* other = physics->GetHitEntity(hit))
                messages.push_back({selfId, InstanceIdOf(other)});
        p.position = local ? toLocal(position - translation) : position;
        p.velocity = local ? toLocal(velocity) : velocity;
        p.energy -= collisionEnergyLoss;
        // The speed compared is the one after the bounce, squared to avoid a root. A limit of 0
        // removes nothing by speed. On removal the last particle takes slot i and is tested next.
        if (!(p.energy > 0.0f) || velocity.SqrMagnitude() < minKillVelocity * minKillVelocity)
        {
            particles.RemoveSwapLast(i);
            continue;
        }
        // The bounce moved the particle after the earlier bounds were gathered, so its new place
        // is added.
        data.ExtendBounds(p.position);
        ++i;
    }

    if (messages.empty())
        return;
    MessageRegistry& registry = GetMessageRegistry();
    const int32_t id = registry.FindMessageId(kLegacyParticleCollisionMessageName);
    if (id == kNoMessageId)
        return;
    const MessageDescriptor message = registry.GetMessage(id);
    for (const PendingMessage& m : messages)
    {
        SendCollision(m.self, m.other, message);
        SendCollision(m.other, m.self, message);
    }
}
