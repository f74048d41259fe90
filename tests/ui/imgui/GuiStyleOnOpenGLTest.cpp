// One repaint of a button drawn through the OpenGL device on llvmpipe: its
// background comes back as solid pixels over the drawn rect, grown by the
// style's overflow, a clipped view draws nothing outside the clip, and a
// scrolled view moves its rows by the scroll and drops the rows outside it.

#include "../../terrain/GLSLTestShaders.h"
#include "text/fonts/FontOnOpenGLTestSupport.h"

#include "gfx/device/MatrixStateScope.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "object/ManagerTable.h"
#include "ui/imgui/GuiControls.h"
#include "ui/imgui/GuiStyle.h"
#include "ui/imgui/GuiStyleDrawing.h"
#include "ui/imgui/GuiShaders.h"
#include "text/layout/CachedTextMesh.h"
#include "text/layout/TextModule.h"
#include "gfx/textures/BuiltinTextures.h"

#include "gfx/materials/Material.h"
#include <vector>

namespace
{
using namespace glsl_test;

constexpr int32_t kSide = 64;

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

class GuiStyleOnOpenGLTest : public FontOnOpenGLTest
{
protected:
    void SetUp() override
    {
        FontOnOpenGLTest::SetUp();
        if (IsSkipped() || device == nullptr)
            return;
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();
        ShaderGlobalState::Create();
        shader = BuildGLSLShader(kGuiTextureShaderName, kSolidRed, {});
        options = static_cast<GraphicsOptions*>(
            CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kGraphicsOptionsSlot, options);
        options->GetShaderTable().entries[shader->GetInstanceId()] = String(kGuiTextureShaderName);
        options->GetShaderTable().RebuildNameIndex();
        ForgetGuiMaterials();
        // Formats cached for earlier devices are gone with them.
        VertexFormatCache::Destroy();
        ResolveStaticVertexFormats();
        CreateGuiStates();
        state = GetGuiState(0);
        targetId = device->CreateTextureId(nullptr);
        target = device->CreateRenderColorSurface(targetId, kSide, kSide, 1, 1, kGLTextureKind2D, 0, 0);
        ASSERT_NE(target, nullptr);
        Texture2D* texture = static_cast<Texture2D*>(
            CreateObjectOfType(Texture2D::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        texture->Reset();
        texture->InitStorage(8, 8, kTexFormatA8, 0, 0, 1, 1);
        style.states[kStyleNormal].background = texture->GetInstanceId();
    }
    void TearDown() override
    {
        if (IsSkipped() || device == nullptr)
            return FontOnOpenGLTest::TearDown();
        DestroyGuiStates();
        ForgetGuiMaterials();
        ForgetClipTexture();
        device->SetProgram(nullptr);
        device->DestroyRenderSurface(target);
        device->DeleteTexture(targetId);
        RemoveShaderPasses(shader->GetInstanceId());
        SetManager(kGraphicsOptionsSlot, nullptr);
        FontOnOpenGLTest::TearDown();
        ShaderGlobalState::Destroy();
        VertexFormatCache::Destroy();
    }
    // A repaint inside the clip rect, GUI pixels mapped one to one, y down.
    std::vector<bool> Repaint(const GuiRect& clip, const GuiRect& rect) { return Repaint(clip, {}, {rect}); }
    // The rects in the clip's own coordinates, the view scrolled by scroll.
    std::vector<bool> Repaint(const GuiRect& clip, GuiPoint scroll, const std::vector<GuiRect>& rects)
    {
        BeginBlueColorTarget(*device, target, kSide, kSide);
        {
            MatrixStateScope matrices(*device);
            Matrix4x4 projection;
            projection.SetOrtho(0.0f, float(kSide), float(kSide), 0.0f, -1.0f, 100.0f);
            device->SetProjectionMatrix(projection);
            Matrix4x4 identity;
            identity.SetIdentity();
            device->SetViewMatrix(identity);
            device->SetWorldMatrix(identity);
            state->event->type = kGuiRepaint;
            state->clipStack.BeginEvent(*state->event);
            state->clipStack.Push(*state->event, clip, scroll, {}, false);
            for (const GuiRect& rect : rects)
                DrawGuiStyle(&style, *state, rect, ControlContent{}, {});
            state->clipStack.Pop(*state->event);
            state->clipStack.EndEvent(*state->event);
        }
        device->EndFrame();
        std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, kSide, kSide, pixels.data()));
        EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
        std::vector<bool> red(size_t(kSide) * kSide);
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x)
            {
                // Rows come back bottom first: turn them into GUI rows.
                const uint8_t* p = &pixels[(size_t(kSide - 1 - y) * kSide + size_t(x)) * 4];
                red[size_t(y) * kSide + size_t(x)] = p[0] > 200 && p[2] < 50;
            }
        return red;
    }
    // The GUI shaders' one material property.
    static StoredProperty MainTextureProperty()
    {
        StoredProperty property;
        property.name = kGuiMainTextureProperty;
        property.description = kGuiMainTextureProperty;
        property.kind = 4;
        property.textureDefault.name = "white";
        property.textureDefault.dimension = 2;
        return property;
    }
    static void ExpectRedIn(const std::vector<bool>& red, const GuiRect& r)
    {
        ExpectRedIn(red, std::vector<GuiRect>{r});
    }
    static void ExpectRedIn(const std::vector<bool>& red, const std::vector<GuiRect>& rects)
    {
        int32_t wrong = 0;
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x)
            {
                bool inside = false;
                for (const GuiRect& r : rects)
                    inside = inside || r.Contains(float(x) + 0.5f, float(y) + 0.5f);
                if (red[size_t(y) * kSide + size_t(x)] != inside && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << ", " << y << (inside ? " not drawn" : " drawn");
            }
        EXPECT_EQ(wrong, 0);
    }

