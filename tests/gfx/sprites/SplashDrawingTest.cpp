/*
 * Splash frames are drawn into a device that records its calls, and the tests compare call order,
 * colours, corners and texture coordinates. DrawSplashFrameOnDevice takes the time as an argument,
 * so fades are checked at exact moments. SetUp supplies what drawing looks up globally: the
 * thread's device, options, settings, display and the hook that turns a sprite id into a texture.
 * The splash shader is not part of it, so a test that wants quads calls AddSplashShader before its
 * first frame.
 */
#include "gfx/sprites/SplashDrawing.h"

#include "support/FixedDisplay.h"
#include "../materials/MaterialFixture.h"
#include "../renderers/screen/ScreenTestSupport.h"
#include "app/SharedOperations.h"
#include "app/SplashScreen.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "object/ManagerTable.h"
#include "support/LogCapture.h"
#include "support/RecordingGraphicsDevice.h"

#include <set>
#include <string>
#include <vector>

namespace
{

constexpr InstanceId kLogoSprite = 901;

// Notes what the splash hands to the device in numbers, answers readiness as
// the test says and keeps the sRGB-write flag it is given.
class SplashDevice : public RecordingGraphicsDevice
{
public:
    using GraphicsDevice::SetInsideFrame;

    bool IsReadyToRender() override
    {
        RecordingGraphicsDevice::IsReadyToRender();
        return ready;
    }
    // Answers the flag that SetSRGBWrite stored, so drawing code that saves the mode and restores
    // it later gets back what the test set.
    bool GetSRGBWrite() override
    {
        RecordingGraphicsDevice::GetSRGBWrite();
        return srgbWrite;
    }
    void SetSRGBWrite(bool value) override
    {
        RecordingGraphicsDevice::SetSRGBWrite(value);
        srgbWrite = value;
    }
    void ImmediateColor(float r, float g, float b, float a) override
    {
        RecordingGraphicsDevice::ImmediateColor(r, g, b, a);
        colors.push_back({r, g, b, a});
    }
    void ImmediateTexCoord(float x, float y, float z) override
    {
        RecordingGraphicsDevice::ImmediateTexCoord(x, y, z);
        texCoords.push_back({x, y});
    }
    void ImmediateVertex(float x, float y, float z) override
    {
        RecordingGraphicsDevice::ImmediateVertex(x, y, z);
        vertices.push_back({x, y});
    }
    // The calls of a splash frame, without the state calls around them.
    std::vector<std::string> Sequence()
    {
        static const std::set<std::string> kept = {"BeginFrame",      "Clear",         "ImmediateBegin",
                                                   "ImmediateEnd",    "EndFrame",      "SetSRGBWrite",
                                                   "SetInvertProjectionMatrix",        "Present",
                                                   "TestDeviceReady"};
        std::vector<std::string> out;
        // SetSRGBWrite is the one call listed with its value, true when the recorded arguments
        // begin with that word; the rest appear by name alone.
        for (const Call& call : Calls())
            if (kept.count(call.name))
                out.push_back(call.name == "SetSRGBWrite" ? call.name + (call.arguments.find("true") == 0 ? " true" : " false")
                                                            : call.name);
        return out;
    }
    void Forget()
    {
        ClearCalls();
        colors.clear();
        texCoords.clear();
        vertices.clear();
    }

