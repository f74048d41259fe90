// The bundled sample drawn by the player through Vulkan on Mesa's lavapipe:
// window-less, its frame is read back and compared with the OpenGL run's
// picture of the same frame; under a virtual display it runs in a window.
// Without lavapipe or an EGL driver the tests say why and skip.
#include "support/VirtualDisplay.h"
#include "tools/sample/SamplePictureRegions.h"
#include "tools/sample/SamplePlayerRun.h"
#include "tools/sample/SampleScene.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

namespace
{

using namespace sample_run;

constexpr const char* kLavapipeIcd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

class SampleVulkanRenderTest : public SamplePlayerTest
{
protected:
    void SetUp() override
    {
        if (!fs::exists(kLavapipeIcd))
            GTEST_SKIP() << "Mesa's lavapipe is not installed (" << kLavapipeIcd << ")";
        SamplePlayerTest::SetUp();
    }

    // One run of the player with the device arguments, logging into its own
    // file. Every Vulkan run fails the test on a validation-layer error (CI
    // runs the tests again with the layer on).
    // A direct run drives the back end itself; the others go through the
    // threaded device's client, as a player started without options does.
    int Run(const std::string& device, const std::string& log, const std::string& environment = std::string(),
            bool direct = true)
    {
        const int status = RunPlayer(device + (direct ? " -force-gfx-direct" : ""), LogPath(log),
                                     std::string("VK_ICD_FILENAMES=") + kLavapipeIcd + " " + environment);
        const std::string text = Log(log) + Output(LogPath(log));
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line))
            EXPECT_EQ(line.find("Validation Error"), std::string::npos) << log << ": " << line;
        return status;
    }
    fs::path LogPath(const std::string& name) const { return dir.Path() / (name + ".log"); }
    std::string Log(const std::string& name) { return ReadFileText(LogPath(name)); }
    std::string Everything(const std::string& name) { return Log(name) + Output(LogPath(name)); }
};

TEST_F(SampleVulkanRenderTest, TheSampleDrawsTheSameSceneThroughVulkanAsThroughOpenGL)
{
    // The whole sample, its text and UI included.
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    const fs::path screenshot = Screenshot(kSampleScreenshotFrames[0]);
    ASSERT_EQ(Run("-no-window -force-glcore", "opengl"), 0) << Everything("opengl");
    Picture opengl;
    ASSERT_TRUE(opengl.Load(screenshot)) << screenshot;
    fs::remove(screenshot);

    EXPECT_TRUE(HoldsNoErrorLine(Log("opengl"))) << "the OpenGL run";
    ASSERT_EQ(Run("-no-window -force-vulkan", "vulkan", "", false), 0) << Everything("vulkan");
    const std::string text = Log("vulkan");
    EXPECT_TRUE(HoldsNoErrorLine(text)) << "the Vulkan run";
    EXPECT_NE(text.find("Vulkan renderer: llvmpipe"), std::string::npos) << text;
    EXPECT_NE(text.find("TurnCubes: " + std::to_string(kSampleEndFrame) + " frames, quitting"), std::string::npos)
        << text;
    // Every program of the sample has its Vulkan variant: nothing falls back.
    EXPECT_EQ(text.find("no programs for platform"), std::string::npos) << text;
    EXPECT_EQ(text.find("could not be built"), std::string::npos) << text;
    Picture vulkan;
    ASSERT_TRUE(vulkan.Load(screenshot)) << screenshot;
    ASSERT_EQ(vulkan.width, opengl.width);
    ASSERT_EQ(vulkan.height, opengl.height);

    // The same scene, the cubes' shadows included: nothing is missing, moved,
    // flipped or lit otherwise. Both devices rasterize on llvmpipe, so on a
    // fast build only a few edge pixels round differently; but the particle
    // systems emit and move by each run's own frame times, which differ between the
    // two devices where the build is slow (the sanitizers'), and may then
    // cover up to about 2 % of the picture apart. A scene without its shadows
    // differs in some 6.6 %; the spots below check the shadow itself.
    // The navigation agents walk by each run's own clock too: their bodies
    // are left out where either run's script logged them, and checked in
    // the Vulkan picture where its own run put them.
    float agents[2][3][3] = {};
    ASSERT_TRUE(LoggedSampleAgents(Log("opengl"), kSampleScreenshotFrames[0], agents[0])) << Log("opengl");
    ASSERT_TRUE(LoggedSampleAgents(text, kSampleScreenshotFrames[0], agents[1])) << text;
    ExpectSampleNavigationDrawn(vulkan, text, kSampleScreenshotFrames[0], "Vulkan");
    int far = 0;
    for (int y = 0; y < vulkan.height; ++y)
        for (int x = 0; x < vulkan.width; ++x)
            far += Near(vulkan.At(x, y), opengl.At(x, y), 8) || NearLoggedSampleAgent(agents[0], agents[1], x, y) ? 0 : 1;
    EXPECT_LT(far, int(vulkan.pixels.size()) / 40) << far << " of " << vulkan.pixels.size() << " pixels differ";

    // Spots whose colour says what is drawn there: the clear colour in a
    // corner, the ground in front of the cubes, the particles and the
    // animated cube in its corner.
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
        EXPECT_TRUE(Near(vulkan.At(spot.x, spot.y), opengl.At(spot.x, spot.y), 24))
            << spot.what << " (" << spot.x << ", " << spot.y << "): Vulkan " << Text(vulkan.At(spot.x, spot.y))
            << ", OpenGL " << Text(opengl.At(spot.x, spot.y));
    // The particles show their soft disc: the corner of a billboard's quad,
    // outside the disc, keeps the clear colour of the picture's corner.
    const Rgb corner = vulkan.At(kSampleParticlePixel[0] - 13, kSampleParticlePixel[1] - 13);
    EXPECT_TRUE(Near(corner, vulkan.At(0, 0), 2)) << "the particles' quad corner is " << Text(corner);
    // The shadow is there, not only alike: the ground in it is darker than
    // open ground nearer the camera in the same column.
    EXPECT_LT(vulkan.At(150, 161).Sum() + 100, vulkan.At(150, 190).Sum())
        << "shadowed " << Text(vulkan.At(150, 161)) << ", open " << Text(vulkan.At(150, 190));
    // The immediate-mode GUI's label, pixel by pixel.
    ExpectGuiLabelLikeOpenGL(vulkan, opengl, "Vulkan");
}

