/*
 * Sets up and takes down the object system around each wind test and builds the sources the tests
 * work with. Make creates an object, MakeEntity ties components to a transform and activates them,
 * and MakeSource combines the two. The fixture's two vectors own what was made, and TearDown
 * empties them before it dismantles the systems those objects rely on.
 */
#pragma once

// Every class registered and numbered with its hooks run, the message
// registry built, the shader property names, and the wind manager made for
// each test; entities with a transform made by the test and destroyed after it.
#include "../../object/serialize/BinaryTestSupport.h"
#include "support/LayoutTreeRead.h"

#include "app/FrameHooks.h"
#include "core/memory/FixedSizePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "terrain/TerrainAsset.h"
#include "terrain/wind/RendererWindDriver.h"
#include "terrain/wind/VegetationWindAsset.h"
#include "terrain/wind/WindManager.h"
#include "terrain/wind/WindSource.h"

#include <gtest/gtest.h>

#include <vector>

class WindTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears whatever an earlier test in the process may have left, so that setup starts from
        // an empty object system.
        ShutdownObjectSystem();
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterBuiltinFieldConverters();
        RegisterAllTypes();
        // Registers the terrain module by hand just when the types so far lack the wind driver,
        // which avoids registering its classes twice.
        if (!FindTypeById(kRendererWindDriverClassId))
            RegisterModule_Terrain();
        RegisterMoreClasses();
        // The order from here matters: the id tables need the complete set of classes, and the
        // handler bits are built after the class hooks have installed their message handlers.
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        // TearDown does not remove the property names, so a later test can find them already
        // there.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        CreateWindManager();
    }
    void TearDown() override
    {
        // Entities go first, with their components, while the wind manager, the source list and
        // the class hooks still exist.
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        entities.clear();
        for (SceneObject* object : objects)
            DestroySceneObject(object);
        objects.clear();
        DestroyWindManager();
        ActiveWindSourceList::Destroy();
        GetTypeRegistry()->CallCleanupHooks();
        GetMessageRegistry().Clear();
        UnregisterBuiltinFieldConverters();
        DestroyFormerFieldNameRegistry();
        ShutdownObjectSystem();
    }
    // Override to register test classes; it runs after the built-in ones and before the id tables
    // are built.
    virtual void RegisterMoreClasses() {}

    // Nothing tracks the result: it has to be added to an entity or handed to MakeObject's list,
    // or it outlives the test.
    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // A free object (not a component) destroyed after the test.
    template <class T> T* MakeObject()
    {
        // A component made this way must not be added to an entity as well, since TearDown would
        // then destroy it twice.
        T* object = Make<T>();
        objects.push_back(object);
        return object;
    }
    // An entity with a transform at the position, rotated, with the components, activated.
    Entity* MakeEntity(const Vector3& position, std::initializer_list<Component*> components = {},
                       const Quaternion& rotation = Quaternion::Identity())
    {
        Entity* entity = Make<Entity>();
        auto* transform = Make<Transform>();
        entity->AddComponent(transform);
        transform->SetLocalPosition(position);
        transform->SetLocalRotation(rotation);
        for (Component* component : components)
            entity->AddComponent(component);
        // Activated last, so the components wake with their transform already in place.
        entity->Activate();
        entities.push_back(entity);
        return entity;
    }
    WindSource* MakeSource(int32_t mode, const Vector3& position, float radius = 10.0f,
                           const Quaternion& rotation = Quaternion::Identity())
    {
        auto* source = Make<WindSource>();
        // Mode and radius are set before MakeEntity activates the source. The returned pointer is
        // owned by its entity and lasts as long as that does.
        source->mode = mode;
        source->radius = radius;
        MakeEntity(position, {source}, rotation);
        return source;
    }

    // A test that destroys one of these itself must erase it from the vector first.
    std::vector<Entity*> entities;
    std::vector<SceneObject*> objects;
};

// The tolerance is absolute and applies to each part. A failure is reported at these lines and not
// at the caller, so loops do well to add a SCOPED_TRACE.
inline void ExpectVector(const Vector4& v, float x, float y, float z, float w, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
    EXPECT_NEAR(v.w, w, tolerance);
}
