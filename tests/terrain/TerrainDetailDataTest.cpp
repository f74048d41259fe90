// The grass density grid: its resolution (refusing sizes that would overflow),
// density rectangles written into and read from the patches, the layers listed
// under a rectangle, and the repairs of damaged grids after loading.

#include "TreeTestSupport.h"

#include "gfx/textures/Texture2D.h"
#include "math/Matrix4x4.h"
#include "terrain/TerrainDetailData.h"
#include "terrain/TerrainTexts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Checks a terrain's detail grid from sizing through editing, querying and repair, then the meshes
// built from it. The grid tests share the TerrainDetailData that Detail() returns: prototypes and
// a resolution have to be in place before densities are written, and Read() copies them back.
// Errors are recognised by the line number a LogCapture recorded, so ErrorsAt() is called while a
// capture is in scope. DetailPatchMeshTest adds a terrain size and a texture, and builds the
// prototype meshes before asking for patch meshes. The last test uses no fixture and compares
// TransformPointArray with a double-precision sum of its own.
class TerrainDetailDataTest : public TreeTest
{
protected:
    // A reference into the asset's own data, not a copy: the tests write prototypes, counts and
    // patches straight into it as well as calling its methods.
    TerrainDetailData& Detail() { return asset->GetDetailData(); }
    // Replaces the prototypes with default ones, so layer indices 0 to count - 1 become valid and
    // count itself is the first bad one.
    void SetKindCount(uint32_t count)
    {
        Detail().prototypes.ResizeInitialized(0);
        for (uint32_t i = 0; i < count; ++i)
            Detail().prototypes.PushBack(DetailKind{});
    }
    // Matches on the line number alone; message text and severity play no part, so callers pass
    // the line constant of the error they expect.
    static int ErrorsAt(int line)
    {
        int n = 0;
        for (const LogCapture::Record& r : LogCapture::Records())
            n += r.line == line;
        return n;
    }
    // The result is row by row, w values per row. The buffer is zeroed first, so a sample that
    // GetDetailLayer left unwritten would read as 0.
    std::vector<int32_t> Read(int32_t x, int32_t y, int32_t w, int32_t h, int32_t prototype)
    {
        std::vector<int32_t> out(size_t(w * h), 0);
        Detail().GetDetailLayer(x, y, w, h, prototype, out.data());
        return out;
    }
};

TEST_F(TerrainDetailDataTest, TheResolutionMakesEmptyPatchesAndRefusesSizesThatDoNotFit)
{
    // 4 patches per side give 4 x 4 = 16 patches, and 4 x 16 = 64 samples per side.
    ASSERT_TRUE(Detail().SetResolution(4, 16));
    EXPECT_EQ(Detail().patches.size(), 16u);
    EXPECT_TRUE(Detail().IsPatchEmpty(3, 3));
    // 64 x 64 samples: the last one is reachable.
    SetKindCount(1);
    // Sample 63 is number 15 of patch 3 (63 = 3 x 16 + 15), the far corner of the last patch.
    const int32_t one = 7;
    Detail().SetDetailLayer(63, 63, 1, 1, 0, &one);
    EXPECT_EQ(Read(63, 63, 1, 1, 0), (std::vector<int32_t>{7}));

    struct Case
    {
        int32_t count, samples;
    };
    // Each pair breaks a different limit: a negative count, zero samples, a huge count, 50000 x
    // 50000 patches (2.5 billion, past INT32_MAX), a side of 100000 whose square is 10^10, a side
    // of 2^32, and 46340 patches, whose square still fits 32 bits while the side does not.
    for (const Case& c : {Case{-1, 8}, Case{4, 0}, Case{INT32_MAX, 8}, Case{50000, 1}, Case{1000, 100},
                         Case{4, 1 << 30}, Case{46340, INT32_MAX}})
    {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.samples));
        LogCapture log;
        EXPECT_FALSE(Detail().SetResolution(c.count, c.samples));
        EXPECT_EQ(ErrorsAt(kDetailResolutionRefusedLine), 1);
        // A refused size must leave the grid of the earlier successful call in place, so these are
        // still the values of SetResolution(4, 16).
        EXPECT_EQ(Detail().patchCount, 4);
        EXPECT_EQ(Detail().patchSamples, 16);
        EXPECT_EQ(Detail().patches.size(), 16u);
    }
    // The sample written before the refusals is still there, so none of them cleared or
    // reallocated the patches.
    EXPECT_EQ(Read(63, 63, 1, 1, 0), (std::vector<int32_t>{7}));
}

