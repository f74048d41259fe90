/*
 * Checks what binding, releasing, grabbing into and validating render targets asks of the device.
 * A typical test gets a texture from Make, calls a bind function and reads the outcome from the
 * recording device: the copied setup, the viewports, the resolves or the order of calls. Surfaces
 * come into being on the first bind or an explicit Create, so size, sample count and capabilities
 * are set before that. The current camera, the display manager, the VR module and the capabilities
 * are global, and TearDown puts them back. The last tests cover the script-side entry points,
 * which take RenderBuffer values in place of textures.
 */
#include "RecordingSurfaceDevice.h"
#include "app/ModuleInterfaces.h"
#include "app/SharedOperations.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"
#include "gfx/rendertextures/ScriptRenderTargets.h"
#include "object/managed/ScriptExceptions.h"
#include "support/FixedDisplay.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Left and right halves of the input rectangle.
class TestVrModule : public VrModuleInterface
{
public:
    bool GetEyeViewport(int32_t eye, const Rect& input, Rect& out) override
    {
        asked.push_back(input);
        // Eye 0 gets the left half and eye 1 the right: for an input of x 0 and width 1, eye 1
        // starts at 0.5 and is 0.5 wide. The rectangles are normalized; turning them into pixels
        // is left to the caller.
        out = Rect(input.x + float(eye) * input.width * 0.5f, input.y, input.width * 0.5f, input.height);
        return true;
    }
    std::vector<Rect> asked;
};

class RenderTargetsTest : public RenderTextureFixture
{
protected:
    void SetUp() override
    {
        RenderTextureFixture::SetUp();
        SetDisplayManager(&screen);
    }
    void TearDown() override
    {
        // The tests' cameras are gone; the textures give their surfaces back
        // while the device exists.
        GetCameraManager().SetCurrentCamera(nullptr);
        textures.clear();
        SetDisplayManager(nullptr);
        // A test's module is a local of its body and is gone by now, so the global pointer to it
        // has to be cleared before the next test.
        SetVrModule(nullptr);
        RenderTextureFixture::TearDown();
    }
    // The properties are set before the texture is woken, and no surfaces are created here; a test
    // binds it or calls Create when it wants them. The fixture keeps ownership, and the pointer
    // stays good while the vector grows, because only the unique_ptr elements move.
    RenderTexture* Make(int32_t width, int32_t height, bool mips = false)
    {
        textures.emplace_back(std::make_unique<RenderTexture>(MemoryCategory::Default));
        RenderTexture* texture = textures.back().get();
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetUseMipMap(mips);
        texture->WakeAfterLoad(4);
        return texture;
    }
    FixedDisplay screen;
    std::vector<std::unique_ptr<RenderTexture>> textures;
};

TEST_F(RenderTargetsTest, BindingFallsBackToTheBackBufferAndClampsTheLevel)
{
    RenderTexture* failing = Make(16, 16, true);
    // Only the colour surface is refused, yet the depth falls back to the back buffer too, and the
    // level 3 asked for becomes 0.
    device.failColor = true;
    LogCapture log;
    RenderTexture::BindAsTarget(failing, 3, -1, 0, 0);
    EXPECT_EQ(device.bound.colors[0], device.BackColor());
    EXPECT_EQ(device.bound.depth, device.BackDepth());
    EXPECT_EQ(device.bound.mipLevel, 0);
    EXPECT_FALSE(device.inverted.back()) << "the back buffer is not inverted";
    device.failColor = false;

    RenderTexture* mipped = Make(16, 16, true);
    RenderTexture* plain = Make(16, 16);
    // A 16 by 16 chain has levels 0 to 4 (16, 8, 4, 2, 1), so 5 comes down to 4 and -3 goes up to
    // 0. Without mip maps only level 0 exists, and 3 becomes 0.
    const struct
    {
        RenderTexture* texture;
        int32_t asked, bound;
    } cases[] = {{mipped, 5, 4}, {mipped, -3, 0}, {mipped, 2, 2}, {plain, 3, 0}};
    for (const auto& c : cases)
    {
        RenderTexture::BindAsTarget(c.texture, c.asked, 2, 1, 0);
        EXPECT_EQ(device.bound.colors[0], c.texture->GetColorSurface());
        EXPECT_EQ(device.bound.depth, c.texture->GetDepthSurface());
        EXPECT_EQ(device.bound.mipLevel, c.bound) << c.asked;
        EXPECT_EQ(device.bound.cubeFace, 2);
        EXPECT_EQ(device.bound.depthSlice, 1);
        EXPECT_EQ(device.GetActiveMipLevel(), 0) << "the recording device keeps its own copy";
    }
}

