// The sample's precomputed lighting as the player solves it, seen in its
// first screenshot through OpenGL on llvmpipe: the ground's realtime
// lightmap holds the light its own captured colour reflects, and the sun's
// light is shadowed where the stored visibility puts a cube between the sun
// and the ground. The ground's pixels are its albedo times (the sun, a
// constant 0.2 and a quarter of its lightmap), so a run without the lighting
// data tells, channel by channel, how much the lightmap adds.
#include "tools/sample/SamplePictureRegions.h"
#include "tools/sample/SamplePlayerRun.h"
#include "tools/sample/SampleScene.h"

#include <algorithm>
#include <array>
#include <string>

namespace sample_baked_lighting_run
{
using namespace sample_run;

class SampleBakedLightingRunTest : public SamplePlayerTest
{
protected:
    int Run() { return RunPlayer("-no-window -force-glcore -force-gfx-direct", LogPath()); }
    fs::path LogPath() const { return dir.Path() / "run.log"; }
    std::string Everything() { return ReadFileText(LogPath()) + Output(LogPath()); }

    // The first screenshot of a run of the sample as asked, with its
    // lighting data or without.
    void Shoot(const SampleSceneOptions& scene, bool withLightingData, Picture& picture)
    {
        ASSERT_NO_FATAL_FAILURE(WriteSample(scene));
        if (!withLightingData)
            RemoveSampleLightingData(player);
        ASSERT_EQ(Run(), 0) << Everything();
        if (withLightingData)
        {
            EXPECT_TRUE(HoldsNoErrorLine(ReadFileText(LogPath())));
        }
        ASSERT_TRUE(picture.Load(Screenshot(kSampleScreenshotFrames[0])));
    }
};

// What the lightmap adds to each channel over a square of pixels, as a share
// of what the ground shows there without it: sum(with - without) / sum(without).
std::array<double, 3> LightmapGain(const Picture& with, const Picture& without, int cx, int cy, int half)
{
    std::array<double, 3> added{}, base{};
    for (int y = cy - half; y <= cy + half; ++y)
        for (int x = cx - half; x <= cx + half; ++x)
        {
            const Rgb a = with.At(x, y), b = without.At(x, y);
            added[0] += a.r - b.r, added[1] += a.g - b.g, added[2] += a.b - b.b;
            base[0] += b.r, base[1] += b.g, base[2] += b.b;
        }
    return {added[0] / std::max(base[0], 1.0), added[1] / std::max(base[1], 1.0),
            added[2] / std::max(base[2], 1.0)};
}

// A red ground: its lightmap is the sun's light reflected off red, so it adds
// far less to green and blue than to red (a neutral white one would add to
// each channel about alike, the sun being near white).
TEST_F(SampleBakedLightingRunTest, TheGroundsLightmapTakesTheColourOfItsCapturedAlbedo)
{
    SampleSceneOptions red;
    const float tint[3] = {0.9f, 0.45f, 0.3f};
    std::copy(std::begin(tint), std::end(tint), red.groundTint);
    Picture lit, unlit;
    ASSERT_NO_FATAL_FAILURE(Shoot(red, true, lit));
    ASSERT_NO_FATAL_FAILURE(Shoot(red, false, unlit));
    // Open ground near the camera.
    const std::array<double, 3> gain = LightmapGain(lit, unlit, 150, 190, 3);
    const std::string seen = "the lightmap adds " + std::to_string(gain[0]) + ", " + std::to_string(gain[1]) +
                             ", " + std::to_string(gain[2]) + " of red, green and blue; (150, 190) is " +
                             Text(lit.At(150, 190)) + " with it, " + Text(unlit.At(150, 190)) + " without";
    ASSERT_GT(gain[0], 0.05) << seen;
    EXPECT_LT(gain[1], 0.5 * gain[0]) << seen;
    EXPECT_GT(gain[1], 0.0) << seen;
    EXPECT_LT(gain[2], gain[1]) << seen;
}
// What the lightmap adds over a square of pixels round a ground point, red,
// green and blue summed.
int AddedLight(const Picture& with, const Picture& without, const Pixel& at, int half)
{
    int added = 0;
    for (int y = at.y - half; y <= at.y + half; ++y)
        for (int x = at.x - half; x <= at.x + half; ++x)
            added += with.At(x, y).Sum() - without.At(x, y).Sum();
    return added;
}

// Ground just behind the front middle cube (seen past its left side, under
// it, as it floats half a unit up) takes almost none of the sun's
// precomputed light, open ground in front of it all of it: the sun stands in
// front of the cubes, to the right.
TEST_F(SampleBakedLightingRunTest, TheSunsPrecomputedLightIsDarkerBehindACubeThanInFrontOfIt)
{
    Picture lit, unlit;
    ASSERT_NO_FATAL_FAILURE(Shoot(SampleSceneOptions(), true, lit));
    ASSERT_NO_FATAL_FAILURE(Shoot(SampleSceneOptions(), false, unlit));
    const Pixel behind = ProjectThroughSampleCamera(-0.85f, 0.0f, -1.5f);
    const Pixel front = ProjectThroughSampleCamera(-0.5f, 0.0f, -3.5f);
    for (const Pixel& spot : {behind, front})
    {
        const Rgb ground = unlit.At(spot.x, spot.y);
        ASSERT_TRUE(ground.g >= ground.r)
            << "(" << spot.x << ", " << spot.y << ") shows " << Text(ground) << ", not the ground";
    }
    const int added[2] = {AddedLight(lit, unlit, behind, 1), AddedLight(lit, unlit, front, 1)};
    EXPECT_GT(added[1], 9 * 3 * 5) << "in front of the cube the lightmap adds " << added[1]
                                   << " over nine pixels";
    EXPECT_LT(added[0] * 4, added[1])
        << "behind the cube (" << behind.x << ", " << behind.y << ") the lightmap adds " << added[0]
        << ", in front of it (" << front.x << ", " << front.y << ") " << added[1];
}
} // namespace sample_baked_lighting_run
