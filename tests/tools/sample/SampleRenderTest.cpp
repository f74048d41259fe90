// The bundled sample drawn by the player through OpenGL on Mesa's llvmpipe
// (surfaceless EGL, no window): its screenshots are read back with libpng and
// checked pixel by pixel. Without a reachable EGL driver the tests say why and
// skip.
#include "animation/clips/ClipAsset.h"
#include "animation/player/ClipPlayerBindings.h"
#include "gfx/opengl/GLApi.h"
#include "tools/sample/SampleScene.h"
#include "support/VirtualDisplay.h"
#include "tools/sample/SampleLegacyParticles.h"
#include "tools/sample/SamplePictureRegions.h"
#include "tools/sample/SamplePlayerRun.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace sample_run;

class SampleRenderTest : public SamplePlayerTest
{
protected:
    // The player window-less through OpenGL on the direct device unless mode
    // says otherwise, with the driver's debug output on. Every run fails the
    // test on a GL error line, whatever else the test accepts.
    int Run(const std::string& extra = std::string(), const std::string& mode = "-no-window -force-glcore",
            const std::string& environment = std::string())
    {
        const int status = RunPlayer(mode + " -force-gfx-direct " + extra, LogPath(),
                                     std::string(kGLDebugEnvironmentVariable) + "=1 " + environment);
        std::istringstream lines(Log());
        std::string line;
        while (std::getline(lines, line))
            EXPECT_EQ(line.find(kGLErrorLinePrefix), std::string::npos) << "a GL error in the sample run: " << line;
        return status;
    }
    fs::path LogPath() const { return dir.Path() / "run.log"; }
    std::string Log() { return ReadFileText(LogPath()); }
    // The log and what the player wrote on its own output, for a failed run.
    std::string Everything() { return Log() + Output(LogPath()); }
    // One run with the device arguments, and its text and UI in the screenshots.
    void ExpectTextAndUi(const char* device);
};

