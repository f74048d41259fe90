// The player on the sample's terrain scene, opened by the first scene's
// script: once through OpenGL and once on the null device with the frame
// stage record on, both draw the same stages with the same renderer draws
// frame by frame, and the scene's camera draws its terrain patches, grass and
// trees.
#include "gfx/opengl/GLApi.h"
#include "tools/sample/SamplePlayerRun.h"
#include "tools/sample/SampleScene.h"
#include "tools/sample/SampleTerrainScene.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace sample_run;

// Whole frames compared from each run before it is stopped.
constexpr int kRecordedFrames = 6;

class SampleTerrainRunTest : public SamplePlayerTest
{
protected:
    // A window-less run on the direct device in the mode given, recording its
    // frame stages until the record holds more frames than asked for (the
    // terrain scene has no script that ends the run), then stopped by
    // SIGTERM. Its exit code, -1 when it died.
    int Run(const std::string& name, const std::string& mode)
    {
        const std::string record = Record(name).string();
        const std::string command =
            std::string(kGLDebugEnvironmentVariable) + "=1 '" + player.string() + "' -no-window " + mode +
            " -force-gfx-direct -record-frame-stages '" + record + "' -screen-width " + std::to_string(kWidth) +
            " -screen-height " + std::to_string(kHeight) + " -logFile '" + Log(name).string() + "' >'" +
            Out(name).string() + "' 2>&1 & pid=$!; for i in $(seq 2400); do [ \"$(cat '" + record +
            "' 2>/dev/null | grep -c '^frame ')\" -gt " + std::to_string(kRecordedFrames) +
            " ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.05; done; kill -TERM $pid 2>/dev/null; "
            "wait $pid";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path Record(const std::string& name) { return dir.Path() / (name + "-stages.txt"); }
    fs::path Log(const std::string& name) { return dir.Path() / (name + ".log"); }
    fs::path Out(const std::string& name) { return dir.Path() / (name + ".out"); }
    std::string LogText(const std::string& name) { return ReadFileText(Log(name).string()); }
    // The record's lines of its first whole frames.
    std::vector<std::string> Frames(const std::string& name)
    {
        std::vector<std::string> lines;
        std::ifstream in(Record(name));
        int seen = 0;
        for (std::string line; std::getline(in, line);)
        {
            if (line.rfind("frame ", 0) == 0 && ++seen > kRecordedFrames)
                break;
            lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(SampleTerrainRunTest, TheNullDeviceDrawsTheTerrainSceneInTheSameStagesAsOpenGL)
{
    SampleSceneOptions scene;
    scene.terrainSecond = true;
    ASSERT_NO_FATAL_FAILURE(WriteSample(scene));
    ASSERT_EQ(Run("gl", "-force-glcore"), 0) << LogText("gl") << ReadFileText(Out("gl").string());
    ASSERT_EQ(Run("null", ""), 0) << LogText("null") << ReadFileText(Out("null").string());
    const std::string glLog = LogText("gl");
    EXPECT_NE(glLog.find("Renderer: llvmpipe"), std::string::npos) << glLog;
    EXPECT_NE(glLog.find("OpenSampleScene: opening scene 1 of 4"), std::string::npos) << glLog;
    std::istringstream lines(glLog);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find(kGLErrorLinePrefix), std::string::npos) << "a GL error in the terrain run: " << line;

    const std::vector<std::string> gl = Frames("gl");
    const std::vector<std::string> null = Frames("null");
    std::string text;
    for (const std::string& line : gl)
        text += line + "\n";
    // Once the scene is open its camera's opaque pass draws every tree as a
    // mesh, the terrain's patches and the grass.
    long most = 0;
    for (const std::string& line : gl)
        if (line.rfind("opaque pass: ", 0) == 0)
            most = std::max(most, std::stol(line.substr(13)));
    EXPECT_GT(most, long(kSampleTreeCount)) << text;
    ASSERT_EQ(null.size(), gl.size()) << text;
    for (size_t i = 0; i < gl.size(); ++i)
        ASSERT_EQ(null[i], gl[i]) << "the records part at line " << i + 1 << "\n" << text;
}

// With -open-terrain the first scene's script opens the terrain scene, the
// third in the build list, instead of the cubes, stays across the load, takes
// the terrain's screenshot at frame 30 and ends the run by itself.
TEST_F(SampleTerrainRunTest, TheOpenTerrainOptionOpensTheTerrainSceneAndEndsTheRun)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    const fs::path log = Log("open");
    ASSERT_EQ(RunPlayer("-no-window -force-glcore -open-terrain -quit-after-frames 32", log), 0)
        << ReadFileText(log.string()) << Output(log);
    const std::string text = ReadFileText(log.string());
    EXPECT_NE(text.find("OpenSampleScene: opening the terrain, scene 2 of 4, ending at frame 32"), std::string::npos)
        << text;
    EXPECT_NE(text.find("OpenSampleScene: 32 terrain frames, quitting"), std::string::npos) << text;
    EXPECT_EQ(text.find("TurnCubes: "), std::string::npos) << text;
    EXPECT_EQ(text.find("error line"), std::string::npos) << text;
    Picture picture;
    ASSERT_TRUE(picture.Load(dir.Path() / "terrain-frame30.png")) << text;
    ASSERT_EQ(picture.width, kWidth);
    // The terrain covers the picture's lower half: hardly any of it (the
    // hills' far edge at most) is the clear colour.
    const Rgb clear{int(kSampleClearColor[0] * 255.0f + 0.5f), int(kSampleClearColor[1] * 255.0f + 0.5f),
                    int(kSampleClearColor[2] * 255.0f + 0.5f)};
    int cleared = 0;
    for (int y = picture.height / 2; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            cleared += Near(picture.At(x, y), clear, 4) ? 1 : 0;
    EXPECT_LT(cleared, picture.width * picture.height / 200)
        << cleared << " clear-coloured pixels in the lower half of the terrain screenshot";
}

} // namespace