TEST_F(TerrainDetailDataTest, RectanglesClampTheirValuesWriteOnlyTheGridAndNotifyTheUsers)
{
    SetKindCount(2);
    ASSERT_TRUE(Detail().SetResolution(2, 4)); // 8 x 8 samples
    // Drops whatever the setup reported, so the next comparison sees the notifications of
    // SetDetailLayer alone.
    Heard().clear();
    // -5 and 300 become 0 and 255; the rectangle starts two columns left of the grid.
    const std::vector<int32_t> values = {1, 2, -5, 300, 9, 10, 11, 12};
    // Columns -2 to 1 and rows 3 to 4. The first two values of each row fall outside, which leaves
    // -5 and 300 for row 3 and 11 and 12 for row 4; skipped columns still count when stepping
    // through the input.
    Detail().SetDetailLayer(-2, 3, 4, 2, 1, values.data());
    // One message for the whole call, although the rectangle touches two patches.
    EXPECT_EQ(Heard(), (std::vector<std::string>{"flags 16"}));
    EXPECT_EQ(Read(0, 3, 2, 2, 1), (std::vector<int32_t>{0, 255, 11, 12}));
    // Row 3 is in the first patch row, row 4 in the second.
    EXPECT_FALSE(Detail().IsPatchEmpty(0, 0));
    // The arguments are patch column, then patch row: sample row 4 is in patch row 4 / 4 = 1.
    EXPECT_FALSE(Detail().IsPatchEmpty(0, 1));
    EXPECT_TRUE(Detail().IsPatchEmpty(1, 0));
    // A patch that was just written no longer counts as dirty once SetDetailLayer has returned.
    EXPECT_FALSE(Detail().IsPatchDirty(0, 0));

    // Zeros over a patch that did not hold the layer leave it without it; zeros
    // that empty a layer remove it.
    const std::vector<int32_t> zeros(16, 0);
    // Columns 4 to 7 and rows 0 to 3 are exactly patch (1, 0), which has never held layer 0.
    Detail().SetDetailLayer(4, 0, 4, 4, 0, zeros.data());
    EXPECT_TRUE(Detail().IsPatchEmpty(1, 0));
    // These four samples are the ones that held 255, 11 and 12, so both patches lose their last
    // density of layer 1 and with it the layer. Four of the sixteen zeros are enough for a 2 x 2
    // rectangle.
    Detail().SetDetailLayer(0, 3, 2, 2, 1, zeros.data());
    EXPECT_TRUE(Detail().IsPatchEmpty(0, 0));
    EXPECT_TRUE(Detail().IsPatchEmpty(0, 1));

    // Wholly outside: nothing changes, the users still hear of it.
    Heard().clear();
    // Sample 20 lies beyond the side of 8, so clipping leaves nothing to write.
    Detail().SetDetailLayer(20, 20, 2, 2, 1, values.data());
    EXPECT_EQ(Heard(), (std::vector<std::string>{"flags 16"}));
    // Every patch was emptied above, so a layer found here could come only from the call outside
    // the grid.
    for (const DetailPatch& patch : Detail().patches)
        EXPECT_TRUE(patch.layerIndices.empty());

    // A bad prototype or no grid: an error, nothing changed, nobody told.
    Heard().clear();
    {
        LogCapture log;
        // With two prototypes the valid indices are 0 and 1, so 2 is the first one past the end.
        Detail().SetDetailLayer(0, 0, 1, 1, 2, values.data());
        EXPECT_EQ(ErrorsAt(kDetailBadPrototypeLine), 1);
        // A count of 0 is accepted, unlike -1: it is how a grid is taken away.
        ASSERT_TRUE(Detail().SetResolution(0, 4));
        Detail().SetDetailLayer(0, 0, 1, 1, 0, values.data());
        EXPECT_EQ(Detail().GetSupportedLayers(0, 0, 1, 1, nullptr), 0);
        // One error from the write and one from GetSupportedLayers, which also answers 0.
        EXPECT_EQ(ErrorsAt(kDetailNoGridLine), 2);
    }
    // Covers the whole block, so the change to an empty resolution must be silent too.
    EXPECT_TRUE(Heard().empty());
}

