/*
 * Drives the 2D texture bindings through script wrappers and checks their results, exceptions and
 * log records. The fixture makes a bare wrapper, Texture2DCreate attaches a native texture to it,
 * and the tests then call bindings on the wrapper and inspect the native side through
 * Native<Texture2D>. Colours and bytes go in as script arrays and come back through Elements. Two
 * kinds of refusal are kept apart: an exception, whose text Raised returns, and a log record, read
 * through LogCapture.
 */
#include "RenderingBindingsFixture.h"

#include "images/TextureFormat.h"
#include "gfx/textures/Texture2D.h"
#include "bindings/TextureBindings.h"

#include <functional>
#include <utility>

namespace
{

class TextureBindingsTest : public RenderingBindingsTest
{
protected:
    // The name is set on the native texture once it exists, so a test can look for it in the text
    // of a later exception.
    ScriptObject* NewTexture(int32_t width, int32_t height, int32_t format = kTexFormatR8G8B8A8, bool mipMaps = false,
                             const char* name = "Canvas")
    {
        ScriptObject* self = NewWrapper();
        // Must come before the Native<Texture2D> call below: a fresh wrapper has no native
        // texture, and it still has none if creation raises.
        Texture2DCreate(self, width, height, format, mipMaps, false, 0);
        Native<Texture2D>(self)->SetName(name);
        return self;
    }
    ScriptObject* Colors(const std::vector<Color>& values) const
    {
        return Values(CoreScriptClasses().ColorClass, values);
    }
    ScriptObject* Packed(const std::vector<PackedColor>& values) const
    {
        return Values(CoreScriptClasses().Color32Class, values);
    }
    // A 4 x 4 texture of distinct opaque colours.
    ScriptObject* Pattern()
    {
        ScriptObject* self = NewTexture(4, 4);
        std::vector<PackedColor> colors;
        // The products stay within a byte: at i = 15 red is 240, green 15 and blue 105. Since red
        // differs in all 16 texels, a moved or swapped texel shows up in a comparison.
        for (uint8_t i = 0; i < 16; ++i)
            colors.emplace_back(uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 7), 255);
        Texture2DSetPixels32(self, Packed(colors), 0);
        return self;
    }
};

TEST_F(TextureBindingsTest, EveryReadingOrWritingBindingRaisesOnceApplyMadeTheTextureUnreadable)
{
    ScriptObject* self = NewTexture(4, 4, kTexFormatR8G8B8A8, false, "Sealed");
    // The third argument gives up the readable pixels. From here on the texture still exists and
    // has its name, but its pixel bindings raise.
    Texture2DApply(self, false, true);
    Color color;
    const Color red(1, 0, 0, 1);
    const Rect rect(0, 0, 2, 2);
    // The calls are stored as lambdas so that each one runs inside Raised. Their arguments would
    // fit a readable 4 x 4 texture in most rows (16 colours, or 4 * 4 * 4 = 64 bytes), which
    // leaves readability as the reason for the refusal. The lambdas hold references to the locals
    // above, so the table must not outlive them.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"get pixel", [&] { Texture2DGetPixel(self, 0, 0, &color); }},
        {"get pixel bilinear", [&] { Texture2DGetPixelBilinear(self, 0.5f, 0.5f, &color); }},
        {"set pixel", [&] { Texture2DSetPixel(self, 0, 0, &red); }},
        {"get block", [&] { Texture2DGetPixels(self, 0, 0, 2, 2, 0); }},
        {"set block", [&] { Texture2DSetPixels(self, 0, 0, 1, 1, Colors({red}), 0); }},
        {"set level", [&] { Texture2DSetPixels32(self, Packed(std::vector<PackedColor>(16)), 0); }},
        {"set packed block", [&] { Texture2DSetBlock32(self, 0, 0, 1, 1, Packed({PackedColor()}), 0); }},
        {"get level", [&] { Texture2DGetPixels32(self, 0); }},
        {"raw data", [&] { Texture2DLoadRawData(self, Bytes(std::vector<uint8_t>(64))); }},
        {"raw pointer", [&] { Texture2DLoadRawDataFromPointer(self, 0, 0); }},
        {"resize", [&] { Texture2DResizeKeepingFormat(self, 8, 8); }},
        {"apply", [&] { Texture2DApply(self, false, false); }},
        {"png", [&] { Texture2DEncodeToPNG(self); }},
        {"jpeg", [&] { Texture2DEncodeToJPG(self, 75); }},
        {"read target", [&] { Texture2DReadPixels(self, &rect, 0, 0, false); }},
    };
    for (const auto& [what, call] : calls)
    {
        const std::string raised = Raised(call);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the exception type has to open the text.
        EXPECT_EQ(raised.rfind(kEngineException, 0), 0u) << what << ": " << raised;
        EXPECT_NE(raised.find("'Sealed'"), std::string::npos) << what;
    }
    // A null wrapper is a different failure: it gives the null reference exception, as there is no
    // texture to name.
    EXPECT_EQ(Raised([] { Texture2DApply(nullptr, false, false); }), kNullReference);
}

