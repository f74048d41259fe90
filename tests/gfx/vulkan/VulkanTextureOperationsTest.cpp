#include "gfx/vulkan/VulkanRenderTargets.h"
#include "gfx/vulkan/VulkanTextures.h"
#include "images/Image.h"
#include "images/ImageFill.h"
#include "images/TextureFormat.h"

#include "VulkanDeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

constexpr int32_t kSize = 8;
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;

int s_ImageCopies = 0;
PFN_vkCmdCopyImage s_RealCopyImage = nullptr;
void CountingCopyImage(VkCommandBuffer c, VkImage s, VkImageLayout sl, VkImage d, VkImageLayout dl, uint32_t n,
                       const VkImageCopy* r)
{
    ++s_ImageCopies;
    s_RealCopyImage(c, s, sl, d, dl, n, r);
}

// Image copies whose regions leave either image are noted and not passed on
// (the driver would read or write past the image).
int s_CopiesOutside = 0;
VkExtent2D s_SourceSize = {}, s_DestinationSize = {};
void BoundsCheckingCopyImage(VkCommandBuffer c, VkImage s, VkImageLayout sl, VkImage d, VkImageLayout dl, uint32_t n,
                             const VkImageCopy* r)
{
    for (uint32_t i = 0; i < n; ++i)
    {
        const auto inside = [](VkOffset3D offset, VkExtent3D extent, VkExtent2D size) {
            return offset.x >= 0 && offset.y >= 0 && int64_t(offset.x) + extent.width <= size.width &&
                   int64_t(offset.y) + extent.height <= size.height;
        };
        if (!inside(r[i].srcOffset, r[i].extent, s_SourceSize) || !inside(r[i].dstOffset, r[i].extent, s_DestinationSize))
        {
            ++s_CopiesOutside;
            return;
        }
    }
    s_RealCopyImage(c, s, sl, d, dl, n, r);
}

