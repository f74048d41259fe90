/*
 * Checks how preparing a root canvas flattens its entity tree into draw items, and what later
 * happens to those items, their slots and the batches built from them. The fixture makes one root
 * with a shared quad and material, and most tests add elements or nested canvases below it, call
 * Prepare on the root and read the render lists. Each element's slots point back into the list by
 * index, so the list and the slots have to change together. Two tests call ScheduleCanvasBatches
 * directly on the root's batch state, to hand it input that differs from what Prepare collected.
 */
#include "CanvasTestSupport.h"

#include "app/GlobalJobQueue.h"
#include "gfx/device/DeviceResourcesLost.h"
#include "support/LogCapture.h"

// Images share one quad of a single section, so each listed image adds 4 vertices and 6 indices.
// The pointers are only borrowed: the base fixture records the objects and destroys them.
class CanvasRenderListTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because it creates the object system that the nodes,
        // material and mesh below are made in.
        CanvasTest::SetUp();
        rootNode = MakeNode("root");
        root = AddCanvas(rootNode);
        material = MakeMaterial();
        quad = MakeQuadMesh(0, 0, 10, 10);
    }
    CanvasElementRenderer* Image(Entity* node) { return AddImage(node, quad, material); }
    Entity* rootNode = nullptr;
    Canvas* root = nullptr;
    Material* material = nullptr;
    Mesh* quad = nullptr;
};

TEST_F(CanvasRenderListTest, ANestedCanvasIsOnePlaceholderWhereItsElementsBegin)
{
    auto* before = Image(MakeNode("before", rootNode));
    Entity* nestedNode = MakeNode("nested", rootNode);
    Canvas* nested = AddCanvas(nestedNode);
    auto* inner1 = Image(MakeNode("inner1", nestedNode));
    auto* inner2 = Image(MakeNode("inner2", nestedNode));
    auto* after = Image(MakeNode("after", rootNode));
    root->Prepare(false);

    CanvasRenderList& list = root->GetRenderList();
    // Three items, not four: the two inner images go into the nested canvas's own list, and the
    // root keeps one placeholder for both.
    ASSERT_EQ(list.GetItemCount(), 3u);
    EXPECT_FALSE(list.GetItem(0).isNestedCanvas);
    EXPECT_TRUE(list.GetItem(1).isNestedCanvas);
    EXPECT_EQ(list.GetItem(1).itemIndex, 1);
    EXPECT_FALSE(list.GetItem(2).isNestedCanvas);
    // The place counts canvases, not siblings. The nested node comes after an image under the root
    // and still has place 0.
    EXPECT_EQ(nested->GetPlaceInParent(), 0.0f) << "the first child canvas met";
    ASSERT_EQ(nested->GetRenderList().GetItemCount(), 2u);
    // One numbering over the sort root, the nested canvas's elements at its placeholder.
    EXPECT_EQ(before->GetSlot(0).drawOrder, 0);
    EXPECT_EQ(inner1->GetSlot(0).drawOrder, 1);
    EXPECT_EQ(inner2->GetSlot(0).drawOrder, 2);
    // The placeholder takes no number itself, so draw order and item index drift apart: this image
    // is item 2 of the root's list but fourth to draw, after 0, 1 and 2.
    EXPECT_EQ(after->GetSlot(0).drawOrder, 3);
}

TEST_F(CanvasRenderListTest, APlaceholderCoversTheNestedCanvasRectangle)
{
    Entity* nestedNode = MakeNode("nested", rootNode);
    AddCanvas(nestedNode);
    auto* rect = static_cast<AnchoredTransform*>(nestedNode->GetTransform());
    rect->SetSizeDelta(Vector2(40, 20));
    // A pivot at the left and top edge puts the origin there, so the rectangle runs right to 40
    // and down to -20. The 10 by 10 image inside does not affect these bounds.
    rect->SetPivot(Vector2(0, 1));
    Image(MakeNode("inner", nestedNode));
    root->Prepare(false);

    CanvasRenderList& list = root->GetRenderList();
    ASSERT_EQ(list.GetItemCount(), 1u);
    const CanvasRenderItem& item = list.GetItem(0);
    ASSERT_TRUE(item.isNestedCanvas);
    // The rectangle (0, -20, 40, 20) in the nested canvas's own space, at z = 0.
    EXPECT_EQ(item.localBounds.m_Min, Vector3(0, -20, 0));
    EXPECT_EQ(item.localBounds.m_Max, Vector3(40, 0, 0));
}

