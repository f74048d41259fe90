#pragma once

// What the back ends' sample tests compare beyond the whole picture: a
// rectangle of the frame pixel by pixel against OpenGL's, the terrain
// scene's parts (its trees, its grass and the ground), found by their colours
// in OpenGL's picture, in the other device's, the navigation floor's agents
// and wall where the run's log puts them, and what the precomputed lighting
// adds to the sample's picture.
#include "app/FeatureSettingsManager.h"
#include "tools/sample/SampleLighting.h"
#include "tools/sample/SamplePlayerRun.h"
#include "tools/sample/SampleScene.h"
#include "tools/sample/SampleTerrainScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace sample_run
{

// Where the sample's navigation script logged its three agents at a
// screenshot frame ("WalkAgents: agent 1 at frame 30 position x y z"); false
// when an agent's line is missing.
inline bool LoggedSampleAgents(const std::string& log, int frame, float (&at)[3][3])
{
    for (int i = 0; i < 3; ++i)
    {
        const std::string prefix =
            "WalkAgents: agent " + std::to_string(i) + " at frame " + std::to_string(frame) + " position ";
        const size_t found = log.find(prefix);
        if (found == std::string::npos)
            return false;
        std::istringstream fields(log.substr(found + prefix.size()));
        fields >> at[i][0] >> at[i][1] >> at[i][2];
        if (fields.fail())
            return false;
    }
    return true;
}

// The rectangle {left, top, right, bottom} the body of an agent standing at
// the point covers, widened by margin pixels on every side.
inline void SampleAgentBodyArea(const float (&at)[3], int margin, int (&area)[4])
{
    area[0] = area[1] = 1 << 30;
    area[2] = area[3] = -(1 << 30);
    for (int corner = 0; corner < 8; ++corner)
    {
        const Pixel p = ProjectThroughSampleCamera(
            at[0] + ((corner & 1) ? 0.5f : -0.5f) * kSampleAgentBodySize[0],
            at[1] + ((corner & 2) ? kSampleAgentBodySize[1] : 0.0f),
            at[2] + ((corner & 4) ? 0.5f : -0.5f) * kSampleAgentBodySize[2]);
        area[0] = std::min(area[0], p.x - margin);
        area[1] = std::min(area[1], p.y - margin);
        area[2] = std::max(area[2], p.x + margin);
        area[3] = std::max(area[3], p.y + margin);
    }
}

// The pixel lies within a few pixels of an agent's body where either log put
// it at the frame: the agents walk by each run's own clock, so two runs'
// bodies stand apart by as much as their frame times differ.
inline bool NearLoggedSampleAgent(const float (&first)[3][3], const float (&second)[3][3], int x, int y)
{
    for (const float(*agents)[3] : {first, second})
        for (int i = 0; i < 3; ++i)
        {
            int area[4];
            SampleAgentBodyArea(agents[i], 2, area);
            if (x >= area[0] && x <= area[2] && y >= area[1] && y <= area[3])
                return true;
        }
    return false;
}

// The agents' colour under any light: red well above green and blue (the
// cubes' orange has far more green).
inline bool AgentColoured(const Rgb& p)
{
    return p.r > 40 && p.r > 2 * p.g && p.r > 2 * p.b;
}

// The wall's light grey under any light: the channels close together, far
// from the clear colour's blue.
inline bool WallColoured(const Rgb& p)
{
    return p.Sum() > 150 && std::abs(p.r - p.g) <= 16 && std::abs(p.b - p.r) <= 24;
}

// The navigation floor in a screenshot of the frame: each agent's body,
// where the run's log put the agent, shows the agents' colour; the wall's
// front shows the wall's grey on both sides of the doorway; and between them,
// above the bodies' height and below the wall's top, the doorway lets the
// clear colour (or an agent beyond it) through.
inline void ExpectSampleNavigationDrawn(const Picture& picture, const std::string& log, int frame, const char* device)
{
    SCOPED_TRACE(std::string("the navigation floor through ") + device + " at frame " + std::to_string(frame));
    float agents[3][3] = {};
    ASSERT_TRUE(LoggedSampleAgents(log, frame, agents)) << log;
    for (int i = 0; i < 3; ++i)
    {
        const Pixel centre = ProjectThroughSampleCamera(agents[i][0], agents[i][1] + 0.5f * kSampleAgentBodySize[1],
                                                        agents[i][2]);
        ASSERT_TRUE(centre.x >= 1 && centre.y >= 1 && centre.x < picture.width - 1 && centre.y < picture.height - 1)
            << "agent " << i << " at (" << agents[i][0] << ", " << agents[i][2] << ") stands outside the picture";
        int red = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                red += AgentColoured(picture.At(centre.x + dx, centre.y + dy)) ? 1 : 0;
        EXPECT_GE(red, 7) << "agent " << i << " at (" << agents[i][0] << ", " << agents[i][2] << "): " << red
                          << " of the 9 pixels around (" << centre.x << ", " << centre.y
                          << ") are its body's colour, the centre is " << Text(picture.At(centre.x, centre.y));
    }
    const float height = 0.5f * kSampleNavigationWallHeight;
    const float front = kSampleNavigationWallZ[0];
    const struct
    {
        float x;
        const char* what;
    } pieces[] = {{0.5f * kSampleNavigationDoorX[0], "the wall west of the doorway"},
                  {kSampleNavigationDoorX[1] + 2.0f, "the wall east of the doorway"}};
    for (const auto& piece : pieces)
    {
        const Pixel at = ProjectThroughSampleCamera(piece.x, height, front);
        EXPECT_TRUE(WallColoured(picture.At(at.x, at.y)))
            << piece.what << " (" << at.x << ", " << at.y << ") is " << Text(picture.At(at.x, at.y));
    }
    const Rgb clear{int(kSampleClearColor[0] * 255.0f + 0.5f), int(kSampleClearColor[1] * 255.0f + 0.5f),
                    int(kSampleClearColor[2] * 255.0f + 0.5f)};
    const Pixel door = ProjectThroughSampleCamera(0.5f * (kSampleNavigationDoorX[0] + kSampleNavigationDoorX[1]),
                                                  0.5f * (kSampleAgentBodySize[1] + kSampleNavigationWallHeight), front);
    const Rgb gap = picture.At(door.x, door.y);
    EXPECT_TRUE(Near(gap, clear, 6) || AgentColoured(gap)) << "the doorway (" << door.x << ", " << door.y << ") is "
                                                            << Text(gap);
}

// The pixels of the rectangle {left, top, right, bottom} (inclusive, from the
// top left) whose colours lie more than tolerance apart in any channel.
inline int PixelsApart(const Picture& a, const Picture& b, const int (&area)[4], int tolerance)
{
    int apart = 0;
    for (int y = area[1]; y <= area[3]; ++y)
        for (int x = area[0]; x <= area[2]; ++x)
            apart += Near(a.At(x, y), b.At(x, y), tolerance) ? 0 : 1;
    return apart;
}

// The GUI label's rectangle holds the label's glyphs in OpenGL's picture and
// the same pixels, each channel within 8, in the device's: at most 2 % of
// the rectangle (glyph edges that round otherwise) differs.
inline void ExpectGuiLabelLikeOpenGL(const Picture& picture, const Picture& opengl, const char* device)
{
    const int(&area)[4] = kSampleGuiLabelPixels;
    int glyphs = 0;
    for (int y = area[1]; y <= area[3]; ++y)
        for (int x = area[0]; x <= area[2]; ++x)
        {
            const Rgb p = opengl.At(x, y);
            glyphs += p.r > 200 && p.g > 200 && p.b > 200 ? 1 : 0;
        }
    ASSERT_GT(glyphs, 20) << "OpenGL draws no GUI label to compare with";
    const int size = (area[2] - area[0] + 1) * (area[3] - area[1] + 1);
    const int apart = PixelsApart(picture, opengl, area, 8);
    EXPECT_LE(apart, size / 50) << apart << " of the GUI label's " << size << " pixels differ through " << device
                                << " (OpenGL's label has " << glyphs << " glyph pixels)";
}

// The terrain scene's screenshot: no pixel has the default shader's magenta,
// and of each part's pixels in OpenGL's picture (the trees' and the grass's
// by their colours, the ground's in the lower half, which shows nothing
// else) at least 95 % show the same colour, each channel within 24, in the
// device's (the grass sways by each run's own frame times).
inline void ExpectTerrainSceneLikeOpenGL(const Picture& picture, const Picture& opengl, const char* device)
{
    ASSERT_EQ(picture.width, opengl.width);
    ASSERT_EQ(picture.height, opengl.height);
    const auto rgb = [](const int (&c)[3]) { return Rgb{c[0], c[1], c[2]}; };
    const Rgb tree = rgb(kSampleTreeColor), grass = rgb(kSampleGrassColor);
    int magenta = 0;
    for (const Rgb& p : picture.pixels)
        magenta += p.r > 200 && p.g < 60 && p.b > 200 ? 1 : 0;
    EXPECT_EQ(magenta, 0) << magenta << " pixels through " << device << " have the default shader's colour";
    const struct
    {
        const char* what;
        bool (*in)(const Rgb& p, int y, int height, const Rgb& tree, const Rgb& grass);
        int least;
    } parts[] = {
        {"trees", [](const Rgb& p, int, int, const Rgb& t, const Rgb&) { return Near(p, t, 24); }, 200},
        {"grass", [](const Rgb& p, int, int, const Rgb&, const Rgb& g) { return Near(p, g, 40); }, 200},
        {"ground", [](const Rgb&, int y, int height, const Rgb&, const Rgb&) { return y >= height / 2; }, 10000},
    };
    for (const auto& part : parts)
    {
        int seen = 0, alike = 0;
        for (int y = 0; y < opengl.height; ++y)
            for (int x = 0; x < opengl.width; ++x)
            {
                if (!part.in(opengl.At(x, y), y, opengl.height, tree, grass))
                    continue;
                ++seen;
                alike += Near(picture.At(x, y), opengl.At(x, y), 24) ? 1 : 0;
            }
        EXPECT_GT(seen, part.least) << "OpenGL's picture shows too little of the " << part.what;
        EXPECT_GE(alike * 100, seen * 95) << alike << " of OpenGL's " << seen << " pixels of the " << part.what
                                          << " look alike through " << device;
    }
}

// The precomputed lighting in three pictures of the sample's first
// screenshot: lit (as written), without the scene's lighting data, and with
// the light probes' colour turned red (kRedProbeColor). The realtime lightmap
// adds light to the ground, in the open and in the cubes' shadow alike,
// without washing the shadow out; the probe-lit cube takes the probes'
// colour: bluer than red under the sample's sky-coloured probes, redder than
// blue under red ones, and nothing else of the picture changes with them.
constexpr float kRedProbeColor[3] = {0.45f, 0.05f, 0.02f};
// Removes the lighting data of the sample written beside the player.
inline void RemoveSampleLightingData(const fs::path& player)
{
    fs::remove_all(SampleLightingDataFolder(SampleDataFolderFor(player.string()),
                                            NormalizeScenePath(kSampleSecondSceneName).c_str()));
}
inline void ExpectPrecomputedLighting(const Picture& lit, const Picture& unlit, const Picture& red, const char* device)
{
    SCOPED_TRACE(device);
    const struct
    {
        int x, y;
        const char* what;
    } ground[] = {{150, 190, "open ground"}, {150, 161, "ground in the front middle cube's shadow"}};
    for (const auto& spot : ground)
    {
        const Rgb with = lit.At(spot.x, spot.y), without = unlit.At(spot.x, spot.y);
        // The lightmap holds what the ground's own (captured) colour reflects,
        // a quarter of it drawn: some ten levels a channel.
        EXPECT_TRUE(with.r > without.r + 5 && with.g > without.g + 5 && with.b > without.b + 5)
            << spot.what << " (" << spot.x << ", " << spot.y << ") is " << Text(with) << " with its lightmap, "
            << Text(without) << " without the lighting data";
    }
    EXPECT_LT(lit.At(150, 161).Sum() + 100, lit.At(150, 190).Sum())
        << "with the lightmap, shadowed " << Text(lit.At(150, 161)) << ", open " << Text(lit.At(150, 190));

    const Pixel centre =
        ProjectThroughSampleCamera(kSampleProbeLitPosition[0], kSampleProbeLitPosition[1], kSampleProbeLitPosition[2]);
    int blue = 0, redder = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
        {
            const Rgb sky = lit.At(centre.x + dx, centre.y + dy), warm = red.At(centre.x + dx, centre.y + dy);
            blue += sky.b > sky.r + 20 ? 1 : 0;
            redder += warm.r > warm.b + 20 && warm.r > sky.r + 20 && warm.b + 20 < sky.b ? 1 : 0;
        }
    EXPECT_GT(blue, 40) << "of the 49 pixels around the probe-lit cube's centre (" << centre.x << ", " << centre.y
                        << ") " << blue << " are blue-lit; the centre is " << Text(lit.At(centre.x, centre.y));
    EXPECT_GT(redder, 40) << "of the 49 pixels around the probe-lit cube's centre " << redder
                          << " turned red with the probes; the centre is " << Text(red.At(centre.x, centre.y));
    for (const auto& spot : ground)
        EXPECT_TRUE(Near(red.At(spot.x, spot.y), lit.At(spot.x, spot.y), 2))
            << spot.what << " changed with the probes' colour: " << Text(red.At(spot.x, spot.y)) << ", not "
            << Text(lit.At(spot.x, spot.y));
}

} // namespace sample_run