TEST_F(RenderTargetsTest, FlagsMapToTheSetupAndPendingActionsAreConsumed)
{
    RenderTexture* texture = Make(32, 32);
    ASSERT_TRUE(texture->Create());
    RenderSurface* color = texture->GetColorSurface();
    RenderSurface* depth = texture->GetDepthSurface();
    // Flag 0x1 is used up by the bind and does not reach the setup. The others are translated, 0x2
    // to 0x8, 0x4 to 0x1 and 0x8 to 0x2, while 0x10 and 0x20 keep their value. Flags 0x4 and 0x8
    // also force the load action of the colour and of the depth to 2. With all six set the result
    // is 0x8 + 0x1 + 0x2 + 0x10 + 0x20 = 0x3B.
    const struct
    {
        uint32_t flags;
        int32_t setupFlags;
        uint8_t colorLoad, depthLoad;
    } cases[] = {
        {0x0, 0x0, 1, 3}, {0x1, 0x0, 1, 3},    {0x2, 0x8, 1, 3},  {0x4, 0x1, 2, 3},
        {0x8, 0x2, 1, 2}, {0x10, 0x10, 1, 3}, {0x20, 0x20, 1, 3}, {0x3F, 0x3B, 2, 2},
    };
    for (const auto& c : cases)
    {
        // Filled again on each pass, because the bind before it reset them. The four values
        // differ, so a mix-up of colour and depth or of load and store would show.
        color->pendingLoadAction = 1;
        color->pendingStoreAction = 5;
        depth->pendingLoadAction = 3;
        depth->pendingStoreAction = 6;
        RenderTexture::BindAsTarget(texture, 0, -1, 0, c.flags);
        EXPECT_EQ(device.bound.flags, c.setupFlags) << c.flags;
        EXPECT_EQ(device.bound.colorLoadActions[0], c.colorLoad) << c.flags;
        EXPECT_EQ(device.bound.colorStoreActions[0], 5) << c.flags;
        EXPECT_EQ(device.bound.depthLoadAction, c.depthLoad) << c.flags;
        EXPECT_EQ(device.bound.depthStoreAction, 6) << c.flags;
        EXPECT_EQ(color->pendingLoadAction + color->pendingStoreAction + depth->pendingLoadAction +
                      depth->pendingStoreAction,
                  0)
            << "consumed and reset";
        EXPECT_EQ(device.bound.colorCount, 1);
        EXPECT_EQ(device.bound.colors[1], nullptr);
    }
}

TEST_F(RenderTargetsTest, OutgoingMultisampledTargetsAreResolved)
{
    AllowSamples(~0u);
    RenderTexture* texture = Make(64, 64);
    texture->SetAntiAliasing(4);
    RenderTexture::BindAsTarget(texture, 0, -1, 0, 0);
    ASSERT_NE(texture->GetResolveSurface(), nullptr);
    EXPECT_TRUE(device.resolves.empty());

    RenderTexture::BindAsTarget(texture, 0, -1, 0, 0);
    EXPECT_TRUE(device.resolves.empty()) << "a target that stays bound is not resolved";
    // The flag makes the bind resolve even though the same surface goes out and comes in.
    RenderTexture::BindAsTarget(texture, 0, -1, 0, kBindResolveStayingTargets);
    EXPECT_EQ(device.resolves.size(), 1u);

    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, kBindNoResolve);
    EXPECT_EQ(device.resolves.size(), 1u);
    // Bound once more so that the next bind has an outgoing multisampled target; the records are
    // then emptied to count from zero.
    RenderTexture::BindAsTarget(texture, 0, -1, 0, 0);
    device.resolves.clear();
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    ASSERT_EQ(device.resolves.size(), 1u);
    EXPECT_EQ(device.resolves[0].first, texture->GetColorSurface());
    EXPECT_EQ(device.resolves[0].second, texture->GetResolveSurface());
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    EXPECT_EQ(device.resolves.size(), 1u) << "the back buffer has no owner";
}

