// The bundled sample run once through OpenGL and once on the null device with
// the frame stage record on: both runs draw the same frames and the same
// stages (cameras, shadow maps, opaque passes) in the same order, each with
// the same number of renderer draws, so the two back ends cannot drift apart
// unnoticed.
#include "tools/sample/SamplePlayerRun.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace sample_run;

class SampleDrawSequenceTest : public SamplePlayerTest
{
protected:
    // A window-less run on the direct device in the mode given, recording its
    // frame stages; its exit code, -1 when it was stopped.
    int Run(const std::string& name, const std::string& mode)
    {
        return RunPlayer("-no-window " + mode + " -force-gfx-direct -record-frame-stages '" + Record(name).string() +
                             "'",
                         Log(name));
    }
    fs::path Record(const std::string& name) { return dir.Path() / (name + "-stages.txt"); }
    fs::path Log(const std::string& name) { return dir.Path() / (name + ".log"); }
    std::string LogText(const std::string& name) { return ReadFileText(Log(name).string()); }
    std::vector<std::string> Lines(const std::string& name)
    {
        std::vector<std::string> lines;
        std::ifstream in(Record(name));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

size_t Count(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// The draws on the first line that starts with the stage's name ("shadow
// map: 9 draws"), -1 when there is none or it carries no count.
long FirstDraws(const std::vector<std::string>& lines, const std::string& stage)
{
    for (const std::string& line : lines)
        if (line.rfind(stage + ": ", 0) == 0)
        {
            const std::string rest = line.substr(stage.size() + 2);
            const size_t end = rest.find(" draws");
            return end == std::string::npos || end == 0 ? -1 : std::stol(rest.substr(0, end));
        }
    return -1;
}

TEST_F(SampleDrawSequenceTest, TheNullDeviceDrawsTheSameStagesAsOpenGL)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    ASSERT_EQ(Run("gl", "-force-glcore"), 0) << LogText("gl") << Output(Log("gl"));
    ASSERT_EQ(Run("null", ""), 0) << LogText("null") << Output(Log("null"));
    EXPECT_NE(LogText("gl").find("Renderer: llvmpipe"), std::string::npos) << LogText("gl");
    const std::string ended = "TurnCubes: " + std::to_string(kSampleEndFrame) + " frames, quitting";
    EXPECT_NE(LogText("null").find(ended), std::string::npos) << LogText("null");

    const std::vector<std::string> gl = Lines("gl");
    const std::vector<std::string> null = Lines("null");
    // Both records hold real drawing, not two empty files that agree: every
    // cube casts into the shadow map, the opaque pass draws the cubes, the
    // ground, the probe-lit cube, both kinds of particles, the agents' bodies
    // and the wall's two pieces, and the camera's count is its stages'. The
    // grid's cubes, the animated one, the clip player's and the generated one;
    // the skinned column, the probe-lit cube, the agents and the wall cast no
    // shadow. The particle
    // renderer's empty trail slot is one item more, taken by the default
    // material (it has no trail to draw).
    const long cubes = SampleSceneOptions().cubeCount + 3;
    const long navigation = 3 + 2;
    EXPECT_GE(Count(gl, "frame "), size_t(kSampleEndFrame));
    EXPECT_EQ(FirstDraws(gl, "shadow map"), cubes);
    EXPECT_EQ(FirstDraws(gl, "opaque pass"), cubes + navigation + 6);
    EXPECT_EQ(FirstDraws(gl, "camera"), 2 * cubes + navigation + 6);
    // The null device makes its shadow maps as a real device does.
    EXPECT_EQ(LogText("null").find("is not supported by the device"), std::string::npos) << LogText("null");
    EXPECT_EQ(Count(null, "frame "), Count(gl, "frame "));
    ASSERT_EQ(null.size(), gl.size());
    for (size_t i = 0; i < gl.size(); ++i)
        ASSERT_EQ(null[i], gl[i]) << "the records part at line " << i + 1;

}

} // namespace