// The precomputed lighting through Vulkan as through OpenGL: the ground's
// realtime lightmap brightens it, the probe-lit cube shows its probes' colour.
TEST_F(SampleVulkanRenderTest, TheLightmapAndTheLightProbesLightTheirObjectsThroughVulkan)
{
    Picture lit, unlit, red;
    const fs::path screenshot = Screenshot(kSampleScreenshotFrames[0]);
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    ASSERT_EQ(Run("-no-window -force-vulkan", "lit"), 0) << Everything("lit");
    EXPECT_TRUE(HoldsNoErrorLine(Log("lit")));
    ASSERT_TRUE(lit.Load(screenshot));
    RemoveSampleLightingData(player);
    ASSERT_EQ(Run("-no-window -force-vulkan", "unlit"), 0) << Everything("unlit");
    ASSERT_TRUE(unlit.Load(screenshot));
    SampleSceneOptions scene;
    std::copy(std::begin(kRedProbeColor), std::end(kRedProbeColor), scene.probeColor);
    ASSERT_NO_FATAL_FAILURE(WriteSample(scene));
    ASSERT_EQ(Run("-no-window -force-vulkan", "red"), 0) << Everything("red");
    ASSERT_TRUE(red.Load(screenshot));
    ExpectPrecomputedLighting(lit, unlit, red, "Vulkan");
}

// The terrain scene (-open-terrain) through Vulkan as the player runs
// it: the terrain's passes, the grass and the trees each draw with their
// own programs, as OpenGL draws them.
TEST_F(SampleVulkanRenderTest, TheTerrainSceneDrawsItsGroundGrassAndTreesAsThroughOpenGL)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    const fs::path screenshot = dir.Path() / "terrain-frame30.png";
    ASSERT_EQ(Run("-no-window -force-glcore -open-terrain -quit-after-frames 32", "terrain-opengl"), 0)
        << Everything("terrain-opengl");
    Picture opengl;
    ASSERT_TRUE(opengl.Load(screenshot)) << Everything("terrain-opengl");
    fs::remove(screenshot);

    ASSERT_EQ(Run("-no-window -force-vulkan -open-terrain -quit-after-frames 32", "terrain-vulkan", "", false), 0)
        << Everything("terrain-vulkan");
    const std::string text = Log("terrain-vulkan");
    EXPECT_NE(text.find("OpenSampleScene: 32 terrain frames, quitting"), std::string::npos) << text;
    for (const char* fault : {"no programs for platform", "could not be built", "error line"})
        EXPECT_EQ(text.find(fault), std::string::npos) << fault << " in " << text;
    Picture picture;
    ASSERT_TRUE(picture.Load(screenshot)) << text;
    ExpectTerrainSceneLikeOpenGL(picture, opengl, "Vulkan");
}

// Under a display server the sample opens a window and presents its frames
// through the Vulkan swap chain on the window's surface.
TEST_F(SampleVulkanRenderTest, UnderADisplayTheSampleRunsInAWindowThroughVulkan)
{
    VirtualDisplay display;
    if (!display.Start("640x480x24"))
        GTEST_SKIP() << "no virtual X server (Xvfb) can be started here";
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    ASSERT_EQ(Run("-screen-fullscreen 0 -force-vulkan -quit-after-frames 5", "window",
                  DisplayEnvironment(display.GetName())),
              0)
        << Everything("window");
    const std::string text = Log("window");
    EXPECT_TRUE(HoldsNoErrorLine(text)) << "the windowed Vulkan run";
    EXPECT_NE(text.find("The main window is shown."), std::string::npos) << text;
    EXPECT_NE(text.find("Vulkan renderer: llvmpipe"), std::string::npos) << text;
    EXPECT_NE(text.find("TurnCubes: 5 frames, quitting"), std::string::npos) << text;
}

} // namespace