TEST_F(SampleRenderTest, TheSampleDrawsALitSceneThroughOpenGL)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    ASSERT_EQ(Run(), 0) << Everything();
    const std::string text = Log();
    EXPECT_TRUE(HoldsNoErrorLine(text)) << "the OpenGL run";
    EXPECT_NE(text.find("Renderer: llvmpipe"), std::string::npos) << text;
    EXPECT_NE(text.find("TurnCubes: " + std::to_string(kSampleEndFrame) + " frames, quitting"), std::string::npos)
        << text;
    // The particles' script paused, emitted into and read the system while
    // its update jobs ran, played it again and doubled its spawn rate.
    EXPECT_NE(text.find("DriveParticles: paused True, 4 emitted, "), std::string::npos) << text;
    EXPECT_NE(text.find(" read back, alive True"), std::string::npos) << text;
    EXPECT_NE(text.find("DriveParticles: playing True"), std::string::npos) << text;
    EXPECT_NE(text.find("DriveParticles: rate 40"), std::string::npos) << text;
    // After the screenshots, module changes from the script show in the particles read back.
    EXPECT_NE(text.find("DriveParticles: velocity spreads x True"), std::string::npos) << text;
    EXPECT_NE(text.find("DriveParticles: turbulence spreads y True"), std::string::npos) << text;
    EXPECT_NE(text.find("DriveParticles: new start colour read back True"), std::string::npos) << text;
    // Nothing but what a clean run always says: the log does not mark a
    // line's kind, so an error or warning shows as a line outside this list.
    const char* const informational[] = {
        "Initialize engine version: ", "Requested graphics device: ", "Graphics device threading: ",
        "Renderer: ", "Vendor: ", "Version: ", "GLES: ", "GL_", "OpenGL device: ",
        "Reloading the script assemblies.", "Loading the script assembl", "The assembly ",
        "Unloading the scene entities took ",
        // The script's unload of unused assets says how long its sweep took (and, below, how many went).
        "Unloading unused objects took ", "Running without a window; ", "The first frame ran.", "Script: ",
        "Script search folder ", "Script configuration folder: ", "The script runtime started in ",
        // The precomputed lighting's worker pool, made with the scene's first data load.
        "Lighting: starting ", "Lighting: worker thread ",
        // Start-up says once what speech recognition lacks on this machine (a sound card, the models).
        "Speech recognition has no microphone to hear from: ", "Speech recognition is not available: ",
        // A window-less run says once that its dialogs go to standard error.
        "Dialogs are not shown on a desktop",
    };
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        bool known = line.empty();
        for (const char* prefix : informational)
            known = known || line.rfind(prefix, 0) == 0;
        known = known || (line.rfind("Unloading ", 0) == 0 && line.find(" unused objects (") != std::string::npos);
        EXPECT_TRUE(known) << "unexpected line in the sample run's log: " << line;
    }

    Picture first, second;
    ASSERT_TRUE(first.Load(Screenshot(kSampleScreenshotFrames[0]))) << Screenshot(kSampleScreenshotFrames[0]);
    ASSERT_TRUE(second.Load(Screenshot(kSampleScreenshotFrames[1]))) << Screenshot(kSampleScreenshotFrames[1]);
    EXPECT_EQ(first.width, kWidth);
    EXPECT_EQ(first.height, kHeight);

    // The project draws in gamma space: the clear colour is stored as it is.
    const Rgb clear{int(kSampleClearColor[0] * 255.0f + 0.5f), int(kSampleClearColor[1] * 255.0f + 0.5f),
                    int(kSampleClearColor[2] * 255.0f + 0.5f)};
    const struct
    {
        int x, y;
    } corners[] = {{0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}};
    for (const auto& c : corners)
        EXPECT_TRUE(Near(first.At(c.x, c.y), clear, 2))
            << "corner pixel (" << c.x << ", " << c.y << ") is " << Text(first.At(c.x, c.y)) << ", the clear colour "
            << Text(clear);
    // The ground lies inside the picture: between the front cubes and the
    // bottom edge it is lit ground, not the clear colour.
    const Rgb ground = first.At(150, 190);
    EXPECT_FALSE(Near(ground, clear, 10)) << "ground pixel (150, 190) is " << Text(ground);

    // The front middle cube: its top face faces the light, the face on its
    // left faces away from it.
    const Rgb top = first.At(160, 126);
    const Rgb side = first.At(156, 147);
    EXPECT_GT(top.Sum(), side.Sum() + 60) << "top face pixel (160, 126) is " << Text(top)
                                          << ", the side away from the light (156, 147) " << Text(side);

    // The looping particle system draws its billboards in their start colours
    // where its emitter is; around it is the clear colour.
    const Rgb particle = first.At(kSampleParticlePixel[0], kSampleParticlePixel[1]);
    const Rgb low{int(kSampleParticleColors[0][0] * 255.0f + 0.5f), int(kSampleParticleColors[0][1] * 255.0f + 0.5f),
                  int(kSampleParticleColors[1][2] * 255.0f + 0.5f)};
    const Rgb high{int(kSampleParticleColors[1][0] * 255.0f + 0.5f), int(kSampleParticleColors[1][1] * 255.0f + 0.5f),
                   int(kSampleParticleColors[0][2] * 255.0f + 0.5f)};
    EXPECT_TRUE(particle.r >= low.r - 3 && particle.g >= low.g - 3 && particle.g <= high.g + 3 &&
                particle.b >= low.b - 3 && particle.b <= high.b + 3)
        << "particle pixel (" << kSampleParticlePixel[0] << ", " << kSampleParticlePixel[1] << ") is " << Text(particle)
        << ", between " << Text(low) << " and " << Text(high);
    const Rgb beside = first.At(kSampleParticlePixel[0] - 40, kSampleParticlePixel[1]);
    EXPECT_TRUE(Near(beside, clear, 2)) << "pixel beside the particles is " << Text(beside);
    // Each billboard shows the soft disc: its quad's corners, outside the
    // disc, keep the clear colour.
    const Rgb corner = first.At(kSampleParticlePixel[0] - 13, kSampleParticlePixel[1] - 13);
    EXPECT_TRUE(Near(corner, clear, 2)) << "the particles' quad corner is " << Text(corner);

    // The older-style burst fell from its emitter onto its floor box and lies
    // there, one radius above the box, in the animator's colour: its square is
    // where the reference puts a resting particle, and neither the emitter's
    // spot nor the space below the floor shows anything but the clear colour.
    const Rgb legacy{kSampleLegacyColor[0], kSampleLegacyColor[1], kSampleLegacyColor[2]};
    const float* emitterAt = kSampleLegacyEmitterPosition;
    const struct
    {
        float y;
        const Rgb& colour;
        const char* what;
    } legacySpots[] = {{kSampleLegacyFloorTop + 0.5f * kSampleLegacyParticleSize, legacy, "resting particles"},
                       {emitterAt[1], clear, "the legacy emitter"},
                       {kSampleLegacyFloorTop - 0.4f, clear, "below the legacy particles' floor"}};
    for (const Picture* picture : {&first, &second})
        for (const auto& spot : legacySpots)
        {
            const Pixel at = ProjectThroughSampleCamera(emitterAt[0], spot.y, emitterAt[2]);
            EXPECT_TRUE(Near(picture->At(at.x, at.y), spot.colour, 6))
                << spot.what << " (" << at.x << ", " << at.y << ") is " << Text(picture->At(at.x, at.y)) << ", not "
                << Text(spot.colour);
        }

    // The Animator bound on the first frame and its clip moved the animated
    // cube from its stored place (inside the middle cube) to the front right
    // corner: in both screenshots cube-coloured pixels (orange, red well above
    // blue; the ground is grey-green) lie within a few pixels of where its
    // centre projects.
    for (const Picture* picture : {&first, &second})
    {
        int orange = 0;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx)
            {
                const Rgb p = picture->At(kSampleAnimatedCubePixel[0] + dx, kSampleAnimatedCubePixel[1] + dy);
                orange += p.r > p.g && p.r > p.b + 50 ? 1 : 0;
            }
        EXPECT_GT(orange, 40) << "around the animated cube's pixel (" << kSampleAnimatedCubePixel[0] << ", "
                              << kSampleAnimatedCubePixel[1] << ") " << orange << " of 81 pixels are cube-coloured, "
                              << "the centre is " << Text(picture->At(kSampleAnimatedCubePixel[0], kSampleAnimatedCubePixel[1]));
    }
    // The navigation floor's agents walk towards the doorway in the wall,
    // drawn where the script logged them in each screenshot.
    for (int i = 0; i < 2; ++i)
        ExpectSampleNavigationDrawn(i == 0 ? first : second, text, kSampleScreenshotFrames[i], "OpenGL");
    // The script turned the cubes between the two screenshots.
    int differing = 0;
    for (size_t i = 0; i < first.pixels.size() && i < second.pixels.size(); ++i)
        differing += Near(first.pixels[i], second.pixels[i], 0) ? 0 : 1;
    EXPECT_GT(differing, 20) << "frames " << kSampleScreenshotFrames[0] << " and " << kSampleScreenshotFrames[1]
                             << " differ in " << differing << " pixels";
}

