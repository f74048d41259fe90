/*
 * Checks how the device reads render targets back to memory, copies between textures and surfaces,
 * and grabs parts of the target into a texture. A test fills a texture with known bytes, binds or
 * registers it, calls the device, then compares either the resulting bytes or the list of context
 * calls the fake runtime recorded. Rectangles given to the device count rows from the bottom while
 * texture rows count from the top, so most expected values depend on that flip. The fixture owns
 * the surfaces and texture ids and frees them after the test.
 */
#include "D3D11DeviceFixture.h"

#include "gfx/d3d11/D3D11Copies.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11RenderTargets.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "images/Image.h"
#include "support/LogCapture.h"

#include <cstring>
#include <memory>

namespace
{

// Copies and read-backs on the fake runtime, whose default textures keep
// their pixels: targets are made with known bytes and bound as colour 0.
class D3D11CopiesTest : public D3D11DeviceTest
{
protected:
    void SetUp() override
    {
        // The base class makes the device. When it could not, the id map is not created either,
        // and TearDown tests the same pointer so that the two stay paired.
        D3D11DeviceTest::SetUp();
        if (!device)
            return;
        CreateTextureIdMap();
        GetGraphicsCaps().direct3D11.featureLevelIndex = 6;
    }
    void TearDown() override
    {
        if (device)
        {
            // The targets are unbound first, because the bound surfaces are the ones whose
            // textures are released next. The ids are deleted while the id map still exists, and
            // the base class runs last because this cleanup uses the device.
            ResetD3D11RenderTargets();
            for (auto& surface : m_Surfaces)
                if (surface->texture)
                    surface->texture->Release();
            m_Surfaces.clear();
            for (int32_t id : m_Ids)
                device->GetTextureStore().DeleteTexture(id);
            DestroyTextureIdMap();
        }
        D3D11DeviceTest::TearDown();
    }

    static ID3D11Texture2D* MakeTexture(int32_t width, int32_t height, DXGI_FORMAT format, UINT samples = 1,
                                        UINT mips = 1, UINT slices = 1)
    {
        // Default usage lets Fill write through UpdateSubresource. The two bind flags let one
        // texture serve as a render target and as a shader input. The caller receives the single
        // reference that CreateTexture2D hands out.
        D3D11_TEXTURE2D_DESC desc = {};
        desc.width = UINT(width);
        desc.height = UINT(height);
        desc.mipLevels = mips;
        desc.arraySize = slices;
        desc.format = format;
        desc.sampleDesc = {samples, 0};
        desc.usage = D3D11_USAGE_DEFAULT;
        desc.bindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        ID3D11Texture2D* texture = nullptr;
        // EXPECT is used because the ASSERT macros need a function returning void. After a failed
        // creation the caller gets a null texture.
        EXPECT_EQ(GetD3D11Device()->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        return texture;
    }
    static void Fill(ID3D11Resource* texture, const void* bytes, UINT rowPitch)
    {
        // Writes the whole of subresource 0, as the box is null. The row pitch is in bytes: a row
        // of four 4-byte pixels needs 16.
        GetD3D11Context()->UpdateSubresource(texture, 0, nullptr, bytes, rowPitch, 0);
    }
    // A colour surface around a new texture, bound as the target.
    D3D11RenderSurface* BindTarget(int32_t width, int32_t height, DXGI_FORMAT format, UINT samples = 1)
    {
        // Binding again replaces the target but keeps the former surface in the list, so a test
        // may call this several times and its earlier pointers stay valid until TearDown.
        m_Surfaces.push_back(std::make_unique<D3D11RenderSurface>());
        D3D11RenderSurface& surface = *m_Surfaces.back();
        surface.width = width;
        surface.height = height;
        surface.samples = int32_t(samples);
        surface.texture = MakeTexture(width, height, format, samples);
        RenderSurface* color = &surface;
        SetD3D11RenderTargets(1, &color, nullptr, 0, -1, 0, device->GetTextureStore(), true);
        return &surface;
    }
    ID3D11Texture2D* Register(int32_t id, DXGI_FORMAT format, UINT mips = 1, UINT slices = 1)
    {
        ID3D11Texture2D* texture = MakeTexture(4, 4, format, 1, mips, slices);
        // The caller gets a borrowed pointer. The texture is given up through its id, which
        // TearDown passes to DeleteTexture.
        EXPECT_TRUE(RegisterD3D11Texture(id, texture, nullptr, nullptr, format, false));
        m_Ids.push_back(id);
        return texture;
    }

    // Held by pointer so that a surface keeps its address when the vector grows; tests and the
    // bound target slots refer to it by raw pointer.
    std::vector<std::unique_ptr<D3D11RenderSurface>> m_Surfaces;
    std::vector<int32_t> m_Ids;
};

// 4 x 4 pixels whose bytes name their row and column.
std::vector<uint8_t> Numbered()
{
    // Rows are packed without padding, 64 bytes in all, so the result can be compared directly
    // with a 4 x 4 subresource read back from the fake.
    std::vector<uint8_t> bytes(4 * 4 * 4);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            uint8_t* pixel = &bytes[(row * 4 + column) * 4];
            // Only the first byte varies: row 2, column 1 gives 2 * 16 + 1 = 0x21. The high digit
            // is the texture row counted from the top and the low digit is the column, which makes
            // a wrong flip or offset readable in a failure.
            pixel[0] = uint8_t(row * 16 + column);
            pixel[1] = 0x80;
            pixel[2] = 0x40;
            pixel[3] = 0xFF;
        }
    return bytes;
}

TEST_F(D3D11CopiesTest, ReadPixelsFlipsTheBoxAndSwapsBgra)
{
    D3D11RenderSurface* target = BindTarget(4, 4, 87);
    const std::vector<uint8_t> bytes = Numbered();
    Fill(target->texture, bytes.data(), 16);
    uint8_t out[2 * 2 * 4] = {};
    // x 1, y 1 from the bottom: texture rows 1 and 2, the lower one first.
    ASSERT_TRUE(device->ReadPixelsRGBA(1, 1, 2, 2, out));
    // The box covers texture rows 4 - 1 - 2 = 1 to 2 and columns 1 to 2. Row 2 comes first, hence
    // 0x21 and 0x22 before 0x11 and 0x12. The stored pixel 21 80 40 FF comes out as 40 80 21 FF,
    // with its first and third bytes exchanged.
    const uint8_t expected[16] = {0x40, 0x80, 0x21, 0xFF, 0x40, 0x80, 0x22, 0xFF,
                                  0x40, 0x80, 0x11, 0xFF, 0x40, 0x80, 0x12, 0xFF};
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);
}

