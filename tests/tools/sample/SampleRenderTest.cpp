// The bundled sample drawn by the player through OpenGL on Mesa's llvmpipe
// (surfaceless EGL, no window): its screenshots are read back with libpng and
// checked pixel by pixel. Without a reachable EGL driver the tests say why and
// skip.
#include "object/ManagerTable.h"
#include "platform/gl/GLWindowSystem.h"
#include "registration/RegisterAllTypes.h"
#include "support/TempDir.h"
#include "support/VirtualDisplay.h"
#include "tools/sample/SampleProject.h"
#include "types/TypeRegistry.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The smallest screen the command line accepts.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Rgb
{
    int r = 0, g = 0, b = 0;
    int Sum() const { return r + g + b; }
};

std::string Text(const Rgb& c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// An 8-bit RGB or RGBA PNG as rows of RGB; empty when it cannot be read.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    bool Load(const fs::path& path)
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str()))
            return false;
        image.format = PNG_FORMAT_RGB;
        std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
            return false;
        width = int(image.width);
        height = int(image.height);
        pixels.resize(size_t(width) * size_t(height));
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
        return true;
    }
    // (x, y) from the top left, as image viewers count.
    Rgb At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

class SampleRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* reason = nullptr;
        if (!IsEglAvailable(&reason))
            GTEST_SKIP() << "no EGL driver can be reached here: " << (reason ? reason : "unknown");
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        started = true;
        player = dir.Path() / "gannet";
        fs::copy_file(GANNET_PLAYER_EXECUTABLE, player);
        log = (dir.Path() / "run.log").string();
    }
    void TearDown() override
    {
        if (started)
            ShutdownObjectSystem();
    }

    void Write(const SampleSceneOptions& scene = SampleSceneOptions())
    {
        std::string error;
        ASSERT_TRUE(WriteSampleProject(SampleDataFolderFor(player.string()), GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                       SampleVariant::Complete, error, GANNET_ENGINE_ASSEMBLY,
                                       GANNET_SAMPLE_SCRIPTS_ASSEMBLY, scene))
            << error;
    }
    // Runs the player window-less through OpenGL until it ends by itself (at
    // most two minutes, then SIGTERM); its exit code, -1 when it was stopped.
    int Run(const std::string& extra = std::string(), const std::string& mode = "-no-window -force-glcore",
            const std::string& environment = std::string())
    {
        const std::string command = environment + " '" + player.string() + "' " + mode + " -force-gfx-direct" +
                                    " -screen-width " + std::to_string(kWidth) + " -screen-height " +
                                    std::to_string(kHeight) + " " + extra + " -logFile '" + log + "' >'" +
                                    (dir.Path() / "out.txt").string() +
                                    "' 2>&1 & pid=$!; for i in $(seq 2400); do kill -0 $pid 2>/dev/null || break; "
                                    "sleep 0.05; done; if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; "
                                    "exit 99; fi; wait $pid";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) && WEXITSTATUS(status) != 99 ? WEXITSTATUS(status) : -1;
    }
    std::string Log() { return ReadFileText(log); }
    fs::path Screenshot(int frame) { return dir.Path() / ("sample-frame" + std::to_string(frame) + ".png"); }

    TempDir dir;
    fs::path player;
    std::string log;
    bool started = false;
};

bool Near(const Rgb& a, const Rgb& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

TEST_F(SampleRenderTest, TheSampleDrawsALitSceneThroughOpenGL)
{
    Write();
    ASSERT_EQ(Run(), 0) << Log();
    const std::string text = Log();
    EXPECT_NE(text.find("Renderer: llvmpipe"), std::string::npos) << text;
    EXPECT_NE(text.find("TurnCubes: " + std::to_string(kSampleEndFrame) + " frames, quitting"), std::string::npos)
        << text;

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
    } corners[] = {{0, 0}, {kWidth - 1, 0}};
    for (const auto& c : corners)
        EXPECT_TRUE(Near(first.At(c.x, c.y), clear, 2))
            << "corner pixel (" << c.x << ", " << c.y << ") is " << Text(first.At(c.x, c.y)) << ", the clear colour "
            << Text(clear);
    // The bottom corners show the ground: lit, not the clear colour.
    const Rgb ground = first.At(0, kHeight - 1);
    EXPECT_FALSE(Near(ground, clear, 10)) << "ground pixel (0, " << kHeight - 1 << ") is " << Text(ground);

    // The front middle cube: its top face faces the light, the face on its
    // left faces away from it.
    const Rgb top = first.At(160, 126);
    const Rgb side = first.At(156, 147);
    EXPECT_GT(top.Sum(), side.Sum() + 60) << "top face pixel (160, 126) is " << Text(top)
                                          << ", the side away from the light (156, 147) " << Text(side);

    // The script turned the cubes between the two screenshots.
    int differing = 0;
    for (size_t i = 0; i < first.pixels.size() && i < second.pixels.size(); ++i)
        differing += Near(first.pixels[i], second.pixels[i], 0) ? 0 : 1;
    EXPECT_GT(differing, 20) << "frames " << kSampleScreenshotFrames[0] << " and " << kSampleScreenshotFrames[1]
                             << " differ in " << differing << " pixels";
}

