#include "app/FeatureSettingsManager.h"
#include "lighting/integration/LightingDataFileNames.h"
#include "lighting/integration/LightingDataFiles.h"
#include "lighting/integration/IntegrationTexts.h"
#include "object/ManagerTable.h"
#include "platform/gl/GLWindowSystem.h"
#include "registration/RegisterAllTypes.h"
#include "support/TempDir.h"
#include "tools/sample/SampleProject.h"
#include "tools/sample/SampleLighting.h"
#include "tools/sample/SampleScene.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>

namespace
{

namespace fs = std::filesystem;

// A copy of the player in a folder of its own, with a sample project written
// where it looks first.
class SampleRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitObjectSystem();
        RegisterAllTypes();
        RegisterSampleModuleClasses();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        player = dir.Path() / "gannet";
        fs::copy_file(GANNET_PLAYER_EXECUTABLE, player);
        // The player ships with our generator library beside it.
        fs::copy_file(GANNET_GENERATOR_LIBRARY, player.parent_path() / "libgannet_generator.so");
        log = (dir.Path() / "run.log").string();
    }
    void TearDown() override { ShutdownObjectSystem(); }

    void Write(SampleVariant variant)
    {
        std::string error;
        ASSERT_TRUE(WriteSampleProject(SampleDataFolderFor(player.string()), GANNET_SCRIPT_RUNTIME_LIBRARY, variant,
                                       error))
            << error;
    }
    // Starts the player window-less; once its log shows frames running (or it
    // has ended), SIGTERM closes its hidden window.
    int RunAndStop()
    {
        const std::string command = "'" + player.string() + "' -no-window -logFile '" + log + "' >'" +
                                    (dir.Path() / "out.txt").string() +
                                    "' 2>&1 & pid=$!; for i in $(seq 600); do grep -q 'SIGTERM or SIGINT' '" + log +
                                    "' 2>/dev/null && break; kill -0 $pid 2>/dev/null || break; sleep 0.05; done; "
                                    "sleep 0.3; kill -TERM $pid 2>/dev/null; wait $pid";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() { return ReadFileText(log) + ReadFileText(dir.Path() / "out.txt"); }
    // The complete sample with its scripts, run until it quits; its log.
    std::string RunCompleteSample(const std::string& options = "")
    {
        std::string error;
        EXPECT_TRUE(WriteSampleProject(SampleDataFolderFor(player.string()), GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                       SampleVariant::Complete, error, GANNET_ENGINE_ASSEMBLY,
                                       GANNET_SAMPLE_SCRIPTS_ASSEMBLY))
            << error;
        EXPECT_EQ(RunUntilItQuits(options), 0) << Log();
        return ReadFileText(log);
    }
    // Starts the player window-less and waits until it ends by itself (at most
    // a minute, then SIGTERM); its exit code, -1 when it was stopped or died.
    int RunUntilItQuits(const std::string& options = "")
    {
        const std::string command = "'" + player.string() + "' -no-window " + options + " -logFile '" + log + "' >'" +
                                    (dir.Path() / "out.txt").string() +
                                    "' 2>&1 & pid=$!; for i in $(seq 1200); do kill -0 $pid 2>/dev/null || break; "
                                    "sleep 0.05; done; if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; "
                                    "exit 99; fi; wait $pid";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) && WEXITSTATUS(status) != 99 ? WEXITSTATUS(status) : -1;
    }

    TempDir dir;
    fs::path player;
    std::string log;
};

TEST_F(SampleRunTest, TheSampleProjectRunsAndStopsCleanly)
{
    Write(SampleVariant::Complete);
    EXPECT_EQ(RunAndStop(), 0) << Log();
    const std::string text = Log();
    EXPECT_NE(text.find("Renderer: Null Device"), std::string::npos) << text;
    EXPECT_NE(text.find("SIGTERM or SIGINT"), std::string::npos) << text;
    EXPECT_EQ(text.find("cannot be read"), std::string::npos) << text;
    EXPECT_NE(text.find("Unloading the scene entities"), std::string::npos) << text;
}