TEST_F(D3D11CopiesTest, ReadsOutsideTheTargetOrOfOtherFormatsFail)
{
    BindTarget(4, 4, 28);
    uint8_t out[5 * 4 * 4];
    std::memset(out, 0xAB, sizeof out);
    LogCapture log;
    // The box is refused as a whole, not clipped: one column too many or a negative x gives false
    // and one log record, and the output keeps its 0xAB filling.
    EXPECT_FALSE(device->ReadPixelsRGBA(0, 0, 5, 4, out));
    EXPECT_FALSE(device->ReadPixelsRGBA(-1, 0, 2, 2, out));
    EXPECT_EQ(log.Records().size(), 2u);
    EXPECT_EQ(out[0], 0xAB);

    Image image(5, 4, kTexFormatR8G8B8A8);
    EXPECT_FALSE(device->ReadPixelsToImage(image, 0, 0, 5, 4, 0, 0));
    EXPECT_EQ(log.Records().size(), 3u);

    // These boxes fit inside the target, so only the pairing of target format and requested output
    // can make the reads fail.
    BindTarget(4, 4, 10);
    EXPECT_FALSE(device->ReadPixelsRGBA(0, 0, 1, 1, out));
    BindTarget(4, 4, 24);
    Image floats(1, 1, 20);
    EXPECT_FALSE(device->ReadPixelsToImage(floats, 0, 0, 1, 1, 0, 0));
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty());
}

