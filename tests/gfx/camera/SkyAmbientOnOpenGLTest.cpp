// The sky's ambient probe rendered through the OpenGL device on llvmpipe: a
// sky of one colour all round fills the constant term with that colour, on
// half-float faces where the context has them and on byte faces otherwise.
#include "../../terrain/GLSLTestShaders.h"
#include "support/CaptureSceneFixture.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/SkyAmbientRendering.h"
#include "gfx/camera/CameraSky.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/SkyAmbientProbe.h"
#include "gfx/materials/Material.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "math/SphericalHarmonics9.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "support/OpenGLTestDevice.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

constexpr float kPi = 3.14159265358979323846f;

// Every direction the same colour: (0.5, 0.25, 1) in linear terms.
const char* const kSkyProgram = "#version 330\n"
                                "#ifdef VERTEX\n"
                                "in vec4 in_POSITION0;\n"
                                "uniform mat4 _ProgramMVP;\n"
                                "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }\n"
                                "#endif\n"
                                "#ifdef FRAGMENT\n"
                                "out vec4 fragColor;\n"
                                "void main() { fragColor = vec4(0.5, 0.25, 1.0, 1.0); }\n"
                                "#endif\n";

class SkyAmbientOnOpenGLTest : public CaptureSceneOnOpenGLTest
{
protected:
    void SetUp() override
    {
        // Linear colour space: the faces' values are summed as they are.
        settings.colorSpace = 1;
        CaptureSceneOnOpenGLTest::SetUp();
        if (!device)
            return;
        shader = glsl_test::BuildGLSLShader("SkyOfOneColour", kSkyProgram, {});
        shaders.push_back(shader->GetInstanceId());
        material = CreateMaterialForShader(shader, 0);
        ASSERT_NE(material, nullptr);
    }

    Shader* shader = nullptr;
    Material* material = nullptr;
};

TEST_F(SkyAmbientOnOpenGLTest, ASkyOfOneColourFillsTheConstantTermOnFloatAndByteFaces)
{
    const float expected[3] = {0.5f, 0.25f, 1.0f};
    bool* halfFloat = &GetGraphicsCaps().renderTextureFormatSupported[2];
    const bool had = *halfFloat;
    for (bool offerHalfFloat : {true, false})
    {
        if (offerHalfFloat && !had)
            continue;
        *halfFloat = offerHalfFloat;
        SphericalHarmonics9 sh;
        sh.SetZero();
        bool usedFloat = !offerHalfFloat;
        ASSERT_TRUE(RenderSkyToSphericalHarmonics(material, kSkyAmbientFaceSize, sh, usedFloat));
        EXPECT_EQ(usedFloat, offerHalfFloat);
        EXPECT_GT(sh.Get(2, 0), 1.0f) << "the faces hold the sky";
        // Bytes hold 0.25 as 64/255.
        const float tolerance = offerHalfFloat ? 1e-3f : 0.01f;
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(sh.Get(c, 0), expected[c] * kSHBasis0 * 4.0f * kPi, tolerance * 4.0f)
                << "channel " << c << (offerHalfFloat ? " on half floats" : " on bytes");
            for (int k = 1; k < 9; ++k)
                EXPECT_NEAR(sh.Get(c, k), 0.0f, 0.02f) << "channel " << c << " term " << k;
        }
    }
    *halfFloat = had;

    // The player's entry goes through the camera layer's renderer.
    SphericalHarmonics9 probe;
    EXPECT_EQ(GetSkyAmbientProbeHooks().renderSky, &RenderSkyToSphericalHarmonics);
    ASSERT_TRUE(ComputeSkyAmbientProbe(material, probe, kSkyAmbientFaceSize));
    EXPECT_NEAR(probe.Get(2, 0), kSHBasis0 * 4.0f * kPi, 0.04f);
}

} // namespace
