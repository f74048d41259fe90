// Grass near a camera: the patch window around it, the meshes built once and
// kept per render mode, the distance cut, the collecting of patches that left
// the window, the per-mode shader values, and a terrain of no extent.

#include "TreeRendererFixture.h"

#include "core/memory/FixedSizePool.h"
#include "gfx/textures/Texture2D.h"
#include "terrain/DetailRenderer.h"
#include "terrain/TerrainDetailData.h"

namespace
{

class DetailRendererTest : public TreeRendererFixture
{
protected:
    void SetUp() override
    {
        TreeRendererFixture::SetUp();
        for (const char* name : kDetailShaderNames)
        {
            Shader* shader = Build(StoredForm(name, {StoredSub({GrabPass("D")})}));
            options->GetShaderTable().entries[shader->GetInstanceId()] = String(name);
        }
        options->GetShaderTable().RebuildNameIndex();
        // 8 x 8 patches of 4 samples over 1000 x 1000: a patch is 125 wide.
        TerrainDetailData& detail = asset->GetDetailData();
        DetailKind kind;
        kind.texture = Make<Texture2D>()->GetInstanceId();
        kind.renderMode = kDetailWavingGrass;
        detail.prototypes.PushBack(kind);
        kind.renderMode = kDetailVertexLitMesh;
        detail.prototypes.PushBack(kind);
        ASSERT_TRUE(detail.SetResolution(8, 4));
        const std::vector<int32_t> full(32 * 32, 8);
        detail.SetDetailLayer(0, 0, 32, 32, 0, full.data());
        detail.SetDetailLayer(0, 0, 32, 32, 1, full.data());
        details = std::make_unique<DetailRenderer>(asset->GetInstanceId(), Vector3(0, 0, 0));
    }
    void TearDown() override
    {
        details.reset();
        TreeRendererFixture::TearDown();
    }
    size_t Built(int32_t mode) const { return details->GetCache(mode).size(); }
    uint32_t Queued()
    {
        TransientRenderableList* list = FindCameraTransientList(camera);
        return list ? list->GetCount() : 0;
    }
    std::unique_ptr<DetailRenderer> details;
};

TEST_F(DetailRendererTest, PatchesNearTheCameraAreBuiltOnceDrawnAndCollectedWhenLeft)
{
    // Above the terrain's origin looking along +z: the window starts at patch 0.
    LookFrom(Vector3(0, 20, 0), Vector3(30, 45, 0));
    details->Render(camera, 200.0f, 0, 1.0f, 1);
    // Reach ceil(8 x 200 / 1000) + 1 = 3: patches 0..3 on both axes, two modes each.
    EXPECT_EQ(Built(kDetailWavingGrass), 16u);
    EXPECT_EQ(Built(kDetailVertexLitMesh), 16u);
    // The cache nodes come from the pool the detail renderers share.
    ASSERT_NE(GetDetailNodePool(), nullptr);
    EXPECT_EQ(GetDetailNodePool()->GetCategory(), kFixedSizePoolRegistryCategory);
    EXPECT_GE(GetDetailNodePool()->GetBlockCount(), 1u);
    uint32_t visible = 0;
    for (const auto& [key, entry] : details->GetCache(kDetailWavingGrass))
    {
        EXPECT_EQ(key, entry.x + entry.z * 8);
        visible += entry.visible;
        // Beyond the detail distance nothing is drawn.
        if (entry.x >= 2 && entry.z >= 2)
        {
            EXPECT_EQ(entry.visible, 0) << entry.x << ", " << entry.z;
        }
    }
    EXPECT_GT(visible, 0u);
    EXPECT_EQ(Queued(), 2 * visible);
    // Queued with the mode's material and its sheet; the lit meshes do not bend.
    TransientRenderableList* list = FindCameraTransientList(camera);
    static ShaderPropertyName waveId(kDetailWaveProperty);
    auto* last = static_cast<TransientMeshRenderable*>(list->GetEntry(list->GetCount() - 1).renderable);
    EXPECT_EQ(last->GetMaterialRef(0), details->GetMaterial(kDetailWavingGrass)->GetInstanceId());
    EXPECT_GT(last->GetPropertySheet()->GetVector(last->GetPropertySheet()->FindPosition(kPropertyVector, waveId.index)).z,
              0.0f);
    auto* lit = static_cast<TransientMeshRenderable*>(list->GetEntry(0).renderable);
    EXPECT_EQ(lit->GetMaterialRef(0), details->GetMaterial(kDetailVertexLitMesh)->GetInstanceId());
    EXPECT_EQ(lit->GetPropertySheet()->GetVector(lit->GetPropertySheet()->FindPosition(kPropertyVector, waveId.index)).z,
              0.0f);
    const Mesh* kept = details->GetCache(kDetailWavingGrass).begin()->second.mesh;
    ShrinkCameraTransientLists();

    // Again from the same place: the same meshes.
    details->Render(camera, 200.0f, 0, 1.0f, 1);
    EXPECT_EQ(details->GetCache(kDetailWavingGrass).begin()->second.mesh, kept);
    ShrinkCameraTransientLists();
    // Far away (clamped into the grid's last corner): the old window is collected.
    LookFrom(Vector3(1000, 20, 1000), Vector3(30, 225, 0));
    details->Render(camera, 200.0f, 0, 1.0f, 1);
    for (const auto& [key, entry] : details->GetCache(kDetailWavingGrass))
        EXPECT_GE(entry.x, 4);
    ShrinkCameraTransientLists();
    // Without collecting, every non-empty patch is built and none erased.
    details->Render(camera, 200.0f, 0, 1.0f, 0);
    EXPECT_EQ(Built(kDetailWavingGrass), 64u);
    ShrinkCameraTransientLists();
    details->ClearPatchCaches();
    EXPECT_EQ(Built(kDetailWavingGrass), 0u);
}

TEST_F(DetailRendererTest, NoGridNoExtentOrAFarCameraDrawNothingAndTouchNoCache)
{
    LookFrom(Vector3(0, 20, 0));
    details->Render(camera, 200.0f, 0, 1.0f, 1);
    const size_t before = Built(kDetailWavingGrass);
    ShrinkCameraTransientLists();
    // A terrain of no width: no division by zero, nothing drawn, the caches kept.
    asset->GetHeightmap().SetSize(Vector3(0, 10, 1000));
    details->Render(camera, 200.0f, 0, 1.0f, 1);
    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(Built(kDetailWavingGrass), before);
    // A camera very far away: the patch coordinates are clamped, not overflowed.
    asset->GetHeightmap().SetSize(Vector3(1000, 10, 1000));
    LookFrom(Vector3(3.0e30f, 20, -3.0e30f));
    details->Render(camera, 200.0f, 0, 1.0f, 1);
    EXPECT_EQ(Queued(), 0u);
    ShrinkCameraTransientLists();
    // No grid.
    ASSERT_TRUE(asset->GetDetailData().SetResolution(0, 4));
    details->Render(camera, 200.0f, 0, 1.0f, 1);
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(DetailRendererTest, AMissingModeShaderIsReplacedAndToldOnce)
{
    options->GetShaderTable().entries.clear();
    options->GetShaderTable().RebuildNameIndex();
    LogCapture log;
    DetailRenderer other(asset->GetInstanceId(), Vector3(0, 0, 0));
    // Told by the first render with grass, once.
    EXPECT_TRUE(LogCapture::Records().empty());
    LookFrom(Vector3(0, 20, 0));
    other.Render(camera, 200.0f, 0, 1.0f, 1);
    other.Render(camera, 200.0f, 0, 1.0f, 1);
    EXPECT_NE(other.GetMaterial(kDetailWavingGrass), nullptr);
    int errors = 0;
    for (const LogCapture::Record& r : LogCapture::Records())
        errors += r.line == kDetailShaderMissingLine;
    EXPECT_EQ(errors, 1);
}

} // namespace
