#pragma once

// Screen and world texts on entities: a font test world (the layout tests'
// grid font and recording device, or the OpenGL device) with the message
// registry, transforms and the text classes' handlers, and a default font the
// test chooses.

#include "LayoutTestSupport.h"

#include "gfx/materials/Material.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/serialize/ReferenceRemapper.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "text/layout/ScreenText.h"
#include "text/layout/WorldText.h"

#include <map>
#include <vector>

// The ids a remap pass visits, in order.
class RecordingRemap : public ReferenceRemapFunction
{
public:
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id;
    }
    std::vector<InstanceId> seen;
};

template <class World> class TextElementWorld : public World
{
protected:
    void SetUp() override
    {
        World::SetUp();
        if (this->IsSkipped())
            return;
        // Formats cached for earlier devices are gone with them.
        VertexFormatCache::Destroy();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        Transform::InitClass();
        WorldText::InitType();
        GetMessageRegistry().BuildHandlerBits();
        s_DefaultFont = nullptr;
        SetDefaultTextFontLookup([] { return s_DefaultFont; });
    }
    void TearDown() override
    {
        if (this->IsSkipped())
            return World::TearDown();
        for (auto& [entity, id] : m_Entities)
            if (FindLiveObject(id) == entity)
                DestroyEntityWithComponents(entity);
        SetDefaultTextFontLookup(nullptr);
        s_DefaultFont = nullptr;
        Transform::CleanupClass();
        GetMessageRegistry().Clear();
        World::TearDown();
        VertexFormatCache::Destroy();
    }
    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    Entity* MakeNode(bool active = true)
    {
        Entity* entity = Make<Entity>();
        entity->AddComponent(Make<Transform>());
        if (active)
            entity->Activate();
        m_Entities[entity] = entity->GetInstanceId();
        return entity;
    }
    template <class T> T* Add(Entity* entity)
    {
        T* component = Make<T>();
        component->Reset();
        entity->AddComponent(component);
        return component;
    }
    static Transform* TransformOf(Entity* entity) { return static_cast<Transform*>(entity->GetTransform()); }
    static void SendComponentAdded(Entity* entity, Component* added)
    {
        MessageData data{Component::GetClassTypeInfo(), reinterpret_cast<uintptr_t>(added), 0};
        entity->SendMessage(kComponentAddedMessage, data);
    }
    Material* MakeMaterial()
    {
        Material* material = Make<Material>();
        material->Reset();
        return material;
    }
    // The grid font with a material of its own.
    Font* MakeGridFontWithMaterial()
    {
        Font* font = this->MakeGridFont();
        font->defaultMaterial = MakeMaterial()->GetInstanceId();
        return font;
    }

    static inline Font* s_DefaultFont = nullptr;
    std::map<Entity*, InstanceId> m_Entities;
};

using TextElementTest = TextElementWorld<LayoutTest>;
