/*
 * Checks how a renderer replaces a shared material with its own copy, and how filling draw nodes
 * counts references on a material's state when a batch delays the counting. A bare concrete
 * renderer, attached to no entity, gets material ids slot by slot and is then either asked for
 * unique copies or passed to FillNodeMaterials. References taken for a node wait in the batch
 * until it is flushed and go back when the queue is cleared, so the second test compares the
 * state's count with a value read before the first fill.
 */
#include "../../materials/MaterialFixture.h"
#include "core/containers/ReferenceBatch.h"
#include "gfx/view/DrawNode.h"
#include "object/Component.h"
#include "object/Entity.h"
#include "gfx/renderers/base/Renderer.h"
#include "gfx/renderers/base/RendererDrawNodes.h"
#include "scene/transform/Transform.h"

namespace
{

class MaterialRenderer : public Renderer
{
    GANNET_CLASS(MaterialRenderer, Renderer)
public:
    MaterialRenderer(MemoryCategory category, int32_t creationMode) : Renderer(1, category, creationMode) {}
};

class RendererMaterialTest : public MaterialTest
{
protected:
    static void RegisterRendererClasses()
    {
        RegisterMaterialClasses();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterRendererClass();
        // The test's own type comes last, after the renderer class it derives from.
        RegisterClass<MaterialRenderer>({345, "MaterialRenderer"});
    }
    void SetUp() override { SetUpMaterialsWith(&RegisterRendererClasses); }
};

TEST_F(RendererMaterialTest, UniqueMaterialIsCopiedOnceAndRaisesTheCount)
{
    auto* renderer = static_cast<MaterialRenderer*>(
        CreateObjectOfType(MaterialRenderer::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    Material* shared = MakeMaterial(PropertyShader());
    shared->SetName("Shared");
    renderer->SetMaterialCount(1);
    renderer->SetMaterialNoNotify(shared->GetInstanceId(), 0);

    Material* copy = renderer->GetUniqueMaterial(0, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, shared);
    EXPECT_EQ(renderer->GetMaterialRef(0), copy->GetInstanceId());
    EXPECT_EQ(renderer->GetUniqueMaterial(0, true), copy) << "the second call returns the same copy";

    // A slot beyond the count: the default material's copy, and the count becomes index + 1.
    Material* beyond = renderer->GetUniqueMaterial(2, true);
    ASSERT_NE(beyond, nullptr);
    EXPECT_EQ(renderer->GetMaterialCount(), 3);
    EXPECT_EQ(renderer->GetMaterialRef(2), beyond->GetInstanceId());
    // Growing from 1 slot to 3 leaves the skipped slot 1 at id 0, which names no material.
    EXPECT_EQ(renderer->GetMaterialRef(1), 0);
    DestroySceneObject(renderer);
}

TEST_F(RendererMaterialTest, AJobsBatchedMaterialReferencesCountAtTheFlushAndAFailedNodeGivesItsOwnBack)
{
    auto* renderer = static_cast<MaterialRenderer*>(
        CreateObjectOfType(MaterialRenderer::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    Material* material = MakeMaterial(PropertyShader());
    MaterialState* state = material->AcquireProperties();
    ASSERT_NE(state, nullptr);
    // The acquired reference goes back at once, so the baseline count includes nothing that the
    // test itself holds.
    state->Release();
    const int32_t before = state->GetReferenceCount();
    renderer->SetMaterialCount(2);
    renderer->SetMaterialNoNotify(material->GetInstanceId(), 0);
    renderer->SetMaterialNoNotify(material->GetInstanceId(), 1);

    DrawNodeQueue queue;
    {
        ReferenceBatch batch;
        for (int i = 0; i < 3; ++i)
        {
            DrawNode& node = queue.GetNode(queue.AppendNode());
            ASSERT_TRUE(FillNodeMaterials(*renderer, queue, node, true, &batch));
            // Set only after a successful fill: a failed node has already given back what it took
            // and must not be marked as holding anything.
            node.drawFlags |= kDrawNodeHoldsReferences;
        }
        EXPECT_EQ(state->GetReferenceCount(), before) << "nothing counted before the flush";

        // The second slot names nothing live: the node gives back the first slot's reference,
        // which the batch still holds.
        renderer->SetMaterialNoNotify(987654, 1);
        DrawNode& failed = queue.GetNode(queue.AppendNode());
        EXPECT_FALSE(FillNodeMaterials(*renderer, queue, failed, true, &batch));
        EXPECT_EQ(failed.materialCount, 0);
        // Drops the failed fourth node and keeps the three that hold references, so the later
        // Clear meets only those.
        queue.nodes.ResizeUninitialized(3);
    }
    // The batch has gone out of scope and its counts are applied: 3 nodes x 2 slots = 6. The
    // failed node's reference and its return cancel out.
    EXPECT_EQ(state->GetReferenceCount(), before + 6) << "two slots on each of three nodes";
    queue.Clear();
    EXPECT_EQ(state->GetReferenceCount(), before);

    // Once flushed, a failed node gives its reference back for real.
    renderer->SetMaterialNoNotify(material->GetInstanceId(), 1);
    {
        ReferenceBatch batch;
        DrawNode& node = queue.GetNode(queue.AppendNode());
        ASSERT_TRUE(FillNodeMaterials(*renderer, queue, node, true, &batch));
        node.drawFlags |= kDrawNodeHoldsReferences;
        batch.Flush();
        renderer->SetMaterialNoNotify(987654, 1);
        DrawNode& failed = queue.GetNode(queue.AppendNode());
        EXPECT_FALSE(FillNodeMaterials(*renderer, queue, failed, true, &batch));
        queue.nodes.ResizeUninitialized(1);
        // One good node with two slots gives 2, and the failed node adds nothing, even though the
        // batch is still in scope here.
        EXPECT_EQ(state->GetReferenceCount(), before + 2);
    }
    queue.Clear();
    EXPECT_EQ(state->GetReferenceCount(), before);
    DestroySceneObject(renderer);
}

} // namespace
