/*
 * Tests how an entity reports the world bounds of its renderer, including the invalid box given
 * when there is nothing to report. A small renderer with a settable local box counts its transform
 * updates, which shows whether a query recomputed the bounds or reused them. The fixture builds a
 * fresh object system for each test and takes it down afterwards.
 */
#include "object/Entity.h"
#include "gfx/renderers/base/EntityRendererBounds.h"
#include "gfx/renderers/base/Renderer.h"
#include "scene/transform/Transform.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

namespace
{

class BoxRenderer : public Renderer
{
    GANNET_CLASS(BoxRenderer, Renderer)
public:
    using Renderer::Renderer;
    void SetBox(const AABB& box)
    {
        // Without the dirty mark a later query could keep returning the bounds of the previous
        // box.
        local = box;
        MarkBoundsDirty();
    }
    int updates = 0;
    // Starts invalid, so a renderer whose box was never set has no bounds to give.
    AABB local = AABB::Invalid();

protected:
    void UpdateTransformData() override
    {
        ++updates;
        // The shift of 10 along x tells a world box from the local one: centre (0, 1, 0) becomes
        // (10, 1, 0).
        m_WorldAABB = AABB(local.m_Center + Vector3(10, 0, 0), local.m_Extent);
    }
};

class RendererBoundsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops any object system left running, so registration starts from an empty state. Base
        // classes are registered before BoxRenderer, and the id tables are built once all classes
        // are known.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterRendererClass();
        RegisterClass<BoxRenderer>({340, "BoxRenderer"});
        GetTypeRegistry()->BuildIdTables();
        entity = Make<Entity>();
        entity->AddComponentRaw(Make<Transform>());
    }
    void TearDown() override
    {
        // Each component is detached before it is destroyed, and the entity goes last, once it
        // holds none.
        while (entity->GetComponentCount())
            DestroySceneObject(entity->TakeComponentAtIndex(0));
        DestroySceneObject(entity);
        ShutdownObjectSystem();
    }
    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    Entity* entity = nullptr;
};

bool IsCanonicalInvalid(const AABB& box)
{
    return box.m_Center == InvalidBoundsValue && box.m_Extent == InvalidBoundsValue;
}

TEST_F(RendererBoundsTest, NoRendererOrNoBoundsGivesTheInvalidBox)
{
    // Starts as a valid box, so the check below passes only if the failing call overwrites it.
    AABB out(Vector3(1, 1, 1), Vector3(1, 1, 1));
    EXPECT_FALSE(GetEntityRendererBounds(*entity, out));
    EXPECT_TRUE(IsCanonicalInvalid(out));

    auto* renderer = Make<BoxRenderer>();
    entity->AddComponentRaw(renderer);
    out = AABB(Vector3(1, 1, 1), Vector3(1, 1, 1));
    EXPECT_FALSE(GetEntityRendererBounds(*entity, out)) << "a renderer without bounds";
    EXPECT_TRUE(IsCanonicalInvalid(out));
}

TEST_F(RendererBoundsTest, WorldBoundsAreRefreshedOnlyWhenDirty)
{
    auto* renderer = Make<BoxRenderer>();
    entity->AddComponentRaw(renderer);
    renderer->SetBox(AABB(Vector3(0, 1, 0), Vector3(2, 2, 2)));
    AABB out;
    ASSERT_TRUE(GetEntityRendererBounds(*entity, out));
    EXPECT_EQ(out.m_Center.x, 10.0f);
    EXPECT_EQ(out.m_Extent.y, 2.0f);
    ASSERT_TRUE(GetEntityRendererBounds(*entity, out));
    // Two queries after one SetBox cost a single update; the second uses the stored bounds.
    EXPECT_EQ(renderer->updates, 1);
}

} // namespace