TEST_F(CanvasRenderListTest, APopInstructionDrawsAgainAfterTheChildrenAndInactiveElementsAreLeftOut)
{
    Entity* parentNode = MakeNode("parent", rootNode);
    auto* parent = Image(parentNode);
    parent->SetHasPopInstruction(true);
    auto* a = Image(MakeNode("a", parentNode));
    Entity* hiddenNode = MakeNode("hidden", parentNode);
    auto* hidden = Image(hiddenNode);
    // Hidden before the preparation, so it takes no index: a is 1 and b is 2, with no gap between
    // them.
    hiddenNode->SetActive(false);
    auto* b = Image(MakeNode("b", parentNode));
    root->Prepare(false);

    ASSERT_EQ(root->GetRenderList().GetItemCount(), 4u);
    EXPECT_EQ(parent->GetSlot(0).itemIndex, 0);
    EXPECT_EQ(a->GetSlot(0).itemIndex, 1);
    EXPECT_EQ(b->GetSlot(0).itemIndex, 2);
    // The second slot belongs to the pop draw, which comes after every listed child: parent 0, a
    // 1, b 2, parent again 3.
    EXPECT_EQ(parent->GetSlot(1).itemIndex, 3);
    EXPECT_FALSE(hidden->GetSlot(0).IsInList());
    EXPECT_EQ(root->GetRenderList().vertexTotal, 4 * 4) << "the pop counts twice";
}

TEST_F(CanvasRenderListTest, ReleasingAndClearingResetTheSlots)
{
    auto* e = Image(MakeNode("e", rootNode));
    root->Prepare(false);
    CanvasRenderList& list = root->GetRenderList();
    CanvasRenderSlot empty;
    // Cleared so that the bits checked next can only come from ReleaseSlot.
    list.flags = 0;
    list.ReleaseSlot(empty);
    EXPECT_EQ(list.flags, kCanvasRebuildAll) << "also for an empty slot";
    ASSERT_TRUE(e->GetSlot(0).IsInList());
    list.Clear(root->GetFence());
    // Clearing must also reset the slot kept by the element, which would otherwise hold an index
    // into an emptied list.
    EXPECT_FALSE(e->GetSlot(0).IsInList());
    EXPECT_EQ(e->GetSlot(0).itemIndex, -1);
    EXPECT_EQ(list.GetItemCount(), 0u);
    EXPECT_EQ(list.vertexTotal, 0);
}

TEST_F(CanvasRenderListTest, FreshItemsAndTheCellSizeHoldTheirDefaults)
{
    CanvasRenderItem item;
    EXPECT_EQ(item.materialIds[7], 0);
    EXPECT_EQ(item.color.w, kCanvasUnit);
    EXPECT_EQ(item.groupAlpha, kCanvasUnit);
    EXPECT_TRUE(item.flat);
    EXPECT_TRUE(item.matrix.IsIdentity(0.0f));
    // The depth is twice the minimum scale, just enough for the bounds not to count as flat.
    item.localBounds = BoxMinMax(Vector3(1, 2, 0), Vector3(3, 5, 2 * kCanvasMinimumScale));
    item.UpdateBounds();
    EXPECT_FALSE(item.flat) << "beyond the tolerance";
    EXPECT_EQ(item.rectLow[0], 1.0f);
    // Some edges are stored negated. With bounds from (1, 2) to (3, 5), this entry is minus the
    // upper y, and rectHigh[2] below is minus the lower x.
    EXPECT_EQ(item.rectLow[3], -5.0f);
    EXPECT_EQ(item.rectHigh[2], -1.0f);

    // A node with a plain transform has no size delta to derive a cell from, so the default cell
    // size is expected.
    Entity* plain = MakeNode("plain", nullptr, false);
    EXPECT_EQ(AddCanvas(plain)->GetGridCellSize(), kCanvasDefaultCellSize);
}