TEST_F(D3D11CopiesTest, ReadPixelsToImageWidensHalfTargets)
{
    D3D11RenderSurface* target = BindTarget(2, 1, 10);
    // Chosen to reach the separate branches of a half-to-float conversion: 0x3C00 is 1, 0xC000 is
    // -2, 0x0001 is the smallest subnormal (2 to the power -24), 0x7C00 is infinity, 0x3800 is 0.5
    // and 0x7E00 is NaN. Two pixels of four 2-byte channels make the 16-byte pitch.
    const uint16_t halves[8] = {0x3C00, 0xC000, 0x0001, 0x7C00, 0x3800, 0x0000, 0x8000, 0x7E00};
    Fill(target->texture, halves, 16);
    Image image(2, 1, 20);
    // The image travels as an integer. The static_cast to ImageRef comes first because the integer
    // has to hold the address of that base part, which a direct reinterpret_cast from Image would
    // not adjust for.
    ASSERT_TRUE(device->ReadPixels(reinterpret_cast<intptr_t>(static_cast<ImageRef*>(&image)), 0, 0, 2, 1));
    const float* floats = reinterpret_cast<const float*>(image.GetImageData());
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[1], -2.0f);
    EXPECT_EQ(floats[2], 5.9604645e-8f);
    EXPECT_TRUE(std::isinf(floats[3]));
    EXPECT_EQ(floats[4], 0.5f);
    EXPECT_TRUE(std::isnan(floats[7]));
}

TEST_F(D3D11CopiesTest, MultisampledTargetsAreResolvedIntoATemporaryTexture)
{
    D3D11RenderSurface* target = BindTarget(4, 4, 28, 4);
    const std::vector<uint8_t> bytes = Numbered();
    Fill(target->texture, bytes.data(), 16);
    Mark();
    uint8_t out[4] = {};
    // Row 3 from the bottom is texture row 0, so the first byte is 0x00. The later read at x 3, y
    // 0 hits texture row 3, column 3, which holds 0x33.
    ASSERT_TRUE(device->ReadPixelsRGBA(0, 3, 1, 1, out));
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x80);
    EXPECT_EQ(SentStarting("context.ResolveSubresource(").size(), 1u);
    EXPECT_NE(device->GetTempTextures().GetEntry(0).texture, nullptr);
    // The second read finds the same temporary texture.
    ASSERT_TRUE(device->ReadPixelsRGBA(3, 0, 1, 1, out));
    EXPECT_EQ(out[0], 0x33);
    // A width of 0 marks an entry not yet used, so the second read did not take another slot.
    EXPECT_EQ(device->GetTempTextures().GetEntry(1).width, 0);
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty());
}

TEST_F(D3D11CopiesTest, TemporaryTexturesEvictTheLeastRecentlyUsed)
{
    // Eight different widths fill entries 0 to 7 in order; the ninth request below therefore has
    // to replace one.
    for (int32_t i = 1; i <= 8; ++i)
        ASSERT_NE(device->GetTempTexture(i, 4, 0, false), nullptr);
    // A hit refreshes entry 0, so entry 1 is now the oldest.
    D3D11TempTexture* first = device->GetTempTexture(1, 4, 0, false);
    EXPECT_EQ(first, &device->GetTempTextures().GetEntry(0));
    ID3D11Texture2D* second = device->GetTempTextures().GetEntry(1).texture;
    // The count is compared with its earlier value because the eviction must drop the cache's own
    // reference, not merely overwrite the pointer.
    const int refsBefore = FakeD3D11RefCount(second);
    ASSERT_NE(device->GetTempTexture(9, 4, 0, false), nullptr);
    EXPECT_EQ(device->GetTempTextures().GetEntry(1).width, 9);
    EXPECT_EQ(device->GetTempTextures().GetEntry(0).width, 1);
    EXPECT_LT(FakeD3D11RefCount(second), refsBefore);
    // The sRGB flag tells entries apart.
    EXPECT_NE(device->GetTempTexture(9, 4, 0, true), device->GetTempTexture(9, 4, 0, false));
}

TEST_F(D3D11CopiesTest, TextureCopiesNeedOneTypelessFamily)
{
    ID3D11Texture2D* rgba = Register(1, 28);
    const std::vector<uint8_t> bytes = Numbered();
    Fill(rgba, bytes.data(), 16);
    ID3D11Texture2D* srgb = Register(2, 29);
    Register(3, 87);
    // Formats 28 and 29 differ but belong to one family, so the bytes are copied unchanged.
    device->CopyTexture(1, 2);
    EXPECT_EQ(FakeD3D11ReadSubresource(srgb, 0), bytes);

    LogCapture log;
    Mark();
    // A pair from different families and an unknown id both end without a copy call and with one
    // log record each. The first message gives the family numbers, 27 and 90, instead of the
    // registered formats 28 and 87.
    device->CopyTexture(1, 3);
    device->CopyTexture(1, 99);
    EXPECT_TRUE(SentStarting("context.Copy").empty());
    ASSERT_EQ(log.Records().size(), 2u);
    EXPECT_NE(log.Records()[0].message.find("27 and 90"), std::string::npos);
}

