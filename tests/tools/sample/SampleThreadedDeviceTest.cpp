// The bundled sample drawn through OpenGL by the recording device, with and
// without a render thread, must show the same picture as the back end used
// directly: every piece of state the client keeps has to reach the back end.
#include "tools/sample/SamplePictureRegions.h"
#include "tools/sample/SamplePlayerRun.h"
#include "tools/sample/SampleScene.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace
{

using namespace sample_run;

// llvmpipe is deterministic; the tolerance only covers rounding.
constexpr int kTolerance = 3;

// The particles' start colour moves along its gradient with the playback time
// at which each was emitted, and that time follows the clock: two runs'
// particles may stand at slightly different points of the gradient (a few
// steps per channel) while covering the same pixels.
// Half the screen size of the clip player's unit cube, with its turn, in pixels.
constexpr int kClipCubeReach = 24;
// The clip player's cube throws its shadow onto the ground away from itself:
// where a run's clock put it a fraction of a pixel elsewhere, a few pixels on
// the shadow's edge show the same surface more or less lit. Up to this many
// such pixels are allowed; a wrong picture differs in far more.
constexpr int kShadowEdgePixels = 32;

// The same surface under another amount of light: every channel scaled alike.
bool SameSurfaceOtherLight(const Rgb& a, const Rgb& b)
{
    const int sa = a.Sum();
    const int sb = b.Sum();
    if (sa < 30 || sb < 30)
        return false;
    const float k = float(sb) / float(sa);
    const auto close = [k](int x, int y) { return std::abs(float(x) * k - float(y)) <= 6.0f; };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

// The particles move by each run's own clock, as the clip player's cube does,
// and their soft discs blend into what lies behind them, so two runs' discs
// overlap only in part; the emitter's particles stay within this many pixels
// of it, and that square is left out of the comparison.
constexpr int kParticleReach = 32;

bool OnParticleGradient(const Rgb& c)
{
    const Rgb ends[2] = {{int(255 * kSampleParticleColors[0][0]), int(255 * kSampleParticleColors[0][1]),
                          int(255 * kSampleParticleColors[0][2])},
                         {int(255 * kSampleParticleColors[1][0]), int(255 * kSampleParticleColors[1][1]),
                          int(255 * kSampleParticleColors[1][2])}};
    for (int step = 0; step <= 16; ++step)
    {
        const Rgb at = {ends[0].r + (ends[1].r - ends[0].r) * step / 16, ends[0].g + (ends[1].g - ends[0].g) * step / 16,
                        ends[0].b + (ends[1].b - ends[0].b) * step / 16};
        if (Near(c, at, kTolerance))
            return true;
    }
    return false;
}

class SampleThreadedDeviceTest : public SamplePlayerTest
{
protected:
    // One window-less OpenGL run with the threading switch given (none: the
    // default); its frame-30 screenshot is kept under name, its log in logs.
    // The exit code, -1 when the run had to be stopped.
    int Run(const std::string& threading, const std::string& name)
    {
        const fs::path log = dir.Path() / (name + ".log");
        const int code = RunPlayer("-no-window -force-glcore " + threading, log);
        logs[name] = ReadFileText(log);
        std::error_code ignored;
        fs::rename(Screenshot(kSampleScreenshotFrames[0]), dir.Path() / (name + ".png"), ignored);
        fs::remove(Screenshot(kSampleScreenshotFrames[1]), ignored);
        return code;
    }

    // The run's log and its own output (a sanitizer's report among them).
    std::string Everything(const std::string& name) { return logs[name] + Output(dir.Path() / (name + ".log")); }

    std::map<std::string, std::string> logs;
};

// Both recording modes: the default of a window-less run (no render thread)
// and the render thread with its device jobs.
TEST_F(SampleThreadedDeviceTest, TheRecordingDevicesDrawTheSamePictureAsTheDirectOne)
{
    // The particles among them: the render thread's device jobs write their
    // geometry into the chunks they draw.
    ASSERT_NO_FATAL_FAILURE(WriteSample(SampleSceneOptions{}));
    ASSERT_EQ(Run("-force-gfx-direct", "direct"), 0) << Everything("direct");
    Picture direct;
    ASSERT_TRUE(direct.Load(dir.Path() / "direct.png")) << logs["direct"];
    const struct
    {
        const char* name;
        const char* threading;
        const char* logged;
    } modes[] = {{"default", "", "Graphics device threading: no render thread"},
                 {"render-thread", "-force-gfx-mt", "Graphics device threading: render thread"}};
    for (const auto& mode : modes)
    {
        SCOPED_TRACE(mode.name);
        ASSERT_EQ(Run(mode.threading, mode.name), 0) << Everything(mode.name);
        EXPECT_NE(logs[mode.name].find(mode.logged), std::string::npos) << logs[mode.name];
        Picture recorded;
        ASSERT_TRUE(recorded.Load(dir.Path() / (std::string(mode.name) + ".png"))) << logs[mode.name];
        ASSERT_EQ(recorded.width, direct.width);
        ASSERT_EQ(recorded.height, direct.height);
        // The clip player's cube moves by each run's own clock as well: its
        // edges may stand a fraction of a pixel apart.
        float cubes[2][3] = {};
        ASSERT_TRUE(LoggedClipPlayerCube(logs["direct"], kSampleScreenshotFrames[0], cubes[0])) << logs["direct"];
        ASSERT_TRUE(LoggedClipPlayerCube(logs[mode.name], kSampleScreenshotFrames[0], cubes[1])) << logs[mode.name];
        const auto nearClipCube = [&cubes](int x, int y) {
            for (const float* cube : cubes)
            {
                const Pixel centre = ProjectThroughSampleCamera(cube[0], cube[1], cube[2]);
                if (std::abs(x - centre.x) <= kClipCubeReach && std::abs(y - centre.y) <= kClipCubeReach)
                    return true;
            }
            return false;
        };
        // So do the navigation agents: their bodies are left out where
        // either run's script logged them.
        float agents[2][3][3] = {};
        ASSERT_TRUE(LoggedSampleAgents(logs["direct"], kSampleScreenshotFrames[0], agents[0])) << logs["direct"];
        ASSERT_TRUE(LoggedSampleAgents(logs[mode.name], kSampleScreenshotFrames[0], agents[1])) << logs[mode.name];
        const Pixel emitter =
            ProjectThroughSampleCamera(kSampleParticlePosition[0], kSampleParticlePosition[1], kSampleParticlePosition[2]);
        int differing = 0;
        int shadowEdge = 0;
        std::ostringstream named;
        for (int y = 0; y < direct.height; ++y)
            for (int x = 0; x < direct.width; ++x)
            {
                if (Near(direct.At(x, y), recorded.At(x, y), kTolerance))
                    continue;
                if (nearClipCube(x, y) || NearLoggedSampleAgent(agents[0], agents[1], x, y))
                    continue;
                // The direct OpenGL device draws no immediate-mode GUI yet
                // (the recording device does): the GUI label's area is left
                // out of the comparison until it does.
                if (x >= kSampleGuiLabelPixels[0] && x <= kSampleGuiLabelPixels[2] && y >= kSampleGuiLabelPixels[1] &&
                    y <= kSampleGuiLabelPixels[3])
                    continue;
                if (OnParticleGradient(direct.At(x, y)) && OnParticleGradient(recorded.At(x, y)))
                    continue;
                if (std::abs(x - emitter.x) <= kParticleReach && std::abs(y - emitter.y) <= kParticleReach)
                    continue;
                if (SameSurfaceOtherLight(direct.At(x, y), recorded.At(x, y)) && ++shadowEdge <= kShadowEdgePixels)
                    continue;
                if (++differing <= 8)
                    named << " (" << x << ", " << y << "): direct " << Text(direct.At(x, y)) << ", " << mode.name
                          << " " << Text(recorded.At(x, y)) << ";";
            }
        EXPECT_EQ(differing, 0) << differing << " pixels differ by more than " << kTolerance << ", among them"
                                << named.str();
    }
}

} // namespace