TEST_F(SampleRenderTest, TheGroundInACubesShadowIsDarker)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    ASSERT_EQ(Run(), 0) << Everything();
    Picture picture;
    ASSERT_TRUE(picture.Load(Screenshot(kSampleScreenshotFrames[0])));
    // At the foot of the front middle cube, a few pixels below its front
    // edge in the core of its shadow (not the soft rim, whose width follows
    // the cascade's resolution), and open ground nearer the camera in the
    // same column; without the shadow the first is the brighter of the two.
    const Rgb shadowed = picture.At(150, 161);
    const Rgb open = picture.At(150, 190);
    EXPECT_LT(shadowed.Sum() + 100, open.Sum())
        << "ground in the shadow (150, 161) is " << Text(shadowed) << ", open ground (150, 190) " << Text(open);
}

// The scene's precomputed lighting reaches the picture: the ground's realtime
// lightmap brightens it (against a run without the lighting data), and the
// probe-lit cube shows its light probes' colour (against a run with red probes).
TEST_F(SampleRenderTest, TheLightmapAndTheLightProbesLightTheirObjects)
{
    Picture lit, unlit, red;
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    ASSERT_EQ(Run(), 0) << Everything();
    EXPECT_TRUE(HoldsNoErrorLine(Log()));
    ASSERT_TRUE(lit.Load(Screenshot(kSampleScreenshotFrames[0])));
    RemoveSampleLightingData(player);
    ASSERT_EQ(Run(), 0) << Everything();
    ASSERT_TRUE(unlit.Load(Screenshot(kSampleScreenshotFrames[0])));
    SampleSceneOptions scene;
    std::copy(std::begin(kRedProbeColor), std::end(kRedProbeColor), scene.probeColor);
    ASSERT_NO_FATAL_FAILURE(WriteSample(scene));
    ASSERT_EQ(Run(), 0) << Everything();
    ASSERT_TRUE(red.Load(Screenshot(kSampleScreenshotFrames[0])));
    ExpectPrecomputedLighting(lit, unlit, red, "OpenGL");
}

