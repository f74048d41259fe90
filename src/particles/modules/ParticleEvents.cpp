/*
 * Tells scripts about particle collisions and triggers, and copies the events and particles behind
 * those messages into script records. Each message can run code that destroys objects, so the
 * deliveries keep instance ids and look the objects up again after every send. The copying
 * functions read the event array and trigger lists in the particle store, which the deliveries
 * themselves leave in place. Trigger lists last until ClearTriggerLists empties them.
 */
#include "particles/modules/ParticleEvents.h"

#include "object/Component.h"
#include "object/Entity.h"
#include "object/types/SceneObject.h"
#include "particles/store/ParticleArrays.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

// The fourth field is the argument's type and matches what SendWithEntity puts into the data; the
// trigger message has no argument.
MessageDescriptor kParticleCollisionMessage = {"OnParticleCollision", 0, kNoMessageId, &Entity::s_TypeInfo,
                                               kMessageDefaultHandled};
MessageDescriptor kParticleTriggerMessage = {"OnParticleTrigger", 0, kNoMessageId, nullptr, kMessageDefaultHandled};

namespace
{

// Statics of one source file are constructed in the order of their definition, so this object has
// to stay below the descriptors it registers.
struct ParticleMessagesAtStartup
{
    ParticleMessagesAtStartup()
    {
        AddMessageDescriptor(&kParticleCollisionMessage);
        AddMessageDescriptor(&kParticleTriggerMessage);
    }
} s_ParticleMessagesAtStartup;

// The entity of a live component (or the live entity itself) of the id.
Entity* EntityOfId(int32_t id)
{
    // Null stands for a dead id, an object of another kind or a component without an entity;
    // callers treat all three alike.
    SceneObject* object = FindLiveObject(id);
    if (!object)
        return nullptr;
    if (object->IsDerivedFrom(Component::GetClassTypeInfo()))
        return static_cast<Component*>(object)->GetEntity();
    if (object->IsDerivedFrom(Entity::GetClassTypeInfo()))
        return static_cast<Entity*>(object);
    return nullptr;
}

void SendWithEntity(Entity& to, Entity& argument)
{
    MessageData data;
    data.type = &Entity::s_TypeInfo;
    data.value = reinterpret_cast<uintptr_t>(&argument);
    to.SendMessage(kParticleCollisionMessage, data);
}

} // namespace

bool DeliverCollisionMessages(const ParticleArrays& particles, Component& system)
{
    // Taken while the system surely exists: after a message the reference may dangle, and only the
    // id can tell.
    const int32_t systemId = system.GetInstanceId();
    // The objects hit, in event order (the events are sorted): read before
    // any script runs.
    std::vector<int32_t> hit;
    // Components 7, 7, 9 give the list 7, 9. Only neighbours are compared, so unsorted events
    // would message an object repeatedly.
    for (const ParticleCollisionEvent& event : particles.collisionEvents)
        if (hit.empty() || hit.back() != event.componentId)
            hit.push_back(event.componentId);
    for (int32_t id : hit)
    {
        Entity* own = system.GetEntity();
        // Without an entity there is nobody to tell, but the system itself still exists, hence
        // true.
        if (!own)
            return true;
        Entity* other = EntityOfId(id);
        if (!other)
            continue;
        SendWithEntity(*own, *other);
        // This has to come before any further use of the system reference.
        if (!FindLiveObject(systemId))
            return false;
        // The callback may have destroyed the hit object's entity, or moved
        // the system.
        other = EntityOfId(id);
        own = system.GetEntity();
        if (other && own)
        {
            SendWithEntity(*other, *own);
            if (!FindLiveObject(systemId))
                return false;
        }
    }
    return true;
}

bool DeliverTriggerMessage(Component& system)
{
    const int32_t systemId = system.GetInstanceId();
    MessageData data;
    system.SendMessageToEntity(kParticleTriggerMessage, data);
    return FindLiveObject(systemId) != nullptr;
}

void LimitParticleAges(ParticleArrays& particles, float limit)
{
    // Five particles are rounded up to 8 lanes, so the unused lanes of the last group are capped
    // as well.
    const uint32_t groups = (particles.GetCount() + 3u) & ~3u;
    if (groups > particles.age.capacity())
        return;
    float* age = particles.age.data();
    const __m128 cap = _mm_set1_ps(limit);
    // The operand order matters: the minimum instruction yields its second operand when either is
    // not a number, so such an age becomes the limit.
    for (uint32_t i = 0; i < groups; i += 4)
        _mm_store_ps(age + i, _mm_min_ps(_mm_load_ps(age + i), cap));
}

void ClearTriggerLists(ParticleArrays& particles)
{
    // GetTriggerParticles copies nothing for any condition until the lists are filled again.
    for (DynamicArray<int32_t>& list : particles.triggerLists)
        list.ResizeUninitialized(0);
}

int32_t GetCollisionEvents(const ParticleArrays& particles, int32_t entityId, ParticleCollisionScriptRecord* out,
                           int32_t maximum)
{
    if (!out || maximum <= 0)
        return 0;
    const DynamicArray<ParticleCollisionEvent>& events = particles.collisionEvents;
    for (uint32_t i = 0; i < events.size(); ++i)
    {
        Entity* entity = EntityOfId(events[i].componentId);
        if (!entity || entity->GetInstanceId() != entityId)
            continue;
        const int32_t component = events[i].componentId;
        int32_t copied = 0;
        // The run ends at the next component id, even if that component belongs to the same
        // entity. The copy takes the leading bytes of each event, so the event has to begin with
        // the script record's fields in the same order.
        for (uint32_t k = i; k < events.size() && events[k].componentId == component && copied < maximum; ++k)
            std::memcpy(&out[copied++], &events[k], sizeof(ParticleCollisionScriptRecord));
        return copied;
    }
    return 0;
}

int32_t GetTriggerParticles(const ParticleArrays& particles, int32_t condition, ScriptParticle* out, int32_t maximum)
{
    // The condition indexes the four trigger lists, so it is checked before the access.
    if (!out || maximum <= 0 || condition < 0 || condition > 3)
        return 0;
    const DynamicArray<int32_t>& list = particles.triggerLists[condition];
    const uint32_t count = particles.GetCount();
    int32_t copied = 0;
    for (uint32_t k = 0; k < list.size() && copied < maximum; ++k)
    {
        // Later sub-steps may have swap-removed a listed particle.
        const int32_t index = list[k];
        if (index < 0 || uint32_t(index) >= count)
            continue;
        // Listed indices need not be consecutive, so the records are read one at a time.
        particles.ReadRecords(out + copied++, 1, uint32_t(index));
    }
    return copied;
}
