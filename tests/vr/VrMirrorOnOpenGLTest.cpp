// The mirror of the eye textures into the window and the hidden-area mesh,
// drawn through the OpenGL device on llvmpipe with GLSL shaders of the test
// standing in for the built-in blit and clear shaders, and read back as pixels.

#include "../gfx/materials/MaterialFixture.h"
#include "../terrain/GLSLTestShaders.h"
#include "VrTestSupport.h"

#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/Blit.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/materials/TargetClearing.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/Texture.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "math/Color.h"
#include "object/ManagerTable.h"
#include "support/FixedDisplay.h"
#include "support/OpenGLTestDevice.h"
#include "vr/VrEyeTextures.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace glsl_test;

// Position, colour and first texture coordinate: what the blit quads carry.
constexpr uint32_t kQuadChannels = (1u << 0) | (1u << 2) | (1u << 3);

// The blit: the source under its scale and offset.
const char* const kBlitProgram = "#version 330\n"
                                 "#ifdef VERTEX\n"
                                 "uniform mat4 _ProgramMVP;\n"
                                 "uniform vec4 _MainTex_ST;\n"
                                 "in vec4 in_POSITION0;\n"
                                 "in vec2 in_TEXCOORD0;\n"
                                 "out vec2 uv;\n"
                                 "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);\n"
                                 "  uv = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw; }\n"
                                 "#endif\n"
                                 "#ifdef FRAGMENT\n"
                                 "uniform sampler2D _MainTex;\n"
                                 "in vec2 uv;\n"
                                 "out vec4 fragColor;\n"
                                 "void main() { fragColor = texture(_MainTex, uv); }\n"
                                 "#endif\n";

// The vertex stage of the programs that draw flat: positions projected.
const std::string kFlatVertexStage = "#version 330\n"
                                     "#ifdef VERTEX\n"
                                     "uniform mat4 _ProgramMVP;\n"
                                     "in vec4 in_POSITION0;\n"
                                     "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }\n"
                                     "#endif\n";

// A known image of the eye: red grows with x, green with y, over the eye's
// 1512 x 1680 pixels.
const std::string kGradientProgram = kFlatVertexStage + "#ifdef FRAGMENT\n"
                                                        "out vec4 fragColor;\n"
                                                        "void main() { fragColor = vec4(gl_FragCoord.x / 1512.0,"
                                                        " gl_FragCoord.y / 1680.0, 0.0, 1.0); }\n"
                                                        "#endif\n";

// The clear shader's passes all paint the pixels black.
const std::string kBlackProgram = kFlatVertexStage + "#ifdef FRAGMENT\n"
                                                     "out vec4 fragColor;\n"
                                                     "void main() { fragColor = vec4(0.0, 0.0, 0.0, 1.0); }\n"
                                                     "#endif\n";

// The clear material's shader needs no such property; only the blit program samples _MainTex, so
// this goes into the blit shader alone. Its scale and offset reach the program as _MainTex_ST.
StoredProperty MainTextureProperty()
{
    StoredProperty property;
    property.name = "_MainTex";
    property.description = "_MainTex";
    property.kind = 4;
    property.textureDefault.name = "white";
    property.textureDefault.dimension = 2;
    return property;
}

// A shader of the clear material's eight passes, each running the program,
// no depth test.
Shader* BuildClearShader(const std::string& code)
{
    StoredPass pass = GLSLPass(kQuadChannels);
    pass.state.depthCompare.value = 8.0f;
    pass.state.depthWrite.value = 0.0f;
    StoredSubShader sub;
    // Every pass is a copy of the same one, so whichever pass index a draw through the clear
    // material picks exists and paints black.
    for (int32_t i = 0; i < kClearMaterialPassCount; ++i)
        sub.passes.push_back(pass);
    ShaderFile file;
    file.name = "Test/Clear";
    file.parsed = StoredForm("Test/Clear", {sub});
    // One source text holds both stages behind #ifdef VERTEX and #ifdef FRAGMENT, so the first
    // entry carries the code and the second has none.
    file.AddPlatform(kShaderPlatformOpenGL,
                     MakeProgramBlob({ProgramEntry(code.c_str(), kQuadChannels), ProgramEntry(nullptr, kQuadChannels)}));
    Shader* shader = MakeShader();
    shader->SetName("Test/Clear");
    ReadShader(*shader, file.Write());
    // Built at once, so the material made from this shader in SetUp starts from finished passes.
    shader->EnsureBuilt();
    return shader;
}

// 32 x 18 keeps the ratio 16:9 (1920 / 60 = 32, 1080 / 60 = 18). The band that the mirror test
// expects is worked out from this ratio, so a change here changes those numbers too.
constexpr int32_t kWindowWidth = 32;
constexpr int32_t kWindowHeight = 18;