// The generated cube: our generator made its material's texture at load from
// the package stored in the same scene file, so its lit top face shows the
// gradient's two ends, the orange and the blue, which no other object has
// (the cubes' orange is far greener; the clear colour's blue far darker).
// Without the package the texture would stay the placeholder, and the log
// would say why.
TEST_F(SampleRenderTest, TheGeneratedCubeShowsItsGeneratedTexture)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    ASSERT_EQ(Run(), 0) << Everything();
    EXPECT_EQ(Log().find("cannot be generated"), std::string::npos) << Log();
    const auto orangeEnd = [](const Rgb& p) { return p.r > 180 && p.g < 110 && p.b < 70; };
    // The placeholder is a pure blue: the gradient's end has green in it.
    const auto blueEnd = [](const Rgb& p) { return p.b > 170 && p.r < 80 && p.g > 80 && p.g < 150; };
    const Pixel top = ProjectThroughSampleCamera(kSampleGeneratedPosition[0], kSampleGeneratedPosition[1] + 0.5f,
                                                 kSampleGeneratedPosition[2]);
    for (int frame : kSampleScreenshotFrames)
    {
        Picture picture;
        ASSERT_TRUE(picture.Load(Screenshot(frame))) << Screenshot(frame);
        int orange = 0, blue = 0;
        for (int y = top.y - 16; y <= top.y + 16; ++y)
            for (int x = top.x - 20; x <= top.x + 20; ++x)
            {
                orange += orangeEnd(picture.At(x, y)) ? 1 : 0;
                blue += blueEnd(picture.At(x, y)) ? 1 : 0;
            }
        EXPECT_GT(orange, 6) << "orange-end pixels around (" << top.x << ", " << top.y << ") at frame " << frame
                             << "; the centre is " << Text(picture.At(top.x, top.y));
        EXPECT_GT(blue, 6) << "blue-end pixels around (" << top.x << ", " << top.y << ") at frame " << frame;
    }
}

// The skinned column, bent by its clip at a time its script sets from the
// frame number: straight at the first screenshot, bent to the right at the
// second. Its pixels move between the two only when the frame's mesh step
// skins it again each frame.
TEST_F(SampleRenderTest, TheSkinnedColumnBendsBetweenTheScreenshots)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    ASSERT_EQ(Run(), 0) << Everything();
    EXPECT_EQ(Log().find("BendColumn: "), std::string::npos) << Log();
    Picture first, second;
    ASSERT_TRUE(first.Load(Screenshot(kSampleScreenshotFrames[0])));
    ASSERT_TRUE(second.Load(Screenshot(kSampleScreenshotFrames[1])));
    const Rgb clear{int(kSampleClearColor[0] * 255.0f + 0.5f), int(kSampleClearColor[1] * 255.0f + 0.5f),
                    int(kSampleClearColor[2] * 255.0f + 0.5f)};
    // Column-coloured: the cubes' orange, lit or not, red well above blue.
    const auto column = [](const Rgb& p) { return p.r > p.g && p.r > p.b + 40; };
    int drawn = 0, moved = 0;
    for (int y = kSampleColumnPixels[1]; y <= kSampleColumnPixels[3]; ++y)
        for (int x = kSampleColumnPixels[0]; x <= kSampleColumnPixels[2]; ++x)
        {
            drawn += column(first.At(x, y)) ? 1 : 0;
            moved += column(first.At(x, y)) != column(second.At(x, y)) ? 1 : 0;
        }
    EXPECT_GT(drawn, 150) << "the column covers " << drawn << " pixels at frame " << kSampleScreenshotFrames[0];
    EXPECT_GT(moved, 150) << moved << " of the column's pixels changed between frames " << kSampleScreenshotFrames[0]
                          << " and " << kSampleScreenshotFrames[1];
    // Straight, its middle stands over the base; bent, its upper end leans
    // right, where the straight column left the clear colour.
    const Pixel middle = ProjectThroughSampleCamera(kSampleColumnPosition[0], 1.5f, kSampleColumnPosition[2]);
    EXPECT_TRUE(column(first.At(middle.x, middle.y))) << Text(first.At(middle.x, middle.y));
    const Pixel leaning = ProjectThroughSampleCamera(kSampleColumnPosition[0] + 1.5f, 1.9f, kSampleColumnPosition[2]);
    EXPECT_TRUE(Near(first.At(leaning.x, leaning.y), clear, 6)) << Text(first.At(leaning.x, leaning.y));
    EXPECT_TRUE(column(second.At(leaning.x, leaning.y))) << Text(second.At(leaning.x, leaning.y));
}