// A clean run of the sample logs only what a run always says. The log file
// does not mark a line's kind, so every line must be one of these: a line
// that is not (an error or warning about the sample, say) fails the test.
// A new informational line of every run belongs in this list.
TEST_F(SampleRunTest, TheSampleRunLogsNoErrorLine)
{
    Write(SampleVariant::Complete);
    ASSERT_EQ(RunAndStop(), 0) << Log();
    const char* const informational[] = {
        "Initialize engine version: ", "Requested graphics device: ", "Renderer: ", "Vendor: ", "Version: ",
        "Driver: ", "Unloading the scene entities took ", "Running without a window; ", "The first frame ran.",
        "Script search folder ", "Script configuration folder: ", "The script runtime started in ",
        // The precomputed lighting's worker pool, made with the scene's first data load.
        "Lighting: starting ", "Lighting: worker thread ",
        // Start-up says once what speech recognition lacks on this machine (a sound card, the models).
        "Speech recognition has no microphone to hear from: ", "Speech recognition is not available: ",
        // A window-less run says once that its dialogs go to standard error.
        "Dialogs are not shown on a desktop",
    };
    std::istringstream lines(ReadFileText(log));
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
    {
        if (line.empty())
            continue;
        ++count;
        bool known = false;
        for (const char* prefix : informational)
            known = known || line.rfind(prefix, 0) == 0;
        EXPECT_TRUE(known) << "unexpected line in the sample run's log: " << line;
    }
    EXPECT_GT(count, 0);
}

// The bundled sample's batch run on the null device: Mono, the engine
// assembly and the sample's scripts; the first scene opens the sample scene,
// whose script counts its frames and quits; the player shuts down on its own
// and exits 0.
TEST_F(SampleRunTest, TheSampleScriptCountsItsFramesAndQuitsThePlayer)
{
    const std::string text = RunCompleteSample();
    EXPECT_NE(text.find("OpenSampleScene: opening scene 1 of 4"), std::string::npos) << text;
    // The load-method table's static method ran once, for the first scene only.
    const size_t loaded = text.find("OpenSampleScene: the first scene is loaded");
    ASSERT_NE(loaded, std::string::npos) << text;
    EXPECT_EQ(text.find("OpenSampleScene: the first scene is loaded", loaded + 1), std::string::npos) << text;
    int frames = 0;
    for (size_t at = text.find("TurnCubes: frame "); at != std::string::npos; at = text.find("TurnCubes: frame ", at + 1))
        ++frames;
    EXPECT_EQ(frames, kSampleEndFrame) << text;
    const size_t quitting = text.find("frames, quitting");
    const size_t unloading = text.rfind("Unloading the scene entities");
    ASSERT_NE(quitting, std::string::npos) << text;
    EXPECT_NE(unloading, std::string::npos) << text;
    EXPECT_LT(quitting, unloading) << "the quit request comes before the shutdown\n" << text;
}

