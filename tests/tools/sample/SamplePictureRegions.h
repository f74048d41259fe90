#pragma once

// What the back ends' sample tests compare beyond the whole picture: a
// rectangle of the frame pixel by pixel against OpenGL's, and the terrain
// scene's parts (its trees, its grass and the ground), found by their colours
// in OpenGL's picture, in the other device's.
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

} // namespace sample_run