// Text and UI over the scene: the screen text its script writes each frame
// ("Frame 30", then "Frame 31"), the overlay canvas's image and text
// elements, and the GUI label the same script draws. Each shows its own
// pixels in its area of the screenshots, over the clear colour. The run is on
// the device a window-less run gets by default, as scripts/run's, and on the
// device used directly.
TEST_F(SampleRenderTest, TheSampleDrawsScreenTextACanvasAndAGuiLabel)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    for (const char* device : {"", " -force-gfx-direct"})
    {
        SCOPED_TRACE(*device ? "the device used directly" : "the recorded device");
        ExpectTextAndUi(device);
    }
}

void SampleRenderTest::ExpectTextAndUi(const char* device)
{
    ASSERT_EQ(RunPlayer(std::string("-no-window -force-glcore") + device, LogPath(),
                        std::string(kGLDebugEnvironmentVariable) + "=1"),
              0)
        << Everything();
    std::istringstream lines(Log());
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find(kGLErrorLinePrefix), std::string::npos) << "a GL error in the sample run: " << line;
    EXPECT_TRUE(HoldsNoErrorLine(Log())) << "the OpenGL run";
    for (const char* script : {"ShowFrame: ", "FillCanvas: "})
        EXPECT_EQ(Log().find(script), std::string::npos) << Log();
    Picture first, second;
    ASSERT_TRUE(first.Load(Screenshot(kSampleScreenshotFrames[0])));
    ASSERT_TRUE(second.Load(Screenshot(kSampleScreenshotFrames[1])));
    const Rgb label{kSampleLabelColor[0], kSampleLabelColor[1], kSampleLabelColor[2]};
    const Rgb image{kSampleCanvasImageColor[0], kSampleCanvasImageColor[1], kSampleCanvasImageColor[2]};
    const auto white = [](const Rgb& p) { return p.r > 200 && p.g > 200 && p.b > 200; };
    const auto labelled = [&](const Rgb& p) { return Near(p, label, 40); };
    // The pixels of an area (left, top, right, bottom, inclusive) that pass.
    const auto count = [](const Picture& picture, const int (&area)[4], const auto& passes) {
        int n = 0;
        for (int y = area[1]; y <= area[3]; ++y)
            for (int x = area[0]; x <= area[2]; ++x)
                n += passes(picture.At(x, y)) ? 1 : 0;
        return n;
    };
    const auto text = [](const int (&area)[4]) {
        return "(" + std::to_string(area[0]) + ", " + std::to_string(area[1]) + ") to (" + std::to_string(area[2]) +
               ", " + std::to_string(area[3]) + ")";
    };

    // The screen text's glyphs in its colour, and nothing of it outside its area.
    EXPECT_GT(count(first, kSampleLabelPixels, labelled), 40) << "label glyph pixels in " << text(kSampleLabelPixels);
    int outside = 0;
    for (int y = 0; y < first.height; ++y)
        for (int x = 0; x < first.width; ++x)
        {
            const bool inside = x >= kSampleLabelPixels[0] && x <= kSampleLabelPixels[2] &&
                                y >= kSampleLabelPixels[1] && y <= kSampleLabelPixels[3];
            outside += !inside && labelled(first.At(x, y)) ? 1 : 0;
        }
    EXPECT_LT(outside, 5) << outside << " label-coloured pixels outside " << text(kSampleLabelPixels);
    // Its frame number changes between the screenshots; the label "Frame"
    // does not, so only the last digit's pixels do.
    int changed = 0, changedLeft = 0;
    for (int y = kSampleLabelPixels[1]; y <= kSampleLabelPixels[3]; ++y)
        for (int x = kSampleLabelPixels[0]; x <= kSampleLabelPixels[2]; ++x)
        {
            const bool differs = labelled(first.At(x, y)) != labelled(second.At(x, y));
            changed += differs ? 1 : 0;
            changedLeft += differs && x < (kSampleLabelPixels[0] + kSampleLabelPixels[2]) / 2 ? 1 : 0;
        }
    EXPECT_GT(changed, 10) << "the label's pixels that changed between frames " << kSampleScreenshotFrames[0] << " and "
                           << kSampleScreenshotFrames[1];
    EXPECT_EQ(changedLeft, 0) << "the label's left half changed between the frames";

    // The canvas image: a filled square of its colour.
    const auto imaged = [&](const Rgb& p) { return Near(p, image, 6); };
    const int square = count(first, kSampleCanvasImagePixels, imaged);
    const int squareArea = (kSampleCanvasImagePixels[2] - kSampleCanvasImagePixels[0] + 1) *
                           (kSampleCanvasImagePixels[3] - kSampleCanvasImagePixels[1] + 1);
    EXPECT_GT(square, squareArea * 3 / 4) << "canvas image pixels in " << text(kSampleCanvasImagePixels)
                                                  << ", its centre is "
                                                  << Text(first.At((kSampleCanvasImagePixels[0] + kSampleCanvasImagePixels[2]) / 2,
                                                                   (kSampleCanvasImagePixels[1] + kSampleCanvasImagePixels[3]) / 2));
    // The canvas text and the GUI label: white glyphs.
    EXPECT_GT(count(first, kSampleCanvasTextPixels, white), 20) << "canvas text glyph pixels in " << text(kSampleCanvasTextPixels);
    const auto bright = [](const Rgb& p) { return p.Sum() > 480; };
    const int gui = count(first, kSampleGuiLabelPixels, bright);
    EXPECT_GT(gui, 20) << "GUI label glyph pixels in " << text(kSampleGuiLabelPixels);
    // Neither text nor image moves between the screenshots.
    EXPECT_EQ(count(second, kSampleCanvasImagePixels, imaged), square);
    EXPECT_EQ(count(second, kSampleGuiLabelPixels, bright), gui);
}

