/*
 * Gives the canvas tests a fresh object world for each test and short helpers to fill it. A test
 * builds its tree from the top: MakeNode creates an active entity under a parent that already
 * exists, then Add, AddCanvas or AddImage attaches components to it. Entities and loose objects
 * such as meshes and materials are recorded as they are made, and TearDown destroys them before
 * the world itself goes.
 */
#pragma once

// An object system with every class of the class table, the canvas classes
// and their message handlers, and helpers that build small UI trees.

#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "support/CanvasWorldSetUp.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/CanvasElementRenderer.h"
#include "ui/canvas/CanvasManager.h"

#include <gtest/gtest.h>

#include <vector>

class CanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shuts down any object system already up, so that SetUpCanvasWorld builds its own from
        // nothing.
        ShutdownObjectSystem();
        SetUpCanvasWorld();
    }
    void TearDown() override
    {
        // Entities go before the loose objects, because their components refer to those meshes and
        // materials.
        for (Entity* entity : m_Entities)
            DestroyEntityWithComponents(entity);
        m_Entities.clear();
        for (SceneObject* object : m_Loose)
            DestroySceneObject(object);
        m_Loose.clear();
        TearDownCanvasWorld();
    }

    // Only creates the object. The caller still has to reset it and see that it gets destroyed.
    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    template <class T> T* MakeLoose()
    {
        T* object = Make<T>();
        object->Reset();
        object->WakeAfterLoad(4);
        // From here TearDown destroys the object. A test that destroys it earlier must first take
        // it out of m_Loose, or it would be destroyed twice.
        m_Loose.push_back(object);
        return object;
    }
    // An active entity with a transform under the parent (a root without one).
    Entity* MakeNode(const char* name, Entity* parent = nullptr, bool anchored = true)
    {
        Entity* entity = Make<Entity>();
        entity->SetName(name);
        Transform* transform = anchored ? static_cast<Transform*>(Make<AnchoredTransform>()) : Make<Transform>();
        transform->Reset();
        entity->AddComponent(transform);
        if (parent)
            transform->SetParent(static_cast<Transform*>(parent->GetTransform()), 0);
        // Inserted at the front so that TearDown meets children before their parents: a root
        // followed by a child gives the list child, root.
        m_Entities.insert(m_Entities.begin(), entity);
        // Activated last, with the transform and parent in place, so components added later join
        // an entity that is already active in its tree.
        entity->Activate();
        return entity;
    }
    // The component is not recorded in m_Loose, since it is destroyed together with its entity.
    template <class T> T* Add(Entity* entity)
    {
        T* component = Make<T>();
        component->Reset();
        entity->AddComponent(component);
        return component;
    }
    Canvas* AddCanvas(Entity* entity) { return Add<Canvas>(entity); }
    // A quad mesh of the given corners, one section of 4 vertices and 6 indices
    // per entry of sections.
    Mesh* MakeQuadMesh(float x0, float y0, float x1, float y1, int sections = 1, float z = 0.0f)
    {
        Mesh* mesh = MakeLoose<Mesh>();
        mesh->SetName("quad");
        std::vector<Vector3> p;
        std::vector<std::vector<uint16_t>> lists;
        for (int s = 0; s < sections; ++s)
        {
            // The first vertex of this section. Section 1 starts at 4, so its indices are 4, 5, 6
            // and 6, 5, 7: two triangles sharing a diagonal. All sections cover the same corners.
            const uint16_t b = uint16_t(p.size());
            p.push_back({x0, y0, z});
            p.push_back({x1, y0, z});
            p.push_back({x0, y1, z});
            p.push_back({x1, y1, z});
            lists.push_back({b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)});
        }
        mesh->SetVertices(p.data(), uint32_t(p.size()));
        // The sections have to exist before the loop below can give each one its indices.
        mesh->SetSectionCount(uint32_t(sections), false);
        for (int s = 0; s < sections; ++s)
            EXPECT_TRUE(mesh->SetSectionIndicesFromUInt16(lists[size_t(s)].data(), 6, uint32_t(s), kTopologyTriangles,
                                                           false));
        // The box takes a centre and half sizes: corners (0, 0) and (10, 10) give (5, 5) for both.
        // The corners must be passed lower first, or the half sizes turn negative.
        mesh->SetBounds(AABB(Vector3((x0 + x1) / 2, (y0 + y1) / 2, z), Vector3((x1 - x0) / 2, (y1 - y0) / 2, 0)));
        return mesh;
    }
    Material* MakeMaterial()
    {
        return MakeLoose<Material>();
    }
    // An image element: the mesh, one material per section.
    CanvasElementRenderer* AddImage(Entity* entity, Mesh* mesh, Material* material)
    {
        auto* element = Add<CanvasElementRenderer>(entity);
        element->SetMesh(mesh);
        // The count comes from the mesh, so the mesh needs its sections before this call. The same
        // material then fills each place.
        element->SetMaterialCount(int32_t(mesh->GetSectionCount()));
        for (int32_t i = 0; i < int32_t(mesh->GetSectionCount()); ++i)
            element->SetMaterial(material, i);
        return element;
    }

    std::vector<Entity*> m_Entities;
    std::vector<SceneObject*> m_Loose;
};