class VulkanTextureOperationsTest : public VulkanDeviceTest
{
protected:
    // Red over the whole target, green over its top half (the image's first
    // rows: a texture target is not flipped).
    void PaintHalves(VulkanRenderSurface& target)
    {
        m_Device->SetRenderTargets(&target, nullptr);
        Viewport(0, 0, target.width, target.height);
        m_Device->Clear(kClearColor, Color{1, 0, 0, 1}, 1.0f, 0);
        Viewport(0, 0, target.width, target.height / 2);
        m_Device->Clear(kClearColor, Color{0, 1, 0, 1}, 1.0f, 0);
        Viewport(0, 0, target.width, target.height);
    }
    static uint32_t Pixel(const std::vector<uint8_t>& rgba, int32_t width, int32_t x, int32_t y)
    {
        const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
        return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
};

TEST_F(VulkanTextureOperationsTest, ReadPixelsGivesFourBytesPerPixelFromTheBottomRowUp)
{
    // Single and multisampled targets read the same (the latter resolved).
    for (const int32_t samples : {1, 4})
    {
        VulkanRenderSurface* target = ColorTarget(m_Device->CreateTextureId(nullptr), kSize, kSize, 0, samples);
        ASSERT_NE(target, nullptr);
        PaintHalves(*target);
        std::vector<uint8_t> rgba(kSize * kSize * 4, 0);
        ASSERT_TRUE(m_Device->ReadPixelsToBytes(0, 0, kSize, kSize, rgba.data()));
        EXPECT_EQ(Pixel(rgba, kSize, 0, 0), kRed) << samples << " samples";
        EXPECT_EQ(Pixel(rgba, kSize, kSize - 1, kSize / 2 - 1), kRed) << samples;
        EXPECT_EQ(Pixel(rgba, kSize, 0, kSize / 2), kGreen) << samples;
        EXPECT_EQ(Pixel(rgba, kSize, kSize - 1, kSize - 1), kGreen) << samples;

        // A rectangle lands at the destination corner, through the interface's form.
        std::vector<uint8_t> part(4 * 4 * 4, 0);
        const ImageRef destination(4, 4, 16, kTexFormatR8G8B8A8, part.data());
        ASSERT_TRUE(m_Device->ReadPixels(reinterpret_cast<intptr_t>(&destination), 2, 3, 2, 2));
        EXPECT_EQ(Pixel(part, 4, 0, 0), kRed);
        EXPECT_EQ(Pixel(part, 4, 1, 1), kGreen);
        EXPECT_EQ(Pixel(part, 4, 2, 0), 0u);
    }
}

// A render texture is drawn with the projection flipped, so its image holds
// the picture bottom row first, as the viewport's rows say: the device reads
// it back top row first, as it reads the back buffer, and the engine's
// read-back turns the rows over when the projection is flipped. Through that
// rule the rows come back as OpenGL gives them: the viewport's bottom band
// (green) in the first rows.
TEST_F(VulkanTextureOperationsTest, ARenderTextureReadThroughTheEnginesRuleComesBackAsOpenGLsRows)
{
    VulkanRenderSurface* target = ColorTarget(m_Device->CreateTextureId(nullptr), kSize, kSize);
    ASSERT_NE(target, nullptr);
    m_Device->SetInvertProjectionMatrix(true);
    PaintHalves(*target);
    std::vector<uint8_t> rgba(kSize * kSize * 4, 0);
    const ImageRef image(kSize, kSize, kSize * 4, kTexFormatR8G8B8A8, rgba.data());
    ASSERT_TRUE(m_Device->ReadPixels(reinterpret_cast<intptr_t>(&image), 0, 0, kSize, kSize));
    if (m_Device->IsInvertProjectionMatrix())
        FlipImageVertically(image);
    for (int32_t y = 0; y < kSize; ++y)
        EXPECT_EQ(Pixel(rgba, kSize, 1, y), y < kSize / 2 ? kGreen : kRed) << "row " << y;
    m_Device->SetInvertProjectionMatrix(false);
}

// A rectangle reaching past the target reads what lies inside it, placed at
// the destination corner; the rest of the destination is left alone.
TEST_F(VulkanTextureOperationsTest, ARectanglePastTheTargetsEdgeReadsItsPartInside)
{
    VulkanRenderSurface* target = ColorTarget(m_Device->CreateTextureId(nullptr), kSize, kSize);
    ASSERT_NE(target, nullptr);
    PaintHalves(*target);
    std::vector<uint8_t> part(4 * 4 * 4, 0);
    const ImageRef destination(4, 4, 16, kTexFormatR8G8B8A8, part.data());
    ASSERT_TRUE(m_Device->ReadPixels(reinterpret_cast<intptr_t>(&destination), kSize - 2, kSize / 2 - 2, 4, 4));
    for (int32_t row = 0; row < 4; ++row)
    {
        EXPECT_EQ(Pixel(part, 4, 0, row), row < 2 ? kRed : kGreen) << row;
        EXPECT_EQ(Pixel(part, 4, 1, row), row < 2 ? kRed : kGreen) << row;
        EXPECT_EQ(Pixel(part, 4, 2, row), 0u) << row;
        EXPECT_EQ(Pixel(part, 4, 3, row), 0u) << row;
    }
    // Wholly outside: nothing is read, nothing written.
    std::fill(part.begin(), part.end(), 0);
    EXPECT_TRUE(m_Device->ReadPixels(reinterpret_cast<intptr_t>(&destination), kSize, 0, 4, 4));
    EXPECT_EQ(std::count(part.begin(), part.end(), 0), std::ptrdiff_t(part.size()));
}

TEST_F(VulkanTextureOperationsTest, TheBackBufferReadsBackInRGBAThroughItsBGRAFormat)
{
    RenderSurface* back = nullptr;
    m_Device->GetBackBufferColorSurface(back);
    ASSERT_NE(back, nullptr);
    VulkanImage* image = GetSurfaceImage(*static_cast<VulkanRenderSurface*>(back), m_Device->GetCurrentImageIndex());
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->format == VK_FORMAT_B8G8R8A8_UNORM || image->format == VK_FORMAT_B8G8R8A8_SRGB);
    m_Device->SetRenderTargets(back, nullptr);
    Viewport(0, 0, back->width, back->height);
    m_Device->Clear(kClearColor, Color{1, 0, 0, 1}, 1.0f, 0);
    std::vector<uint8_t> rgba(4, 0);
    ASSERT_TRUE(m_Device->ReadPixelsToBytes(0, 0, 1, 1, rgba.data()));
    EXPECT_EQ(Pixel(rgba, 1, 0, 0), kRed);
}