// Bad data in the scene: each run logs the engine's error and still reaches
// the script's last frame and a normal exit.
TEST_F(SampleRenderTest, BadSceneDataIsLoggedAndTheRunEndsNormally)
{
    const struct
    {
        SampleSceneVariant variant;
        const char* logged;
    } cases[] = {
        {SampleSceneVariant::ShaderWithoutPrograms, "Shader 'Sample/LitTextured': program blob entry 0 is missing"},
        // The built-in default shader stands in for a missing one: nothing to say.
        {SampleSceneVariant::AbsentShader, nullptr},
        {SampleSceneVariant::UndecodableTexture, "The stored texture sizes do not match its pixel data"},
        {SampleSceneVariant::ThrowingScript, "ThrowFromTick: thrown on purpose"},
    };
    for (const auto& c : cases)
    {
        SampleSceneOptions scene;
        scene.variant = c.variant;
        ASSERT_NO_FATAL_FAILURE(WriteSample(scene));
        const char* what = c.logged ? c.logged : "an absent shader";
        EXPECT_EQ(Run("-quit-after-frames 3"), 0) << what << "\n" << Everything();
        const std::string text = Log();
        EXPECT_NE(text.find("TurnCubes: 3 frames, quitting"), std::string::npos) << what << "\n" << text;
        if (c.logged)
        {
            EXPECT_NE(text.find(c.logged), std::string::npos) << c.logged << "\n" << text;
        }
    }
}

// Under a display server the same sample opens a window, presents its
// frames and ends when the script quits.
TEST_F(SampleRenderTest, UnderADisplayTheSampleRunsInAWindow)
{
    VirtualDisplay display;
    if (!display.Start("640x480x24"))
        GTEST_SKIP() << "no virtual X server (Xvfb) can be started here";
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    ASSERT_EQ(Run("-quit-after-frames 5", "-screen-fullscreen 0", DisplayEnvironment(display.GetName())), 0)
        << Everything();
    const std::string text = Log();
    EXPECT_TRUE(HoldsNoErrorLine(text)) << "the windowed OpenGL run";
    EXPECT_NE(text.find("The main window is shown."), std::string::npos) << text;
    EXPECT_NE(text.find("Renderer: llvmpipe"), std::string::npos) << text;
    EXPECT_NE(text.find("TurnCubes: 5 frames, quitting"), std::string::npos) << text;
}

