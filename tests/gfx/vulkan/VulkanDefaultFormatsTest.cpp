// The render-texture formats the Vulkan device puts for the default and the
// default high-range colour: 8-bit colour, and half floats where they render,
// so high-range targets keep their range and are never taken for sRGB ones.
#include "gfx/device/GraphicsCaps.h"

#include "VulkanDeviceFixture.h"

namespace
{

class VulkanDefaultFormatsTest : public VulkanDeviceTest
{
};

TEST_F(VulkanDefaultFormatsTest, TheHighRangeDefaultIsHalfFloatWhereItRendersAndTheColourDefaultIsEightBit)
{
    constexpr int32_t kEightBit = 0;
    constexpr int32_t kHalfFloat = 2;
    bool& halfFloat = GetGraphicsCaps().renderTextureFormatSupported[kHalfFloat];
    ASSERT_TRUE(halfFloat) << "lavapipe renders half floats";
    EXPECT_EQ(m_Device->GetDefaultRenderTextureFormat(), kEightBit);
    EXPECT_EQ(m_Device->GetDefaultHDRRenderTextureFormat(), kHalfFloat);
    halfFloat = false;
    EXPECT_EQ(m_Device->GetDefaultHDRRenderTextureFormat(), kEightBit);
    halfFloat = true;
}

} // namespace
