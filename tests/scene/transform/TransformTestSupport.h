#pragma once

#include "app/objects/ObjectDestruction.h"
#include "core/memory/Allocation.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/transform/Transform.h"
#include "scene/transform/TransformChangeQueue.h"
#include "types/TypeRegistry.h"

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

inline std::vector<ReceivedMessage>& Received()
{
    static std::vector<ReceivedMessage> received;
    return received;
}

// Run by the handler before it records, for tests that act inside a handler.
inline std::function<void(TransformListener*, uint32_t)>& OnTransformChanged()
{
    static std::function<void(TransformListener*, uint32_t)> hook;
    return hook;
}

constexpr int32_t kTransformListenerId = 330;

// Counts requests by memory category while installed.
struct AllocationCounter
{
    AllocationCounter()
    {
        Counts().assign(128, 0);
        SetAllocationObserver(&Observe);
    }
    ~AllocationCounter() { SetAllocationObserver(nullptr); }
    int operator[](MemoryCategory category) const { return Counts()[size_t(category)]; }
    static std::vector<int>& Counts()
    {
        static std::vector<int> counts(128, 0);
        return counts;
    }
    static void Observe(uint32_t, MemoryCategory category)
    {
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
        RegisterBuiltinType(*GetTypeRegistry(), kFirstBuiltinClassId, &s_IntType, "int", "");
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        for (MessageDescriptor* message : {&kTransformChangedMessage, &kParentChangedMessage,
                                           &kChildrenChangedMessage, &kBeforeParentChangeMessage})
            GetMessageRegistry().RegisterHandler(TransformListener::GetClassTypeInfo(), *message, &Handle, nullptr);
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        Received().clear();
        OnTransformChanged() = nullptr;
    }
    void TearDown() override
    {
        OnTransformChanged() = nullptr;
        for (Entity* entity : m_Entities)
        {
            if (FindLiveObject(m_Ids[entity]) == entity)
                DestroyEntityWithComponents(entity);
        }
        GetTypeRegistry()->CallCleanupHooks();
        GetMessageRegistry().Clear();
        ShutdownObjectSystem();
    }

    static void Handle(SceneObject* component, int32_t messageId, MessageData* data)
    {
        auto* listener = static_cast<TransformListener*>(component);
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

// Checks every invariant of the tree of a hierarchy: the chain from slot 0 is the
// pre-order of the children arrays and covers size[0] slots, subtree sizes add up,
// parent indices name the parent transforms' slots, transforms are bound to their
// slots, and the free chain holds exactly the unused slots. Empty when sound.
inline std::string CheckTreeConsistency(const TransformTree& tree)
{
    std::vector<Transform*> order;
    std::function<void(Transform*)> walk = [&](Transform* t)
    {
        order.push_back(t);
        for (int32_t i = 0; i < t->GetChildCount(); ++i)
            walk(t->GetChildTransform(i));
    };
    Transform* root = tree.transforms[0];
    if (!root || root->GetParentTransform())
        return "slot 0 does not hold a root";
    walk(root);
    const int32_t used = tree.subtreeSize[0];
    if (int32_t(order.size()) != used)
        return "size[0] is not the hierarchy's count";
    std::vector<char> seen(size_t(tree.capacity), 0);
    int32_t slot = 0;
    int32_t previous = -1;
    for (int32_t k = 0; k < used; ++k)
    {
        if (slot < 0 || slot >= tree.capacity || seen[size_t(slot)])
            return "the chain leaves the tree or meets a slot twice at position " + std::to_string(k);
        seen[size_t(slot)] = 1;
        Transform* t = order[size_t(k)];
        if (tree.transforms[slot] != t || t->GetTree() != &tree || t->GetSlot() != slot)
            return "chain position " + std::to_string(k) + " is not the pre-order transform";
        if (tree.previous[slot] != previous)
            return "previous link of slot " + std::to_string(slot);
        const Transform* parent = t->GetParentTransform();
        if (tree.parent[slot] != (parent ? parent->GetSlot() : -1))
            return "parent index of slot " + std::to_string(slot);
        int32_t size = 1;
        for (int32_t i = 0; i < t->GetChildCount(); ++i)
            size += tree.subtreeSize[t->GetChildTransform(i)->GetSlot()];
        if (tree.subtreeSize[slot] != size)
            return "subtree size of slot " + std::to_string(slot);
        previous = slot;
        slot = tree.next[slot];
    }
    if (slot != -1)
        return "the chain runs on past size[0] slots";
    int32_t free = 0;
    previous = -1;
    for (int32_t f = tree.freeHead; f != -1; f = tree.next[f])
    {
        if (f < 0 || f >= tree.capacity || seen[size_t(f)])
            return "the free chain meets a used slot or one twice";
        if (tree.previous[f] != previous)
            return "previous link of free slot " + std::to_string(f);
        seen[size_t(f)] = 1;
        previous = f;
        ++free;
    }
    if (free != tree.capacity - used)
        return "the free chain does not hold exactly the unused slots";
    return "";
}
