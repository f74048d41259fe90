#pragma once

#include "gfx/vulkan/VulkanContext.h"
#include "platform/vulkan/VulkanLoader.h"

#include "support/VulkanTestEnvironment.h"

#include <gtest/gtest.h>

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
