// The player on the sample with the null device, asked to log its lighting
// instances: the sample's instance (named by its lighting system) is made,
// its cube map solved from the system's result during the run and all its
// faces' texels lit when the scene's data goes, and the run logs no error
// line of its own.
#include "tools/sample/SampleLightingInstance.h"
#include "tools/sample/SamplePlayerRun.h"

#include <sstream>
#include <string>

namespace
{

using namespace sample_run;

class SampleLightingInstancePlayerTest : public SamplePlayerTest
{
};

TEST_F(SampleLightingInstancePlayerTest, TheSamplesInstanceIsSolvedAndItsFacesAreLit)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    const fs::path log = dir.Path() / "run.log";
    ASSERT_EQ(RunPlayer("-no-window -log-lighting-instances", log), 0) << ReadFileText(log) << Output(log);
    const std::string text = ReadFileText(log);
    EXPECT_TRUE(HoldsOnlyTheNullDevicesCaptureLine(text));
    const std::string prefix = "Lighting instance " + SampleLightingInstanceId().ToText() + ": ";
    const size_t at = text.find(prefix);
    ASSERT_NE(std::string::npos, at) << text;
    std::istringstream fields(text.substr(at + prefix.size()));
    long long solves = 0, steps = 0, lit = 0, texels = 0;
    std::string word;
    fields >> solves >> word >> word >> word >> steps >> word >> lit >> word >> texels;
    ASSERT_FALSE(fields.fail()) << text.substr(at, 120);
    // Solved once it was added and again while the system's result changed,
    // never more than once a step.
    EXPECT_GE(solves, 1);
    EXPECT_LE(solves, steps);
    EXPECT_EQ(6 * kSampleInstanceFaceSize * kSampleInstanceFaceSize, texels);
    EXPECT_EQ(texels, lit) << text.substr(at, 120);
}

} // namespace
