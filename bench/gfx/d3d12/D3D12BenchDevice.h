#pragma once

#include "app/settings/ApplicationSettings.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/device/DeviceSelection.h"
#include "object/ManagerTable.h"

#include <unistd.h>

#include <cstdlib>

// The one Direct3D 12 device of the benchmarks, on vkd3d over lavapipe (one
// rasterizer thread), with graphics jobs on; null where either is missing. Every benchmark of the
// program shares it, so that none replaces the current device of another.
inline D3D12GraphicsDevice* BenchGraphicsDevice()
{
    static D3D12GraphicsDevice* device = []() -> D3D12GraphicsDevice*
    {
        constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
        if (access(kLavapipe, R_OK) != 0 || access("/usr/lib/x86_64-linux-gnu/libvkd3d-utils.so.1", R_OK) != 0)
            return nullptr;
        setenv("VK_ICD_FILENAMES", kLavapipe, 1);
        setenv("LP_NUM_THREADS", "1", 0);
        setenv("VKD3D_DEBUG", "none", 0);
        SetMainThreadId(CurrentThreadId());
        GetGraphicsDeviceOptions().threadingOption = kThreadingAutomatic;
        // Graphics jobs on, as the settings' byte sets them: render-task
        // batches record on job workers.
        static ApplicationSettings settings;
        settings.renderJobsEnabled = true;
        SetManager(kApplicationSettingsSlot, &settings);
        D3D12GraphicsDevice* made = D3D12GraphicsDevice::Create();
        SetManager(kApplicationSettingsSlot, nullptr);
        return made;
    }();
    return device;
}
