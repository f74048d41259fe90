/*
 * Exercises texture copies, pixel read-backs, grabs, multisample resolves and mip generation on a
 * D3D12 device. The tests put known texels in place through uploads or clears limited by a
 * viewport, run a device operation, then compare bytes fetched from a subresource or from the
 * bound target. Which target is bound matters throughout: clears, pixel reads and grabs act on it,
 * and leaving a surface with automatic mips is what draws its lower levels. The fixture records
 * the surfaces made along the way and destroys them before the device.
 */
#include "gfx/d3d12/D3D12GraphicsDevice.h"

#include "gfx/d3d/DxgiReadback.h"
#include "gfx/d3d12/D3D12RenderSurfaces.h"
#include "gfx/d3d12/D3D12Textures.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/Image.h"
#include "images/TextureFormat.h"

#include "D3D12TestSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

class D3D12CopiesTest : public D3D12GraphicsDeviceTestBase
{
protected:
    void SetUp() override
    {
        D3D12GraphicsDeviceTestBase::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so this
        // override has to check before it goes on.
        if (IsSkipped() || HasFatalFailure())
            return;
        CreateTextureIdMap();
    }
    // GoogleTest runs TearDown even after a skipped or failed SetUp, so the device may be null
    // here. Surfaces go first because they are destroyed through the device; the id map outlives
    // both.
    void TearDown() override
    {
        for (RenderSurface*& surface : m_Surfaces)
            if (device && surface)
                device->DestroyRenderSurface(surface);
        if (device)
            DeleteTagged(device, kGraphicsDeviceCategory);
        // Cleared before the base TearDown runs, so nothing there meets a pointer to the deleted
        // device.
        device = nullptr;
        DestroyTextureIdMap();
        D3D12GraphicsDeviceTestBase::TearDown();
    }

    // The pixels hold slice after slice, each with its whole mip chain, largest level first. A 2 x
    // 2 RGBA8 slice with two mips therefore takes 16 + 4 = 20 bytes.
    void Upload(int32_t id, int32_t width, int32_t height, int32_t slices, TextureFormat format, int32_t mips,
                int32_t colorSpace, const std::vector<uint8_t>& pixels)
    {
        TextureUploadParameters p = {};
        p.format = format;
        p.width = width;
        p.height = height;
        p.depth = slices;
        p.mipCount = mips;
        p.colorSpace = colorSpace;
        if (slices > 1)
            device->UploadTexture2DArray(id, p, pixels.data());
        else
            device->UploadTexture2D(id, p, pixels.data());
    }

    // Subresource rows of a texture record, tightly packed.
    std::vector<uint8_t> Read(int32_t id, UINT subresource)
    {
        // The record is used without a null check, so the id must have been uploaded before.
        return Read(device->GetTextures().Find(id)->resource, subresource);
    }
    std::vector<uint8_t> Read(ID3D12Resource* texture, UINT subresource)
    {
        // The row size is not passed on. Rows come back without padding, so callers index by the
        // level's own width, for example 16 bytes a row for four RGBA8 texels.
        size_t rowBytes = 0;
        return ReadD3D12Subresource(*device, texture, subresource, rowBytes);
    }

    // Makes a 2D surface with a single level and hands it to the fixture for destruction. Tests
    // that need mips, depth slices or cube faces call MakeColorSurface themselves and must push
    // the result into m_Surfaces.
    D3D12RenderSurface* Target(int32_t width, int32_t height, int32_t format, int32_t samples = 1)
    {
        RenderSurface* surface = nullptr;
        device->MakeColorSurface(surface, 0, width, height, samples, 1, 2, format, 0);
        m_Surfaces.push_back(surface);
        return static_cast<D3D12RenderSurface*>(surface);
    }

    // Surfaces that TearDown destroys; a null entry is skipped there.
    std::vector<RenderSurface*> m_Surfaces;
};

