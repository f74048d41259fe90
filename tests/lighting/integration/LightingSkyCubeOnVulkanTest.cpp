// The environment cube's sky capture through the Vulkan device on lavapipe:
// the skies of the OpenGL check, their Vulkan programs compiled from our own
// GLSL (shaders/), read back as the same linear values on half-float and byte
// targets in both colour spaces, six-sided skies one pass per face.
#include "../../gfx/shaders/RuntimeShaderFixture.h"
#include "../../gfx/shaders/ShaderFileFixture.h"
#include "support/CaptureSceneFixture.h"

#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/CameraSky.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/materials/Material.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/textures/Texture.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"
#include "lighting/integration/LightingEnvironmentCube.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "object/ManagerTable.h"
#include "platform/vulkan/VulkanLoader.h"
#include "registration/RegisterAllTypes.h"
#include "support/FixedDisplay.h"
#include "support/VulkanTestEnvironment.h"
#include "tools/builtin/GLSLShaderFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Given to each pass beside the position-only program; the sky stages take no other vertex
// channel.
constexpr uint32_t kSkyPositionChannel = 1u;

// Loads a compiled stage from the directory named by the build macro. A file that cannot be opened
// gives an empty vector and no error, so callers have to check for emptiness.
std::vector<uint8_t> CompiledSkyStage(const std::string& name)
{
    std::vector<uint8_t> bytes;
    if (FILE* file =
            std::fopen((std::string(GANNET_VULKAN_TEST_SHADER_DIR) + "/" + name + ".spv").c_str(), "rb"))
    {
        uint8_t buffer[4096];
        // Reads in blocks until fread returns 0. A file of 10000 bytes arrives as 4096, 4096 and
        // 1808.
        for (size_t read; (read = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + read);
        std::fclose(file);
    }
    return bytes;
}

// Red of pass p of the six-sided sky (shaders/skypassP.frag).
float SixPassRed(int32_t pass)
{
    // The fragment stages carry their own constants, so this formula and those files must change
    // together. Pass 2 gives 0.4 and pass 5 gives 0.85.
    return 0.1f + 0.15f * float(pass);
}

// Makes and destroys its own Vulkan device around the shared capture scene. Tests get their skies
// from SkyOf, which needs the vertex stage loaded in SetUp.
class LightingSkyCubeOnVulkanTest : public CaptureSceneTest
{
protected:
    void SetUp() override
    {
        GANNET_REQUIRE_LAVAPIPE();
        SetDisplayManager(&screen);
        // The scene is begun before the device exists. The device is joined to it by
        // UseCaptureDevice, once it has a back buffer bound as its target.
        BeginCaptureScene();
        InstallVulkanDeviceCreators();
        // The downcast holds because this creator makes a Vulkan device.
        device = static_cast<VulkanGraphicsDevice*>(CreateVulkanGraphicsDevice());
        ASSERT_NE(device, nullptr);
        BindBackBufferAsTarget(*device);
        UseCaptureDevice(device);
        // Loaded once and shared by every pass SkyOf builds. The check below stops the test here
        // instead of letting it build a shader from no bytes.
        vertex = CompiledSkyStage("sky.vert");
        ASSERT_FALSE(vertex.empty());
    }
    void TearDown() override
    {
        // googletest calls TearDown even when SetUp stopped early, and device is still null if
        // none was made.
        if (!device)
            return;
        // The order matters: what the scene holds on the device goes while the device is alive,
        // then the device, then the rest of the scene, and last the Vulkan context the device was
        // built on.
        EndCaptureSceneOnTheDevice();
        DeleteTagged(device, kGraphicsDeviceCategory);
        EndCaptureScene();
        ShutdownVulkanContext();
        SetVulkanLibraryName(nullptr);
        SetDisplayManager(nullptr);
    }

    // A sky material of one pass per fragment stage named, each with the
    // shared vertex stage.
    Material* SkyOf(const char* name, const std::vector<std::string>& fragmentStages)
    {
        // These byte vectors live until the function returns. The pass programs below are given
        // pointers into them, not copies.
        std::vector<std::vector<uint8_t>> fragments;
        for (const std::string& stage : fragmentStages)
        {
            fragments.push_back(CompiledSkyStage(stage));
            // EXPECT is used because googletest's ASSERT macros return without a value and cannot
            // stand in a function that returns a pointer.
            EXPECT_FALSE(fragments.back().empty()) << stage;
        }
        std::vector<VulkanPassPrograms> programs;
        // Each pass pairs the shared vertex bytes with its own fragment. The 64 bytes of SkyValues
        // are exactly one 4 x 4 float matrix, _ProgramMVP.
        for (const std::vector<uint8_t>& fragment : fragments)
            programs.push_back(VulkanPassPrograms{vertex.data(),
                                                  vertex.size(),
                                                  fragment.data(),
                                                  fragment.size(),
                                                  "SkyValues",
                                                  64,
                                                  {{"_ProgramMVP", 0, true}},
                                                  {}});
        std::vector<GLSLPassSpec> passes;
        // Takes the address of each element of programs, so that vector must be complete by now:
        // growing it later could move the elements and leave the pointers dangling.
        for (const VulkanPassPrograms& pass : programs)
            passes.push_back({ShaderTagRegistry::Intern("ForwardBase"), kPositionOnlyGLSLProgram,
                              kSkyPositionChannel, GLSLBlend::Opaque, &pass});
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        std::string error;
        EXPECT_TRUE(WriteGLSLShaderBytes(bytes, name, passes, {}, true, error)) << error;
        Shader* shader = MakeShader();
        shader->SetName(name);
        // Goes through the written file bytes and back, so the shader is read from its stored form
        // rather than put together in memory.
        ReadShader(*shader, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        shader->EnsureBuilt();
        // Recorded here for each sky, so the tests in this class do not remove shader passes
        // themselves.
        shaders.push_back(shader->GetInstanceId());
        return CreateMaterialForShader(shader, 0);
    }
    std::vector<float> Cube(int32_t n) const
    {
        // The -1 lies outside the range of the colour skies, so a texel never written shows up in
        // the comparison.
        return std::vector<float>(size_t(EnvironmentCubeBytes(n)) / sizeof(float), -1.0f);
    }

    // SetUp registers this member by address, so TearDown has to clear the display manager before
    // the fixture is destroyed.
    FixedDisplay screen{64, 64};
    VulkanGraphicsDevice* device = nullptr;
    std::vector<uint8_t> vertex;
};

TEST_F(LightingSkyCubeOnVulkanTest, EveryFaceReadsBackTheSkyColourConvertedWithTheIntensity)
{
    constexpr int32_t n = 8;
    // Must agree with the constants in the skyonecolour.frag stage.
    const float sky[3] = {0.5f, 0.25f, 1.0f};
    Material* material = SkyOf("EnvironmentSkyOfOneColour", {"skyonecolour.frag"});
    ASSERT_NE(material, nullptr);
    // One fragment stage gives one pass, so the same pass has to cover all six faces.
    ASSERT_EQ(material->GetPassCount(), 1);
    bool* halfFloat = &GetGraphicsCaps().renderTextureFormatSupported[2];
    const bool had = *halfFloat;
    struct Case
    {
        int32_t colorSpace;
        float intensity;
    };
    for (bool offerHalfFloat : {true, false})
    {
        // Only the byte round runs when the device lacks half-float targets.
        if (offerHalfFloat && !had)
            continue;
        *halfFloat = offerHalfFloat;
        for (const Case c : {Case{1, 1.0f}, Case{1, 0.5f}, Case{0, 1.0f}})
        {
            settings.colorSpace = c.colorSpace;
            std::vector<float> cube = Cube(n);
            // Set to the wrong answer first, so the check fails unless the capture reports the
            // format it used.
            bool usedFloat = !offerHalfFloat;
            ASSERT_TRUE(RenderSkyCube(material, n, cube.data(), c.intensity, &usedFloat));
            EXPECT_EQ(usedFloat, offerHalfFloat);
            EXPECT_FALSE(device->IsInsideFrame()) << "the frame it began is ended";
            for (int32_t ch = 0; ch < 3; ++ch)
            {
                // Red 0.5 shows the three cases apart: 0.5 in space 1 at full intensity, about
                // 0.111 at half intensity because the encoded 0.735 is halved, and about 0.214 in
                // space 0.
                const float expected = c.colorSpace == 0 ? SrgbToLinear(sky[ch] * c.intensity)
                                                         : SrgbToLinear(LinearToSrgb(sky[ch]) * c.intensity);
                for (size_t t = 0; t < cube.size() / 4; ++t)
                    ASSERT_NEAR(cube[t * 4 + size_t(ch)], expected, 1.0f / 255.0f)
                        << "texel " << t << " channel " << ch << (offerHalfFloat ? " half" : " bytes")
                        << " colour space " << c.colorSpace;
            }
            for (size_t t = 0; t < cube.size() / 4; ++t)
                ASSERT_EQ(cube[t * 4 + 3], 1.0f);
        }
    }
    *halfFloat = had;
}

TEST_F(LightingSkyCubeOnVulkanTest, ASixPassSkyDrawsOnePassPerFaceInTheSkyboxOrderInsideTheCallersFrame)
{
    constexpr int32_t n = 8;
    settings.colorSpace = 1;
    Material* sky = SkyOf("EnvironmentSixSidedSky", {"skypass0.frag", "skypass1.frag", "skypass2.frag",
                                                     "skypass3.frag", "skypass4.frag", "skypass5.frag"});
    ASSERT_NE(sky, nullptr);
    ASSERT_EQ(sky->GetPassCount(), 6);
    // Opened by the test, so the capture has to work inside a running frame and leave it for the
    // caller to end.
    device->BeginFrame();
    ASSERT_TRUE(device->IsInsideFrame());
    std::vector<float> cube = Cube(n);
    ASSERT_TRUE(RenderSkyCube(sky, n, cube.data(), 1.0f));
    EXPECT_TRUE(device->IsInsideFrame()) << "the caller's frame stays open";
    device->EndFrame();
    // The pass for each face index. Face 1 is drawn by pass 3 with red 0.55, and face 5 by pass 1
    // with red 0.25.
    const int32_t passOfFace[6] = {2, 3, 4, 5, 0, 1};
    for (int32_t face = 0; face < 6; ++face)
        for (int32_t t = 0; t < n * n; ++t)
        {
            const float* texel = &cube[(size_t(face) * n * n + size_t(t)) * 4];
            ASSERT_NEAR(texel[0], SixPassRed(passOfFace[face]), 1.0f / 255.0f)
                << "face " << face << " texel " << t;
            // Green is the same in each pass, so this checks the value conversion apart from the
            // order of the passes.
            ASSERT_NEAR(texel[1], 0.5f, 1.0f / 255.0f);
        }
}
} // namespace

#include "SkyCubeDirections.h"

namespace
{
TEST_F(LightingSkyCubeOnVulkanTest, EachTexelShowsTheDirectionItsFaceAndPositionStandFor)
{
    constexpr int32_t n = 8;
    settings.colorSpace = 1;
    // The test fails, and does not skip, on a device without half-float targets.
    ASSERT_TRUE(GetGraphicsCaps().renderTextureFormatSupported[2]) << "half floats keep the directions";
    Material* sky = SkyOf("EnvironmentSkyOfDirections", {"skydirection.frag"});
    ASSERT_NE(sky, nullptr);
    std::vector<float> cube = Cube(n);
    ASSERT_TRUE(RenderSkyCube(sky, n, cube.data(), 1.0f));
    for (int32_t face = 0; face < 6; ++face)
        for (int32_t row = 0; row < n; ++row)
            for (int32_t column = 0; column < n; ++column)
            {
                const Vector3 expected = ExpectedSkyCubeDirection(face, n, row, column);
                // The index steps by face, then row, then column, four floats to a texel, so
                // swapped rows and columns would give directions that disagree with the expected
                // ones.
                const Vector3 shown =
                    CapturedSkyCubeDirection(&cube[(size_t(face) * n * n + size_t(row) * n + column) * 4]);
                // The tolerance is far smaller than the change from one texel to the next on an 8
                // x 8 face, so being off by a single texel fails.
                ASSERT_NEAR(shown.x, expected.x, 0.02f)
                    << "face " << face << " row " << row << " column " << column;
                ASSERT_NEAR(shown.y, expected.y, 0.02f)
                    << "face " << face << " row " << row << " column " << column;
                ASSERT_NEAR(shown.z, expected.z, 0.02f)
                    << "face " << face << " row " << row << " column " << column;
            }
}
} // namespace