// A screenshot that cannot be written is logged; the other one and the run
// are not lost.
TEST_F(SampleRenderTest, AnUnwritableScreenshotIsLoggedAndNothingElseIsLost)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    // A folder where the first picture would go.
    fs::create_directories(Screenshot(kSampleScreenshotFrames[0]));
    ASSERT_EQ(Run(), 0) << Everything();
    const std::string text = Log();
    // The step that failed and why, not a failed close of a file never opened.
    EXPECT_NE(text.find("The screenshot could not be written: opening for writing " +
                        Screenshot(kSampleScreenshotFrames[0]).string() + " failed ("),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Failed to close file"), std::string::npos) << text;
    EXPECT_NE(text.find("The run logged 1 error line."), std::string::npos) << text;
    EXPECT_NE(text.find("TurnCubes: " + std::to_string(kSampleEndFrame) + " frames, quitting"), std::string::npos)
        << text;
    Picture second;
    EXPECT_TRUE(second.Load(Screenshot(kSampleScreenshotFrames[1])));
}

// A window-less run takes each frame as a sixtieth of a second and finishes
// the precomputed lighting's update within the frame: the clip player's time
// at a screenshot is the frame's, and two runs of the same sample draw the
// same pictures, pixel for pixel, whatever the machine's speed.
TEST_F(SampleRenderTest, TwoWindowlessRunsDrawTheSamePictures)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    std::vector<Picture> pictures[2];
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        ASSERT_EQ(Run(), 0) << Everything();
        const std::string text = Log();
        EXPECT_TRUE(HoldsNoErrorLine(text));
        for (const int frame : kSampleScreenshotFrames)
        {
            // The script's clock starts at the scene's first frame.
            const std::string prefix = "TurnCubes: level1 at frame " + std::to_string(frame) + " time ";
            const size_t at = text.find(prefix);
            ASSERT_NE(at, std::string::npos) << text;
            const float time = std::stof(text.substr(at + prefix.size()));
            EXPECT_NEAR(time, float(frame - 1) / 60.0f, 1e-5f) << "frame " << frame;
            pictures[run].emplace_back();
            ASSERT_TRUE(pictures[run].back().Load(Screenshot(frame))) << Screenshot(frame);
            fs::remove(Screenshot(frame));
        }
    }
    for (size_t i = 0; i < pictures[0].size(); ++i)
    {
        const Picture& first = pictures[0][i];
        const Picture& second = pictures[1][i];
        ASSERT_EQ(first.width, second.width);
        ASSERT_EQ(first.height, second.height);
        int differing = 0;
        int left = first.width, top = first.height, right = -1, bottom = -1;
        for (int y = 0; y < first.height; ++y)
            for (int x = 0; x < first.width; ++x)
            {
                if (Near(first.At(x, y), second.At(x, y), 0))
                    continue;
                ++differing;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        EXPECT_EQ(differing, 0) << "frame " << kSampleScreenshotFrames[i] << ": pixels differ between the runs in x "
                                << left << ".." << right << ", y " << top << ".." << bottom;
    }
}

// The sample's cubes share their mesh and their material: on the direct
// device their lit pass (and their casters) go into combined draws, which
// the device-jobs switch turns off, so that the same frames are drawn one
// renderer at a time. The combined draws transform the cubes on the
// processor, which may round a vertex differently from the program: a few
// pixels may be a colour step or two apart, no more.
TEST_F(SampleRenderTest, CombinedLitDrawsDrawThePictureOfOneDrawPerRenderer)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    const char* const runs[2] = {"", "-device-jobs native"};
    std::vector<Picture> pictures[2];
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run == 0 ? "combined draws" : "one draw per renderer");
        ASSERT_EQ(Run(runs[run]), 0) << Everything();
        EXPECT_TRUE(HoldsNoErrorLine(Log())) << Log();
        for (const int frame : kSampleScreenshotFrames)
        {
            pictures[run].emplace_back();
            ASSERT_TRUE(pictures[run].back().Load(Screenshot(frame))) << Screenshot(frame);
            fs::remove(Screenshot(frame));
        }
    }
    for (size_t i = 0; i < pictures[0].size(); ++i)
    {
        const Picture& combined = pictures[0][i];
        const Picture& single = pictures[1][i];
        ASSERT_EQ(combined.width, single.width);
        ASSERT_EQ(combined.height, single.height);
        int differing = 0;
        for (int y = 0; y < combined.height; ++y)
            for (int x = 0; x < combined.width; ++x)
                if (!Near(combined.At(x, y), single.At(x, y), 2))
                    ++differing;
        EXPECT_EQ(differing, 0) << "frame " << kSampleScreenshotFrames[i] << ": pixels more than two steps apart";
    }
}

