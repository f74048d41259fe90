// The environment cube's sky capture through the OpenGL device on llvmpipe: a
// sky of one colour all round reads back as that colour, converted with the
// intensity, in every texel of the six faces, on half-float and byte targets.
#include "../../terrain/GLSLTestShaders.h"
#include "support/CaptureSceneFixture.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/CameraSky.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/materials/Material.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "lighting/integration/LightingEnvironmentCube.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "support/OpenGLTestDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One text serves both stages: the VERTEX and FRAGMENT macros choose which main is compiled. The
// three colour channels differ, so a capture that swapped two of them would not match. The values
// must agree with the sky array in the first test.
const char* const kOneColourSkyProgram = "#version 330\n"
                                         "#ifdef VERTEX\n"
                                         "in vec4 in_POSITION0;\n"
                                         "uniform mat4 _ProgramMVP;\n"
                                         "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }\n"
                                         "#endif\n"
                                         "#ifdef FRAGMENT\n"
                                         "out vec4 fragColor;\n"
                                         "void main() { fragColor = vec4(0.5, 0.25, 1.0, 1.0); }\n"
                                         "#endif\n";

// One colour per pass: red 0.1 + 0.15 p, green and blue 0.5.
float SixPassSkyRed(int32_t pass)
{
    // Pass 0 gives 0.1 and pass 5 gives 0.85. Neighbouring passes lie 0.15 apart, about 38 steps
    // of 1/255, so a face drawn by the wrong pass cannot slip inside the tolerance.
    return 0.1f + 0.15f * float(pass);
}
std::string SixPassSkyProgram(int32_t pass)
{
    // The red value is baked into the source text. std::to_string writes six decimals, so pass 1
    // reads 0.250000, and the rounding is far below the 1/255 the test allows.
    return std::string("#version 330\n#ifdef VERTEX\nin vec4 in_POSITION0;\nuniform mat4 _ProgramMVP;\n"
                       "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }\n#endif\n"
                       "#ifdef FRAGMENT\nout vec4 fragColor;\nvoid main() { fragColor = vec4(") +
           std::to_string(SixPassSkyRed(pass)) + ", 0.5, 0.5, 1.0); }\n#endif\n";
}
// A skybox shader of six passes, pass p running its own program pair.
Shader* BuildSixPassSky()
{
    ShaderFile file;
    file.name = "EnvironmentSixSidedSky";
    StoredSubShader sub = StoredSub({});
    std::vector<std::vector<uint8_t>> entries;
    // The texts stay in this vector until the function returns, so the c_str pointers given to
    // ProgramEntry remain valid while the blob is made.
    std::vector<std::string> programs;
    for (int32_t p = 0; p < 6; ++p)
        programs.push_back(SixPassSkyProgram(p));
    for (int32_t p = 0; p < 6; ++p)
    {
        StoredPass pass = glsl_test::GLSLPass();
        // Blob entries go in pairs, the vertex stage of pass p at 2p and the fragment stage after
        // it: pass 3 starts at entry 6. The index must follow the order in which the entries are
        // pushed below.
        for (int32_t stage : {kProgramKindVertex, kProgramKindFragment})
            pass.programs[stage][0].blobIndex = uint32_t(2 * p + (stage - kProgramKindVertex));
        sub.passes.push_back(pass);
        // The GLSL text already holds both stages, so it goes into the vertex entry and the
        // fragment entry is made from a null text. Leaving the second one out would shift the
        // indices of every later pass.
        entries.push_back(glsl_test::ProgramEntry(programs[size_t(p)].c_str()));
        entries.push_back(glsl_test::ProgramEntry(nullptr));
    }
    file.parsed = StoredForm("EnvironmentSixSidedSky", {sub});
    file.AddPlatform(kShaderPlatformOpenGL, MakeProgramBlob(entries));
    Shader* shader = MakeShader();
    shader->SetName("EnvironmentSixSidedSky");
    ReadShader(*shader, file.Write());
    shader->EnsureBuilt();
    // The shader is not put on the fixture's shaders list, so the caller has to remove its passes
    // itself.
    return shader;
}

// Adds a one-colour sky to the inherited capture scene for the first two tests. The later tests
// build their own sky shader and use only the scene and device.
class LightingSkyCubeOnOpenGLTest : public CaptureSceneOnOpenGLTest
{
protected:
    void SetUp() override
    {
        CaptureSceneOnOpenGLTest::SetUp();
        // The device comes from the base fixture, so its SetUp runs first. Without a device
        // nothing is built and both pointers stay null.
        if (!device)
            return;
        shader = glsl_test::BuildGLSLShader("EnvironmentSkyOfOneColour", kOneColourSkyProgram, {});
        shaders.push_back(shader->GetInstanceId());
        material = CreateMaterialForShader(shader, 0);
        // A fatal failure in SetUp keeps googletest from running the test body, so the tests can
        // use material without checking it again.
        ASSERT_NE(material, nullptr);
    }

