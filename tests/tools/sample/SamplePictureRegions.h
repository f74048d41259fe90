#pragma once

// What the back ends' sample tests compare beyond the whole picture: a
// rectangle of the frame pixel by pixel against OpenGL's, the terrain
// scene's parts (its trees, its grass and the ground), found by their colours
// in OpenGL's picture, in the other device's, and what the precomputed
// lighting adds to the sample's picture.
#include "app/FeatureSettingsManager.h"
#include "tools/sample/SampleLighting.h"
#include "tools/sample/SamplePlayerRun.h"
#include "tools/sample/SampleScene.h"
#include "tools/sample/SampleTerrainScene.h"

#include <gtest/gtest.h>

#include <string>

namespace sample_run
{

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
    } ground[] = {{150, 190, "open ground"}, {150, 164, "ground in the front middle cube's shadow"}};
    for (const auto& spot : ground)
    {
        const Rgb with = lit.At(spot.x, spot.y), without = unlit.At(spot.x, spot.y);
        EXPECT_TRUE(with.r > without.r + 10 && with.g > without.g + 10 && with.b > without.b + 10)
            << spot.what << " (" << spot.x << ", " << spot.y << ") is " << Text(with) << " with its lightmap, "
            << Text(without) << " without the lighting data";
    }
    EXPECT_LT(lit.At(150, 164).Sum() + 100, lit.At(150, 190).Sum())
        << "with the lightmap, shadowed " << Text(lit.At(150, 164)) << ", open " << Text(lit.At(150, 190));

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
