// Distant trees as billboard quads: the vertices, colours and bounds of a
// billboard mesh, the far-to-near orders of a cell mesh for every side of the
// camera, the life of the cached cell meshes over passes, and the near
// billboard meshes split so that no 16-bit index wraps.

#include "TreeRendererFixture.h"

#include <cmath>

namespace
{

using TreeBatchesTest = TreeRendererFixture;

TEST_F(TreeBatchesTest, AQuadPerTreeWithTheTablesCoordinatesColoursAndBounds)
{
    Place(100, 200, PackedColor(255, 128, 0, 255));
    Place(300, 400);
    TreeRenderer& trees = MakeRenderer();
    ASSERT_NE(trees.GetBillboardMaterial(), nullptr);
    const Vector4 rect = trees.GetAtlas()->GetPrototypeRects()[0];
    Mesh* mesh = Make<Mesh>();
    const int32_t list[2] = {0, 1};
    trees.FillBillboardMesh(*mesh, list, 2, true);

    ASSERT_EQ(mesh->GetVertexCount(), 8u);
    EXPECT_EQ(mesh->GetVertexData().GetChannelStride(kVertexChannelPosition), kTreeBillboardVertexBytes);
    std::vector<Vector3> positions(8);
    mesh->GetPositions(positions.data());
    for (int v = 0; v < 4; ++v)
    {
        EXPECT_EQ(positions[size_t(v)], Vector3(100, 0, 200));
        EXPECT_EQ(positions[size_t(4 + v)], Vector3(300, 0, 400));
    }
    // Width 4, height 2: pad 1 lets the quad run from -1 to 3, as tall as wide.
    const std::vector<Vector2> first = TexCoords(*mesh, 0), second = TexCoords(*mesh, 1);
    const Vector2 expectFirst[4] = {{rect.x, -2}, {rect.x + rect.z, -2}, {rect.x, 2}, {rect.x + rect.z, 2}};
    const Vector2 expectSecond[4] = {{-2, -1}, {2, -1}, {-2, 3}, {2, 3}};
    for (int v = 0; v < 4; ++v)
    {
        EXPECT_EQ(first[size_t(v)], expectFirst[v]) << v;
        EXPECT_EQ(second[size_t(v)], expectSecond[v]) << v;
    }
    EXPECT_EQ(Indices(*mesh), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
    EXPECT_EQ(ColorBytes(*mesh, 0), (std::vector<uint8_t>{255, 128, 0, 255}));
    EXPECT_EQ(ColorBytes(*mesh, 3), (std::vector<uint8_t>{255, 128, 0, 255}));
    // The union of the two trees' boxes (half width 2, 0 to 2 high).
    const AABB bounds = mesh->GetBounds();
    EXPECT_EQ(bounds.GetMin(), Vector3(98, 0, 198));
    EXPECT_EQ(bounds.GetMax(), Vector3(302, 2, 402));

    // Linear colour space converts r, g and b; a swapped mesh stores b, g, r, a.
    settings.colorSpace = 1;
    trees.FillBillboardMesh(*mesh, list, 1, false);
    const uint8_t linearGreen = uint8_t(SrgbToLinear(128.0f / 255.0f) * 255.0f + 0.5f);
    EXPECT_EQ(ColorBytes(*mesh, 0), (std::vector<uint8_t>{255, linearGreen, 0, 255}));
    settings.colorSpace = 0;
    mesh->SetDirtyFlags(mesh->GetDirtyFlags() | kMeshColorsSwapped);
    trees.FillBillboardMesh(*mesh, list, 1, false);
    EXPECT_EQ(ColorBytes(*mesh, 0), (std::vector<uint8_t>{0, 128, 255, 255}));

    trees.FillBillboardMesh(*mesh, list, 0, true);
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    EXPECT_TRUE(Indices(*mesh).empty());
}

TEST_F(TreeBatchesTest, ACellMeshDrawsItsFarthestQuadsFirstFromEverySide)
{
    // A 3 x 3 grid of trees from 400 to 600; the camera around it, 2000 away.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            Place(400.0f + 100.0f * float(c), 400.0f + 100.0f * float(r));
    TreeRenderer& trees = MakeRenderer();
    TreeCell* leaf = trees.GetRootCell();
    ASSERT_NE(leaf, nullptr);
    ASSERT_TRUE(leaf->IsLeaf());
    trees.UseCellBillboards(*leaf);
    ASSERT_NE(leaf->billboardMesh, nullptr);
    for (int32_t cell = 0; cell < 9; ++cell)
    {
        SCOPED_TRACE(cell);
        const int32_t c = cell % 3, r = cell / 3;
        // Column 0 is below the box's x, row 0 beyond its z (GetSortCell).
        const Vector3 q(c == 0 ? -1500.0f : c == 1 ? 500.0f : 2500.0f, 0.0f,
                        r == 0 ? 2500.0f : r == 1 ? 500.0f : -1500.0f);
        ASSERT_EQ(GetSortCell(leaf->bounds, q), cell);
        trees.SortCellBillboards(*leaf, cell);
        const std::vector<uint32_t> indices = Indices(*leaf->billboardMesh);
        ASSERT_EQ(indices.size(), 54u);
        std::vector<float> distances;
        for (size_t quad = 0; quad < 9; ++quad)
        {
            const int32_t tree = leaf->instances[uint32_t(indices[quad * 6] / 4)];
            const Vector3 p = Trees().instances[uint32_t(tree)].position * 1000.0f;
            distances.push_back(cell == 4 ? float(tree) : -((p.x - q.x) * (p.x - q.x) + (p.z - q.z) * (p.z - q.z)));
        }
        // Far to near along the side's axis (the list order above the cell).
        if (cell == 4)
            EXPECT_TRUE(std::is_sorted(distances.begin(), distances.end()));
        else
            EXPECT_LE(distances.front(), distances.back());
        if (cell % 2 == 1)
        {
            // Straight on a side: the far row comes wholly before the near one.
            EXPECT_LE(distances[2], distances[3]);
            EXPECT_LE(distances[5], distances[6]);
        }
    }
}

TEST_F(TreeBatchesTest, CellMeshesAreMadeOnceReindexedOnSideChangesAndDroppedWhenUnused)
{
    // One leaf of trees 400..600 in x and z, far from a camera looking along +z.
    for (int i = 0; i < 20; ++i)
        Place(400.0f + 10.0f * float(i), 500.0f);
    TreeRenderer& trees = MakeRenderer();
    LookFrom(Vector3(300, 5, 100));
    Pass(1000, 100, 0);
    ASSERT_EQ(trees.GetDrawnCells().size(), 1u);
    TreeCell* leaf = trees.GetDrawnCells()[0];
    Mesh* mesh = leaf->billboardMesh;
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetVisibilityFlags(), 61u);
    EXPECT_EQ(mesh->GetVertexCount(), 80u);
    EXPECT_EQ(leaf->meshState, 1);
    EXPECT_EQ(leaf->lastSortCell, GetSortCell(leaf->bounds, Vector3(300, 5, 100)));
    const std::vector<uint32_t> firstOrder = Indices(*mesh);
    // Drawn with the billboard material and the shared properties.
    TransientRenderableList* drawn = FindCameraTransientList(camera);
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(drawn->GetCount(), 1u);
    auto* transient = static_cast<TransientMeshRenderable*>(drawn->GetEntry(0).renderable);
    EXPECT_EQ(transient->GetMesh(), mesh);
    EXPECT_EQ(transient->GetMaterialRef(0), trees.GetBillboardMaterial()->GetInstanceId());
    static ShaderPropertyName distanceId(kTreeDistanceProperty);
    ASSERT_NE(transient->GetPropertySheet(), nullptr);
    const int32_t at = transient->GetPropertySheet()->FindPosition(kPropertyVector, distanceId.index);
    ASSERT_GE(at, 0);
    EXPECT_FLOAT_EQ(transient->GetPropertySheet()->GetVector(at).x, 1000.0f * 1000.0f);

    // Moving on the same side keeps the vertices and the order: no refill.
    mesh->SetDirtyFlags(mesh->GetDirtyFlags() & ~(kMeshVertexUploadPending | kMeshIndexUploadPending));
    LookFrom(Vector3(320, 5, 120));
    Pass(1000, 100, 0);
    EXPECT_EQ(leaf->billboardMesh, mesh);
    EXPECT_EQ(mesh->GetDirtyFlags() & (kMeshVertexUploadPending | kMeshIndexUploadPending), 0u);
    // Another side: the same vertices, new indices.
    LookFrom(Vector3(900, 5, 100), Vector3(0, -60, 0));
    Pass(1000, 100, 0);
    ASSERT_EQ(leaf->billboardMesh, mesh);
    EXPECT_EQ(mesh->GetDirtyFlags() & kMeshVertexUploadPending, 0u);
    EXPECT_NE(Indices(*mesh), firstOrder);
    // A colour-space change rebuilds it.
    const InstanceId firstId = mesh->GetInstanceId();
    settings.colorSpace = 1;
    Pass(1000, 100, 0);
    ASSERT_EQ(trees.GetDrawnCells().size(), 1u);
    EXPECT_NE(trees.GetDrawnCells()[0]->billboardMesh, nullptr);
    const InstanceId rebuilt = trees.GetDrawnCells()[0]->billboardMesh->GetInstanceId();
    EXPECT_NE(rebuilt, firstId);
    EXPECT_EQ(FindLiveObject(firstId), nullptr);
    // A pass that does not draw the cell (looking away) destroys its mesh.
    LookFrom(Vector3(900, 5, 100), Vector3(0, 180, 0));
    Pass(1000, 100, 0);
    EXPECT_TRUE(trees.GetDrawnCells().empty());
    EXPECT_EQ(leaf->billboardMesh, nullptr);
    EXPECT_EQ(leaf->meshState, 0);
    EXPECT_EQ(FindLiveObject(rebuilt), nullptr);
}

TEST_F(TreeBatchesTest, NearBillboardsBeyondOneMeshAreSplitFarthestFirst)
{
    // 17,000 trees in a row from z 200 up: one leaf reaching into the mesh band
    // (the first tree is near), so all beyond the band are single billboards.
    constexpr int kCount = 17000;
    for (int i = 0; i < kCount; ++i)
        Place(500.0f + float(i % 10) * 0.01f, 150.0f + float(i) * 0.04f);
    TreeRenderer& trees = MakeRenderer();
    // Leaves of 500: a rebuild with one leaf keeps the whole list in it.
    trees.RebuildCells(kCount);
    LookFrom(Vector3(500, 5, 100));
    Pass(2000, 60, 0);
    const uint32_t singles = trees.GetSingleBillboards().size();
    ASSERT_GT(singles, kTreeBillboardsPerMesh);
    ASSERT_EQ(trees.GetNearBillboardMeshesUsed(), 2u);
    const Mesh* farMesh = trees.GetNearBillboardMeshes()[0];
    const Mesh* nearMesh = trees.GetNearBillboardMeshes()[1];
    EXPECT_EQ(farMesh->GetVertexCount(), 4 * kTreeBillboardsPerMesh);
    EXPECT_EQ(nearMesh->GetVertexCount(), 4 * (singles - kTreeBillboardsPerMesh));
    const std::vector<uint32_t> indices = Indices(*nearMesh);
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), nearMesh->GetVertexCount() - 1);
    // Farthest first, across the meshes.
    std::vector<Vector3> farPositions(farMesh->GetVertexCount()), nearPositions(nearMesh->GetVertexCount());
    farMesh->GetPositions(farPositions.data());
    nearMesh->GetPositions(nearPositions.data());
    EXPECT_GT(farPositions.front().z, farPositions.back().z);
    EXPECT_GT(farPositions.back().z, nearPositions.front().z);
    EXPECT_GT(nearPositions.front().z, nearPositions.back().z);
}

} // namespace