TEST_F(RenderTargetsTest, TheViewportFollowsTheLevelTheCameraOrTheScreen)
{
    RenderTexture* texture = Make(256, 128, true);
    ASSERT_TRUE(texture->Create());
    // Each side is halved per level and does not fall below 1: level 7 of 256 by 128 is 2 by 1,
    // and at level 8 the height 128 >> 8 = 0 becomes 1. Level 12 is clamped to 8, the last one.
    const struct
    {
        int32_t mip, width, height;
    } levels[] = {{0, 256, 128}, {2, 64, 32}, {7, 2, 1}, {8, 1, 1}, {12, 1, 1}};
    for (const auto& level : levels)
    {
        RenderTexture::BindAsTarget(texture, level.mip, -1, 0, 0);
        EXPECT_EQ(device.viewports.back(), (RectInt{0, 0, level.width, level.height})) << level.mip;
    }

    device.viewports.clear();
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    EXPECT_EQ(device.viewports.back(), (RectInt{0, 0, 640, 480})) << "the screen without a camera";
    RenderTexture::BindAsTarget(texture, 0, -1, 0, kBindNoViewport);
    EXPECT_EQ(device.viewports.size(), 1u);

    RenderTexture* cameraSized = Make(100, 50);
    cameraSized->SetUseCameraViewport(true);
    RenderTexture::BindAsTarget(cameraSized, 0, -1, 0, 0);
    EXPECT_EQ(device.viewports.back(), (RectInt{0, 0, 100, 50})) << "its own size without a camera";

    CameraView camera;
    camera.normalizedViewport = Rect(0.25f, 0.5f, 0.5f, 0.5f);
    // Being current is not enough for the camera: as long as viewportFlag is 0, the target keeps
    // its full size.
    GetCameraManager().SetCurrentCamera(&camera);
    RenderTexture::BindAsTarget(cameraSized, 0, -1, 0, 0);
    EXPECT_EQ(device.viewports.back(), (RectInt{0, 0, 100, 50})) << "the camera's viewport flag is clear";
    camera.viewportFlag = 1;
    camera.targetTexture = cameraSized;
    RenderTexture::BindAsTarget(cameraSized, 0, -1, 0, 0);
    // The normalized rectangle is scaled by the target: 0.25 * 100 = 25 and 0.5 * 50 = 25 for the
    // corner, 0.5 * 100 = 50 and 0.5 * 50 = 25 for the size.
    EXPECT_EQ(device.viewports.back(), (RectInt{25, 25, 50, 25}));
    camera.targetTexture = nullptr;
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    EXPECT_EQ(device.viewports.back(), (RectInt{160, 240, 320, 240}));
    RenderTexture::BindAsTarget(texture, 0, -1, 0, 0);
    EXPECT_EQ(device.viewports.back(), (RectInt{0, 0, 256, 128})) << "a plain texture ignores the camera";
}