// Four bytes in the order the device reads pixels back. Read casts a vector of these to plain
// bytes, so the struct must stay four bytes long with no other member.
struct Rgba
{
    uint8_t r, g, b, a;
};

// Runs the headset code of VrParts against a real OpenGL device instead of the graphics device
// VrParts brings. SetUp swaps the device, then registers the test's blit and clear shaders where
// the engine looks for them; Fill and Read paint and fetch targets for the tests.
class VrMirrorOnOpenGLTest : public MaterialTest
{
protected:
    // Static, so that its address can be handed to SetUpMaterialsWith as a plain function. The
    // texture classes are added because the eyes are render textures.
    static void RegisterMirrorClasses()
    {
        RegisterMaterialClasses();
        RegisterTextureClass();
        RegisterRenderTextureClass();
    }
    void SetUp() override
    {
        // Skips before anything is set up, which leaves device null; TearDown relies on that.
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        SetUpMaterialsWith(&RegisterMirrorClasses);
        vr.SetUp();
        // The global pointer is cleared before the device of VrParts is destroyed, so nothing can
        // reach it through the global in between.
        SetMainGraphicsDevice(nullptr);
        vr.graphics.reset();
        SetManager(kApplicationSettingsSlot, &settings);
        SetDisplayManager(&display);
        SurfaceOwnerRegistry::Create();
        // Textures bind into sheets once their class has started.
        Texture::InitType();
        CreateTextureIdMap();
        // Comes before the device is made and is paired with EndOpenGLDeviceTest, which follows
        // its destruction.
        BeginOpenGLDeviceTest();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        ShaderGlobalState::Create();
        // Drops vertex formats cached before this device existed, so the draws below make theirs
        // on it. TearDown drops them again before the device goes.
        VertexFormatCache::Destroy();
        options = static_cast<GraphicsOptions*>(
            CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kGraphicsOptionsSlot, options);
        blit = BuildGLSLShader(kBlitShaderName, kBlitProgram, {MainTextureProperty()}, {}, kQuadChannels);
        // The entry is written straight into the table, so the name index has to be rebuilt before
        // the shader can be found by kBlitShaderName.
        options->GetShaderTable().entries[blit->GetInstanceId()] = String(kBlitShaderName);
        options->GetShaderTable().RebuildNameIndex();
        // Comes after the shader is in the table: blit materials kept from before this point would
        // not be using it.
        ResetBlitMaterials();
        gradient = BuildGLSLShader("Test/Gradient", kGradientProgram, {}, {}, kQuadChannels);
        clear = BuildClearShader(kBlackProgram);
        SetClearMaterial(MakeMaterial(clear));
    }
    void TearDown() override
    {
        // After a skip device is still null, and there is nothing to undo.
        if (!device)
            return;
        vr.device->Shutdown();
        vr.device.reset();
        SetClearMaterial(nullptr);
        // The materials let go of the shaders first, then the shaders' passes are removed, all
        // while the OpenGL device is still alive to free what they hold.
        ResetBlitMaterials();
        for (Shader* shader : {blit, gradient, clear})
            RemoveShaderPasses(shader->GetInstanceId());
        SetManager(kGraphicsOptionsSlot, nullptr);
        device->SetProgram(nullptr);
        ShaderGlobalState::Destroy();
        VertexFormatCache::Destroy();
        // Both global pointers are cleared before the device they name is destroyed.
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(device);
        EndOpenGLDeviceTest();
        DestroyTextureIdMap();
        Texture::CleanupType();
        SurfaceOwnerRegistry::Destroy();
        SetDisplayManager(nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        vr.TearDown();
        MaterialTest::TearDown();
    }
    // The bound target's pixels, rows bottom first.
    std::vector<Rgba> Read(RenderTexture* texture, int32_t width, int32_t height, int32_t slice = 0)
    {
        // A null texture means the window here, as the mirror test uses it. The target stays bound
        // afterwards, so a test that goes on drawing binds its own target again.
        RenderTexture::BindAsTarget(texture, 0, -1, slice, 0);
        std::vector<Rgba> pixels(size_t(width) * size_t(height));
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, width, height, reinterpret_cast<uint8_t*>(pixels.data())));
        // A GL error left by any earlier call shows up here as well, so a failure need not come
        // from the read itself.
        EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
        return pixels;
    }
    // Needs a real texture, as the size for the viewport is taken from it; the window is cleared
    // by hand in the test. One call paints one slice.
    void Fill(RenderTexture* texture, const Color& color, int32_t slice = 0)
    {
        RenderTexture::BindAsTarget(texture, 0, -1, slice, 0);
        device->SetViewport(RectInt{0, 0, texture->GetWidth(), texture->GetHeight()});
        device->Clear(kClearColor | kClearDepth, color, 1.0f, 0);
    }

    VrParts vr;
    ApplicationSettings settings;
    // A window of 1920 x 1080's shape, a sixtieth of its size (the test
    // device's window holds 32 x 32 pixels).
    FixedDisplay display{kWindowWidth, kWindowHeight};
    // Null until SetUp has made the OpenGL device, which also tells TearDown whether there is
    // anything to take down.
    OpenGLDevice* device = nullptr;
    GraphicsOptions* options = nullptr;
    Shader* blit = nullptr;
    Shader* gradient = nullptr;
    Shader* clear = nullptr;
};

} // namespace