// The sample scene's precomputed lighting: the files of its one system and
// its one probe set lie under the scene's lighting folder, named as the
// lighting module opens them, and the batch run loads them and steps the
// runtime to its end without a lighting error. Without one of them the run
// says so: the clean run did read them.
TEST_F(SampleRunTest, TheSampleScenesLightingDataLoadsAndRunsWithoutALightingError)
{
    std::string text = RunCompleteSample();
    const fs::path lightingFolder = SampleLightingDataFolder(SampleDataFolderFor(player.string()),
                                                             NormalizeScenePath(kSampleSecondSceneName).c_str());
    const auto pathOf = [&](const Hash128& key, const char* extension, bool suffixed)
    {
        return lightingFolder / MakeLightingDataFileName(key, LightingDataFileExtension(extension, suffixed,
                                                                                        kRegisteredLightingDataVariant))
                                    .c_str();
    };
    const struct
    {
        Hash128 key;
        const char* extension;
        bool suffixed;
    } files[] = {{SampleLightingSystemKey(), kSystemInputExtension, true},
                 {SampleLightingSystemKey(), kRadiosityExtension, true},
                 {SampleLightingSystemKey(), kMaterialExtension, false},
                 {SampleLightingSystemKey(), kRawLightingBlobExtension, false},
                 {SampleLightingSystemKey(), kRuntimeObjectExtension, false},
                 {SampleLightingSystemKey(), kValueTableExtension, false},
                 {SampleLightingSystemKey(), kInstanceCubeMapExtension, false},
                 {SampleProbeSetKey(), kProbeSetExtension, true},
                 {SampleProbeSetKey(), kProbeRecordsExtension, false}};
    for (const auto& file : files)
        EXPECT_TRUE(fs::is_regular_file(pathOf(file.key, file.extension, file.suffixed))) << file.extension;
    int stored = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(lightingFolder))
        stored += entry.is_regular_file();
    EXPECT_EQ(9, stored) << "the system's six files, its instance's cube map and the probe set's two, nothing else";
    EXPECT_NE(text.find("Lighting: starting "), std::string::npos) << text;
    // The lighting says only that its workers started: through OpenGL the
    // ground's meta pass is captured and its input handed over without a
    // report. The null device draws nothing, so the one rebuild after the
    // load (once the runtime's first update has let it run) says at most
    // once that it cannot capture: a failed rebuild is not tried again every
    // frame.
    const auto expectLightingReports = [](const std::string& run, const char* device, int mostCaptureLines)
    {
        std::istringstream lines(run);
        std::string line;
        int capture = 0;
        while (std::getline(lines, line))
        {
            // The log's closing list repeats each error text once more.
            if (line.rfind("Error line, ", 0) == 0)
                continue;
            std::string lower = line;
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (line == integration_texts::kCaptureNeedsDevice)
                ++capture;
            else if (lower.find("lighting") != std::string::npos || lower.find("meta pass") != std::string::npos)
            {
                EXPECT_TRUE(line.rfind("Lighting: starting ", 0) == 0 || line.rfind("Lighting: worker thread ", 0) == 0)
                    << "a lighting message in the sample run on " << device << ": " << line;
            }
        }
        EXPECT_LE(capture, mostCaptureLines) << device;
    };
    expectLightingReports(text, "the null device", 1);
    const char* eglMissing = nullptr;
    if (IsEglAvailable(&eglMissing))
        expectLightingReports(RunCompleteSample("-force-glcore -force-gfx-direct"), "OpenGL", 0);

    fs::remove(pathOf(SampleProbeSetKey(), kProbeRecordsExtension, false));
    ASSERT_EQ(RunUntilItQuits(), 0) << Log();
    text = ReadFileText(log);
    EXPECT_NE(text.find("Could not open the lighting data file '" +
                        std::string(MakeLightingDataFileName(SampleProbeSetKey(), String(kProbeRecordsExtension))
                                        .c_str()) +
                        "'"),
              std::string::npos)
        << text;
}

// The animated cube's script drives its Animator in the batch run: after the
// screenshots it records, arms the trigger, sees the trigger lead to the
// second state, and replays the recording's start, still in the first state.
TEST_F(SampleRunTest, TheSampleScriptArmsTheAnimatorsTriggerAndReplaysWhatItRecorded)
{
    const std::string text = RunCompleteSample();
    const size_t started = text.find("DriveAnimator: the Animator starts in Out");
    const size_t armed = text.find("DriveAnimator: armed Jump at frame 40");
    const size_t led = text.find("DriveAnimator: Jump leads to Back");
    const size_t replayed = text.find("DriveAnimator: recorded a span, replayed from its start in Out");
    for (size_t at : {started, armed, led, replayed})
        ASSERT_NE(at, std::string::npos) << text;
    EXPECT_LT(started, armed);
    EXPECT_LT(armed, led);
    EXPECT_LT(led, replayed);
}

// The sample scene's navigation floor: the managed script sends the three
// agents from south of the wall to goals beyond it, which they can reach
// only through the doorway; each stands within its stopping distance of its
// goal well before the run's 240 frames (four seconds) are over.
TEST_F(SampleRunTest, TheSampleAgentsWalkThroughTheDoorwayToTheirGoals)
{
    const std::string text = RunCompleteSample("-quit-after-frames 240");
    for (int i = 0; i < 3; ++i)
    {
        const std::string agent = "WalkAgents: agent " + std::to_string(i);
        const size_t sent = text.find(agent + " heads for its goal");
        const size_t arrived = text.find(agent + " arrived at frame ");
        ASSERT_NE(sent, std::string::npos) << text;
        ASSERT_NE(arrived, std::string::npos) << text;
        EXPECT_LT(sent, arrived) << text;
    }
    EXPECT_NE(text.find("WalkAgents: all 3 agents arrived"), std::string::npos) << text;
    EXPECT_EQ(text.find("missing"), std::string::npos) << text;
}

