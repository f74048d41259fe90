#pragma once

#include "gfx/vulkan/VulkanContext.h"
#include "platform/vulkan/VulkanLoader.h"

#include "support/VulkanTestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>

// A real context on lavapipe for each test; everything it made goes again
// afterwards, so every test starts from an unloaded library.
class LavapipeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!PinLavapipe())
            GTEST_SKIP() << "Mesa's lavapipe is not installed";
        m_Context = InitVulkanContext();
        ASSERT_NE(m_Context, nullptr);
    }
    void TearDown() override
    {
        ShutdownVulkanContext();
        SetVulkanLibraryName(nullptr);
    }

    VkDevice Device() const { return m_Context->device; }
    VkPhysicalDeviceMemoryProperties MemoryProperties() const
    {
        VkPhysicalDeviceMemoryProperties properties = {};
        vk().vkGetPhysicalDeviceMemoryProperties(m_Context->physicalDevice, &properties);
        return properties;
    }

    VulkanContext* m_Context = nullptr;
};

// Puts one entry of the process-wide table back when the test ends.
template <class F> class ScopedEntryPoint
{
public:
    ScopedEntryPoint(F& slot, F replacement) : m_Slot(slot), m_Before(slot) { slot = replacement; }
    ~ScopedEntryPoint() { m_Slot = m_Before; }
    ScopedEntryPoint(const ScopedEntryPoint&) = delete;
    ScopedEntryPoint& operator=(const ScopedEntryPoint&) = delete;

private:
    F& m_Slot;
    F m_Before;
};

// Counts the queue submits and the command buffers they carry while it lives,
// passing each submit on to the driver.
class ScopedSubmitCount
{
public:
    ScopedSubmitCount() : m_Entry(vk().vkQueueSubmit, &Counting)
    {
        s_Submits = 0;
        s_CommandBuffers = 0;
    }
    int Submits() const { return s_Submits.load(); }
    int CommandBuffers() const { return s_CommandBuffers.load(); }

private:
    static VkResult Counting(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence)
    {
        ++s_Submits;
        for (uint32_t i = 0; i < count; ++i)
            s_CommandBuffers += int(submits[i].commandBufferCount);
        return s_Driver(queue, count, submits, fence);
    }

    static inline std::atomic<int> s_Submits{0};
    static inline std::atomic<int> s_CommandBuffers{0};
    static inline PFN_vkQueueSubmit s_Driver = nullptr;
    // Set before the entry is replaced: the driver's own submit.
    struct Driver
    {
        Driver() { s_Driver = vk().vkQueueSubmit; }
    } m_Driver;
    ScopedEntryPoint<PFN_vkQueueSubmit> m_Entry;
};