TEST_F(CanvasRenderListTest, TheCellSizeIsAFractionOfTheLargerSizeDelta)
{
    auto* rect = static_cast<AnchoredTransform*>(rootNode->GetTransform());
    struct Case
    {
        Vector2 sizeDelta;
        float fraction;
        int32_t cell;
    };
    // The cell is the larger delta times the fraction: 1000 * 0.25 = 250. A fraction of 0 selects
    // the default, a tenth here, as 1920 gives 192. Both 5 * 0.1 = 0.5 and -10 * 0.5 = -5 are
    // raised to 1.
    const Case cases[] = {
        {{1920, 1080}, 0.0f, 192}, // the default fraction
        {{300, 1000}, 0.25f, 250},
        {{5, 3}, 0.1f, 1},         // never below 1
        {{-50, -10}, 0.5f, 1},
    };
    for (const Case& c : cases)
    {
        rect->SetSizeDelta(c.sizeDelta);
        root->SetSortingGridFraction(c.fraction);
        EXPECT_EQ(root->GetGridCellSize(), c.cell) << c.sizeDelta.x << " x " << c.sizeDelta.y;
    }
}

TEST_F(CanvasRenderListTest, AnInvisibleCanvasSchedulesNoBatches)
{
    Image(MakeNode("e", rootNode));
    root->Prepare(false);
    // Batches must exist first, or finding none after the second build would prove nothing.
    ASSERT_FALSE(root->GetBatchState().batches.empty());
    // Alpha 0 comes from the groups; the build with no items is what it asks for.
    CanvasBatchSettings settings{false, kCanvasDefaultGridFraction, kCanvasDefaultCellSize};
    // The item count is 0 although the list still holds the image, so the build must drop the
    // earlier batches instead of keeping them.
    ScheduleCanvasBatches(root->GetBatchState(), 0, root->GetRenderList().items.data(), 0.0f, 4, 6, settings);
    WaitForJobGroup(root->GetFence());
    EXPECT_TRUE(root->GetBatchState().batches.empty());
    EXPECT_EQ(root->GetBatchState().subBatchCount, 0);
}

TEST_F(CanvasRenderListTest, ALostDeviceReleasesEveryCanvasGeometry)
{
    Image(MakeNode("e", rootNode));
    Canvas* nested = AddCanvas(MakeNode("nested", rootNode));
    Image(MakeNode("inner", nested->GetEntity()));
    root->Prepare(false);
    ASSERT_FALSE(root->GetBatchState().batches.empty());
    ASSERT_FALSE(nested->GetBatchState().batches.empty());
    // One call without a canvas argument has to reach the nested canvas as well as the root, since
    // each keeps its own batch state.
    GetDeviceResourcesLostCallbacks().Invoke();
    EXPECT_TRUE(root->GetBatchState().batches.empty());
    EXPECT_TRUE(nested->GetBatchState().batches.empty());
    // Comparing with the whole mask requires every rebuild bit to be set, not just one of them.
    EXPECT_EQ(root->GetRenderList().flags & kCanvasRebuildAll, kCanvasRebuildAll);
    EXPECT_EQ(nested->GetRenderList().flags & kCanvasRebuildAll, kCanvasRebuildAll);
}

TEST_F(CanvasRenderListTest, TheNextPreparationNamesAnElementTheBuildLeftOut)
{
    auto* e = Image(MakeNode("huge", rootNode));
    root->Prepare(false);
    // A section no 16-bit index can reach.
    root->GetRenderList().GetItem(e->GetSlot(0).itemIndex).sections[0].vertexCount = 70000;
    // The total is raised along with the section, so that the list agrees with the oversized item.
    // 65535 is the highest 16-bit index, so 70000 vertices cannot all be addressed.
    root->GetRenderList().vertexTotal = 70000;
    CanvasBatchSettings settings{true, kCanvasDefaultGridFraction, kCanvasDefaultCellSize};
    ScheduleCanvasBatches(root->GetBatchState(), 1, root->GetRenderList().items.data(), 1.0f, 70000, 6, settings);
    // Capturing starts after the build is scheduled, so the single record has to come from the
    // preparation that follows.
    LogCapture log;
    root->Prepare(false);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_NE(log.Records()[0].message.find("huge"), std::string::npos) << log.Records()[0].message;
}
