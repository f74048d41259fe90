#pragma once

// A square colour target of its own for a picture on the OpenGL test device,
// whose window surface is small: the frame begins drawing into it, cleared to
// blue, with no culling; Read ends the frame and hands back its pixels (rows
// bottom first) and the target goes with the object.

#include "gfx/device/DeviceTypes.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "math/Color.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class OffscreenOpenGLTarget
{
public:
    OffscreenOpenGLTarget(OpenGLDevice& device, int32_t size) : m_Device(device), m_Size(size)
    {
        m_TargetId = device.CreateTextureId(nullptr);
        m_Target = device.CreateRenderColorSurface(m_TargetId, size, size, 1, 1, kGLTextureKind2D, 0, 0);
        EXPECT_NE(m_Target, nullptr);
        RenderTargetSetup setup = {};
        setup.colors[0] = m_Target;
        setup.colorCount = 1;
        setup.cubeFace = -1;
        setup.flags = 0x10;
        device.BeginFrame();
        device.SetRenderTargetsDesc(setup);
        device.SetViewport(RectInt{0, 0, size, size});
        device.Clear(kClearColor, Color(0, 0, 1, 1), 1.0f, 0);
        device.SetRasterState(device.CreateRasterState(RasterStateDescription{0, 0, 0.0f}));
    }
    ~OffscreenOpenGLTarget()
    {
        m_Device.DestroyRenderSurface(m_Target);
        m_Device.DeleteTexture(m_TargetId);
    }
    OffscreenOpenGLTarget(const OffscreenOpenGLTarget&) = delete;
    OffscreenOpenGLTarget& operator=(const OffscreenOpenGLTarget&) = delete;

    std::vector<uint8_t> Read()
    {
        m_Device.EndFrame();
        std::vector<uint8_t> pixels(size_t(m_Size) * size_t(m_Size) * 4);
        EXPECT_TRUE(m_Device.ReadPixelsRGBA8(0, 0, m_Size, m_Size, pixels.data()));
        EXPECT_EQ(m_Device.GetApi().gl.glGetError(), gl::kNoError);
        return pixels;
    }

private:
    OpenGLDevice& m_Device;
    int32_t m_Size;
    int32_t m_TargetId = 0;
    RenderSurface* m_Target = nullptr;
};
