// Overlay canvases drawn through the frame hooks on the OpenGL device on
// llvmpipe: prepared from the camera-preparation hooks, drawn by the display
// overlay hook, read back as pixels.

#include "../../terrain/GLSLTestShaders.h"
#include "CanvasTestSupport.h"

#include "app/FatalError.h"
#include "app/FrameHooks.h"
#include "app/GlobalJobQueue.h"
#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "support/FixedDisplay.h"
#include "support/OpenGLTestDevice.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace glsl_test;

constexpr int32_t kSide = 64;
constexpr uint32_t kPositionAndColor = 1u | 4u;

// The vertex colour over the projected positions.
const char* const kVertexColor = "#version 330\n"
                                 "#ifdef VERTEX\n"
                                 "uniform mat4 _ProgramMVP;\n"
                                 "in vec4 in_POSITION0;\n"
                                 "in vec4 in_COLOR0;\n"
                                 "out vec4 color;\n"
                                 "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);\n"
                                 "  color = in_COLOR0; }\n"
                                 "#endif\n"
                                 "#ifdef FRAGMENT\n"
                                 "in vec4 color;\n"
                                 "out vec4 fragColor;\n"
                                 "void main() { fragColor = color; }\n"
                                 "#endif\n";

// The program entry of the two stages reading position and colour.
std::vector<uint8_t> ColorProgramEntry(const char* code)
{
    std::vector<uint8_t> entry = ProgramEntry(code);
    const uint32_t channels = kPositionAndColor;
    std::memcpy(entry.data() + entry.size() - 16, &channels, 4);
    return entry;
}

Shader* BuildColorShader()
{
    StoredPass pass = GLSLPass();
    pass.state.depthCompare.value = 8.0f;
    pass.state.depthWrite.value = 0.0f;
    for (int32_t stage : {kProgramKindVertex, kProgramKindFragment})
        for (StoredProgramVariant& variant : pass.programs[stage])
            variant.channelBindings.channelFlags = kPositionAndColor;
    ShaderFile file;
    file.name = "Test/CanvasColor";
    file.parsed = StoredForm("Test/CanvasColor", {StoredSub({pass})});
    file.AddPlatform(kShaderPlatformOpenGL,
                     MakeProgramBlob({ColorProgramEntry(kVertexColor), ProgramEntry(nullptr)}));
    Shader* shader = MakeShader();
    shader->SetName("Test/CanvasColor");
    ReadShader(*shader, file.Write());
    shader->EnsureBuilt();
    return shader;
}

struct Pixel
{
    uint8_t r, g, b, a;
};

class CanvasOnOpenGLTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        CanvasTest::SetUp();
        CreateLoggedOnceSet();
        BeginOpenGLDeviceTest();
        CreateTextureIdMap();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();
        ShaderGlobalState::Create();
        VertexFormatCache::Destroy();
        SetDisplayManager(&display);
        shader = BuildColorShader();
        material = MakeMaterial();
        material->SetShaderReference(shader);
        targetId = device->CreateTextureId(nullptr);
        target = device->CreateRenderColorSurface(targetId, kSide, kSide, 1, 1, kGLTextureKind2D, 0, 0);
        ASSERT_NE(target, nullptr);
    }
    void TearDown() override
    {
        if (device == nullptr)
            return;
        device->SetProgram(nullptr);
        device->DestroyRenderSurface(target);
        device->DeleteTexture(targetId);
        // The canvases let go of their buffers while the device exists.
        for (Entity* entity : m_Entities)
            DestroyEntityWithComponents(entity);
        m_Entities.clear();
        RemoveShaderPasses(shader->GetInstanceId());
        SetDisplayManager(nullptr);
        CanvasTest::TearDown();
        ShaderGlobalState::Destroy();
        VertexFormatCache::Destroy();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(device);
        DestroyTextureIdMap();
        EndOpenGLDeviceTest();
        DestroyLoggedOnceSet();
    }

    // An image over display pixels (x0, y0) to (x1, y1): the fitted overlay
    // root has its origin at the display's centre.
    CanvasElementRenderer* Image(Entity* parent, float x0, float y0, float x1, float y1, const Vector4& color,
                                 Material* with = nullptr)
    {
        const float c = kSide * 0.5f;
        CanvasElementRenderer* element = AddImage(
            MakeNode("image", parent), MakeQuadMesh(x0 - c, y0 - c, x1 - c, y1 - c), with ? with : material);
        element->SetColor(color);
        return element;
    }

    // One frame as the player runs it: preparation from hook 68, the overlay
    // hook of display 0 after its cameras.
    std::vector<Pixel> DrawFrame(const std::function<void()>& afterPreparation = {})
    {
        const FrameSubHooks& hooks = GetFrameHookTable().subHooks;
        hooks.beforeCameras();
        hooks.beforeCamerasSecond();
        if (afterPreparation)
            afterPreparation();
        RenderTargetSetup setup = {};
        setup.colors[0] = target;
        setup.colorCount = 1;
        setup.cubeFace = -1;
        setup.flags = 0x10;
        device->BeginFrame();
        device->SetRenderTargetsDesc(setup);
        device->Clear(kClearColor, Color(0, 0, 1, 1), 1.0f, 0);
        hooks.displayOverlay(0);
        device->EndFrame();
        std::vector<Pixel> pixels(size_t(kSide) * kSide);
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, kSide, kSide, reinterpret_cast<uint8_t*>(pixels.data())));
        EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
        return pixels;
    }

    struct Expected
    {
        Rect rect;
        Pixel color;
    };
    // Every pixel centre inside a rectangle (x, y up) has its colour, the
    // others the blue background; the last rectangle that holds it wins.
    static void ExpectPixels(const std::vector<Pixel>& pixels, const std::vector<Expected>& rects)
    {
        int32_t wrong = 0;
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x)
            {
                const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                Pixel want{0, 0, 255, 255};
                for (const Expected& e : rects)
                    if (cx > e.rect.x && cx < e.rect.x + e.rect.width && cy > e.rect.y &&
                        cy < e.rect.y + e.rect.height)
                        want = e.color;
                const Pixel& got = pixels[size_t(y) * kSide + size_t(x)];
                if ((got.r != want.r || got.g != want.g || got.b != want.b) && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << int(got.r) << " " << int(got.g)
                                  << " " << int(got.b) << " instead of " << int(want.r) << " " << int(want.g)
                                  << " " << int(want.b);
            }
        EXPECT_EQ(wrong, 0);
    }

    OpenGLDevice* device = nullptr;
    FixedDisplay display{kSide, kSide};
    Shader* shader = nullptr;
    Material* material = nullptr;
    int32_t targetId = 0;
    RenderSurface* target = nullptr;
};

const Pixel kRed{255, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};
const Pixel kWhite{255, 255, 255, 255};
} // namespace

TEST_F(CanvasOnOpenGLTest, AnOverlayCanvasShowsBothImagesInTheirRectanglesWithTheirColours)
{
    StartDefaultJobQueue();
    Entity* root = MakeNode("overlay");
    Canvas* canvas = AddCanvas(root);
    canvas->SetRenderMode(kCanvasScreenOverlay);
    Image(root, 8, 8, 24, 24, Vector4(1, 0, 0, 1));
    Image(root, 32, 16, 56, 48, Vector4(0, 1, 0, 1));
    const std::vector<Pixel> pixels = DrawFrame();
    ExpectPixels(pixels, {{Rect(8, 8, 16, 16), kRed}, {Rect(32, 16, 24, 32), kGreen}});
    // Nothing changed: the next frame draws the same from the same buffers.
    ExpectPixels(DrawFrame(), {{Rect(8, 8, 16, 16), kRed}, {Rect(32, 16, 24, 32), kGreen}});
    ShutdownDefaultJobQueue();
}

