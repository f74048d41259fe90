// First: the Direct3D 12 headers define "interface", a name the OpenGL ones use.
#include "support/OpenGLTestDevice.h"

#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"
#include "gfx/vulkan/VulkanContext.h"
#include "platform/vulkan/VulkanLoader.h"
#include "images/Image.h"
#include "images/ImageFill.h"
#include "images/TextureFormat.h"

#include "support/VulkanTestEnvironment.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace readbackrows
{

constexpr int32_t kSize = 8;

// One back end: how to make its device here (null with the reason when it
// cannot be made) and how to put it away again.
struct Backend
{
    const char* name;
    GraphicsDevice* (*make)(std::string& unavailable);
    void (*destroy)(GraphicsDevice* device);
};

GraphicsDevice* MakeOpenGL(std::string& unavailable)
{
    unavailable = OpenGLUnavailableReason();
    if (!unavailable.empty())
        return nullptr;
    BeginOpenGLDeviceTest();
    return MakeOpenGLTestDevice();
}
void DestroyOpenGL(GraphicsDevice* device)
{
    OpenGLDevice* gl = static_cast<OpenGLDevice*>(device);
    DestroyOpenGLTestDevice(gl);
    EndOpenGLDeviceTest();
}

GraphicsDevice* MakeVulkan(std::string& unavailable)
{
    if (!PinLavapipe())
    {
        unavailable = "Mesa's lavapipe is not installed";
        return nullptr;
    }
    InstallVulkanDeviceCreators();
    return CreateVulkanGraphicsDevice();
}
void DestroyVulkan(GraphicsDevice* device)
{
    DeleteTagged(device, kGraphicsDeviceCategory);
    ShutdownVulkanContext();
    SetVulkanLibraryName(nullptr);
}

GraphicsDevice* MakeD3D12(std::string& unavailable)
{
    // vkd3d over lavapipe; its libraries stay mapped so that what they keep
    // until exit is reported under their names.
    if (!PinLavapipe())
    {
        unavailable = "Mesa's lavapipe is not installed";
        return nullptr;
    }
    if (!dlopen("libvkd3d-utils.so.1", RTLD_NOW | RTLD_NODELETE) || !dlopen("libvkd3d.so.1", RTLD_NOW | RTLD_NODELETE))
    {
        unavailable = "vkd3d is not installed";
        return nullptr;
    }
    setenv("VKD3D_DEBUG", "none", 0);
    setenv("VKD3D_SHADER_DEBUG", "none", 0);
    SetMainThreadId(CurrentThreadId());
    if (!ShaderPropertyNamesExist())
        InitShaderPropertyNames();
    SetD3D12AdapterIndex(0);
    SetD3D12OutputIndex(0);
    return D3D12GraphicsDevice::Create();
}
void DestroyD3D12(GraphicsDevice* device)
{
    DeleteTagged(device, kGraphicsDeviceCategory);
    SetCurrentD3D12Device(nullptr);
    ShutdownD3D12();
}

// The picture, in the viewport's rows (y from the bottom): red over the top
// half, green over the bottom-left quarter, blue over the rest; each band is
// cleared through its own viewport and scissor.
void PaintPicture(GraphicsDevice& device, RenderSurface& target)
{
    device.SetRenderTargets(&target, nullptr);
    const auto band = [&device](RectInt rect, const Color& color) {
        device.SetViewport(rect);
        device.SetScissorRect(rect);
        device.Clear(kClearColor, color, 1.0f, 0);
    };
    band({0, 0, kSize, kSize}, Color{0, 0, 1, 1});
    band({0, kSize / 2, kSize, kSize / 2}, Color{1, 0, 0, 1});
    band({0, 0, kSize / 2, kSize / 2}, Color{0, 1, 0, 1});
    device.DisableScissor();
    device.SetViewport({0, 0, kSize, kSize});
}

// Draws the picture into a render texture under the engine's rule (the
// projection is inverted for a render texture where the device does not
// follow OpenGL's conventions) and reads it back as the engine's readers do.
std::vector<uint8_t> DrawAndReadBack(GraphicsDevice& device)
{
    std::vector<uint8_t> rgba(kSize * kSize * 4, 0);
    RenderSurface* target = device.CreateRenderColorSurface(device.CreateTextureId(nullptr), kSize, kSize, 1, 1,
                                                            kTexDim2D, 0, 0);
    if (!target)
        return {};
    device.SetInvertProjectionMatrix(!GetGraphicsCaps().usesOpenGLConventions);
    PaintPicture(device, *target);
    const ImageRef image(kSize, kSize, kSize * 4, kTexFormatR8G8B8A8, rgba.data());
    const bool read = device.ReadPixels(reinterpret_cast<intptr_t>(&image), 0, 0, kSize, kSize);
    if (read && device.IsInvertProjectionMatrix())
        FlipImageVertically(image);
    device.SetInvertProjectionMatrix(false);
    device.SetRenderTargets(nullptr, nullptr);
    device.DestroyRenderSurface(target);
    return read ? rgba : std::vector<uint8_t>();
}

std::string Rows(const std::vector<uint8_t>& rgba)
{
    std::string text;
    for (int32_t y = 0; y < kSize; ++y)
    {
        for (int32_t x = 0; x < kSize; ++x)
        {
            const uint8_t* p = rgba.data() + (size_t(y) * kSize + x) * 4;
            text += p[0] > 127 ? 'R' : p[1] > 127 ? 'G' : p[2] > 127 ? 'B' : '.';
        }
        text += '\n';
    }
    return text;
}

} // namespace readbackrows

// The same picture read back through OpenGL, Vulkan and Direct3D 12 gives the
// same bytes: OpenGL's rows, the viewport's bottom row first.
TEST(ReadBackRowsAcrossDevices, ARenderTextureReadsBackTheSameBytesOnEveryBackEnd)
{
    using namespace readbackrows;
    const Backend backends[] = {{"OpenGL", &MakeOpenGL, &DestroyOpenGL},
                                {"Vulkan", &MakeVulkan, &DestroyVulkan},
                                {"Direct3D 12", &MakeD3D12, &DestroyD3D12}};
    std::string expected;
    for (int32_t y = 0; y < kSize; ++y)
        expected += y < kSize / 2 ? "GGGGBBBB\n" : "RRRRRRRR\n";
    std::vector<uint8_t> first;
    std::string skipped;
    for (const Backend& backend : backends)
    {
        CreateTextureIdMap();
        std::string unavailable;
        GraphicsDevice* device = backend.make(unavailable);
        if (!device)
        {
            DestroyTextureIdMap();
            skipped += std::string(backend.name) + ": " + (unavailable.empty() ? "no device" : unavailable) + "; ";
            continue;
        }
        const std::vector<uint8_t> bytes = DrawAndReadBack(*device);
        backend.destroy(device);
        DestroyTextureIdMap();
        ASSERT_EQ(bytes.size(), size_t(kSize * kSize * 4)) << backend.name << " read nothing back";
        EXPECT_EQ(Rows(bytes), expected) << backend.name;
        if (first.empty())
            first = bytes;
        else
            EXPECT_EQ(bytes, first) << backend.name;
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}