TEST_F(D3D12CopiesTest, CopiesNeedOneFormatFamilyAndAddressMipAndElement)
{
    // 64 bytes, each equal to its own offset, so a wrong row or column shows up as a wrong value.
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i);
    Upload(1, 4, 4, 1, kTexFormatR8G8B8A8, 1, 0, pixels);
    Upload(2, 4, 4, 1, kTexFormatR8G8B8A8, 1, 1, std::vector<uint8_t>(pixels.size(), 0));
    D3D12_RESOURCE_DESC desc;
    // Checks that colour space 1 really gave an sRGB resource; otherwise the copy below would not
    // cross from linear to sRGB.
    device->GetTextures().Find(2)->resource->GetDesc(&desc);
    ASSERT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
    // Linear into sRGB: one family.
    device->CopyTexture(1, 2);
    // The bytes match exactly: the copy moves raw texels and applies no sRGB curve.
    EXPECT_EQ(Read(2, 0), pixels);

    // RGBA8 into half floats is refused, and the destination keeps its texels.
    Upload(3, 4, 4, 1, kTexFormatR16G16B16A16F, 1, 0, std::vector<uint8_t>(4 * 4 * 8, 0));
    {
        LogCapture log;
        device->CopyTexture(1, 3);
    }
    EXPECT_EQ(Read(3, 0), std::vector<uint8_t>(4 * 4 * 8, 0));

    // Two slices of 2 x 2 with 2 mips: element 1, mip 1 into element 0, mip 1.
    const int32_t slice = CalculateMipLevelsByteSize(2, 2, kTexFormatR8G8B8A8, 2);
    // With 20 bytes a slice this is 40 bytes holding 100 to 139, so no two texels are alike.
    std::vector<uint8_t> slices(size_t(slice) * 2);
    for (size_t i = 0; i < slices.size(); ++i)
        slices[i] = uint8_t(100 + i);
    Upload(4, 2, 2, 2, kTexFormatR8G8B8A8, 2, 0, slices);
    Upload(5, 2, 2, 2, kTexFormatR8G8B8A8, 2, 0, std::vector<uint8_t>(slices.size(), 0));
    // The source is texture 4, element 1, mip 1, and the destination texture 5, element 0, mip 1.
    // Element and mip differ in the destination, so mixing up the two would land in another
    // subresource.
    device->CopyTextureElement(TextureElementCopy{4, 1, 1, 2, 5, 0, 1, 2});
    // Skips slice 0 (20 bytes) and the 16 bytes of slice 1's first level. That leaves offset 36,
    // the last texel, with the values 136 to 139.
    const uint8_t* source = slices.data() + slice + 16;
    // Subresources count mips first, then elements, so subresource 1 is mip 1 of element 0.
    EXPECT_EQ(Read(5, 1), std::vector<uint8_t>(source, source + 4));

    // A region of the 4 x 4 texture: pixel (2, 1) to (0, 0) of texture 2.
    Upload(2, 4, 4, 1, kTexFormatR8G8B8A8, 1, 1, std::vector<uint8_t>(pixels.size(), 0));
    // Texture 2 was filled with zeros again just before, so texels left by the earlier full copy
    // cannot pass for this one.
    device->CopyTextureRegion(TextureRegionCopy{1, 0, 0, 1, 2, 1, 1, 1, 2, 0, 0, 1, 0, 0});
    const std::vector<uint8_t> region = Read(2, 0);
    // Pixel (2, 1) starts at 1 * 16 + 2 * 4 = 24, so the bytes 24 to 27 are expected in the first
    // texel.
    EXPECT_EQ(std::vector<uint8_t>(region.begin(), region.begin() + 4),
              std::vector<uint8_t>(pixels.begin() + 16 + 8, pixels.begin() + 16 + 12));
    // A box past the source's edge, or an unknown id, copies nothing.
    LogCapture log;
    // The box starts at x = 3 and is 2 wide: 3 + 2 = 5 passes the width of 4. It is dropped whole,
    // not clipped to the one column that would fit.
    device->CopyTextureRegion(TextureRegionCopy{1, 0, 0, 1, 3, 0, 2, 1, 2, 0, 0, 1, 0, 0});
    device->CopyTextureRegion(TextureRegionCopy{77, 0, 0, 1, 0, 0, 1, 1, 2, 0, 0, 1, 0, 0});
    EXPECT_EQ(Read(2, 0), region);
}