TEST_F(SampleRenderTest, TheGroundInACubesShadowIsDarker)
{
    Write();
    ASSERT_EQ(Run(), 0) << Log();
    Picture picture;
    ASSERT_TRUE(picture.Load(Screenshot(kSampleScreenshotFrames[0])));
    // At the foot of the front middle cube, in its shadow, and open ground
    // nearer the camera in the same column; without the shadow both read
    // about (193, 199, 174) and (153, 158, 138).
    const Rgb shadowed = picture.At(150, 164);
    const Rgb open = picture.At(150, 190);
    EXPECT_LT(shadowed.Sum() + 100, open.Sum())
        << "ground in the shadow (150, 164) is " << Text(shadowed) << ", open ground (150, 190) " << Text(open);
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
        {SampleSceneVariant::MissingShader, "Shader 'Sample/LitTextured': program blob entry 0 is missing"},
        {SampleSceneVariant::UndecodableTexture, "The stored texture sizes do not match its pixel data"},
        {SampleSceneVariant::ThrowingScript, "ThrowFromTick: thrown on purpose"},
    };
    for (const auto& c : cases)
    {
        SampleSceneOptions scene;
        scene.variant = c.variant;
        Write(scene);
        EXPECT_EQ(Run("-quit-after-frames 3"), 0) << c.logged << "\n" << Log();
        const std::string text = Log();
        EXPECT_NE(text.find("TurnCubes: 3 frames, quitting"), std::string::npos) << c.logged << "\n" << text;
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.logged << "\n" << text;
    }
}

// Under a display server the same sample opens a window, presents its
// frames and ends when the script quits.
TEST_F(SampleRenderTest, UnderADisplayTheSampleRunsInAWindow)
{
    VirtualDisplay display;
    if (!display.Start("640x480x24"))
        GTEST_SKIP() << "no virtual X server (Xvfb) can be started here";
    Write();
    // Preferences and the instance lock stay in the test's folder.
    const std::string environment = "DISPLAY=" + display.GetName() + " XDG_CONFIG_HOME='" +
                                    (dir.Path() / "config").string() + "' XDG_RUNTIME_DIR='" +
                                    (dir.Path() / "runtime").string() + "'";
    fs::create_directories(dir.Path() / "runtime");
    ASSERT_EQ(Run("-quit-after-frames 5", "-screen-fullscreen 0", environment), 0) << Log();
    const std::string text = Log();
    EXPECT_NE(text.find("The main window is shown."), std::string::npos) << text;
    EXPECT_NE(text.find("Renderer: llvmpipe"), std::string::npos) << text;
    EXPECT_NE(text.find("TurnCubes: 5 frames, quitting"), std::string::npos) << text;
}

// A screenshot that cannot be written is logged; the other one and the run
// are not lost.
TEST_F(SampleRenderTest, AnUnwritableScreenshotIsLoggedAndNothingElseIsLost)
{
    Write();
    // A folder where the first picture would go.
    fs::create_directories(Screenshot(kSampleScreenshotFrames[0]));
    ASSERT_EQ(Run(), 0) << Log();
    const std::string text = Log();
    EXPECT_NE(text.find("The screenshot could not be written."), std::string::npos) << text;
    EXPECT_NE(text.find("TurnCubes: " + std::to_string(kSampleEndFrame) + " frames, quitting"), std::string::npos)
        << text;
    Picture second;
    EXPECT_TRUE(second.Load(Screenshot(kSampleScreenshotFrames[1])));
}

} // namespace
