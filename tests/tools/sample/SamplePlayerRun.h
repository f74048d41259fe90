#pragma once

// What the tests that run the player on the bundled sample through OpenGL
// share: a copy of the player in a folder of its own with the sample project
// beside it, window-less runs that end by themselves (or are stopped), and
// the screenshots read back with libpng. Without a reachable EGL driver the
// tests say why and skip.
#include "lighting/integration/IntegrationTexts.h"
#include "object/ManagerTable.h"
#include "platform/gl/GLWindowSystem.h"
#include "registration/RegisterAllTypes.h"
#include "support/TempDir.h"
#include "tools/sample/SampleProject.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace sample_run
{

namespace fs = std::filesystem;

// The smallest screen the command line accepts.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Where the sample's camera (at (0, 7, -9), turned down 36 degrees, 50
// degrees of view, 320 x 240) shows a world point: the pixel from the top left.
struct Pixel
{
    int x, y;
};
inline Pixel ProjectThroughSampleCamera(float x, float y, float z)
{
    const double pitch = 36.0 * 3.14159265358979323846 / 180.0;
    const double dx = x, dy = y - 7.0, dz = z + 9.0;
    const double depth = -dy * std::sin(pitch) + dz * std::cos(pitch);
    const double up = dy * std::cos(pitch) + dz * std::sin(pitch);
    const double halfHeight = depth * std::tan(25.0 * 3.14159265358979323846 / 180.0);
    const double ndcX = dx / (halfHeight * double(kWidth) / double(kHeight));
    const double ndcY = up / halfHeight;
    return {int(std::lround((ndcX + 1.0) * 0.5 * kWidth)), int(std::lround((1.0 - ndcY) * 0.5 * kHeight))};
}

// The local position of the clip player's cube that the sample's script
// logged at a frame; false when the log has no such line.
inline bool LoggedClipPlayerCube(const std::string& log, int frame, float position[3])
{
    const std::string prefix = "TurnCubes: level1 at frame " + std::to_string(frame) + " time ";
    const size_t at = log.find(prefix);
    if (at == std::string::npos)
        return false;
    std::istringstream fields(log.substr(at + prefix.size()));
    float time = 0;
    std::string word;
    fields >> time >> word >> position[0] >> position[1] >> position[2];
    return !fields.fail();
}

// What a run's log says of its error records: the player closes the log with
// each distinct error text and its count ("Error line, 2 times: ...") and the
// number of error lines ("The run logged 3 error lines."); a clean run has
// neither. Empty for a clean log, else those lines.
inline std::string LoggedErrorLines(const std::string& log)
{
    std::istringstream lines(log);
    std::string found;
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("Error line, ", 0) == 0 || line.rfind("Error lines of ", 0) == 0 ||
            line.rfind("The run logged ", 0) == 0)
            found += line + "\n";
    }
    return found;
}

// For EXPECT_TRUE: the log holds no error line; else the failure names them.
inline ::testing::AssertionResult HoldsNoErrorLine(const std::string& log)
{
    const std::string errors = LoggedErrorLines(log);
    if (errors.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the log holds error lines:\n" << errors;
}

// For EXPECT_TRUE on a null-device run: the one error such a run logs is the
// lighting's albedo and emission capture saying, once, that it cannot draw
// there; any other error line fails.
inline ::testing::AssertionResult HoldsOnlyTheNullDevicesCaptureLine(const std::string& log)
{
    const std::string expected = std::string("Error line, 1 time: ") + integration_texts::kCaptureNeedsDevice +
                                 "\nThe run logged 1 error line.\n";
    const std::string errors = LoggedErrorLines(log);
    if (errors == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the log's error lines are not the capture's one line:\n" << errors;
}

struct Rgb
{
    int r = 0, g = 0, b = 0;
    int Sum() const { return r + g + b; }
};

inline std::string Text(const Rgb& c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// Every channel within tolerance.
inline bool Near(const Rgb& a, const Rgb& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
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

class SamplePlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* reason = nullptr;
        if (!IsEglAvailable(&reason))
            GTEST_SKIP() << "no EGL driver can be reached here: " << (reason ? reason : "unknown");
        InitObjectSystem();
        RegisterAllTypes();
        RegisterSampleModuleClasses();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        started = true;
        player = dir.Path() / "gannet";
        fs::copy_file(GANNET_PLAYER_EXECUTABLE, player);
        // The player ships with our generator library beside it.
        fs::copy_file(GANNET_GENERATOR_LIBRARY, player.parent_path() / "libgannet_generator.so");
    }
    void TearDown() override
    {
        if (started)
            ShutdownObjectSystem();
    }

    // The complete sample project, on the Mono script runtime with the
    // sample's scripts, its scene as asked. Call under ASSERT_NO_FATAL_FAILURE.
    void WriteSample(const SampleSceneOptions& scene = SampleSceneOptions())
    {
        std::string error;
        ASSERT_TRUE(WriteSampleProject(SampleDataFolderFor(player.string()), GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                       SampleVariant::Complete, error, GANNET_ENGINE_ASSEMBLY,
                                       GANNET_SAMPLE_SCRIPTS_ASSEMBLY, scene))
            << error;
    }

    // Runs the player with the arguments, at the test screen size and logging
    // into log, until it ends by itself (at most two minutes, then SIGTERM).
    // Its standard output and error go to Output(log) (a sanitizer's report
    // among them). The exit code, -1 when the run had to be stopped.
    int RunPlayer(const std::string& arguments, const fs::path& log, const std::string& environment = std::string())
    {
        const std::string command = environment + " '" + player.string() + "' " + arguments + " -screen-width " +
                                    std::to_string(kWidth) + " -screen-height " + std::to_string(kHeight) +
                                    " -logFile '" + log.string() + "' >'" + OutputPath(log).string() +
                                    "' 2>&1 & pid=$!; for i in $(seq 2400); do kill -0 $pid 2>/dev/null || break; "
                                    "sleep 0.05; done; if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; "
                                    "exit 99; fi; wait $pid";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) && WEXITSTATUS(status) != 99 ? WEXITSTATUS(status) : -1;
    }
    // The environment of a run on the display: preferences and the instance
    // lock stay in the test's folder.
    std::string DisplayEnvironment(const std::string& displayName)
    {
        fs::create_directories(dir.Path() / "runtime");
        return "DISPLAY=" + displayName + " XDG_CONFIG_HOME='" + (dir.Path() / "config").string() +
               "' XDG_RUNTIME_DIR='" + (dir.Path() / "runtime").string() + "'";
    }
    // What the run that logged into log wrote on its standard output and error.
    std::string Output(const fs::path& log) { return ReadFileText(OutputPath(log)); }
    // A screenshot the sample's script asked for, beside the player.
    fs::path Screenshot(int frame) { return dir.Path() / ("sample-frame" + std::to_string(frame) + ".png"); }

    TempDir dir;
    fs::path player;
    bool started = false;

private:
    static fs::path OutputPath(const fs::path& log)
    {
        fs::path output = log;
        return output.replace_extension(".out");
    }
};

} // namespace sample_run
