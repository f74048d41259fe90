// Sprite sheets drawn through OpenGL on llvmpipe: each particle shows the
// tile its age picks.

#include "ParticleRendererTestSupport.h"

#include "particles/modules/SpriteSheetModule.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kTilesAcross = 2;
constexpr int kTilesDown = 2;

// A 2 x 2 sheet made in the fragment program: red is the column, green the
// row from the top, so a pixel names the tile it shows; blue rises with u
// across each tile, so a mirrored tile shows it falling.
GLSLProgram* MakeSheetProgram()
{
    static const std::string source =
        "#version 330\n"
        "#ifdef VERTEX\n"
        "in vec4 in_POSITION0;\n"
        "in vec2 in_TEXCOORD0;\n"
        "out vec2 uv;\n"
        "void main() { gl_Position = vec4(in_POSITION0.xy / 4.0, 0.0, 1.0); uv = in_TEXCOORD0; }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "in vec2 uv;\n"
        "out vec4 fragColor;\n"
        "void main() {\n"
        "  float column = clamp(floor(uv.x * 2.0), 0.0, 1.0);\n"
        "  float row = 1.0 - clamp(floor(uv.y * 2.0), 0.0, 1.0);\n"
        "  fragColor = vec4(column, row, fract(uv.x * 2.0), 1.0);\n"
        "}\n"
        "#endif\n";
    GLSLPassInfo pass;
    return new GLSLProgram(6, source.c_str(), source.size(), pass);
}

} // namespace

TEST_F(ParticleRendererTest, EachParticleShowsTheTileOfItsAge)
{
    if (const std::string why = OpenGLUnavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    OpenGLPixelTest gl;
    ASSERT_TRUE(gl.Ready());
    std::unique_ptr<GLSLProgram> program(MakeSheetProgram());
    ASSERT_TRUE(program->IsSupported());

    const Particle particles[] = {{Vector3(-3.0f, 0.0f, -5.0f), 1.5f, PackedColor(255, 255, 255, 255)},
                                  {Vector3(-1.0f, 0.0f, -5.0f), 1.5f, PackedColor(255, 255, 255, 255)},
                                  {Vector3(1.0f, 0.0f, -5.0f), 1.5f, PackedColor(255, 255, 255, 255)},
                                  {Vector3(3.0f, 0.0f, -5.0f), 1.5f, PackedColor(255, 255, 255, 255)}};
    MakeScene(particles, std::size(particles));
    const float ages[] = {10.0f, 30.0f, 60.0f, 90.0f};
    for (uint32_t i = 0; i < 4; ++i)
        system->particles->age[i] = ages[i];
    SpriteSheetModule& sheet = *system->spriteSheet;
    sheet.enabled = true;
    sheet.tilesX = kTilesAcross;
    sheet.tilesY = kTilesDown;

    const auto picture = [&]() {
        gl.BeginPicture();
        gl.device->SetProgram(program.get());
        const int32_t node = Prepare();
        EXPECT_GE(node, 0);
        const uint32_t binding = (1u << kVertexChannelPosition) | (1u << kVertexChannelTexCoord0);
        if (node >= 0)
            queue.GetNode(uint32_t(node)).drawCallback(queue.nodes.data(), uint32_t(node), &binding, 0);
        std::vector<uint8_t> pixels = gl.EndPicture();
        queue.Clear();
        return pixels;
    };
    const auto near = [](int got, int want) { return std::abs(got - want) <= 2; };

    for (bool mirrored : {false, true})
    {
        sheet.flipUChance = mirrored ? 1.0f : 0.0f;
        const std::vector<uint8_t> pixels = picture();
        for (uint32_t i = 0; i < 4; ++i)
        {
            // The scalar reference: the tile of age x F over four tiles, read
            // row by row.
            const int tile = int(std::floor(ages[i] * 0.01f * kSpriteSheetFrameScale * kTilesAcross * kTilesDown));
            const uint8_t* left = OpenGLPixelTest::At(pixels, particles[i].p.x - 0.3f, 0.3f);
            const uint8_t* right = OpenGLPixelTest::At(pixels, particles[i].p.x + 0.3f, 0.3f);
            // Off the centre, inside the quad: the tile's own texels.
            for (const uint8_t* got : {left, right})
            {
                EXPECT_TRUE(near(got[0], (tile % kTilesAcross) * 255) && near(got[1], (tile / kTilesAcross) * 255))
                    << "particle " << i << " tile " << tile << ": " << int(got[0]) << " " << int(got[1]);
            }
            if (mirrored)
                EXPECT_GT(left[2], right[2]) << "particle " << i << " is mirrored along u";
            else
                EXPECT_LT(left[2], right[2]) << "particle " << i;
        }
        EXPECT_EQ(pixels[(size_t(OpenGLPixelTest::PixelOf(0.0f, 2.5f).second) * OpenGLPixelTest::kSize +
                          size_t(OpenGLPixelTest::PixelOf(0.0f, 2.5f).first)) * 4 + 2],
                  255)
            << "background";
    }
}
