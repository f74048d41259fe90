/*
 * These tests check which messages a system sends for its recorded collisions and trigger lists,
 * to whom and in what order. The fixture registers Record as the handler for both messages; it
 * notes each one in a file-level list that the tests then inspect. Events are pushed straight into
 * the particle arrays, so no physics is involved, and DeliverEvents is called directly or through
 * FinishUpdate. The script-side copies of events and trigger particles are checked against the
 * same data.
 */
#include "ParticleSystemTestSupport.h"

#include "particles/modules/ParticleCollisionModule.h"
#include "particles/modules/ParticleEvents.h"
#include "particles/modules/TriggerVolumeModule.h"

#include <algorithm>
#include <vector>

namespace
{

// Instance ids are kept rather than pointers, so a record can still be compared after its entity
// is destroyed. 0 stands for no entity.
struct Received
{
    int32_t messageId;
    int32_t receiverEntity;
    int32_t argumentEntity;
    int32_t activationMode;
};
// The handler is a plain function with no access to the fixture, so its state lives at file level
// and SetUp has to reset it for each test.
std::vector<Received> s_Received;
// Destroyed by the first message when set.
Entity* s_DestroyOnMessage = nullptr;

void Record(SceneObject* component, int32_t messageId, MessageData* data)
{
    Entity* receiver = static_cast<Component*>(component)->GetEntity();
    Entity* argument = data && data->type ? reinterpret_cast<Entity*>(data->value) : nullptr;
    // The message is noted before anything is destroyed, because the doomed entity may be the
    // receiver itself.
    s_Received.push_back({messageId, receiver ? receiver->GetInstanceId() : 0,
                          argument ? argument->GetInstanceId() : 0, GetActivationMode()});
    if (Entity* doomed = s_DestroyOnMessage)
    {
        // Cleared before the destruction, so it happens once even if another message arrives
        // meanwhile.
        s_DestroyOnMessage = nullptr;
        DestroyEntityWithComponents(doomed);
    }
}

class ParticleEventDeliveryTest : public ParticleSystemTest
{
protected:
    void SetUp() override
    {
        ParticleSystemTest::SetUp();
        s_Received.clear();
        s_DestroyOnMessage = nullptr;
        MessageRegistry& registry = GetMessageRegistry();
        // The handlers sit on Transform, which the entities here carry, so both the system's
        // entity and the ones hit are heard. The collision message carries an entity as its
        // argument and the trigger message carries none.
        registry.RegisterHandler(Transform::GetClassTypeInfo(), kParticleCollisionMessage, &Record,
                                 &Entity::s_TypeInfo);
        registry.RegisterHandler(Transform::GetClassTypeInfo(), kParticleTriggerMessage, &Record, nullptr);
        registry.BuildHandlerBits();
        systemEntity = MakeEntity();
        system = MakeSystem(systemEntity);
        system->collision->enabled = true;
        system->collision->recordCollisionEvents = true;
        system->particles->SetCollisionEventRecording(true);
    }
    void AddEvents(const Component& hit, int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            system->particles->collisionEvents.PushBack(
                {Vector3(float(i), 0, 0), Vector3(0, 1, 0), Vector3(0, -1, 0), 77 + i, hit.GetInstanceId()});
        // Sorting brings the events of one object together, even when several calls added them in
        // another order.
        system->particles->SortCollisionEvents();
    }
    std::vector<Received> CollisionMessages() const
    {
        std::vector<Received> out;
        for (const Received& r : s_Received)
            if (r.messageId == kParticleCollisionMessage.id)
                out.push_back(r);
        return out;
    }

    Entity* systemEntity = nullptr;
    ParticleSystem* system = nullptr;
};

} // namespace