TEST_F(TerrainDetailDataTest, SupportedLayersAreThoseOfTheOverlappedPatchesInAscendingOrder)
{
    SetKindCount(6);
    ASSERT_TRUE(Detail().SetResolution(2, 4));
    const int32_t one = 1;
    // Layer 5 goes in before layer 2, both in patch (0, 0), so the ascending result below cannot
    // come from insertion order. Layer 4 is in patch (1, 1).
    Detail().SetDetailLayer(0, 0, 1, 1, 5, &one);
    Detail().SetDetailLayer(1, 1, 1, 1, 2, &one);
    Detail().SetDetailLayer(6, 6, 1, 1, 4, &one);
    // The rectangle holds only zeros of prototype 5, but its patch has the layer.
    int32_t out[8] = {};
    // Samples 2 and 3 lie in patch (0, 0), so layer 4 is not listed. The answer is per patch, not
    // per sample.
    EXPECT_EQ(Detail().GetSupportedLayers(2, 2, 2, 2, out), 2);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 5);
    // A null output asks for the count alone; here 2, 4 and 5 over the whole grid.
    EXPECT_EQ(Detail().GetSupportedLayers(0, 0, 8, 8, nullptr), 3);
}

TEST_F(TerrainDetailDataTest, DamagedGridsAreRepairedAfterLoadingAndSoundOnesKept)
{
    SetKindCount(2);
    TerrainDetailData& d = Detail();
    // The fields are set directly to make a grid that disagrees with itself: 2 x 2 calls for 4
    // patches while 5 are present, and each layer of a patch needs 2 x 2 = 4 densities.
    d.patchCount = 2;
    d.patchSamples = 2;
    d.patches.resize(5);
    // The sizes agree here (4 layers x 4 samples = 16), so only the indices 7 and 9 are wrong with
    // two prototypes. The repair has to drop three layers together with their densities.
    d.patches[0].layerIndices = {1, 7, 9, 7};
    d.patches[0].densities = std::vector<uint8_t>(16, 3);
    d.patches[1].layerIndices = {0};
    // Three densities where one layer needs four: the samples cannot be assigned, and the patch is
    // expected to come back empty.
    d.patches[1].densities = {1, 2, 3};
    d.patches[2].layerIndices = {0};
    d.patches[2].densities = {4, 5, 6, 7};
    const std::vector<uint8_t> sound = d.patches[2].densities;
    {
        LogCapture log;
        d.ValidateLayers();
        EXPECT_EQ(ErrorsAt(kDetailPatchArraySizeLine), 1);
        // Patch 1 alone: patch 0 has its 16 densities, and patch 3 has no layers and no densities,
        // which agrees.
        EXPECT_EQ(ErrorsAt(kDetailPatchDensitySizeLine), 1);
        // One error per distinct missing prototype (7 twice, 9 once).
        EXPECT_EQ(ErrorsAt(kDetailInvalidLayerLine), 2);
    }
    ASSERT_EQ(d.patches.size(), 4u);
    EXPECT_EQ(d.patches[0].layerIndices, (std::vector<uint8_t>{1}));
    // One layer is left of four, so 4 of the 16 densities remain.
    EXPECT_EQ(d.patches[0].densities.size(), 4u);
    EXPECT_TRUE(d.patches[1].layerIndices.empty());
    EXPECT_TRUE(d.patches[1].densities.empty());
    EXPECT_EQ(d.patches[2].densities, sound);
    EXPECT_TRUE(d.patches[3].layerIndices.empty());

    // A sound grid: nothing said, nothing changed.
    LogCapture log;
    // Runs on the repaired grid, so the result of a repair has to pass every check that led to it.
    d.ValidateLayers();
    EXPECT_TRUE(LogCapture::Records().empty());
    EXPECT_EQ(d.patches[2].densities, sound);
}

