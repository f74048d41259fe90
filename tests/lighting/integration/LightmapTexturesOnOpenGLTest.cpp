// The output lightmap textures on the OpenGL device (llvmpipe): what the
// runtime writes at the prepared address, and the auxiliary image copied in,
// read back from the device textures after their upload.
#include "LightingSceneFixture.h"

#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/textures/Texture2D.h"
#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "support/OpenGLTestDevice.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kLightmapReadColorAttachment = 0x8CE0;
constexpr uint32_t kLightmapReadRgba = 0x1908;
// Side of the square atlas in texels. A 2 x 2 image at (5, 6) covers columns 5 and 6 and rows 6
// and 7, so it just fits and touches the last row.
constexpr int32_t kLightmapSide = 8;

class LightmapGLRuntimeAllocator : public LightingRuntimeAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment, const char*, int32_t, const char*) override
    {
        // Size and alignment are rounded up as aligned_alloc requires: 20 bytes at alignment 8
        // become 32 at 16.
        const size_t align = alignment < 16 ? 16 : alignment;
        return std::aligned_alloc(align, (size + align - 1) / align * align);
    }
    void Free(void* block, bool, const char*, int32_t, const char*) override { std::free(block); }
    void* Reallocate(void*, uint32_t, uint32_t, const char*, int32_t, const char*) override { return nullptr; }
};

class LightmapTexturesOnOpenGLTest : public LightingSceneFixture
{
protected:
    void RegisterMoreClasses() override
    {
        LightingSceneFixture::RegisterMoreClasses();
        RegisterBakedLightingSettingsClass();
    }
    void SetUp() override
    {
        // Skipping returns before anything is set up and leaves gl null, which TearDown takes as
        // the sign that there is nothing to undo.
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        LightingSceneFixture::SetUp();
        CreateTextureIdMap();
        BeginOpenGLDeviceTest();
        gl = MakeOpenGLTestDevice();
        ASSERT_NE(gl, nullptr);
        // Takes the place of the fixture's own device, so textures made from here on live on
        // OpenGL.
        SetMainGraphicsDevice(gl);
        SetThreadGraphicsDevice(gl);
        SetLightingRuntimeAllocator(&allocator);
        settings = Make<BakedLightingSettings>();
        SetManager(kBakedLightingSettingsSlot, settings);
        systemId.Clear();
        systemId.m_Bytes[0] = 1;
        systemKey.Clear();
        systemKey.m_Bytes[0] = 2;
        Hash128 lightmapId;
        lightmapId.Clear();
        lightmapId.m_Bytes[0] = 3;
        PrecomputedLightingSystemRecord system;
        // The system's origin in the atlas, column 5 and row 6, where the test expects its texels.
        system.value4 = 5;
        system.value5 = 6;
        // The two hashes serve different lookups: the first is the id passed to
        // PrepareOutputTexture, the second is the key under which the auxiliary image is stored.
        system.firstHash = systemId;
        system.secondHash = systemKey;
        settings->GetPrecomputedLightingMap().systems.PushBack(system);
        settings->GetPrecomputedLightingMap().atlases.PushBack(
            PrecomputedLightingAtlasRecord{uint32_t(kLightmapSide), lightmapId, 0});
        manager = new LightingManager;
    }
    void TearDown() override
    {
        if (!gl)
            return;
        HostLightingSystem::Release(system);
        // The textures go before the device that holds them.
        delete manager;
        SetManager(kBakedLightingSettingsSlot, nullptr);
        SetLightingRuntimeAllocator(nullptr);
        SetThreadGraphicsDevice(nullptr);
        // The fixture's device is put back before the OpenGL one is destroyed, so the main device
        // never points at a destroyed object.
        SetMainGraphicsDevice(&device);
        DestroyOpenGLTestDevice(gl);
        EndOpenGLDeviceTest();
        DestroyTextureIdMap();
        LightingSceneFixture::TearDown();
    }
    // The texture's device pixels, RGBA8 rows from the first.
    std::vector<uint8_t> ReadBack(const Texture2D* texture)
    {
        // Filled with a value that no check expects. If the read wrote nothing, the buffer could
        // not pass for the zeros of an untouched texture.
        std::vector<uint8_t> rgba(size_t(kLightmapSide) * kLightmapSide * 4, 0xEE);
        // The native pointer carries the texture's GL name as a number. Zero means that there is
        // no device texture, and the empty result then fails the size check in the test.
        const auto name = GLuint(uintptr_t(gl->GetNativeTexturePointer(texture->GetTextureId())));
        if (name == 0)
            return {};
        GLApi& api = gl->GetApi();
        GLContextName framebuffer = api.GenFramebuffer();
        api.BindFramebuffer(1, framebuffer);
        // glReadPixels reads from a framebuffer and not from a texture, so level 0 of the texture
        // is attached to a temporary one.
        api.gl.glFramebufferTexture2D(gl::kReadFramebuffer, kLightmapReadColorAttachment, gl::kTexture2D, name, 0);
        // A row takes 8 * 4 = 32 bytes, a multiple of every pack alignment GL allows, so the rows
        // arrive without padding.
        api.gl.glReadPixels(0, 0, kLightmapSide, kLightmapSide, kLightmapReadRgba, gl::kUnsignedByte, rgba.data());
        api.DeleteFramebuffer(framebuffer, {0, uintptr_t(-1)});
        return rgba;
    }

