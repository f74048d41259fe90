/*
 * Gives the transform tests a running object system, builders for entities, and recorders for
 * messages and memory requests. SetUp starts the system and registers classes, then builds the
 * tables, hooks and handlers on top of them; TearDown takes it down after destroying the entities
 * that MakeNode logged. A handled message goes through Handle, which runs the test's hook and then
 * appends to the list behind Received(), where tests read it directly or through ChangedPayloads.
 * The list, the hook and the allocation counts are function-local statics that outlive a test, so
 * SetUp or a new counter resets them.
 */
#pragma once

#include "resources/objects/ObjectDestruction.h"
#include "core/memory/Allocation.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/transform/Transform.h"
#include "scene/transform/TransformChangeQueue.h"
#include "TransformTreeCheck.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A component that handles the transform messages and records what it got.
class TransformListener : public Component
{
    GANNET_CLASS(TransformListener, Component)
public:
    using Component::Component;
};

// One received message.
struct ReceivedMessage
{
    Entity* entity;
    int32_t messageId;
    uint32_t payload;
    const TypeInfo* argumentType;
    uintptr_t extra;
    bool operator==(const ReceivedMessage&) const = default;
};

// A static inside an inline function is one object for the whole program, so the handler and the
// tests share this list whichever source file they are in.
inline std::vector<ReceivedMessage>& Received()
{
    static std::vector<ReceivedMessage> received;
    return received;
}

// Run by the handler before it records, for tests that act inside a handler.
inline std::function<void(TransformListener*, uint32_t)>& OnTransformChanged()
{
    // Starts empty, and calling an empty std::function throws, so Handle tests it before the call.
    static std::function<void(TransformListener*, uint32_t)> hook;
    return hook;
}

constexpr int32_t kTransformListenerId = 330;

// Counts requests by memory category while installed.
struct AllocationCounter
{
    // Zeroes the counts before installing the observer, so they cover only requests made after
    // this line. Declare the counter after the setup that should not count. The counts are static,
    // so a second counter would reset those of the first.
    AllocationCounter()
    {
        Counts().assign(128, 0);
        SetAllocationObserver(&Observe);
    }
    ~AllocationCounter() { SetAllocationObserver(nullptr); }
    // Has no range check: the category must be below 128.
    int operator[](MemoryCategory category) const { return Counts()[size_t(category)]; }
    static std::vector<int>& Counts()
    {
        static std::vector<int> counts(128, 0);
        return counts;
    }
    static void Observe(uint32_t, MemoryCategory category)
    {
        // Larger categories are dropped, as writing them would run past the end of the vector.
        if (uint32_t(category) < 128)
            ++Counts()[size_t(category)];
    }
};

// A fresh object system with entities, transforms and the listener registered,
// handlers for the four transform messages, and the class hooks run (which make
// the change queue and register the has-changed system).
class TransformFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterAnchoredTransformClass();
        RegisterClass<TransformListener>({kTransformListenerId, "TransformListener"});
        // Derived fixtures add their classes here, before the id tables are built and the init
        // hooks run.
        RegisterMoreClasses();
        RegisterBuiltinType(*GetTypeRegistry(), kFirstBuiltinClassId, &s_IntType, "int", "");
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        // The list holds pointers so that the handler is registered for the global descriptors and
        // not for copies. One function serves them all and tells them apart by id.
        for (MessageDescriptor* message : {&kTransformChangedMessage, &kParentChangedMessage,
                                           &kChildrenChangedMessage, &kBeforeParentChangeMessage, &kRectChangedMessage})
            GetMessageRegistry().RegisterHandler(TransformListener::GetClassTypeInfo(), *message, &Handle, nullptr);
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        Received().clear();
        OnTransformChanged() = nullptr;
    }
    void TearDown() override
    {
        // Cleared before the entities go, since a hook may hold references to locals of the
        // finished test and destruction may send messages.
        OnTransformChanged() = nullptr;
        for (Entity* entity : m_Entities)
        {
            // A test may have destroyed the entity already, so the pointer is only compared, never
            // followed, until its saved id proves it live. If an address was reused, the map holds
            // the newer id and the second pass finds that id gone.
            if (FindLiveObject(m_Ids[entity]) == entity)
                DestroyEntityWithComponents(entity);
        }
        GetTypeRegistry()->CallCleanupHooks();
        GetMessageRegistry().Clear();
        ShutdownObjectSystem();
    }

    virtual void RegisterMoreClasses() {}

    static void Handle(SceneObject* component, int32_t messageId, MessageData* data)
    {
        auto* listener = static_cast<TransformListener*>(component);
        // The hook runs before the record is added, so messages sent from inside the hook are
        // listed ahead of the one that caused them. The listener is used again afterwards, so a
        // hook must not destroy it.
        if (messageId == kTransformChangedMessage.id && OnTransformChanged())
            OnTransformChanged()(listener, uint32_t(data->value));
        Received().push_back({listener->GetEntity(), messageId, uint32_t(data->value), data->type, data->extra});
    }

    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // An entity with a transform (and a listener when asked), appended under the parent.
    Entity* MakeNode(Entity* parent = nullptr, bool listening = false)
    {
        // The listener is added before the append, so messages the append sends to this entity are
        // recorded too. Clear Received() to look only at later ones.
        Entity* entity = Make<Entity>();
        entity->AddComponent(Make<Transform>());
        if (listening)
            entity->AddComponent(Make<TransformListener>());
        if (parent)
            TransformOf(parent)->AppendChild(TransformOf(entity));
        m_Entities.push_back(entity);
        m_Ids[entity] = entity->GetInstanceId();
        return entity;
    }
    static Transform* TransformOf(Entity* entity) { return static_cast<Transform*>(entity->GetTransform()); }

    // The transform-changed payloads received, by entity, in order.
    static std::vector<std::pair<Entity*, uint32_t>> ChangedPayloads()
    {
        std::vector<std::pair<Entity*, uint32_t>> out;
        for (const ReceivedMessage& m : Received())
        {
            if (m.messageId == kTransformChangedMessage.id)
                out.push_back({m.entity, m.payload});
        }
        return out;
    }

    inline static TypeInfo s_IntType{};
    std::vector<Entity*> m_Entities;
    std::map<Entity*, InstanceId> m_Ids;
};

inline void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f)
{
    // The tolerance is absolute and per component. A NaN fails, because its difference compares
    // false with the tolerance.
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

inline void ExpectNear(const Matrix4x4& a, const Matrix4x4& b, float tolerance = 1e-4f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

inline bool IsFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
