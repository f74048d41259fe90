// The bundled sample drawn by the player through Direct3D 12 on vkd3d over
// Mesa's lavapipe: window-less, its frame is read back and compared with the
// OpenGL run's picture of the same frame; under a virtual display it runs in
// a window. Without lavapipe or an EGL driver the tests say why and skip.
#include "support/VirtualDisplay.h"
#include "tools/sample/SamplePictureRegions.h"
#include "tools/sample/SamplePlayerRun.h"
#include "tools/sample/SampleScene.h"

#include <filesystem>
#include <string>

namespace
{

using namespace sample_run;

constexpr const char* kLavapipeIcd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

class SampleD3D12RenderTest : public SamplePlayerTest
{
protected:
    void SetUp() override
    {
        if (!fs::exists(kLavapipeIcd))
            GTEST_SKIP() << "Mesa's lavapipe is not installed (" << kLavapipeIcd << ")";
        SamplePlayerTest::SetUp();
    }

    // A direct run drives the back end itself; the others go through the
    // threaded device's client, as a player started without options does.
    int Run(const std::string& device, const std::string& log, const std::string& environment = std::string(),
            bool direct = true)
    {
        return RunPlayer(device + (direct ? " -force-gfx-direct" : ""), LogPath(log),
                         std::string("VK_ICD_FILENAMES=") + kLavapipeIcd + " " + environment);
    }
    fs::path LogPath(const std::string& name) const { return dir.Path() / (name + ".log"); }
    std::string Log(const std::string& name) { return ReadFileText(LogPath(name)); }
    std::string Everything(const std::string& name) { return Log(name) + Output(LogPath(name)); }
};

TEST_F(SampleD3D12RenderTest, TheSampleDrawsTheSameSceneThroughDirect3D12AsThroughOpenGL)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    const fs::path screenshot = Screenshot(kSampleScreenshotFrames[0]);
    ASSERT_EQ(Run("-no-window -force-glcore", "opengl"), 0) << Everything("opengl");
    Picture opengl;
    ASSERT_TRUE(opengl.Load(screenshot)) << screenshot;
    fs::remove(screenshot);

    EXPECT_TRUE(HoldsNoErrorLine(Log("opengl"))) << "the OpenGL run";
    ASSERT_EQ(Run("-no-window -force-d3d12", "d3d12", "", false), 0) << Everything("d3d12");
    const std::string text = Log("d3d12");
    EXPECT_TRUE(HoldsNoErrorLine(text)) << "the Direct3D 12 run";
    EXPECT_NE(text.find("Renderer: llvmpipe"), std::string::npos) << text;
    EXPECT_NE(text.find("TurnCubes: " + std::to_string(kSampleEndFrame) + " frames, quitting"), std::string::npos)
        << text;
    // Every program of the sample has its Direct3D 12 variant, and each
    // builds its pipelines: nothing falls back or is skipped.
    for (const char* fault : {"no programs for platform", "could not be built", "is skipped", "could not be made",
                              "holds no bytecode"})
        EXPECT_EQ(text.find(fault), std::string::npos) << fault << " in " << text;
    Picture d3d12;
    ASSERT_TRUE(d3d12.Load(screenshot)) << screenshot;
    ASSERT_EQ(d3d12.width, opengl.width);
    ASSERT_EQ(d3d12.height, opengl.height);

    // The same scene, shadows and particles included (both rasterize on
    // Mesa; the particles move by each run's own frame times, so a slow
    // build may differ in a few percent of the picture).
    // The navigation agents walk by each run's own clock too: their bodies
    // are left out where either run's script logged them, and checked in
    // the Direct3D 12 picture where its own run put them.
    float agents[2][3][3] = {};
    ASSERT_TRUE(LoggedSampleAgents(Log("opengl"), kSampleScreenshotFrames[0], agents[0])) << Log("opengl");
    ASSERT_TRUE(LoggedSampleAgents(text, kSampleScreenshotFrames[0], agents[1])) << text;
    ExpectSampleNavigationDrawn(d3d12, text, kSampleScreenshotFrames[0], "Direct3D 12");
    int far = 0;
    for (int y = 0; y < d3d12.height; ++y)
        for (int x = 0; x < d3d12.width; ++x)
            far += Near(d3d12.At(x, y), opengl.At(x, y), 8) || NearLoggedSampleAgent(agents[0], agents[1], x, y) ? 0 : 1;
    EXPECT_LT(far, int(d3d12.pixels.size()) / 40) << far << " of " << d3d12.pixels.size() << " pixels differ";
    const struct
    {
        int x, y;
        const char* what;
    } spots[] = {{0, 0, "corner"},
                 {150, 190, "ground"},
                 {kSampleParticlePixel[0], kSampleParticlePixel[1], "particles"},
                 {kSampleAnimatedCubePixel[0], kSampleAnimatedCubePixel[1], "animated cube"},
                 {160, 126, "top face of the front middle cube"},
                 {150, 161, "ground in the front middle cube's shadow"},
                 {(kSampleCanvasImagePixels[0] + kSampleCanvasImagePixels[2]) / 2,
                  (kSampleCanvasImagePixels[1] + kSampleCanvasImagePixels[3]) / 2, "canvas image"}};
    for (const auto& spot : spots)
        EXPECT_TRUE(Near(d3d12.At(spot.x, spot.y), opengl.At(spot.x, spot.y), 24))
            << spot.what << " (" << spot.x << ", " << spot.y << "): Direct3D 12 " << Text(d3d12.At(spot.x, spot.y))
            << ", OpenGL " << Text(opengl.At(spot.x, spot.y));
    // The particles show their soft disc: the corner of a billboard's quad,
    // outside the disc, keeps the clear colour of the picture's corner.
    const Rgb corner = d3d12.At(kSampleParticlePixel[0] - 13, kSampleParticlePixel[1] - 13);
    EXPECT_TRUE(Near(corner, d3d12.At(0, 0), 2)) << "the particles' quad corner is " << Text(corner);
    // The shadow is there, not only alike: the ground in it is darker than
    // open ground nearer the camera in the same column.
    EXPECT_LT(d3d12.At(150, 161).Sum() + 100, d3d12.At(150, 190).Sum())
        << "shadowed " << Text(d3d12.At(150, 161)) << ", open " << Text(d3d12.At(150, 190));
    // The immediate-mode GUI's label, pixel by pixel.
    ExpectGuiLabelLikeOpenGL(d3d12, opengl, "Direct3D 12");