TEST_F(TerrainDetailDataTest, AGridWhoseSideOverflowsIsEmptiedAfterLoading)
{
    // Sides of 2^32 (its square wraps to 0) and of about 10^14 (its square
    // is past any 64-bit count).
    struct Case
    {
        int32_t count, samples;
    };
    for (const Case& c : {Case{4, 1 << 30}, Case{46340, INT32_MAX}})
    {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.samples));
        TerrainDetailData& d = Detail();
        // Assigned directly because SetResolution refuses these pairs; loaded data could still
        // hold them.
        d.patchCount = c.count;
        d.patchSamples = c.samples;
        // 16 is the right array size for a count of 4, so in the first case the number of patches
        // gives no hint and the side itself must be checked.
        d.patches.resize(16);
        LogCapture log;
        d.ValidateLayers();
        // Asserted to be exactly one, which guarantees that the loop below examines a message
        // instead of passing with nothing to look at.
        ASSERT_EQ(ErrorsAt(kDetailPatchArraySizeLine), 1);
        for (const LogCapture::Record& r : LogCapture::Records())
        {
            if (r.line != kDetailPatchArraySizeLine)
                continue;
            EXPECT_NE(r.message.find("cannot be used; the grid is emptied"), std::string::npos) << r.message;
        }
        // The count goes to 0 along with the patches, so the two agree again.
        EXPECT_EQ(d.patchCount, 0);
        EXPECT_TRUE(d.patches.empty());
    }
}

} // namespace

namespace
{

// Adds what a patch mesh needs beyond densities: a terrain size and a live texture for the quads.
// The order in a test is Kinds(), SetResolution(), Fill(), then CreatePatchMesh().
class DetailPatchMeshTest : public TerrainDetailDataTest
{
protected:
    void SetUp() override
    {
        TerrainDetailDataTest::SetUp();
        // With two patches per side each patch covers 64 / 2 = 32 units, the limit the billboard
        // test checks.
        asset->GetHeightmap().SetSize(Vector3(64, 10, 64));
        texture = Make<Texture2D>();
    }
    // Prototypes of the modes given, quads of the texture, sizes 1..2.
    void Kinds(std::initializer_list<int32_t> modes)
    {
        Detail().prototypes.ResizeInitialized(0);
        for (int32_t mode : modes)
        {
            DetailKind kind;
            kind.texture = texture->GetInstanceId();
            kind.renderMode = mode;
            // Both ends of the noise range are the same red, so the noise cannot change an
            // instance's colour and the expected bytes are exact.
            kind.noiseLowColor = Color(1, 0, 0, 1);
            kind.noiseHighColor = Color(1, 0, 0, 1);
            Detail().prototypes.PushBack(kind);
        }
        // Has to follow every change of the prototypes here, because the kind meshes are derived
        // from them.
        Detail().BuildPrototypeMeshes();
    }
    // Writes one density over the entire grid. The side comes from the current resolution, so
    // SetResolution must have been called first.
    void Fill(int32_t prototype, int32_t value)
    {
        const int32_t side = Detail().patchCount * Detail().patchSamples;
        const std::vector<int32_t> values(size_t(side * side), value);
        Detail().SetDetailLayer(0, 0, side, side, prototype, values.data());
    }
    std::vector<Vector3> Positions(const Mesh& mesh)
    {
        std::vector<Vector3> out(mesh.GetVertexCount());
        mesh.GetPositions(out.data());
        return out;
    }
    Texture2D* texture = nullptr;
};

// A mesh prototype takes its arrays from the prefab's mesh and its texture from
// the one material; any piece missing leaves the prototype empty and untextured.
TEST_F(DetailPatchMeshTest, AMeshPrototypeNeedsEveryPieceOfItsPrefab)
{
    // The defaults describe a complete prefab, so a case names just the one piece it takes away.
    struct Pieces
    {
        bool object = true, renderer = true, holder = true, mesh = true, material = true;
        int32_t materialSlots = 1;
        bool vertices = true, uv = true, triangles = true;
    };
    auto makeMesh = [&](const Pieces& p)
    {
        Mesh* mesh = Make<Mesh>();
        if (p.vertices)
        {
            const Vector3 positions[3] = {Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0)};
            mesh->SetVertices(positions, 3);
        }
        // Texture coordinates and triangles refer to vertices, so a mesh without vertices gets
        // neither.
        if (p.vertices && p.uv)
        {
            const float uv[6] = {0, 0, 0, 1, 1, 0};
            mesh->SetTexCoords(0, uv, 2, 3);
        }
        if (p.vertices && p.triangles)
        {
            const uint16_t indices[3] = {0, 1, 2};
            EXPECT_TRUE(mesh->SetSectionIndicesFromUInt16(indices, 3, 0, kTopologyTriangles, true));
        }
        return mesh;
    };
    // The shader has to declare _MainTex for the material to carry the texture the prototype is
    // expected to pick up.
    StoredShader form = StoredForm("Grass/Mesh", {StoredSub({GrabPass("G")})});
    form.properties.push_back(DeclaredTreeProperty("_MainTex", 4, 0));
    Shader* textured = Build(form);
    auto makeKind = [&](const Pieces& p)
    {
        DetailKind kind;
        kind.usePrototypeMesh = 1;
        // Set for mesh prototypes too: the broken cases expect texture 0, so falling back to this
        // one would be noticed.
        kind.texture = texture->GetInstanceId();
        if (!p.object)
            return kind;
        Entity* prefab = MakePrefab("Grass prefab");
        if (p.holder)
        {
            auto* holder = Make<MeshHolder>();
            prefab->AddComponent(holder);
            if (p.mesh)
                holder->SetMesh(makeMesh(p));
        }
        if (p.renderer)
        {
            Material* material = MakeMaterial(textured);
            material->SetTexture(ShaderPropertyName("_MainTex").index, texture);
            const InstanceId id = p.material ? material->GetInstanceId() : InstanceId(987654);
            auto* renderer = AddRenderer(prefab, {});
            // The slots must exist before they are filled. With two slots both hold the same
            // material, so it is the number of slots that is refused, not a difference between
            // them.
            renderer->SetMaterialCount(p.materialSlots);
            for (int32_t slot = 0; slot < p.materialSlots; ++slot)
                renderer->SetMaterialNoNotify(id, slot);
        }
        kind.prototypeObject = prefab->GetInstanceId();
        return kind;
    };

