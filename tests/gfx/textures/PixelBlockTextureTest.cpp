#include "TextureTestSupport.h"

#include "../../support/LogCapture.h"

#include "gfx/textures/CubeMapArrayTexture.h"
#include "gfx/textures/TextureArray.h"
#include "gfx/textures/VolumeTexture.h"

#include <functional>
#include <string>

namespace {

// Counts the uploads of the three layered kinds.
class LayeredUploadDevice : public TextureRecordingDevice
{
public:
    void UploadTexture2DArray(int32_t, const TextureUploadParameters&, const uint8_t*) override { ++uploads; }
    void UploadTexture3D(int32_t, const TextureUploadParameters&, const uint8_t*) override { ++uploads; }
    void UploadCubemapArray(int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t) override
    {
        ++uploads;
    }
    int uploads = 0;
};

void RegisterLayeredClasses()
{
    RegisterTextureArrayClass();
    RegisterCubeMapArrayTextureClass();
    RegisterVolumeTextureClass();
}

class PixelBlockTextureTest : public TextureTestBase
{
protected:
    void SetUp() override
    {
        registerMore = &RegisterLayeredClasses;
        TextureTestBase::SetUp();
        layered = UseDevice<LayeredUploadDevice>();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.supports2DArrayTextures = caps.supports3DTextures = caps.supportsCubeArrayTextures = true;
        caps.maxTextureSize = caps.maxCubemapSize = 256;
        caps.max3DTextureSize = 8;
        caps.maxTextureArrayLayers = 12;
    }

    // One texture of each kind, 4 pixels on a side with mip maps, in RGBA32.
    struct Kind
    {
        const char* name;
        std::function<PixelBlockTexture*(PixelBlockTextureTest&)> make;
        // Byte offset of level 1 of the first image.
        uint32_t levelOneOffset;
    };
    static std::vector<Kind> Kinds()
    {
        return {
            {"texture array",
             [](PixelBlockTextureTest& t) -> PixelBlockTexture* {
                 TextureArray* texture = t.Make<TextureArray>();
                 return texture->Create(4, 4, 2, kTexFormatR8G8B8A8, true) ? texture : nullptr;
             },
             64},
            {"cube-map array",
             [](PixelBlockTextureTest& t) -> PixelBlockTexture* {
                 CubeMapArrayTexture* texture = t.Make<CubeMapArrayTexture>();
                 return texture->Create(4, 4, 1, kTexFormatR8G8B8A8, true) ? texture : nullptr;
             },
             64},
            {"volume texture",
             [](PixelBlockTextureTest& t) -> PixelBlockTexture* {
                 VolumeTexture* texture = t.Make<VolumeTexture>();
                 return texture->Create(4, 4, 4, kTexFormatR8G8B8A8, true) ? texture : nullptr;
             },
             256},
        };
    }

    LayeredUploadDevice* layered = nullptr;
};

// Apply, the mip rebuild, the device restore and the wake behave alike for
// the three kinds that keep their pixels in one block.
TEST_F(PixelBlockTextureTest, TheThreeKindsShareApplyRebuildRestoreAndWake)
{
    for (const Kind& kind : Kinds())
    {
        SCOPED_TRACE(kind.name);
        layered->uploads = 0;
        PixelBlockTexture* texture = kind.make(*this);
        ASSERT_NE(texture, nullptr);

        // Level 0 of the first image set to one value; without the rebuild
        // level 1 keeps its fill, with it level 1 takes the value.
        std::memset(texture->GetPixelData(), 0x10, kind.levelOneOffset);
        texture->Apply(false);
        EXPECT_EQ(layered->uploads, 1);
        EXPECT_NE(texture->GetPixelData()[kind.levelOneOffset], 0x10);
        texture->Apply(true);
        EXPECT_EQ(layered->uploads, 2);
        EXPECT_EQ(texture->GetPixelData()[kind.levelOneOffset], 0x10);
        EXPECT_TRUE(texture->IsUploaded());

        // The restore uploads the pixels again (the texture has no file),
        // unless the device copy is kept.
        texture->UploadToDevice();
        EXPECT_EQ(layered->uploads, 3);
        texture->SetDataReleased(true);
        texture->UploadToDevice();
        EXPECT_EQ(layered->uploads, 3);
        texture->SetDataReleased(false);

        // A wake uploads pixels that are there in every mode.
        texture->WakeAfterLoad(0);
        EXPECT_EQ(layered->uploads, 4);
        texture->ReleaseData();
        EXPECT_EQ(texture->GetPixelData(), nullptr);
        EXPECT_FALSE(texture->IsUploaded());
        texture->WakeAfterLoad(0);
        EXPECT_EQ(layered->uploads, 4) << "no pixels, no upload";
    }
}

TEST_F(PixelBlockTextureTest, BlockFormatsRefuseTheRebuildWithTheirKindsMessage)
{
    LogCapture log;
    TextureArray* array = Make<TextureArray>();
    ASSERT_TRUE(array->Create(8, 8, 1, kTexFormatBC1, true));
    CubeMapArrayTexture* cubes = Make<CubeMapArrayTexture>();
    ASSERT_TRUE(cubes->Create(8, 8, 1, kTexFormatBC1, true));
    array->RebuildMipMaps();
    cubes->UpdateMipMaps();
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[0].line, 18712);
    EXPECT_NE(LogCapture::Records()[0].message.find("texture arrays"), std::string::npos);
    EXPECT_EQ(LogCapture::Records()[1].line, 18813);
    EXPECT_NE(LogCapture::Records()[1].message.find("cube map arrays"), std::string::npos);
}

} // namespace