    // The text and UI: the screen label's glyphs in its colour, the canvas
    // text's and the GUI label's white, about as many of each as OpenGL
    // draws (glyph edges blend alike on both, the frame number may differ).
    const Rgb label{kSampleLabelColor[0], kSampleLabelColor[1], kSampleLabelColor[2]};
    const auto labelled = [&](const Rgb& p) { return Near(p, label, 40); };
    const auto white = [](const Rgb& p) { return p.r > 200 && p.g > 200 && p.b > 200; };
    const auto count = [](const Picture& picture, const int (&area)[4], const auto& passes) {
        int n = 0;
        for (int y = area[1]; y <= area[3]; ++y)
            for (int x = area[0]; x <= area[2]; ++x)
                n += passes(picture.At(x, y)) ? 1 : 0;
        return n;
    };
    const struct
    {
        const int (&area)[4];
        bool labelColour;
        int least;
        const char* what;
    } texts[] = {{kSampleLabelPixels, true, 40, "screen label"},
                 {kSampleCanvasTextPixels, false, 20, "canvas text"},
                 {kSampleGuiLabelPixels, false, 20, "GUI label"}};
    for (const auto& t : texts)
    {
        const int seen = t.labelColour ? count(d3d12, t.area, labelled) : count(d3d12, t.area, white);
        const int expected = t.labelColour ? count(opengl, t.area, labelled) : count(opengl, t.area, white);
        EXPECT_GT(seen, t.least) << t.what << " glyph pixels through Direct3D 12";
        EXPECT_NEAR(seen, expected, expected / 5 + 4) << t.what << " glyph pixels: OpenGL draws " << expected;
    }
}

// The terrain scene (-open-terrain) through Direct3D 12 as the player runs
// it: the terrain's passes, the grass and the trees each draw with their
// own programs, as OpenGL draws them.
TEST_F(SampleD3D12RenderTest, TheTerrainSceneDrawsItsGroundGrassAndTreesAsThroughOpenGL)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    const fs::path screenshot = dir.Path() / "terrain-frame30.png";
    ASSERT_EQ(Run("-no-window -force-glcore -open-terrain -quit-after-frames 32", "terrain-opengl"), 0)
        << Everything("terrain-opengl");
    Picture opengl;
    ASSERT_TRUE(opengl.Load(screenshot)) << Everything("terrain-opengl");
    fs::remove(screenshot);

    // The software Direct3D 12 stack has been seen, rarely and only on a
    // heavily loaded machine, to leave the last frame's fence unreached at
    // quit, after the pictures were taken (the run then ends on the device's
    // time-out): such a run is made once more, with the first one's log kept
    // for the failure text.
    const char* d3d12 = "-no-window -force-d3d12 -open-terrain -quit-after-frames 32";
    int code = Run(d3d12, "terrain-d3d12", "", false);
    std::string first;
    if (code != 0 && Log("terrain-d3d12").find("Direct3D 12: waiting for fence value") != std::string::npos)
    {
        first = Everything("terrain-d3d12");
        fs::remove(screenshot);
        code = Run(d3d12, "terrain-d3d12", "", false);
    }
    ASSERT_EQ(code, 0) << first << Everything("terrain-d3d12");
    const std::string text = Log("terrain-d3d12");
    EXPECT_NE(text.find("OpenSampleScene: 32 terrain frames, quitting"), std::string::npos) << text;
    for (const char* fault : {"no programs for platform", "could not be built", "error line"})
        EXPECT_EQ(text.find(fault), std::string::npos) << fault << " in " << text;
    Picture picture;
    ASSERT_TRUE(picture.Load(screenshot)) << text;
    ExpectTerrainSceneLikeOpenGL(picture, opengl, "Direct3D 12");
}

// Under a display server the sample opens a window and presents its frames
// through the substitute's swap chain on the window's surface.
TEST_F(SampleD3D12RenderTest, UnderADisplayTheSampleRunsInAWindowThroughDirect3D12)
{
    VirtualDisplay display;
    if (!display.Start("640x480x24"))
        GTEST_SKIP() << "no virtual X server (Xvfb) can be started here";
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    ASSERT_EQ(Run("-screen-fullscreen 0 -force-d3d12 -quit-after-frames 5", "window",
                  DisplayEnvironment(display.GetName())),
              0)
        << Everything("window");
    const std::string text = Log("window");
    EXPECT_TRUE(HoldsNoErrorLine(text)) << "the windowed Direct3D 12 run";
    EXPECT_NE(text.find("The main window is shown."), std::string::npos) << text;
    EXPECT_NE(text.find("Requested graphics device: Direct3D 12"), std::string::npos) << text;
    EXPECT_NE(text.find("Renderer: llvmpipe"), std::string::npos) << text;
    EXPECT_NE(text.find("TurnCubes: 5 frames, quitting"), std::string::npos) << text;
    EXPECT_EQ(text.find("no programs for platform"), std::string::npos) << text;
}

} // namespace
