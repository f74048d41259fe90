// The colour-by-age tint drawn through the OpenGL device on llvmpipe: the
// particles' pixels carry the gradient's colour at their ages.

#include "ParticleRendererTestSupport.h"

#include "gfx/camera/Camera.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/view/DrawNode.h"
#include "particles/modules/ColorByAgeModule.h"
#include "particles/system/ParticleGeometryJobs.h"
#include "support/OpenGLTestDevice.h"

#include <string>
#include <vector>

namespace
{

using ParticleColorDrawTest = ParticleRendererTest;

} // namespace

TEST_F(ParticleColorDrawTest, YoungParticlesShowTheFirstColourAndOldOnesTheLast)
{
    if (const std::string why = OpenGLUnavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    OpenGLPixelTest gl;
    ASSERT_TRUE(gl.Ready());
    // White particles: a young one on the left, an old one on the right.
    const Particle white[] = {
        {Vector3(-2.0f, 0.0f, -5.0f), 1.0f, PackedColor(255, 255, 255, 255)},
        {Vector3(2.0f, 0.0f, -5.0f), 1.0f, PackedColor(255, 255, 255, 255)},
    };
    MakeScene(white, 2);
    system->particles->age[0] = 2.0f;
    system->particles->age[1] = 98.0f;
    ColorByAgeModule& tint = *system->colorByAge;
    tint.enabled = true;
    const GradientColourStop stops[2] = {{Color(1, 0.5f, 0), 0.0f}, {Color(0, 1, 0), 1.0f}};
    tint.color.maxGradient.SetColorKeys(stops, 2);

    gl.BeginPicture();
    const int32_t node = Prepare();
    ASSERT_GE(node, 0);
    const uint32_t binding = (1u << kVertexChannelPosition) | (1u << kVertexChannelColor);
    queue.GetNode(uint32_t(node)).drawCallback(queue.nodes.data(), uint32_t(node), &binding, 0);
    const std::vector<uint8_t> pixels = gl.EndPicture();
    queue.Clear();

    // 2 % and 98 % of the way: within a few steps of either end.
    const uint8_t* young = OpenGLPixelTest::At(pixels, -2.0f, 0.0f);
    const uint8_t* old = OpenGLPixelTest::At(pixels, 2.0f, 0.0f);
    EXPECT_NEAR(young[0], 250, 6);
    EXPECT_NEAR(young[1], 130, 6);
    EXPECT_NEAR(young[2], 0, 6);
    EXPECT_NEAR(old[0], 5, 6);
    EXPECT_NEAR(old[1], 255, 6);
    EXPECT_NEAR(old[2], 0, 6);
    // The stored colours stay white.
    EXPECT_EQ(system->particles->color[0].g, 255);
}
