/*
 * Checks how a canvas element turns setter calls and messages into dirty bits, and how a sync
 * carries those bits into the element's item in the canvas render list. An element with bits set
 * is also registered as dirty with the canvas manager, whose flush syncs it and clears the bits.
 * Tests follow one path: add nodes under a canvas, rebuild the list and flush, make one change,
 * then read the bits, the item or the list's totals and flags. Element state carries over between
 * steps, so the steps' order matters.
 */
#include "CanvasTestSupport.h"

#include "support/LogCapture.h"

namespace
{
// A sync of an element in a list leaves no bits.
void ClearDirty(CanvasElementRenderer& element)
{
    GetCanvasManager()->FlushDirty(element.GetCanvas());
    // A failed ASSERT in a helper returns from the helper alone; the calling test goes on with
    // stale bits and may report further mismatches.
    ASSERT_EQ(element.GetDirtyBits(), 0);
}
} // namespace

class CanvasElementTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        canvasNode = MakeNode("canvas");
        canvas = AddCanvas(canvasNode);
        material = MakeMaterial();
        other = MakeMaterial();
        quad = MakeQuadMesh(0, 0, 10, 10);
    }
    // Rebuilds the list and syncs the dirty elements, as a preparation does.
    void Sync()
    {
        // The rebuild goes first because a flush leaves no bits only on elements that are in the
        // list.
        canvas->RebuildRenderList();
        GetCanvasManager()->FlushDirty(canvas);
    }
    Entity* canvasNode = nullptr;
    Canvas* canvas = nullptr;
    Material* material = nullptr;
    // Stands in for the pop material, so a mix-up with the ordinary material shows as a different
    // pointer.
    Material* other = nullptr;
    // One section of 4 vertices and 6 indices, the unit behind the contribution numbers below.
    Mesh* quad = nullptr;
};

TEST_F(CanvasElementTest, SettersMarkTheirChangeBits)
{
    auto* e = Add<CanvasElementRenderer>(MakeNode("e", canvasNode));
    Sync();
    struct Case
    {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so the fixture's material
        // and mesh are handed in as arguments.
        void (*act)(CanvasElementRenderer&, Material*, Mesh*);
        uint16_t bits;
    };
    // The rows share one element and build on each other: "same material" expects 0 because the
    // row before it set that material, and index 0 exists because the count was set to 2. Each
    // non-zero value contains 0x800. Clear gives the bits of colour, mesh and material together
    // plus 0x400: 0x840 | 0x825 | 0x808 | 0x400 = 0xc6d.
    const Case cases[] = {
        {"colour, also when equal", [](CanvasElementRenderer& x, Material*, Mesh*) { x.SetColor(x.GetColor()); }, 0x840},
        {"mesh", [](CanvasElementRenderer& x, Material*, Mesh* m) { x.SetMesh(m); }, 0x825},
        {"material count", [](CanvasElementRenderer& x, Material*, Mesh*) { x.SetMaterialCount(2); }, 0x808},
        {"material count unchanged", [](CanvasElementRenderer& x, Material*, Mesh*) { x.SetMaterialCount(2); }, 0},
        {"material", [](CanvasElementRenderer& x, Material* m, Mesh*) { x.SetMaterial(m, 0); }, 0x808},
        {"same material", [](CanvasElementRenderer& x, Material* m, Mesh*) { x.SetMaterial(m, 0); }, 0},
        {"texture null unchanged", [](CanvasElementRenderer& x, Material*, Mesh*) { x.SetTexture(nullptr); }, 0},
        {"cull", [](CanvasElementRenderer& x, Material*, Mesh*) { x.SetCull(true); }, 0xa00},
        {"cull unchanged", [](CanvasElementRenderer& x, Material*, Mesh*) { x.SetCull(true); }, 0},
        {"clip", [](CanvasElementRenderer& x, Material*, Mesh*) { x.SetClipRect({1, 2, 3, 4}); }, 0x810},
        {"equal clip while on", [](CanvasElementRenderer& x, Material*, Mesh*) { x.SetClipRect({1, 2, 3, 4}); }, 0},
        {"disable clip", [](CanvasElementRenderer& x, Material*, Mesh*) { x.DisableClipRect(); }, 0x810},
        {"disable clip while off", [](CanvasElementRenderer& x, Material*, Mesh*) { x.DisableClipRect(); }, 0},
        {"pop instruction", [](CanvasElementRenderer& x, Material*, Mesh*) { x.SetHasPopInstruction(true); }, 0},
        {"clear", [](CanvasElementRenderer& x, Material*, Mesh*) { x.Clear(); }, 0xc6d},
        {"group changed", [](CanvasElementRenderer& x, Material*, Mesh*) { x.OnGroupChanged(); }, 0x880},
    };
    for (const Case& c : cases)
    {
        // Flushes what the previous row left, so the bits read below come from this row alone.
        ClearDirty(*e);
        c.act(*e, material, quad);
        EXPECT_EQ(e->GetDirtyBits(), c.bits) << c.what;
        EXPECT_EQ(GetCanvasManager()->IsDirty(canvas, e), c.bits != 0) << c.what;
    }
}