TEST_F(VrMirrorOnOpenGLTest, MirrorModeOneShowsTheEyesFullWidthAndTheMiddleBandOfItsHeight)
{
    // The gradient program divides by these same numbers, 1512 and 1680, so that red and green run
    // from 0 to 1 over the whole eye. Change them together.
    Control().table.eyeWidth = 1512;
    Control().table.eyeHeight = 1680;
    Control().table.eyeTextureCount = 1;
    VrDevice& headset = vr.MakeDevice();
    headset.Start();
    ASSERT_TRUE(headset.IsRunning());
    headset.BeginFrameRendering();
    const VrEyeTextureSet* set = headset.GetEyeTextures();
    RenderTexture* left = set->GetEyeTexture(0);
    ASSERT_NE(left, nullptr);
    ASSERT_EQ(left->GetWidth(), 1512);
    // Eye 0 shows the gradient, eye 1 plain blue, which must not reach the window.
    Material* painter = MakeMaterial(gradient);
    // No source texture is given, because the gradient program takes its colours from gl_FragCoord
    // and samples nothing.
    Blit(*GetShaderGlobalState(), nullptr, left, painter, -1, kBlitBindDestination, -1, Vector2(1, 1),
         Vector2(0, 0));
    Fill(set->GetEyeTexture(1), Color(0, 0, 1, 1));
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    device->SetViewport(RectInt{0, 0, kWindowWidth, kWindowHeight});
    // Magenta has full blue, so a window pixel that the mirror leaves uncovered fails the check
    // for zero blue below, just as one taken from the blue eye would.
    device->Clear(kClearColor | kClearDepth, Color(1, 0, 1, 1), 1.0f, 0);

    const float whole[4] = {0, 0, 1, 1};
    MirrorEyeTextures(*set, 1, whole, 1.0f, false);
    // Every window pixel: the eye's whole width, and the band of its height
    // from 0.246875 to 0.753125.
    const std::vector<Rgba> window = Read(nullptr, kWindowWidth, kWindowHeight);
    // The window is 32 / 18 = 1.7778 wide for its height. At the eye's full width of 1512 that
    // leaves 1512 / 1.7778 = 850.5 rows, and 850.5 / 1680 = 0.50625 of the height. Centred, the
    // band starts at (1 - 0.50625) / 2 = 0.246875.
    const float low = 0.246875f;
    const float band = 0.50625f;
    for (int32_t y = 0; y < kWindowHeight; ++y)
        for (int32_t x = 0; x < kWindowWidth; ++x)
        {
            const Rgba& p = window[size_t(y) * kWindowWidth + size_t(x)];
            // Samples sit at pixel centres, hence the half. Pixel (0, 0) gives u = 0.5 / 32 =
            // 0.015625, so red 4, and v = 0.246875 + 0.5 / 18 * 0.50625 = 0.2609, so green 67.
            const float u = (float(x) + 0.5f) / float(kWindowWidth);
            const float v = low + (float(y) + 0.5f) / float(kWindowHeight) * band;
            const int32_t red = int32_t(std::lround(u * 255.0f));
            const int32_t green = int32_t(std::lround(v * 255.0f));
            // Three levels of slack take up rounding in the 8-bit eye texture and in the
            // filtering. Neighbouring window columns differ by about 8 levels, so a shift by one
            // pixel still fails.
            ASSERT_LE(std::abs(p.r - red), 3) << x << "," << y;
            ASSERT_LE(std::abs(p.g - green), 3) << x << "," << y;
            ASSERT_EQ(p.b, 0) << x << "," << y;
        }
    DestroySceneObject(painter);
}

