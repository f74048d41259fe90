// A screen text drawn by the screen-element layer and a world text's mesh
// drawn through its material, on the OpenGL device (llvmpipe): the grid
// font's quads come back as solid pixels where the texts' rectangles say.

#include "../../terrain/GLSLTestShaders.h"
#include "TextElementTestSupport.h"
#include "text/fonts/FontOnOpenGLTestSupport.h"

#include "gfx/device/DeviceTypes.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/mesh/ImmediateMeshDrawing.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"

#include <string>
#include <vector>

namespace
{
using namespace glsl_test;

// Side of the square target in pixels. The screen test uses it for its camera rectangle too, so
// one screen unit is one pixel there.
constexpr int32_t kSide = 64;

// One source serves both stages, split by the VERTEX and FRAGMENT defines. The fragment stage
// ignores texture and vertex colour, so a glyph's whole quad turns red and can be compared with a
// plain rectangle.
const char* const kSolidRed = "#version 330\n"
                              "#ifdef VERTEX\n"
                              "uniform mat4 _ProgramMVP;\n"
                              "in vec4 in_POSITION0;\n"
                              "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }\n"
                              "#endif\n"
                              "#ifdef FRAGMENT\n"
                              "out vec4 fragColor;\n"
                              "void main() { fragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n"
                              "#endif\n";

class GridFontOnOpenGLTest : public FontOnOpenGLTest
{
protected:
    // TextElementWorld calls this through its base class when it builds a font with a material, so
    // the name and signature have to match what MakeGridFontWithMaterial expects.
    Font* MakeGridFont()
    {
        Font* font = MakeFont();
        FillGridFont(font);
        return font;
    }
};

class TextElementsOnOpenGLTest : public TextElementWorld<GridFontOnOpenGLTest>
{
protected:
    // The base runs first because it may skip the test or leave no device; everything after it
    // needs one, and TearDown repeats the same check.
    void SetUp() override
    {
        TextElementWorld<GridFontOnOpenGLTest>::SetUp();
        if (IsSkipped() || device == nullptr)
            return;
        // Property names and shader tags can outlive a single test, so they are set up only if an
        // earlier test has not done so.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();
        ShaderGlobalState::Create();
        // Starting from a fresh set keeps elements of earlier tests out of the picture. It must
        // exist before a test adds its ScreenText, since the layer is never handed the element
        // directly.
        DestroyScreenElementSet();
        CreateScreenElementSet();
        shader = BuildGLSLShader("Test/TextSolid", kSolidRed, {});
        targetId = device->CreateTextureId(nullptr);
        target = device->CreateRenderColorSurface(targetId, kSide, kSide, 1, 1, kGLTextureKind2D, 0, 0);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // target without checking it.
        ASSERT_NE(target, nullptr);
    }
    void TearDown() override
    {
        if (IsSkipped() || device == nullptr)
            return TextElementWorld<GridFontOnOpenGLTest>::TearDown();
        // The program is unbound before the shader's passes are removed, and the device objects go
        // while the base class has yet to tear down.
        device->SetProgram(nullptr);
        device->DestroyRenderSurface(target);
        device->DeleteTexture(targetId);
        RemoveShaderPasses(shader->GetInstanceId());
        ClearCachedTextMeshes();
        DestroyScreenElementSet();
        TextElementWorld<GridFontOnOpenGLTest>::TearDown();
        ShaderGlobalState::Destroy();
        VertexFormatCache::Destroy();
    }
    // The grid font with the solid material.
    Font* SolidGridFont()
    {
        // Each call builds a new font and a new material; only the shader is shared.
        Font* font = MakeGridFont();
        Material* material = MakeMaterial();
        material->SetShaderReference(shader);
        font->defaultMaterial = material->GetInstanceId();
        return font;
    }
    void BeginTarget() { BeginBlueColorTarget(*device, target, kSide, kSide); }
    // Red pixels, bottom row first.
    std::vector<bool> ReadRed()
    {
        // The frame is ended before the pixels are read back, so the drawing has been submitted by
        // then.
        device->EndFrame();
        std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, kSide, kSide, pixels.data()));
        EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
        std::vector<bool> red(size_t(kSide) * kSide);
        // The target starts out blue, so a pixel counts as drawn only with strong red and hardly
        // any blue; a half-blended edge would count as not drawn.
        for (size_t i = 0; i < red.size(); ++i)
            red[i] = pixels[4 * i] > 200 && pixels[4 * i + 2] < 50;
        return red;
    }
    // Every pixel red exactly inside the rectangles (x, y up, width, height).
    static void ExpectRedIn(const std::vector<bool>& red, const std::vector<Rect>& rects)
    {
        int32_t wrong = 0;
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x)
            {
                // Pixels are tested at their centres. A rectangle from x 22 to 27 holds the
                // centres 22.5 to 26.5, five columns, and whole-numbered edges never fall on a
                // centre.
                const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                bool inside = false;
                for (const Rect& r : rects)
                    inside |= cx > r.x && cx < r.x + r.width && cy > r.y && cy < r.y + r.height;
                // The counter moves only on a mismatch, and only the first five are printed, so a
                // misplaced quad does not flood the log with thousands of lines.
                if (red[size_t(y) * kSide + size_t(x)] != inside && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << ", " << y << (inside ? " not drawn" : " drawn");
            }
        EXPECT_EQ(wrong, 0);
    }

    Shader* shader = nullptr;
    int32_t targetId = 0;
    RenderSurface* target = nullptr;
};

