// The tree cell hierarchy: splits, insertion, sort cells and the per-camera walk.

#include "TreeTestSupport.h"

#include "terrain/TreeRenderer.h"

#include <functional>

namespace
{

// Trees are placed on a 1000 x 1000 terrain and sorted into a binary hierarchy of cells, directly
// through BuildTreeCells or by a TreeRenderer. The first tests look at the hierarchy itself: where
// it splits, how it takes in a new tree and how a cell picks its sort cell. The culling tests walk
// it for a camera position with squared near and far distances, and check where each leaf or tree
// ends up: drawn whole, mesh candidate, single billboard or skipped. Trees are known by their
// index, so the order of the Place calls matters.
class TreeCellTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        asset->GetHeightmap().SetSize(Vector3(1000, 100, 1000));
        // Prototype 0 a mesh tree 2 high and 1 wide, prototype 1 unusable.
        Entity* prefab = MeshPrefab("Tree", MakeMesh(Vector3(0, 1, 0), Vector3(0.5f, 1, 0.5f)),
                                    MakeMaterial(TreeShader(true, false, true)));
        Trees().prototypes.PushBack(TreeKind{prefab->GetInstanceId(), 1});
        Trees().prototypes.PushBack(TreeKind{0, 1});
        // Prototype 1 has no prefab, which the refresh reports as an error; the capture takes that
        // message.
        LogCapture quiet;
        Trees().RefreshPrototypeData();
        // Must match the divisor in Place, or the trees would not stand at the coordinates the
        // tests expect.
        placement.size = Vector3(1000, 100, 1000);
    }
    void TearDown() override
    {
        // The culling tests use a renderer's cells and never set this root, so it can be null
        // here.
        TreeCell::Destroy(root);
        TreeTest::TearDown();
    }
    // An instance at world (x, z) on the 1000 x 1000 terrain.
    void Place(float x, float z, int32_t prototype = 0)
    {
        // Positions are stored as fractions of the terrain size: x 250 becomes 0.25. A coordinate
        // beyond 1000 gives a fraction above 1, which the last test uses.
        Trees().instances.PushBack(Tree(x / 1000.0f, z / 1000.0f, prototype));
    }
    static void Leaves(TreeCell* cell, std::vector<TreeCell*>& out)
    {
        if (!cell)
            return;
        if (cell->IsLeaf())
            out.push_back(cell);
        // The first child is visited before the second, and inner cells add nothing themselves.
        Leaves(cell->first, out);
        Leaves(cell->second, out);
    }
    TreePlacement placement;
    TreeCell* root = nullptr;
};

TEST_F(TreeCellTest, InstancesSplitAlongTheirSpreadUntilLeavesHoldTheLeafSize)
{
    // These stand from x 1 to x 600.5 at one z, so only x has a spread to split along. The tree of
    // prototype 1 placed next gets index 1200.
    for (int i = 0; i < 1200; ++i)
        Place(1.0f + 0.5f * float(i), 500.0f);
    Place(10.0f, 10.0f, 1); // not a mesh tree: never in the hierarchy
    root = BuildTreeCells(Trees(), placement, kTreeCellLeafSize);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->splitNormal, Vector3(1, 0, 0));
    ASSERT_FALSE(root->IsLeaf());
    EXPECT_EQ(root->instances.size(), 0u);
    std::vector<TreeCell*> leaves;
    Leaves(root, leaves);
    // 1200 trees are halved to 600, still too many for a leaf, and then to 300, which gives four
    // leaves.
    EXPECT_EQ(leaves.size(), 4u);
    uint32_t total = 0;
    for (TreeCell* leaf : leaves)
    {
        EXPECT_LE(leaf->instances.size(), 500u);
        for (int32_t index : leaf->instances)
            EXPECT_NE(index, 1200);
        total += leaf->instances.size();
    }
    EXPECT_EQ(total, 1200u);
    // The first child lies on the positive side of the plane.
    EXPECT_GT(root->first->bounds.m_Min.x, root->second->bounds.m_Min.x);
    // The root's children, with 600 trees each, were split as well, so they hold no indices of
    // their own.
    EXPECT_EQ(root->first->instances.size() + root->second->instances.size(), 0u);

    TreeCell::Destroy(root);
    Trees().instances.ResizeInitialized(0);
    // No plane can separate trees standing at the same point, so the leaf keeps all 800 despite
    // the leaf size.
    for (int i = 0; i < 800; ++i)
        Place(300.0f, 300.0f);
    root = BuildTreeCells(Trees(), placement, kTreeCellLeafSize);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->IsLeaf());
    EXPECT_EQ(root->instances.size(), 800u);

    TreeCell::Destroy(root);
    Trees().instances.ResizeInitialized(0);
    Place(1, 1, 1);
    root = BuildTreeCells(Trees(), placement, kTreeCellLeafSize);
    // The only tree is of the unusable prototype, so there is nothing to build and the root is
    // null.
    EXPECT_EQ(root, nullptr);
}

