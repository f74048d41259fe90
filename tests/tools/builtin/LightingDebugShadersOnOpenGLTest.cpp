// The lighting debug view's built-in shaders drawn through the OpenGL device
// on llvmpipe: with no project shaders the preview finds the player's own,
// and its frame and picture read back as window pixels.

#include "BuiltinFileOnOpenGL.h"

#include "gfx/camera/Blit.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "lighting/debug/LightingDebugViews.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
using LightingDebugShadersOnOpenGLTest = BuiltinFileOnOpenGLTest;

TEST_F(LightingDebugShadersOnOpenGLTest, ThePreviewDrawsItsFrameAndTextureWithThePlayersOwnShaders)
{
    // Must be in place before the first draw, since its records are read at the very end and a
    // single one of them, whatever its text, fails the test.
    LogCapture log;
    ForgetLightingDebugMaterials();
    Texture2D* texture = Solid(PackedColor(200, 40, 10, 255));
    ASSERT_NE(texture, nullptr);

    device->BeginFrame();
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    device->SetViewport(RectInt{0, 0, kTerrainSceneSurface, kTerrainSceneSurface});
    device->Clear(kClearColor | kClearDepth, Color(0, 0, 1, 1), 1.0f, 0);
    // A null object and a scale of 0 leave just the picture at its texture's own size with its
    // frame, and this is what the pixel counts below rely on.
    DrawLightingDebugView(texture, 0, nullptr, 0, 0.0f);
    device->EndFrame();
    std::vector<uint8_t> pixels(size_t(kTerrainSceneSurface) * kTerrainSceneSurface * 4);
    ASSERT_TRUE(device->ReadPixelsRGBA8(0, 0, kTerrainSceneSurface, kTerrainSceneSurface, pixels.data()));
    // A GL error raised anywhere earlier in the frame or by the readback would surface here, as GL
    // keeps an error flag until it is queried.
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    ForgetLightingDebugMaterials();
    // The ids are added after the draw to the fixture's own list, which this test does not declare
    // itself.
    for (int64_t id : {kBuiltinLightingPreviewShaderLocalId, kBuiltinLightingSolidColourShaderLocalId})
        shaders.push_back(GetObjectStore()->GetInstanceId(kBuiltinResourcesFileName, id));

    // Allows 3 steps per channel for rounding on the way to the surface and back. Alpha is not
    // compared.
    const auto near = [](const uint8_t* p, int r, int g, int b)
    { return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3; };
    // Adding 0.5 rounds to the nearest byte instead of cutting off: 0.5 gives 127.5 + 0.5 = 128.
    // The red channel stands for all three below, so the frame colour has to be a grey.
    const int frame = int(kPreviewFrameColourUnscaled.r * 255.0f + 0.5f);
    int picture = 0, framed = 0;
    // Sorts each pixel into picture, frame or cleared blue. A pixel that is none of these ends the
    // test at once, printing its index; dividing that index by the surface width gives the row,
    // the remainder the column.
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        const uint8_t* p = &pixels[i];
        if (near(p, 200, 40, 10))
            ++picture;
        else if (near(p, frame, frame, frame))
            ++framed;
        else
            ASSERT_TRUE(near(p, 0, 0, 255))
                << i / 4 << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    }
    EXPECT_EQ(picture, 4 * 4);
    // A border one pixel wide around the 4 by 4 picture: 36 - 16 = 20 pixels.
    EXPECT_EQ(framed, 6 * 6 - 4 * 4);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

