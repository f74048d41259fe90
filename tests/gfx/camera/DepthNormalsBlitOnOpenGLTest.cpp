// The deferred paths' depth-normals texture is drawn from their normals buffer
// through the blit the player installs, on OpenGL on llvmpipe: the target
// cleared as the texture is holds, after the blit, the material's encoding of
// the normals buffer's texels.
#include "../../terrain/GLSLTestShaders.h"
#include "support/CaptureSceneFixture.h"

#include "gfx/camera/CameraRenderLoopHooks.h"
#include "gfx/camera/renderloop/DeferredPaths.h"
#include "gfx/materials/Material.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "math/Color.h"

#include <gtest/gtest.h>

namespace
{

constexpr uint32_t kQuadChannels = (1u << 0) | (1u << 2) | (1u << 3);

// The normals buffer's texels with red and blue exchanged, opaque: not a
// plain copy, so that the blit is known to run the material's pass.
const char* const kEncodeProgram = "#version 330\n"
                                   "#ifdef VERTEX\n"
                                   "uniform mat4 _ProgramMVP;\n"
                                   "in vec4 in_POSITION0;\n"
                                   "in vec2 in_TEXCOORD0;\n"
                                   "out vec2 uv;\n"
                                   "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);\n"
                                   "  uv = in_TEXCOORD0; }\n"
                                   "#endif\n"
                                   "#ifdef FRAGMENT\n"
                                   "uniform sampler2D _MainTex;\n"
                                   "in vec2 uv;\n"
                                   "out vec4 fragColor;\n"
                                   "void main() { vec4 n = texture(_MainTex, uv); fragColor = vec4(n.b, n.g, n.r, 1.0); }\n"
                                   "#endif\n";

// The name has to match the sampler uniform _MainTex in the program above, because that is how the
// blit's source texture gets to the fragment stage.
StoredProperty MainTexture()
{
    StoredProperty property;
    property.name = "_MainTex";
    property.description = "_MainTex";
    property.kind = 4;
    property.textureDefault.name = "white";
    property.textureDefault.dimension = 2;
    return property;
}

// Adds the render loop hooks and the encoding material to the scene fixture. Both depend on a
// device: if the base set-up leaves none, neither is made and the tear-down skips the hooks as
// well.
class DepthNormalsBlitOnOpenGLTest : public CaptureSceneOnOpenGLTest
{
protected:
    void SetUp() override
    {
        CaptureSceneOnOpenGLTest::SetUp();
        if (!device)
            return;
        InstallCameraRenderLoopHooks();
        shader = glsl_test::BuildGLSLShader("Test/DepthNormalsEncode", kEncodeProgram, {MainTexture()}, {},
                                            kQuadChannels);
        shaders.push_back(shader->GetInstanceId());
        material = CreateMaterialForShader(shader, 0);
        ASSERT_NE(material, nullptr);
    }
    void TearDown() override
    {
        // The hooks are taken out while the device still exists, before the base fixture is torn
        // down.
        if (device)
            UninstallCameraRenderLoopHooks();
        CaptureSceneOnOpenGLTest::TearDown();
    }
    // Gives an 8 x 8 texture from the pool, filled with one colour and left bound as the render
    // target. The caller hands it back to the pool. A failure is reported with EXPECT and a null
    // return, because the ASSERT macros can't be used in a function that returns a value.
    RenderTexture* Target(const Color& color)
    {
        RenderTexture* texture = GetRenderTexturePool()->Acquire(8, 8, 0, 0, 0, 0, 0, 1);
        EXPECT_NE(texture, nullptr);
        if (!texture)
            return nullptr;
        texture->Create();
        device->SetRenderTargets(texture->GetColorSurface(), nullptr);
        device->SetViewport(RectInt{0, 0, 8, 8});
        device->Clear(kClearColor, color, 1.0f, 0);
        return texture;
    }

    Shader* shader = nullptr;
    Material* material = nullptr;
};

TEST_F(DepthNormalsBlitOnOpenGLTest, TheNormalsBufferIsBlitIntoTheClearedTextureWithTheMaterial)
{
    const DeferredPathHooks& hooks = GetDeferredPathHooks();
    ASSERT_NE(hooks.blitWithMaterial, nullptr) << "the player installs the depth-normals blit";
    // Pure red comes out of the material as pure blue, (0, 0, 1), since red and blue change
    // places. A plain copy would leave red at 255 instead.
    RenderTexture* normals = Target(Color(1.0f, 0.0f, 0.0f, 1.0f));
    // The clear colour already has full blue, so the blue check alone would pass without a blit.
    // The zeros in red and green are what prove that the half-tone clear was overwritten.
    RenderTexture* depthNormals = Target(Color(0.5f, 0.5f, 1.0f, 1.0f));
    ASSERT_NE(normals, nullptr);
    ASSERT_NE(depthNormals, nullptr);
    hooks.blitWithMaterial(normals, depthNormals, *material);

    // Pixels are read from the bound target, so the blit's destination is bound explicitly instead
    // of relying on what the hook left bound.
    device->SetRenderTargets(depthNormals->GetColorSurface(), nullptr);
    uint8_t pixels[8 * 8 * 4] = {};
    ASSERT_TRUE(device->ReadPixelsRGBA8(0, 0, 8, 8, pixels));
    // Every texel is checked, so a quad that covers only part of the target fails as well.
    for (int i = 0; i < 8 * 8; ++i)
    {
        ASSERT_EQ(pixels[i * 4 + 0], 0) << "texel " << i;
        ASSERT_EQ(pixels[i * 4 + 1], 0) << "texel " << i;
        ASSERT_EQ(pixels[i * 4 + 2], 255) << "texel " << i;
    }
    GetRenderTexturePool()->Release(normals);
    GetRenderTexturePool()->Release(depthNormals);
}

} // namespace