TEST_F(RenderTargetsTest, StereoViewportsComeFromTheVrModule)
{
    RenderTexture* texture = Make(101, 64);
    device.SetStereoMode(1);
    RenderTexture::BindAsTarget(texture, 0, -1, 0, 0);
    EXPECT_EQ(device.GetStereoViewport(0), (RectInt{0, 0, 0, 0})) << "no VR module, no stereo viewports";

    TestVrModule vr;
    SetVrModule(&vr);
    // Suppressing the normal viewport does not suppress the stereo ones: the module is asked once
    // for each of the two eyes.
    RenderTexture::BindAsTarget(texture, 0, -1, 0, kBindNoViewport);
    ASSERT_EQ(vr.asked.size(), 2u);
    EXPECT_EQ(vr.asked[0], Rect(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(device.GetStereoViewport(0), (RectInt{0, 0, 51, 64})) << "50.5 rounds half up";
    // The right eye starts at 0.5 * 101 = 50.5 and is as wide, so both values round to 51.
    EXPECT_EQ(device.GetStereoViewport(1), (RectInt{51, 0, 51, 64}));

    CameraView camera;
    camera.normalizedViewport = Rect(0.0f, 0.5f, 1.0f, 0.5f);
    GetCameraManager().SetCurrentCamera(&camera);
    RenderTexture* cameraSized = Make(64, 64);
    cameraSized->SetUseCameraViewport(true);
    RenderTexture::BindAsTarget(cameraSized, 0, -1, 0, 0);
    // The camera's viewportFlag is still clear here, yet its rectangle goes to the module; the
    // flag that decides for the plain viewport does not count for the stereo ones.
    EXPECT_EQ(vr.asked.back(), camera.normalizedViewport);
    EXPECT_EQ(device.GetStereoViewport(1), (RectInt{32, 32, 32, 32}));

    device.SetStereoMode(0);
    vr.asked.clear();
    RenderTexture::BindAsTarget(texture, 0, -1, 0, 0);
    EXPECT_TRUE(vr.asked.empty());
}

TEST_F(RenderTargetsTest, ProjectionInversionNeedsATextureThatFlips)
{
    RenderTexture* texture = Make(32, 32);
    RenderTexture::BindAsTarget(texture, 0, -1, 0, kBindNoViewport);
    EXPECT_TRUE(device.inverted.back()) << "flag 0x1 still sets the inversion";
    EXPECT_TRUE(texture->InvertsProjection());
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    EXPECT_FALSE(device.inverted.back());

    RenderSurface* back = device.BackColor();
    // Inversion takes both a render texture argument and a first colour surface that is not the
    // back buffer. Here the texture is given but the surface is the window's; the next call has it
    // the other way round.
    SetRenderTargets(1, &back, nullptr, texture, 0, -1, 0, 0);
    EXPECT_FALSE(device.inverted.back()) << "the first surface is the back buffer";
    RenderSurface* color = texture->GetColorSurface();
    SetRenderTargets(1, &color, nullptr, nullptr, 0, -1, 0, 0);
    EXPECT_FALSE(device.inverted.back()) << "no render texture given";

    texture->SetFlipProjection(false);
    RenderTexture::BindAsTarget(texture, 0, -1, 0, 0);
    EXPECT_FALSE(device.inverted.back());
    texture->SetFlipProjection(true);
    // These conventions win over the texture's own flip setting, which was just switched on again.
    // ResetState in TearDown rebuilds the capabilities, so the change ends with this test.
    Caps().usesOpenGLConventions = true;
    RenderTexture::BindAsTarget(texture, 0, -1, 0, 0);
    EXPECT_FALSE(device.inverted.back());
    EXPECT_FALSE(texture->InvertsProjection());
}

TEST_F(RenderTargetsTest, TheBoundRenderTextureIsFoundThroughItsSurfaces)
{
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    EXPECT_EQ(GetBoundRenderTexture(0), nullptr);
    RenderTexture* first = Make(32, 32);
    RenderTexture* second = Make(32, 32);
    RenderTexture::BindAsTarget(first, 0, -1, 0, 0);
    EXPECT_EQ(GetBoundRenderTexture(0), first);
    EXPECT_EQ(GetBoundRenderTexture(1), first) << "no colour target there: the depth target's owner";

    ASSERT_TRUE(second->Create());
    // The texture argument is first while slot 1 holds a surface of second, so the answer has to
    // come from the surfaces and not from the argument.
    RenderSurface* colors[2] = {first->GetColorSurface(), second->GetColorSurface()};
    SetRenderTargets(2, colors, second->GetDepthSurface(), first, 0, -1, 0, 0);
    EXPECT_EQ(GetBoundRenderTexture(1), second);
    SetRenderTargets(0, nullptr, second->GetDepthSurface(), second, 0, -1, 0, 0);
    EXPECT_EQ(GetBoundRenderTexture(0), second);
}

TEST_F(RenderTargetsTest, ReleasingABoundTextureUnbindsItFromEveryTarget)
{
    RenderTexture* first = Make(32, 32);
    RenderTexture* second = Make(32, 32);
    ASSERT_TRUE(first->Create() && second->Create());
    const auto bindAsColor0 = [&] { RenderTexture::BindAsTarget(first, 0, -1, 0, 0); };
    // The texture to be released sits in slot 1, while slot 0, the depth and the texture argument
    // belong to second; a check of the first colour alone would miss it.
    const auto bindAsColor1 = [&] {
        RenderSurface* colors[2] = {second->GetColorSurface(), first->GetColorSurface()};
        SetRenderTargets(2, colors, second->GetDepthSurface(), second, 0, -1, 0, 0);
    };
    const auto bindAsDepth = [&] {
        RenderSurface* color = second->GetColorSurface();
        SetRenderTargets(1, &color, first->GetDepthSurface(), second, 0, -1, 0, 0);
    };
    for (const auto& bind : {std::function<void()>(bindAsColor0), std::function<void()>(bindAsColor1),
                             std::function<void()>(bindAsDepth)})
    {
        // The pass before released it, and the bind lambdas read its surfaces, so it has to exist
        // again first.
        ASSERT_TRUE(first->Create());
        bind();
        LogCapture log;
        first->Release();
        // Releasing a bound texture is reported once, with the texture as the context. The back
        // buffer then takes over colour and depth together, even if only one of them was the
        // texture's.
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
        EXPECT_EQ(LogCapture::Records()[0].context, first);
        EXPECT_EQ(device.bound.colors[0], device.BackColor());
        EXPECT_EQ(device.bound.depth, device.BackDepth());
        EXPECT_FALSE(first->IsCreated());
    }

    // Not bound: released without a word.
    RenderTexture::BindAsTarget(second, 0, -1, 0, 0);
    ASSERT_TRUE(first->Create());
    LogCapture quiet;
    first->Release();
    EXPECT_TRUE(LogCapture::Records().empty());
}

TEST_F(RenderTargetsTest, ReleasingAllBindsTheBackBufferThenReleasesFrontToBack)
{
    RenderTexture* older = Make(32, 32);
    RenderTexture* newer = Make(32, 32);
    ASSERT_TRUE(older->Create() && newer->Create());
    RenderTexture::BindAsTarget(older, 0, -1, 0, 0);
    RenderSurface* newerColor = newer->GetColorSurface();
    RenderSurface* olderColor = older->GetColorSurface();
    // Forgets the bind above, so that the first call on record is the one made by
    // ReleaseAllRenderTextures.
    device.ClearRecords();
    LogCapture log;
    ReleaseAllRenderTextures();
    EXPECT_TRUE(LogCapture::Records().empty()) << "the back buffer was bound first";
    // Two textures with a colour and a depth surface each make four. Index 0 is the newer one's
    // colour and index 2 the older one's, so one texture is finished before the next begins.
    ASSERT_EQ(device.destroyed.size(), 4u);
    EXPECT_EQ(device.destroyed[0], newerColor);
    EXPECT_EQ(device.destroyed[2], olderColor);
    EXPECT_EQ(device.calls.front(), "bind");
    EXPECT_FALSE(older->IsCreated() || newer->IsCreated());
}

TEST_F(RenderTargetsTest, AboutToDestroyReleasesForgetsAndUnlinks)
{
    // Set before the surfaces exist: with it the created texture samples its depth and has a
    // second texture id, which must be forgotten as well.
    Caps().nativeDepthSampling = true;
    RenderTexture* texture = Make(32, 32);
    CameraView camera;
    camera.targetTexture = texture;
    GetCameraManager().SetCurrentCamera(&camera);
    RenderTexture::BindAsTarget(texture, 0, -1, 0, 0);
    ASSERT_TRUE(texture->GetSamplesDepth());
    const int32_t id = texture->GetTextureId();
    const int32_t depthId = texture->GetDepthTextureId();
    EXPECT_EQ(FindTextureById(depthId), texture);
    LogCapture log;
    // The object itself lives on in the fixture's vector; what goes are its surfaces, both ids,
    // its place in the list and the camera's pointer to it.
    texture->AboutToDestroy();
    EXPECT_EQ(LogCapture::Records().size(), 1u) << "it was bound";
    EXPECT_FALSE(texture->IsCreated());
    EXPECT_EQ(camera.targetTexture, nullptr);
    EXPECT_NE(RenderTexture::GetFirstInList(), texture);
    EXPECT_EQ(FindTextureById(id), nullptr);
    EXPECT_EQ(FindTextureById(depthId), nullptr);
    EXPECT_EQ(texture->GetTextureId(), 0);
}

TEST_F(RenderTargetsTest, DiscardMarkAndMipGeneration)
{
    AllowSamples(~0u);
    RenderTexture* texture = Make(32, 32);
    texture->SetAntiAliasing(2);
    texture->DiscardContents();
    EXPECT_TRUE(device.discarded.empty()) << "nothing to discard before creation";
    ASSERT_TRUE(texture->Create());
    texture->DiscardContents();
    // The order is colour, resolve, depth, and vectors compare element by element, so a changed
    // order fails. Marking, further down, goes colour, depth, resolve.
    EXPECT_EQ(device.discarded, (std::vector<RenderSurface*>{texture->GetColorSurface(), texture->GetResolveSurface(),
                                                             texture->GetDepthSurface()}));
    device.discarded.clear();
    texture->DiscardSelectedContents(false, true);
    EXPECT_EQ(device.discarded, (std::vector<RenderSurface*>{texture->GetDepthSurface()}));
    device.discarded.clear();
    DiscardTargetContents(nullptr, true, true);
    EXPECT_EQ(device.discarded, (std::vector<RenderSurface*>{device.BackColor(), device.BackDepth()}));

    device.marked.clear();
    texture->MarkAllSurfaces();
    EXPECT_EQ(device.marked, (std::vector<RenderSurface*>{texture->GetColorSurface(), texture->GetDepthSurface(),
                                                          texture->GetResolveSurface()}));
    // It has not been created, so its three handles are null; they are marked all the same, and a
    // device's MarkSurface has to expect null.
    RenderTexture* single = Make(32, 32);
    device.marked.clear();
    single->MarkAllSurfaces();
    EXPECT_EQ(device.marked, (std::vector<RenderSurface*>{nullptr, nullptr, nullptr})) << "null handles included";

    RenderTexture* mipped = Make(32, 32);
    LogCapture log;
    // Three refusals follow, each logged from its own place: the texture has not been created, it
    // has no mip maps, or it generates them automatically, which is on until the test switches it
    // off.
    mipped->GenerateMips();
    mipped->Create();
    mipped->GenerateMips();
    mipped->Release();
    mipped->SetUseMipMap(true);
    mipped->Create();
    mipped->GenerateMips();
    ASSERT_EQ(LogCapture::Records().size(), 3u);
    EXPECT_NE(LogCapture::Records()[0].line, LogCapture::Records()[1].line);
    EXPECT_NE(LogCapture::Records()[1].line, LogCapture::Records()[2].line);
    EXPECT_TRUE(device.mipsGenerated.empty());
    mipped->Release();
    mipped->SetAutoGenerateMips(false);
    mipped->Create();
    mipped->GenerateMips();
    EXPECT_EQ(device.mipsGenerated, (std::vector<RenderSurface*>{mipped->GetColorSurface()}));
}

TEST_F(RenderTargetsTest, GrabbingClampsTheRectangleAndCounts)
{
    RenderTexture* texture = Make(64, 64);
    // The columns from -10 to 90 are cut to the texture's 0 to 64, so x becomes 0 and the width
    // 64; the 20 rows fit and stay.
    texture->GrabFromCurrentTarget(-10, 0, 100, 20);
    ASSERT_EQ(device.grabs.size(), 1u);
    EXPECT_EQ(device.grabs[0].color, texture->GetColorSurface()) << "created for the grab";
    EXPECT_EQ(device.grabs[0].depth, texture->GetDepthSurface());
    EXPECT_EQ(device.grabs[0].x, 0);
    EXPECT_EQ(device.grabs[0].width, 64);
    EXPECT_EQ(device.grabs[0].height, 20);
    // Grabs are counted only while frame statistics are enabled, so this one leaves the counter at
    // 0.
    EXPECT_EQ(device.GetGrabCount(), 0);

    AllowSamples(~0u);
    RenderTexture* multisampled = Make(64, 64);
    multisampled->SetAntiAliasing(2);
    device.SetFrameStatsEnabled(true);
    multisampled->GrabFromCurrentTarget(0, -5, 10, 100);
    ASSERT_EQ(device.grabs.size(), 2u);
    // A multisampled texture is grabbed into its resolve surface, not its colour surface. Rows -5
    // to 95 are cut to 0 to 64.
    EXPECT_EQ(device.grabs[1].color, multisampled->GetResolveSurface());
    EXPECT_EQ(device.grabs[1].y, 0);
    EXPECT_EQ(device.grabs[1].height, 64);
    EXPECT_EQ(device.GetGrabCount(), 1);

    device.failColor = true;
    Make(64, 64)->GrabFromCurrentTarget(0, 0, 8, 8);
    EXPECT_EQ(device.grabs.size(), 2u) << "a texture that cannot be created grabs nothing";
}

TEST_F(RenderTargetsTest, MultisampledQueries)
{
    RenderTexture* texture = Make(8, 8);
    // The test does not create the texture, so the answer follows the anti-aliasing setting.
    EXPECT_FALSE(IsRenderTextureMultisampled(texture));
    texture->SetAntiAliasing(4);
    EXPECT_TRUE(IsRenderTextureMultisampled(texture));
    EXPECT_FALSE(IsRenderTextureMultisampled(nullptr));
    device.BackColor()->samples = 2;
    EXPECT_TRUE(IsRenderTextureMultisampled(nullptr));
    // Put back by hand, because ResetState does not touch the back buffer's surface.
    device.BackColor()->samples = 1;
}

TEST_F(RenderTargetsTest, TheRegistryMapsSurfacesToOwners)
{
    RenderTexture* a = Make(8, 8);
    RenderTexture* b = Make(8, 8);
    RenderSurface surfaces[2] = {};
    // A null surface is ignored and not stored, so the count stays at 0; making the two textures
    // added nothing either, as they have no surfaces yet.
    SurfaceOwnerRegistry::Add(nullptr, a);
    EXPECT_EQ(SurfaceOwnerRegistry::GetCount(), 0);
    EXPECT_EQ(SurfaceOwnerRegistry::FindOwner(nullptr), nullptr);
    SurfaceOwnerRegistry::Add(&surfaces[0], a);
    SurfaceOwnerRegistry::Add(&surfaces[0], b);
    EXPECT_EQ(SurfaceOwnerRegistry::FindOwner(&surfaces[0]), b) << "adding again replaces the owner";
    EXPECT_EQ(SurfaceOwnerRegistry::FindOwner(&surfaces[1]), nullptr);
    SurfaceOwnerRegistry::Remove(&surfaces[0]);
    EXPECT_EQ(SurfaceOwnerRegistry::FindOwner(&surfaces[0]), nullptr);
    EXPECT_EQ(SurfaceOwnerRegistry::GetCount(), 0);

    // Finds from another thread while this one creates and releases.
    SurfaceOwnerRegistry::Add(&surfaces[1], a);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    // The entry for surfaces[1] does not change while the loop below adds and removes the surfaces
    // of b, so a lookup that returns anything else means the reader saw the map in the middle of a
    // change.
    std::thread reader([&] {
        while (!done.load())
            if (SurfaceOwnerRegistry::FindOwner(&surfaces[1]) != a)
                wrong.fetch_add(1);
    });
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_TRUE(b->Create());
        b->Release();
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(wrong.load(), 0);

    // With the registry gone, finding returns null and adding does nothing, so neither brings it
    // back. TearDown then calls Destroy a second time.
    SurfaceOwnerRegistry::Destroy();
    EXPECT_EQ(SurfaceOwnerRegistry::FindOwner(&surfaces[1]), nullptr);
    SurfaceOwnerRegistry::Add(&surfaces[1], a);
    EXPECT_FALSE(SurfaceOwnerRegistry::Exists());
}

TEST_F(RenderTargetsTest, TheDeviceLayerMakesAndFreesTheRegistry)
{
    // The fixture already made a registry; it has to go so that the one seen below can only come
    // from the created hook.
    SurfaceOwnerRegistry::Destroy();
    InstallDeviceEventTextureHooks();
    RunDeviceCreatedHook();
    EXPECT_TRUE(SurfaceOwnerRegistry::Exists());
    RenderTexture* texture = Make(16, 16);
    RenderTexture::BindAsTarget(texture, 0, -1, 0, 0);
    LogCapture log;
    RunDeviceDestroyedHook();
    EXPECT_FALSE(texture->IsCreated()) << "the surfaces go before the device";
    EXPECT_TRUE(LogCapture::Records().empty()) << "the back buffer was bound first";
    EXPECT_EQ(device.bound.colors[0], device.BackColor());
    EXPECT_FALSE(SurfaceOwnerRegistry::Exists());
    // The hooks are global, and the next test would otherwise inherit them.
    SetDeviceLifetimeHooks(nullptr, nullptr);
    SetDeviceEventRestoreHooks(nullptr, nullptr);
}

TEST_F(RenderTargetsTest, TheNativePointerIsTheDepthIdsWhenItSamplesDepth)
{
    RenderTexture* texture = Make(8, 8);
    ASSERT_TRUE(texture->Create());
    EXPECT_EQ(texture->GetNativeTexturePointer(), device.GetNativeTexturePointer(texture->GetTextureId()));
    // Switched on only for the second texture; the first was created without it and reports the
    // pointer of its ordinary id. The device's pointers differ by id, so the comparison shows
    // which id was passed.
    Caps().nativeDepthSampling = true;
    RenderTexture* depth = Make(8, 8);
    ASSERT_TRUE(depth->Create());
    ASSERT_TRUE(depth->GetSamplesDepth());
    EXPECT_EQ(depth->GetNativeTexturePointer(), device.GetNativeTexturePointer(depth->GetDepthTextureId()));
}

} // namespace

namespace
{

// What a validation failure raised, or "" when it passed.
std::string RefusalOf(int32_t count, const RenderBuffer* colors, const RenderBuffer* depth)
{
    // Validation reports by throwing, which becomes a string here so that the cases can be
    // compared. A refusal with an empty message would look like acceptance.
    try
    {
        ValidateRenderTargetArguments(count, colors, depth);
    }
    catch (const ScriptRaise& raise)
    {
        EXPECT_STREQ(raise.className, kArgumentExceptionName);
        return raise.message;
    }
    return "";
}

TEST_F(RenderTargetsTest, ScriptTargetArgumentsAreRefusedEachWithItsOwnException)
{
    RenderSurface textureColor = {}, textureDepth = {}, windowColor = {}, windowDepth = {};
    windowColor.backBuffer = windowDepth.backBuffer = 1;
    const RenderBuffer texture{0, &textureColor}, textureZ{0, &textureDepth};
    const RenderBuffer window{0, &windowColor}, windowZ{0, &windowDepth}, empty{0, nullptr};
    // Eight valid buffers and an empty one. An empty buffer within the checked range is refused,
    // as holed shows, so passing with a count of 9 means that only the first eight are examined.
    const RenderBuffer nine[9] = {texture, texture, texture, texture, texture, texture, texture, texture, empty};
    const RenderBuffer mixed[2] = {texture, window};
    const RenderBuffer holed[2] = {texture, empty};

    EXPECT_EQ(RefusalOf(8, nine, &textureZ), "") << "eight are accepted, a ninth not looked at";
    EXPECT_EQ(RefusalOf(9, nine, &textureZ), "");
    EXPECT_EQ(RefusalOf(1, &window, &windowZ), "");
    std::set<std::string> messages;
    // In order: no colours, a null depth buffer, a depth buffer without a surface, a hole among
    // the colours, a texture mixed with the window, and the two mismatches of colour and depth.
    // That is seven refusals with six texts.
    for (const std::string& refused : {RefusalOf(0, &texture, &textureZ), RefusalOf(1, &texture, nullptr),
                                RefusalOf(1, &texture, &empty), RefusalOf(2, holed, &textureZ),
                                RefusalOf(2, mixed, &textureZ), RefusalOf(1, &window, &textureZ),
                                RefusalOf(1, &texture, &windowZ)})
    {
        ASSERT_NE(refused, "");
        messages.insert(refused);
    }
    EXPECT_EQ(messages.size(), 6u) << "the missing depth buffer and its missing surface share a text";
}

TEST_F(RenderTargetsTest, ScriptTargetsConsumeTheirActionsAndTheWindowIgnoresTheLevel)
{
    RenderSurface color = {}, depth = {};
    color.backBuffer = depth.backBuffer = 1;
    color.pendingLoadAction = 2;
    color.pendingStoreAction = 1;
    depth.pendingLoadAction = 1;
    depth.pendingStoreAction = 1;
    const RenderBuffer colors[1] = {{0, &color}};
    // Level 3, face 2 and slice 1 are asked for, but the surfaces belong to the window: the level
    // becomes 0 and the face -1. The device's own back buffer surface is bound, not the record
    // passed in.
    SetScriptRenderTargets(1, colors, RenderBuffer{0, &depth}, 3, 2, 1);
    EXPECT_EQ(color.pendingLoadAction + color.pendingStoreAction + depth.pendingLoadAction +
                  depth.pendingStoreAction,
              0);
    EXPECT_EQ(device.bound.colors[0], device.BackColor());
    EXPECT_EQ(device.bound.mipLevel, 0);
    EXPECT_EQ(device.bound.cubeFace, -1);

    // An owner that resolves to nothing binds the window, too.
    const RenderBuffer unknown[1] = {{424242, &color}};
    BindRenderTargetsByInstanceId(1, unknown, RenderBuffer{0, &depth}, 2, 0, 0, nullptr, nullptr, 0, 0);
    EXPECT_EQ(device.bound.colors[0], device.BackColor());
    EXPECT_EQ(device.bound.mipLevel, 0);
}

TEST_F(RenderTargetsTest, FillingASetupClampsTheLevelToTheFirstSurfacesChain)
{
    RenderSurface color = {}, second = {}, depth = {};
    // The longer side decides: 16 by 8 has levels 0 to 4, down to 1 by 1, so 5 and 40 both end at
    // 4. The second surface has zero size and plays no part.
    color.width = 16;
    color.height = 8;
    const RenderBuffer colors[2] = {{1, &color}, {2, &second}};
    // Actions come in as 32-bit values and only the low byte is kept: 0x102 & 0xFF = 2.
    const int32_t loads[2] = {0x102, 1};
    const int32_t stores[2] = {1, 0};
    RenderTargetSetup setup;
    const std::pair<int32_t, int32_t> levels[] = {{-2, 0}, {0, 0}, {3, 3}, {4, 4}, {5, 4}, {40, 4}};
    for (auto [asked, expected] : levels)
    {
        FillRenderTargetSetup(setup, 2, colors, RenderBuffer{3, &depth}, asked, 4, 2, loads, stores, 1, 2);
        EXPECT_EQ(setup.mipLevel, expected) << asked;
    }
    EXPECT_EQ(setup.colorCount, 2);
    EXPECT_EQ(setup.colors[1], &second);
    EXPECT_EQ(setup.depth, &depth);
    EXPECT_EQ(setup.colorLoadActions[0], 2) << "the low byte";
    EXPECT_EQ(setup.colorStoreActions[0], 1);
    EXPECT_EQ(setup.cubeFace, 4);
    EXPECT_EQ(setup.depthSlice, 2);
    EXPECT_EQ(setup.depthLoadAction, 1);
    EXPECT_EQ(setup.depthStoreAction, 2);
    // The window's surface has one level.
    color.backBuffer = 1;
    FillRenderTargetSetup(setup, 1, colors, RenderBuffer{3, &depth}, 3, -1, 0, loads, stores, 0, 0);
    EXPECT_EQ(setup.mipLevel, 0);
}

} // namespace