    Shader* shader = nullptr;
    Material* material = nullptr;
};

TEST_F(LightingSkyCubeOnOpenGLTest, EveryFaceReadsBackTheSkyColourConvertedWithTheIntensity)
{
    constexpr int32_t n = 8;
    const float sky[3] = {0.5f, 0.25f, 1.0f};
    // Points into the live caps table, so a write through it changes which target format the
    // capture finds supported. The old value is kept and written back after the loops.
    bool* halfFloat = &GetGraphicsCaps().renderTextureFormatSupported[2];
    const bool had = *halfFloat;
    struct Case
    {
        int32_t colorSpace;
        float intensity;
    };
    for (bool offerHalfFloat : {true, false})
    {
        // A device without half-float targets runs the byte round alone; the flag is never raised
        // for a format it does not have.
        if (offerHalfFloat && !had)
            continue;
        *halfFloat = offerHalfFloat;
        for (const Case c : {Case{1, 1.0f}, Case{1, 0.5f}, Case{0, 1.0f}})
        {
            settings.colorSpace = c.colorSpace;
            // No sky channel is negative, so a texel the capture leaves unwritten keeps -1 and
            // fails the comparison.
            std::vector<float> cube(size_t(EnvironmentCubeBytes(n)) / sizeof(float), -1.0f);
            // Starts as the opposite of the expected answer, so a capture that never sets it is
            // noticed.
            bool usedFloat = !offerHalfFloat;
            ASSERT_TRUE(RenderSkyCube(material, n, cube.data(), c.intensity, &usedFloat));
            EXPECT_EQ(usedFloat, offerHalfFloat);
            EXPECT_FALSE(device->IsInsideFrame()) << "the frame it began is ended";
            for (int32_t ch = 0; ch < 3; ++ch)
            {
                // Intensity scales the sRGB-encoded value in both colour spaces. In space 1 at
                // intensity 0.5, blue 1.0 encodes to 1.0, is halved to 0.5 and decodes to about
                // 0.214, not 0.5. In space 0 the shader's value counts as encoded already, so
                // green 0.25 becomes about 0.051.
                const float expected = c.colorSpace == 0 ? SrgbToLinear(sky[ch] * c.intensity)
                                                         : SrgbToLinear(LinearToSrgb(sky[ch]) * c.intensity);
                for (size_t t = 0; t < cube.size() / 4; ++t)
                    ASSERT_NEAR(cube[t * 4 + size_t(ch)], expected, 1.0f / 255.0f)
                        << "texel " << t << " channel " << ch << (offerHalfFloat ? " half" : " bytes")
                        << " colour space " << c.colorSpace;
            }
            // Alpha takes no part in the conversion and must be exactly 1, on byte targets too.
            for (size_t t = 0; t < cube.size() / 4; ++t)
                ASSERT_EQ(cube[t * 4 + 3], 1.0f);
        }
    }
    *halfFloat = had;
}
} // namespace

namespace
{
TEST_F(LightingSkyCubeOnOpenGLTest, TheCaptureEndsOnlyAFrameItBeganAndFailsWithoutItsInputs)
{
    constexpr int32_t n = 4;
    std::vector<float> cube(size_t(EnvironmentCubeBytes(n)) / sizeof(float), 0.0f);
    // Here the caller opens the frame, the opposite of the test above, where the capture has to
    // begin and end its own.
    device->BeginFrame();
    ASSERT_TRUE(device->IsInsideFrame());
    // The caller's matrices and viewport come back after the capture.
    Matrix4x4 view;
    view.SetIdentity();
    // The view differs from identity and the viewport below from a 4 x 4 face, so a capture that
    // merely reset them or left its own behind would be seen.
    view[12] = 3.0f;
    Matrix4x4 projection;
    projection.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
    device->SetViewMatrix(view);
    device->SetProjectionMatrix(projection);
    device->SetViewport(RectInt{1, 2, 30, 20});
    EXPECT_TRUE(RenderSkyCube(material, n, cube.data(), 1.0f));
    EXPECT_TRUE(device->IsInsideFrame()) << "the caller's frame stays open";
    for (int i = 0; i < 16; ++i)
    {
        // Compared exactly: the saved matrices have to be put back, not worked out again with
        // rounding.
        EXPECT_EQ(device->GetViewMatrix()[i], view[i]) << i;
        EXPECT_EQ(device->GetProjectionMatrix()[i], projection[i]) << i;
    }
    RectInt viewport{};
    device->GetViewport(viewport);
    EXPECT_EQ(viewport.width, 30);
    EXPECT_EQ(viewport.height, 20);
    device->EndFrame();

    EXPECT_FALSE(RenderSkyCube(nullptr, n, cube.data(), 1.0f));
    EXPECT_FALSE(RenderSkyCube(material, n, nullptr, 1.0f));
    // The pool is emptied before it is deleted. With no pool the capture must return false and
    // still leave no frame open, which the last line checks.
    GetRenderTexturePool()->DestroyAll();
    DeleteRenderTexturePool();
    EXPECT_FALSE(RenderSkyCube(material, n, cube.data(), 1.0f)) << "no render texture to be had";
    EXPECT_FALSE(device->IsInsideFrame());
}
} // namespace