// A 32-bit float WAV as the capture output writes it: the rate, the
// channels and the interleaved samples; empty when it is not one.
struct FloatWav
{
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;

    bool Load(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto u16 = [&](size_t at) { return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8; };
        auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
        if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || u16(20) != 3 || u16(34) != 32 ||
            std::memcmp(bytes.data() + 36, "data", 4) != 0 || 44 + size_t(u32(40)) > bytes.size())
            return false;
        channels = int(u16(22));
        rate = int(u32(24));
        samples.resize(u32(40) / 4);
        std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 4);
        return channels > 0;
    }
    size_t Frames() const { return samples.size() / size_t(channels); }
    float At(size_t frame, int channel) const { return samples[frame * size_t(channels) + size_t(channel)]; }
};

// The sample's speaker loops its tone beside the camera, which hears it: a
// run on the capture output writes the mix, which is the tone, scaled by the
// distance's roll-off and panned wholly to the right, from its first sample.
TEST_F(SampleRunTest, TheSampleSpeakerIsHeardOnTheRight)
{
    std::string error;
    ASSERT_TRUE(WriteSampleProject(SampleDataFolderFor(player.string()), GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                   SampleVariant::Complete, error, GANNET_ENGINE_ASSEMBLY,
                                   GANNET_SAMPLE_SCRIPTS_ASSEMBLY))
        << error;
    const fs::path capture = dir.Path() / "mix.wav";
    ASSERT_EQ(RunUntilItQuits("-audio-capture '" + capture.string() + "'"), 0) << Log();
    FloatWav mix;
    ASSERT_TRUE(mix.Load(capture)) << "no capture file";
    ASSERT_EQ(mix.channels, 2);
    EXPECT_EQ(mix.rate, kSampleToneRate);
    size_t first = 0;
    while (first < mix.Frames() && mix.At(first, 0) == 0.0f && mix.At(first, 1) == 0.0f)
        ++first;
    // The tone starts at a zero crossing: its first heard frame is its second.
    ASSERT_GT(first, 0u);
    --first;
    const size_t compared = 4 * size_t(kSampleTonePeriod);
    ASSERT_GE(mix.Frames(), first + compared) << "the tone is heard too late or not at all";
    // The gain of the roll-off: the largest right sample over the tone's
    // largest value, then every frame against the scaled tone.
    float peak = 0.0f;
    for (size_t k = 0; k < compared; ++k)
        peak = std::max(peak, std::fabs(mix.At(first + k, 1)));
    const float gain = peak * 32768.0f / float(kSampleToneAmplitude);
    EXPECT_NEAR(gain, 1.0f / kSampleSpeakerOffset, 0.02f) << "logarithmic roll-off from a minimum distance of 1";
    for (size_t k = 0; k < compared; ++k)
    {
        const float expected = gain * float(SampleToneValue(int(k))) / 32768.0f;
        ASSERT_NEAR(mix.At(first + k, 1), expected, 0.01f * peak + 1e-6f) << "frame " << k;
        ASSERT_NEAR(mix.At(first + k, 0), 0.0f, 0.01f * peak + 1e-6f) << "frame " << k << " on the left";
    }
}

TEST_F(SampleRunTest, AMissingRequiredPieceIsFatal)
{
    const struct
    {
        SampleVariant variant;
        const char* what;
    } cases[] = {
        {SampleVariant::NoPreloadList, "no preload list"},
        {SampleVariant::NoScriptLoadMethodTable, "no script load-method table"},
        {SampleVariant::BrokenScriptRuntime, "a script runtime that does not load"},
    };
    for (const auto& c : cases)
    {
        Write(c.variant);
        EXPECT_EQ(RunAndStop(), 1) << c.what << "\n" << Log();
        Write(SampleVariant::Complete);
    }
}

} // namespace
