// The lighting texture preview drawn through the OpenGL device on llvmpipe,
// GLSL shaders of the test standing in for the debug shaders, and read back
// as window pixels.

#include "../../gfx/materials/MaterialFixture.h"
#include "../../terrain/GLSLTestShaders.h"

#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "lighting/debug/LightingDebugStepping.h"
#include "lighting/debug/LightingDebugViews.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/integration/LightingSceneQueries.h"
#include "object/ManagerTable.h"
#include "support/FixedDisplay.h"
#include "support/OpenGLTestDevice.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using namespace glsl_test;

// The channel mask for the two inputs that the preview program declares, position and the first
// texture coordinate.
constexpr uint32_t kPreviewQuadChannels = (1u << 0) | (1u << 3);

// Both stages share one source and are picked by the VERTEX and FRAGMENT defines. The texel is
// passed on unchanged, so decode, exposure and gamma have no effect here and a window pixel can be
// compared directly with the colour stored in the texture.
const char* const kPreviewTestProgram =
    "#version 330\n"
    "#ifdef VERTEX\n"
    "uniform mat4 _ProgramMVP;\n"
    "in vec4 in_POSITION0;\n"
    "in vec2 in_TEXCOORD0;\n"
    "out vec2 uv;\n"
    "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);\n"
    "  uv = in_TEXCOORD0; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "in vec2 uv;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = texture(_MainTex, uv); }\n"
    "#endif\n";

// Fills with one colour and reads no texture coordinate, which is why it is listed with the
// position channel alone.
const char* const kSolidTestProgram =
    "#version 330\n"
    "#ifdef VERTEX\n"
    "uniform mat4 _ProgramMVP;\n"
    "in vec4 in_POSITION0;\n"
    "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform vec4 _Color;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = _Color; }\n"
    "#endif\n";

// Built by hand because it fills in a default texture, where the DeclaredProperty calls below pass
// numbers.
StoredProperty PreviewTextureProperty()
{
    StoredProperty property;
    property.name = kLightingPreviewTextureProperty;
    property.description = kLightingPreviewTextureProperty;
    property.kind = 4;
    property.textureDefault.name = "white";
    property.textureDefault.dimension = 2;
    return property;
}

// The side of the square window, shared by the display, the viewport, the clear and the readback,
// which have to agree.
constexpr int32_t kWindowSide = 32;

// ReadWindow lets the device write straight into an array of these, so the struct has to stay four
// bytes in the order r, g, b, a.
struct PreviewPixel
{
    uint8_t r, g, b, a;
};

// Brings up an OpenGL device with the managers that the debug views look up, and lists test
// shaders under the names of the debug shaders. Tests call ListDebugShaders first, then clear the
// window, draw and read the pixels back.
class LightingPreviewOnOpenGLTest : public MaterialTest
{
protected:
    // Static, so that its address can be handed to SetUpMaterialsWith as a plain function.
    static void RegisterPreviewClasses()
    {
        RegisterMaterialClasses();
        RegisterTextureClass();
        RegisterTexture2DClass();
        RegisterRenderTextureClass();
    }
    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        SetUpMaterialsWith(&RegisterPreviewClasses);
        // Called here and in TearDown, so that a debug material from one test is not carried over
        // into the next, whose shaders are different objects.
        ForgetLightingDebugMaterials();
        SetManager(kApplicationSettingsSlot, &settings);
        SetDisplayManager(&display);
        Texture::InitType();
        CreateTextureIdMap();
        BeginOpenGLDeviceTest();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        ShaderGlobalState::Create();
        VertexFormatCache::Destroy();
        options = static_cast<GraphicsOptions*>(
            CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kGraphicsOptionsSlot, options);
    }
    void TearDown() override
    {
        if (!device)
            return;
        // Taken down from the users to the used: materials before the shader passes, shader state
        // and vertex formats before the device, and the device pointers are cleared before the
        // device itself is destroyed. The settings and display slots point at members of this
        // fixture and are emptied too.
        ForgetLightingDebugMaterials();
        for (Shader* shader : shaders)
            RemoveShaderPasses(shader->GetInstanceId());
        SetManager(kGraphicsOptionsSlot, nullptr);
        device->SetProgram(nullptr);
        ShaderGlobalState::Destroy();
        VertexFormatCache::Destroy();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(device);
        EndOpenGLDeviceTest();
        DestroyTextureIdMap();
        Texture::CleanupType();
        SetDisplayManager(nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        MaterialTest::TearDown();
    }
    // Makes a shader findable by name: it is entered in the options' table under its instance id,
    // then the name index is rebuilt to include it. It needs the options object from SetUp, and
    // the shader is remembered so that TearDown can remove its passes.
    void ListShader(const char* name, const char* program, const std::vector<StoredProperty>& properties,
                    uint32_t channels)
    {
        Shader* shader = BuildGLSLShader(name, program, properties, {}, channels);
        shaders.push_back(shader);
        options->GetShaderTable().entries[shader->GetInstanceId()] = String(name);
        options->GetShaderTable().RebuildNameIndex();
    }
    void ListDebugShaders()
    {
        ListShader(kLightingSolidColourShaderName, kSolidTestProgram,
                   {DeclaredProperty(kLightingDebugColourProperty, 0, 1, 1, 1, 1)}, kPositionChannel);
        ListShader(kLightingPreviewShaderName, kPreviewTestProgram,
                   {PreviewTextureProperty(), DeclaredProperty(kLightingPreviewDecodeProperty, 2, 0),
                    DeclaredProperty(kLightingPreviewExposureProperty, 1, 0),
                    DeclaredProperty(kLightingPreviewGammaProperty, 2, 0)},
                   kPreviewQuadChannels);
    }
    std::vector<PreviewPixel> ReadWindow()
    {
        // A null target means the window, so pixels are read from there whatever target the
        // drawing left bound.
        RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
        // 32 x 32 pixels of four bytes, 4096 bytes in all.
        std::vector<PreviewPixel> pixels(size_t(kWindowSide) * kWindowSide);
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, kWindowSide, kWindowSide,
                                            reinterpret_cast<uint8_t*>(pixels.data())));
        return pixels;
    }
    void ClearWindow()
    {
        RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
        // The drawing starts from this full-window viewport, which is also the one expected back
        // after the preview.
        device->SetViewport(RectInt{0, 0, kWindowSide, kWindowSide});
        // Blue, as it is far from the picture colours and the greys of the frame, so untouched
        // pixels can be told apart.
        device->Clear(kClearColor | kClearDepth, Color(0, 0, 1, 1), 1.0f, 0);
    }

    ApplicationSettings settings;
    FixedDisplay display{kWindowSide, kWindowSide};
    OpenGLDevice* device = nullptr;
    GraphicsOptions* options = nullptr;
    std::vector<Shader*> shaders;
};

