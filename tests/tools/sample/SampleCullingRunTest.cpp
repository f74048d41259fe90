// The player on the sample's occlusion-culling scene, opened by the first
// scene's script with -open-culling: through OpenGL the boxes behind the wall
// are culled by the scene's visibility data while the gate is shut (none of
// their pixels in the picture) and drawn once the script opens it, and the
// null device's run culls and draws the same, frame by frame. The scene's
// data reads the same in the other byte order.
#include "culling/runtime/VisibilityData.h"
#include "gfx/opengl/GLApi.h"
#include "tools/sample/SampleCullingScene.h"
#include "tools/sample/SamplePlayerRun.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace sample_run;

TEST(SampleCullingDataTest, TheOtherByteOrderReadsTheSame)
{
    const std::vector<uint8_t> native = SampleCullingVisibilityData(false);
    const std::vector<uint8_t> swapped = SampleCullingVisibilityData(true);
    ASSERT_EQ(native.size(), swapped.size());
    ASSERT_NE(native, swapped);
    VisibilityData* a = LoadVisibilityData(native.data(), uint32_t(native.size()));
    VisibilityData* b = LoadVisibilityData(swapped.data(), uint32_t(swapped.size()));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetVisibilityDataSize(a), uint32_t(native.size()));
    ASSERT_EQ(GetVisibilityDataSize(a), GetVisibilityDataSize(b));
    EXPECT_EQ(std::memcmp(a, b, GetVisibilityDataSize(a)), 0) << "both read into the same block";
    // Every box and wall piece is an object of the data, numbered as the
    // scene's static renderers; the one gate follows them.
    EXPECT_EQ(GetVisibilityObjectCount(a), 5 + kSampleCullingHiddenCount);
    for (int32_t i = 0; i < GetVisibilityObjectCount(a); ++i)
        EXPECT_EQ(GetVisibilityObjectUserId(b, i), i);
    EXPECT_EQ(GetVisibilityGateCount(b), 1);
    VisibilityData::Release(a, nullptr);
    VisibilityData::Release(b, nullptr);
}

class SampleCullingRunTest : public SamplePlayerTest
{
protected:
    // A window-less run of the culling scene to its end, recording its frame
    // stages; its exit code.
    int Run(const std::string& name, const std::string& mode)
    {
        return RunPlayer("-no-window " + mode + " -force-gfx-direct -open-culling -record-frame-stages '" +
                             Record(name).string() + "'",
                         Log(name), std::string(kGLDebugEnvironmentVariable) + "=1");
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
    // Per recorded frame, its "occlusion culled" count (-1 for none), which
    // follows the line of the camera it culled for.
    static std::vector<int> CulledPerFrame(const std::vector<std::string>& lines)
    {
        std::vector<int> culled;
        const std::string prefix = "occlusion culled: ";
        for (size_t i = 0; i < lines.size(); ++i)
        {
            if (lines[i].rfind("frame ", 0) == 0)
                culled.push_back(-1);
            else if (lines[i].rfind(prefix, 0) == 0 && !culled.empty())
            {
                EXPECT_TRUE(i > 0 && lines[i - 1].rfind("camera: ", 0) == 0) << "line " << i + 1;
                culled.back() = std::stoi(lines[i].substr(prefix.size()));
            }
        }
        return culled;
    }
    // Pixels of the hidden boxes' colour in the screenshot.
    static int HiddenPixels(const Picture& picture)
    {
        const Rgb hidden{kSampleCullingHiddenColor[0], kSampleCullingHiddenColor[1], kSampleCullingHiddenColor[2]};
        int n = 0;
        for (const Rgb& p : picture.pixels)
            n += Near(p, hidden, 8) ? 1 : 0;
        return n;
    }
};

TEST_F(SampleCullingRunTest, TheBoxesBehindTheWallAreCulledWhileTheGateIsShutAndDrawnOnceItOpens)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    ASSERT_EQ(Run("gl", "-force-glcore"), 0) << LogText("gl") << Output(Log("gl"));
    const std::string gl = LogText("gl");
    EXPECT_NE(gl.find("Renderer: llvmpipe"), std::string::npos) << gl;
    EXPECT_NE(gl.find("OpenSampleScene: opening the culling scene, scene 3 of 4"), std::string::npos) << gl;
    EXPECT_NE(gl.find("OpenCullingGate: the gate is open at frame " + std::to_string(kSampleCullingOpenFrame)),
              std::string::npos)
        << gl;
    EXPECT_NE(gl.find("OpenCullingGate: " + std::to_string(kSampleCullingEndFrame) + " frames, quitting"),
              std::string::npos)
        << gl;
    EXPECT_NE(gl.find("Occlusion culling: "), std::string::npos) << "the run's line on what the data culled\n" << gl;
    EXPECT_TRUE(HoldsNoErrorLine(gl));
    EXPECT_EQ(gl.find(kGLErrorLinePrefix), std::string::npos) << gl;

    // The culling scene's frames: the shut gate hides all three boxes, the
    // open one lets the camera see one of them through it; the first
    // scene's frames before have no visibility data.
    const std::vector<std::string> lines = Lines("gl");
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    int shutFrames = 0, openFrames = 0;
    for (int culled : CulledPerFrame(lines))
    {
        if (culled == kSampleCullingHiddenCount)
        {
            EXPECT_EQ(openFrames, 0) << "the gate shut again\n" << text;
            ++shutFrames;
        }
        else if (culled == kSampleCullingHiddenCount - 1)
            ++openFrames;
        else
            EXPECT_TRUE(culled == -1 && shutFrames == 0) << culled << "\n" << text;
    }
    EXPECT_GE(shutFrames, kSampleCullingOpenFrame - 2) << text;
    EXPECT_GE(openFrames, kSampleCullingEndFrame - kSampleCullingOpenFrame - 2) << text;

    Picture shut, open;
    ASSERT_TRUE(shut.Load(dir.Path() / ("culling-frame" + std::to_string(kSampleCullingShutFrame) + ".png"))) << gl;
    ASSERT_TRUE(open.Load(dir.Path() / ("culling-frame" + std::to_string(kSampleCullingOpenShotFrame) + ".png")))
        << gl;
    ASSERT_EQ(shut.width, kWidth);
    const Rgb door{kSampleCullingDoorColor[0], kSampleCullingDoorColor[1], kSampleCullingDoorColor[2]};
    const Rgb hidden{kSampleCullingHiddenColor[0], kSampleCullingHiddenColor[1], kSampleCullingHiddenColor[2]};
    EXPECT_EQ(HiddenPixels(shut), 0);
    EXPECT_TRUE(Near(shut.At(kWidth / 2, kHeight / 2), door, 8)) << Text(shut.At(kWidth / 2, kHeight / 2));
    EXPECT_GT(HiddenPixels(open), 100) << "the box behind the open gate";
    EXPECT_TRUE(Near(open.At(kWidth / 2, kHeight / 2), hidden, 8)) << Text(open.At(kWidth / 2, kHeight / 2));

    // The null device culls and draws the same, stage by stage.
    ASSERT_EQ(Run("null", ""), 0) << LogText("null") << Output(Log("null"));
    const std::vector<std::string> null = Lines("null");
    ASSERT_EQ(null.size(), lines.size()) << text;
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(null[i], lines[i]) << "the records part at line " << i + 1 << "\n" << text;
    EXPECT_NE(LogText("null").find("Occlusion culling: "), std::string::npos) << LogText("null");
}

} // namespace
