/*
 * Exercises the impostor renderer from its defaults to drawing and storage. It derives width
 * scale, height scale, yaw and world box from the transform, and follows its asset through a
 * linked listener list, so asset changes mark it dirty and the asset's destruction unlinks it.
 * Draw nodes need an asset with a material and hold their own reference to the asset's data block,
 * which lets a queued node outlive the asset. The storage test shows that a read restores the
 * reference alone and that waking the renderer resolves it.
 */
#include "ImpostorTestSupport.h"
#include "math/Quaternion.h"
#include "object/serialize/ObjectStore.h"
#include "support/LayoutTreeRead.h"

#include <cmath>

namespace
{

constexpr float kPi = 3.14159265358979f;

class ImpostorRendererTest : public ImpostorFixture
{
protected:
    // A renderer on a new entity, showing the asset.
    ImpostorRenderer* MakeImpostor(ImpostorAsset* asset)
    {
        auto* renderer = Make<ImpostorRenderer>();
        MakeNode()->AddComponent(renderer);
        if (asset)
            renderer->SetAsset(asset->GetInstanceId());
        return renderer;
    }
    // Walks the asset's circular listener list. The head is a sentinel that belongs to the asset
    // and is not counted, so a list without listeners gives 0.
    static int ListenerCount(const ImpostorAsset& asset)
    {
        int count = 0;
        const ListNode& head = asset.GetListenerList();
        for (const ListNode* node = head.next; node != &head; node = node->next)
            ++count;
        return count;
    }
    // Width 2, height 4 and base offset 1 give a local box with extents (1, 2, 1) and its centre
    // at y = 1 + 4 / 2 = 3, which the box checks rely on. A material of 0 means the asset has
    // none.
    ImpostorAsset* MakeQuadAsset(InstanceId material)
    {
        ImpostorAsset* asset = MakeAsset();
        asset->SetQuadWidth(2.0f);
        asset->SetQuadHeight(4.0f);
        asset->SetBaseOffset(1.0f);
        FillQuadOutline(*asset->GetData());
        asset->SetMaterial(material);
        return asset;
    }
};

} // namespace

TEST_F(ImpostorRendererTest, ARendererIsKindEightUnderRendererAndNeitherCastsNorReceives)
{
    const TypeInfo* type = FindTypeById(kImpostorRendererClassId);
    ASSERT_EQ(type, ImpostorRenderer::GetClassTypeInfo());
    EXPECT_EQ(type->parent, Renderer::GetClassTypeInfo());
    EXPECT_EQ(type->extraFlag, 1);
    auto* renderer = Make<ImpostorRenderer>();
    EXPECT_EQ(renderer->GetRenderableKind(), kImpostorRenderableKind);
    // The mask covers bits 6 to 8 and 14 to 17, all of which must be clear on a new renderer.
    EXPECT_EQ(renderer->GetRenderableFlags() & ((7u << 6) | (15u << 14)), 0u);
    EXPECT_FALSE(renderer->GetCastShadows());
    EXPECT_FALSE(renderer->GetReceiveShadows());
    EXPECT_EQ(renderer->GetWidthScale(), 1.0f);
    EXPECT_EQ(renderer->GetHeightScale(), 1.0f);
    EXPECT_EQ(renderer->GetYaw(), 0.0f);
    EXPECT_EQ(renderer->GetExtraParam(), 0.0f);
    EXPECT_FALSE(renderer->IsListenerLinked());
    DestroySceneObject(renderer);
}

TEST_F(ImpostorRendererTest, WorldScaleAndTheRotationAboutYGiveTheScalesYawAndWorldBox)
{
    ImpostorAsset* asset = MakeQuadAsset(0);
    // Yaw is expected in radians within one positive turn: -90 degrees becomes 270, or 1.5 pi, and
    // 450 becomes 90, or 0.5 pi. The first case has three different scales, so that a mix-up of
    // axes would show.
    const struct
    {
        Vector3 scale;
        float degrees;
        float yaw;
    } cases[] = {
        {{2, 3, 4}, 0, 0},
        {{1, 1, 1}, -90, 1.5f * kPi},
        {{1, 1, 1}, 450, 0.5f * kPi},
        {{1, 1, 1}, 180, kPi},
    };
    for (const auto& c : cases)
    {
        ImpostorRenderer* renderer = MakeImpostor(asset);
        Transform* transform = TransformOf(renderer->GetEntity());
        transform->SetLocalPosition(Vector3(5, 0, -1));
        transform->SetLocalScale(c.scale);
        transform->SetLocalRotation(EulerToQuaternion(Vector3(0, c.degrees * kPi / 180.0f, 0)));
        // Transform data and bounds have separate marks. Both are set by hand here, after the last
        // transform edit, so that the values read below reflect the new position, scale and
        // rotation.
        renderer->MarkTransformChanged();
        renderer->MarkBoundsDirty();
        const AABB world = renderer->GetWorldAABB();
        EXPECT_NEAR(renderer->GetWidthScale(), c.scale.x, 1e-5f) << c.degrees;
        EXPECT_NEAR(renderer->GetHeightScale(), c.scale.y, 1e-5f) << c.degrees;
        EXPECT_NEAR(renderer->GetYaw(), c.yaw, 1e-4f) << c.degrees;
        // Local box: centre (0, 3, 0), extents (1, 2, 1); x and z both scale by the width scale.
        ExpectNear(world.m_Extent, Vector3(c.scale.x, 2 * c.scale.y, c.scale.x));
        // For scale (2, 3, 4) the local centre height 3 becomes 9, which gives the centre (5, 9,
        // -1) and the extents (2, 6, 2). The z scale of 4 plays no part.
        ExpectNear(world.m_Center, Vector3(5, 3 * c.scale.y, -1));
        ExpectNear(renderer->GetWorldMatrix().GetPosition(), Vector3(5, 0, -1));
    }
}