TEST_F(ParticleEventDeliveryTest, EachObjectHitGetsOnePairInIdOrderUnderActivationModeOne)
{
    Entity* a = MakeEntity();
    Entity* b = MakeEntity();
    Transform* ta = a->GetComponent<Transform>();
    Transform* tb = b->GetComponent<Transform>();
    AddEvents(*tb, 2);
    AddEvents(*ta, 3);
    // Delivery follows instance ids, not the order of adding, so the test works out which object
    // comes first instead of relying on creation order.
    const bool aFirst = ta->GetInstanceId() < tb->GetInstanceId();
    Entity* first = aFirst ? a : b;
    Entity* second = aFirst ? b : a;

    EXPECT_TRUE(system->DeliverEvents());
    const std::vector<Received> got = CollisionMessages();
    // Five events on two objects make four messages: for each object, one to the system's entity
    // naming the object, then one to the object naming the system's entity.
    ASSERT_EQ(got.size(), 4u);
    const int32_t own = systemEntity->GetInstanceId();
    EXPECT_EQ(got[0].receiverEntity, own);
    EXPECT_EQ(got[0].argumentEntity, first->GetInstanceId());
    EXPECT_EQ(got[1].receiverEntity, first->GetInstanceId());
    EXPECT_EQ(got[1].argumentEntity, own);
    EXPECT_EQ(got[2].argumentEntity, second->GetInstanceId());
    EXPECT_EQ(got[3].receiverEntity, second->GetInstanceId());
    for (const Received& r : got)
        EXPECT_EQ(r.activationMode, 1);

    // The script copy: the entity's own events only, at most the maximum, 40 bytes each.
    ParticleCollisionScriptRecord records[4] = {};
    // Three events belong to a, so a maximum of 2 cuts the copy short and the later call with 4
    // returns all 3.
    EXPECT_EQ(GetCollisionEvents(*system->particles, a->GetInstanceId(), records, 2), 2);
    EXPECT_EQ(records[0].colliderId, 77);
    EXPECT_EQ(records[1].colliderId, 78);
    EXPECT_EQ(GetCollisionEvents(*system->particles, a->GetInstanceId(), records, 4), 3);
    EXPECT_EQ(GetCollisionEvents(*system->particles, b->GetInstanceId(), records, 4), 2);
    EXPECT_EQ(GetCollisionEvents(*system->particles, own, records, 4), 0);
}

TEST_F(ParticleEventDeliveryTest, AnObjectGoneBeforeTheDeliveryGetsNoMessage)
{
    Entity* a = MakeEntity();
    Entity* gone = MakeEntity();
    AddEvents(*a->GetComponent<Transform>(), 1);
    AddEvents(*gone->GetComponent<Transform>(), 2);
    m_Entities.erase(std::find(m_Entities.begin(), m_Entities.end(), gone));
    DestroyEntityWithComponents(gone);

    system->DeliverEvents();
    const std::vector<Received> got = CollisionMessages();
    // Only the pair for a is left; the two events on the destroyed entity produce nothing, not
    // even a message to the system.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].argumentEntity, a->GetInstanceId());
    ParticleCollisionScriptRecord records[2];
    EXPECT_EQ(GetCollisionEvents(*system->particles, a->GetInstanceId(), records, 2), 1);
}

TEST_F(ParticleEventDeliveryTest, AScriptDestroyingTheSystemEndsTheDelivery)
{
    Entity* a = MakeEntity();
    Entity* b = MakeEntity();
    AddEvents(*a->GetComponent<Transform>(), 2);
    AddEvents(*b->GetComponent<Transform>(), 2);
    // The handler will destroy this entity, so it must leave the fixture's list first or the
    // teardown would meet a dangling pointer.
    m_Entities.erase(std::find(m_Entities.begin(), m_Entities.end(), systemEntity));
    s_DestroyOnMessage = systemEntity;
    // The update's end stops at the delivery: nothing of the system is read after it.
    system->FinishUpdate(0);
    // Undisturbed, two objects would give four messages. The first goes to the system's own
    // entity, whose destruction stops the other three.
    EXPECT_EQ(CollisionMessages().size(), 1u);
}

TEST_F(ParticleEventDeliveryTest, TheTriggerMessageGoesToTheSystemAndTheListsAreClearedAfterIt)
{
    system->trigger->enabled = true;
    ParticleArrays& a = *system->particles;
    a.Reserve(8);
    a.Resize(3);
    for (uint32_t i = 0; i < 3; ++i)
    {
        // The ages become 50, 100 and 150, so the last particle is the oldest when the lists are
        // delivered.
        a.age[i] = 50.0f * float(i + 1);
        a.positionX[i] = float(i);
    }
    // Index 7 was listed in an earlier sub-step; the particle has gone since.
    for (int32_t index : {2, 7, 0})
        a.triggerLists[2].PushBack(index);
    ScriptParticle out[3];
    EXPECT_EQ(GetTriggerParticles(a, 2, out, 3), 2) << "the listed index past the particles is left out";
    EXPECT_EQ(GetTriggerParticles(a, 2, out, 1), 1);

    EXPECT_TRUE(system->DeliverEvents());
    ASSERT_EQ(s_Received.size(), 1u);
    EXPECT_EQ(s_Received[0].messageId, kParticleTriggerMessage.id);
    EXPECT_EQ(s_Received[0].receiverEntity, systemEntity->GetInstanceId());
    // The list is empty once the message has gone out, so the script copy is only available until
    // then.
    EXPECT_EQ(GetTriggerParticles(a, 2, out, 3), 0);
    EXPECT_EQ(a.age[0], 50.0f);
    // The age of 150 is brought to the limit by the delivery, while the 50 of the other listed
    // particle stays as it was.
    EXPECT_EQ(a.age[2], kTriggerDeliveryAgeLimit);
}
