// The lighting debug view's built-in shaders drawn through the OpenGL device
// on llvmpipe: with no project shaders the preview finds the player's own,
// and its frame and picture read back as window pixels.

#include "BuiltinFileOnOpenGL.h"

#include "gfx/opengl/GLApi.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "lighting/debug/LightingDebugViews.h"
#include "support/LogCapture.h"

#include <cstdlib>
#include <vector>

namespace
{
using LightingDebugShadersOnOpenGLTest = BuiltinFileOnOpenGLTest;

TEST_F(LightingDebugShadersOnOpenGLTest, ThePreviewDrawsItsFrameAndTextureWithThePlayersOwnShaders)
{
    LogCapture log;
    ForgetLightingDebugMaterials();
    Texture2D* texture = Solid(PackedColor(200, 40, 10, 255));
    ASSERT_NE(texture, nullptr);

    device->BeginFrame();
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    device->SetViewport(RectInt{0, 0, kTerrainSceneSurface, kTerrainSceneSurface});
    device->Clear(kClearColor | kClearDepth, Color(0, 0, 1, 1), 1.0f, 0);
    DrawLightingDebugView(texture, 0, nullptr, 0, 0.0f);
    device->EndFrame();
    std::vector<uint8_t> pixels(size_t(kTerrainSceneSurface) * kTerrainSceneSurface * 4);
    ASSERT_TRUE(device->ReadPixelsRGBA8(0, 0, kTerrainSceneSurface, kTerrainSceneSurface, pixels.data()));
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    ForgetLightingDebugMaterials();
    for (int64_t id : {kBuiltinLightingPreviewShaderLocalId, kBuiltinLightingSolidColourShaderLocalId})
        shaders.push_back(GetObjectStore()->GetInstanceId(kBuiltinResourcesFileName, id));

    const auto near = [](const uint8_t* p, int r, int g, int b)
    { return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3; };
    const int frame = int(kPreviewFrameColourUnscaled.r * 255.0f + 0.5f);
    int picture = 0, framed = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        const uint8_t* p = &pixels[i];
        if (near(p, 200, 40, 10))
            ++picture;
        else if (near(p, frame, frame, frame))
            ++framed;
        else
            ASSERT_TRUE(near(p, 0, 0, 255))
                << i / 4 << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    }
    EXPECT_EQ(picture, 4 * 4);
    EXPECT_EQ(framed, 6 * 6 - 4 * 4);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}
} // namespace