// Allows 3 steps per channel for rounding on the way through the device and leaves alpha out. The
// bytes are promoted to int, so the differences may be negative before abs.
bool Near(const PreviewPixel& p, int r, int g, int b)
{
    return std::abs(p.r - r) <= 3 && std::abs(p.g - g) <= 3 && std::abs(p.b - b) <= 3;
}

// Draws the same texture unscaled and scaled, then sorts every window pixel into picture, frame or
// background. Anything else fails at once, so stray drawing is caught as well as a wrong size.
TEST_F(LightingPreviewOnOpenGLTest, TheTextureShowsInsideItsFrameAtItsOwnOrItsScaledSize)
{
    ListDebugShaders();
    Texture2D* texture = CreateTextureInCode(8, 4, 0, "preview");
    ASSERT_NE(texture, nullptr);
    // One colour for all 8 x 4 texels, so neither filtering nor the scaled size can change what a
    // picture pixel looks like.
    std::vector<PackedColor> texels(32, PackedColor{200, 40, 10, 255});
    texture->SetPixels32(0, texels.data(), 32);
    texture->Apply(false, false);

    struct Case
    {
        float scale;
        Color frameColour;
        int32_t width, height;
    };
    // Scaled by a half on the 32 x 32 window: 10 x 5, bounded by the width.
    for (const Case c :
         {Case{0.0f, kPreviewFrameColourUnscaled, 8, 4}, Case{0.5f, kPreviewFrameColourScaled, 10, 5}})
    {
        device->BeginFrame();
        ClearWindow();
        const RectInt before{0, 0, kWindowSide, kWindowSide};
        DrawLightingDebugView(texture, 0, nullptr, 0, c.scale);
        RectInt after{};
        device->GetViewport(after);
        device->EndFrame();
        EXPECT_EQ(after, before) << "the viewport is put back";

        const std::vector<PreviewPixel> window = ReadWindow();
        // The float colour rounded to a byte. One channel is enough as the frame is compared as a
        // grey.
        const int frame = int(c.frameColour.r * 255.0f + 0.5f);
        int pictureCount = 0, frameCount = 0;
        // Bounds start inverted. With no picture pixel maxX - minX + 1 would be -32, so the width
        // check could not pass by accident.
        int minX = kWindowSide, maxX = -1, minY = kWindowSide, maxY = -1;
        for (int y = 0; y < kWindowSide; ++y)
            for (int x = 0; x < kWindowSide; ++x)
            {
                const PreviewPixel& p = window[size_t(y) * kWindowSide + size_t(x)];
                if (Near(p, 200, 40, 10))
                {
                    ++pictureCount;
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
                else if (Near(p, frame, frame, frame))
                    ++frameCount;
                else
                    ASSERT_TRUE(Near(p, 0, 0, 255)) << x << "," << y << ": " << int(p.r) << " " << int(p.g)
                                                    << " " << int(p.b) << " at scale " << c.scale;
            }
        EXPECT_EQ(pictureCount, c.width * c.height) << c.scale;
        // The frame is a rectangle two pixels larger each way less the picture: 10 x 6 - 32 = 28
        // pixels unscaled and 12 x 7 - 50 = 34 scaled.
        EXPECT_EQ(frameCount, (c.width + 2) * (c.height + 2) - c.width * c.height) << "a one-pixel frame";
        // The left edge is checked as a position, but the rows only by their number, so the result
        // does not depend on which way they run.
        EXPECT_EQ(minX, kPreviewBorder + kPreviewMargin);
        EXPECT_EQ(maxX - minX + 1, c.width);
        EXPECT_EQ(maxY - minY + 1, c.height);
    }
    // The view was handed the texture for drawing and the test made it, so the test destroys it.
    DestroySceneObject(texture);
}
// Makes the debug texture in one colour, point filtered.
class ColourDebugTextureManager : public LightingManager
{
public:
    // Counts its calls and keeps the last mode, so a test can tell a reused texture from a new
    // one.
    Texture2D* CreateDebugTexture(const Hash128&, int32_t mode) override
    {
        ++created;
        lastMode = mode;
        Texture2D* texture = CreateTextureInCode(4, 4, 0, "debug view");
        std::vector<PackedColor> texels(16, PackedColor{30, 220, 90, 255});
        texture->SetPixels32(0, texels.data(), 16);
        texture->Apply(false, false);
        // Read back rather than set: whatever filter the new texture has is the one the view must
        // restore after drawing with its own.
        createdFilter = texture->GetSamplerSettings().filterMode;
        return texture;
    }
    int created = 0;
    int32_t createdFilter = -1;
    int32_t lastMode = -1;
};

// Drives the update through a stopped world, two running frames and a lost selection. The two
// frames show that the texture is made once, drawn in both, and handed back each time with its
// filter as before.
TEST_F(LightingPreviewOnOpenGLTest, TheCameraUpdateDrawsTheSelectedObjectsLightingAndPutsTheFilterBack)
{
    ListDebugShaders();
    // Paired with the stop at the end. The inner block makes sure that the manager and the view
    // are gone by then.
    StartLightingIntegration();
    {
        ColourDebugTextureManager manager;
        // A texture serves as the selected object, since the view holds just an instance id that
        // has to resolve.
        Texture2D* selected = CreateTextureInCode(2, 2, 0, "selected object");
        LightingDebugView view;
        view.mode = kDefaultLightingDebugMode;
        view.filterMode = 2;
        view.selectedObject = selected->GetInstanceId();
        // One byte gives the view a fixed system id, the same in both frames, so the second has no
        // cause to ask for another texture.
        view.systemId.m_Bytes[0] = 3;

        // Nothing while the world is stopped.
        SetWorldRunning(false);
        lighting_debug_view::Update(view, &manager);
        // The creation count shows that the update stopped before asking the manager for a
        // texture.
        EXPECT_EQ(manager.created, 0);

        SetWorldRunning(true);
        for (int frame = 0; frame < 2; ++frame)
        {
            device->BeginFrame();
            ClearWindow();
            lighting_debug_view::Update(view, &manager);
            device->EndFrame();
            ASSERT_NE(view.texture, nullptr);
            EXPECT_EQ(view.texture->GetSamplerSettings().filterMode, manager.createdFilter) << "its own filter comes back";
            const std::vector<PreviewPixel> window = ReadWindow();
            const int shown = int(std::count_if(window.begin(), window.end(),
                                                [](const PreviewPixel& p) { return Near(p, 30, 220, 90); }));
            // More than 256 of the 1024 pixels, a bound that shows a real picture without fixing
            // its exact size.
            EXPECT_GT(shown, kWindowSide * kWindowSide / 4) << "frame " << frame;
        }
        EXPECT_EQ(manager.created, 1) << "the texture is kept while the system and mode stay";
        EXPECT_EQ(manager.lastMode, kDefaultLightingDebugMode);

        // A selection that no longer resolves draws nothing.
        DestroySceneObject(selected);
        device->BeginFrame();
        ClearWindow();
        lighting_debug_view::Update(view, &manager);
        device->EndFrame();
        const std::vector<PreviewPixel> window = ReadWindow();
        EXPECT_TRUE(std::all_of(window.begin(), window.end(), [](const PreviewPixel& p) { return Near(p, 0, 0, 255); }));
        SetWorldRunning(false);
        // Resets the view while the manager and the device still exist.
        ResetDebugView(view);
    }
    StopLightingIntegration();
}
} // namespace