    OpenGLDevice* gl = nullptr;
    LightmapGLRuntimeAllocator allocator;
    BakedLightingSettings* settings = nullptr;
    LightingManager* manager = nullptr;
    HostLightingSystem* system = nullptr;
    Hash128 systemId{};
    Hash128 systemKey{};
};

TEST_F(LightmapTexturesOnOpenGLTest, WhatTheRuntimeWritesAtTheOriginReachesTheDeviceTexture)
{
    // A 2 x 2 auxiliary image and a 2 x 1 output, both at the system's origin (5, 6).
    const uint8_t auxiliaryImage[16] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    // Stored under the system's second hash before the textures are prepared, so that the image is
    // there to be copied in.
    manager->dataSet.auxiliaryImages[systemKey] = LightingAuxiliaryImage{2, 2, auxiliaryImage};
    system = HostLightingSystem::Create();
    ASSERT_NE(nullptr, system);
    // The address already points at the origin, not at the atlas's first texel. The output is a
    // single row of two RGBA texels, so one copy of 8 bytes fills it; a second row would not
    // follow directly in memory.
    auto* output = static_cast<uint8_t*>(manager->PrepareOutputTexture(systemId, system, 0, 2, 1));
    ASSERT_NE(nullptr, manager->PrepareOutputTexture(systemId, system, 1, 2, 1));
    ASSERT_NE(nullptr, output);
    const uint8_t written[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    std::memcpy(output, written, sizeof(written));

    LightmapTextureSet* set = system->textureSet;
    ASSERT_NE(nullptr, set);
    // Index 0 holds the output prepared first, and index 2 the auxiliary image.
    Texture2D* outputTexture = static_cast<Texture2D*>(FindLiveObject(set->textureIds[0]));
    Texture2D* auxiliaryTexture = static_cast<Texture2D*>(FindLiveObject(set->textureIds[2]));
    ASSERT_TRUE(outputTexture && auxiliaryTexture);
    // The upload the frame step makes of a changed texture.
    outputTexture->Apply(false, false);
    auxiliaryTexture->Apply(false, false);

    const std::vector<uint8_t> outputPixels = ReadBack(outputTexture);
    const std::vector<uint8_t> auxiliaryPixels = ReadBack(auxiliaryTexture);
    // An empty read-back has to stop the test here, because the comparisons below index into the
    // pixels.
    ASSERT_EQ(size_t(kLightmapSide * kLightmapSide * 4), outputPixels.size());
    ASSERT_EQ(outputPixels.size(), auxiliaryPixels.size());
    // Byte offset of a texel: (5, 6) gives 4 * (5 + 8 * 6) = 212, and (5, 7) lies 32 bytes further
    // at 244.
    const auto at = [](int x, int y) { return size_t(4 * (x + kLightmapSide * y)); };
    EXPECT_EQ(0, std::memcmp(&outputPixels[at(5, 6)], written, sizeof(written)));
    // Compared row by row, as the rows are 8 bytes apart in the source image and 32 in the
    // texture.
    EXPECT_EQ(0, std::memcmp(&auxiliaryPixels[at(5, 6)], auxiliaryImage, 8));
    EXPECT_EQ(0, std::memcmp(&auxiliaryPixels[at(5, 7)], auxiliaryImage + 8, 8));
    // Everything else is the zeros the textures were made with.
    for (int y = 0; y < kLightmapSide; ++y)
        for (int x = 0; x < kLightmapSide; ++x)
        {
            // The output covers one row and the auxiliary image two, so (5, 7) must be zero in the
            // first texture and is left out for the second.
            const bool outputTexel = y == 6 && (x == 5 || x == 6);
            const bool auxiliaryTexel = (y == 6 || y == 7) && (x == 5 || x == 6);
            for (int c = 0; c < 4; ++c)
            {
                if (!outputTexel)
                {
                    ASSERT_EQ(0, outputPixels[at(x, y) + size_t(c)]) << x << "," << y;
                }
                if (!auxiliaryTexel)
                {
                    ASSERT_EQ(0, auxiliaryPixels[at(x, y) + size_t(c)]) << x << "," << y;
                }
            }
        }
}
} // namespace