TEST_F(TextureBindingsTest, CreationChecksTheTextureAndRaisesWhenItCannotBeMade)
{
    ScriptObject* self = NewTexture(16, 8, kTexFormatR8G8B8A8, true);
    Texture2D* texture = Native<Texture2D>(self);
    EXPECT_EQ(texture->GetMemoryCategory(), MemoryCategory(50));
    EXPECT_EQ(texture->GetColorSpace(), 1) << "not linear";
    // Levels halve until both sides are 1: 16 x 8, 8 x 4, 4 x 2, 2 x 1, 1 x 1, which makes 5.
    EXPECT_EQ(Texture2DGetMipCount(self), 5);
    EXPECT_EQ(Texture2DGetFormat(self), kTexFormatR8G8B8A8);
    EXPECT_EQ(TextureGetWidth(self), 16);
    EXPECT_EQ(TextureGetHeight(self), 8);
    ScriptObject* linear = NewWrapper();
    Texture2DCreate(linear, 4, 4, kTexFormatR8G8B8A8, false, true, 0);
    // The sixth argument asks for linear data and turns the colour space from 1 to 0.
    EXPECT_EQ(Native<Texture2D>(linear)->GetColorSpace(), 0);

    LogCapture log;
    ScriptObject* refused = NewWrapper();
    EXPECT_EQ(Raised([&] { Texture2DCreate(refused, 20000, 4, kTexFormatR8G8B8A8, false, false, 0); })
                  .rfind(kEngineException, 0),
              0u);
    // A refused creation leaves the wrapper empty, with no half-made texture behind it.
    EXPECT_EQ(Native<Texture2D>(refused), nullptr);
}

TEST_F(TextureBindingsTest, SamplerSettingsAndTheGlobalAnisotropyLimits)
{
    ScriptObject* self = NewTexture(4, 4);
    TextureSetFilterMode(self, 2);
    TextureSetWrapMode(self, 1);
    TextureSetAnisoLevel(self, 4);
    TextureSetMipBias(self, -0.5f);
    EXPECT_EQ(TextureGetFilterMode(self), 2);
    EXPECT_EQ(TextureGetWrapMode(self), 1);
    EXPECT_EQ(TextureGetAnisoLevel(self), 4);
    EXPECT_EQ(TextureGetMipBias(self), -0.5f);
    Vector2 texel;
    TextureGetTexelSize(self, &texel);
    // The texel size is one over each side: 1 / 4 = 0.25.
    EXPECT_EQ(texel, Vector2(0.25f, 0.25f));

    TextureSetAnisotropicMode(2);
    EXPECT_EQ(TextureGetAnisotropicMode(), 2);
    // The pair -1, -1 selects the default range, which is read back here to be compared with an
    // explicit one. These limits are global, so no texture is passed.
    TextureSetAnisotropicLimits(-1, -1);
    int32_t defaultsMin = 0, defaultsMax = 0;
    GetAnisoClampRange(defaultsMin, defaultsMax);
    // Moves the range away from the defaults first. Otherwise the next call could be ignored and
    // the comparison would still pass on the values left by -1, -1.
    TextureSetAnisotropicLimits(3, 5);
    TextureSetAnisotropicLimits(9, 16);
    int32_t explicitMin = 0, explicitMax = 0;
    GetAnisoClampRange(explicitMin, explicitMax);
    EXPECT_EQ(std::make_pair(defaultsMin, defaultsMax), std::make_pair(explicitMin, explicitMax));
    EXPECT_EQ(std::make_pair(explicitMin, explicitMax), std::make_pair(9, 16));
}