TEST_F(D3D11CopiesTest, ElementAndRegionCopiesNumberSubresources)
{
    Register(1, 28, 3, 2);
    ID3D11Texture2D* destination = Register(2, 28, 3, 2);
    Mark();
    // Element 1, mip 1 of three: subresource 4.
    device->CopyTextureElement({1, 1, 1, 3, 2, 1, 1, 3});
    // D3D11 numbers subresources as mip + element * mip count, which is why the mip count, 3, goes
    // along with each texture. This region takes a 2 x 2 box at 1,1 of the source to 2,2 of the
    // destination, both in subresource 0.
    const TextureRegionCopy region = {1, 0, 0, 3, 1, 1, 2, 2, 2, 0, 0, 3, 2, 2};
    device->CopyTextureRegion(region);
    const auto copies = SentStarting("context.CopySubresourceRegion(");
    const std::string to = FakeD3D11ObjectName(destination);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_NE(copies[0].find("(" + to + ",4,0,0,0,texture2d"), std::string::npos);
    // The call ends right after source subresource 4, so the whole mip is copied without a box;
    // the region copy does end with one.
    EXPECT_NE(copies[0].find(",4)"), std::string::npos);
    EXPECT_NE(copies[1].find("(" + to + ",0,2,2,0,"), std::string::npos);
    EXPECT_NE(copies[1].find(",box2x2)"), std::string::npos);
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty());
}

TEST_F(D3D11CopiesTest, SurfaceContentsCopyOrResolve)
{
    auto make = [&](int32_t size, UINT samples, uint32_t flags) {
        m_Surfaces.push_back(std::make_unique<D3D11RenderSurface>());
        D3D11RenderSurface& surface = *m_Surfaces.back();
        surface.width = surface.height = size;
        surface.samples = int32_t(samples);
        surface.flags = flags;
        surface.texture = MakeTexture(size, size, 28, samples);
        return &surface;
    };
    D3D11RenderSurface* plain = make(4, 1, 0);
    D3D11RenderSurface* other = make(4, 1, 0);
    D3D11RenderSurface* small = make(2, 1, 0);
    D3D11RenderSurface* multisampled = make(4, 4, 0);
    D3D11RenderSurface* mipmapped = make(4, 1, kD3D11SurfaceMips | kD3D11SurfaceAutoMips);
    // The view belongs to this test: the fixture releases only the surfaces' textures, hence the
    // Release at the end.
    ID3D11ShaderResourceView* alternate = nullptr;
    ASSERT_EQ(GetD3D11Device()->CreateShaderResourceView(mipmapped->texture, nullptr, &alternate), S_OK);
    mipmapped->alternateView = alternate;

    LogCapture log;
    Mark();
    // Sizes of 4 and 2 do not match, so nothing reaches the context and the only trace is a log
    // message about the size.
    device->CopyRenderSurfaceContents(plain, small);
    EXPECT_TRUE(Sent().empty());
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_NE(log.Records()[0].message.find("size"), std::string::npos);

    device->CopyRenderSurfaceContents(plain, other);
    // CopyResource takes the destination first, whereas the device method takes the source first.
    EXPECT_EQ(Sent(), std::vector<std::string>{"context.CopyResource(" + FakeD3D11ObjectName(other->texture) + "," +
                                               FakeD3D11ObjectName(plain->texture) + ")"});
    device->ResolveColorSurface(multisampled, mipmapped);
    // The resolve must come before the mips are generated, since they are built from the resolved
    // top level. The CopyResource already read above is not expected in this list.
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].rfind("context.ResolveSubresource(", 0), 0u);
    EXPECT_EQ(sent[1], "context.GenerateMips(" + FakeD3D11ObjectName(alternate) + ")");
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty());
    alternate->Release();
}