TEST_F(VulkanTextureOperationsTest, WithoutAColourTargetNothingIsRead)
{
    m_Device->SetRenderTargets(nullptr, nullptr);
    uint8_t pixel[4] = {};
    EXPECT_FALSE(m_Device->ReadPixelsToBytes(0, 0, 1, 1, pixel));
}

TEST_F(VulkanTextureOperationsTest, GrabbingAtYZeroTakesTheBottomRowsInTheTargetsOwnOrder)
{
    VulkanRenderSurface* target = ColorTarget(m_Device->CreateTextureId(nullptr), kSize, kSize);
    VulkanRenderSurface* grabbed = ColorTarget(m_Device->CreateTextureId(nullptr), kSize, kSize / 2);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(grabbed, nullptr);
    // The bottom half of the target (the image's last rows) red, the top green.
    PaintHalves(*target);
    m_Device->GrabIntoTexture(grabbed, 0, 0, kSize, kSize / 2);
    const std::vector<uint8_t> pixels = Read(*GetSurfaceImage(*grabbed, -1));
    VulkanImage& image = *GetSurfaceImage(*grabbed, -1);
    EXPECT_EQ(Texel(pixels, kSize, 0, 0, image.format), kRed);
    EXPECT_EQ(Texel(pixels, kSize, kSize - 1, kSize / 2 - 1, image.format), kRed);
}

TEST_F(VulkanTextureOperationsTest, AGrabReachingPastTheTargetCopiesOnlyWhatLiesInsideIt)
{
    VulkanRenderSurface* target = ColorTarget(m_Device->CreateTextureId(nullptr), kSize, kSize);
    VulkanRenderSurface* grabbed = ColorTarget(m_Device->CreateTextureId(nullptr), 2 * kSize, 2 * kSize);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(grabbed, nullptr);
    PaintHalves(*target);
    s_CopiesOutside = 0;
    s_SourceSize = {uint32_t(kSize), uint32_t(kSize)};
    s_DestinationSize = {uint32_t(2 * kSize), uint32_t(2 * kSize)};
    s_RealCopyImage = vk().vkCmdCopyImage;
    {
        ScopedEntryPoint copy(vk().vkCmdCopyImage, &BoundsCheckingCopyImage);
        // From the bottom left corner, twice the target's size.
        m_Device->GrabIntoTexture(grabbed, 0, 0, 2 * kSize, 2 * kSize);
        m_Device->FinishAndWait();
    }
    EXPECT_EQ(s_CopiesOutside, 0);
    // The target sits where its bottom left corner meets the rectangle's: in
    // the destination's last rows, in its own row order.
    VulkanImage& image = *GetSurfaceImage(*grabbed, -1);
    const std::vector<uint8_t> pixels = Read(image);
    EXPECT_EQ(Texel(pixels, 2 * kSize, 0, kSize, image.format), kGreen);
    EXPECT_EQ(Texel(pixels, 2 * kSize, kSize - 1, 2 * kSize - 1, image.format), kRed);
}

// Data for a texture without an image is recorded on the upload command
// buffer, and the open pass stays open; data for a texture whose image the
// frame may already read ends the pass first and goes in order.
TEST_F(VulkanTextureOperationsTest, TextureDataOfANewTextureLeavesTheOpenPassOpen)
{
    VulkanRenderSurface* target = ColorTarget(m_Device->CreateTextureId(nullptr), kSize, kSize);
    ASSERT_NE(target, nullptr);
    m_Device->SetRenderTargets(target, nullptr);
    Viewport(0, 0, kSize, kSize / 2);
    m_Device->Clear(kClearColor, Color{0, 1, 0, 1}, 1.0f, 0);
    const RenderPassState& pass = State();
    ASSERT_TRUE(pass.begun) << "a clear of part of the target opens the pass";

    const uint32_t texels[4] = {kRed, kRed, kRed, kRed};
    TextureUploadParameters upload = {};
    upload.width = upload.height = 2;
    upload.format = kTexFormatR8G8B8A8;
    upload.mipCount = 1;
    const int32_t id = m_Device->CreateTextureId(nullptr);
    m_Device->UploadTexture2D(id, upload, reinterpret_cast<const uint8_t*>(texels));
    EXPECT_TRUE(pass.begun) << "a new texture is filled on the upload command buffer";
    ASSERT_NE(FindVulkanTexture(id), nullptr);
    EXPECT_NE(FindVulkanTexture(id)->image, nullptr);

    m_Device->UploadTexture2D(id, upload, reinterpret_cast<const uint8_t*>(texels));
    EXPECT_FALSE(pass.begun) << "a texture in use is written between passes";
    m_Device->DeleteTexture(id);
}

