/*
 * Checks that a renderer learns of moves of its entity's transform through the transform's
 * listener list, with the two added, removed, destroyed and woken in several orders. HearsMove is
 * the central step: it settles the renderer, moves a transform and reads IsTransformChanged.
 * Components that handle the change message are followed separately, through payloads that
 * ChangedPayloads returns and Received().clear() drops. A test that counts messages has to clear
 * them just before the move it counts.
 */
#include "RendererSupport.h"

namespace
{

class RendererTransformListenerTest : public RendererFixture
{
protected:
    // Clears the renderer's marks, moves the transform, and answers whether the renderer heard it.
    static bool HearsMove(TestRenderer* renderer, Transform* transform)
    {
        // Both steps come before the move so that a mark left by an earlier change is gone by
        // then.
        FlushActiveRenderers(true);
        renderer->GetWorldAABB();
        // A mark that outlives the clearing would make the last check succeed without the move
        // being heard, so it counts as a failure.
        if (renderer->IsTransformChanged())
            return false;
        transform->SetLocalPosition(transform->GetLocalPosition() + Vector3(1, 0, 0));
        return renderer->IsTransformChanged();
    }
    static uint32_t IndexOf(Entity* entity, Component* component)
    {
        return uint32_t(entity->IndexOfComponent(component));
    }
};

TEST_F(RendererTransformListenerTest, ARendererHearsItsOwnAndItsAncestorsMovesAndHandlersStillGetTheMessage)
{
    TestRenderer* renderer = MakeRenderer();
    Entity* entity = renderer->GetEntity();
    EXPECT_TRUE(HearsMove(renderer, TransformOf(entity)));
    // No message goes out for an entity whose only listener is the renderer.
    EXPECT_TRUE(ChangedPayloads().empty());

    Entity* parent = MakeNode();
    TransformOf(parent)->AppendChild(TransformOf(entity));
    // The parent moves and the child's renderer is asked, which shows that a change reaches
    // listeners further down the hierarchy.
    EXPECT_TRUE(HearsMove(renderer, TransformOf(parent)));

    // A component that handles the message keeps getting it, once per change.
    entity->AddComponent(Make<TransformListener>());
    Received().clear();
    EXPECT_TRUE(HearsMove(renderer, TransformOf(entity)));
    ASSERT_EQ(ChangedPayloads().size(), 1u);
    EXPECT_EQ(ChangedPayloads()[0].first, entity);
    ExpectNear(renderer->GetWorldAABB().m_Center, TransformOf(entity)->GetWorldPosition());
}

TEST_F(RendererTransformListenerTest, RemovingOrDestroyingTheRendererFirstLeavesTheTransformWorking)
{
    TestRenderer* removed = MakeRenderer();
    Entity* entity = removed->GetEntity();
    entity->AddComponent(Make<TransformListener>());
    // With two renderers on one entity the transform has two listeners, so taking out the first
    // has to leave the second one linked.
    TestRenderer* destroyed = Make<TestRenderer>();
    entity->AddComponent(destroyed);
    Transform* transform = TransformOf(entity);

    entity->RemoveComponentAtIndex(IndexOf(entity, removed));
    FlushActiveRenderers(true);
    // Clears the removed renderer's mark, so that one seen after the move to (0, 3, 0) could come
    // from that move alone.
    removed->GetWorldAABB();
    transform->SetLocalPosition(Vector3(0, 3, 0));
    EXPECT_FALSE(removed->IsTransformChanged()) << "a renderer off its entity keeps its pose";
    DestroySceneObject(removed);
    DestroySceneObject(destroyed);
    // An empty list is null. The TransformListener component is still on the entity here, so the
    // message reaches it by a route other than this list.
    EXPECT_EQ(transform->GetChangeListeners(), nullptr);
    Received().clear();
    transform->SetLocalPosition(Vector3(0, 7, 0));
    EXPECT_EQ(ChangedPayloads().size(), 1u) << "the other component keeps the message";
}

TEST_F(RendererTransformListenerTest, ATransformDestroyedFirstFreesTheRendererAndAReplacementIsHeard)
{
    TestRenderer* renderer = MakeRenderer();
    Entity* entity = renderer->GetEntity();
    Transform* old = TransformOf(entity);
    // The component comes back alive, which lets the test destroy the transform itself while the
    // renderer stays on the entity.
    Component* taken = entity->TakeComponentAtIndex(IndexOf(entity, old));
    ASSERT_EQ(taken, old);
    DestroySceneObject(old);

    // The renderer, left without a transform, takes the replacement's changes.
    Transform* replacement = Make<Transform>();
    entity->AddComponent(replacement);
    ASSERT_EQ(TransformOf(entity), replacement);
    EXPECT_TRUE(HearsMove(renderer, replacement));

    // And the renderer destroyed after the entity's transform went leaves nothing behind.
    entity->RemoveComponentAtIndex(IndexOf(entity, replacement));
    // The order matters: the renderer goes last, when there is no transform left for it to unlink
    // from.
    DestroySceneObject(replacement);
    DestroySceneObject(renderer);
}

TEST_F(RendererTransformListenerTest, ARendererAddedAfterTheTransformChangedHearsTheNextChange)
{
    Entity* entity = MakeNode();
    Transform* transform = TransformOf(entity);
    transform->SetLocalPosition(Vector3(3, 0, 0));
    // This move happens silently and before the renderer exists, so the first box has to be
    // computed from the current pose: x is 4, then 5 after HearsMove adds 1.
    transform->SetLocalPositionNoNotify(Vector3(4, 0, 0));
    TestRenderer* renderer = MakeRenderer(false);
    entity->AddComponent(renderer);
    ExpectNear(renderer->GetWorldAABB().m_Center, Vector3(4, 0, 0));
    EXPECT_TRUE(HearsMove(renderer, transform));
    ExpectNear(renderer->GetWorldAABB().m_Center, Vector3(5, 0, 0));
}

TEST_F(RendererTransformListenerTest, LoadedObjectsListenWhicheverWakesFirst)
{
    // As a load leaves them: components linked without waking, then each woken.
    for (bool transformFirst : {true, false})
    {
        SCOPED_TRACE(transformFirst ? "transform wakes first" : "renderer wakes first");
        Entity* entity = Make<Entity>();
        m_Entities.push_back(entity);
        m_Ids[entity] = entity->GetInstanceId();
        Transform* transform = Make<Transform>();
        TestRenderer* renderer = MakeRenderer(false);
        entity->AddComponentRaw(transform);
        entity->AddComponentRaw(renderer);
        entity->WakeAfterLoad(3);
        // Exactly one of the two conditions holds, so the transform wakes once per pass, either
        // before or after the renderer.
        if (transformFirst)
            transform->WakeAfterLoad(3);
        renderer->WakeAfterLoad(3);
        if (!transformFirst)
            transform->WakeAfterLoad(3);
        EXPECT_EQ(transform->GetChangeListeners() != nullptr, true);
        EXPECT_TRUE(HearsMove(renderer, transform));
    }
}

} // namespace