// The charts of a renderer (its second texture coordinate set) and of a
// terrain (its lighting mesh's one set) in wireframe over a scaled preview.
class LightingChartOverlayOnOpenGLTest : public BuiltinFileOnOpenGLTest
{
protected:
    void SetUp() override
    {
        BuiltinFileOnOpenGLTest::SetUp();
        // Without a device there is nothing to draw with, so picture stays null.
        if (!device)
            return;
        ForgetLightingDebugMaterials();
        picture = Solid(PackedColor(200, 40, 10, 255));
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a SetUp that failed or skipped, so the device may be
        // null here.
        if (device)
        {
            ForgetLightingDebugMaterials();
            for (int64_t id : {kBuiltinLightingPreviewShaderLocalId, kBuiltinLightingSolidColourShaderLocalId,
                               kBuiltinLightingChartOverlayShaderLocalId})
                shaders.push_back(GetObjectStore()->GetInstanceId(kBuiltinResourcesFileName, id));
        }
        // Comes last so that the shader ids pushed above are already in the list when the base
        // fixture tears down.
        BuiltinFileOnOpenGLTest::TearDown();
    }
    // A quad whose lightmap coordinates span [0.25, 0.75], drawn with one material.
    RigidMeshRenderer* MakeRenderer()
    {
        Mesh* mesh = Make<Mesh>();
        const Vector3 positions[4] = {Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(4, 4, 0), Vector3(0, 4, 0)};
        const float uv0[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        // Deliberately unlike the first set, which spans 0 to 1. An overlay reading the wrong set
        // would reach the preview's borders and break the box limits in the tests.
        const float uv1[8] = {0.25f, 0.25f, 0.75f, 0.25f, 0.75f, 0.75f, 0.25f, 0.75f};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetVertices(positions, 4);
        mesh->SetTexCoords(0, uv0, 2, 4);
        mesh->SetTexCoords(1, uv1, 2, 4);
        mesh->SetSectionCount(1, false);
        mesh->SetSectionIndicesFromUInt16(indices, 6, 0, kTopologyTriangles, true);
        mesh->UploadToGpu();
        auto* renderer = Make<RigidMeshRenderer>();
        // Neither this position nor the quad's size of 4 enters the expected boxes; those follow
        // from the lightmap coordinates alone.
        MakeEntity(Vector3(3, 1, 2))->AddComponent(renderer);
        renderer->SetMeshRef(mesh->GetInstanceId());
        Material* material = CreateMaterialForShader(FindBuiltinShader(kLightingSolidColourResourceName), 0);
        renderer->SetMaterialCount(1);
        renderer->SetMaterialNoNotify(material ? material->GetInstanceId() : 0, 0);
        return renderer;
    }
    // The window after the debug view with the object; the preview fills
    // pixels 5 to 26 on both axes at scale 1.
    std::vector<uint8_t> Draw(SceneObject* object, int32_t kind, float scale = 1.0f)
    {
        device->BeginFrame();
        RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
        const RectInt window{0, 0, kTerrainSceneSurface, kTerrainSceneSurface};
        device->SetViewport(window);
        device->Clear(kClearColor | kClearDepth, Color(0, 0, 1, 1), 1.0f, 0);
        DrawLightingDebugView(picture, kind, object, 0, scale);
        RectInt after{};
        device->GetViewport(after);
        // The view narrows its drawing to the preview and switches to lines for the charts; both
        // states must be back to normal before the frame ends, or whatever is drawn next would
        // inherit them.
        EXPECT_EQ(after, window);
        EXPECT_FALSE(device->GetWireframe());
        device->EndFrame();
        std::vector<uint8_t> pixels(size_t(kTerrainSceneSurface) * kTerrainSceneSurface * 4);
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and
        // this function returns the pixels.
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, kTerrainSceneSurface, kTerrainSceneSurface, pixels.data()));
        EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
        return pixels;
    }
    static bool Near(const uint8_t* p, int r, int g, int b)
    {
        return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
    }
    // The box of the pixels in the gizmo colour (x0, y0, x1, y1), and their count.
    static std::vector<int> ChartBox(const std::vector<uint8_t>& pixels, int& count)
    {
        const int r = int(kLightingGizmoColour.r * 255.0f + 0.5f);
        const int g = int(kLightingGizmoColour.g * 255.0f + 0.5f);
        const int b = int(kLightingGizmoColour.b * 255.0f + 0.5f);
        // Starts inside out, so the first hit sets all four sides: a hit at (10, 12) gives 10, 12,
        // 10, 12. With no hit it stays inside out, so callers should look at count before trusting
        // the box.
        std::vector<int> box{kTerrainSceneSurface, kTerrainSceneSurface, -1, -1};
        count = 0;
        for (int y = 0; y < kTerrainSceneSurface; ++y)
            for (int x = 0; x < kTerrainSceneSurface; ++x)
                if (Near(&pixels[(size_t(y) * kTerrainSceneSurface + x) * 4], r, g, b))
                {
                    ++count;
                    // Both ends are inclusive: columns 10 to 21 give a difference of 11 for 12
                    // pixels.
                    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
                }
        return box;
    }
    const uint8_t* At(const std::vector<uint8_t>& pixels, int x, int y)
    {
        // Points into the given vector, so it is valid only while that vector lives. There is no
        // range check on x and y.
        return &pixels[(size_t(y) * kTerrainSceneSurface + x) * 4];
    }

    Texture2D* picture = nullptr;
};