namespace
{
TEST_F(LightingSkyCubeOnOpenGLTest, ASixPassSkyDrawsOnePassPerFaceInTheSkyboxOrder)
{
    constexpr int32_t n = 8;
    // In colour space 1 at intensity 1 encoding and decoding cancel out, so the numbers in the
    // shader come back unchanged.
    settings.colorSpace = 1;
    Shader* six = BuildSixPassSky();
    Material* sky = CreateMaterialForShader(six, 0);
    ASSERT_NE(sky, nullptr);
    ASSERT_EQ(sky->GetPassCount(), 6);
    std::vector<float> cube(size_t(EnvironmentCubeBytes(n)) / sizeof(float), -1.0f);
    ASSERT_TRUE(RenderSkyCube(sky, n, cube.data(), 1.0f));
    // Indexed by cube face, giving the pass that draws it. Face 0 comes from pass 2 with red 0.4,
    // and face 4 from pass 0 with red 0.1.
    const int32_t passOfFace[6] = {2, 3, 4, 5, 0, 1};
    for (int32_t face = 0; face < 6; ++face)
        for (int32_t t = 0; t < n * n; ++t)
        {
            // Faces lie one after another, n * n texels of four floats each. Face 5, texel 63
            // starts at (5 * 64 + 63) * 4 = 1532.
            const float* texel = &cube[(size_t(face) * n * n + size_t(t)) * 4];
            ASSERT_NEAR(texel[0], SixPassSkyRed(passOfFace[face]), 1.0f / 255.0f) << "face " << face << " texel " << t;
            ASSERT_NEAR(texel[1], 0.5f, 1.0f / 255.0f);
        }
    RemoveShaderPasses(six->GetInstanceId());
}
} // namespace

#include "SkyCubeDirections.h"

namespace
{
TEST_F(LightingSkyCubeOnOpenGLTest, EachTexelShowsTheDirectionItsFaceAndPositionStandFor)
{
    constexpr int32_t n = 8;
    settings.colorSpace = 1;
    // Asserted rather than skipped: the check depends on the half-float target, so a device
    // without one fails here.
    ASSERT_TRUE(GetGraphicsCaps().renderTextureFormatSupported[2]) << "half floats keep the directions";
    Shader* directions = glsl_test::BuildGLSLShader("EnvironmentSkyOfDirections", kSkyDirectionGLSL, {});
    Material* sky = CreateMaterialForShader(directions, 0);
    ASSERT_NE(sky, nullptr);
    std::vector<float> cube(size_t(EnvironmentCubeBytes(n)) / sizeof(float), -1.0f);
    ASSERT_TRUE(RenderSkyCube(sky, n, cube.data(), 1.0f));
    for (int32_t face = 0; face < 6; ++face)
        for (int32_t row = 0; row < n; ++row)
            for (int32_t column = 0; column < n; ++column)
            {
                const Vector3 expected = ExpectedSkyCubeDirection(face, n, row, column);
                // Texels run row by row within a face: face 2, row 1, column 3 is texel 128 + 8 +
                // 3 = 139. The expected direction is worked out from face, row and column alone,
                // without the captured data.
                const Vector3 shown = CapturedSkyCubeDirection(&cube[(size_t(face) * n * n + size_t(row) * n + column) * 4]);
                // On a cube face spanning -1 to 1, neighbours among 8 texels are 0.25 apart, so a
                // shift by one texel or a flipped axis goes well beyond 0.02.
                ASSERT_NEAR(shown.x, expected.x, 0.02f) << "face " << face << " row " << row << " column " << column;
                ASSERT_NEAR(shown.y, expected.y, 0.02f) << "face " << face << " row " << row << " column " << column;
                ASSERT_NEAR(shown.z, expected.z, 0.02f) << "face " << face << " row " << row << " column " << column;
            }
    RemoveShaderPasses(directions->GetInstanceId());
}
} // namespace
