// The capture's refusals and its device bracket on the recording device: what
// it sets, draws, reads and puts back, and in which order.
#include "lighting/integration/LightingMetaPassCapture.h"
#include "app/FrameHooks.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture.h"
#include "images/Image.h"
#include "lighting/integration/LightingModule.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "support/LogCapture.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace meta_capture_recording_test
{

// The type registration of the first fixture in the process starts the
// modules, the lighting module among them; it is stopped again so that the
// module's own tests find none.
void StopMetaImageLightingModule()
{
    DestroyLightingModule();
    GetEventCallbackLists().lists[kLightingShutdownEventList].Unregister(&DestroyLightingModule);
    SetFrameHook(kLightingFrameHook, nullptr);
}

TEST(LightingMetaPassCapture, RefusedWithoutADeviceThatDraws)
{
    DynamicArray<MetaPassItem> items(MemoryCategory::Temporary);
    std::vector<uint8_t> out(16, 0xEE);
    NullGraphicsDevice nullDevice;
    for (GraphicsDevice* device :
         {static_cast<GraphicsDevice*>(nullptr), static_cast<GraphicsDevice*>(&nullDevice)})
    {
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        LogCapture log;
        EXPECT_FALSE(RenderAlbedoMap(2, 2, items, out.data(), 0, 0, 0, false, nullptr));
        EXPECT_FALSE(RenderEmissionMap(2, 2, items, out.data(), 0, 0, 0, false, nullptr));
        ASSERT_EQ(LogCapture::Records().size(), 2u);
        for (const LogCapture::Record& record : LogCapture::Records())
        {
            EXPECT_EQ(record.mode, 1u);
            EXPECT_EQ(record.line, kMetaCaptureNoDeviceLine);
        }
        EXPECT_EQ(out, std::vector<uint8_t>(16, 0xEE));
    }
    SetThreadGraphicsDevice(nullptr);
    SetMainGraphicsDevice(nullptr);
}

TEST(LightingMetaPassCapture, ArgbBecomesRgba)
{
    uint8_t pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ConvertArgbToRgba(pixels, 3, 1);
    const uint8_t expected[12] = {2, 3, 4, 1, 6, 7, 8, 5, 10, 11, 12, 9};
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 12), std::vector<uint8_t>(expected, expected + 12));
}

// A recording device whose read-back can fail.
class ReadBackDevice : public RecordingGraphicsDevice
{
public:
    bool ReadPixels(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) override
    {
        const bool read = RecordingGraphicsDevice::ReadPixels(a, b, c, d, e);
        return failRead ? false : read;
    }
    bool failRead = false;
};

class LightingMetaPassImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        Texture::InitType();
        CreateTextureIdMap();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        ShaderGlobalState::Create();
        CreateRenderTexturePool();
        GetTypeRegistry()->CallInitHooks();
    }
    void TearDown() override
    {
        StopMetaImageLightingModule();
        if (RenderTexturePool* pool = GetRenderTexturePool())
        {
            pool->DestroyAll();
            DeleteRenderTexturePool();
        }
        GetTypeRegistry()->CallCleanupHooks();
        ShutdownObjectSystem();
        ShaderGlobalState::Destroy();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyTextureIdMap();
        Texture::CleanupType();
    }
    // The position of the first call of the name at or after `from`; -1.
    int32_t Find(const std::string& name, int32_t from = 0, const std::string& arguments = "")
    {
        const std::vector<RecordingGraphicsDevice::Call> calls = device.Calls();
        for (size_t i = size_t(from); i < calls.size(); ++i)
            if (calls[i].name == name && (arguments.empty() || calls[i].arguments == arguments))
                return int32_t(i);
        return -1;
    }
    static Vector4 GlobalVector(const char* name)
    {
        ShaderPropertyName property;
        property.SetFromName(name);
        ParameterSheet& sheet = GetShaderGlobalState()->sheet;
        const int32_t position = sheet.FindPosition(kPropertyVector, property.index);
        return position >= 0 ? sheet.GetVector(position) : Vector4(-1, -1, -1, -1);
    }
    static float GlobalFloat(const char* name)
    {
        ShaderPropertyName property;
        property.SetFromName(name);
        ParameterSheet& sheet = GetShaderGlobalState()->sheet;
        const int32_t position = sheet.FindPosition(kPropertyFloat, property.index);
        return position >= 0 ? sheet.GetFloat(position) : -1.0f;
    }

    ReadBackDevice device;
    DynamicArray<MetaPassItem> items{MemoryCategory::Temporary};
};