TEST_F(ImpostorRendererTest, TheRendererFollowsItsAssetUntilItIsDestroyedAndRelinksOnAnother)
{
    // One live object serves as material for both assets, so moving a renderer between them does
    // not change whether it has one.
    const InstanceId material = Make<StandInMaterial>()->GetInstanceId();
    ImpostorAsset* first = MakeQuadAsset(material);
    ImpostorAsset* second = MakeQuadAsset(material);
    ImpostorRenderer* a = MakeImpostor(first);
    ImpostorRenderer* b = MakeImpostor(first);
    EXPECT_EQ(ListenerCount(*first), 2);
    EXPECT_TRUE(a->HasMaterial());

    // Changing the height marks every listener for new bounds and transform data.
    for (ImpostorRenderer* r : {a, b})
        r->GetWorldAABB();
    // Half of the new height 6 is the extent 3 expected below, where the old height 4 would give
    // 2.
    first->SetQuadHeight(6.0f);
    for (ImpostorRenderer* r : {a, b})
    {
        EXPECT_TRUE(r->IsBoundsDirty());
        EXPECT_TRUE(r->IsTransformChanged());
        EXPECT_EQ(r->GetLocalAABB().m_Extent.y, 3.0f);
    }

    // Setting another asset must unlink the renderer from the old list as well as link it to the
    // new one, hence a count of 1 on each side.
    b->SetAsset(second->GetInstanceId());
    EXPECT_EQ(ListenerCount(*first), 1);
    EXPECT_EQ(ListenerCount(*second), 1);
    EXPECT_EQ(b->GetResolvedAsset(), second);

    DestroySceneObject(first);
    // The fixture's list still points at the destroyed asset, so its entry is dropped. It is the
    // front one because MakeAsset appends and this asset was made first.
    m_Assets.erase(m_Assets.begin());
    EXPECT_EQ(a->GetResolvedAsset(), nullptr);
    EXPECT_FALSE(a->IsListenerLinked());
    EXPECT_FALSE(a->HasMaterial());
    EXPECT_EQ(a->GetMaterialRef(0), 0);
    DrawNodeQueue queue;
    // An index of -1 means that no node was added, which the unchanged node count confirms.
    EXPECT_EQ(a->FillDrawNode(queue, 0.0f), -1);
    EXPECT_EQ(queue.GetNodeCount(), 0u);
    // Marking the bounds forces the local box to be worked out again, now without an asset, which
    // gives zero extents.
    a->MarkBoundsDirty();
    EXPECT_EQ(a->GetLocalAABB().m_Extent, Vector3(0, 0, 0));
    EXPECT_EQ(b->GetResolvedAsset(), second) << "the other asset's renderer is untouched";
    EXPECT_TRUE(b->IsListenerLinked());
}

