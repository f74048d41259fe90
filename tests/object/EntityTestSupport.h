#pragma once

#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "object/Asset.h"
#include "object/Behaviour.h"
#include "object/ComponentUpdateList.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/transform/Transform.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Everything a component does to it, in one log shared by all probes.
inline std::vector<std::string>& ProbeEvents()
{
    static std::vector<std::string> events;
    return events;
}

class ProbeComponent : public Component
{
    GANNET_CLASS(ProbeComponent, Component)
public:
    using Component::Component;
    uint32_t GetMessageMask() const override { return mask; }
    void SetEntityMessageMask(uint32_t m) override { entityMask = m; }
    void WakeAfterLoad(int32_t mode) override
    {
        Component::WakeAfterLoad(mode);
        wakeModes.push_back(mode);
        ProbeEvents().push_back(std::string("wake ") + label);
    }
    void WillBeRemoved() override { ++removedNotices; }
    void Deactivate(int32_t mode) override
    {
        deactivateModes.push_back(mode);
        if (onDeactivate)
            onDeactivate(this);
    }

    const char* label = "";
    uint32_t mask = 0;
    uint32_t entityMask = 0;
    int removedNotices = 0;
    std::vector<int32_t> wakeModes;
    std::vector<int32_t> deactivateModes;
    void (*onDeactivate)(ProbeComponent*) = nullptr;
};

class DerivedProbeComponent : public ProbeComponent
{
    GANNET_CLASS(DerivedProbeComponent, ProbeComponent)
public:
    using ProbeComponent::ProbeComponent;
};

class ProbeBehaviour : public Behaviour
{
    GANNET_CLASS(ProbeBehaviour, Behaviour)
public:
    using Behaviour::Behaviour;
    void AttachToUpdater() override { ++attaches; }
    void DetachFromUpdater() override { ++detaches; }
    int attaches = 0;
    int detaches = 0;
};

class ProbeTexture : public Asset
{
    GANNET_CLASS(ProbeTexture, Asset)
public:
    using Asset::Asset;
};

constexpr int32_t kProbeComponentId = 310;
constexpr int32_t kDerivedProbeComponentId = 311;
constexpr int32_t kProbeBehaviourId = 312;
constexpr int32_t kProbeTextureId = 313;

// A fresh object system with the object model's classes, the transforms and
// the probes registered, message ids given and the class hooks run. Tests that
// register handlers do so, then call BuildBits.
class EntityFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterAssetClass();
        RegisterEntityClass();
        RegisterBehaviourClass();
        RegisterTransformClass();
        RegisterAnchoredTransformClass();
        RegisterClass<ProbeComponent>({kProbeComponentId, "ProbeComponent"});
        RegisterClass<DerivedProbeComponent>({kDerivedProbeComponentId, "DerivedProbeComponent"});
        RegisterClass<ProbeBehaviour>({kProbeBehaviourId, "ProbeBehaviour"});
        RegisterClass<ProbeTexture>({kProbeTextureId, "ProbeTexture"});
        RegisterMoreClasses();
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        InstallComponentCreation();
        GetTypeRegistry()->CallInitHooks();
        ProbeEvents().clear();
        if (BuildBitsAtSetUp())
            BuildBits();
    }
    void TearDown() override
    {
        for (Entity* entity : m_Entities)
            DestroyEntityWithComponents(entity);
        for (SceneObject* object : m_Objects)
            DestroySceneObject(object);
        GetTypeRegistry()->CallCleanupHooks();
        GetMessageRegistry().Clear();
        SetEntityChangedHook(nullptr);
        SetEntityDestroyHook(nullptr);
        ShutdownObjectSystem();
    }
    virtual void RegisterMoreClasses() {}
    virtual bool BuildBitsAtSetUp() const { return true; }
    void BuildBits()
    {
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
    }

    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // Destroyed with its components at the end of the test.
    Entity* MakeEntity(const char* name = "", bool withTransform = true)
    {
        Entity* entity = Make<Entity>();
        entity->SetName(name);
        if (withTransform)
            entity->AddComponent(Make<Transform>());
        m_Entities.push_back(entity);
        return entity;
    }
    // Destroyed at the end of the test unless the test did.
    template <class T> T* MakeLoose()
    {
        T* object = Make<T>();
        m_Objects.push_back(object);
        return object;
    }
    static Transform* TransformOf(Entity* entity) { return static_cast<Transform*>(entity->GetTransform()); }
    static void Parent(Entity* parent, Entity* child)
    {
        TransformOf(parent)->AppendChild(TransformOf(child));
    }

    std::vector<Entity*> m_Entities;
    std::vector<SceneObject*> m_Objects;
};