TEST_F(TreeCellTest, InsertionGrowsTheWayDownAndRefusesAFullLeaf)
{
    for (int i = 0; i < 999; ++i)
        Place(100.0f, 100.0f);
    root = BuildTreeCells(Trees(), placement, kTreeCellLeafSize);
    ASSERT_NE(root, nullptr);
    // Set by hand to see that an insertion resets it to -1: the remembered order would not include
    // the new tree.
    root->lastSortCell = 3;
    Place(140.0f, 100.0f);
    // Insert is not told which tree to add; it takes the newest instance, so Place has to come
    // first.
    ASSERT_TRUE(TreeCell::Insert(*root, placement, kTreeCellLeafSize));
    EXPECT_EQ(root->instances.size(), 1000u);
    EXPECT_EQ(root->lastSortCell, -1);
    // The tree at 140 is 1 wide, so the bounds grow to 140 + 0.5.
    EXPECT_FLOAT_EQ(root->bounds.m_Max.x, 140.5f);
    Place(150.0f, 100.0f);
    // A leaf of 1000 trees takes no more. The refusal leaves the cell as it was, though the tree
    // remains in the instance array.
    EXPECT_FALSE(TreeCell::Insert(*root, placement, kTreeCellLeafSize));
    EXPECT_EQ(root->instances.size(), 1000u);

    // Inner cells grow on the way down to the leaf.
    TreeCell::Destroy(root);
    Trees().instances.ResizeInitialized(0);
    // 600 trees from x 0 to x 599 split into two leaves. The new tree at x 700 lies on the
    // positive side of the plane and so belongs to the first child.
    for (int i = 0; i < 600; ++i)
        Place(float(i), 0.0f);
    root = BuildTreeCells(Trees(), placement, kTreeCellLeafSize);
    ASSERT_FALSE(root->IsLeaf());
    Place(700.0f, 50.0f);
    ASSERT_TRUE(TreeCell::Insert(*root, placement, kTreeCellLeafSize));
    EXPECT_FLOAT_EQ(root->bounds.m_Max.x, 700.5f);
    EXPECT_FLOAT_EQ(root->first->bounds.m_Max.z, 50.5f);
    // The new index, 600, is appended at the end of the leaf.
    EXPECT_EQ(root->first->instances[root->first->instances.size() - 1], 600);
}

