#pragma once

// What the video tests share: a clock they move by hand, frames of noise
// (movies of many bytes) and a texture's texels read back from the OpenGL
// device.

#include "app/TimeManager.h"
#include "support/OpenGLTestDevice.h"

#include "MovieWriter.h"

#include <cstdint>
#include <vector>

// The time manager's clock, moved by the test.
inline double& VideoTestNow()
{
    static double now = 0.0;
    return now;
}
inline void UseVideoTestClock()
{
    VideoTestNow() = 0.0;
    SetTimeManagerClock([] { return VideoTestNow(); }, [](double) {});
}

inline void PaintNoise(int frame, const MoviePlanes& planes, int width, int height)
{
    uint32_t state = 12345u + uint32_t(frame);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            state = state * 1664525u + 1013904223u;
            planes.y[y * planes.yStride + x] = uint8_t(16 + (state >> 24) % 220);
        }
}

// The device texture's texels as RGBA bytes, its first row first.
inline std::vector<uint8_t> ReadBackTexture(OpenGLDevice* device, int32_t textureId, int32_t width,
                                            int32_t height)
{
    auto& gl = device->GetApi().gl;
    GLuint framebuffer = 0;
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(0x8D40, framebuffer);
    gl.glFramebufferTexture2D(0x8D40, 0x8CE0, 0x0DE1, device->GetNativeTexture(textureId), 0);
    std::vector<uint8_t> texels(size_t(width) * size_t(height) * 4);
    gl.glReadPixels(0, 0, width, height, 0x1908, 0x1401, texels.data());
    gl.glBindFramebuffer(0x8D40, 0);
    gl.glDeleteFramebuffers(1, &framebuffer);
    return texels;
}