TEST_F(TextureBindingsTest, BlocksAndLevelsKeepTheirSizesAndRefuseWhatDoesNotFit)
{
    ScriptObject* self = Pattern();
    Texture2D* texture = Native<Texture2D>(self);
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits. The request must give null and not an
    // array sized from the wrapped product.
    EXPECT_EQ(Texture2DGetPixels(self, 0, 0, 65536, 65536, 0), nullptr);
    EXPECT_EQ(GetScriptArrayLength(Texture2DGetPixels(self, 1, 1, 2, 3, 0)), 6u);

    const std::vector<PackedColor> before = Elements<PackedColor>(Texture2DGetPixels32(self, 0));
    ASSERT_EQ(before.size(), 16u);
    // A level write with 15 colours for 16 texels is dropped as a whole, without an exception.
    EXPECT_EQ(Raised([&] { Texture2DSetPixels32(self, Packed(std::vector<PackedColor>(15)), 0); }), "");
    EXPECT_EQ(Elements<PackedColor>(Texture2DGetPixels32(self, 0))[3].r, before[3].r) << "one short changes nothing";
    {
        LogCapture log;
        // A 2 x 2 block needs 4 colours. Unlike the short level write above, which is only checked
        // for raising nothing, this one must log the count it was given.
        Texture2DSetBlock32(self, 0, 0, 2, 2, Packed(std::vector<PackedColor>(3)), 0);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_NE(LogCapture::Records()[0].message.find("3 colours"), std::string::npos);
        // The texture was made without mips, so level 0 is its only one. The records add up within
        // the scope, hence 1 and then 2.
        EXPECT_EQ(Texture2DGetPixels32(self, 1), nullptr) << "no such mip level";
        EXPECT_EQ(LogCapture::Records().size(), 2u);
    }
    Texture2DSetBlock32(self, 2, 2, 2, 2, Packed(std::vector<PackedColor>(4, PackedColor(1, 2, 3, 4))), 0);
    // The block starts at (2, 2) and is 2 wide and high, so (3, 3) is its far corner. Reading it
    // natively shows that offset and size were both honoured; the byte 2 comes back as 2 / 255.
    EXPECT_EQ(texture->GetPixel(0, 3, 3).g, 2.0f / 255.0f);

    // Block formats keep whole blocks: mip 3 of 16 x 16 is still 4 x 4.
    ScriptObject* blocks = NewTexture(16, 16, kTexFormatBC1, true);
    ASSERT_EQ(GetTextureFormatSizeAlignment(kTexFormatBC1), 4);
    // 16 >> 3 is 2, rounded up to the block side of 4, so 4 * 4 = 16 colours. The uncompressed
    // texture below keeps the plain 2 x 2 and returns 4.
    EXPECT_EQ(GetScriptArrayLength(Texture2DGetPixels32(blocks, 3)), 16u);
    ScriptObject* plain = NewTexture(16, 16, kTexFormatR8G8B8A8, true);
    EXPECT_EQ(GetScriptArrayLength(Texture2DGetPixels32(plain, 3)), 4u);
}