    GraphicsOptions* options = nullptr;
    Shader* shader = nullptr;
    GuiState* state = nullptr;
    ControlStyle style;
    int32_t targetId = 0;
    RenderSurface* target = nullptr;
};

TEST_F(GuiStyleOnOpenGLTest, AButtonsBackgroundCoversItsRectGrownByTheOverflow)
{
    style.overflow = {2, 1, 3, 0};
    LogCapture log;
    const std::vector<bool> red = Repaint({0, 0, 64, 64}, {10.4f, 20.0f, 30.0f, 12.0f});
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
    ExpectRedIn(red, {8, 17, 33, 15});
}

TEST_F(GuiStyleOnOpenGLTest, ARectBelowTheClipDrawsNothing)
{
    const std::vector<bool> red = Repaint({0, 0, 64, 20}, {10, 30, 20, 10});
    ExpectRedIn(red, GuiRect{});
}

TEST_F(GuiStyleOnOpenGLTest, AScrolledViewMovesItsRowsAndDropsThoseScrolledOutOfIt)
{
    // A 40 x 24 view at (8, 8) scrolled down by 10: rows inside it move up by
    // the scroll; a row scrolled above the view and one still below it draw
    // nothing, though both would land on the target.
    const std::vector<bool> red =
        Repaint({8, 8, 40, 24}, {0, -10}, {{4, 12, 20, 6}, {6, 30, 10, 4}, {4, -20, 20, 6}, {4, 40, 20, 6}});
    ExpectRedIn(red, std::vector<GuiRect>{{12, 10, 20, 6}, {14, 28, 10, 4}});
}
// The player's own GUI texture shader reads the clip matrix: a row that
// straddles the clip's edges is cut there in pixels, not drawn whole.
TEST_F(GuiStyleOnOpenGLTest, TheGuiShaderCutsARowStraddlingTheClipAtItsEdges)
{
    // Textures bind into material sheets once their class has started.
    Texture::InitType();
    Shader* gui = BuildGLSLShader(kGuiTextureShaderName, kGuiTextureProgram, {MainTextureProperty()}, {}, kGuiShaderChannels);
    options->GetShaderTable().entries.clear();
    options->GetShaderTable().entries[gui->GetInstanceId()] = String(kGuiTextureShaderName);
    options->GetShaderTable().RebuildNameIndex();
    ForgetGuiMaterials();
    Texture2D* white = CreateFilledTexture2D(
        "white", 4, 4, kTexFormatR8G8B8A8,
        [](Texture2D&, uint8_t* pixel, int32_t, int32_t, int32_t, int32_t) { pixel[0] = pixel[1] = pixel[2] = pixel[3] = 255; },
        0, false);
    ASSERT_NE(white, nullptr);
    style.states[kStyleNormal].background = white->GetInstanceId();
    const float red[4] = {1, 0, 0, 1};
    std::copy(red, red + 4, state->backgroundColour);

    // A 30 x 20 view at (10, 12): one row runs out of it on the left and the
    // right, one out of its bottom, one lies inside.
    LogCapture log;
    const std::vector<bool> drawn =
        Repaint({10, 12, 30, 20}, {}, {{-6, 2, 44, 4}, {4, 16, 8, 10}, {12, 8, 6, 3}});
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
    ExpectRedIn(drawn, std::vector<GuiRect>{{10, 14, 30, 4}, {14, 28, 8, 4}, {22, 20, 6, 3}});
    RemoveShaderPasses(gui->GetInstanceId());
    Texture::CleanupType();
}

// Labels of two fonts one after the other: the text material draws each with
// its own font's texture, and a label of the font set last leaves it as it is.
TEST_F(GuiStyleOnOpenGLTest, EachLabelDrawsWithItsOwnFontsTexture)
{
    Texture::InitType();
    CreateTextModule();
    Shader* text = BuildGLSLShader(kGuiTextShaderName, kGuiTextProgram, {MainTextureProperty()}, {}, kGuiShaderChannels);
    options->GetShaderTable().entries[text->GetInstanceId()] = String(kGuiTextShaderName);
    options->GetShaderTable().RebuildNameIndex();
    ForgetGuiMaterials();
    Font* small = CreateDynamicFont({String("DejaVu Sans")}, 12);
    Font* large = CreateDynamicFont({String("DejaVu Sans")}, 20);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small->GetTexture(), large->GetTexture());
    const std::u16string label = u"Go";
    const ControlContent content{{label.data(), uint32_t(label.size())}, {}, 0};
    const auto drawnWith = [&](Font* font)
    {
        style.font = font->GetInstanceId();
        state->event->type = kGuiRepaint;
        state->clipStack.BeginEvent(*state->event);
        DrawGuiStyle(&style, *state, {4, 4, 40, 20}, content, {});
        state->clipStack.EndEvent(*state->event);
        Material* material = GetGuiTextMaterial();
        SceneObject* texture = material ? material->GetTexture(GetShaderPropertyId(kGuiMainTextureProperty)) : nullptr;
        return texture ? texture->GetInstanceId() : 0;
    };
    EXPECT_EQ(drawnWith(small), small->GetTexture());
    EXPECT_EQ(drawnWith(large), large->GetTexture());
    EXPECT_EQ(drawnWith(large), large->GetTexture());
    EXPECT_EQ(drawnWith(small), small->GetTexture());
    RemoveShaderPasses(text->GetInstanceId());
    ClearCachedTextMeshes();
    DestroyTextModule();
    Texture::CleanupType();
}

} // namespace