TEST_F(ImpostorRendererTest, ANodeNeedsTheAssetMaterialAndCarriesTheDataWithTheImpostorCallbacks)
{
    // This asset has data and an outline but no material, so the refusal below can be put down to
    // the material alone.
    ImpostorAsset* bare = MakeQuadAsset(0);
    ImpostorRenderer* withoutMaterial = MakeImpostor(bare);
    DrawNodeQueue queue;
    EXPECT_EQ(withoutMaterial->FillDrawNode(queue, 0.0f), -1);
    EXPECT_EQ(MakeImpostor(nullptr)->FillDrawNode(queue, 0.0f), -1);
    EXPECT_EQ(queue.GetNodeCount(), 0u);

    ImpostorAsset* asset = MakeQuadAsset(Make<StandInMaterial>()->GetInstanceId());
    ImpostorRenderer* renderer = MakeImpostor(asset);
    TransformOf(renderer->GetEntity())->SetLocalScale(Vector3(2, 3, 4));
    renderer->MarkTransformChanged();
    const int32_t index = renderer->FillDrawNode(queue, 0.5f);
    // The first index is 0 because the two refused renderers left no gap in the queue.
    ASSERT_EQ(index, 0);
    const DrawNode& node = queue.GetNode(0);
    EXPECT_EQ(node.batchKey, kImpostorBatchKey);
    EXPECT_EQ(node.drawCallback, &DrawImpostorNode);
    EXPECT_EQ(node.batchCallback, &DrawImpostorNodes);
    EXPECT_EQ(node.cleanupCallback, &ReleaseImpostorNode);
    EXPECT_EQ(node.renderer, renderer->GetInstanceId());
    const auto* data = static_cast<const ImpostorDrawData*>(node.customData);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data, asset->GetData());
    EXPECT_EQ(data->widthScale, 2.0f);
    EXPECT_EQ(data->heightScale, 3.0f);
    EXPECT_EQ(data->renderer, renderer->GetInstanceId());
    // One reference belongs to the asset and one to the queued node. Clearing the queue gives the
    // node's back, so the count returns to 1.
    EXPECT_EQ(asset->GetData()->GetRefCount(), 2) << "the node holds one reference";
    queue.Clear();
    EXPECT_EQ(asset->GetData()->GetRefCount(), 1);

    // The main-thread filler fills a run of the kind; a job hands the run back.
    std::vector<RenderableBase*> run{renderer, withoutMaterial};
    DrawNodeFillContext context;
    context.renderables = run.data();
    context.count = uint32_t(run.size());
    context.queue = &queue;
    ImpostorRenderer::BuildDrawNodesInJob(context);
    // The job adds no node itself: it hands back both renderers of the run, including the one that
    // would be refused for want of a material.
    EXPECT_EQ(context.handedBack.size(), 2u);
    EXPECT_EQ(queue.GetNodeCount(), 0u);
    // The same context is used again, so the position goes back to 0 for the main-thread filler to
    // cover the run from its start.
    context.position = 0;
    ImpostorRenderer::BuildDrawNodes(context);
    // Two renderers go in and one node comes out, as the one without a material is skipped.
    EXPECT_EQ(queue.GetNodeCount(), 1u);

    // A queued node keeps its data drawable after the asset is gone.
    DestroySceneObject(asset);
    // This asset was the last one made, so its stale pointer is at the back of the fixture's list.
    m_Assets.pop_back();
    EXPECT_EQ(renderer->GetResolvedAsset(), nullptr);
    std::vector<BatchItem> items{{0, 0}};
    const uint32_t channels = kImpostorChannelMask;
    DrawImpostorNodes(queue.nodes.data(), BatchDrawRequest{items.data(), 1, false, nullptr}, &channels);
    // The draw reads the data block through the node's own reference, so it still happens although
    // the renderer no longer resolves an asset.
    EXPECT_EQ(device.draws.size(), 1u);
    // Gives back the last node's reference before the fixture shuts the impostor drawing down.
    queue.Clear();
}

TEST_F(ImpostorRendererTest, TheAssetReferenceIsStoredAfterTheRendererFieldsAndReadBack)
{
    ImpostorAsset* asset = MakeQuadAsset(0);
    ImpostorRenderer* renderer = MakeImpostor(asset);
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *renderer, 0));
    ASSERT_GE(bytes.size(), 12u);
    int32_t stored;
    // A stored reference takes 12 bytes, a 4-byte id followed by 8 more. Because it comes last,
    // its id starts 12 bytes before the end, whatever the size of the fields in front.
    std::memcpy(&stored, bytes.data() + bytes.size() - 12, 4);
    EXPECT_EQ(stored, asset->GetInstanceId());

    auto* copy = Make<ImpostorRenderer>();
    ASSERT_TRUE(ReadObjectFromMemory(*copy, bytes, 0));
    EXPECT_EQ(copy->GetAssetRef(), asset->GetInstanceId());
    EXPECT_EQ(copy->GetResolvedAsset(), nullptr) << "resolved when woken";
    // Reading restores the id alone. Waking looks the asset up and links the listener, so asset
    // changes reach the copy from here on.
    copy->WakeAfterLoad(0);
    EXPECT_EQ(copy->GetResolvedAsset(), asset);
    EXPECT_TRUE(copy->IsListenerLinked());

    // The second copy is read through the layout tree instead of the plain binary path. It is not
    // woken, so just the stored id is compared.
    auto* byName = Make<ImpostorRenderer>();
    ReadThroughLayoutTree(*renderer, *byName);
    EXPECT_EQ(byName->GetAssetRef(), asset->GetInstanceId());
    for (ImpostorRenderer* r : {copy, byName})
        DestroySceneObject(r);
}