TEST_F(TextureBindingsTest, RawDataMustCoverTheImageAndMissingDataIsLogged)
{
    ScriptObject* self = NewTexture(2, 2);
    // 2 * 2 texels of 4 bytes make exactly 16, so the 15 bytes used further down are one short of
    // the image.
    std::vector<uint8_t> bytes(16);
    for (uint8_t i = 0; i < 16; ++i)
        bytes[i] = uint8_t(i * 10);
    Texture2DLoadRawData(self, Bytes(bytes));
    EXPECT_EQ(Elements<uint8_t>(Texture2DGetRawData(self)), bytes);
    EXPECT_NE(Raised([&] { Texture2DLoadRawData(self, Bytes(std::vector<uint8_t>(15))); }).find(kEngineException),
              std::string::npos);
    LogCapture log;
    // A null pointer and a zero size are each logged, not raised, in contrast to the short array
    // above.
    Texture2DLoadRawDataFromPointer(self, 0, 16);
    Texture2DLoadRawDataFromPointer(self, reinterpret_cast<intptr_t>(bytes.data()), 0);
    EXPECT_EQ(LogCapture::Records().size(), 2u);
    Texture2DLoadRawDataFromPointer(self, reinterpret_cast<intptr_t>(bytes.data()), 16);
    EXPECT_EQ(Elements<uint8_t>(Texture2DGetRawData(self)), bytes);
}

TEST_F(TextureBindingsTest, EncodedImagesDecodeBackAndJpegQualityIsClamped)
{
    ScriptObject* self = Pattern();
    const std::vector<uint8_t> png = Elements<uint8_t>(Texture2DEncodeToPNG(self));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 4), (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
    ScriptObject* decoded = NewTexture(1, 1);
    // The target starts as 1 x 1, so loading has to resize it; the size comparison below fails if
    // it stays as it was.
    EXPECT_TRUE(Texture2DLoadImage(decoded, Bytes(png), false));
    const std::vector<PackedColor> a = Elements<PackedColor>(Texture2DGetPixels32(self, 0));
    const std::vector<PackedColor> b = Elements<PackedColor>(Texture2DGetPixels32(decoded, 0));
    ASSERT_EQ(a.size(), b.size());
    // PNG is lossless, so all four channels must match exactly. JPEG is not, and below only its
    // first bytes and the effect of quality are compared.
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(std::make_tuple(a[i].r, a[i].g, a[i].b, a[i].a), std::make_tuple(b[i].r, b[i].g, b[i].b, b[i].a));

    const auto jpeg = [&](int32_t quality) { return Elements<uint8_t>(Texture2DEncodeToJPG(self, quality)); };
    const std::vector<uint8_t> lowest = jpeg(0), highest = jpeg(100);
    ASSERT_GT(lowest.size(), 2u);
    EXPECT_EQ(lowest[0], 0xFF);
    EXPECT_EQ(lowest[1], 0xD8);
    // The two ends have to differ, or the clamping checks below could not tell which end a value
    // was clamped to.
    EXPECT_NE(lowest, highest);
    EXPECT_EQ(jpeg(-5), lowest);
    EXPECT_EQ(jpeg(150), highest);
}

TEST_F(TextureBindingsTest, PackingLeavesUnreadableElementsOut)
{
    ScriptObject* first = Pattern();
    ScriptObject* sealed = Pattern();
    // Sealing comes after Pattern has written the colours, since an unreadable texture can't be
    // written.
    Texture2DApply(sealed, false, true);
    ScriptObject* list = NewScriptArray(s_ObjectClass, sizeof(void*), 2);
    SetScriptArrayElementRef(list, 0, first);
    SetScriptArrayElementRef(list, 1, sealed);
    ScriptObject* atlas = NewTexture(1, 1);
    LogCapture log;
    ScriptObject* placements = Texture2DPackTextures(atlas, list, 0, 64, false);
    ASSERT_NE(placements, nullptr);
    const std::vector<Rect> rects = Elements<Rect>(placements);
    // The result keeps one rectangle per input, in input order. The skipped element holds its
    // place with an empty rectangle, so index 1 still refers to the sealed texture.
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_GT(rects[0].width, 0.0f);
    EXPECT_EQ(rects[1].width, 0.0f);
    EXPECT_EQ(rects[1].height, 0.0f);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(TextureGetWidth(atlas), 4) << "the one packed element fills the atlas";
}

} // namespace