TEST_F(LightingMetaPassImageTest, DrawsTwiceInsideItsBracketAndPutsTheDeviceBack)
{
    Image image(4, 2, kTexFormatA8R8G8B8);
    device.SetWireframe(false);
    device.SetSRGBWrite(true);
    device.ClearCalls();

    ASSERT_TRUE(RenderMetaPassImage(kMetaCaptureAlbedo, items, 0, image));
    const int32_t begin = Find("BeginFrame");
    const int32_t clear = Find("Clear", begin);
    const int32_t wireOn = Find("SetWireframe", clear, "true;");
    const int32_t wireOff = Find("SetWireframe", wireOn, "false;");
    const int32_t read = Find("ReadPixels", wireOff);
    const int32_t end = Find("EndFrame", read);
    EXPECT_GE(begin, 0);
    EXPECT_GT(clear, begin);
    EXPECT_GT(wireOn, clear);
    EXPECT_GT(wireOff, wireOn);
    EXPECT_GT(read, wireOff);
    EXPECT_GT(end, read);
    EXPECT_EQ(Find("SetSRGBWrite", end, "true;") > end, true) << "the caller's sRGB write comes back";
    EXPECT_EQ(device.Calls()[size_t(clear)].arguments.substr(0, 2), "7;");
    EXPECT_FALSE(device.GetWireframe());
    // The target went back to the pool: a request of the capture's own
    // description (no depth, format 0, anti-aliasing 1) gets it again.
    RenderTexturePool* pool = GetRenderTexturePool();
    EXPECT_EQ(pool->GetInUseCount(), 0u);
    EXPECT_EQ(pool->GetFreeCount(), 1u);
    const int32_t created = pool->GetCreatedCount();
    RenderTexture* again = pool->Acquire(4, 2, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(pool->GetCreatedCount(), created);
    pool->Release(again);
    // Projection, view and world go back once the read-back is done.
    EXPECT_GT(Find("SetProjectionMatrix", read), read);
    EXPECT_GT(Find("SetWorldMatrix", read), read);
    EXPECT_FALSE(device.IsInsideFrame());

    // The albedo mode's global properties.
    const Vector4 uv = GlobalVector(kMetaUvControlProperty);
    EXPECT_EQ(uv.y, 1.0f);
    const Vector4 output = GlobalVector(kMetaOutputControlProperty);
    EXPECT_EQ(output.x, 1.0f);
    EXPECT_EQ(output.y, 0.0f);
    EXPECT_EQ(GlobalFloat(kMetaOutputLimitProperty), kMetaOutputLimit);
    EXPECT_EQ(GlobalFloat(kMetaOutputScaleProperty), 1.0f);

    // Emission with the first UV set: only the emission output, no frame of
    // its own inside an open one.
    device.BeginFrame();
    device.ClearCalls();
    ASSERT_TRUE(RenderMetaPassImage(kMetaCaptureEmission, items, kMetaItemRealtimeEmission | kMetaItemFirstUv,
                                    image));
    EXPECT_EQ(Find("BeginFrame"), -1);
    EXPECT_EQ(Find("EndFrame"), -1);
    EXPECT_TRUE(device.IsInsideFrame());
    device.EndFrame();
    EXPECT_EQ(GlobalVector(kMetaUvControlProperty).x, 1.0f);
    EXPECT_EQ(GlobalVector(kMetaOutputControlProperty).x, 0.0f);
    EXPECT_EQ(GlobalVector(kMetaOutputControlProperty).y, 1.0f);
}

TEST_F(LightingMetaPassImageTest, AFailedReadBackIsFalseAfterEverythingIsPutBack)
{
    Image image(2, 2, kTexFormatA8R8G8B8);
    device.failRead = true;
    device.SetWireframe(false);
    device.ClearCalls();
    EXPECT_FALSE(RenderMetaPassImage(kMetaCaptureAlbedo, items, 0, image));
    EXPECT_GT(Find("EndFrame", Find("ReadPixels")), 0);
    EXPECT_FALSE(device.IsInsideFrame());
    EXPECT_FALSE(device.GetWireframe());
}

} // namespace meta_capture_recording_test
