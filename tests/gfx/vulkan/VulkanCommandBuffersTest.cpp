/*
 * Checks that VulkanCommandBuffer reuses its Vulkan handles from frame to frame and switches
 * correctly between its primary and its secondaries. Reset opens a frame, BeginSecondary opens a
 * further buffer, End closes a secondary, and EndForSubmit closes what is current and returns it.
 * One test uses an object without a primary, the other an object with one. Two wrappers around the
 * allocate and begin entry points write to file-level variables, which SetUp clears before a test
 * installs them.
 */
#include "gfx/vulkan/VulkanCommandBuffers.h"

#include "VulkanImageFixture.h"

namespace
{

// Counts handles, not calls: one call may ask for several.
int s_Allocations = 0;
std::vector<VkCommandBufferBeginInfo> s_Begins;
// Runs index for index with s_Begins. The copied begin info keeps a pointer that may be dead once
// the call returns, so the structure behind it is copied here, and the pointer itself may only be
// compared with null.
std::vector<VkCommandBufferInheritanceInfo> s_Inheritance;
PFN_vkAllocateCommandBuffers s_RealAllocate = nullptr;
PFN_vkBeginCommandBuffer s_RealBegin = nullptr;

VkResult CountingAllocate(VkDevice device, const VkCommandBufferAllocateInfo* info, VkCommandBuffer* buffers)
{
    s_Allocations += int(info->commandBufferCount);
    return s_RealAllocate(device, info, buffers);
}

VkResult RecordingBegin(VkCommandBuffer commandBuffer, const VkCommandBufferBeginInfo* info)
{
    s_Begins.push_back(*info);
    // A begin without inheritance still adds an empty entry, or the two lists would fall out of
    // step.
    s_Inheritance.push_back(info->pInheritanceInfo ? *info->pInheritanceInfo : VkCommandBufferInheritanceInfo{});
    return s_RealBegin(commandBuffer, info);
}

// A colour render pass and a framebuffer for the secondary command buffers
// to continue.
class VulkanCommandBuffersTest : public LavapipeImageTest
{
protected:
    void SetUp() override
    {
        LavapipeImageTest::SetUp();
        // A skip or a fatal failure in the base set-up merely returns to this function, so going
        // on would use a device that may not exist.
        if (IsSkipped() || HasFatalFailure())
            return;
        s_Allocations = 0;
        s_Begins.clear();
        s_Inheritance.clear();
        s_RealAllocate = vk().vkAllocateCommandBuffers;
        s_RealBegin = vk().vkBeginCommandBuffer;
        m_Target = Keep(CreateColorRenderTargetImage(m_Factory, kTexDim2D, 1, {8, 8, 1}, 0, false, 1, 0, 1));
        ASSERT_NE(m_Target, nullptr);
        // After the format and sample count come the load and store operations: 1 clears and 0
        // stores the colour, 2 and 1 ignore the stencil. Both layouts are the same, so the pass
        // itself changes no layout.
        const VkAttachmentDescription attachment = {0, m_Target->format, VK_SAMPLE_COUNT_1_BIT, 1, 0, 2, 1,
                                                    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                                    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        const VkAttachmentReference reference = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        const VkSubpassDescription subpass = {0, 0, 0, nullptr, 1, &reference, nullptr, nullptr, 0, nullptr};
        const VkRenderPassCreateInfo pass = {VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO, nullptr, 0, 1, &attachment,
                                             1, &subpass, 0, nullptr};
        ASSERT_EQ(vk().vkCreateRenderPass(Device(), &pass, nullptr, &m_RenderPass), VK_SUCCESS);
        const VkFramebufferCreateInfo framebuffer = {VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO, nullptr, 0,
                                                     m_RenderPass, 1, &m_Target->view, 8, 8, 1};
        ASSERT_EQ(vk().vkCreateFramebuffer(Device(), &framebuffer, nullptr, &m_Framebuffer), VK_SUCCESS);
    }
    void TearDown() override
    {
        // Null if SetUp stopped early. The framebuffer may be null on its own, which Vulkan's
        // destroy call accepts. Both have to go before the base class lets go of the device.
        if (m_RenderPass)
        {
            vk().vkDestroyFramebuffer(Device(), m_Framebuffer, nullptr);
            vk().vkDestroyRenderPass(Device(), m_RenderPass, nullptr);
        }
        LavapipeImageTest::TearDown();
    }

    VulkanImage* m_Target = nullptr;
    VkRenderPass m_RenderPass = nullptr;
    VkFramebuffer m_Framebuffer = nullptr;
};

TEST_F(VulkanCommandBuffersTest, AResetMakesEverySecondaryBufferAvailableWithoutNewAllocations)
{
    ScopedEntryPoint allocate(vk().vkAllocateCommandBuffers, &CountingAllocate);
    ScopedEntryPoint begin(vk().vkBeginCommandBuffer, &RecordingBegin);
    // True makes an object without a primary. It is built after the wrappers are installed, so the
    // buffer allocated at construction is counted too.
    VulkanCommandBuffer object(Device(), m_Context->queueFamilyIndex, true);
    EXPECT_EQ(object.GetPrimary(), nullptr);
    std::vector<VkCommandBuffer> first;
    for (int frame = 0; frame < 3; ++frame)
    {
        object.Reset(m_RenderPass, m_Framebuffer);
        std::vector<VkCommandBuffer> recorded;
        for (int i = 0; i < 4; ++i)
        {
            // Reset has already begun the frame's first secondary, so BeginSecondary is called for
            // the other three only.
            if (i > 0)
                object.BeginSecondary(m_RenderPass, m_Framebuffer);
            recorded.push_back(object.GetCurrent());
            EXPECT_EQ(object.EndForSubmit(), recorded.back());
            EXPECT_EQ(object.GetCurrent(), nullptr) << "no primary to go back to";
        }
        EXPECT_EQ(object.GetSecondaryPool().GetHandedOutCount(), 4u);
        if (frame == 0)
            first = recorded;
        else
        {
            // The pool may hand its buffers out in another order after a reset, so the handles are
            // compared as sorted lists.
            std::sort(recorded.begin(), recorded.end());
            std::vector<VkCommandBuffer> sorted = first;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(recorded, sorted) << "frame " << frame << " reuses the same handles";
        }
    }
    // One at construction, three more in the first frame, none after.
    EXPECT_EQ(s_Allocations, 4);
    ASSERT_FALSE(s_Begins.empty());
    for (size_t i = 0; i < s_Begins.size(); ++i)
    {
        // 3 is one-time submit (1) together with render-pass continue (2); the second makes the
        // inherited pass and framebuffer count.
        EXPECT_EQ(s_Begins[i].flags, 3u);
        EXPECT_EQ(s_Inheritance[i].sType, VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO);
        EXPECT_EQ(s_Inheritance[i].renderPass, m_RenderPass);
        EXPECT_EQ(s_Inheritance[i].framebuffer, m_Framebuffer);
        EXPECT_EQ(s_Inheritance[i].subpass, 0u);
        EXPECT_EQ(s_Inheritance[i].occlusionQueryEnable, 0u);
    }
}

TEST_F(VulkanCommandBuffersTest, APrimaryObjectKeepsItsPrimaryForLife)
{
    ScopedEntryPoint allocate(vk().vkAllocateCommandBuffers, &CountingAllocate);
    ScopedEntryPoint begin(vk().vkBeginCommandBuffer, &RecordingBegin);
    VulkanCommandBuffer object(Device(), m_Context->queueFamilyIndex, false);
    const VkCommandBuffer primary = object.GetPrimary();
    ASSERT_NE(primary, nullptr);
    for (int frame = 0; frame < 3; ++frame)
    {
        // A primary inherits nothing, so no render pass or framebuffer is given.
        object.Reset(nullptr, nullptr);
        EXPECT_EQ(object.GetCurrent(), primary);
        VkClearColorValue value = {};
        // Frames 0, 1 and 2 clear to red, green and blue, so the blue read at the end shows that
        // the last recording reached the image.
        value.float32[frame % 3] = 1.0f;
        ClearColorImage(*m_Target, object.GetCurrent(), value);
        object.BeginSecondary(m_RenderPass, m_Framebuffer);
        EXPECT_NE(object.GetCurrent(), primary);
        const VkCommandBuffer secondary = object.End();
        EXPECT_EQ(object.GetCurrent(), primary) << "End goes back to the primary";
        EXPECT_NE(secondary, primary);
        // Here the primary stays current after the end, whereas an object without one is left with
        // none.
        EXPECT_EQ(object.EndForSubmit(), primary);
        EXPECT_EQ(object.GetCurrent(), primary);
        VkSubmitInfo submit = {};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &primary;
        ASSERT_EQ(vk().vkQueueSubmit(m_Context->queue, 1, &submit, nullptr), VK_SUCCESS);
        // The next Reset begins the same primary again, which is not allowed while the GPU may
        // still be executing it.
        vk().vkQueueWaitIdle(m_Context->queue);
        EXPECT_EQ(object.GetPrimary(), primary);
    }
    // The three BeginSecondary calls share one handle, because every Reset makes it available
    // again.
    EXPECT_EQ(s_Allocations, 2) << "the primary and one secondary";
    EXPECT_EQ(s_Begins[0].flags, VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
    EXPECT_EQ(s_Begins[0].pInheritanceInfo, nullptr);
    // What the primary recorded reached the image.
    EXPECT_EQ(Read(*m_Target, 0, 0)[2], 255);
}

} // namespace