TEST_F(TextElementsOnOpenGLTest, TheScreenTextsQuadsAreDrawnInsideItsScreenRectangle)
{
    Entity* entity = MakeNode();
    // Half of the 64-pixel camera is (32, 32); the pixel offset (-10, 3) set below moves the
    // text's top left to (22, 35).
    TransformOf(entity)->SetLocalPosition(Vector3(0.5f, 0.5f, 0));
    ScreenText* element = Add<ScreenText>(entity);
    element->SetText(String("AB"));
    element->SetFont(SolidGridFont()->GetInstanceId());
    element->SetPixelOffset(Vector2(-10.0f, 3.0f));
    const Rect camera(0, 0, kSide, kSide);
    ScreenElementLayer layer(MemoryCategory::Default, 0);
    // Capturing starts before the drawing, so that any message logged while rendering fails the
    // test below.
    LogCapture log;
    BeginTarget();
    layer.Render(camera, 0xFFFFFFFFu, nullptr);
    const std::vector<bool> red = ReadRed();
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
    // The block's top left at (22, 35); "A" and "B" are 5 x 7 quads on the
    // baseline 8 below the top, 6 apart.
    const Rect rect = element->ComputeScreenRect(camera);
    // Two advances of 6 give the width 12, and ascent 8 plus descent 2 the height 10. The
    // rectangle is therefore larger than the red quads, which leave out the spacing and the
    // descent.
    EXPECT_EQ(rect, Rect(22, 25, 12, 10));
    ExpectRedIn(red, {Rect(22, 27, 5, 7), Rect(28, 27, 5, 7)});
}

TEST_F(TextElementsOnOpenGLTest, TheWorldTextsMeshIsDrawnWhereItsBoundsSay)
{
    Entity* entity = MakeNode();
    WorldText* text = Add<WorldText>(entity);
    text->SetFont(SolidGridFont()->GetInstanceId());
    text->SetAnchor(8);
    text->SetCharacterSize(2.0f);
    text->SetText(String("AB"));
    Mesh* mesh = text->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // Lower right at the origin: (-2.4, 0) to (0, 2) in scene units.
    const AABB& bounds = mesh->GetBounds();
    // The 12 x 10 layout block at 0.2 scene units per layout unit is 2.4 wide and 2 high.
    EXPECT_NEAR(bounds.GetMin().x, -2.4f, 1e-5f);
    EXPECT_NEAR(bounds.GetMax().y, 2.0f, 1e-5f);

    // Ten pixels a scene unit, the origin at (40, 20).
    Material* material = static_cast<Material*>(ObjectRef::Get(SolidGridFont()->GetMaterial()));
    LogCapture log;
    BeginTarget();
    {
        MatrixStateScope matrices(*device);
        Matrix4x4 projection;
        // Both axes span 6.4 units over 64 pixels. The left edge at -4 puts the origin at pixel
        // 40, the bottom edge at -2 puts it at pixel 20.
        projection.SetOrtho(-4.0f, 2.4f, -2.0f, 4.4f, -10.0f, 10.0f);
        device->SetProjectionMatrix(projection);
        Matrix4x4 identity;
        identity.SetIdentity();
        device->SetViewMatrix(identity);
        // With view and world both identity, the mesh's own coordinates alone decide where it
        // lands; the entity's transform plays no part in this draw.
        device->SetWorldMatrix(identity);
        const uint32_t* channels = material->ApplyPass(0, *GetShaderGlobalState(), 0, true);
        // The draw below dereferences what ApplyPass returned, so the pass has to be applied first
        // and a null result ends the test here.
        ASSERT_NE(channels, nullptr);
        DrawMeshImmediate(*channels, *mesh, nullptr);
    }
    const std::vector<bool> red = ReadRed();
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
    // Layout quads x 0..5 and 6..11, y 1..8 (down) of a 12 x 10 block whose
    // bottom right sits on the origin, scaled by 0.2 and 10 pixels a unit.
    ExpectRedIn(red, {Rect(16, 24, 10, 14), Rect(28, 24, 10, 14)});
}
} // namespace