TEST_F(LightingChartOverlayOnOpenGLTest, ARenderersChartsAreWireframeLinesInsideThePreview)
{
    LogCapture log;
    RigidMeshRenderer* renderer = MakeRenderer();
    // Preview pixels 5..26; the charts' [0.25, 0.75] is about 10..21.
    for (int32_t kind : {0, 1})
    {
        const std::vector<uint8_t> pixels = Draw(renderer, kind);
        int count = 0;
        const std::vector<int> box = ChartBox(pixels, count);
        EXPECT_GT(count, 20) << "kind " << kind;
        EXPECT_GE(box[0], 9);
        EXPECT_GE(box[1], 9);
        EXPECT_LE(box[2], 22);
        EXPECT_LE(box[3], 22);
        // Half of the 22 preview pixels is 11; the limit of 9 leaves room for how lines land on
        // pixels.
        EXPECT_GE(box[2] - box[0], 9) << "the chart spans half the preview";
        // Inside the quad, off its edges and its diagonal, the picture shows: lines, not a fill.
        for (int y : {15, 16})
            EXPECT_TRUE(Near(At(pixels, 19, y), 200, 40, 10)) << "kind " << kind << " row " << y;
    }
    // Kind -1 and a preview at the texture's own size draw no charts.
    for (const auto& [kind, scale] : {std::pair{-1, 1.0f}, std::pair{0, 0.0f}})
    {
        int count = 0;
        ChartBox(Draw(renderer, kind, scale), count);
        EXPECT_EQ(count, 0) << kind << " at " << scale;
    }
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

// Two sub-meshes with charts in the left and the right part of the lightmap:
// each material slot draws its own sub-mesh, a statically batched renderer's
// slots start at its first sub-mesh.
TEST_F(LightingChartOverlayOnOpenGLTest, EachMaterialSlotDrawsTheChartsOfItsSubset)
{
    RigidMeshRenderer* renderer = MakeRenderer();
    Mesh* mesh = renderer->GetCachedMesh();
    ASSERT_NE(mesh, nullptr);
    Vector3 positions[8];
    float uv1[16];
    for (int q = 0; q < 2; ++q)
    {
        // On the preview, u maps to 5 + 22 * u: 0.05 to 0.35 becomes 6.1 to 12.7, and 0.6 to 0.9
        // becomes 18.2 to 24.8. The gap between them tells the two sub-meshes apart.
        const float u0 = q == 0 ? 0.05f : 0.6f, u1 = q == 0 ? 0.35f : 0.9f;
        const float corners[4][2] = {{u0, 0.3f}, {u1, 0.3f}, {u1, 0.7f}, {u0, 0.7f}};
        for (int c = 0; c < 4; ++c)
        {
            positions[4 * q + c] = Vector3(corners[c][0], corners[c][1], 0);
            uv1[2 * (4 * q + c)] = corners[c][0];
            uv1[2 * (4 * q + c) + 1] = corners[c][1];
        }
    }
    mesh->SetVertices(positions, 8);
    // Both sets hold the same values, so this test says nothing about which set is read; the test
    // with the single quad covers that.
    mesh->SetTexCoords(0, uv1, 2, 8);
    mesh->SetTexCoords(1, uv1, 2, 8);
    mesh->SetSectionCount(2, false);
    // Indices count through the whole vertex array, so the second quad starts at 4.
    const uint16_t left[6] = {0, 1, 2, 0, 2, 3}, right[6] = {4, 5, 6, 4, 6, 7};
    mesh->SetSectionIndicesFromUInt16(left, 6, 0, kTopologyTriangles, true);
    mesh->SetSectionIndicesFromUInt16(right, 6, 1, kTopologyTriangles, true);
    mesh->UploadToGpu();
    // Scale 1 and offset 0 keep the coordinates as they are, so the pixel ranges can be read
    // straight from u.
    renderer->SetLightmapScaleOffset(Vector4(1, 1, 0, 0), 0);
    Material* material = CreateMaterialForShader(FindBuiltinShader(kLightingSolidColourResourceName), 0);
    ASSERT_NE(material, nullptr);

    // Preview pixels 5..26: the left charts lie in x 6..12, the right ones in 18..24.
    struct Case
    {
        int32_t slots;
        uint16_t batchFirst, batchCount;
        bool left, right;
    };
    // One slot draws sub-mesh 0, two slots draw both, and one slot with a batch range starting at
    // 1 draws sub-mesh 1. The renderer is reused, so each case sets its slots and its range
    // afresh.
    for (const Case c : {Case{1, 0, 0, true, false}, Case{2, 0, 0, true, true}, Case{1, 1, 1, false, true}})
    {
        renderer->SetMaterialCount(c.slots);
        for (int32_t i = 0; i < c.slots; ++i)
            renderer->SetMaterialNoNotify(material->GetInstanceId(), i);
        renderer->SetStaticBatchRange(c.batchFirst, c.batchCount);
        int count = 0;
        const std::vector<int> box = ChartBox(Draw(renderer, 0), count);
        ASSERT_GT(count, 0) << c.slots << " slots from " << c.batchFirst;
        // The leftmost line is near 6 if the left charts were drawn and near 18 if not, so 13
        // separates the two. The right side works the same way with 12, 24 and the limit 17.
        EXPECT_EQ(box[0] <= 13, c.left) << c.slots << " slots from " << c.batchFirst << ": " << box[0];
        EXPECT_EQ(box[2] >= 17, c.right) << c.slots << " slots from " << c.batchFirst << ": " << box[2];
    }
}

TEST_F(LightingChartOverlayOnOpenGLTest, ATerrainsChartsArePlacedByItsScaleOffsetOfTheKind)
{
    LogCapture log;
    auto* terrain = Make<Terrain>();
    terrain->Reset();
    MakeEntity(Vector3(0, 0, 0))->AddComponent(terrain);
    // Scale 0.5 and offset 0.25 put the charts at 0.25 to 0.75, the same area as the renderer's
    // quad. The realtime rectangle below covers 0 to 0.25 instead, so mixing up the kinds would
    // fail the limits.
    terrain->lightmapScaleOffset = Vector4(0.5f, 0.5f, 0.25f, 0.25f);
    terrain->dynamicLightmapScaleOffset = Vector4(0.25f, 0.25f, 0.0f, 0.0f);
    int count = 0;
    std::vector<int> box = ChartBox(Draw(terrain, 0), count);
    EXPECT_GT(count, 20);
    EXPECT_GE(box[0], 9);
    EXPECT_LE(box[2], 22);
    EXPECT_GE(box[2] - box[0], 9);
    // Column 19, row 15 is inside the chart area but away from its outline. The temporary vector
    // lives until the whole expression is done, so the pointer from At is still good here.
    EXPECT_TRUE(Near(At(Draw(terrain, 0), 19, 15), 200, 40, 10)) << "lines, not a fill";
    // The realtime charts fill the first quarter of the preview (a line on
    // its edge may touch the frame).
    box = ChartBox(Draw(terrain, 1), count);
    EXPECT_GT(count, 5);
    EXPECT_GE(box[0], 4);
    EXPECT_LE(box[2], 11);
    // A quarter of 22 pixels is 5.5, so the box runs from about 5 to 10.
    EXPECT_LE(box[2] - box[0], 6);
    EXPECT_GE(box[1], 20) << "the texture's first rows are at the preview's top (read back bottom row first)";
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}
} // namespace