// A multisampled render texture keeps a single-sampled surface of its own
// that the engine resolves into when the target is left.
TEST_F(VulkanTextureOperationsTest, ResolvingAColourSurfaceFillsItsResolveSurface)
{
    VulkanRenderSurface* multisampled = ColorTarget(0, kSize, kSize, 0, 4);
    VulkanRenderSurface* resolve = ColorTarget(m_Device->CreateTextureId(nullptr), kSize, kSize);
    ASSERT_NE(multisampled, nullptr);
    ASSERT_NE(resolve, nullptr);
    PaintHalves(*multisampled);
    m_Device->ResolveColorSurface(multisampled, resolve);
    VulkanImage& image = *GetSurfaceImage(*resolve, -1);
    const std::vector<uint8_t> pixels = Read(image);
    EXPECT_EQ(Texel(pixels, kSize, 0, 0, image.format), kGreen);
    EXPECT_EQ(Texel(pixels, kSize, kSize - 1, kSize - 1, image.format), kRed);
}

TEST_F(VulkanTextureOperationsTest, CopiesBetweenUnknownIdsDoNothing)
{
    const int32_t id = m_Device->CreateTextureId(nullptr);
    TextureUploadParameters parameters = {};
    parameters.format = kTexFormatR8G8B8A8;
    parameters.width = 2;
    parameters.height = 2;
    parameters.mipCount = 1;
    const uint32_t texels[4] = {kRed, kGreen, kRed, kGreen};
    m_Device->UploadTexture2D(id, parameters, reinterpret_cast<const uint8_t*>(texels));
    s_RealCopyImage = vk().vkCmdCopyImage;
    s_ImageCopies = 0;
    {
        ScopedEntryPoint copy(vk().vkCmdCopyImage, &CountingCopyImage);
        m_Device->CopyTexture(id, id + 999);
        m_Device->CopyTexture(id + 999, id);
        TextureRegionCopy region = {};
        region.sourceId = id;
        region.destinationId = id + 999;
        region.width = region.height = 1;
        m_Device->CopyTextureRegion(region);
        EXPECT_EQ(s_ImageCopies, 0);
        // A known pair copies.
        const int32_t other = m_Device->CreateTextureId(nullptr);
        m_Device->UploadTexture2D(other, parameters, reinterpret_cast<const uint8_t*>(texels));
        m_Device->CopyTexture(id, other);
        EXPECT_EQ(s_ImageCopies, 1);
        m_Device->FinishAndWait();
        DeleteVulkanTexture(other);
    }
    DeleteVulkanTexture(id);
}

TEST_F(VulkanTextureOperationsTest, DestroyingTheBoundTargetLeavesTheBackBufferBound)
{
    RenderSurface* surface = m_Device->CreateRenderColorSurface(m_Device->CreateTextureId(nullptr), kSize, kSize, 1,
                                                                1, kTexDim2D, 0, 0);
    ASSERT_NE(surface, nullptr);
    m_Device->SetRenderTargets(surface, nullptr);
    m_Device->DestroyRenderSurface(surface);
    RenderSurface* active = nullptr;
    m_Device->GetActiveColorSurface(active, 0);
    RenderSurface* back = nullptr;
    m_Device->GetBackBufferColorSurface(back);
    EXPECT_EQ(active, back);
    EXPECT_EQ(m_Device->GetActiveColorSurfaceCount(), 1);
    // Drawing on still works: the back buffer clears.
    m_Device->Clear(kClearColor, Color{0, 1, 0, 1}, 1.0f, 0);
    m_Device->FinishAndWait();
}

} // namespace