    {
        Detail().prototypes.ResizeInitialized(0);
        Detail().prototypes.PushBack(makeKind(Pieces{}));
        Detail().BuildPrototypeMeshes();
        const DetailKindMesh& built = Detail().GetKindMeshes()[0];
        ASSERT_EQ(built.positions.size(), 3u);
        EXPECT_EQ(built.positions[1], Vector3(0, 1, 0));
        EXPECT_EQ(built.texCoords[1], Vector2(0, 1));
        // The source mesh has no colours and no normals, so the build supplies them: opaque white,
        // and straight up.
        EXPECT_EQ(built.colors, std::vector<uint32_t>(3, 0xFFFFFFFFu));
        for (const Vector3& n : built.normals)
            EXPECT_EQ(n, Vector3(0, 1, 0));
        EXPECT_EQ(built.indices, (std::vector<uint16_t>{0, 1, 2}));
        EXPECT_EQ(built.texture, texture->GetInstanceId());
    }

    struct Case
    {
        const char* what;
        Pieces pieces;
    };
    const Case cases[] = {
        {"no object", {.object = false}},
        {"no renderer", {.renderer = false}},
        {"no material slot", {.materialSlots = 0}},
        {"two materials", {.materialSlots = 2}},
        {"a material that does not resolve", {.material = false}},
        {"no mesh holder", {.holder = false}},
        {"no mesh", {.mesh = false}},
        {"a mesh without vertices", {.vertices = false}},
        {"a mesh without texture coordinates", {.uv = false}},
        {"a mesh without triangles", {.triangles = false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Emptied for each case so that the prototype under test is at index 0 again.
        Detail().prototypes.ResizeInitialized(0);
        Detail().prototypes.PushBack(makeKind(c.pieces));
        Detail().BuildPrototypeMeshes();
        const DetailKindMesh& built = Detail().GetKindMeshes()[0];
        EXPECT_TRUE(built.positions.empty());
        EXPECT_TRUE(built.texCoords.empty());
        EXPECT_TRUE(built.colors.empty());
        EXPECT_TRUE(built.indices.empty());
        // The texture is dropped along with the geometry, even where the material itself was fine,
        // as with a missing mesh holder.
        EXPECT_EQ(built.texture, InstanceId(0));
    }
}

TEST_F(DetailPatchMeshTest, BillboardQuadsStandAtTheirFeetWithTheirCornersAndGrownBounds)
{
    // Prototype 1 is of another mode and never gets densities, so asking for its mode must give
    // null and not an empty mesh.
    Kinds({kDetailFacingBillboard, kDetailWavingGrass});
    ASSERT_TRUE(Detail().SetResolution(2, 4));
    Fill(0, 2);
    const Vector3 size = asset->GetHeightmap().GetSize();
    // The only prototype of the patch draws as billboards: nothing for the other modes.
    EXPECT_EQ(Detail().CreatePatchMesh(0, 0, size, kDetailWavingGrass, 1.0f), nullptr);
    EXPECT_EQ(Detail().CreatePatchMesh(0, 0, size, kDetailVertexLitMesh, 1.0f), nullptr);
    Mesh* mesh = Detail().CreatePatchMesh(0, 0, size, kDetailFacingBillboard, 1.0f);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetVisibilityFlags(), 61u);
    ASSERT_EQ(mesh->GetVertexCount() % 4, 0u);
    ASSERT_GT(mesh->GetVertexCount(), 0u);
    EXPECT_NE(mesh->GetChannelMask() & (1u << kVertexChannelTangent), 0u);
    const std::vector<Vector3> p = Positions(*mesh);
    // Vertices are read through a stride because the tangent may sit among other channels; corner
    // k of quad q is at (q + k) x stride.
    const StridedPointer tangents = mesh->GetTangentBegin();
    ASSERT_NE(tangents.pointer, nullptr);
    float top = 0.0f;
    for (uint32_t q = 0; q < mesh->GetVertexCount(); q += 4)
    {
        float corner[4][4];
        for (int k = 0; k < 4; ++k)
        {
            // All four vertices share the foot position. The offset of each corner travels in the
            // tangent, which lets the quad be turned to the camera later.
            EXPECT_EQ(p[q + k], p[q]);
            std::memcpy(corner[k], tangents.pointer + size_t(q + k) * tangents.stride, sizeof(corner[k]));
        }
        // The corners run foot left, top left, top right, foot right. Half the width is taken from
        // the last and the height from the second, and the others are compared with them.
        const float w = corner[3][0], h = corner[1][1];
        EXPECT_GT(w, 0.0f);
        EXPECT_EQ(corner[0][0], -w);
        EXPECT_EQ(corner[0][1], 0.0f);
        EXPECT_EQ(corner[1][0], -w);
        EXPECT_EQ(corner[2][0], w);
        EXPECT_EQ(corner[2][1], h);
        EXPECT_EQ(corner[3][1], 0.0f);
        top = std::max(top, p[q].y + h);
        // Feet inside the patch (the first quarter of the terrain).
        EXPECT_LT(p[q].x, 32.0f);
        EXPECT_LT(p[q].z, 32.0f);
    }
    // The positions hold only the feet, so bounds taken from them alone would miss the height and
    // end too low. The small tolerance allows for rounding.
    EXPECT_GE(mesh->GetBounds().GetMax().y, top - 1e-4f);

    // Built twice, the same vertices.
    Mesh* again = Detail().CreatePatchMesh(0, 0, size, kDetailFacingBillboard, 1.0f);
    ASSERT_NE(again, nullptr);
    // Exact equality: placement may vary from sample to sample but not from one build to the next.
    EXPECT_EQ(Positions(*again), p);
    // Density 0 places nothing.
    EXPECT_EQ(Detail().CreatePatchMesh(0, 0, size, kDetailFacingBillboard, 0.0f), nullptr);
    // Each call returned a new mesh, and the test destroys both itself.
    DestroySceneObject(mesh);
    DestroySceneObject(again);
}

TEST_F(DetailPatchMeshTest, GrassTakesTheInstanceColourAndTheMeshNeverPassesItsLimit)
{
    // Two prototypes of the same mode share one patch mesh, so they compete for the same vertex
    // limit.
    Kinds({kDetailWavingGrass, kDetailWavingGrass});
    ASSERT_TRUE(Detail().SetResolution(1, 64));
    Fill(0, 255);
    Fill(1, 255);
    const Vector3 size = asset->GetHeightmap().GetSize();
    Mesh* mesh = nullptr;
    {
        LogCapture log;
        mesh = Detail().CreatePatchMesh(0, 0, size, kDetailWavingGrass, 1.0f);
        // Both layers asked for more than the room left.
        EXPECT_EQ(ErrorsAt(kDetailPatchTooFullLine), 2);
    }
    ASSERT_NE(mesh, nullptr);
    EXPECT_LE(mesh->GetVertexCount(), kDetailMaxPatchVertices);
    // Quads are added whole, four vertices each, so a full mesh can stop at most three short of
    // the limit.
    EXPECT_GT(mesh->GetVertexCount(), kDetailMaxPatchVertices - 4);
    // Red instances over the quad's grey foot and white top: (proto x (red + 1)) >> 8.
    std::vector<uint32_t> colors(mesh->GetVertexCount());
    mesh->GetColors32(colors.data());
    // Copied as bytes, so index 0 is red and 3 is alpha whatever the byte order. Vertex 0 is a
    // foot and vertex 1 the top above it.
    uint8_t foot[4], head[4];
    std::memcpy(foot, &colors[0], 4);
    std::memcpy(head, &colors[1], 4);
    // Red 255 gives 160 x 256 >> 8 = 160, unchanged; green 0 gives 160 x 1 >> 8 = 0.
    EXPECT_EQ(foot[0], uint8_t((0xA0 * 256) >> 8));
    EXPECT_EQ(foot[1], 0);
    EXPECT_EQ(foot[3], 0);
    EXPECT_EQ(head[0], 255);
    EXPECT_EQ(head[3], 255);
    DestroySceneObject(mesh);

    // A quad without its texture builds nothing.
    Detail().prototypes[0].texture = 0;
    Detail().BuildPrototypeMeshes();
    EXPECT_TRUE(Detail().GetKindMeshes()[0].positions.empty());
    // Losing one texture must not cost the neighbouring prototype its mesh.
    EXPECT_FALSE(Detail().GetKindMeshes()[1].positions.empty());
}

} // namespace

