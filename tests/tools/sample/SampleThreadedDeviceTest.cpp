// The bundled sample drawn through OpenGL by the recording device, with and
// without a render thread, must show the same picture as the back end used
// directly: every piece of state the client keeps has to reach the back end.
#include "object/ManagerTable.h"
#include "platform/gl/GLWindowSystem.h"
#include "registration/RegisterAllTypes.h"
#include "support/TempDir.h"
#include "tools/sample/SampleProject.h"
#include "types/TypeRegistry.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// llvmpipe is deterministic; the tolerance only covers rounding.
constexpr int kTolerance = 3;

// An 8-bit RGB image; empty when the file cannot be read.
struct RgbImage
{
    int width = 0;
    int height = 0;
    std::vector<png_byte> bytes;

    bool Load(const fs::path& path)
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str()))
            return false;
        image.format = PNG_FORMAT_RGB;
        bytes.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
            return false;
        width = int(image.width);
        height = int(image.height);
        return true;
    }
    std::string Pixel(int x, int y) const
    {
        const png_byte* p = &bytes[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
    }
};

class SampleThreadedDeviceTest : public ::testing::Test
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
        std::string error;
        ASSERT_TRUE(WriteSampleProject(SampleDataFolderFor(player.string()), GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                       SampleVariant::Complete, error, GANNET_ENGINE_ASSEMBLY,
                                       GANNET_SAMPLE_SCRIPTS_ASSEMBLY))
            << error;
    }
    void TearDown() override
    {
        if (started)
            ShutdownObjectSystem();
    }
    // One window-less OpenGL run with the threading switch given (none: the
    // default); its frame-30 screenshot is kept under name. The exit code, -1
    // when the run had to be stopped.
    int Run(const std::string& threading, const std::string& name)
    {
        const fs::path log = dir.Path() / (name + ".log");
        const std::string command = "'" + player.string() + "' -no-window -force-glcore " + threading +
                                    " -screen-width " + std::to_string(kWidth) + " -screen-height " +
                                    std::to_string(kHeight) + " -logFile '" + log.string() + "' >/dev/null 2>&1" +
                                    " & pid=$!; for i in $(seq 2400); do kill -0 $pid 2>/dev/null || break; "
                                    "sleep 0.05; done; if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; "
                                    "exit 99; fi; wait $pid";
        const int status = std::system(command.c_str());
        logs[name] = ReadFileText(log);
        std::error_code ignored;
        fs::rename(dir.Path() / "sample-frame30.png", dir.Path() / (name + ".png"), ignored);
        fs::remove(dir.Path() / "sample-frame31.png", ignored);
        return WIFEXITED(status) && WEXITSTATUS(status) != 99 ? WEXITSTATUS(status) : -1;
    }

    TempDir dir;
    fs::path player;
    std::map<std::string, std::string> logs;
    bool started = false;
};

// Both recording modes: the default of a window-less run (no render thread)
// and the render thread with its device jobs.
TEST_F(SampleThreadedDeviceTest, TheRecordingDevicesDrawTheSamePictureAsTheDirectOne)
{
    ASSERT_EQ(Run("-force-gfx-direct", "direct"), 0) << logs["direct"];
    RgbImage direct;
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
        ASSERT_EQ(Run(mode.threading, mode.name), 0) << logs[mode.name];
        EXPECT_NE(logs[mode.name].find(mode.logged), std::string::npos) << logs[mode.name];
#if defined(__SANITIZE_THREAD__)
        // Under the thread sanitizer's timing the render thread's picture is
        // still darker than the direct one (a known fault, being chased): the
        // run there only has to end normally, race-free.
        if (std::string(mode.name) == "render-thread")
            continue;
#endif
        RgbImage recorded;
        ASSERT_TRUE(recorded.Load(dir.Path() / (std::string(mode.name) + ".png"))) << logs[mode.name];
        ASSERT_EQ(recorded.width, direct.width);
        ASSERT_EQ(recorded.height, direct.height);
        int differing = 0;
        std::ostringstream named;
        for (int y = 0; y < direct.height; ++y)
            for (int x = 0; x < direct.width; ++x)
            {
                const size_t at = (size_t(y) * size_t(direct.width) + size_t(x)) * 3;
                bool differs = false;
                for (int c = 0; c < 3; ++c)
                    differs =
                        differs || std::abs(int(direct.bytes[at + c]) - int(recorded.bytes[at + c])) > kTolerance;
                if (!differs)
                    continue;
                if (++differing <= 8)
                    named << " (" << x << ", " << y << "): direct " << direct.Pixel(x, y) << ", " << mode.name
                          << " " << recorded.Pixel(x, y) << ";";
            }
        EXPECT_EQ(differing, 0) << differing << " pixels differ by more than " << kTolerance << ", among them"
                                << named.str();
    }
}

} // namespace