TEST_F(D3D11CopiesTest, GrabCopiesTheFlippedRectangle)
{
    D3D11RenderSurface* target = BindTarget(4, 4, 28);
    const std::vector<uint8_t> bytes = Numbered();
    Fill(target->texture, bytes.data(), 16);
    ID3D11Texture2D* destination = Register(5, 28);
    D3D11RenderSurface surface;
    surface.textureId = 5;
    // The surface serves only to name texture id 5. One row from the bottom of the target is
    // texture row 3, whose first two pixels start with 0x30 and 0x31; the second pixel begins at
    // byte 4.
    device->GrabIntoSurface(&surface, nullptr, 0, 0, 2, 1);
    const std::vector<uint8_t> grabbed = FakeD3D11ReadSubresource(destination, 0);
    ASSERT_EQ(grabbed.size(), 64u);
    // The bottom row of the target lands in row 0.
    EXPECT_EQ(grabbed[0], 0x30);
    EXPECT_EQ(grabbed[4], 0x31);

    Mark();
    // An id that was never registered and a null surface are both accepted and copy nothing.
    surface.textureId = 77;
    device->GrabIntoSurface(&surface, nullptr, 0, 0, 2, 1);
    device->GrabIntoSurface(nullptr, nullptr, 0, 0, 2, 1);
    EXPECT_TRUE(SentStarting("context.Copy").empty());
}

TEST_F(D3D11CopiesTest, GrabsIntoAnotherElementSizeDrawTheRectangleAndPutTheStateBack)
{
    // The programs register their input signatures with the main device.
    SetMainGraphicsDevice(device);
    D3D11RenderSurface* target = BindTarget(4, 4, 28);
    // The drawn copy samples the target, so it needs a shader view, which BindTarget does not
    // make.
    ASSERT_EQ(GetD3D11Device()->CreateShaderResourceView(target->texture, nullptr, &target->shaderView), S_OK);
    const std::string targetView = FakeD3D11ObjectName(target->shaderView);
    // A half-float destination: 64 bits a pixel where the target has 32.
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool supported = caps.renderTextureFormatSupported[2];
    // Support for this format is switched on just for creating the destination and put back
    // straight after, as the caps are shared state.
    caps.renderTextureFormatSupported[2] = true;
    D3D11RenderSurface destination;
    destination.textureId = 6;
    destination.width = 4;
    destination.height = 2;
    ASSERT_TRUE(CreateD3D11ColorSurface(destination, 2, 2, device->GetTextureStore()));
    caps.renderTextureFormatSupported[2] = supported;
    // Values unlike the ones the drawn copy uses, so that a viewport or scissor left behind by it
    // would show in the checks below.
    device->SetViewport(RectInt{1, 1, 3, 3});
    device->SetScissorRect(RectInt{0, 0, 2, 2});
    Mark();

    device->GrabIntoSurface(&destination, nullptr, 1, 0, 2, 2);
    const std::vector<std::string> sent = Sent();
    auto at = [&](const std::string& call) {
        // A call that was not sent gives the list's size. Since the draw is checked to be inside
        // the list, the bind and viewport indices below it also prove that those calls were sent.
        return std::find(sent.begin(), sent.end(), call) - sent.begin();
    };
    const auto bindView = at("context.PSSetShaderResources(0,1," + targetView + ")");
    const auto unbindView = at("context.PSSetShaderResources(0,1,null)");
    const auto draw = std::find_if(sent.begin(), sent.end(), [](const std::string& call) {
                          return call.rfind("context.Draw", 0) == 0;
                      }) - sent.begin();
    // The drawn copy's viewport spans the destination's 4 x 2 pixels, not the 2 x 2 rectangle
    // being grabbed.
    const auto viewport = at("context.RSSetViewports(1,0 0 4 2 0 1)");
    ASSERT_LT(bindView, draw) << "the target is sampled by the drawn copy";
    ASSERT_LT(size_t(draw), sent.size());
    EXPECT_LT(viewport, draw);
    // The view has to leave the shader slot because its texture becomes the render target again,
    // and D3D11 does not keep one texture bound for reading and writing at once.
    EXPECT_LT(draw, unbindView);
    EXPECT_TRUE(SentStarting("context.CopySubresourceRegion").empty());
    // The built-in programs were made and bound.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "context.VSSetShader(shader,0)"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "context.PSSetShader(shader,0)"), 1);
    // Targets, viewport and scissor are the caller's again.
    RenderSurface* color = nullptr;
    device->GetActiveColorSurface(color, 0);
    EXPECT_EQ(color, target);
    RectInt rect = {};
    device->GetViewport(rect);
    EXPECT_EQ(rect.width, 3);
    EXPECT_TRUE(device->IsScissorEnabled());
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty());

    // TearDown frees neither this view nor the local destination surface, so both go here, while
    // the device and its texture store still exist.
    target->shaderView->Release();
    target->shaderView = nullptr;
    ReleaseD3D11SurfaceObjects(destination, device->GetTextureStore());
    SetMainGraphicsDevice(nullptr);
}

} // namespace