namespace
{

// The placement of detail prototypes: each component summed in double and
// rounded once, four points per pass and the rest one by one alike; only the
// destination is offset, and the matrix's bottom row is never read.
TEST(TransformPointArrayTest, SumsInDoubleRoundsOnceAndOffsetsOnlyTheDestination)
{
    Matrix4x4 m;
    // Column by column, with the translation in elements 12 to 14. The bottom row is NaN, which
    // equals nothing, so reading it would spoil a result and fail the comparison.
    const float elements[16] = {0.1f, 0.7f, -0.3f, NAN, 1.3f, 0.2f, 0.9f, NAN,
                                -0.6f, 1.1f, 0.4f, NAN, 1000.1f, -250.3f, 3.3f, NAN};
    std::memcpy(m.m_Data, elements, sizeof(elements));
    std::vector<Vector3> source;
    // Seven points take one pass of four and leave three for the single-point path, so both are
    // covered.
    for (int i = 0; i < 7; ++i)
        source.push_back(Vector3(0.1f * float(i) + 1e-3f, 3.7f - 0.3f * float(i), 12345.67f / float(i + 1)));
    const Vector3 untouched(-9, -9, -9);
    std::vector<Vector3> destination(10, untouched);
    // Offset 3 and count 7 fill destination 3 to 9, the exact end of the ten entries.
    TransformPointArray(m, source.data(), destination.data(), 3, 7);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(destination[i].x, untouched.x) << i;
    const auto wide = [&](int row, const Vector3& p)
    {
        // The brackets fix the order of the additions, since another order could round
        // differently; the cast to float is the single rounding.
        return float(((double(p.x) * double(elements[row]) + double(p.y) * double(elements[4 + row])) +
                      double(p.z) * double(elements[8 + row])) +
                     double(elements[12 + row]));
    };
    for (int i = 0; i < 7; ++i)
    {
        const Vector3& out = destination[size_t(3 + i)];
        EXPECT_EQ(out.x, wide(0, source[size_t(i)])) << i;
        EXPECT_EQ(out.y, wide(1, source[size_t(i)])) << i;
        EXPECT_EQ(out.z, wide(2, source[size_t(i)])) << i;
    }
    // The single-precision sum differs for these points: the test tells the two apart.
    int differing = 0;
    // Counts points with at least one differing component. Were it 0, a single-precision version
    // would pass the comparisons above as well.
    for (int i = 0; i < 7; ++i)
        differing += m.MultiplyPoint3(source[size_t(i)]).x != destination[size_t(3 + i)].x ||
                     m.MultiplyPoint3(source[size_t(i)]).y != destination[size_t(3 + i)].y ||
                     m.MultiplyPoint3(source[size_t(i)]).z != destination[size_t(3 + i)].z;
    EXPECT_GT(differing, 0);
}

} // namespace