    bool ready = true;
    bool srgbWrite = false;
    std::vector<Color> colors;
    std::vector<Vector2> texCoords;
    std::vector<Vector2> vertices;
};

// ResolveLogo is a free function and cannot reach the fixture, so SetUp leaves the id of its
// texture here.
InstanceId s_LogoTexture = 0;

// Any other id gives false and leaves out as it was. The aspect of 1 makes the logo the square
// that the corner checks count on.
bool ResolveLogo(InstanceId sprite, SplashSprite* out)
{
    if (sprite != kLogoSprite)
        return false;
    *out = SplashSprite{s_LogoTexture, 1.0f, Rect(0, 0, 1, 1)};
    return true;
}

class SplashDrawingTest : public MaterialTest
{
protected:
    static void RegisterSplashClasses()
    {
        RegisterMaterialClasses();
        RegisterTextureClass();
        RegisterClass<StandInTexture>({kStandInTextureClassId, "StandInTexture"});
    }
    void SetUp() override
    {
        SetUpMaterialsWith(&RegisterSplashClasses);
        SetThreadGraphicsDevice(&device);
        ResolveStaticVertexFormats();
        ShaderGlobalState::Create();
        m_Options = static_cast<GraphicsOptions*>(
            CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kGraphicsOptionsSlot, m_Options);
        settings = new ApplicationSettings(MemoryCategory::Default, 0);
        SetManager(kApplicationSettingsSlot, settings);
        SetDisplayManager(&screen);
        // The splash material is kept between frames, so one left by an earlier test must be
        // dropped before this test draws.
        ForgetSplashMaterial();
        texture = static_cast<StandInTexture*>(
            CreateObjectOfType(StandInTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        s_LogoTexture = texture->GetInstanceId();
        GetSplashScreenHooks().resolveSprite = &ResolveLogo;

        // A background image of the screen's aspect, one logo of 4 seconds,
        // no engine logo, no zoom.
        SplashSettings& splash = settings->splash;
        splash.includeBuiltInLogo = false;
        splash.motionMode = 0;
        splash.overlayAlpha = 0.0f;
        splash.backgroundColor = {0.2f, 0.4f, 0.6f, 1.0f};
        splash.wideBackground = texture->GetInstanceId();
        splash.wideBackgroundRect = {0, 0, 1, 1};
        // The same proportion as screen, so the background fills 800 by 600 with the whole image
        // and its texture coordinates run from 0 to 1.
        splash.wideBackgroundRatio = 800.0f / 600.0f;
        splash.imageSequence.PushBack(SplashImageEntry{kLogoSprite, 4.0f});
    }
    void TearDown() override
    {
        ForgetSplashMaterial();
        SplashScreen::End();
        GetSplashScreenHooks() = {};
        SetDisplayManager(nullptr);
        // The slot is emptied before its object is destroyed, here and for the options below, so
        // the manager table does not point at a dead object.
        SetManager(kApplicationSettingsSlot, nullptr);
        delete settings;
        ShaderGlobalState::Destroy();
        SetManager(kGraphicsOptionsSlot, nullptr);
        DestroySceneObject(m_Options);
        ForgetShaderInMaterialsNow(nullptr);
        MaterialTest::TearDown();
    }
    Shader* AddSplashShader()
    {
        Shader* shader = PropertyShader(kSplashShaderName);
        m_Options->GetShaderTable().entries[shader->GetInstanceId()] = String(kSplashShaderName);
        // The entry was written straight into the table, so the name index is rebuilt for a search
        // by name to find it.
        m_Options->GetShaderTable().RebuildNameIndex();
        return shader;
    }

    SplashDevice device;
    FixedDisplay screen{800, 600};
    GraphicsOptions* m_Options = nullptr;
    ApplicationSettings* settings = nullptr;
    StandInTexture* texture = nullptr;
    SplashScreen splash;
};

using Sequence = std::vector<std::string>;

TEST_F(SplashDrawingTest, AFrameClearsDrawsTheBackgroundAndTheLogoThenPresentsInTheColourSpacesSrgbMode)
{
    Shader* shader = AddSplashShader();
    settings->colorSpace = 1;
    splash.Begin(10.0);
    DrawSplashFrameOnDevice(splash, 10.25, true);
    // The first Begin and End pair is the background and the second the logo, so the logo lies on
    // top. The sRGB mode is switched only after EndFrame, for Present, and then put back.
    EXPECT_EQ(device.Sequence(), (Sequence{"BeginFrame", "Clear", "ImmediateBegin", "ImmediateEnd", "ImmediateBegin",
                                           "ImmediateEnd", "EndFrame", "SetSRGBWrite true",
                                           "SetInvertProjectionMatrix", "Present", "SetSRGBWrite false"}));
    EXPECT_FALSE(device.srgbWrite) << "the previous mode comes back";
    Material* material = GetSplashMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetShader(), shader);
    EXPECT_EQ(material->GetVisibilityFlags(), kBuiltinMaterialVisibility);
    EXPECT_EQ(material->GetTexture(Id(kSplashMainTextureName)), texture);
    EXPECT_EQ(GetSplashMaterial(), material) << "made once and kept";

    // Colours go to the device halved: the image in the logo colour, then the
    // logo a quarter of a second into its fade-in.
    ASSERT_EQ(device.colors.size(), 2u);
    EXPECT_FLOAT_EQ(device.colors[0].r, 0.5f);
    EXPECT_FLOAT_EQ(device.colors[0].a, 0.5f);
    EXPECT_FLOAT_EQ(device.colors[1].a, 0.5f * 0.5f);
    // The background covers the screen, top edge first.
    ASSERT_EQ(device.vertices.size(), 8u);
    // Vertices 0 to 3 belong to the background and 4 to 7 to the logo. y grows upwards: vertex 0
    // at (0, 600) is the top left corner with texture coordinate (0, 1), and vertex 2 is the
    // opposite corner.
    EXPECT_EQ(device.vertices[0], Vector2(0, 600));
    EXPECT_EQ(device.vertices[2], Vector2(800, 0));
    EXPECT_EQ(device.texCoords[0], Vector2(0, 1));
    EXPECT_EQ(device.texCoords[2], Vector2(1, 0));
    // The square logo in the middle of the largest centred square.
    const float side = 600 * SplashScreen::kLogoSizeFraction;
    // The square is taken from the shorter screen side, 600, and centred on (400, 300); vertex 4
    // is its top left corner.
    EXPECT_FLOAT_EQ(device.vertices[4].x, 400 - side / 2);
    EXPECT_FLOAT_EQ(device.vertices[4].y, 300 + side / 2);
    EXPECT_FLOAT_EQ(device.vertices[6].x, 400 + side / 2);

    // The logo's fade over its step: not drawn at its ends, full in between.
    const struct
    {
        double now;
        // One colour is sent per quad, so the colour count also tells how many quads were drawn; 1
        // means the background alone.
        size_t quads;
        float logoAlpha;
    } steps[] = {{10.0, 1, 0}, {12.0, 2, 1.0f}, {14.0 - SplashScreen::kLogoFadeSeconds / 4, 2, 0.25f}};
    // The logo lasts from 10 to 14. A quarter of the fade time before its end a quarter of the
    // alpha is left, so the colour holds 0.5 * 0.25 = 0.125.
    for (const auto& step : steps)
    {
        device.Forget();
        DrawSplashFrameOnDevice(splash, step.now, true);
        ASSERT_EQ(device.colors.size(), step.quads) << step.now;
        if (step.quads == 2)
        {
            EXPECT_FLOAT_EQ(device.colors[1].a, 0.5f * step.logoAlpha) << step.now;
        }
    }

    // The fade-out: no clear asked, the background alone, fading.
    splash.EndLogos(14.0);
    device.Forget();
    // 14.25 lies 0.25 seconds after EndLogos, and the background is expected at half of its full
    // alpha: 0.5 * 0.5 = 0.25.
    DrawSplashFrameOnDevice(splash, 14.25, false);
    EXPECT_EQ(device.Sequence(), (Sequence{"BeginFrame", "ImmediateBegin", "ImmediateEnd", "EndFrame",
                                           "SetSRGBWrite true", "SetInvertProjectionMatrix", "Present",
                                           "SetSRGBWrite false"}));
    ASSERT_EQ(device.colors.size(), 1u);
    EXPECT_FLOAT_EQ(device.colors[0].a, 0.5f * 0.5f);

    // A material the object system destroyed is made again, not used.
    const InstanceId first = InstanceIdOf(material);
    // The id was saved before this line because the pointer must not be read after it. Ids are
    // compared below since a new object may get the old address.
    DestroySceneObject(material);
    Material* again = GetSplashMaterial();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(InstanceIdOf(again), first);
}

TEST_F(SplashDrawingTest, AnOpenDeviceFrameStaysOpenAndAGammaProjectWritesWithoutSrgb)
{
    AddSplashShader();
    settings->colorSpace = 0;
    // The mode starts as the opposite of what a colorSpace of 0 asks for, so both the switch to
    // false and the return to true show up.
    device.srgbWrite = true;
    // With a frame already open the draw adds neither BeginFrame nor EndFrame; the frame stays
    // open until the test closes it.
    device.SetInsideFrame(true);
    splash.Begin(0.0);
    DrawSplashFrameOnDevice(splash, 1.0, true);
    EXPECT_EQ(device.Sequence(), (Sequence{"Clear", "ImmediateBegin", "ImmediateEnd", "ImmediateBegin", "ImmediateEnd",
                                           "SetSRGBWrite false", "SetInvertProjectionMatrix", "Present",
                                           "SetSRGBWrite true"}));
    device.SetInsideFrame(false);
}

TEST_F(SplashDrawingTest, ALostDeviceIsAskedToRecoverAndDrawsNothingWhileTheLogosKeepTime)
{
    AddSplashShader();
    GetSplashScreenHooks().drawFrame = &DrawSplashFrameOnDevice;
    // Without logos the first update of the splash ends them.
    settings->splash.imageSequence.ResizeUninitialized(0);
    device.ready = false;
    BeginSplashScreen();
    SplashScreen* active = SplashScreen::GetActive();
    ASSERT_NE(active, nullptr);
    DrawSplashScreenFrame(true);
    // The readiness test is the only listed call: no frame, clear or present reaches a lost
    // device.
    EXPECT_EQ(device.Sequence(), Sequence{"TestDeviceReady"});
    EXPECT_EQ(active->GetPhase(), SplashScreen::kPhaseFadeOut) << "the splash went on without the device";
    device.ready = true;
    device.Forget();
    DrawSplashScreenFrame(false);
    EXPECT_EQ(device.Count("Present"), 1u);
}

TEST_F(SplashDrawingTest, WithoutItsShaderTheSplashShowsItsClearColourOnlyAndSaysSoOnce)
{
    splash.Begin(0.0);
    PrintCapture print;
    // No AddSplashShader call came before, so no material can be made. The second frame shows that
    // the message is not repeated.
    DrawSplashFrameOnDevice(splash, 1.0, true);
    DrawSplashFrameOnDevice(splash, 1.5, true);
    EXPECT_EQ(device.Count("ImmediateBegin"), 0u);
    EXPECT_EQ(device.Count("Clear"), 2u);
    EXPECT_EQ(device.Count("Present"), 2u);
    size_t notes = 0;
    for (const std::string& line : PrintCapture::Lines())
        notes += line.find(kSplashShaderName) != std::string::npos;
    EXPECT_EQ(notes, 1u);
    EXPECT_EQ(GetSplashMaterial(), nullptr);
    EXPECT_EQ(std::string(kSplashShaderName).size(), 26u);
}

} // namespace
