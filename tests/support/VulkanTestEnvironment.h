#pragma once

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The tests' Vulkan: Mesa's lavapipe only (the package also installs GPU
// drivers that fail without their hardware), a private runtime folder, and
// few rasterizer threads so parallel test runs do not oversubscribe.
constexpr const char* kLavapipeIcdPath = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
constexpr const char* kLavapipeDriverPath = "/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so";
// For the test programs' leak checker: the driver and LLVM below it keep
// blocks until the process ends.
constexpr const char* kLavapipeLeakSuppressions = "leak:libvulkan_lvp.so\nleak:libLLVM\n";

inline bool HasLavapipe()
{
    return access(kLavapipeIcdPath, R_OK) == 0 && access("/usr/lib/x86_64-linux-gnu/libvulkan.so.1", R_OK) == 0;
}

// Call before the loader is opened; true when lavapipe is there.
inline bool PinLavapipe()
{
    if (!HasLavapipe())
        return false;
    // The loader unmaps the driver with the last instance; kept mapped, what
    // the driver keeps until exit is reported under its own name (and
    // suppressed by the programs), not as an unknown module.
    static const bool kept = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_NODELETE) != nullptr &&
                             dlopen(kLavapipeDriverPath, RTLD_NOW | RTLD_NODELETE) != nullptr;
    (void)kept;
    setenv("VK_ICD_FILENAMES", kLavapipeIcdPath, 1);
    setenv("VK_DRIVER_FILES", kLavapipeIcdPath, 1);
    setenv("LP_NUM_THREADS", "2", 0);
    // One fresh folder per process, removed again when it ends.
    struct RuntimeFolder
    {
        std::string path;
        RuntimeFolder()
        {
            char folder[] = "/tmp/gannet-vk-XXXXXX";
            if (mkdtemp(folder))
            {
                chmod(folder, 0700);
                path = folder;
            }
        }
        ~RuntimeFolder()
        {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    };
    static RuntimeFolder runtime;
    if (!runtime.path.empty())
        setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    return true;
}

#define GANNET_REQUIRE_LAVAPIPE()                                                                                   \
    do                                                                                                              \
    {                                                                                                               \
        if (!PinLavapipe())                                                                                         \
            GTEST_SKIP() << "Mesa's lavapipe is not installed";                                                     \
    } while (0)