TEST_F(CanvasElementTest, MaterialIndexOutOfRangeLogsAndChangesNothing)
{
    auto* e = Add<CanvasElementRenderer>(MakeNode("e", canvasNode));
    // With a count of 1, index 1 is the first one out of range.
    e->SetMaterialCount(1);
    LogCapture log;
    EXPECT_FALSE(e->SetMaterial(material, 1));
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, 1u);
    EXPECT_EQ(e->GetMaterial(1), nullptr);
    // The refused material must not land in the valid slot either.
    EXPECT_EQ(e->GetMaterial(0), nullptr);
    EXPECT_TRUE(e->SetMaterial(material, 0));
    EXPECT_EQ(e->GetMaterial(0), material);
}

TEST_F(CanvasElementTest, DrawableSectionsAreBoundByMaterialsAndEight)
{
    struct Case
    {
        int sections;
        int materials;
        int drawn;
        size_t warnings;
    };
    // Drawn is the smallest of sections, materials and 8: 3 sections with 2 materials draw 2, 10
    // with 10 draw 8. Only the cut at eight warns; running short of materials is silent.
    for (const Case& c : {Case{3, 2, 2, 0}, Case{10, 10, 8, 1}})
    {
        Mesh* mesh = MakeQuadMesh(0, 0, 1, 1, c.sections);
        auto* e = Add<CanvasElementRenderer>(MakeNode("e", canvasNode));
        LogCapture log;
        e->SetMesh(mesh);
        e->SetMaterialCount(c.materials);
        // Counted before the sync, so the warning has to come from the setters.
        EXPECT_EQ(log.Records().size(), c.warnings);
        if (c.warnings)
        {
            EXPECT_EQ(log.Records()[0].mode, 512u);
            EXPECT_NE(log.Records()[0].message.find("quad"), std::string::npos) << "names the mesh";
        }
        Sync();
        CanvasRenderItem& item = canvas->GetRenderList().GetItem(e->GetSlot(0).itemIndex);
        EXPECT_EQ(item.drawableSectionCount, c.drawn) << c.sections << " sections";
        // Vertices follow the sections, not the materials: 3 sections count 12 vertices although
        // only 2 are drawn, and 10 sections count 32.
        EXPECT_EQ(e->GetVertexContribution(), 4 * std::min(c.sections, 8));
    }
}

TEST_F(CanvasElementTest, ContributionsCountPopsTwiceAndCulledElementsNot)
{
    auto* plain = AddImage(MakeNode("plain", canvasNode), quad, material);
    auto* pop = AddImage(MakeNode("pop", canvasNode), quad, material);
    pop->SetHasPopInstruction(true);
    auto* culled = AddImage(MakeNode("culled", canvasNode), quad, material);
    culled->SetCull(true);
    Sync();
    EXPECT_EQ(plain->GetVertexContribution(), 4);
    EXPECT_EQ(pop->GetVertexContribution(), 8);
    EXPECT_EQ(pop->GetIndexContribution(), 12);
    EXPECT_EQ(culled->GetVertexContribution(), 0);
    // 4 + 8 + 0 vertices, and 6 + 12 + 0 indices below.
    EXPECT_EQ(canvas->GetRenderList().vertexTotal, 12);
    EXPECT_EQ(canvas->GetRenderList().indexTotal, 18);
    culled->SetCull(false);
    // A flush without a rebuild: the sync itself must add the 4 vertices to the total, 12 + 4 =
    // 16.
    GetCanvasManager()->FlushDirty(canvas);
    EXPECT_EQ(canvas->GetRenderList().vertexTotal, 16) << "corrected by the difference";
}

TEST_F(CanvasElementTest, ChangesWhileInactiveWaitForActivation)
{
    Entity* node = MakeNode("e", canvasNode);
    auto* e = AddImage(node, quad, material);
    Sync();
    // No rebuild follows, so this index keeps naming the element's item after the node is switched
    // off.
    const int32_t index = e->GetSlot(0).itemIndex;
    node->SetActive(false);
    e->SetColor({0.5f, 0.5f, 0.5f, 1.0f});
    GetCanvasManager()->FlushDirty(canvas);
    EXPECT_EQ(canvas->GetRenderList().GetItem(index).color.x, kCanvasUnit) << "pending";
    EXPECT_NE(e->GetDirtyBits(), 0);
    // The colour change is still pending; this bit only lets the next flush carry it out on an
    // inactive element.
    e->MarkDirty(kElementSyncWhileInactive);
    GetCanvasManager()->FlushDirty(canvas);
    EXPECT_EQ(canvas->GetRenderList().GetItem(index).color.x, 0.5f) << "bit 0x400 syncs at once";
    EXPECT_EQ(e->GetDirtyBits(), 0);
}