// The clip player on "level1" plays its legacy clip by default: at each
// screenshot the script logs level1's local values, after the frame's
// animation, with the time since the scene began; they equal the clip's
// curves at that time, in the OpenGL run and in the
// null-device run, and in the OpenGL screenshots the cube is drawn where that
// position projects.
TEST_F(SampleRenderTest, TheClipPlayerMovesItsCubeAlongItsClip)
{
    if (kClipPlayerBindingsPlaceholder)
        GTEST_SKIP() << "the clip player's curve bindings are still the placeholder that binds nothing";
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    auto* clip =
        static_cast<ClipAsset*>(CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ASSERT_NE(clip, nullptr);
    FillSampleLevel1Clip(*clip);
    for (const bool drawn : {true, false})
    {
        SCOPED_TRACE(drawn ? "OpenGL" : "null device");
        ASSERT_EQ(Run("", drawn ? "-no-window -force-glcore" : "-no-window"), 0) << Everything();
        if (drawn)
            EXPECT_TRUE(HoldsNoErrorLine(Log()));
        else
            EXPECT_TRUE(HoldsOnlyTheNullDevicesCaptureLine(Log()));
        // Nothing of a frame outlives its frames on either device.
        EXPECT_EQ(Log().find("FrameAllocator: "), std::string::npos) << Log();
        std::istringstream lines(Log());
        std::string line;
        int seen = 0;
        const std::string prefix = "TurnCubes: level1 at frame ";
        while (std::getline(lines, line))
        {
            const size_t at = line.find(prefix);
            if (at == std::string::npos)
                continue;
            std::istringstream fields(line.substr(at + prefix.size()));
            int frame = 0;
            float time = 0, p[3] = {}, q[4] = {};
            std::string word;
            fields >> frame >> word >> time >> word >> p[0] >> p[1] >> p[2] >> word >> q[0] >> q[1] >> q[2] >> q[3];
            ASSERT_FALSE(fields.fail()) << line;
            ++seen;
            const float t = std::fmod(time, kSampleClipLength);
            Vector3 position;
            Quaternion rotation;
            clip->positionCurves[0].curve.EvaluateClamped(t, nullptr, position);
            clip->rotationCurves[0].curve.EvaluateClamped(t, nullptr, rotation);
            EXPECT_NEAR(p[0], position.x, 1e-3f) << line;
            EXPECT_NEAR(p[1], position.y, 1e-3f) << line;
            EXPECT_NEAR(p[2], position.z, 1e-3f) << line;
            // The curve's Hermite segments leave the key quaternions' unit
            // length; the sampled rotation is normalised.
            const float length = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y +
                                           rotation.z * rotation.z + rotation.w * rotation.w);
            const float dot =
                (q[0] * rotation.x + q[1] * rotation.y + q[2] * rotation.z + q[3] * rotation.w) / length;
            EXPECT_GT(std::fabs(dot), 0.99999f) << line;
            if (!drawn)
                continue;
            // Level sits at the origin: the local position is the cube's centre.
            Picture picture;
            ASSERT_TRUE(picture.Load(Screenshot(frame))) << Screenshot(frame);
            const Pixel centre = ProjectThroughSampleCamera(p[0], p[1], p[2]);
            int orange = 0;
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx)
                {
                    const Rgb c = picture.At(centre.x + dx, centre.y + dy);
                    orange += c.r > c.g && c.r > c.b + 50 ? 1 : 0;
                }
            EXPECT_GT(orange, 40) << "around the clip player's cube (" << centre.x << ", " << centre.y
                                  << ") at frame " << frame << " " << orange << " of 81 pixels are cube-coloured";
        }
        EXPECT_EQ(seen, 2) << "one line per screenshot";
    }
    DestroySceneObject(clip);
}

} // namespace
