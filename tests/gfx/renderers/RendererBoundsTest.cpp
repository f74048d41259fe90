/*
 * Checks that the bounds query returns the box the renderer itself reports, brought up to date
 * when marked dirty, and that an entity without a renderer or a renderer with an invalid box gives
 * false and the invalid value.
 */
#include "LodTestSupport.h"

#include "gfx/renderers/RendererBounds.h"

namespace
{

using RendererWorldBoundsTest = LodFixture;

TEST_F(RendererWorldBoundsTest, BoundsAreInTheSpaceTheRendererDrawsWith)
{
    // Starts from valid values, so the checks below prove that a failing call overwrites the
    // output and doesn't just leave it alone.
    AABB out(Vector3(1, 1, 1), Vector3(1, 1, 1));
    Entity* bare = MakeNode();
    EXPECT_FALSE(GetRendererWorldBounds(*bare, out));
    EXPECT_EQ(out.m_Center, InvalidBoundsValue);
    EXPECT_EQ(out.m_Extent, InvalidBoundsValue);

    // Moved, turned and scaled: still the local bounds.
    TestRenderer* renderer = MakeRenderer();
    renderer->box = AABB(Vector3(1, 2, 3), Vector3(0.5f, 1, 2));
    Transform* transform = TransformOf(renderer->GetEntity());
    transform->SetLocalPosition(Vector3(5, -3, 2));
    transform->SetLocalRotation(EulerToQuaternion(Vector3(0.2f, 0.7f, 0.1f)));
    transform->SetLocalScale(Vector3(2, 2, 2));
    renderer->OnTransformChanged();
    ASSERT_TRUE(GetRendererWorldBounds(*renderer->GetEntity(), out));
    ExpectNear(out.m_Center, Vector3(1, 2, 3));
    ExpectNear(out.m_Extent, Vector3(0.5f, 1, 2));

    // Bounds changed since the last refresh are seen.
    renderer->box = AABB(Vector3(0, 0, 0), Vector3(4, 4, 4));
    renderer->MarkBoundsDirty();
    ASSERT_TRUE(GetRendererWorldBounds(*renderer->GetEntity(), out));
    ExpectNear(out.m_Extent, Vector3(4, 4, 4));
    // The query refreshes dirty bounds itself, so the mark is gone without any other call.
    EXPECT_FALSE(renderer->IsBoundsDirty());

    renderer->box = AABB::Invalid();
    renderer->MarkBoundsDirty();
    EXPECT_FALSE(GetRendererWorldBounds(*renderer->GetEntity(), out));
    EXPECT_EQ(out.m_Extent, InvalidBoundsValue);
}

} // namespace