TEST_F(VrMirrorOnOpenGLTest, OnlyACameraCoveringTheWholeEyeMasksThePixelsOfTheHiddenArea)
{
    // Set before the device is made and started, so that the headset has the mesh from the
    // beginning.
    Control().hasHiddenAreaMesh = 1;
    VrDevice& headset = vr.MakeDevice();
    headset.Start();
    ASSERT_TRUE(headset.IsRunning());
    headset.BeginFrameRendering();
    RenderTexture* right = headset.GetEyeTextures()->GetEyeTexture(1);
    ASSERT_NE(right, nullptr);
    // Red everywhere, so that a red value of 0 later can only come from the black mesh.
    Fill(right, Color(1, 0, 0, 1));
    headset.BeginEyeRendering(1);
    RenderTexture::BindAsTarget(right, 0, -1, 0, 0);
    device->SetViewport(RectInt{0, 0, 64, 32});

    // Half the eye: nothing is masked.
    headset.DrawHiddenAreaMesh(Rect{0.0f, 0.0f, 0.5f, 1.0f});
    std::vector<Rgba> pixels = Read(right, 64, 32);
    // Index 63 is the last pixel of the bottom row, the corner that the mesh would blacken if it
    // were drawn.
    EXPECT_EQ(pixels[size_t(0) * 64 + 63].r, 255);

    // The whole eye: the right eye's triangle in the lower-right corner goes black.
    RenderTexture::BindAsTarget(right, 0, -1, 0, 0);
    device->SetViewport(RectInt{0, 0, 64, 32});
    headset.DrawHiddenAreaMesh(Rect{0.0f, 0.0f, 1.0f, 1.0f});
    pixels = Read(right, 64, 32);
    // Row 0 is the bottom one, so (63, 0) is the lower-right corner and (63, 31) the upper-right.
    // The lambda holds pixels by reference and sees whatever was read last.
    auto at = [&pixels](int32_t x, int32_t y) { return pixels[size_t(y) * 64 + size_t(x)]; };
    EXPECT_EQ(at(63, 0).r, 0);
    EXPECT_EQ(at(60, 2).r, 0);
    // The other corners tested and the centre stay red, which rules out a mesh that covers the eye
    // or belongs to the other eye.
    EXPECT_EQ(at(0, 0).r, 255);
    EXPECT_EQ(at(32, 16).r, 255);
    EXPECT_EQ(at(63, 31).r, 255);
    headset.EndEyeRendering(0);
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
}

TEST_F(VrMirrorOnOpenGLTest, WithBothEyesInOneArrayEachSliceGetsItsEyesMesh)
{
    settings.stereoMode = 2;
    GetGraphicsCaps().supportsStereoMode2 = true;
    if (!GetGraphicsCaps().supports2DArrayTextures)
        GTEST_SKIP() << "no array render textures";
    Control().hasHiddenAreaMesh = 1;
    Control().table.supportedEyeTextureLayouts = kVrEyeLayoutArray;
    VrDevice& headset = vr.MakeDevice();
    headset.Start();
    ASSERT_TRUE(headset.IsRunning());
    headset.BeginFrameRendering();
    RenderTexture* array = headset.GetEyeTextures()->GetEyeTexture(0);
    ASSERT_NE(array, nullptr);
    // One texture with two slices, one per eye; had the headset fallen back to separate textures,
    // the slice checks below would mean nothing.
    ASSERT_EQ(array->GetVolumeDepth(), 2);
    for (int32_t slice : {0, 1})
        Fill(array, Color(1, 0, 0, 1), slice);
    headset.BeginEyeRendering(0);
    // The device draws in stereo mode 2 during the single DrawHiddenAreaMesh call, which has to
    // reach both slices although only eye 0 was begun.
    device->SetStereoRenderingMode(2);
    device->SetViewport(RectInt{0, 0, 64, 32});
    headset.DrawHiddenAreaMesh(Rect{0.0f, 0.0f, 1.0f, 1.0f});
    // The mesh draw has to leave the device in the stereo mode it found.
    EXPECT_EQ(device->GetStereoMode(), 2);
    // Back to mode 0 before the reads, which bind one slice at a time.
    device->SetStereoRenderingMode(0);
    // Eye 0's triangle in the lower-left corner of slice 0, eye 1's in the
    // lower-right corner of slice 1.
    const std::vector<Rgba> left = Read(array, 64, 32, 0);
    const std::vector<Rgba> right = Read(array, 64, 32, 1);
    // Index 0 is the lower-left pixel and 63 the lower-right. The two slices must be mirror
    // images: black then red in slice 0, red then black in slice 1. The same mesh in both slices
    // would fail one of the pairs.
    EXPECT_EQ(left[0].r, 0);
    EXPECT_EQ(left[63].r, 255);
    EXPECT_EQ(right[63].r, 0);
    EXPECT_EQ(right[0].r, 255);
    EXPECT_EQ(left[size_t(31) * 64 + 32].r, 255);
    headset.EndEyeRendering(0);
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
}
