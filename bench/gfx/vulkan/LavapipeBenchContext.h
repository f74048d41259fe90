#pragma once

#include "gfx/vulkan/VulkanContext.h"

#include <unistd.h>

#include <cstdlib>

// The benchmarks' Vulkan context on Mesa's lavapipe with one rasterizer
// thread, made on first use; null when lavapipe is not installed.
inline VulkanContext* LavapipeBenchContext()
{
    static VulkanContext* context = []() -> VulkanContext*
    {
        constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
        if (access(kLavapipe, R_OK) != 0)
            return nullptr;
        setenv("VK_ICD_FILENAMES", kLavapipe, 1);
        setenv("LP_NUM_THREADS", "1", 0);
        return InitVulkanContext();
    }();
    return context;
}