TEST_F(CanvasElementTest, ClearKeepsPopMaterialsAndClipping)
{
    auto* e = AddImage(MakeNode("e", canvasNode), quad, material);
    e->SetPopMaterialCount(1);
    e->SetPopMaterial(other, 0);
    e->SetClipRect({1, 2, 3, 4});
    e->SetColor({0.1f, 0.2f, 0.3f, 0.4f});
    e->Clear();
    EXPECT_EQ(e->GetPopMaterial(0), other);
    EXPECT_TRUE(e->GetClipEnabled());
    EXPECT_EQ(e->GetMaterialCount(), 0);
    EXPECT_EQ(e->GetSectionCount(), 0u);
    EXPECT_EQ(e->GetMeshData(), nullptr);
    EXPECT_EQ(e->GetColor().x, kCanvasUnit);
}

TEST_F(CanvasElementTest, SyncCopiesIntoTheItemAndSetsBatchFlagsForGeometryChanges)
{
    auto* e = AddImage(MakeNode("e", canvasNode), quad, material);
    Sync();
    CanvasRenderList& list = canvas->GetRenderList();
    CanvasRenderItem& item = list.GetItem(e->GetSlot(0).itemIndex);
    EXPECT_EQ(item.meshData, e->GetMeshData());
    EXPECT_EQ(item.materialIds[0], material->GetInstanceId());
    EXPECT_EQ(item.drawableSectionCount, 1);
    EXPECT_NEAR(item.canvasBounds.m_Max.x, 10.0f, 1e-4f);
    EXPECT_TRUE(item.flat);
    EXPECT_NEAR(item.rectLow[2], -10.0f, 1e-4f);
    EXPECT_NEAR(item.rectHigh[3], 0.0f, 1e-4f);

    // Cleared by hand so that only flags raised by the next flush are seen.
    list.flags = 0;
    e->MarkDirty(kElementMatrixChanged);
    GetCanvasManager()->FlushDirty(canvas);
    EXPECT_EQ(list.flags, 0) << "a matrix change without the geometry bit";
    e->MarkDirty(kElementMatrixChanged | kElementGeometryChanged);
    GetCanvasManager()->FlushDirty(canvas);
    EXPECT_EQ(list.flags, kCanvasRebuildBatches);
}

TEST_F(CanvasElementTest, TransformChangesMarkTheElementAsTheCanvasSays)
{
    Entity* node = MakeNode("e", canvasNode);
    auto* e = AddImage(node, quad, material);
    Sync();
    ClearDirty(*e);
    // Holds for one transform message: the first takes it and leaves out 0x800, giving 0x13, and
    // the next one gets 0x813 again.
    e->SetCanvasMoved();
    e->OnTransformChanged(0x10);
    EXPECT_EQ(e->GetDirtyBits(), 0x13) << "the canvas moved: rectangle only";
    EXPECT_FALSE(e->GetCanvasMoved());
    ClearDirty(*e);
    e->OnTransformChanged(0x1);
    EXPECT_EQ(e->GetDirtyBits(), 0x813);
    ClearDirty(*e);
    canvas->GetRenderList().flags = 0;
    e->OnTransformChanged(0x100);
    EXPECT_EQ(e->GetDirtyBits(), 0) << "children changed: the list rebuilds instead";
    EXPECT_EQ(canvas->GetRenderList().flags, kCanvasRebuildList);
}

TEST_F(CanvasElementTest, TheHierarchyMessageLetsTheCanvasGo)
{
    auto* e = AddImage(MakeNode("e", canvasNode), quad, material);
    ASSERT_EQ(e->GetCanvas(), canvas);
    // Not synced yet, so the new element is still registered as dirty and the message has
    // something to withdraw.
    EXPECT_TRUE(GetCanvasManager()->IsDirty(canvas, e));
    e->OnHierarchyChanged();
    EXPECT_EQ(e->GetCanvas(), nullptr);
    // Were it still registered, a later flush of the old canvas would reach an element that no
    // longer belongs to it.
    EXPECT_FALSE(GetCanvasManager()->IsDirty(canvas, e));
    EXPECT_TRUE(canvas->GetRenderList().flags & kCanvasRebuildList);
}