TEST_F(D3D12CopiesTest, ReadBacksCheckTheRectangleAndComeBottomUp)
{
    D3D12RenderSurface* target = Target(8, 4, kRTFormatDefault);
    ASSERT_NE(target->views.resource, nullptr);
    device->SetRenderTargets(target, nullptr);
    // Clears cover the viewport alone, so this one spans the full target before the next paints a
    // single row over it.
    device->SetViewport(RectInt{0, 0, 8, 4});
    device->Clear(kClearColor, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    // The target's first row red, through the clear of its viewport.
    device->SetViewport(RectInt{0, 0, 8, 1});
    device->Clear(kClearColor, Color(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);

    std::vector<uint8_t> image(8 * 4 * 4, 0);
    // The stride is 8 pixels of 4 bytes, 32, which is why the checks below find the last row at 3
    // * 32.
    const ImageRef view(8, 4, 32, kTexFormatR8G8B8A8, image.data());
    // Touching the right edge exactly works; one pixel more does not.
    EXPECT_TRUE(device->ReadPixelsToImage(view, 6, 0, 2, 4, 0, 0));
    {
        LogCapture log;
        // 7 + 2 = 9 passes the width of 8, and in the next call 1 + 4 = 5 passes the height of 4,
        // so both axes are tested.
        EXPECT_FALSE(device->ReadPixelsToImage(view, 7, 0, 2, 4, 0, 0));
        EXPECT_FALSE(device->ReadPixelsToImage(view, 0, 1, 1, 4, 0, 0));
    }
    // The image is bottom-up: its last row is the target's first.
    EXPECT_EQ(image[0], 0);
    // The image began as zeros, so a 255 here also proves that the accepted read wrote something.
    EXPECT_EQ(image[2], 255) << "blue below";
    EXPECT_EQ(image[3 * 32], 255) << "red on top";
    EXPECT_EQ(image[3 * 32 + 2], 0);

    // A BGRA target reads back as RGBA.
    D3D12RenderSurface* bgra = Target(2, 2, 20);
    ASSERT_NE(bgra->views.resource, nullptr);
    device->SetRenderTargets(bgra, nullptr);
    device->SetViewport(RectInt{0, 0, 2, 2});
    device->Clear(kClearColor, Color(1.0f, 0.5f, 0.0f, 1.0f), 1.0f, 0);
    uint8_t rgba[16] = {};
    // Red and blue differ in the clear colour: had the channels stayed in BGRA order, the first
    // byte would be 0 and the third 255.
    ASSERT_TRUE(device->ReadPixelsRGBA(0, 0, 2, 2, rgba));
    EXPECT_EQ(rgba[0], 255);
    // 0.5 * 255 is 127.5, which may round either way.
    EXPECT_NEAR(rgba[1], 128, 1);
    EXPECT_EQ(rgba[2], 0);
    EXPECT_EQ(rgba[3], 255);
}

// The grab takes its texels from whatever target is bound, so the source stays bound for both
// grabs, and the destination is bound only afterwards so that ReadPixelsRGBA can read it.
TEST_F(D3D12CopiesTest, AGrabCopiesTheBoundTargetsRectangleAndRefusesOneOutsideIt)
{
    D3D12RenderSurface* target = Target(8, 4, kRTFormatDefault);
    D3D12RenderSurface* grabbed = Target(4, 4, kRTFormatDefault);
    device->SetRenderTargets(target, nullptr);
    device->SetViewport(RectInt{0, 0, 8, 4});
    device->Clear(kClearColor, Color(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0);
    // Columns 2 to 5 of 8, so the rectangle lies inside the target.
    device->GrabIntoSurface(grabbed, nullptr, 2, 0, 4, 4);
    LogCapture log;
    // 6 + 4 = 10 passes the width of 8. The refusal must leave the green of the first grab in
    // place.
    device->GrabIntoSurface(grabbed, nullptr, 6, 0, 4, 4);
    device->SetRenderTargets(grabbed, nullptr);
    uint8_t rgba[4 * 4 * 4] = {};
    ASSERT_TRUE(device->ReadPixelsRGBA(0, 0, 4, 4, rgba));
    EXPECT_EQ(rgba[1], 255);
    // The green byte of the last of 16 texels, which shows that the grab filled the surface to its
    // far corner.
    EXPECT_EQ(rgba[15 * 4 + 1], 255);
    EXPECT_EQ(rgba[0], 0);
}

TEST_F(D3D12CopiesTest, AMultisampledTargetIsResolvedBeforeItIsReadAndResolvesIntoASurface)
{
    // The mask has bit n set when n samples are supported, so four samples are bit 4.
    if (!(GetGraphicsCaps().renderTextureSampleCounts[kRTFormatDefault] & (1u << 4)))
        GTEST_SKIP() << "four samples are not supported";
    D3D12RenderSurface* target = Target(4, 4, kRTFormatDefault, 4);
    ASSERT_NE(target->views.resource, nullptr);
    device->SetRenderTargets(target, nullptr);
    device->SetViewport(RectInt{0, 0, 4, 4});
    device->Clear(kClearColor, Color(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0);
    uint8_t rgba[4 * 4 * 4] = {};
    // Multisampled texels cannot be copied straight to memory, so the device has to resolve them
    // on its own within this call.
    ASSERT_TRUE(device->ReadPixelsRGBA(0, 0, 4, 4, rgba));
    EXPECT_EQ(rgba[1], 255);
    EXPECT_EQ(rgba[0], 0);

    // Resolved into a one-sample surface of the same size and format.
    D3D12RenderSurface* single = Target(4, 4, kRTFormatDefault);
    device->ResolveColorSurface(target, single);
    device->SetRenderTargets(single, nullptr);
    uint8_t resolved[4] = {};
    // A one-pixel read away from the corner is enough, since the clear gave the whole surface one
    // colour.
    ASSERT_TRUE(device->ReadPixelsRGBA(1, 1, 1, 1, resolved));
    EXPECT_EQ(resolved[1], 255);
    // Into a surface with automatic mips: its other levels follow.
    RenderSurface* made = nullptr;
    device->MakeColorSurface(made, 73, 4, 4, 1, 1, 2, kRTFormatDefault,
                             kD3D12SurfaceMipmapped | kD3D12SurfaceAutoMips);
    m_Surfaces.push_back(made);
    auto* mipmapped = static_cast<D3D12RenderSurface*>(made);
    device->ResolveColorSurface(target, mipmapped);
    // A 4 x 4 surface has levels of 4, 2 and 1 texels a side, so subresource 2 is the single last
    // texel. Green there means the resolve also redrew the lower levels, as no target switch comes
    // in between.
    const std::vector<uint8_t> last = Read(mipmapped->views.resource, 2);
    ASSERT_EQ(last.size(), 4u);
    EXPECT_EQ(last[0], 0);
    EXPECT_EQ(last[1], 255);
    // Of another size: refused.
    LogCapture log;
    device->ResolveColorSurface(target, Target(2, 2, kRTFormatDefault));
}

} // namespace

namespace
{

// A 2 x 2 checker of white and black squares over the bound 4 x 4 target.
void FillChecker(D3D12GraphicsDevice& device)
{
    // White falls on squares (0, 0) and (1, 1), where x + y is even. The viewport is left on the
    // last 2 x 2 square, so a caller that clears the whole target afterwards must set its own.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x)
        {
            device.SetViewport(RectInt{x * 2, y * 2, 2, 2});
            const float value = (x + y) % 2 == 0 ? 1.0f : 0.0f;
            device.Clear(kClearColor, Color(value, value, value, 1.0f), 1.0f, 0);
        }
}

TEST_F(D3D12CopiesTest, LeavingATargetWithAutomaticMipsDrawsItsLevelsDownToMidGrey)
{
    RenderSurface* made = nullptr;
    device->MakeColorSurface(made, 71, 4, 4, 1, 1, 2, kRTFormatDefault,
                             kD3D12SurfaceMipmapped | kD3D12SurfaceAutoMips);
    m_Surfaces.push_back(made);
    auto* surface = static_cast<D3D12RenderSurface*>(made);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->mipCount, 3);
    D3D12RenderSurface* other = Target(4, 4, kRTFormatDefault);
    device->SetRenderTargets(surface, nullptr);
    FillChecker(*device);
    device->SetRenderTargets(surface, nullptr); // still bound: nothing yet
    // Taken while the surface is still bound, to be compared with the same level after the switch.
    const std::vector<uint8_t> untouched = Read(surface->views.resource, 2);
    // This switch is the event under test: the surface is no longer bound, so its levels are drawn
    // now.
    device->SetRenderTargets(other, nullptr);

    const std::vector<uint8_t> half = Read(surface->views.resource, 1);
    ASSERT_EQ(half.size(), 2u * 2u * 4u);
    // Each texel of the second level is one square of the checker.
    const uint8_t expected[4] = {255, 0, 0, 255};
    for (int texel = 0; texel < 4; ++texel)
        EXPECT_EQ(half[size_t(texel) * 4], expected[texel]) << "texel " << texel;
    // Two white and two black texels average to (255 + 0 + 0 + 255) / 4 = 127.5, hence 128 with
    // some tolerance. Alpha was 1 in both colours and stays 255.
    const std::vector<uint8_t> last = Read(surface->views.resource, 2);
    ASSERT_EQ(last.size(), 4u);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(last[size_t(channel)], 128, 2) << "channel " << channel;
    EXPECT_EQ(last[3], 255);
    EXPECT_NE(untouched[0], last[0]) << "the mips were drawn only once the target was left";

    // Left because the device binds its back buffer on its own (a display
    // made current, a bound surface destroyed): the mips follow too.
    device->SetRenderTargets(surface, nullptr);
    device->SetViewport(RectInt{0, 0, 4, 4});
    device->Clear(kClearColor, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    device->BindBackBuffer();
    // This level was grey from the first part, so pure blue shows that it was drawn again.
    const std::vector<uint8_t> blue = Read(surface->views.resource, 2);
    ASSERT_EQ(blue.size(), 4u);
    EXPECT_EQ(blue[0], 0);
    EXPECT_EQ(blue[2], 255);
}

TEST_F(D3D12CopiesTest, AVolumesLevelsAverageTheSlicesAboveThem)
{
    RenderSurface* made = nullptr;
    // Made without the automatic flag, so the levels are asked for explicitly further down.
    device->MakeColorSurface(made, 73, 4, 4, 1, 4, 3, kRTFormatDefault, kD3D12SurfaceMipmapped);
    m_Surfaces.push_back(made);
    auto* volume = static_cast<D3D12RenderSurface*>(made);
    ASSERT_NE(volume, nullptr);
    ASSERT_EQ(volume->mipCount, 3);
    // Depth slices 0..3 red 0, 85, 170 and 255.
    RenderTargetSetup setup = {};
    setup.colors[0] = volume;
    setup.colorCount = 1;
    // No cube face is meant; the depth slice set in the loop picks the part to draw into.
    setup.cubeFace = -1;
    for (int32_t slice = 0; slice < 4; ++slice)
    {
        setup.depthSlice = slice;
        device->SetRenderTargetsDesc(setup);
        device->SetViewport(RectInt{0, 0, 4, 4});
        // Blue is full in every slice, so it must stay 255 through all averaging while red varies.
        device->Clear(kClearColor, Color(float(slice) / 3.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    }
    // Another target is bound first, so the volume is not still a render target while its levels
    // are generated from it.
    device->SetRenderTargets(Target(4, 4, kRTFormatDefault), nullptr);
    device->GenerateSurfaceMips(volume);
    // The second level's first slice is the first two slices' mean; the last
    // level the mean of all four.
    const std::vector<uint8_t> half = Read(volume->views.resource, 1);
    // Level 1 is 2 x 2 x 2, so more than one slice may come back; the first slice's 16 bytes are
    // all the loop needs.
    ASSERT_GE(half.size(), 2u * 2u * 4u);
    for (int texel = 0; texel < 4; ++texel)
    {
        // The mean of 0 and 85 is 42.5.
        EXPECT_NEAR(half[size_t(texel) * 4], 43, 2) << "texel " << texel;
        EXPECT_EQ(half[size_t(texel) * 4 + 2], 255) << "texel " << texel;
    }
    const std::vector<uint8_t> last = Read(volume->views.resource, 2);
    ASSERT_EQ(last.size(), 4u);
    // (0 + 85 + 170 + 255) / 4 = 127.5. Sampling one slice instead of blending would give a value
    // far outside the tolerance.
    EXPECT_NEAR(last[0], 128, 2);
    EXPECT_EQ(last[2], 255);
}

TEST_F(D3D12CopiesTest, CubeFacesGetTheirOwnMipsAndSurfacesWithoutMipsAreLeftAlone)
{
    RenderSurface* made = nullptr;
    device->MakeColorSurface(made, 72, 4, 4, 1, 1, 4, kRTFormatDefault, kD3D12SurfaceMipmapped);
    m_Surfaces.push_back(made);
    auto* cube = static_cast<D3D12RenderSurface*>(made);
    ASSERT_NE(cube, nullptr);
    // Six faces with two levels below the top, so each face and level has a view of its own.
    ASSERT_EQ(cube->mipViews.size(), 6u * 2u);
    RenderTargetSetup setup = {};
    setup.colors[0] = cube;
    setup.colorCount = 1;
    setup.depthSlice = -1;
    for (int32_t face = 0; face < 6; ++face)
    {
        setup.cubeFace = face;
        device->SetRenderTargetsDesc(setup);
        device->SetViewport(RectInt{0, 0, 4, 4});
        const float value = float(face) / 5.0f;
        device->Clear(kClearColor, Color(value, 0.0f, 1.0f - value, 1.0f), 1.0f, 0);
    }
    device->SetRenderTargets(Target(4, 4, kRTFormatDefault), nullptr);
    device->GenerateSurfaceMips(cube);
    for (int32_t face = 0; face < 6; ++face)
    {
        // With three levels a face, the last level of a face is face * 3 + 2: 2 for the first
        // face, 17 for the sixth.
        const std::vector<uint8_t> last = Read(cube->views.resource, UINT(face * 3 + 2));
        ASSERT_EQ(last.size(), 4u);
        // Neighbouring faces lie 51 apart, for example 102 and 153 for faces 2 and 3, so a level
        // drawn from the wrong face cannot pass.
        EXPECT_NEAR(last[0], face * 51, 2) << "face " << face;
        EXPECT_NEAR(last[2], 255 - face * 51, 2) << "face " << face;
    }
    // A plain surface has one level and nothing to draw.
    D3D12RenderSurface* plain = Target(4, 4, kRTFormatDefault);
    device->GenerateSurfaceMips(plain);
    EXPECT_EQ(plain->mipCount, 1);
}

TEST_F(D3D12CopiesTest, AGrabBetweenFormatFamiliesDrawsTheRectangleTheCopyWouldTake)
{
    if (!GetGraphicsCaps().renderTextureFormatSupported[kRTFormatDefaultHDR])
        GTEST_SKIP() << "no half-float targets";
    // Four coloured quarters on an 8-bit and on a half-float target; the same
    // rectangle grabbed from each into an 8-bit surface, copied from the
    // first and drawn from the second, gives the same texels.
    const Color quarters[4] = {Color(1, 0, 0, 1), Color(0, 1, 0, 1), Color(0, 0, 1, 1), Color(1, 1, 1, 1)};
    // The quarter colours use 0 and 1 alone, which both formats hold exactly, so the two results
    // can be compared for equality.
    std::vector<uint8_t> grabs[2];
    const int32_t formats[2] = {kRTFormatDefault, kRTFormatDefaultHDR};
    for (int pass = 0; pass < 2; ++pass)
    {
        D3D12RenderSurface* target = Target(8, 4, formats[pass]);
        D3D12RenderSurface* grabbed = Target(4, 4, kRTFormatDefault);
        device->SetRenderTargets(target, nullptr);
        for (int quarter = 0; quarter < 4; ++quarter)
        {
            device->SetViewport(RectInt{(quarter % 2) * 4, (quarter / 2) * 2, 4, 2});
            device->Clear(kClearColor, quarters[quarter], 1.0f, 0);
        }
        // Columns 2 to 5 and rows 1 to 2 straddle the centre at (4, 2), so each quarter gives two
        // texels. The rows are also the same counted from the top or the bottom.
        device->GrabIntoSurface(grabbed, nullptr, 2, 1, 4, 2);
        grabs[pass] = Read(grabbed->views.resource, 0);
    }
    // Confirms that the second pass really crosses families and so cannot be served by a plain
    // copy.
    EXPECT_NE(GetDxgiTypelessFamily(DXGI_FORMAT_R8G8B8A8_UNORM), GetDxgiTypelessFamily(DXGI_FORMAT_R16G16B16A16_FLOAT));
    ASSERT_EQ(grabs[0].size(), 4u * 4u * 4u);
    ASSERT_EQ(grabs[1].size(), grabs[0].size());
    // The grabbed 4 x 2 rectangle sits in the surface's first two rows.
    std::vector<uint32_t> colours;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column)
        {
            // The surface is 4 texels wide, so row 1, column 2 is texel 6, at byte 24.
            const size_t at = size_t(row * 4 + column) * 4;
            uint32_t copied = 0;
            uint32_t drawn = 0;
            std::memcpy(&copied, &grabs[0][at], 4);
            std::memcpy(&drawn, &grabs[1][at], 4);
            EXPECT_EQ(drawn, copied) << "row " << row << ", column " << column;
            colours.push_back(copied);
        }
    // std::unique drops only neighbouring duplicates, so the eight texels are sorted first; four
    // colours must remain.
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(std::unique(colours.begin(), colours.end()) - colours.begin(), 4) << "every quarter is in the rectangle";
}

} // namespace
