#pragma once

// The font test world on the OpenGL device (llvmpipe): DejaVu Sans in the
// test's font folder, the device made current, and the font hooks empty.
// Only for test programs that link the OpenGL device.

#include "FontTestSupport.h"

#include "app/FatalError.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/textures/Texture2D.h"
#include "support/OpenGLTestDevice.h"
#include "text/fonts/FontTexture.h"

#include <string>

// Starts a frame drawing into the colour surface, cleared to blue, with no
// culling (text quads are flat).
inline void BeginBlueColorTarget(OpenGLDevice& device, RenderSurface* target, int32_t width, int32_t height)
{
    RenderTargetSetup setup = {};
    setup.colors[0] = target;
    setup.colorCount = 1;
    setup.cubeFace = -1;
    setup.flags = 0x10;
    device.BeginFrame();
    device.SetRenderTargetsDesc(setup);
    device.SetViewport(RectInt{0, 0, width, height});
    device.Clear(kClearColor, Color(0, 0, 1, 1), 1.0f, 0);
    device.SetRasterState(device.CreateRasterState(RasterStateDescription{0, 0, 0.0f}));
}

class FontOnOpenGLTest : public FontTest
{
protected:
    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        FontTest::SetUp();
        CopyDejaVu("DejaVuSans.ttf");
        CreateLoggedOnceSet();
        BeginOpenGLDeviceTest();
        CreateTextureIdMap();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        GetFontTextHooks() = FontTextHooks{};
    }
    void TearDown() override
    {
        if (device == nullptr)
            return;
        GetGraphicsCaps().texturesUpdateThroughPixelCopy = 0;
        // The textures go before the device that holds them.
        FontTest::TearDown();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(device);
        DestroyTextureIdMap();
        EndOpenGLDeviceTest();
        DestroyLoggedOnceSet();
    }

    OpenGLDevice* device = nullptr;
};
