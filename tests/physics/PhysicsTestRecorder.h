/*
 * Collects physics messages in one process-wide list so that tests can check which entity got
 * which message and in what order. RecorderComponent registers a single static handler for eight
 * messages, and that handler appends to the list. RecordingBodyTest registers the class and its
 * handlers through the base fixture's hooks, empties the list in SetUp, and offers a helper to
 * attach recorders and two to query the list.
 */
#pragma once

#include "BodyTestSupport.h"
#include "physics/PhysicsContacts.h"
#include "physics/PrimitiveColliders.h"

#include <string>
#include <vector>

constexpr int32_t kRecorderClassId = 9905;

// One message a recorder received: its entity, the message, the argument and,
// for collisions, what the receiver's script collision object would say.
struct RecordedMessage
{
    Entity* entity = nullptr;
    std::string message;
    // Zero when the message came with no data. For the three collision messages it holds the
    // address of a CollisionRecord, which Record decodes while handling the message.
    uintptr_t value = 0;
    ScriptCollision collision;
    std::vector<ScriptContactPoint> contacts;
};

inline std::vector<RecordedMessage>& RecordedMessages()
{
    static std::vector<RecordedMessage> messages;
    return messages;
}

// Gives its entity the mask it is told and records the physics messages.
class RecorderComponent : public MaskComponent
{
    GANNET_CLASS(RecorderComponent, MaskComponent)
public:
    using MaskComponent::MaskComponent;

    static void Record(SceneObject* component, int32_t id, MessageData* data)
    {
        RecordedMessage r;
        r.entity = static_cast<Component*>(component)->GetEntity();
        r.message = GetMessageRegistry().GetMessageName(id);
        r.value = data ? data->value : 0;
        if (id == kCollisionBeganMessage.id || id == kCollisionEndedMessage.id ||
            id == kCollisionPersistedMessage.id)
        {
            const auto* record = reinterpret_cast<const CollisionRecord*>(r.value);
            // Sized before the call, because BuildScriptCollision gets only a bare pointer to the
            // first contact and so cannot grow the vector.
            r.contacts.resize(record->contacts.size());
            BuildScriptCollision(*record, r.collision, r.contacts.data());
        }
        RecordedMessages().push_back(r);
        auto* self = static_cast<RecorderComponent*>(component);
        // Runs after the push, so a test's callback already finds its own message at the end of
        // the list.
        if (self->onMessage)
            self->onMessage(*self, id);
    }
    static void RegisterHandlers()
    {
        for (const MessageDescriptor* m :
             {&kCollisionBeganMessage, &kCollisionPersistedMessage, &kCollisionEndedMessage, &kTriggerEnteredMessage,
              &kTriggerRemainedMessage, &kTriggerLeftMessage, &kJointBrokenMessage, &kBodyVelocityMessage})
            GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), *m, &Record, nullptr);
    }

    void (*onMessage)(RecorderComponent& self, int32_t id) = nullptr;
};

// The body test with recorders registered.
class RecordingBodyTest : public BodyTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass<RecorderComponent>({kRecorderClassId, "RecorderComponent"});
        RegisterTestClasses();
    }
    void RegisterMoreHandlers() override { RecorderComponent::RegisterHandlers(); }
    virtual void RegisterTestClasses() {}
    void SetUp() override
    {
        BodyTest::SetUp();
        // The list is a function-local static and outlives a test; entries left by an earlier one
        // would falsify the counts.
        RecordedMessages().clear();
    }
    RecorderComponent* Record(Entity* entity, uint32_t mask = 0)
    {
        auto* recorder = Add<RecorderComponent>(entity);
        recorder->mask = mask;
        // Follows the assignment above, so that the entity's update sees the new mask.
        entity->UpdateMessageMask();
        return recorder;
    }
    // A null entity selects the messages of every entity, in order of arrival.
    static std::vector<std::string> Names(Entity* only = nullptr)
    {
        std::vector<std::string> out;
        for (const RecordedMessage& r : RecordedMessages())
            if (!only || r.entity == only)
                out.push_back(r.message);
        return out;
    }
    static int Count(Entity* entity, const char* message)
    {
        int n = 0;
        for (const RecordedMessage& r : RecordedMessages())
            n += r.entity == entity && r.message == message;
        return n;
    }
};