TEST_F(TreeCellTest, SortCellsFollowTheCameraAroundTheFootprint)
{
    const BoxMinMax box(Vector3(0, 0, 0), Vector3(10, 5, 10));
    struct Case
    {
        // The cells form a 3 x 3 grid around the box: three times the row plus the column. The row
        // is 0 beyond the largest z, 1 within and 2 below; the column is 0 below the smallest x, 1
        // within and 2 beyond. A camera at (11, -1) gives 3 x 2 + 2 = 8. The height plays no part,
        // so 100 above the box is still cell 4.
        Vector3 camera;
        int32_t cell;
    } const cases[] = {
        {Vector3(5, 100, 5), 4}, {Vector3(11, 0, 11), 2}, {Vector3(-1, 0, -1), 6},
        {Vector3(5, 0, 11), 1},  {Vector3(-1, 0, 5), 3},  {Vector3(11, 0, -1), 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSortCell(box, c.camera), c.cell) << c.camera.x << " " << c.camera.z;
}

class TreeCullTest : public TreeCellTest
{
protected:
    // A camera at the origin looking along +z with a 90-degree view.
    FrustumPlanes LookingAlongZ()
    {
        Matrix4x4 projection;
        // With 90 degrees and aspect 1, the view at z 300 reaches from x -300 to x 300.
        projection.SetPerspective(90.0f, 1.0f, 0.1f, 10000.0f);
        Matrix4x4 view;
        // The projection looks along -z, so flipping z makes the world's +z the forward direction.
        // The planes stay at the origin; CullCells gets the camera position separately, so a test
        // can change the distance without changing the view.
        view.SetScale(Vector3(1, 1, -1));
        FrustumPlanes planes;
        ExtractFrustumPlanes(projection * view, planes);
        return planes;
    }
};

TEST_F(TreeCullTest, LeavesInTheBillboardBandAreDrawnWholeAndNearLeavesTreeByTree)
{
    // Far leaf ahead (z 300..301), far leaf behind (z -300), and a near leaf.
    for (int i = 0; i < 600; ++i)
        Place(float(i % 10), 300.0f);
    TreeRenderer renderer(&Trees(), Vector3(0, 0, 0));
    ASSERT_NE(renderer.GetRootCell(), nullptr);
    const FrustumPlanes planes = LookingAlongZ();
    DynamicArray<int32_t> billboards(MemoryCategory::Default);
    // Distances are compared squared: 300 squared is 90000, between 10000 and 1000000.
    const float nearSq = 100.0f * 100.0f, farSq = 1000.0f * 1000.0f;

    renderer.CullCells(renderer.GetRootCell(), planes, billboards, Vector3(0, 0, 0), nearSq, farSq);
    EXPECT_EQ(renderer.GetDrawnCells().size(), 2u);
    EXPECT_TRUE(billboards.empty());
    EXPECT_TRUE(renderer.GetMeshCandidates().empty());
    for (TreeCell* cell : renderer.GetDrawnCells())
    {
        EXPECT_EQ(cell->meshState, 1);
        EXPECT_EQ(cell->sortCell, GetSortCell(cell->bounds, Vector3(0, 0, 0)));
        // The walk also remembers the sort cell, which stood at -1 before.
        EXPECT_EQ(cell->lastSortCell, cell->sortCell);
    }
    // Beyond far nothing; behind the camera (outside the frustum) nothing.
    DynamicArray<int32_t> none(MemoryCategory::Default);
    // The terrain moved by -700 puts the trees at z -400: within the distance band, but behind the
    // view.
    TreeRenderer behind(&Trees(), Vector3(0, 0, -700));
    behind.CullCells(behind.GetRootCell(), planes, none, Vector3(0, 0, 0), nearSq, farSq);
    EXPECT_TRUE(behind.GetDrawnCells().empty());
    // Seen from z 1500 the same trees are 1900 away, beyond the far distance of 1000.
    behind.CullCells(behind.GetRootCell(), planes, none, Vector3(0, 0, 1500), nearSq, farSq);
    EXPECT_TRUE(behind.GetDrawnCells().empty());
    EXPECT_TRUE(none.empty());
}

TEST_F(TreeCullTest, InAMeshBandLeafTreesSplitIntoCandidatesAndSingleBillboards)
{
    Place(0.0f, 50.0f);   // 0: near, in view: mesh candidate
    Place(0.0f, -50.0f);  // 1: near, behind: still a mesh candidate
    Place(0.0f, 150.0f);  // 2: beyond near, in view: single billboard
    Place(0.0f, -150.0f); // 3: beyond near, behind: candidate (dropped later)
    Place(0.0f, 1000.0f); // 4: exactly at far: skipped
    Place(80.0f, 0.0f);   // 5: near, to the side
    TreeRenderer renderer(&Trees(), Vector3(0, 0, 0));
    const FrustumPlanes planes = LookingAlongZ();
    DynamicArray<int32_t> billboards(MemoryCategory::Default);
    // High above: distances are horizontal only.
    renderer.CullCells(renderer.GetRootCell(), planes, billboards, Vector3(0, 0, 0), 100.0f * 100.0f,
                       1000.0f * 1000.0f);
    EXPECT_EQ(std::vector<int32_t>(billboards.begin(), billboards.end()), (std::vector<int32_t>{2}));
    EXPECT_EQ(std::vector<int32_t>(renderer.GetMeshCandidates().begin(), renderer.GetMeshCandidates().end()),
              (std::vector<int32_t>{0, 1, 3, 5}));
    // The squared distance is written for a skipped tree too, as instance 4 shows.
    EXPECT_FLOAT_EQ(Trees().instances[2].scratchDistance, 150.0f * 150.0f);
    EXPECT_FLOAT_EQ(Trees().instances[4].scratchDistance, 1000.0f * 1000.0f);
    // The leaf reaches closer than the near distance, so it is not drawn as a whole.
    EXPECT_TRUE(renderer.GetDrawnCells().empty());
}

TEST_F(TreeCullTest, ChildrenAreWalkedFarSideFirst)
{
    // Even indices stand at x 200 and odd ones at x 800, 300 each. The spread in z is below 3, so
    // the split runs between the two groups.
    for (int i = 0; i < 600; ++i)
        Place(200.0f + float(i % 2) * 600.0f, 2000.0f + float(i / 2) * 0.01f);
    TreeRenderer renderer(&Trees(), Vector3(0, 0, 0));
    TreeCell* root = renderer.GetRootCell();
    ASSERT_FALSE(root->IsLeaf());
    const FrustumPlanes planes = LookingAlongZ();
    DynamicArray<int32_t> billboards(MemoryCategory::Default);
    renderer.CullCells(root, planes, billboards, Vector3(0, 0, 0), 10.0f, 5000.0f * 5000.0f);
    ASSERT_EQ(renderer.GetDrawnCells().size(), 2u);
    // The camera is on the negative side: the first child (x 800) is met first.
    EXPECT_EQ(renderer.GetDrawnCells()[0], root->first);
    EXPECT_EQ(renderer.GetDrawnCells()[1], root->second);
}

} // namespace