TEST_F(CanvasOnOpenGLTest, NestedCanvasesDrawAtTheirPlacesAndAnUnloadedMaterialDrawsNothing)
{
    Entity* root = MakeNode("overlay");
    AddCanvas(root)->SetRenderMode(kCanvasScreenOverlay);
    Image(root, 0, 0, 64, 8, Vector4(1, 1, 1, 1));
    // Two nested canvases in sibling order, then an image of the parent over
    // both: each is drawn at its placeholder, between the parent's batches.
    Entity* first = MakeNode("first", root);
    AddCanvas(first);
    Image(first, 16, 16, 48, 48, Vector4(1, 0, 0, 1));
    Entity* second = MakeNode("second", root);
    AddCanvas(second);
    Image(second, 24, 24, 40, 40, Vector4(0, 1, 0, 1));
    Image(root, 28, 28, 36, 36, Vector4(1, 1, 1, 1));
    // A material gone between preparation and drawing draws nothing; the
    // next batch still draws.
    Material* gone = MakeMaterial();
    gone->SetShaderReference(shader);
    Image(root, 0, 56, 32, 64, Vector4(1, 1, 1, 1), gone);
    Image(root, 40, 56, 64, 64, Vector4(0, 1, 0, 1));
    auto destroy = [&]
    {
        m_Loose.erase(std::find(m_Loose.begin(), m_Loose.end(), gone));
        DestroySceneObject(gone);
    };
    ExpectPixels(DrawFrame(destroy), {{Rect(0, 0, 64, 8), kWhite},
                                      {Rect(16, 16, 32, 32), kRed},
                                      {Rect(24, 24, 16, 16), kGreen},
                                      {Rect(28, 28, 8, 8), kWhite},
                                      {Rect(40, 56, 24, 8), kGreen}});
}

TEST_F(CanvasOnOpenGLTest, AnOverlayOfAnotherDisplayIsNotDrawn)
{
    Entity* root = MakeNode("overlay");
    Canvas* canvas = AddCanvas(root);
    canvas->SetRenderMode(kCanvasScreenOverlay);
    canvas->SetTargetDisplay(1);
    Image(root, 8, 8, 24, 24, Vector4(1, 0, 0, 1));
    ExpectPixels(DrawFrame(), {});
}

TEST_F(CanvasOnOpenGLTest, AnOverlayAtScaleFactorTwoDrawsEachUnitOverTwoPixelsFromTheCentre)
{
    Entity* root = MakeNode("overlay");
    Canvas* canvas = AddCanvas(root);
    canvas->SetRenderMode(kCanvasScreenOverlay);
    canvas->SetScaleFactor(2.0f);
    // Wherever the root was left, fitting puts it back over the display.
    static_cast<Transform*>(root->GetTransform())->SetLocalPosition(Vector3(5, 9, 3));
    AddImage(MakeNode("centre", root), MakeQuadMesh(0, 0, 8, 8), material)->SetColor(Vector4(1, 0, 0, 1));
    AddImage(MakeNode("corner", root), MakeQuadMesh(-16, -16, -12, -12), material)
        ->SetColor(Vector4(0, 1, 0, 1));
    GetFrameHook(23)();
    ExpectPixels(DrawFrame(), {{Rect(32, 32, 16, 16), kRed}, {Rect(0, 0, 8, 8), kGreen}});
}

// An element's tint is drawn as it is in either colour space: half grey stays
// half grey, not its linear value.
TEST_F(CanvasOnOpenGLTest, AnElementsTintIsDrawnAsItIsInBothColourSpaces)
{
    ApplicationSettings settings;
    SetManager(kApplicationSettingsSlot, &settings);
    Entity* root = MakeNode("overlay");
    Canvas* canvas = AddCanvas(root);
    canvas->SetRenderMode(kCanvasScreenOverlay);
    const Vector4 halfGrey(0.5f, 0.5f, 0.5f, 1);
    CanvasElementRenderer* element = Image(root, 8, 8, 24, 24, halfGrey);
    const Pixel grey{128, 128, 128, 255};
    for (int32_t colorSpace : {0, 1})
    {
        SCOPED_TRACE(colorSpace == 1 ? "linear" : "gamma");
        settings.colorSpace = colorSpace;
        // Colours are taken when the canvas builds: setting the tint again asks for a build.
        element->SetColor(halfGrey);
        ExpectPixels(DrawFrame(), {{Rect(8, 8, 16, 16), grey}});
    }
    SetManager(kApplicationSettingsSlot, nullptr);
}
